#pragma once
// The one queue on the main thread through which every request from outside
// the program runs: the single-instance socket's requests (tolvanetool, a
// second copy handing over a link or a file), the session bus's scripting
// commands, links and files opened with the program, and the menu command
// that processes an XML file.
//
// Requests run in the order they came, one at a time: none starts while
// another runs (a request that shows an alert or prints runs the event loop,
// and a request arriving meanwhile waits), while the queue is held (the
// program holds it until its launch is done and the user signed in), or
// while something else blocks it (the program blocks it while a modal
// window is open), or while the main thread waits (MainThreadWaits.h: a
// server request, an alert, a dialog; the request would otherwise start
// inside that wait). Callers wait for their turn; nothing is refused for
// being early or for the program being busy.
//
// Once the program is asked to stop (ProgramExit.h) no request starts: the
// ones still waiting are not carried out (dropWaiting(), which the program
// calls at the stop), with a line on the console, and each caller that can
// be told (RequestCaller::notCarriedOut) is told so with the reason; a
// request that comes after the stop is told at once and not queued.
//
// A request belongs to its caller: when its turn comes, a request whose
// caller has gone (the tool was killed or gave up, the bus caller left) is
// not carried out, with a line on the console, so that nothing is bought
// for nobody and a caller that asks again gets it done once. A request that
// has started runs to its end. A request that has not started may be taken
// back by whoever queued it (withdraw): a road whose callers give up on a
// clock of their own answers them before they do.
//
// A request may leave work for after its answer (afterAnswer): it runs once
// the request's job has returned (its caller has had its reply), before the
// next request starts, so that an alert about a failed document never holds
// the caller up nor runs under the next document. Work with the same key is
// left once. Called while no request runs, the work runs at once.
//
// The shared queue lives for the life of the process (it is never
// destroyed, so that requests posted late in the quit find it); tests make
// queues of their own.
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

// Who waits for a request's answer.
struct RequestCaller {
    // How the console names the caller ("the command-line tool").
    QString name;
    // Whether the caller still waits for the answer; asked when the
    // request's turn comes. Unset: a caller that is always there.
    std::function<bool()> isPresent;
    // Another program sent it (the tool, the socket, the session bus): no
    // person waits for it, so what it shows must not hold the queue.
    bool isProgram = false;
    // Tells the caller that its request will not be carried out and why (the
    // program is stopping); called once at most, and never after the job ran.
    std::function<void(const QString &reason)> notCarriedOut;
};

// What a caller whose request was dropped at a stop is told.
QString requestNotCarriedOutAtStopReason();

class RequestQueue : public QObject
{
    Q_OBJECT
public:
    using Job = std::function<void()>;
    // A request's number in the queue (enqueue's answer); 0 is none.
    using Ticket = quint64;

    explicit RequestQueue(QObject *parent = nullptr);
    ~RequestQueue() override;
    RequestQueue(const RequestQueue &) = delete;
    RequestQueue &operator=(const RequestQueue &) = delete;

    static RequestQueue &shared();

    // Adds a request; it runs on a later pass of the event loop, never
    // inside this call, and only while its caller is there. Answers its
    // ticket (0 for an empty job, which is not queued, and for a request
    // that comes once the program is stopping: its caller is told at once).
    Ticket enqueue(Job job, RequestCaller caller = {});
    // The program is stopping: the waiting requests are not carried out,
    // each caller that can be told is, and the console says how many.
    void dropWaiting();
    // Nothing more can be carried out (the data folder was lost): the
    // waiting requests are not, each caller that can be told is told the
    // reason at once, and so is every caller that comes later, before the
    // program ends. The first reason stays.
    void refuseAll(const QString &reason);
    // Takes a request that has not started out of the queue: it will not
    // run. False when it has started, ended, was dropped or never was.
    bool withdraw(Ticket ticket);
    // Released: waiting requests run. Held at first.
    void setReady(bool ready);
    bool isReady() const { return m_ready; }
    // What else blocks the queue (a modal window is open); asked before
    // each request and again every tenth of a second while it blocks.
    void setBlockedCheck(std::function<bool()> blocked) { m_blocked = std::move(blocked); }
    // Work for after the running request's answer (see above).
    void afterAnswer(const QString &key, Job job);

    bool isRunning() const { return m_running; }
    // Whether the request running now was sent by another program (see
    // RequestCaller); false when none runs.
    bool runningRequestIsFromProgram() const { return m_running && m_runningFromProgram; }
    std::size_t waiting() const { return m_jobs.size(); }

private:
    void schedule(int milliseconds = 0);
    void dispatch();
    bool blocked() const;

    struct Request {
        Job job;
        RequestCaller caller;
        Ticket ticket = 0;
    };
    std::deque<Request> m_jobs;
    QString m_refusal;
    std::vector<std::pair<QString, Job>> m_after;
    std::function<bool()> m_blocked;
    bool m_ready = false;
    bool m_running = false;
    bool m_scheduled = false;
    bool m_runningFromProgram = false;
    Ticket m_lastTicket = 0;
    // A pass is asked for at the end of the main thread's wait.
    bool m_heldForWait = false;
};
