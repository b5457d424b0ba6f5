// The frames of the single-instance socket's requests: encoding and reading
// back, frames that arrive in pieces, the size caps and malformed fields,
// and a request and its answer through a real local socket, with the error
// answer before a handler is set; a queued handler answers later, in order
// per connection; an answer far longer than a request reaches its caller.
#include "platform/RemoteRequests.h"
#include "platform/SingleInstance.h"

#include "EventLoopWait.h"
#include "RuntimeDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>

namespace {

QByteArray field(const QByteArray &bytes, quint32 declared)
{
    char length[4];
    qToBigEndian(declared, length);
    return QByteArray(length, 4) + bytes;
}
QByteArray field(const QByteArray &bytes) { return field(bytes, quint32(bytes.size())); }

TEST(RemoteRequests, FramesReadBackWholeOrInPieces)
{
    const RemoteFrame request{QStringLiteral("processXML:"), QString::fromUtf8("<Glimra>é</Glimra>")};
    const QByteArray bytes = encodeRemoteFrame(request) + encodeRemoteFrame({QStringLiteral("openURL:"), QString()});
    EXPECT_EQ(bytes.left(4), QByteArray("\0\0\0\x0b", 4));
    QByteArray buffer;
    QList<RemoteFrame> frames;
    for (const char byte : bytes) {
        buffer.append(byte);
        RemoteFrame frame;
        while (takeRemoteFrame(buffer, &frame) == RemoteFrameStatus::Complete)
            frames << frame;
    }
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].method, request.method);
    EXPECT_EQ(frames[0].argument, request.argument);
    EXPECT_EQ(frames[1].method, QStringLiteral("openURL:"));
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(RemoteRequests, MalformedAndOversizedFramesAreRefusedAtOnce)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"method over its cap", field(QByteArray(65, 'a'))},
        {"argument over its cap, before its bytes came", field("processXML:") + field({}, kRemoteArgumentLimit + 1)},
        {"empty method", field({}) + field("x")},
        {"method with a control byte", field("open\nURL:") + field("x")},
        {"argument not UTF-8", field("processXML:") + field("\xff\xfe")},
    };
    for (const Case &c : cases) {
        QByteArray buffer = c.bytes;
        RemoteFrame frame;
        QString error;
        EXPECT_EQ(takeRemoteFrame(buffer, &frame, &error), RemoteFrameStatus::Invalid) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(buffer, c.bytes) << c.name;
    }
    QByteArray partial = field("processXML:") + field("abc", 10);
    RemoteFrame frame;
    EXPECT_EQ(takeRemoteFrame(partial, &frame), RemoteFrameStatus::Incomplete);
}

