// RequestQueue: requests wait while the queue is held and then run in the
// order they came; none starts while another runs (also when the running one
// turns the event loop, as an alert does) or while something blocks the
// queue; work left for after a request's answer runs before the next
// request, once per key; a request that throws does not keep the queue; no
// request starts once the program is asked to stop.
#include "platform/RequestQueue.h"

#include "ConsoleCapture.h"
#include "LocalHttpServer.h"
#include "ProgramExitReset.h"
#include "platform/HttpClient.h"
#include "platform/MainThreadWaits.h"
#include "platform/ProgramExit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Turns the event loop until `done` or a few seconds passed.
template <typename Done> bool spinUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

// Turns the event loop for a while (timers included).
void spin(int milliseconds = 300)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// A caller of that name whose "not carried out" answers are added to
// `told` as "<name>: <reason>"; `told` outlives the queue it is given to.
RequestCaller callerTelling(QStringList &told, const QString &name)
{
    RequestCaller who;
    who.name = name;
    who.notCarriedOut = [&told, name](const QString &reason) { told << name + QStringLiteral(": ") + reason; };
    return who;
}

} // namespace

TEST(RequestQueue, RequestsWaitWhileHeldThenRunInOrder)
{
    RequestQueue queue;
    QStringList ran;
    for (const char *name : {"link", "file", "document"})
        queue.enqueue([&ran, name] { ran << QString::fromLatin1(name); });
    spin();
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(queue.waiting(), 3u);

    queue.setReady(true);
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("link"), QStringLiteral("file"), QStringLiteral("document")}));
    // Never inside enqueue itself.
    queue.enqueue([&ran] { ran << QStringLiteral("late"); });
    EXPECT_EQ(ran.size(), 3);
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 4; }));
}

