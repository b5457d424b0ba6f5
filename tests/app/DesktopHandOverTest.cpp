// handOverToRunningCopy: a second copy started with a link or a file finds
// the running copy by its lock, never by whether a connection succeeds: no
// copy runs (this one is to run); a copy takes the request; a copy refuses
// it; and a copy that is busy with its backlog full, which is still a
// running copy (the request is not handed over in time, but this copy never
// takes the running one's place).
#include "app/shell/QVDesktopRequests.h"
#include "platform/SingleInstance.h"

#include "RuntimeDir.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <unistd.h>

using namespace tolvane::test;

namespace {

const QString kName = QStringLiteral("tolvane-handover-test");
const RemoteFrame kLink{QStringLiteral("openURL:"), QStringLiteral("tolvane://newShipment?address=Ann")};

// The hand-over on a thread of its own while this thread serves (or, with
// `serve` false, stays busy).
HandOver handOver(int timeoutMilliseconds, bool serve = true)
{
    HandOver result;
    std::atomic<bool> done = false;
    std::thread second([&] {
        result = handOverToRunningCopy(kLink, kName, timeoutMilliseconds);
        done = true;
    });
    while (!done) {
        if (serve)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        else
            ::usleep(10000);
    }
    second.join();
    return result;
}

} // namespace

TEST(DesktopHandOver, TheRunningCopyIsFoundByItsLock)
{
    RuntimeDirScope runtime;
    EXPECT_EQ(handOverToRunningCopy(kLink, kName, 2000).status, HandOver::Status::NoRunningCopy);

    SingleInstance running(kName);
    ASSERT_EQ(running.claim(), SingleInstance::Result::Listening);
    RemoteRequestServer server;
    running.setConnectionHandler([&server](LocalSocketConnection *socket) { server.serve(socket); });
    QList<RemoteFrame> taken;
    RemoteFrame answer{RemoteAnswerOK, QString()};
    server.setQueuedHandler(
        [&](const RemoteFrame &request, RemoteRequestServer::Responder respond, RemoteRequestServer::CallerCheck) {
            taken << request;
            respond(answer);
        });

    HandOver result = handOver(5000);
    EXPECT_EQ(result.status, HandOver::Status::HandedOver);
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken.first().argument, kLink.argument);

    answer = {RemoteAnswerError, QStringLiteral("Not a tolvane: URL.")};
    result = handOver(5000);
    EXPECT_EQ(result.status, HandOver::Status::NotHandedOver);
    EXPECT_EQ(result.message, QStringLiteral("Not a tolvane: URL."));

    // Busy: nothing is accepted and the backlog is full. The copy still
    // runs; the second copy does not become the running one.
    const std::vector<int> waiting = fillListenBacklog(running.socketPath());
    ASSERT_FALSE(waiting.empty());
    result = handOver(1500, false);
    EXPECT_EQ(result.status, HandOver::Status::NotHandedOver);
    EXPECT_FALSE(result.message.isEmpty());
    for (const int fd : waiting)
        ::close(fd);
    EXPECT_TRUE(running.isListening());
}
