// The local sockets of the single-instance name (LocalSocketServer,
// LocalSocketConnection, LocalSocketClient) under the remote requests: a
// request that arrives in pieces across reads, callers that hang up while
// their requests wait, an answer of several MiB that cannot go out in one
// write, a client's time-outs against a server that never answers or takes
// no connection, an early "Error" answer to a request the server refuses at
// its first bytes, and the socket file's mode and ownership. The peers here
// are plain POSIX sockets, not the classes under test.
#include "platform/LocalSocketClient.h"
#include "platform/LocalSocketConnection.h"
#include "platform/LocalSocketServer.h"
#include "platform/RemoteRequests.h"
#include "platform/SingleInstance.h"

#include "ConsoleCapture.h"
#include "EventLoopWait.h"
#include "RuntimeDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace localsocket_test {

using tolvane::test::RuntimeDirScope;
using tolvane::test::waitUntil;

// A blocking client socket connected to `path`, or -1.
int connectRaw(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::strncpy(address.sun_path, encoded.constData(), sizeof(address.sun_path) - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += count;
    }
    return true;
}

// Reads until the peer closes or `want` bytes came.
QByteArray receive(int fd, qsizetype want)
{
    QByteArray bytes;
    char chunk[65536];
    while (bytes.size() < want) {
        const ssize_t count = ::recv(fd, chunk, sizeof(chunk), 0);
        if (count <= 0)
            break;
        bytes.append(chunk, count);
    }
    return bytes;
}

// A running copy's name, with its requests served by `server`.
struct Serving {
    explicit Serving(const QString &name) : instance(name)
    {
        claimed = instance.claim() == SingleInstance::Result::Listening;
        instance.setConnectionHandler([this](LocalSocketConnection *socket) { server.serve(socket); });
    }
    RuntimeDirScope runtime;
    SingleInstance instance;
    RemoteRequestServer server;
    bool claimed = false;
};

// A pattern that a lost, doubled or reordered piece shows.
QString patterned(qsizetype length)
{
    QString text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = QLatin1Char(char('a' + (i * 7 + i / 4096) % 26));
    return text;
}

// A request whose bytes come in pieces (the length split, a UTF-8 character
// split), each read on a turn of its own, is read whole and answered once;
// a second request on the same connection is answered after it.
TEST(LocalSocket, ARequestInPiecesAcrossReadsIsAnsweredWhole)
{
    Serving serving(QStringLiteral("tolvane-pieces"));
    ASSERT_TRUE(serving.claimed);
    QList<RemoteFrame> seen;
    serving.server.setHandler([&seen](const RemoteFrame &request) {
        seen << request;
        return RemoteFrame{RemoteAnswerOK, QStringLiteral("got ") + request.argument};
    });
    const RemoteFrame request{QStringLiteral("processXML:"), QString::fromUtf8("<Glimra>\xc3\xa9t\xc3\xa9</Glimra>")};
    const QByteArray bytes = encodeRemoteFrame(request);
    const int client = connectRaw(serving.instance.socketPath());
    ASSERT_GE(client, 0);
    // Cuts: inside the method's length, inside the method, inside the
    // argument's length, inside "é".
    const qsizetype cuts[] = {0, 2, 9, 17, 26, bytes.size()};
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        ASSERT_TRUE(sendAll(client, bytes.mid(cuts[i], cuts[i + 1] - cuts[i])));
        waitUntil([] { return false; }, 30); // the server reads what came
        if (i + 2 < std::size(cuts)) {
            EXPECT_TRUE(seen.isEmpty()) << "answered before the request was whole, piece " << i;
        }
    }
    ASSERT_TRUE(sendAll(client, encodeRemoteFrame({QStringLiteral("openURL:"), QStringLiteral("tolvane:x")})));
    const QByteArray expected = encodeRemoteFrame({RemoteAnswerOK, QStringLiteral("got ") + request.argument}) +
        encodeRemoteFrame({RemoteAnswerOK, QStringLiteral("got tolvane:x")});
    QByteArray answers;
    std::atomic<bool> read = false;
    std::thread reader([&] {
        answers = receive(client, expected.size());
        read = true;
    });
    EXPECT_TRUE(waitUntil([&] { return bool(read); }));
    ::shutdown(client, SHUT_RDWR);
    reader.join();
    ::close(client);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].argument, request.argument);
    EXPECT_EQ(answers, expected);
}

