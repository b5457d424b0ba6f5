// MainThreadWaits and ProgramExit: work handed to afterCurrentWait() runs on a
// later pass of the event loop, in order, never inside a wait (nested waits
// included) and not at all when its context went; a piece that waits holds
// the ones after it; work from another thread arrives on the main thread. A
// stop asked for inside a wait ends the loop only after the wait, with the
// first status asked for, and no alert is shown once it was asked.
#include "platform/MainThreadWaits.h"

#include "platform/Dialogs.h"
#include "platform/ProgramExit.h"

#include "EventLoopWait.h"
#include "RecordingDialogs.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QKeySequence>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

using tolvane::test::waitUntil;

} // namespace

TEST(MainThreadWaits, WorkRunsOnALaterPassInOrderAndNeverInsideAWait)
{
    QStringList ran;
    afterCurrentWait([&] { ran << QStringLiteral("first"); });
    afterCurrentWait([&] { ran << QStringLiteral("second"); });
    EXPECT_TRUE(ran.isEmpty()) << "never inside the call";
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    // Inside nested waits the work is held until the outer one has ended.
    ran.clear();
    {
        const MainThreadWait outer;
        EXPECT_TRUE(mainThreadIsWaiting());
        {
            const MainThreadWait inner;
            EXPECT_EQ(mainThreadWaitCount(), 2);
            afterCurrentWait([&] { ran << QStringLiteral("held"); });
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(ran.isEmpty());
        EXPECT_EQ(workAfterCurrentWait(), 1);
    }
    EXPECT_FALSE(mainThreadIsWaiting());
    EXPECT_TRUE(ran.isEmpty()) << "the end of a wait is not a pass of the event loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, QStringList{QStringLiteral("held")});
    EXPECT_EQ(workAfterCurrentWait(), 0);
}

TEST(MainThreadWaits, APieceThatWaitsHoldsTheRestAndAGoneContextDropsItsWork)
{
    QStringList ran;
    auto context = std::make_unique<QObject>();
    afterCurrentWait([&] {
        ran << QStringLiteral("waits");
        const MainThreadWait wait;
        // The rest of the work is not run from inside this wait.
        QCoreApplication::processEvents();
        ran << QStringLiteral("waited");
    });
    afterCurrentWait([&] { ran << QStringLiteral("dropped"); }, context.get());
    afterCurrentWait([&] { ran << QStringLiteral("after"); });
    context.reset();
    // What the work throws goes no further than the console.
    afterCurrentWait([] { throw std::runtime_error("a fault in held work"); });
    afterCurrentWait([&] { ran << QStringLiteral("last"); });
    ASSERT_TRUE(waitUntil([&] { return ran.size() == 4; }));
    EXPECT_EQ(ran,
              (QStringList{QStringLiteral("waits"), QStringLiteral("waited"), QStringLiteral("after"),
                           QStringLiteral("last")}));
}

TEST(MainThreadWaits, WorkFromAnotherThreadRunsOnTheMainThread)
{
    QThread *ranOn = nullptr;
    std::thread other([&] {
        // A wait made on another thread counts nothing.
        const MainThreadWait notCounted;
        afterCurrentWait([&] { ranOn = QThread::currentThread(); });
    });
    other.join();
    EXPECT_FALSE(mainThreadIsWaiting());
    ASSERT_TRUE(waitUntil([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(MainThreadWaits, TurningTheLoopEndsWhenAnotherThreadSaysSo)
{
    std::atomic<bool> done{false};
    std::thread other([&] {
        QThread::msleep(50);
        done = true;
        wakeEventLoop();
    });
    turnEventLoopUntil([&] { return done.load(); });
    other.join();
    EXPECT_TRUE(done);
}

class ProgramExitTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        resetProgramExitForTesting();
        setProgramExitHook({});
        setQuitActionsFinder({});
        QCoreApplication::processEvents();
    }
};

TEST_F(ProgramExitTest, AStopAskedForInsideAWaitIsHeldAndAlertsAreNoLongerShown)
{
    tolvane::test::DialogsScope dialogs;
    int hookCalls = 0;
    setProgramExitHook([&] { ++hookCalls; });
    {
        const MainThreadWait wait;
        requestProgramExit(3);
        requestProgramExit(0); // later requests change nothing
        EXPECT_TRUE(programExitRequested());
        EXPECT_EQ(requestedExitStatus(), 3);
        EXPECT_EQ(hookCalls, 1);
        EXPECT_EQ(workAfterCurrentWait(), 1) << "the loop's end waits for the wait";
    }
    // From now on nobody is asked: each alert answers its cancel answer.
    Alert alert = alertWithText(QStringLiteral("Print the postage?"), QString());
    alert.buttons = {{QStringLiteral("Print"), 1}, {QStringLiteral("Cancel"), 0}};
    alert.cancelAnswer = 0;
    dialogs->answers = {1};
    EXPECT_EQ(runAlert(alert), 0);
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    EXPECT_FALSE(runSavePanel(SavePanel{QStringLiteral("Save"), QString(), {}}));
}

TEST_F(ProgramExitTest, WorkHandedOverAfterAStopNeverRunsAndTheLoopEndsWithItsStatus)
{
    QStringList ran;
    afterCurrentWait([&] { ran << QStringLiteral("before the stop"); });
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        const MainThreadWait wait;
        requestProgramExit(3);
        // What arrives during the wait after the stop (a timer's refresh, a
        // request's follow-up, a reply from another thread) never runs.
        afterCurrentWait([&] { ran << QStringLiteral("after the stop"); });
        std::thread other([&] { afterCurrentWait([&] { ran << QStringLiteral("from another thread"); }); });
        other.join();
        EXPECT_TRUE(afterCurrentWaitClosed());
    });
    // Only a bound in case the loop never ends.
    QTimer::singleShot(10000, &loop, [&] { loop.exit(-1); });
    EXPECT_EQ(loop.exec(), 3);
    // Work that came after the loop's end does not run either.
    afterCurrentWait([&] { ran << QStringLiteral("after the end"); });
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, QStringList{QStringLiteral("before the stop")});
    EXPECT_EQ(workAfterCurrentWait(), 0);
}