// The first request shows an "alert" (a nested event loop); the second,
// which came meanwhile, starts only after the first returned.
TEST(RequestQueue, NoneStartsWhileAnotherRunsTheEventLoop)
{
    RequestQueue queue;
    queue.setReady(true);
    QStringList events;
    queue.enqueue([&] {
        events << QStringLiteral("first starts");
        queue.enqueue([&] { events << QStringLiteral("second runs"); });
        QEventLoop alert;
        QTimer::singleShot(200, &alert, &QEventLoop::quit);
        alert.exec();
        events << QStringLiteral("first ends");
    });
    ASSERT_TRUE(spinUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(
        events,
        (QStringList{QStringLiteral("first starts"), QStringLiteral("first ends"), QStringLiteral("second runs")}));
}

TEST(RequestQueue, NothingStartsWhileBlocked)
{
    RequestQueue queue;
    queue.setReady(true);
    bool modalOpen = true;
    queue.setBlockedCheck([&] { return modalOpen; });
    int ran = 0;
    queue.enqueue([&] { ++ran; });
    spin(500);
    EXPECT_EQ(ran, 0);
    modalOpen = false;
    ASSERT_TRUE(spinUntil([&] { return ran == 1; }));
}

// Work left for after the answer runs once the request returned (its
// caller answered) and before the next request; the same work twice is
// left once; outside a request it runs at once.
TEST(RequestQueue, WorkAfterTheAnswerRunsBeforeTheNextRequestOncePerKey)
{
    RequestQueue queue;
    queue.setReady(true);
    QStringList events;
    queue.enqueue([&] {
        queue.afterAnswer(QStringLiteral("alert"), [&] { events << QStringLiteral("alert"); });
        queue.afterAnswer(QStringLiteral("alert"), [&] { events << QStringLiteral("alert again"); });
        events << QStringLiteral("answered");
    });
    queue.enqueue([&] { events << QStringLiteral("next request"); });
    ASSERT_TRUE(spinUntil([&] { return events.size() == 3; }));
    spin();
    EXPECT_EQ(events,
              (QStringList{QStringLiteral("answered"), QStringLiteral("alert"), QStringLiteral("next request")}));

    bool atOnce = false;
    queue.afterAnswer(QStringLiteral("alert"), [&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
}

TEST(RequestQueue, ARequestThatThrowsDoesNotKeepTheQueue)
{
    RequestQueue queue;
    queue.setReady(true);
    int ran = 0;
    queue.enqueue([] { throw std::runtime_error("broken request"); });
    queue.enqueue([&] { ++ran; });
    ASSERT_TRUE(spinUntil([&] { return ran == 1; }));
    EXPECT_FALSE(queue.isRunning());
}

// A server request of the main thread waits for its reply in a local event
// loop: a request that arrives (or was waiting) meanwhile does not start
// inside that wait, and runs once the reply is in.
TEST(RequestQueue, NoneStartsWhileAServerRequestWaitsForItsReply)
{
    using tolvane::test::LocalHttpServer;
    using tolvane::test::ScriptedReply;
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening()) << qPrintable(server.errorString());
    ScriptedReply late = ScriptedReply::text(200, "late");
    late.delayMilliseconds = 500;
    server.setReply("/late", late);
    setHttpRequestsWaitInEventLoop(true);

    RequestQueue queue;
    queue.setReady(true);
    QStringList events;
    bool startedInsideWait = false;
    const auto request = [&](const QString &name) {
        return [&, name] {
            startedInsideWait = startedInsideWait || httpRequestInProgress();
            events << name;
        };
    };
    // One request waits before the server request starts, one arrives
    // while its reply is out.
    queue.enqueue(request(QStringLiteral("waiting")));
    QTimer::singleShot(50, [&] { queue.enqueue(request(QStringLiteral("arrived"))); });
    HttpRequest print;
    print.url = QUrl(server.url(QStringLiteral("/late")));
    HttpError error;
    const auto response = sendHttpRequest(print, &error);
    setHttpRequestsWaitInEventLoop(false);
    ASSERT_TRUE(response) << qPrintable(error.description);
    EXPECT_TRUE(events.isEmpty()) << qPrintable(events.join(QLatin1Char(',')));
    EXPECT_EQ(queue.waiting(), 2u);

    // After the reply, both run in order, outside any wait.
    ASSERT_TRUE(spinUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (QStringList{QStringLiteral("waiting"), QStringLiteral("arrived")}));
    EXPECT_FALSE(startedInsideWait);
}

// Any wait of the main thread holds the queue (an alert, not only a server
// request), and the queue goes on when it ends without being polled for.
TEST(RequestQueue, NoneStartsInsideAnyWaitOfTheMainThread)
{
    RequestQueue queue;
    queue.setReady(true);
    bool startedInsideWait = false;
    int ran = 0;
    {
        const MainThreadWait alert;
        queue.enqueue([&] {
            startedInsideWait = startedInsideWait || mainThreadIsWaiting();
            ++ran;
        });
        spin(200);
        EXPECT_EQ(ran, 0);
    }
    ASSERT_TRUE(spinUntil([&] { return ran == 1; }));
    EXPECT_FALSE(startedInsideWait);
}

// A request belongs to its caller: when its turn comes and the caller has
// gone, it is not carried out (the console says so) and the next one runs;
// whether the running request came from another program is told.
TEST(RequestQueue, ARequestWhoseCallerWentIsNotCarriedOut)
{
    tolvane::test::ConsoleCapture console;
    RequestQueue queue;
    QStringList ran;
    bool fromProgram = false;
    bool callerThere = true;
    const auto program = [&](const QString &name, bool *present) {
        RequestCaller caller;
        caller.name = name;
        caller.isProgram = true;
        caller.isPresent = [present] { return *present; };
        return caller;
    };
    bool goneCaller = true;
    queue.enqueue(
        [&] {
            ran << QStringLiteral("purchase");
            fromProgram = queue.runningRequestIsFromProgram();
        },
        program(QStringLiteral("the command-line tool"), &goneCaller));
    queue.enqueue([&] { ran << QStringLiteral("second purchase"); },
                  program(QStringLiteral("the tool's retry"), &callerThere));
    queue.enqueue([&] { ran << QStringLiteral("link"); });
    // The first tool was killed while the queue was held.
    goneCaller = false;
    queue.setReady(true);
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("second purchase"), QStringLiteral("link")}));
    EXPECT_EQ(console.lines()
                  .filter(QStringLiteral("A request of the command-line tool was not carried out: its "
                                         "caller had gone before its turn came."))
                  .size(),
              1)
        << qPrintable(console.lines().join(QLatin1Char('\n')));
    EXPECT_FALSE(queue.runningRequestIsFromProgram());

    // The running request knows its road.
    ran.clear();
    queue.enqueue([&] { fromProgram = queue.runningRequestIsFromProgram(); },
                  program(QStringLiteral("the session bus caller"), &callerThere));
    ASSERT_TRUE(spinUntil([&] { return fromProgram; }));
    bool fromPerson = true;
    queue.enqueue([&] {
        fromPerson = !queue.runningRequestIsFromProgram();
        ran << QStringLiteral("person");
    });
    ASSERT_TRUE(spinUntil([&] { return !ran.isEmpty(); }));
    EXPECT_TRUE(fromPerson);
}

