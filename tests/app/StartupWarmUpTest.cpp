// StartupWarmUp: the start's ask of the print system for the default printer
// does not hold up the program's end: finish() tells the print system to stop
// waiting before it waits for the step.
#include "app/shell/StartupWarmUp.h"
#include "platform/MainThreadWaits.h"
#include "platform/PrintSystem.h"
#include "rateengine/RateEngine.h"
#include "rateengine/RateRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// A print system with no queues that takes no job; what its default queue
// answers is the test's.
class WarmUpPrintSystem : public PrintSystem
{
public:
    std::optional<QList<PrintQueue>> queues(QString *) override { return std::nullopt; }
    std::optional<PrintQueue> queue(const QString &) override { return std::nullopt; }
    int submitJob(const QString &, const QByteArray &, const QString &, const QString &, const QVariantMap &, QString *,
                  PrintJobRefusal *) override
    {
        return 0;
    }
};

// A print system whose scheduler never answers: the default queue's ask
// waits until the system is told to stop waiting (or for a minute, as
// libcups would).
class WarmUpSilentPrintSystem final : public WarmUpPrintSystem
{
public:
    QString defaultQueueName() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_asked = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_stopped; });
        return QString();
    }
    void stopWaiting() override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }

    bool waitUntilAsked()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_asked; });
    }
    bool stopped()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_asked = false;
    bool m_stopped = false;
};

} // namespace

TEST(StartupWarmUp, FinishEndsThePrintSystemsAskRatherThanWaitingForIt)
{
    const auto system = std::make_shared<WarmUpSilentPrintSystem>();
    setPrintSystem(system);
    {
        StartupWarmUp warmUp;
        warmUp.preparePrintSystem({});
        EXPECT_TRUE(system->waitUntilAsked()) << "the start did not ask for the default printer";
        EXPECT_FALSE(system->stopped());
        QElapsedTimer finishing;
        finishing.start();
        warmUp.finish();
        EXPECT_TRUE(system->stopped());
        // Well within the minute the silent system would otherwise wait.
        EXPECT_LT(finishing.elapsed(), 30000);
    }
    setPrintSystem(nullptr);
}

namespace {

// A print system that answers at once, counting its asks.
class WarmUpAnsweringPrintSystem final : public WarmUpPrintSystem
{
public:
    QString defaultQueueName() override
    {
        ++asks;
        return QStringLiteral("Front Desk");
    }
    std::atomic<int> asks{0};
};

} // namespace

// The answer is handed to the main thread, after the ask, through the event
// loop (never on the warm-up's thread), and not while the main thread waits
// (a server request, an alert): only once that wait has ended. A second call
// starts no second ask.
TEST(StartupWarmUp, TheAnswerReachesTheMainThreadAfterTheAskAndOutsideAnyWait)
{
    const auto system = std::make_shared<WarmUpAnsweringPrintSystem>();
    setPrintSystem(system);
    {
        StartupWarmUp warmUp;
        int answers = 0;
        int asksAtAnswer = -1;
        bool onMainThread = false;
        const auto answered = [&] {
            ++answers;
            asksAtAnswer = system->asks;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
        auto wait = std::make_unique<MainThreadWait>();
        warmUp.preparePrintSystem(answered);
        warmUp.preparePrintSystem(answered);
        // The ask is answered while the main thread waits (the step's
        // thread has ended): the answer is held, though the wait turns the
        // event loop.
        warmUp.finish();
        for (int pass = 0; pass < 10; ++pass)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(answers, 0) << "the answer ran inside the main thread's wait";
        wait.reset();
        QElapsedTimer waiting;
        waiting.start();
        while (answers == 0 && waiting.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(asksAtAnswer, 1);
        EXPECT_TRUE(onMainThread);
        EXPECT_EQ(system->asks, 1);
    }
    setPrintSystem(nullptr);
}

TEST(StartupWarmUp, TheRateTablesAreWholeOnceWaitedForAndTheEngineStartsOnThem)
{
    // Each test runs in a process of its own: nothing has built them yet.
    ASSERT_EQ(gRateTables, nullptr);
    StartupWarmUp warmUp;
    warmUp.buildRateTables();
    warmUp.waitForRateTables();
    ASSERT_NE(gRateTables, nullptr);
    for (const int32_t table : {kRateVersionSep2014, kRateVersionJan2014, kOptionalServiceTableKey,
                                kOptionalService2013TableKey, kTolvaneInsuranceTableKey}) {
        const RateTableSlot *slot = FindRateTableSlot(gRateTables, table);
        ASSERT_NE(slot, nullptr) << table;
        // The two rate versions hold prices; the others may hold none here.
        if (table == kRateVersionSep2014 || table == kRateVersionJan2014) {
            EXPECT_FALSE(slot->classes.empty()) << table;
        }
    }
    // The engine's start finds them built and registers nothing twice.
    const RateTableSlot *before = FindRateTableSlot(gRateTables, kRateVersionSep2014);
    const size_t classes = before->classes.size();
    EXPECT_EQ(InitializeRE("", "01/15/2025"), 0);
    EXPECT_EQ(FindRateTableSlot(gRateTables, kRateVersionSep2014)->classes.size(), classes);
}