// A caller that sends two requests and hangs up before either ran: the
// handler learns that nobody waits (even for the request it was given
// before the end was read), and answering it harms nothing.
TEST(LocalSocket, ACallerThatHungUpWhileItsRequestsWaitIsNotPresent)
{
    Serving serving(QStringLiteral("tolvane-hung-up"));
    ASSERT_TRUE(serving.claimed);
    struct Taken {
        RemoteFrame request;
        RemoteRequestServer::Responder respond;
        RemoteRequestServer::CallerCheck isPresent;
        bool presentWhenTaken;
    };
    QList<Taken> taken;
    serving.server.setQueuedHandler([&taken](const RemoteFrame &request, RemoteRequestServer::Responder respond,
                                             RemoteRequestServer::CallerCheck isPresent) {
        const bool present = isPresent();
        taken.append({request, std::move(respond), std::move(isPresent), present});
    });

    // One caller stays while its request waits; then it hangs up.
    const int staying = connectRaw(serving.instance.socketPath());
    ASSERT_GE(staying, 0);
    ASSERT_TRUE(sendAll(staying, encodeRemoteFrame({QStringLiteral("processXML:"), QStringLiteral("1")})));
    ASSERT_TRUE(waitUntil([&] { return taken.size() == 1; }));
    EXPECT_TRUE(taken[0].presentWhenTaken);
    EXPECT_TRUE(taken[0].isPresent());
    ::close(staying);
    EXPECT_TRUE(waitUntil([&] { return !taken[0].isPresent(); }, 2000));

    // Another sends two requests and is gone before the server read them.
    const int leaving = connectRaw(serving.instance.socketPath());
    ASSERT_GE(leaving, 0);
    ASSERT_TRUE(sendAll(leaving,
                        encodeRemoteFrame({QStringLiteral("processXML:"), QStringLiteral("2")}) +
                            encodeRemoteFrame({QStringLiteral("processXML:"), QStringLiteral("3")})));
    ::close(leaving);
    ASSERT_TRUE(waitUntil([&] { return taken.size() == 2; }));
    EXPECT_EQ(taken[1].request.argument, QStringLiteral("2"));
    // Asked as the request is handed over, before the end is read.
    EXPECT_FALSE(taken[1].presentWhenTaken);
    EXPECT_FALSE(taken[1].isPresent());

    taken[0].respond({RemoteAnswerOK, QStringLiteral("late")});
    taken[1].respond({RemoteAnswerOK, QStringLiteral("late")});
    waitUntil([] { return false; }, 100);
    // A request behind one whose caller left is taken only as one nobody
    // waits for.
    for (qsizetype i = 2; i < taken.size(); ++i)
        EXPECT_FALSE(taken[i].isPresent()) << i;
    EXPECT_TRUE(serving.instance.isListening());
}