TEST(RequestQueue, NoRequestStartsOnceTheProgramIsAskedToStop)
{
    tolvane::test::ConsoleCapture console;
    const tolvane::test::ProgramExitReset reset;
    RequestQueue queue;
    QStringList ran;
    // The first request is under way when the stop comes (a signal during
    // its print); the ones waiting behind it, and one that comes later,
    // never start.
    queue.enqueue([&] {
        ran << QStringLiteral("first");
        requestProgramExit(0);
    });
    queue.enqueue([&] { ran << QStringLiteral("second"); });
    queue.enqueue([&] { ran << QStringLiteral("third"); });
    queue.setReady(true);
    ASSERT_TRUE(spinUntil([&] { return !ran.isEmpty() && queue.waiting() == 0 && !queue.isRunning(); }));
    queue.enqueue([&] { ran << QStringLiteral("late"); });
    ASSERT_TRUE(spinUntil([&] { return queue.waiting() == 0; }));
    EXPECT_EQ(ran, QStringList{QStringLiteral("first")});
    const QStringList lines = console.lines().filter(QStringLiteral("not carried out: the program was asked to stop"));
    ASSERT_EQ(lines.size(), 2) << qPrintable(console.lines().join(QLatin1Char('\n')));
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("2 waiting request(s)")));
}

// A request that will not run because the program is stopping is told so,
// once and with the reason, whether it waited (told at the stop, as the
// program drops the waiting ones then, or when the queue comes to it) or
// came after the stop (told at once, never queued); the one under way at the
// stop is not told, and a caller without a way to be told is only counted.
TEST(RequestQueue, ARequestThatWillNotRunAfterAStopIsToldSoWithTheReason)
{
    tolvane::test::ConsoleCapture console;
    const tolvane::test::ProgramExitReset reset;
    RequestQueue queue;
    QStringList ran;
    QStringList told;
    const auto caller = [&told](const QString &name) { return callerTelling(told, name); };
    const QString reason = requestNotCarriedOutAtStopReason();
    for (const bool dropAtTheStop : {true, false}) {
        SCOPED_TRACE(dropAtTheStop ? "dropped at the stop" : "dropped when the queue comes to them");
        resetProgramExitForTesting();
        ran.clear();
        told.clear();
        queue.setReady(false);
        queue.enqueue(
            [&] {
                ran << QStringLiteral("first");
                requestProgramExit(0);
                if (dropAtTheStop)
                    queue.dropWaiting();
                // Told at the stop, before the request under way ends.
                EXPECT_EQ(told.size(), dropAtTheStop ? 2 : 0);
            },
            caller(QStringLiteral("first")));
        queue.enqueue([&] { ran << QStringLiteral("second"); }, caller(QStringLiteral("second")));
        queue.enqueue([&] { ran << QStringLiteral("untold"); });
        queue.enqueue([&] { ran << QStringLiteral("third"); }, caller(QStringLiteral("third")));
        queue.setReady(true);
        ASSERT_TRUE(spinUntil([&] { return !ran.isEmpty() && queue.waiting() == 0 && !queue.isRunning(); }));
        EXPECT_EQ(queue.enqueue([&] { ran << QStringLiteral("late"); }, caller(QStringLiteral("late"))), 0u);
        spin(100);
        EXPECT_EQ(ran, QStringList{QStringLiteral("first")});
        EXPECT_EQ(told,
                  (QStringList{QStringLiteral("second: ") + reason, QStringLiteral("third: ") + reason,
                               QStringLiteral("late: ") + reason}));
        queue.dropWaiting();
        EXPECT_EQ(told.size(), 3) << "told once";
    }
    EXPECT_TRUE(reason.contains(QStringLiteral("Nothing of it was printed or bought")));
    EXPECT_FALSE(console.lines().filter(QStringLiteral("A request of late was not carried out")).isEmpty());
}

