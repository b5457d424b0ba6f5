#pragma once
// A fake of the XML automation that the automation registers at start-up,
// for tests of its callers. Header-only.
#include "platform/AutomationServices.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace tolvane::test {

// Records every automation request and answers `answer`.
class RecordingAutomation final : public QVAutomationServices
{
public:
    struct Callback {
        QVariantMap pairs;
        QString url;
        QString method;
    };
    QList<Callback> callbacks;
    QList<QVariantMap> commands;
    QList<QUrl> files;
    QList<QUrl> openedFiles;
    QStringList documents;
    // What processXML answers (nothing: not carried out).
    std::optional<QString> documentAnswer = QStringLiteral("<GlimraResponse/>");
    QList<QVariantMap> packages;
    bool answer = true;
    // The failure reason as last set, and every text set, in order.
    QString reason;
    QStringList reasons;

    bool callbackPairs(const QVariantMap &pairs, const QString &url, const QString &method) override
    {
        callbacks << Callback{pairs, url, method};
        return answer;
    }
    std::optional<QString> processXMLCommandDictionary(const QVariantMap &command) override
    {
        commands << command;
        return answer ? documentAnswer : std::nullopt;
    }
    std::optional<QString> processXML(const QString &document) override
    {
        documents << document;
        return documentAnswer;
    }
    QVAutomationReply processXMLFileAtURL(const QUrl &file) override
    {
        files << file;
        return answer ? documentAnswer : std::nullopt;
    }
    // The bytes each file carried out by processXMLFileData held (`files`
    // names the file).
    QList<QByteArray> fileBytes;
    QVAutomationReply processXMLFileData(const QUrl &file, const QByteArray &bytes) override
    {
        fileBytes << bytes;
        return processXMLFileAtURL(file);
    }
    // What each opened file held when it was opened (empty when it was not
    // read then).
    QList<std::optional<QByteArray>> openedBytes;
    QVAutomationReply processOpenedXMLFileAtURL(const QUrl &file,
                                                const std::optional<QByteArray> &readWhenOpened = std::nullopt) override
    {
        openedFiles << file;
        openedBytes << readWhenOpened;
        return answer ? documentAnswer : std::nullopt;
    }
    bool processPackage(const QVariantMap &package) override
    {
        packages << package;
        return answer;
    }
    void setFailureReason(const QString &text) override
    {
        reason = text;
        reasons << text;
    }
    QString failureReason() override { return reason; }
    // Whether a document carried out charged (or may have): one that is
    // not carried out (`answer` false) charges nothing.
    bool charged = true;
    bool documentMayHaveCharged() const override { return charged && answer; }
    // Every log error set, in order.
    QStringList logErrors;
    void setLogError(const QString &text) override { logErrors << text; }
};

} // namespace tolvane::test