// A caller that shuts its sending side after its requests (that is all it
// sends) is still there: each request is answered, in order, and the
// connection then ends. One that hangs up after it finished sending is
// gone, and one that stopped short of a whole request gets an "Error".
TEST(LocalSocket, ACallerThatFinishedSendingGetsItsAnswersAndOneThatHungUpIsGone)
{
    Serving serving(QStringLiteral("tolvane-half-closed"));
    ASSERT_TRUE(serving.claimed);
    struct Taken {
        RemoteFrame request;
        RemoteRequestServer::Responder respond;
        RemoteRequestServer::CallerCheck isPresent;
    };
    QList<Taken> taken;
    serving.server.setQueuedHandler([&taken](const RemoteFrame &request, RemoteRequestServer::Responder respond,
                                             RemoteRequestServer::CallerCheck isPresent) {
        taken.append({request, std::move(respond), std::move(isPresent)});
    });
    const auto request = [](const char *argument) {
        return encodeRemoteFrame({QStringLiteral("processXML:"), QString::fromLatin1(argument)});
    };

    // Two requests, then the sending side shut.
    const int finished = connectRaw(serving.instance.socketPath());
    ASSERT_GE(finished, 0);
    ASSERT_TRUE(sendAll(finished, request("1") + request("2")));
    ASSERT_EQ(::shutdown(finished, SHUT_WR), 0);
    ASSERT_TRUE(waitUntil([&] { return taken.size() == 1; }));
    // Its end is read before it is asked.
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(taken[0].isPresent());
    taken[0].respond({RemoteAnswerOK, QStringLiteral("one")});
    ASSERT_TRUE(waitUntil([&] { return taken.size() == 2; }));
    EXPECT_EQ(taken[1].request.argument, QStringLiteral("2"));
    EXPECT_TRUE(taken[1].isPresent());
    taken[1].respond({RemoteAnswerOK, QStringLiteral("two")});
    QByteArray answers;
    std::atomic<bool> read = false;
    std::thread reader([&] {
        answers = receive(finished, std::numeric_limits<qsizetype>::max()); // until the server closes
        read = true;
    });
    const bool closed = waitUntil([&] { return bool(read); }, 30000);
    if (!closed)
        ::shutdown(finished, SHUT_RDWR);
    reader.join();
    ::close(finished);
    EXPECT_TRUE(closed) << "the connection was not closed after its answers";
    EXPECT_EQ(answers,
              encodeRemoteFrame({RemoteAnswerOK, QStringLiteral("one")}) +
                  encodeRemoteFrame({RemoteAnswerOK, QStringLiteral("two")}));

    // Finished sending, then hung up while its request waits.
    const int hungUp = connectRaw(serving.instance.socketPath());
    ASSERT_GE(hungUp, 0);
    ASSERT_TRUE(sendAll(hungUp, request("3")));
    ASSERT_EQ(::shutdown(hungUp, SHUT_WR), 0);
    ASSERT_TRUE(waitUntil([&] { return taken.size() == 3; }));
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(taken[2].isPresent());
    ::close(hungUp);
    EXPECT_TRUE(waitUntil([&] { return !taken[2].isPresent(); }, 2000));
    taken[2].respond({RemoteAnswerOK, QStringLiteral("late")});

    // Part of a request, then the sending side shut.
    const int cut = connectRaw(serving.instance.socketPath());
    ASSERT_GE(cut, 0);
    ASSERT_TRUE(sendAll(cut, request("4").left(9)));
    ASSERT_EQ(::shutdown(cut, SHUT_WR), 0);
    const QByteArray refusal =
        encodeRemoteFrame({RemoteAnswerError, QStringLiteral("The request ended before it was whole.")});
    QByteArray refused;
    read = false;
    std::thread refusedReader([&] {
        refused = receive(cut, refusal.size() + 1);
        read = true;
    });
    const bool answered = waitUntil([&] { return bool(read); }, 30000);
    if (!answered)
        ::shutdown(cut, SHUT_RDWR);
    refusedReader.join();
    ::close(cut);
    EXPECT_EQ(refused, refusal);
    EXPECT_EQ(taken.size(), 3);
    EXPECT_TRUE(serving.instance.isListening());
}

// An answer of several MiB is far more than the socket takes at once: the
// server's write returns at once (the event loop goes on) and the rest goes
// out as the caller reads, every byte in order.
TEST(LocalSocket, AnAnswerLongerThanTheSocketBufferArrivesWhole)
{
    Serving serving(QStringLiteral("tolvane-long"));
    ASSERT_TRUE(serving.claimed);
    const QString longAnswer = patterned(6 * 1024 * 1024);
    RemoteRequestServer::Responder respond;
    serving.server.setQueuedHandler([&](const RemoteFrame &, RemoteRequestServer::Responder answer,
                                        RemoteRequestServer::CallerCheck) { respond = std::move(answer); });
    const int client = connectRaw(serving.instance.socketPath());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(sendAll(client, encodeRemoteFrame({QStringLiteral("processXML:"), QStringLiteral("<Glimra/>")})));
    ASSERT_TRUE(waitUntil([&] { return bool(respond); }));

    const QByteArray expected = encodeRemoteFrame({RemoteAnswerOK, longAnswer});
    QByteArray got;
    std::promise<void> responded;
    std::atomic<bool> readBeforeResponded = false;
    std::atomic<bool> read = false;
    std::thread reader([&, answered = responded.get_future()] {
        // The reader starts once the answer was handed over; should that
        // call wait for a reader, it reads after a while so that the test
        // ends (and fails).
        if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            readBeforeResponded = true;
        got = receive(client, expected.size());
        read = true;
    });
    // Nobody reads yet: the answer cannot all go out in this call, which
    // returns all the same.
    respond({RemoteAnswerOK, longAnswer});
    responded.set_value();
    EXPECT_FALSE(readBeforeResponded) << "the write waited for the reader";
    EXPECT_TRUE(waitUntil([&] { return bool(read); }, 30000));
    ::shutdown(client, SHUT_RDWR);
    reader.join();
    ::close(client);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the answer's bytes differ";
}

