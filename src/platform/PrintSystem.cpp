#include "platform/PrintSystem.h"

#include "platform/CupsLibrary.h"
#include "platform/NotificationCenter.h"
#include "platform/PrintSystemAnswer.h"
#include "platform/ServiceSlot.h"

#include <QDebug>

#include <QElapsedTimer>
#include <QUrl>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

// How long the default queue's name is taken as it was last answered.
constexpr qint64 DefaultQueueMemoMs = 2000;
// After a scheduler kept silent for a whole ask, how many times the ask's
// bound pass before it is asked again (30 s for the 3 s bound): the main
// window asks at each refresh, and each ask of a silent scheduler would hold
// the window for the whole bound.
constexpr qint64 SilenceMemoFactor = 10;
// How long a connection for a job's submission may take to be made.
constexpr int SubmissionConnectMs = 30000;
// How often libcups asks whether a bounded ask goes on waiting, in seconds.
constexpr double BoundedAskPeriodSeconds = 0.25;

QString secondsText(int milliseconds)
{
    return milliseconds == 1000 ? QStringLiteral("1 second")
                                : QStringLiteral("%1 seconds").arg(double(milliseconds) / 1000.0);
}

// The scheduler's address as CUPS_SERVER names it: its socket's path, or its
// host and port.
QString schedulerAddress(const CupsLibrary &cups)
{
    const QString server = QString::fromUtf8(cups.cupsServer());
    return server.startsWith(u'/') ? server : QStringLiteral("%1:%2").arg(server).arg(cups.ippPort());
}

// An ask of the scheduler that gives up: its connection is made within the
// limit, and while libcups waits for the answer it asks keepWaiting() every
// BoundedAskPeriodSeconds, which ends the wait once the ask has gone on
// longer than the limit or the print system was told to stop waiting.
// Lives on the asking thread for the length of the ask.
class BoundedAsk
{
public:
    enum class Outcome { Going, TimedOut, Abandoned };

    BoundedAsk(int limitMs, const std::atomic<bool> &stop) : m_limitMs(limitMs), m_stop(stop) { m_started.start(); }

    // Whether the ask goes on; once it doesn't, outcome() says why.
    bool goesOn()
    {
        if (m_outcome == Outcome::Going) {
            if (m_stop.load())
                m_outcome = Outcome::Abandoned;
            else if (m_started.hasExpired(m_limitMs))
                m_outcome = Outcome::TimedOut;
        }
        return m_outcome == Outcome::Going;
    }
    Outcome outcome() const { return m_outcome; }
    bool gaveUp() const { return m_outcome != Outcome::Going; }
    int limitMs() const { return m_limitMs; }
    // What is left of the limit for making the connection (at least 1 ms).
    int remainingMs() const { return int(qMax<qint64>(1, m_limitMs - m_started.elapsed())); }
    // Why the ask gave up, to follow "because" or a colon.
    QString reason() const
    {
        return m_outcome == Outcome::Abandoned
            ? QStringLiteral("the program stopped waiting for the printing system")
            : QStringLiteral("the printing system did not answer within %1").arg(secondsText(m_limitMs));
    }

    // libcups's time-out callback: 1 to go on waiting, 0 to end the wait
    // with an error.
    static int keepWaiting(http_t *, void *ask) { return static_cast<BoundedAsk *>(ask)->goesOn() ? 1 : 0; }

private:
    QElapsedTimer m_started;
    const int m_limitMs;
    const std::atomic<bool> &m_stop;
    Outcome m_outcome = Outcome::Going;
};

// One connection to the scheduler, closed when it goes out of scope; none
// when libcups could not be loaded, or when a bounded ask gave up before it
// was made. A bounded ask's connection is made within its limit and waits
// for answers only as long as the ask goes on; any other (a job's
// submission) waits as libcups does.
class Connection
{
public:
    Connection(const CupsLibrary &cups, BoundedAsk *ask) : m_cups(cups), m_http(nullptr)
    {
        if (!cups.usable())
            return;
        if (ask && !ask->goesOn())
            return;
        m_http = cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC, cups.cupsEncryption(), 1,
                                   ask ? ask->remainingMs() : SubmissionConnectMs, nullptr);
        if (!ask)
            return;
        if (m_http)
            cups.httpSetTimeout(m_http, BoundedAskPeriodSeconds, &BoundedAsk::keepWaiting, ask);
        else
            (void)ask->goesOn();
    }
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
// PRINTER unless it is "lp", else the scheduler's default (below).
std::optional<QString> defaultQueueOfEnvironment()
{
    const char *named = std::getenv("LPDEST");
    if (!named) {
        named = std::getenv("PRINTER");
        if (named && std::strcmp(named, "lp") == 0)
            named = nullptr;
    }
    if (named)
        return QString::fromUtf8(named);
    return std::nullopt;
}