// The Quit command's keys pressed during a wait that drops input reach the
// window that has the focus as a key press, not as the Quit action's
// shortcut, when that window is not the action's own (the progress panel, a
// sheet, the mailing log window): such a key press is a stop too. Other
// keys, a key's release, a Quit that is disabled, another command on the
// same keys and a program that never said where its actions are are not;
// the action itself never runs.
TEST_F(ProgramExitTest, TheQuitKeysPressedInAnyWindowAreAStop)
{
    struct Case {
        const char *name;
        QEvent::Type type;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QAction::MenuRole role;
        bool enabled;
        bool finder;
        bool stops;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Case cases[] = {
        {"Ctrl+Q", QEvent::KeyPress, Qt::Key_Q, ctrl, QAction::QuitRole, true, true, true},
        {"Ctrl+Q released", QEvent::KeyRelease, Qt::Key_Q, ctrl, QAction::QuitRole, true, true, false},
        {"Q", QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QAction::QuitRole, true, true, false},
        {"Ctrl+Shift+Q", QEvent::KeyPress, Qt::Key_Q, ctrl | Qt::ShiftModifier, QAction::QuitRole, true, true, false},
        {"Ctrl+W", QEvent::KeyPress, Qt::Key_W, ctrl, QAction::QuitRole, true, true, false},
        {"Ctrl alone", QEvent::KeyPress, Qt::Key_Control, ctrl, QAction::QuitRole, true, true, false},
        {"Ctrl+Q of a disabled Quit", QEvent::KeyPress, Qt::Key_Q, ctrl, QAction::QuitRole, false, true, false},
        {"Ctrl+Q of another command", QEvent::KeyPress, Qt::Key_Q, ctrl, QAction::NoRole, true, true, false},
        {"Ctrl+Q, no actions known", QEvent::KeyPress, Qt::Key_Q, ctrl, QAction::QuitRole, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QAction other;
        other.setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
        QAction quit;
        quit.setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
        quit.setMenuRole(c.role);
        quit.setEnabled(c.enabled);
        int triggered = 0;
        QObject::connect(&quit, &QAction::triggered, [&triggered] { ++triggered; });
        setQuitActionsFinder(c.finder ? std::function<QList<QAction *>()>([&] {
            return QList{&other, &quit};
        })
                                      : std::function<QList<QAction *>()>());
        QObject panel;
        QKeyEvent key(c.type, c.key, c.modifiers);
        bool taken = false;
        {
            const MainThreadWait wait;
            taken = takeStopFromInput(&panel, &key);
        }
        EXPECT_EQ(taken, c.stops);
        EXPECT_EQ(programExitRequested(), c.stops);
        EXPECT_EQ(triggered, 0);
        resetProgramExitForTesting();
        QCoreApplication::processEvents();
    }
}

TEST_F(ProgramExitTest, AlertsAndPanelsAreWaitsOfTheMainThread)
{
    tolvane::test::DialogsScope dialogs;
    int waitsDuringAlert = -1;
    dialogs->onAlert = [&](int) -> std::optional<int> {
        waitsDuringAlert = mainThreadWaitCount();
        return std::nullopt;
    };
    dialogs->answers = {1};
    runAlert(alertWithText(QStringLiteral("Error parsing XML"), QString()));
    EXPECT_EQ(waitsDuringAlert, 1);
    EXPECT_EQ(mainThreadWaitCount(), 0);
}