// The program ends just after it answered (a document stopped by a quit):
// the event loop no longer turns, and what the socket did not take at once
// is written out by finishWritingAll(), whole and in order, to a caller that
// reads; to one that reads nothing it gives up at its bound and says so.
TEST(LocalSocket, AnAnswerMadeBeforeTheEndIsWrittenOutWithoutTheEventLoop)
{
    Serving serving(QStringLiteral("tolvane-end"));
    ASSERT_TRUE(serving.claimed);
    QList<RemoteRequestServer::Responder> responders;
    serving.server.setQueuedHandler([&](const RemoteFrame &, RemoteRequestServer::Responder answer,
                                        RemoteRequestServer::CallerCheck) { responders << std::move(answer); });
    const QString longAnswer = patterned(3 * 1024 * 1024);
    const QByteArray expected = encodeRemoteFrame({RemoteAnswerOK, longAnswer});
    for (const bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "a caller that reads" : "a caller that reads nothing");
        responders.clear();
        const int client = connectRaw(serving.instance.socketPath());
        ASSERT_GE(client, 0);
        ASSERT_TRUE(sendAll(client, encodeRemoteFrame({QStringLiteral("processXML:"), QStringLiteral("<Glimra/>")})));
        ASSERT_TRUE(waitUntil([&] { return responders.size() == 1; }));
        // Answered, and at once the end: no turn of the event loop after it.
        responders.first()({RemoteAnswerOK, longAnswer});
        QByteArray got;
        std::thread reader;
        if (reads)
            reader = std::thread([&] { got = receive(client, expected.size()); });
        tolvane::test::ConsoleCapture console;
        const qint64 unsent = LocalSocketConnection::finishWritingAll(reads ? 30000 : 300);
        if (reads) {
            reader.join();
            EXPECT_EQ(unsent, 0);
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected) << "the answer's bytes differ";
            EXPECT_TRUE(console.lines().isEmpty());
        } else {
            EXPECT_GT(unsent, 0);
            EXPECT_LT(unsent, expected.size());
            EXPECT_EQ(console.lines().filter(QStringLiteral("could not be written to its caller")).size(), 1);
        }
        ::close(client);
    }
}

// The client's time-outs: a server that takes the connection and the
// request but never answers, one whose backlog is full (nothing sent), and
// no server at all (at once).
TEST(LocalSocket, TheClientGivesUpOnAServerThatNeverAnswers)
{
    RuntimeDirScope runtime;
    const QString path = QDir(runtime.path()).filePath(QStringLiteral("silent"));
    LocalSocketServer server; // its event loop never turns here: nothing is accepted
    ASSERT_TRUE(server.listen(path, 2)) << server.errorString().toStdString();

    struct Case {
        const char *name;
        bool fillBacklog;
        bool connected;
    };
    for (const Case &c : {Case{"never answers", false, true}, Case{"backlog full", true, false}}) {
        std::vector<int> waiting;
        if (c.fillBacklog)
            waiting = tolvane::test::fillListenBacklog(path);
        QString error;
        bool connected = !c.connected;
        QElapsedTimer clock;
        clock.start();
        const std::optional<RemoteFrame> answer = sendRemoteRequest(
            path, {QStringLiteral("processXML:"), QStringLiteral("<Glimra/>")}, 400, &error, &connected);
        const qint64 took = clock.elapsed();
        EXPECT_FALSE(answer) << c.name;
        EXPECT_EQ(connected, c.connected) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        if (c.connected) {
            EXPECT_EQ(error, QStringLiteral("No answer came in time.")) << c.name;
        }
        EXPECT_GE(took, 350) << c.name;
        EXPECT_LT(took, 10000) << c.name;
        for (const int fd : waiting)
            ::close(fd);
    }

    server.close();
    EXPECT_FALSE(QFile::exists(path));
    QString error;
    bool connected = true;
    EXPECT_FALSE(sendRemoteRequest(path, {QStringLiteral("openURL:"), QString()}, 60000, &error, &connected));
    EXPECT_FALSE(connected);
    EXPECT_FALSE(error.isEmpty());
    LocalSocketClient client;
    EXPECT_FALSE(client.connectTo(path, 60000));
}