// The scheduler's default queue, asked for the queue's name alone: asked as
// cupsGetDefault2() asks, it sends every attribute of the queue (some
// hundreds, each read and kept) to give its name.
QString defaultQueueOf(const CupsLibrary &cups, http_t *connection)
{
    ipp_t *request = cups.ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    ipp_t *response = cups.cupsDoRequest(connection, request, "/");
    const QString name =
        response ? attributeText(cups, cups.ippFindAttribute(response, "printer-name", IPP_TAG_NAME)) : QString();
    cups.ippDelete(response);
    return name;
}

// What the scheduler says when it holds as many active jobs as it takes
// (MaxJobs).
constexpr char kSchedulerFullText[] = "Too many active jobs.";

// How many jobs the scheduler holds that have not ended (pending, held,
// processing or stopped), of every queue and user; -1 when it can't be
// asked.
int unfinishedJobCount(const CupsLibrary &cups, http_t *connection)
{
    ipp_t *request = cups.ippNewRequest(IPP_OP_GET_JOBS);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups.cupsUser());
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
    ipp_t *response = cups.cupsDoRequest(connection, request, "/");
    if (!response)
        return -1;
    int count = -1;
    const ipp_status_t status = cups.ippGetStatusCode(response);
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE || status == IPP_STATUS_ERROR_NOT_FOUND) {
        count = 0;
        for (ipp_attribute_t *attribute = cups.ippFirstAttribute(response); attribute;
             attribute = cups.ippNextAttribute(response)) {
            const char *name = cups.ippGetName(attribute);
            if (name && std::strcmp(name, "job-id") == 0)
                ++count;
        }
    }
    cups.ippDelete(response);
    return count;
}

// Whether the queue keeps a print quota of pages or kilobytes in a period
// (CUPS's job-page-limit and job-k-limit, set with lpadmin -o); false when
// it keeps none or can't be asked.
bool keepsPrintQuota(const CupsLibrary &cups, http_t *connection, const QString &queueName)
{
    static const char *const limits[] = {"job-page-limit", "job-k-limit"};
    const QByteArray uri = "ipp://localhost/printers/" + QUrl::toPercentEncoding(queueName);
    ipp_t *request = cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
    cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       int(sizeof limits / sizeof *limits), nullptr, limits);
    ipp_t *response = cups.cupsDoRequest(connection, request, "/");
    bool quota = false;
    for (const char *limit : limits) {
        ipp_attribute_t *attribute = response ? cups.ippFindAttribute(response, limit, IPP_TAG_INTEGER) : nullptr;
        if (attribute && cups.ippGetInteger(attribute, 0) > 0)
            quota = true;
    }
    cups.ippDelete(response);
    return quota;
}

class CupsPrintSystem final : public PrintSystem
{
public:
    // Over the system's libcups, loaded when first used.
    CupsPrintSystem() = default;
    CupsPrintSystem(const CupsLibrary &library, int answerLimitMs) : m_library(library), m_answerLimitMs(answerLimitMs)
    {}

