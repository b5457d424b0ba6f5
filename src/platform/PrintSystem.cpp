#include "platform/PrintSystem.h"

#include "platform/CupsLibrary.h"
#include "platform/ServiceSlot.h"

#include <QDebug>

#include <QElapsedTimer>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

// How long the default queue's name is taken as it was last answered.
constexpr qint64 DefaultQueueMemoMs = 2000;

// One connection to the scheduler, closed when it goes out of scope; none
// when libcups could not be loaded.
class Connection
{
public:
    explicit Connection(const CupsLibrary &cups)
        : m_cups(cups), m_http(cups.usable() ? cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
                                                                 cups.cupsEncryption(), 1, 30000, nullptr)
                                             : nullptr)
    {}
    ~Connection()
    {
        if (m_http)
            m_cups.httpClose(m_http);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    http_t *get() const { return m_http; }

private:
    const CupsLibrary &m_cups;
    http_t *m_http;
};

QString lastCupsError(const CupsLibrary &cups)
{
    return cups.usable() ? QString::fromUtf8(cups.cupsLastErrorString()) : cups.failure;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString attributeText(const CupsLibrary &cups, ipp_attribute_t *attribute)
{
    const char *text = attribute ? cups.ippGetString(attribute, 0, nullptr) : nullptr;
    return text ? QString::fromUtf8(text) : QString();
}

// The options as libcups encodes them: true/false become booleans, digits
// integers, other text names.
class Options
{
public:
    Options(const CupsLibrary &cups, const QVariantMap &options) : m_cups(cups)
    {
        for (auto it = options.cbegin(); it != options.cend(); ++it) {
            QString value;
            if (it.value().typeId() == QMetaType::Bool)
                value = it.value().toBool() ? QStringLiteral("true") : QStringLiteral("false");
            else
                value = it.value().toString();
            m_count =
                m_cups.cupsAddOption(it.key().toUtf8().constData(), value.toUtf8().constData(), m_count, &m_options);
        }
    }
    ~Options() { m_cups.cupsFreeOptions(m_count, m_options); }
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;

    int count() const { return m_count; }
    cups_option_t *options() const { return m_options; }

private:
    const CupsLibrary &m_cups;
    int m_count = 0;
    cups_option_t *m_options = nullptr;
};

// The default queue as libcups's cupsGetDefault2() names it: LPDEST, else
// PRINTER unless it is "lp", else the scheduler's default. The scheduler is
// asked for the queue's name alone: asked as cupsGetDefault2() asks, it
// sends every attribute of the queue (some hundreds, each read and kept)
// to give its name.
QString defaultQueueOf(const CupsLibrary &cups, http_t *connection)
{
    const char *named = std::getenv("LPDEST");
    if (!named) {
        named = std::getenv("PRINTER");
        if (named && std::strcmp(named, "lp") == 0)
            named = nullptr;
    }
    if (named)
        return QString::fromUtf8(named);
    ipp_t *request = cups.ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    ipp_t *response = cups.cupsDoRequest(connection, request, "/");
    const QString name =
        response ? attributeText(cups, cups.ippFindAttribute(response, "printer-name", IPP_TAG_NAME)) : QString();
    cups.ippDelete(response);
    return name;
}

class CupsPrintSystem final : public PrintSystem
{
public:
    // Over the system's libcups, loaded when first used.
    CupsPrintSystem() = default;
    explicit CupsPrintSystem(const CupsLibrary &library) : m_library(library) {}

    std::optional<QList<PrintQueue>> queues(QString *error) override
    {
        const CupsLibrary &cups = api();
        Connection connection(cups);
        if (!connection.get()) {
            setError(error, QStringLiteral("The printing system can't be reached: %1").arg(lastCupsError(cups)));
            return std::nullopt;
        }
        static const char *const wanted[] = {"printer-name", "printer-make-and-model", "printer-state",
                                             "printer-is-accepting-jobs"};
        ipp_t *request = cups.ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                           int(sizeof wanted / sizeof *wanted), nullptr, wanted);
        cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups.cupsUser());
        ipp_t *response = cups.cupsDoRequest(connection.get(), request, "/");
        // No printers at all is answered with "not found".
        if (!response ||
            (cups.ippGetStatusCode(response) > IPP_STATUS_OK_EVENTS_COMPLETE &&
             cups.ippGetStatusCode(response) != IPP_STATUS_ERROR_NOT_FOUND)) {
            setError(error, QStringLiteral("The print queues can't be listed: %1").arg(lastCupsError(cups)));
            cups.ippDelete(response);
            return std::nullopt;
        }
        QList<PrintQueue> result;
        PrintQueue current;
        bool haveName = false;
        auto finish = [&] {
            if (haveName)
                result.append(current);
            current = PrintQueue();
            haveName = false;
        };
        for (ipp_attribute_t *attribute = cups.ippFirstAttribute(response); attribute;
             attribute = cups.ippNextAttribute(response)) {
            const char *name = cups.ippGetName(attribute);
            if (!name) {
                finish();
                continue;
            }
            if (cups.ippGetGroupTag(attribute) != IPP_TAG_PRINTER)
                continue;
            const QByteArray key(name);
            if (key == "printer-name") {
                current.name = attributeText(cups, attribute);
                haveName = !current.name.isEmpty();
            } else if (key == "printer-make-and-model") {
                current.makeAndModel = attributeText(cups, attribute);
            } else if (key == "printer-state") {
                const int state = cups.ippGetInteger(attribute, 0);
                if (state >= 3 && state <= 5)
                    current.state = PrintQueue::State(state);
            } else if (key == "printer-is-accepting-jobs") {
                current.acceptingJobs = cups.ippGetBoolean(attribute, 0);
            }
        }
        finish();
        cups.ippDelete(response);
        return result;
    }

    std::optional<PrintQueue> queue(const QString &name) override
    {
        const auto all = queues(nullptr);
        if (!all)
            return std::nullopt;
        for (const PrintQueue &queue : *all) {
            if (queue.name == name)
                return queue;
        }
        return std::nullopt;
    }

    QString defaultQueueName() override
    {
        // The main window's printer summary and status line ask at every
        // refresh: a dozen times as the window is first built, each a
        // connection and a request to the scheduler. One answer serves the
        // asks that follow within a short time.
        const std::lock_guard<std::mutex> lock(m_defaultMutex);
        if (m_defaultAsked.isValid() && !m_defaultAsked.hasExpired(DefaultQueueMemoMs))
            return m_defaultName;
        const CupsLibrary &cups = api();
        Connection connection(cups);
        m_defaultName = connection.get() ? defaultQueueOf(cups, connection.get()) : QString();
        m_defaultAsked.start();
        return m_defaultName;
    }

    int submitJob(const QString &queueName, const QByteArray &document, const QString &documentFormat,
                  const QString &jobTitle, const QVariantMap &options, QString *error) override
    {
        if (queueName.isEmpty()) {
            setError(error, QStringLiteral("No print queue is named."));
            return 0;
        }
        const CupsLibrary &cups = api();
        Connection connection(cups);
        if (!connection.get()) {
            setError(error, QStringLiteral("The printing system can't be reached: %1").arg(lastCupsError(cups)));
            return 0;
        }
        const QByteArray queue = queueName.toUtf8();
        const QByteArray title = jobTitle.toUtf8();
        const Options jobOptions(cups, options);
        const int job = cups.cupsCreateJob(connection.get(), queue.constData(), title.constData(), jobOptions.count(),
                                           jobOptions.options());
        if (job <= 0) {
            setError(error, QStringLiteral("The queue %1 refused the job: %2").arg(queueName, lastCupsError(cups)));
            return 0;
        }
        bool sent = cups.cupsStartDocument(connection.get(), queue.constData(), job, title.constData(),
                                           documentFormat.toUtf8().constData(), 1) == HTTP_STATUS_CONTINUE;
        if (sent && !document.isEmpty())
            sent = cups.cupsWriteRequestData(connection.get(), document.constData(), size_t(document.size())) ==
                HTTP_STATUS_CONTINUE;
        if (sent)
            sent = cups.cupsFinishDocument(connection.get(), queue.constData()) == IPP_STATUS_OK;
        if (!sent) {
            const QString reason = lastCupsError(cups);
            cups.cupsCancelJob2(connection.get(), queue.constData(), job, 0);
            setError(error, QStringLiteral("The job could not be sent to %1: %2").arg(queueName, reason));
            return 0;
        }
        return job;
    }

private:
    const CupsLibrary &api() const { return m_library ? *m_library : cupsLibrary(); }

    std::optional<CupsLibrary> m_library;
    std::mutex m_defaultMutex;
    QElapsedTimer m_defaultAsked;
    QString m_defaultName;
};

using Slot = ServiceSlot<PrintSystem, CupsPrintSystem>;

} // namespace

std::shared_ptr<PrintSystem> cupsPrintSystem() { return Slot::shared().fallback; }

std::shared_ptr<PrintSystem> cupsPrintSystem(const CupsLibrary &library)
{
    return std::make_shared<CupsPrintSystem>(library);
}

void setPrintSystem(std::shared_ptr<PrintSystem> system) { Slot::shared().registered = std::move(system); }

std::shared_ptr<PrintSystem> printSystem() { return Slot::shared().current(); }