// Once nothing more can be carried out (the data folder was lost), the
// requests waiting and every one that comes later are answered the reason at
// once, before the program ends; the request under way runs to its end.
TEST(RequestQueue, RefusedForAReasonEveryWaitingAndLaterCallerIsToldItAtOnce)
{
    tolvane::test::ConsoleCapture console;
    const tolvane::test::ProgramExitReset reset;
    resetProgramExitForTesting();
    RequestQueue queue;
    QStringList ran;
    QStringList told;
    const auto caller = [&told](const QString &name) { return callerTelling(told, name); };
    const QString reason = QStringLiteral("The data folder was moved.");
    queue.setReady(false);
    queue.enqueue(
        [&] {
            ran << QStringLiteral("first");
            queue.refuseAll(reason);
            EXPECT_EQ(told, QStringList{QStringLiteral("second: ") + reason});
        },
        caller(QStringLiteral("first")));
    queue.enqueue([&] { ran << QStringLiteral("second"); }, caller(QStringLiteral("second")));
    queue.setReady(true);
    ASSERT_TRUE(spinUntil([&] { return !ran.isEmpty() && queue.waiting() == 0 && !queue.isRunning(); }));
    EXPECT_EQ(queue.enqueue([&] { ran << QStringLiteral("late"); }, caller(QStringLiteral("late"))), 0u);
    queue.refuseAll(QStringLiteral("another reason"));
    EXPECT_EQ(queue.enqueue([&] { ran << QStringLiteral("later"); }, caller(QStringLiteral("later"))), 0u);
    spin(100);
    EXPECT_EQ(ran, QStringList{QStringLiteral("first")});
    EXPECT_EQ(told,
              (QStringList{QStringLiteral("second: ") + reason, QStringLiteral("late: ") + reason,
                           QStringLiteral("later: ") + reason}));
    EXPECT_FALSE(console.lines().filter(QStringLiteral("A request of late was not carried out: ") + reason).isEmpty());
}

// A request that has not started can be taken back (it never runs); one
// that started, ended or was never queued cannot.
TEST(RequestQueue, AWaitingRequestCanBeWithdrawnAndNoOther)
{
    RequestQueue queue;
    QStringList ran;
    bool withdrawnWhileRunning = true;
    RequestQueue::Ticket running = 0;
    const RequestQueue::Ticket first = queue.enqueue([&] { ran << QStringLiteral("first"); });
    const RequestQueue::Ticket second = queue.enqueue([&] { ran << QStringLiteral("second"); });
    running = queue.enqueue([&] {
        ran << QStringLiteral("third");
        withdrawnWhileRunning = queue.withdraw(running);
    });
    EXPECT_EQ(queue.enqueue({}), RequestQueue::Ticket(0));
    EXPECT_NE(first, second);

    const struct {
        const char *name;
        RequestQueue::Ticket ticket;
        bool withdrawn;
    } beforeTheirTurn[] = {
        {"a waiting request", second, true},
        {"the same again", second, false},
        {"no ticket", 0, false},
        {"a ticket never given", running + 1, false},
    };
    for (const auto &c : beforeTheirTurn)
        EXPECT_EQ(queue.withdraw(c.ticket), c.withdrawn) << c.name;
    EXPECT_EQ(queue.waiting(), 2u);

    queue.setReady(true);
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 2; }));
    spin(100);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
    EXPECT_FALSE(withdrawnWhileRunning);
    EXPECT_FALSE(queue.withdraw(first));
}
