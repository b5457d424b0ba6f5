/*
 * Turns the page's calls on its script object, sent as JSON, into ScriptCall values and writes
 * their arguments as console text; it also keeps the single installed window maker and its last
 * problem. scriptCallFromJson checks size, syntax and shape before scriptValue converts each
 * argument, recursing into arrays and objects. The maker and the problem text are function-local
 * statics: setWebPageWindowMaker replaces the maker and clears the problem, and makeWebPageWindow
 * clears it before each call so that a failing maker can leave its reason through
 * setWebPageWindowMakerProblem.
 */
#include "widgets/WebViewPolicy.h"

#include <QCloseEvent>
#include <QDebug>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

namespace {

// A script value: numbers are doubles (the script has no other), null a null
// variant.
QVariant scriptValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue &item : value.toArray())
            list.append(scriptValue(item));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), scriptValue(it.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QVariant();
}

} // namespace

std::optional<ScriptCall> scriptCallFromJson(const QByteArray &json)
{
    // The size is checked before parsing, so an oversized payload is never parsed: 65536 bytes
    // pass, 65537 are refused.
    if (json.size() > kMaxScriptCallSize)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue arguments = object.value(QLatin1String("args"));
    // "args" may be missing: toArray() on an undefined value gives an empty array, so {"name":"f"}
    // becomes a call with no arguments. A non-array "args" or an empty name refuses the call.
    if (!name.isString() || name.toString().isEmpty() || !(arguments.isArray() || arguments.isUndefined()))
        return std::nullopt;
    ScriptCall call;
    call.name = name.toString();
    for (const QJsonValue &argument : arguments.toArray())
        call.arguments.append(scriptValue(argument));
    return call;
}

QString scriptArgumentText(const QVariant &argument)
{
    const QJsonValue value = QJsonValue::fromVariant(argument);
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Shortest round-trip form, as the script writes numbers: 3.0 gives "3" and 0.1 gives
        // "0.1".
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // Null and undefined values both fall through to here.
    return QStringLiteral("null");
}

QStringList scriptArgumentTexts(const QVariantList &arguments)
{
    QStringList texts;
    for (const QVariant &argument : arguments)
        texts << scriptArgumentText(argument);
    return texts;
}

namespace {

WebPageWindowMaker &installedMaker()
{
    static WebPageWindowMaker maker;
    return maker;
}

QString &makerProblem()
{
    static QString problem;
    return problem;
}

} // namespace

void setWebPageWindowMaker(WebPageWindowMaker maker)
{
    installedMaker() = std::move(maker);
    makerProblem().clear();
}

void setWebPageWindowMakerProblem(const QString &why) { makerProblem() = why; }

WebPageWindow *makeWebPageWindow(std::shared_ptr<WebViewPolicy> policy, QString *why)
{
    const auto fail = [why](const QString &reason) -> WebPageWindow * {
        qWarning().noquote() << "No web page can be shown:" << reason;
        if (why)
            *why = reason;
        return nullptr;
    };
    if (!installedMaker())
        return fail(QStringLiteral("This program was built without its web view."));
    // A null policy answers nothing, with no console warning and nothing written to why.
    if (!policy)
        return nullptr;
    // Cleared so that a reason left by an earlier call is not reported for this one.
    makerProblem().clear();
    if (WebPageWindow *window = installedMaker()(std::move(policy)))
        return window;
    return fail(makerProblem().isEmpty() ? QStringLiteral("The web view could not be made.") : makerProblem());
}

void WebPageWindow::closeEvent(QCloseEvent *event)
{
    // The base handler runs first so the accepted state is settled; a close that was ignored does
    // not reach the policy.
    QWidget::closeEvent(event);
    if (event->isAccepted())
        policy().windowWillClose();
}