// A request the server refuses at its first bytes (an argument over the
// limit) gets its "Error" answer although the server stops reading long
// before the client has written it all; a document's answer gives the
// reason every road gives a document over the limit.
TEST(LocalSocket, ARequestRefusedAtItsFirstBytesGetsItsErrorAnswer)
{
    Serving serving(QStringLiteral("tolvane-refused"));
    ASSERT_TRUE(serving.claimed);
    int handled = 0;
    serving.server.setHandler([&handled](const RemoteFrame &) {
        ++handled;
        return RemoteFrame{RemoteAnswerOK, QString()};
    });
    const QString tooLong(qsizetype(kRemoteArgumentLimit) + 1, QLatin1Char('x'));
    const struct {
        QString method;
        QString reason;
    } cases[] = {
        {QStringLiteral("processXML:"), documentTooLargeReason()},
        {QStringLiteral("openURL:"), QStringLiteral("The argument is longer than %1 bytes.").arg(kRemoteArgumentLimit)},
    };
    for (const auto &c : cases) {
        std::optional<RemoteFrame> answer;
        QString error;
        std::atomic<bool> done = false;
        std::thread client([&] {
            answer = sendRemoteRequest(serving.instance.socketPath(), {c.method, tooLong}, 20000, &error);
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return bool(done); }, 30000));
        client.join();
        ASSERT_TRUE(answer) << error.toStdString();
        EXPECT_EQ(answer->method, RemoteAnswerError);
        EXPECT_EQ(answer->argument, c.reason);
    }
    EXPECT_TRUE(documentTooLargeReason().startsWith(QStringLiteral("The document is larger than 16777216 bytes (16 "
                                                                   "MiB)")));
    EXPECT_EQ(handled, 0);
}

// Only the user may connect, whatever the umask: the socket file has no
// bits for others from its first moment. Something already at the path is
// left alone, no folder is left beside it, and a server removes only its
// own socket file.
TEST(LocalSocket, TheSocketFileIsTheUsersAloneAndOnlyItsOwnIsRemoved)
{
    RuntimeDirScope runtime;
    const QString path = QDir(runtime.path()).filePath(QStringLiteral("private"));
    const mode_t old = ::umask(0);
    LocalSocketServer server;
    const bool listening = server.listen(path, 8);
    ::umask(old);
    ASSERT_TRUE(listening) << server.errorString().toStdString();
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 077, 0u);
    EXPECT_EQ(status.st_uid, ::getuid());
    EXPECT_EQ(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("private")});

    LocalSocketServer second;
    EXPECT_FALSE(second.listen(path, 8));
    EXPECT_FALSE(second.errorString().isEmpty());
    EXPECT_TRUE(server.isListening());
    const int client = connectRaw(path);
    EXPECT_GE(client, 0) << "the first server's socket was taken away";
    if (client >= 0)
        ::close(client);

    // Another file took the path meanwhile: it is not this server's to remove.
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(tolvane::test::leaveStaleSocket(path));
    server.close();
    EXPECT_TRUE(QFile::exists(path));
    LocalSocketServer third;
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(third.listen(path, 8));
    third.close();
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace localsocket_test
