#pragma once
// The printing system: its print queues and job submission.
//
// The program asks the registered print system; without one it is CUPS
// (libcups), reached at the server CUPS itself chooses (the CUPS_SERVER
// environment variable, the client configuration, else the local
// scheduler). Each operation opens its own connection and closes it, so a
// scheduler that restarts is simply met again. Tests register a fake or point
// CUPS_SERVER at a scheduler of their own.
//
// A scheduler can take a connection and then never answer (a hung cupsd, a
// server whose address is taken by something else); libcups itself would
// wait a minute for each request. The queues and the default queue are
// therefore asked with a bound: an ask that has had no answer within
// PrintSystemAnswerLimitMs gives up as if the system had none, and every ask
// under way gives up within about a second when the print system is told to
// stop waiting (the program's end). A job's submission keeps libcups's own
// wait (a minute for each answer): a job is sent whole or not at all, and a
// paid label is not abandoned because the program is ending.
//
// A queue is known by its name, which is also its identifier.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

struct PrintQueue {
    enum class State { Idle = 3, Processing = 4, Stopped = 5 };

    QString name;
    // The queue's make-and-model text; null when the system gives none.
    QString makeAndModel;
    State state = State::Idle;
    bool acceptingJobs = true;
};

// Why a job was not taken (PrintSystem::submitJob).
enum class PrintJobRefusal {
    // The queue is missing, refuses jobs, or the job could not be sent.
    Refused,
    // The queue is only full: it takes the job once one of the jobs the
    // scheduler holds has ended.
    QueueFull,
    // The queue keeps a print quota (pages or kilobytes in a period, CUPS's
    // job-page-limit and job-k-limit) and this user has reached it: jobs
    // that end make no room, so the job is not waited for.
    Quota,
};

// The document formats the program submits.
inline const QString PrintDocumentFormatRaw = QStringLiteral("application/vnd.cups-raw");
inline const QString PrintDocumentFormatPDF = QStringLiteral("application/pdf");

// How long an ask of the queues or of the default queue waits for the
// scheduler's answer. A local scheduler answers within milliseconds and a
// busy or remote one within a second: three seconds is generous, and short
// enough that the window that asks is not seen to hang.
inline constexpr int PrintSystemAnswerLimitMs = 3000;

class PrintSystem
{
public:
    virtual ~PrintSystem() = default;

    // Every local queue in the system's order; nothing (and an error text)
    // when the system can't be asked.
    virtual std::optional<QList<PrintQueue>> queues(QString *error = nullptr) = 0;
    // The queue of that name, or nothing when there is none.
    virtual std::optional<PrintQueue> queue(const QString &name) = 0;
    // The name of the default queue; empty when there is none. CUPS answers
    // asks made within two seconds of the last with that one's name, so a
    // default chosen elsewhere shows within two seconds. A scheduler that
    // does not answer within the bound (or an ask given up by stopWaiting())
    // gives an empty name, logged once until the scheduler answers again; a
    // name given up for want of an answer is kept for ten times the bound
    // (30 s), so that the asks of the window's refreshes do not each wait
    // the bound while the scheduler stays silent, and one given up by
    // stopWaiting() is not kept at all.
    virtual QString defaultQueueName() = 0;

    // Submits one document to the queue as one job with that title, in the
    // document format, with the options (name to text, number or bool).
    // Answers the job's id (above 0), or 0 and an error text when the queue is
    // missing or the job was refused; the data is then not printed. *refusal
    // (when given) then says whether the queue is only full: the scheduler
    // refused the job as not possible now (CUPS's limit of active jobs,
    // "Too many active jobs", or of a queue's jobs) while it holds jobs that
    // have not ended, so that it takes the job once one of them has; or
    // whether the user has reached the queue's print quota, which jobs that
    // end do not undo (the error text then says so).
    virtual int submitJob(const QString &queueName, const QByteArray &document, const QString &documentFormat,
                          const QString &jobTitle, const QVariantMap &options, QString *error = nullptr,
                          PrintJobRefusal *refusal = nullptr) = 0;

    // Tells the print system that the program is ending: asks of the queues
    // and of the default queue that are waiting for the system give up
    // within about a second, and those that follow answer at once without
    // asking it (no queues, no default queue). A job being submitted is not affected. Safe
    // from any thread; the program calls it before it waits for its threads.
    // A system that never waits ignores it.
    virtual void stopWaiting() {}
};

// Registers the print system (nullptr brings back CUPS).
void setPrintSystem(std::shared_ptr<PrintSystem> system);
// The registered print system; inside a PrintSystemAnswerScope
// (PrintSystemAnswer.h) on this thread, one that answers from that scope's
// answer.
std::shared_ptr<PrintSystem> printSystem();

// The CUPS print system (also what printSystem() answers by default).
std::shared_ptr<PrintSystem> cupsPrintSystem();

// The start's wait for the default printer's name. A start that signs in by
// itself defers loading and asking the print system until its main window
// is on the screen: meanwhile the window shows its printer's name blank (not
// "no printer") instead of asking (libcups, and the zeroconf libraries it
// brings, are not needed to draw anything else). Ending the deferral posts
// PrintSystemDefaultPrinterKnownNotification, after which the window asks
// again as it always does. Only what shows the printer's name looks at the
// deferral: printing, the printer setup and every other ask of the print
// system answer as ever. Main thread only.
inline const QString PrintSystemDefaultPrinterKnownNotification =
    QStringLiteral("PrintSystemDefaultPrinterKnownNotification");
void deferDefaultPrinterName();
bool defaultPrinterNameIsDeferred();
// Ends the deferral (once; later calls do nothing).
void endDefaultPrinterNameDeferral();