TEST(RemoteRequests, RequestsGetAnErrorUntilAHandlerIsSetThenItsAnswer)
{
    tolvane::test::RuntimeDirScope runtime;
    SingleInstance instance(QStringLiteral("tolvane-remote-test"));
    ASSERT_EQ(instance.claim(), SingleInstance::Result::Listening);
    RemoteRequestServer server;
    instance.setConnectionHandler([&server](LocalSocketConnection *socket) { server.serve(socket); });

    // The client blocks on a thread of its own while this thread serves.
    auto ask = [&](const RemoteFrame &request) {
        std::optional<RemoteFrame> answer;
        std::atomic<bool> done = false;
        std::thread client([&] {
            answer = sendRemoteRequest(instance.socketPath(), request, 5000);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        client.join();
        return answer;
    };

    std::optional<RemoteFrame> answer = ask({QStringLiteral("processXML:"), QStringLiteral("<Glimra/>")});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->method, RemoteAnswerError);
    EXPECT_EQ(answer->argument, QStringLiteral("The application is not ready."));

    QList<RemoteFrame> seen;
    server.setHandler([&seen](const RemoteFrame &request) {
        seen << request;
        return RemoteFrame{RemoteAnswerOK, QStringLiteral("done: ") + request.argument};
    });
    answer = ask({QStringLiteral("processXML:"), QStringLiteral("<Glimra/>")});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->method, RemoteAnswerOK);
    EXPECT_EQ(answer->argument, QStringLiteral("done: <Glimra/>"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first().method, QStringLiteral("processXML:"));
}

// The program answers a request once it ran in its turn: the answer comes
// later, a connection's second request waits behind its first, and an
// answer longer than a request may be (a long document's reply) arrives
// whole.
TEST(RemoteRequests, AQueuedHandlerAnswersLaterInOrderAndLongAnswersArrive)
{
    tolvane::test::RuntimeDirScope runtime;
    SingleInstance instance(QStringLiteral("tolvane-remote-queued"));
    ASSERT_EQ(instance.claim(), SingleInstance::Result::Listening);
    RemoteRequestServer server;
    instance.setConnectionHandler([&server](LocalSocketConnection *socket) { server.serve(socket); });
    QList<std::pair<RemoteFrame, RemoteRequestServer::Responder>> pending;
    server.setQueuedHandler([&pending](const RemoteFrame &request, RemoteRequestServer::Responder respond,
                                       RemoteRequestServer::CallerCheck) {
        pending.append({request, std::move(respond)});
    });

    // Two requests on one connection, from a client thread.
    QList<RemoteFrame> answers;
    std::atomic<bool> done = false;
    const QString path = instance.socketPath();
    // Joined on the way out, also when a step fails (a wait runs out).
    std::jthread client([&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(5000)) {
            done = true;
            return;
        }
        socket.write(encodeRemoteFrame({QStringLiteral("processXML:"), QStringLiteral("one")}) +
                     encodeRemoteFrame({QStringLiteral("processXML:"), QStringLiteral("two")}));
        socket.waitForBytesWritten(5000);
        QByteArray buffer;
        while (answers.size() < 2 && socket.waitForReadyRead(20000)) {
            buffer.append(socket.readAll());
            RemoteFrame frame;
            while (takeRemoteFrame(buffer, &frame, nullptr, kRemoteAnswerLimit) == RemoteFrameStatus::Complete)
                answers << frame;
        }
        done = true;
    });
    auto spinUntil = [&](auto condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return condition();
    };
    ASSERT_TRUE(spinUntil([&] { return !pending.isEmpty(); }));
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    // The second waits behind the first, unanswered.
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().first.argument, QStringLiteral("one"));
    const QString longReply(int(kRemoteArgumentLimit) + 1024, QLatin1Char('r'));
    pending.first().second({RemoteAnswerOK, longReply});
    ASSERT_TRUE(spinUntil([&] { return pending.size() == 2; }));
    EXPECT_EQ(pending.at(1).first.argument, QStringLiteral("two"));
    pending.at(1).second({RemoteAnswerError, QStringLiteral("second")});
    ASSERT_TRUE(spinUntil([&] { return bool(done); }));
    client.join();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.at(0).method, RemoteAnswerOK);
    EXPECT_EQ(answers.at(0).argument.size(), longReply.size());
    EXPECT_EQ(answers.at(1).argument, QStringLiteral("second"));

    // The client's own reader takes such an answer too.
    server.setQueuedHandler(
        [&](const RemoteFrame &, RemoteRequestServer::Responder respond, RemoteRequestServer::CallerCheck) {
            respond({RemoteAnswerOK, longReply});
        });
    std::optional<RemoteFrame> answer;
    done = false;
    std::jthread asker([&] {
        answer = sendRemoteRequest(path, {QStringLiteral("processXML:"), QStringLiteral("<Glimra/>")}, 20000);
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return bool(done); }));
    asker.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->argument.size(), longReply.size());
}

// The queued handler can ask whether the caller still waits: yes while its
// connection is open, no once the caller closed it or was killed, even
// before the event loop has read the connection's end.
TEST(RemoteRequests, TheQueuedHandlerTellsWhetherTheCallerIsStillThere)
{
    tolvane::test::RuntimeDirScope runtime;
    SingleInstance instance(QStringLiteral("tolvane-remote-caller"));
    ASSERT_EQ(instance.claim(), SingleInstance::Result::Listening);
    RemoteRequestServer server;
    instance.setConnectionHandler([&server](LocalSocketConnection *socket) { server.serve(socket); });
    RemoteRequestServer::CallerCheck isPresent;
    server.setQueuedHandler([&](const RemoteFrame &, RemoteRequestServer::Responder,
                                RemoteRequestServer::CallerCheck check) { isPresent = std::move(check); });
    // The caller, a process of its own in life: a socket of a thread that
    // sends its request and holds the connection until told to go.
    std::atomic<bool> leave = false;
    std::atomic<bool> left = false;
    const QString path = instance.socketPath();
    // Told to go on the way out, also when a step fails.
    std::jthread caller([&](const std::stop_token &stop) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(5000)) {
            socket.write(encodeRemoteFrame({QStringLiteral("processXML:"), QStringLiteral("<Glimra/>")}));
            socket.waitForBytesWritten(5000);
            while (!leave && !stop.stop_requested())
                QThread::msleep(5);
            socket.abort();
        }
        left = true;
    });
    ASSERT_TRUE(tolvane::test::waitUntil([&] { return bool(isPresent); }));
    EXPECT_TRUE(isPresent());
    leave = true;
    // Asked without turning the event loop: the kernel knows the end.
    while (!left)
        QThread::msleep(5);
    caller.join();
    QThread::msleep(20);
    EXPECT_FALSE(isPresent());
    QCoreApplication::processEvents();
    EXPECT_FALSE(isPresent());
}

} // namespace