    std::optional<QList<PrintQueue>> queues(QString *error) override
    {
        const CupsLibrary &cups = api();
        BoundedAsk ask(m_answerLimitMs, m_stopWaiting);
        Connection connection(cups, &ask);
        if (!connection.get()) {
            setError(error,
                     QStringLiteral("The printing system can't be reached: %1")
                         .arg(ask.gaveUp() ? ask.reason() + QLatin1Char('.') : lastCupsError(cups)));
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
            setError(error,
                     QStringLiteral("The print queues can't be listed: %1")
                         .arg(ask.gaveUp() ? ask.reason() + QLatin1Char('.') : lastCupsError(cups)));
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
        if (const std::optional<QString> named = defaultQueueOfEnvironment())
            return *named;
        // The main window's printer summary and status line ask at every
        // refresh: a dozen times as the window is first built, each a
        // connection and a request to the scheduler. One answer serves the
        // asks that follow within a short time. An ask on another thread
        // (the start's) holds the others back for at most its bound.
        const std::lock_guard<std::mutex> lock(m_defaultMutex);
        if (m_defaultAsked.isValid() && !m_defaultAsked.hasExpired(m_defaultMemoMs))
            return m_defaultName;
        const CupsLibrary &cups = api();
        BoundedAsk ask(m_answerLimitMs, m_stopWaiting);
        QString name;
        bool sent = false;
        {
            Connection connection(cups, &ask);
            if (connection.get()) {
                sent = true;
                name = defaultQueueOf(cups, connection.get());
            }
        }
        if (!ask.gaveUp()) {
            m_silenceLogged = false;
        } else if (ask.outcome() == BoundedAsk::Outcome::Abandoned) {
            // Given up for the program's end: nothing to keep, and said only
            // when the scheduler had been asked.
            if (sent)
                logSilence(QStringLiteral("The printing system did not answer before the program stopped waiting "
                                          "for it (CUPS at %1).")
                               .arg(schedulerAddress(cups)));
            return QString();
        } else {
            // Timed out: no default queue, kept longer than an answer (so
            // that the window's refreshes do not each wait the bound again
            // while the scheduler stays silent).
            logSilence(QStringLiteral("The printing system did not answer within %1 (CUPS at %2): no default "
                                      "printer is named until it answers.")
                           .arg(secondsText(ask.limitMs()), schedulerAddress(cups)));
            name.clear();
        }
        m_defaultMemoMs =
            ask.gaveUp() ? std::max(DefaultQueueMemoMs, SilenceMemoFactor * m_answerLimitMs) : DefaultQueueMemoMs;
        m_defaultName = name;
        m_defaultAsked.start();
        return m_defaultName;
    }

    int submitJob(const QString &queueName, const QByteArray &document, const QString &documentFormat,
                  const QString &jobTitle, const QVariantMap &options, QString *error,
                  PrintJobRefusal *refusal) override
    {
        if (refusal)
            *refusal = PrintJobRefusal::Refused;
        if (queueName.isEmpty()) {
            setError(error, QStringLiteral("No print queue is named."));
            return 0;
        }
        // Not a bounded ask: the job waits for the scheduler as libcups
        // does (a minute for each answer), and the program's end does not
        // abandon it.
        const CupsLibrary &cups = api();
        Connection connection(cups, nullptr);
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
            const bool notPossibleNow = cups.cupsLastError() == IPP_STATUS_ERROR_NOT_POSSIBLE;
            const QString said = lastCupsError(cups);
            setError(error, QStringLiteral("The queue %1 refused the job: %2").arg(queueName, said));
            if (!refusal || !notPossibleNow)
                return 0;
            // The scheduler says "Quota limit reached." both for a queue's
            // limit of jobs, which ending jobs lift, and for a user's quota
            // of pages or kilobytes, which they do not; only a queue that
            // keeps such a quota can refuse for one. Its full scheduler
            // says "Too many active jobs." (its words in English; in
            // another language such a queue counts as refusing for its
            // quota).
            if (said != QLatin1String(kSchedulerFullText) && keepsPrintQuota(cups, connection.get(), queueName)) {
                *refusal = PrintJobRefusal::Quota;
                setError(error,
                         QStringLiteral("The queue %1 refused the job: you have used up your print quota on "
                                        "it (%2). Jobs that end make no room for more: print to another "
                                        "queue, or ask the queue's administrator.")
                             .arg(queueName, said));
            } else if (unfinishedJobCount(cups, connection.get()) > 0) {
                *refusal = PrintJobRefusal::QueueFull;
            }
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

    void stopWaiting() override { m_stopWaiting.store(true); }

private:
    const CupsLibrary &api() const { return m_library ? *m_library : cupsLibrary(); }

    // Says the scheduler's silence once, not at every ask while it lasts.
    // Under m_defaultMutex.
    void logSilence(const QString &line)
    {
        if (m_silenceLogged)
            return;
        m_silenceLogged = true;
        qWarning().noquote() << line;
    }

    std::optional<CupsLibrary> m_library;
    const int m_answerLimitMs = PrintSystemAnswerLimitMs;
    std::atomic<bool> m_stopWaiting{false};
    std::mutex m_defaultMutex;
    QElapsedTimer m_defaultAsked;
    qint64 m_defaultMemoMs = DefaultQueueMemoMs;
    QString m_defaultName;
    // Whether the scheduler's silence was logged since it last answered.
    bool m_silenceLogged = false;
};

using Slot = ServiceSlot<PrintSystem, CupsPrintSystem>;

} // namespace

std::shared_ptr<PrintSystem> cupsPrintSystem() { return Slot::shared().fallback; }

std::shared_ptr<PrintSystem> cupsPrintSystem(const CupsLibrary &library)
{
    return cupsPrintSystem(library, PrintSystemAnswerLimitMs);
}

std::shared_ptr<PrintSystem> cupsPrintSystem(const CupsLibrary &library, int answerLimitMs)
{
    return std::make_shared<CupsPrintSystem>(library, answerLimitMs);
}

void setPrintSystem(std::shared_ptr<PrintSystem> system) { Slot::shared().registered = std::move(system); }

std::shared_ptr<PrintSystem> printSystem()
{
    if (std::shared_ptr<PrintSystem> answered = printSystemOfAnswerScope())
        return answered;
    return Slot::shared().current();
}

namespace {
bool &printerNameDeferred()
{
    static bool deferred = false;
    return deferred;
}
} // namespace

void deferDefaultPrinterName() { printerNameDeferred() = true; }

bool defaultPrinterNameIsDeferred() { return printerNameDeferred(); }

void endDefaultPrinterNameDeferral()
{
    if (!std::exchange(printerNameDeferred(), false))
        return;
    NotificationCenter::defaultCenter().post(PrintSystemDefaultPrinterKnownNotification);
}
