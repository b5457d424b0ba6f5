// The scripting commands as another program of the user calls them, over a
// session bus (a private one: the tests run under dbus-run-session through
// tests/app/dbus.sh and skip themselves elsewhere): a file's reply or the
// reason it was not read, the balance before and after a status reply,
// tracking with and without the piece in the mailing log, the stamps-only
// edition; and the report of exceptions that reach event delivery.
#include "app/shell/QVDesktopRequests.h"
#include "app/shell/QVScriptingBus.h"
#include "app/shell/QVURLHandler.h"
#include "app/shell/QVXApp.h"
#include "app/shell/QVXController.h"
#include "app/shell/USPSTrackingRegistration.h"
#include "mailinglog/MailingLogRegistration.h"
#include "mailinglog/QVMailingLog.h"
#include "model/MailingLogServices.h"
#include "model/QVShipment.h"
#include "platform/AutomationServices.h"
#include "platform/RemoteRequests.h"
#include "platform/RequestQueue.h"
#include "platform/UserDefaults.h"
#include "services/QVCommandCenter.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOResponse.h"
#include "services/QVServicesDefaultsKeys.h"
#include "services/usps/QVUSPSCommandCenter.h"

#include "AutomationFakes.h"
#include "ConsoleCapture.h"
#include "FakeUSPSWebToolsServer.h"
#include "RecordingAutomation.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <utility>
#include <stdexcept>

using namespace tolvane::test;

namespace {

// A document that buys that many dollars of postage, as a caller sends it.
QByteArray purchaseDocument(int dollars)
{
    return QStringLiteral("<Glimra Prompt=\"NO\"><Purchase><Amount>%1.00</Amount></Purchase></Glimra>")
        .arg(dollars)
        .toUtf8();
}

QString s(const char *text) { return QString::fromUtf8(text); }

// The object offered on the session bus, and a second connection that calls
// it as another program would.
class ScriptingBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("TOLVANE_PRIVATE_SESSION_BUS"))
            GTEST_SKIP() << "runs on a private session bus only (tests/app/dbus.sh)";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        QVCommandCenter::resetSharedInstancesForTesting();
        UserDefaults::resetStandardUserDefaults();
        QVMailingLog::resetSharedMailingLog();
        QFile::remove(logPath());
        setAutomationServices(automation);
        ASSERT_TRUE(m_object.registerOn(QDBusConnection::sessionBus()));
        m_client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, s("scripting-test-client")));
        ASSERT_TRUE(m_client->isConnected());
        job = dir.filePath(s("job.xml"));
        ASSERT_TRUE(writeFile(job, "<Glimra/>"));
    }
    void TearDown() override
    {
        m_client.reset();
        QDBusConnection::disconnectFromBus(s("scripting-test-client"));
        setAutomationServices(nullptr);
        setMailingLog(nullptr);
        QVMailingLog::setTrackingClient(nullptr);
        QVMailingLog::resetSharedMailingLog();
        QFile::remove(logPath());
        UserDefaults::resetStandardUserDefaults();
        QVCommandCenter::resetSharedInstancesForTesting();
    }

    static QString logPath() { return QDir(supportDir()).filePath(s("mailinglog.plist")); }

    static QDBusMessage methodCall(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QVScriptingBusService, QVScriptingBusPath, QVScriptingBusInterface, method);
        message.setArguments(arguments);
        return message;
    }
    QDBusMessage call(const QString &method, const QVariantList &arguments = {})
    {
        return m_client->call(methodCall(method, arguments), QDBus::BlockWithGui, 20000);
    }
    // The one value of a reply of the signature.
    QVariant answer(const QString &method, const QVariantList &arguments, const QString &signature)
    {
        const QDBusMessage reply = call(method, arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.signature(), signature);
        return reply.arguments().value(0);
    }
    QString text(const QString &method, const QVariantList &arguments = {})
    {
        return answer(method, arguments, s("s")).toString();
    }
    QStringList texts(const QString &number) { return answer(s("Track"), {number}, s("as")).toStringList(); }
    // Writes another document to "job.xml" (the same document called again
    // on the same connection gets the answer of the first call).
    void writeAnotherJob()
    {
        ASSERT_TRUE(writeFile(job, QStringLiteral("<Glimra><Package ID=\"%1\"/></Glimra>").arg(++m_jobs).toUtf8()));
    }
    QVScriptingBus &object() { return m_object; }
    QDBusConnection &client() { return *m_client; }

    std::shared_ptr<RecordingAutomation> automation = std::make_shared<RecordingAutomation>();
    // A Glimra document, "job.xml", in a folder of the test's own.
    QTemporaryDir dir;
    QString job;

private:
    QVScriptingBus m_object;
    std::unique_ptr<QDBusConnection> m_client;
    int m_jobs = 0;
};

// A status reply of the postage server whose balance (the descending
// register) is the given number of mils.
std::shared_ptr<QVRHOResponse> statusWithBalance(qint64 mils)
{
    QByteArray record(QVRHOResponse::RecordLength, '\0');
    qToLittleEndian<quint32>(1, record.data() + 4);
    qToLittleEndian<qint64>(mils, record.data() + 40);
    return QVRHOResponse::responseWithData(record);
}

// Serves this thread's events until the condition holds or the time is up.
void processEventsUntil(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

} // namespace

TEST_F(ScriptingBus, AReadableFileAnswersItsReplyAndAnythingElseWhyItWasNotRead)
{
    const QString fifo = dir.filePath(s("fifo.xml"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    automation->documentAnswer = s("<Glimra><Package ID=\"%1\"/></Glimra>").arg(dir.path());

    const QString missing = dir.filePath(s("absent.xml"));
    const struct {
        QString given;
        QString answer;
        bool processed;
    } cases[] = {
        {job, *automation->documentAnswer, true},
        {dir.path() + s("/./sub/../job.xml"), *automation->documentAnswer, true},
        {missing, s("Invalid file for reading: ") + missing, false},
        {fifo, s("Invalid file for reading: ") + fifo, false},
        {dir.path(), s("Invalid file for reading: ") + dir.path(), false},
        {s("job.xml"), s("Invalid file for reading: job.xml"), false},
    };
    for (const auto &c : cases) {
        automation->files.clear();
        EXPECT_EQ(text(s("ProcessXMLFile"), {c.given}), c.answer) << c.given.toStdString();
        EXPECT_EQ(automation->files, c.processed ? QList<QUrl>{QUrl::fromLocalFile(job)} : QList<QUrl>())
            << c.given.toStdString();
    }

    // A document the automation did not carry out is an error of the call.
    automation->answer = false;
    writeAnotherJob();
    const QDBusMessage refused = call(s("ProcessXMLFile"), {job});
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), QVScriptingNotCarriedOutError);
}

// A document waits its turn in the program's request queue (held here, as
// before the sign-in or while another request runs); the program serves the
// bus meanwhile, and the delayed reply comes once the document ran.
TEST_F(ScriptingBus, ADocumentWaitsItsTurnAndAnswersWithADelayedReply)
{
    RequestQueue queue;
    object().setRequestQueue(&queue);
    QDBusPendingCall pending = client().asyncCall(methodCall(s("ProcessXMLFile"), {job}), 20000);
    processEventsUntil([] { return false; }, 500);
    EXPECT_FALSE(pending.isFinished());
    EXPECT_TRUE(automation->files.isEmpty());
    EXPECT_EQ(queue.waiting(), 1u);
    // Another caller is answered meanwhile.
    EXPECT_EQ(text(s("CurrentBalance")), s("unknown"));

    queue.setReady(true);
    processEventsUntil([&] { return pending.isFinished(); }, 20000);
    ASSERT_TRUE(pending.isFinished());
    const QDBusMessage reply = pending.reply();
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).toString(), *automation->documentAnswer);
    EXPECT_EQ(automation->files, QList<QUrl>{QUrl::fromLocalFile(job)});
    object().setRequestQueue(nullptr);
}

// A reply the bus cannot carry (longer than its limit, or holding a NUL) is
// refused with an error that says so; the program keeps its bus name and
// answers the next call.
TEST_F(ScriptingBus, AReplyTheBusCannotCarryIsRefusedAndTheNameIsKept)
{
    object().setReplyLimit(1024);
    const struct {
        const char *name;
        QString reply;
    } cases[] = {
        {"too long", QString(2000, QLatin1Char('x'))},
        {"NUL", s("<Glimra>") + QChar(0) + s("</Glimra>")},
    };
    for (const auto &c : cases) {
        automation->documentAnswer = c.reply;
        writeAnotherJob();
        const QDBusMessage refused = call(s("ProcessXMLFile"), {job});
        EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage) << c.name;
        EXPECT_EQ(refused.errorName(), QVScriptingReplyTooLargeError) << c.name;
        EXPECT_TRUE(refused.errorMessage().contains(s("carried out"))) << refused.errorMessage().toStdString();
    }
    EXPECT_EQ(automation->files.size(), 2);
    automation->documentAnswer = s("<GlimraResponse/>");
    writeAnotherJob();
    EXPECT_EQ(text(s("ProcessXMLFile"), {job}), s("<GlimraResponse/>"));
    EXPECT_EQ(text(s("CurrentBalance")), s("unknown"));
    EXPECT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(QVScriptingBusService).value());
}

namespace {

// An automation whose documents answer a reply of `replyBytes` at most: one
// that could pass the caller's limit is refused before it is carried out,
// as the Glimra automation does.
class BoundedAutomation final : public QVAutomationServices
{
public:
    qint64 replyBytes = 0;
    QList<qint64> limitsSeen;
    QList<QUrl> carriedOut;

    bool callbackPairs(const QVariantMap &, const QString &, const QString &) override { return false; }
    std::optional<QString> processXMLCommandDictionary(const QVariantMap &) override { return std::nullopt; }
    QVAutomationReply processXMLFileAtURL(const QUrl &file) override
    {
        limitsSeen << replyLimit();
        setReplyLimitRefusal(QString());
        if (replyBytes > replyLimit()) {
            setReplyLimitRefusal(
                QStringLiteral("Nothing of it was carried out (%1 > %2).").arg(replyBytes).arg(replyLimit()));
            return QStringLiteral("<Glimra><Status>Failure</Status></Glimra>");
        }
        carriedOut << file;
        return QString(qsizetype(replyBytes), QLatin1Char('x'));
    }
    QVAutomationReply processXMLFileData(const QUrl &file, const QByteArray &) override
    {
        return processXMLFileAtURL(file);
    }
    bool processPackage(const QVariantMap &) override { return false; }
};

} // namespace

// A document whose reply could pass what the bus carries is refused before
// it is carried out, with the automation's reason as a ReplyTooLarge error;
// the bus's limit holds for that call only, and the name is kept.
TEST_F(ScriptingBus, ADocumentWhoseReplyCouldPassTheBusLimitIsRefusedBeforeItIsCarriedOut)
{
    QTemporaryDir dir;
    const QString job = dir.filePath(s("job.xml"));
    QFile file(job);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<Glimra/>");
    file.close();
    const auto bounded = std::make_shared<BoundedAutomation>();
    setAutomationServices(bounded);
    object().setReplyLimit(4096);
    const struct {
        qint64 replyBytes;
        bool refused;
    } cases[] = {{4096, false}, {4097, true}, {64 * 1024 * 1024, true}, {10, false}};
    for (const auto &c : cases) {
        bounded->replyBytes = c.replyBytes;
        bounded->carriedOut.clear();
        // Another document each time: the same one again would get the
        // answer of the first call.
        ASSERT_TRUE(writeFile(job, QStringLiteral("<Glimra><Package ID=\"%1\"/></Glimra>").arg(c.replyBytes).toUtf8()));
        const QDBusMessage reply = call(s("ProcessXMLFile"), {job});
        if (c.refused) {
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.replyBytes;
            EXPECT_EQ(reply.errorName(), QVScriptingReplyTooLargeError) << c.replyBytes;
            EXPECT_EQ(reply.errorMessage(), s("Nothing of it was carried out (%1 > 4096).").arg(c.replyBytes));
            EXPECT_TRUE(bounded->carriedOut.isEmpty()) << c.replyBytes;
        } else {
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            EXPECT_EQ(reply.arguments().value(0).toString().size(), c.replyBytes);
            EXPECT_EQ(bounded->carriedOut, QList<QUrl>{QUrl::fromLocalFile(job)});
        }
    }
    EXPECT_EQ(bounded->limitsSeen, QList<qint64>(4, 4096));
    // Outside the call the automation's own limit is back.
    EXPECT_EQ(bounded->replyLimit(), qint64(kRemoteAnswerLimit));
    EXPECT_EQ(text(s("CurrentBalance")), s("unknown"));
    EXPECT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(QVScriptingBusService).value());
    setAutomationServices(automation);
}

// A call whose document can charge waits for its turn no longer than its
// bound (well within the bus's default time-out): it is then answered
// NotCarriedOut with the reason and never carried out, though its caller
// is still on the bus. A Test document charges nothing and waits its turn.
TEST_F(ScriptingBus, ACallThatCanChargeWaitsForItsTurnNoLongerThanItsBound)
{
    RequestQueue queue;
    object().setRequestQueue(&queue);
    object().setChargeWaitLimit(300);
    const char *purchase = "<Purchase><Amount>4.00</Amount></Purchase>";
    const struct {
        const char *name;
        QString document;
        bool refused;
    } cases[] = {
        {"a live document", s("<Glimra Prompt=\"NO\">%1</Glimra>").arg(s(purchase)), true},
        {"Test=\"NO\"", s("<Glimra Test=\" no \">%1</Glimra>").arg(s(purchase)), true},
        {"a Test element that may say otherwise", s("<Glimra Test=\"YES\"><Test>NO</Test>%1</Glimra>").arg(s(purchase)),
         true},
        {"not well-formed", s("<Glimra Test=\"YES\">%1").arg(s(purchase)), true},
        {"another root", s("<Other Test=\"YES\">%1</Other>").arg(s(purchase)), true},
        {"a Test document", s("<Glimra Test=\"YES\">%1</Glimra>").arg(s(purchase)), false},
        {"a Test document in UTF-16",
         QString::fromUtf8("\xef\xbb\xbf") + s("<Glimra Test=\"yes\" Prompt=\"NO\">%1</Glimra>").arg(s(purchase)),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool utf16 = c.document.startsWith(QChar(0xfeff));
        QFile file(job);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (utf16) {
            const QString text = c.document;
            file.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        } else {
            file.write(c.document.toUtf8());
        }
        file.close();
        automation->files.clear();
        queue.setReady(false);
        QDBusPendingCall pending = client().asyncCall(methodCall(s("ProcessXMLFile"), {job}), 20000);
        if (c.refused) {
            processEventsUntil([&] { return pending.isFinished(); }, 10000);
            ASSERT_TRUE(pending.isFinished());
            const QDBusMessage reply = pending.reply();
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(reply.errorName(), QVScriptingNotCarriedOutError);
            EXPECT_TRUE(reply.errorMessage().contains(s("waited"))) << reply.errorMessage().toStdString();
            EXPECT_EQ(queue.waiting(), 0u);
            queue.setReady(true);
            processEventsUntil([] { return false; }, 100);
            EXPECT_TRUE(automation->files.isEmpty());
        } else {
            // Past its bound, it still waits.
            processEventsUntil([] { return false; }, 900);
            EXPECT_FALSE(pending.isFinished());
            EXPECT_EQ(queue.waiting(), 1u);
            queue.setReady(true);
            processEventsUntil([&] { return pending.isFinished(); }, 10000);
            const QDBusMessage reply = pending.reply();
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            EXPECT_EQ(automation->files, QList<QUrl>{QUrl::fromLocalFile(job)});
        }
    }
    object().setRequestQueue(nullptr);
}

namespace {

// An automation whose document does `whileRunning` as it runs, as one that
// waits for a server's reply lets the event loop turn meanwhile.
class TurningAutomation final : public QVAutomationServices
{
public:
    QList<QUrl> carriedOut;
    std::function<void()> whileRunning;

    bool callbackPairs(const QVariantMap &, const QString &, const QString &) override { return false; }
    std::optional<QString> processXMLCommandDictionary(const QVariantMap &) override { return std::nullopt; }
    QVAutomationReply processXMLFileAtURL(const QUrl &file) override
    {
        carriedOut << file;
        if (const std::function<void()> during = std::exchange(whileRunning, nullptr))
            during();
        return QStringLiteral("<Glimra><Package><Status>Success</Status></Package></Glimra>");
    }
    QVAutomationReply processXMLFileData(const QUrl &file, const QByteArray &) override
    {
        return processXMLFileAtURL(file);
    }
    bool processPackage(const QVariantMap &) override { return false; }
};

} // namespace

// A caller that timed out and asks again on the same connection: a first
// call that still waits is answered NotCarriedOut and the later one takes
// its place; one that already runs is not carried out again, and both get
// its reply. A call for another document at the same path is another call.
TEST_F(ScriptingBus, TheSameCallAgainFromTheSameConnectionIsCarriedOutOnce)
{
    RequestQueue queue;
    object().setRequestQueue(&queue);
    const auto held = std::make_shared<TurningAutomation>();
    setAutomationServices(held);
    const auto processFile = [&] { return client().asyncCall(methodCall(s("ProcessXMLFile"), {job}), 20000); };
    const auto succeeded = [](const QDBusPendingCall &call) {
        return call.isFinished() && call.reply().type() == QDBusMessage::ReplyMessage &&
            call.reply().arguments().value(0).toString().contains(s("Success"));
    };

    // Asked again while the first waits.
    writeAnotherJob();
    QDBusPendingCall first = processFile();
    processEventsUntil([&] { return queue.waiting() == 1; }, 10000);
    QDBusPendingCall again = processFile();
    processEventsUntil([&] { return first.isFinished(); }, 10000);
    ASSERT_TRUE(first.isFinished());
    EXPECT_EQ(first.reply().errorName(), QVScriptingNotCarriedOutError);
    EXPECT_EQ(queue.waiting(), 1u);
    queue.setReady(true);
    processEventsUntil([&] { return again.isFinished(); }, 10000);
    EXPECT_TRUE(succeeded(again)) << again.reply().errorMessage().toStdString();
    EXPECT_EQ(held->carriedOut.size(), 1);

    // Another document at the same path: both are carried out.
    queue.setReady(false);
    held->carriedOut.clear();
    writeAnotherJob();
    first = processFile();
    processEventsUntil([&] { return queue.waiting() == 1; }, 10000);
    writeAnotherJob();
    again = processFile();
    processEventsUntil([&] { return queue.waiting() == 2; }, 10000);
    EXPECT_EQ(queue.waiting(), 2u);
    queue.setReady(true);
    processEventsUntil([&] { return first.isFinished() && again.isFinished(); }, 10000);
    EXPECT_TRUE(succeeded(first)) << first.reply().errorMessage().toStdString();
    EXPECT_TRUE(succeeded(again)) << again.reply().errorMessage().toStdString();
    EXPECT_EQ(held->carriedOut.size(), 2);

    // Asked again while the first runs.
    held->carriedOut.clear();
    writeAnotherJob();
    held->whileRunning = [&] {
        again = processFile();
        // The program reads a connection's calls in order: once this one
        // is answered, the one before has come.
        EXPECT_EQ(text(s("CurrentBalance")), s("unknown"));
    };
    first = processFile();
    processEventsUntil([&] { return first.isFinished() && again.isFinished(); }, 10000);
    EXPECT_TRUE(succeeded(first)) << first.reply().errorMessage().toStdString();
    EXPECT_TRUE(succeeded(again)) << again.reply().errorMessage().toStdString();
    EXPECT_EQ(held->carriedOut.size(), 1);

    object().setRequestQueue(nullptr);
    setAutomationServices(automation);
}

// The document is read when the call comes and carried out as read in its
// turn: a script that writes its next document to the same path and calls
// again has each carried out once, as it was written.
TEST_F(ScriptingBus, ADocumentIsCarriedOutAsItReadWhenTheCallCame)
{
    RequestQueue queue;
    object().setRequestQueue(&queue);
    const QByteArray first = "<Glimra Prompt=\"NO\"><Purchase><Amount>5.00</Amount></Purchase></Glimra>";
    const QByteArray second = "<Glimra Prompt=\"NO\"><Purchase><Amount>6.00</Amount></Purchase></Glimra>";
    ASSERT_TRUE(writeFile(job, first));
    QDBusPendingCall one = client().asyncCall(methodCall(s("ProcessXMLFile"), {job}), 20000);
    processEventsUntil([&] { return queue.waiting() == 1; }, 10000);
    ASSERT_TRUE(writeFile(job, second));
    QDBusPendingCall two = client().asyncCall(methodCall(s("ProcessXMLFile"), {job}), 20000);
    processEventsUntil([&] { return queue.waiting() == 2; }, 10000);
    ASSERT_EQ(queue.waiting(), 2u);
    // The file changes again before their turn: neither call sees it.
    ASSERT_TRUE(writeFile(job, "<Glimra Prompt=\"NO\"><Purchase><Amount>7.00</Amount></Purchase></Glimra>"));
    queue.setReady(true);
    processEventsUntil([&] { return one.isFinished() && two.isFinished(); }, 10000);
    for (const QDBusPendingCall &done : {one, two})
        EXPECT_EQ(done.reply().type(), QDBusMessage::ReplyMessage) << done.reply().errorMessage().toStdString();
    EXPECT_EQ(automation->fileBytes, (QList<QByteArray>{first, second}));
    EXPECT_EQ(automation->files, (QList<QUrl>{QUrl::fromLocalFile(job), QUrl::fromLocalFile(job)}));
    object().setRequestQueue(nullptr);
}

// A call that could charge and was carried out is not carried out again
// when its caller asks again on the same connection after it ended (a retry
// after a time-out): the retry gets the first call's answer, while the
// answer is kept. A Test document, a document that was not carried out, a
// call from another connection and a call after the answer is no longer
// kept are carried out again.
TEST_F(ScriptingBus, AFinishedCallAskedAgainGetsItsAnswerAndIsNotCarriedOutTwice)
{
    RequestQueue queue;
    queue.setReady(true);
    object().setRequestQueue(&queue);
    object().setKeptAnswerLifetime(3000);
    const auto carriedOutAfterCall = [&](QDBusConnection &connection, const QByteArray &document) {
        EXPECT_TRUE(writeFile(job, document));
        const qsizetype before = automation->files.size();
        const QDBusMessage reply = connection.call(methodCall(s("ProcessXMLFile"), {job}), QDBus::BlockWithGui, 20000);
        EXPECT_EQ(reply.type(), automation->answer ? QDBusMessage::ReplyMessage : QDBusMessage::ErrorMessage);
        return std::pair{automation->files.size() - before, reply.arguments().value(0).toString()};
    };
    const QByteArray purchase = "<Glimra Prompt=\"NO\"><Purchase><Amount>4.00</Amount></Purchase></Glimra>";
    const QByteArray test = "<Glimra Test=\"YES\"><Package ID=\"t\"/></Glimra>";

    ConsoleCapture console;
    automation->documentAnswer = s("<Purchase><Status>Success</Status><Balance>96.00</Balance></Purchase>");
    EXPECT_EQ(carriedOutAfterCall(client(), purchase), std::pair(qsizetype(1), *automation->documentAnswer));
    // Whatever the automation would answer now, the retry gets the first
    // answer and nothing is carried out.
    automation->documentAnswer = s("<Purchase><Status>Success</Status><Balance>92.00</Balance></Purchase>");
    EXPECT_EQ(carriedOutAfterCall(client(), purchase),
              std::pair(qsizetype(0), s("<Purchase><Status>Success</Status><Balance>96.00</Balance></Purchase>")));
    EXPECT_EQ(console.lines().filter(s("is not carried out twice")).size(), 1);

    // Another connection is another caller.
    {
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, s("scripting-test-other"));
        ASSERT_TRUE(other.isConnected());
        EXPECT_EQ(carriedOutAfterCall(other, purchase).first, 1);
    }
    QDBusConnection::disconnectFromBus(s("scripting-test-other"));
    // A Test document buys nothing: carried out each time.
    EXPECT_EQ(carriedOutAfterCall(client(), test).first, 1);
    EXPECT_EQ(carriedOutAfterCall(client(), test).first, 1);
    // One that was not carried out is carried out when asked again.
    const QByteArray refused = "<Glimra Prompt=\"NO\"><Purchase><Amount>3.00</Amount></Purchase></Glimra>";
    automation->answer = false;
    EXPECT_EQ(carriedOutAfterCall(client(), refused).first, 1);
    automation->answer = true;
    EXPECT_EQ(carriedOutAfterCall(client(), refused).first, 1);
    EXPECT_EQ(carriedOutAfterCall(client(), refused).first, 0);
    // Once no longer kept, the same call is another purchase.
    processEventsUntil([] { return false; }, 3200);
    EXPECT_EQ(carriedOutAfterCall(client(), purchase).first, 1);
    object().setRequestQueue(nullptr);
}

// Only the answer of a call whose document charged (or may have) is kept for
// the same call asked again: a purchase the postage server refused bought
// nothing, and asked again it is carried out again. The answers kept are
// bounded in count and in bytes: past either, the answers kept longest are
// let go first (asked again, they are carried out again), and one larger
// than all the room there is is not kept.
TEST_F(ScriptingBus, OnlyAnswersOfCallsThatChargedAreKeptAndNoMoreThanTheirBounds)
{
    RequestQueue queue;
    queue.setReady(true);
    object().setRequestQueue(&queue);
    const auto carriedOut = [&](int dollars) {
        EXPECT_TRUE(writeFile(job, purchaseDocument(dollars)));
        const qsizetype before = automation->files.size();
        const QDBusMessage reply = call(s("ProcessXMLFile"), {job});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return automation->files.size() - before;
    };

    automation->charged = false;
    automation->documentAnswer =
        s("<Purchase><Status>Failure</Status><FailureReason>The postage server refused the purchase (Insufficient "
          "funds). Nothing was bought.</FailureReason></Purchase>");
    EXPECT_EQ(carriedOut(1), 1);
    EXPECT_EQ(carriedOut(1), 1) << "a refusal that bought nothing was kept";
    automation->charged = true;
    automation->documentAnswer = s("<Purchase><Status>Success</Status></Purchase>");
    EXPECT_EQ(carriedOut(1), 1);
    EXPECT_EQ(carriedOut(1), 0);

    // At most two answers: the third lets go of the one kept longest.
    object().setKeptAnswerBounds(2, 1024 * 1024);
    EXPECT_EQ(carriedOut(2), 1);
    EXPECT_EQ(carriedOut(3), 1);
    EXPECT_EQ(carriedOut(3), 0);
    EXPECT_EQ(carriedOut(2), 0);
    EXPECT_EQ(carriedOut(1), 1) << "kept beyond the bound of two answers";
    EXPECT_EQ(carriedOut(2), 1) << "kept beyond the bound of two answers";

    // At most 10,000 bytes: answers of 4,000 bytes (4,000 ASCII
    // characters), two at a time; one of 12,000 bytes is not kept at all.
    ConsoleCapture console;
    object().setKeptAnswerBounds(100, 10000);
    automation->documentAnswer = QString(4000, QLatin1Char('a'));
    EXPECT_EQ(carriedOut(4), 1);
    EXPECT_EQ(carriedOut(5), 1);
    EXPECT_EQ(carriedOut(6), 1);
    EXPECT_EQ(carriedOut(6), 0);
    EXPECT_EQ(carriedOut(5), 0);
    EXPECT_EQ(carriedOut(4), 1) << "kept beyond the bound of 10,000 bytes";
    automation->documentAnswer = QString(12000, QLatin1Char('b'));
    EXPECT_EQ(carriedOut(7), 1);
    EXPECT_EQ(carriedOut(7), 1) << "an answer larger than the bound was kept";
    EXPECT_FALSE(console.lines().filter(s("is no longer kept")).isEmpty());
    EXPECT_FALSE(console.lines().filter(s("more than the 10000 bytes kept")).isEmpty());
    object().setRequestQueue(nullptr);
}

// The bound of the answers kept is counted in the bytes of their UTF-8, as
// the bus carries them and as the reply's own limit counts: an answer of
// exactly the bound is kept and one a byte (or one character) beyond it is
// not, whether its characters take one, two, three or four bytes.
TEST_F(ScriptingBus, TheAnswersKeptAreBoundedInBytesOfUTF8)
{
    RequestQueue queue;
    queue.setReady(true);
    object().setRequestQueue(&queue);
    automation->charged = true;
    int dollars = 0;
    // Carried out, then asked again: whether the second call was answered
    // from the kept answer.
    const auto kept = [&] {
        ++dollars;
        EXPECT_TRUE(writeFile(job, purchaseDocument(dollars)));
        const qsizetype before = automation->files.size();
        for (int i = 0; i < 2; ++i) {
            const QDBusMessage reply = call(s("ProcessXMLFile"), {job});
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        }
        return automation->files.size() - before == 1;
    };
    constexpr qint64 bound = 3000;
    const struct {
        const char *name;
        QString character; // of `bytes` bytes of UTF-8
        qint64 bytes;
    } cases[] = {
        {"ASCII", s("a"), 1},
        {"Latin-1", QString(QChar(0x00E9)), 2},
        {"the euro sign", QString(QChar(0x20AC)), 3},
        {"beyond the BMP", QString::fromUcs4(U"\U0001F600", 1), 4},
    };
    object().setKeptAnswerBounds(100, bound);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.character.toUtf8().size(), c.bytes);
        automation->documentAnswer = c.character.repeated(bound / c.bytes);
        ASSERT_EQ(automation->documentAnswer->toUtf8().size(), bound);
        EXPECT_TRUE(kept()) << "an answer of the bound's bytes of UTF-8 was not kept";
        automation->documentAnswer = c.character.repeated(bound / c.bytes + 1);
        EXPECT_FALSE(kept()) << "an answer beyond the bound's bytes of UTF-8 was kept";
    }
    object().setRequestQueue(nullptr);
}

// The answers are kept per caller (its connection): another caller's calls,
// however many, never push out this caller's answer, and a caller's own
// calls past its bound push out its own oldest. The callers are bounded
// too: those that left the bus go first, then the caller answered longest
// ago (the console names it).
TEST_F(ScriptingBus, EachCallersAnswersAreKeptWithinBoundsOfTheirOwn)
{
    RequestQueue queue;
    queue.setReady(true);
    object().setRequestQueue(&queue);
    automation->charged = true;
    automation->documentAnswer = s("<Purchase><Status>Success</Status></Purchase>");
    // A connection of its own for each caller, by name.
    QStringList names;
    const auto caller = [&](const char *name) {
        names << s(name);
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, s(name));
    };
    const auto carriedOut = [&](QDBusConnection &connection, int dollars) {
        EXPECT_TRUE(writeFile(job, purchaseDocument(dollars)));
        const qsizetype before = automation->files.size();
        const QDBusMessage reply = connection.call(methodCall(s("ProcessXMLFile"), {job}), QDBus::BlockWithGui, 20000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return automation->files.size() - before;
    };
    ConsoleCapture console;
    // Two answers for each caller, at most three callers.
    object().setKeptAnswerBounds(2, 1024 * 1024);
    object().setKeptCallerBounds(3, 1024 * 1024);
    QDBusConnection first = caller("scripting-test-first");
    QDBusConnection second = caller("scripting-test-second");
    EXPECT_EQ(carriedOut(first, 1), 1);
    for (int dollars = 2; dollars <= 6; ++dollars)
        EXPECT_EQ(carriedOut(second, dollars), 1);
    EXPECT_EQ(carriedOut(first, 1), 0) << "another caller's calls pushed out this caller's answer";
    EXPECT_EQ(carriedOut(second, 6), 0);
    EXPECT_EQ(carriedOut(second, 5), 0);
    EXPECT_EQ(carriedOut(second, 4), 1) << "kept beyond its caller's bound of two answers";
    EXPECT_FALSE(console.lines().filter(s("the answers kept for that caller are at their bound")).isEmpty());
    EXPECT_TRUE(console.lines().filter(s("no longer kept for the same requests")).isEmpty());

    // A third caller fits; a fourth lets go of the caller answered longest
    // ago (the first), and says so.
    QDBusConnection third = caller("scripting-test-third");
    EXPECT_EQ(carriedOut(third, 7), 1);
    EXPECT_EQ(carriedOut(first, 1), 0) << "three callers are kept";
    QDBusConnection fourth = caller("scripting-test-fourth");
    EXPECT_EQ(carriedOut(fourth, 8), 1);
    const QStringList dropped = console.lines().filter(s("no longer kept for the same requests"));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_TRUE(dropped.first().contains(second.baseService())) << qPrintable(dropped.first());
    EXPECT_EQ(carriedOut(first, 1), 0);
    EXPECT_EQ(carriedOut(third, 7), 0);
    EXPECT_EQ(carriedOut(fourth, 8), 0);
    EXPECT_EQ(carriedOut(second, 6), 1) << "a fourth caller was kept beyond the bound of three";

    // A caller that left the bus goes first, and nobody is told: the
    // callers still there keep their answers, though the one that left was
    // answered last.
    const QString leaving = second.baseService();
    second = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(s("scripting-test-second"));
    processEventsUntil([&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(leaving).value(); },
                       5000);
    QDBusConnection fifth = caller("scripting-test-fifth");
    EXPECT_EQ(carriedOut(fifth, 9), 1);
    EXPECT_EQ(console.lines().filter(s("no longer kept for the same requests")).size(), 2)
        << "a caller still on the bus was let go of";
    EXPECT_EQ(carriedOut(third, 7), 0) << "a caller still on the bus was let go of before one that had left";
    EXPECT_EQ(carriedOut(fourth, 8), 0);

    // All the answers together are bounded in bytes too: past the bound,
    // the caller answered longest ago (the fifth) is let go of.
    const qint64 small = automation->documentAnswer->toUtf8().size();
    const qint64 big = 2000;
    object().setKeptAnswerBounds(2, 10000);
    object().setKeptCallerBounds(3, 3 * big + small);
    automation->documentAnswer = QString(big, QLatin1Char('a'));
    EXPECT_EQ(carriedOut(fourth, 10), 1);
    EXPECT_EQ(carriedOut(fourth, 11), 1);
    EXPECT_EQ(console.lines().filter(s("no longer kept for the same requests")).size(), 2);
    EXPECT_EQ(carriedOut(third, 12), 1);
    const QStringList overBytes = console.lines().filter(s("no longer kept for the same requests"));
    ASSERT_EQ(overBytes.size(), 3);
    EXPECT_TRUE(overBytes.last().contains(fifth.baseService())) << qPrintable(overBytes.last());
    EXPECT_EQ(carriedOut(fourth, 10), 0);
    EXPECT_EQ(carriedOut(fourth, 11), 0);
    EXPECT_EQ(carriedOut(third, 12), 0);
    EXPECT_EQ(carriedOut(fifth, 9), 1) << "kept beyond the bound of all the answers' bytes";
    for (QDBusConnection *connection : {&first, &third, &fourth, &fifth})
        *connection = QDBusConnection(QString());
    for (const QString &name : std::as_const(names))
        QDBusConnection::disconnectFromBus(name);
    object().setRequestQueue(nullptr);
}

// Every road that carries out a file reads it when its request comes, and
// carries out what it held then in its turn: the socket's file road
// (tolvanetool -f), the menu command and a file opened with the program
// (by the desktop or through the socket), while the queue is held by another
// request, with the file written over after each request and before their
// turn.
TEST(DocumentRoads, EachRoadCarriesOutTheFileAsItWasWhenItsRequestCame)
{
    QTemporaryDir dir;
    const QString job = dir.filePath(s("job.xml"));
    AutomationWorld world;
    setAutomationServices(std::shared_ptr<QVAutomationServices>(world.automation.get(), [](QVAutomationServices *) {}));
    QVURLHandlerHookHost host;
    host.hooks.hasMainWindow = [] { return true; };
    QVURLHandler handler(host, nullptr);
    QList<RemoteFrame> answers;
    const struct {
        const char *road;
        std::function<void(RequestQueue &queue)> request;
    } roads[] = {
        {"the socket, a file",
         [&](RequestQueue &queue) {
             handler.setRequestQueue(&queue);
             handler.queueRemoteRequest(
                 {s("processXMLFileAtURL:"), QUrl::fromLocalFile(job).toString()},
                 [&](const RemoteFrame &answer) { answers << answer; }, [] { return true; });
         }},
        {"the menu command",
         [&](RequestQueue &queue) {
             world.dialogs->openPaths = {job};
             openFileForXMLProcessing([&] { return automationServices(); }, queue);
         }},
        // Opened with the program (the desktop, or a second copy through
        // the socket): the question shows, and Print carries out, what the
        // file held when it was opened.
        {"a file opened with the program",
         [&](RequestQueue &queue) {
             handler.setRequestQueue(&queue);
             world.dialogs->answers << 1;
             ASSERT_TRUE(handler.openFile(job));
         }},
        {"a file opened through the socket",
         [&](RequestQueue &queue) {
             handler.setRequestQueue(&queue);
             world.dialogs->answers << 1;
             handler.queueRemoteRequest({s("openFile:"), job}, [&](const RemoteFrame &answer) { answers << answer; });
         }},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        world.boughtMils.clear();
        answers.clear();
        RequestQueue queue;
        ASSERT_TRUE(writeFile(job, purchaseDocument(4)));
        road.request(queue);
        ASSERT_TRUE(writeFile(job, purchaseDocument(7)));
        road.request(queue);
        ASSERT_TRUE(writeFile(job, purchaseDocument(9)));
        EXPECT_EQ(queue.waiting(), 2u);
        queue.setReady(true);
        processEventsUntil([&] { return queue.waiting() == 0 && !queue.isRunning(); }, 10000);
        EXPECT_EQ(world.boughtMils, (QList<qint64>{4000, 7000}));
        for (const RemoteFrame &answer : std::as_const(answers))
            EXPECT_EQ(answer.method, RemoteAnswerOK) << answer.argument.toStdString();
        // Only an opened file is asked about, once each.
        const bool opened = QString::fromUtf8(road.road).contains(s("opened"));
        EXPECT_EQ(world.dialogs->alerts.size(), opened ? 2 : 0);
        world.dialogs->alerts.clear();
    }
    // A file that cannot be read is answered at once, in its own words.
    RequestQueue held;
    handler.setRequestQueue(&held);
    answers.clear();
    handler.queueRemoteRequest(
        {s("processXMLFileAtURL:"), QUrl::fromLocalFile(dir.filePath(s("gone.xml"))).toString()},
        [&](const RemoteFrame &answer) { answers << answer; }, [] { return true; });
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first().method, RemoteAnswerError);
    EXPECT_EQ(answers.first().argument, s("Invalid file for reading: ") + dir.filePath(s("gone.xml")));
    EXPECT_EQ(held.waiting(), 0u);
    handler.setRequestQueue(nullptr);
    setAutomationServices(nullptr);
}

// A call that will not run because the program is stopping is answered so by
// the program (NotCarriedOut, with the reason) when the program drops the
// waiting requests at the stop, not left to the bus's time-out; nothing of
// it is carried out. (The queue's own tests show that it drops them at a
// stop, and tells a request that comes after it at once.)
TEST_F(ScriptingBus, ACallThatWillNotRunAfterAStopIsAnsweredNotCarriedOut)
{
    RequestQueue queue;
    object().setRequestQueue(&queue);
    ASSERT_TRUE(writeFile(job, "<Glimra Prompt=\"NO\"><Purchase><Amount>4.00</Amount></Purchase></Glimra>"));
    QDBusPendingCall waiting = client().asyncCall(methodCall(s("ProcessXMLFile"), {job}), 20000);
    processEventsUntil([&] { return queue.waiting() == 1; }, 10000);
    ASSERT_EQ(queue.waiting(), 1u);
    queue.dropWaiting();
    processEventsUntil([&] { return waiting.isFinished(); }, 10000);
    ASSERT_TRUE(waiting.isFinished());
    const QDBusMessage reply = waiting.reply();
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QVScriptingNotCarriedOutError);
    EXPECT_EQ(reply.errorMessage(), requestNotCarriedOutAtStopReason());
    // Asked again, it is carried out: nothing was kept of it.
    queue.setReady(true);
    EXPECT_EQ(text(s("ProcessXMLFile"), {job}), *automation->documentAnswer);
    EXPECT_EQ(automation->files.size(), 1);
    object().setRequestQueue(nullptr);
}

// A document larger than a document may be (16 MiB) is refused before it is
// read, with the one reason, on every road: the session bus (the error the
// scripting docs name), the socket (a file and a document), an opened file
// and the menu command (an alert that gives the reason; no question first).
// No road says "Error parsing XML", and nothing is printed.
TEST_F(ScriptingBus, ADocumentOverTheLimitIsRefusedWithOneReasonOnEveryRoad)
{
    AutomationWorld world;
    setAutomationServices(std::shared_ptr<QVAutomationServices>(world.automation.get(), [](QVAutomationServices *) {}));
    // A sparse file far over the limit (never read whole, nor hashed).
    const QString large = dir.filePath(s("large.xml"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<Glimra Prompt=\"NO\">");
        ASSERT_TRUE(file.resize(qint64(2) * 1024 * 1024 * 1024));
    }
    QVURLHandlerHookHost host;
    host.hooks.hasMainWindow = [] { return true; };
    QVURLHandler handler(host, nullptr);
    const QString reason = documentTooLargeReason();
    const struct {
        const char *road;
        std::function<QString()> refuse; // the reason the caller is given
        bool alerts;                     // a person chose the file
    } roads[] = {
        {"the session bus",
         [&] {
             QElapsedTimer clock;
             clock.start();
             const QDBusMessage reply = call(s("ProcessXMLFile"), {large});
             EXPECT_LT(clock.elapsed(), 5000);
             EXPECT_EQ(reply.errorName(), QVScriptingNotCarriedOutError);
             return reply.errorMessage();
         },
         false},
        {"the socket, a file",
         [&] {
             const RemoteFrame answer =
                 handler.answerRemoteRequest({s("processXMLFileAtURL:"), QUrl::fromLocalFile(large).toString()});
             EXPECT_EQ(answer.method, RemoteAnswerError);
             return answer.argument;
         },
         false},
        {"the socket, a document",
         [&] {
             QByteArray bytes =
                 encodeRemoteFrame({s("processXML:"), QString(qsizetype(kRemoteArgumentLimit) + 1, QLatin1Char(' '))});
             RemoteFrame frame;
             QString error;
             EXPECT_EQ(takeRemoteFrame(bytes, &frame, &error), RemoteFrameStatus::Invalid);
             return error;
         },
         false},
        {"an opened file",
         [&] {
             EXPECT_TRUE(handler.openFile(large));
             return world.dialogs->alerts.value(0).informativeText;
         },
         true},
        {"the menu command",
         [&] {
             world.dialogs->openPaths = {large};
             RequestQueue queue;
             queue.setReady(true);
             openFileForXMLProcessing([&] { return automationServices(); }, queue);
             processEventsUntil([&] { return !world.dialogs->alerts.isEmpty(); }, 10000);
             return world.dialogs->alerts.value(0).informativeText;
         },
         true},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        world.dialogs->alerts.clear();
        world.dialogs->shownWithoutWaiting.clear();
        EXPECT_EQ(road.refuse(), reason);
        QStringList titles;
        for (const Alert &alert : world.dialogs->alerts + world.dialogs->shownWithoutWaiting)
            titles << alert.messageText;
        EXPECT_EQ(titles, road.alerts ? QStringList{s("The document is too large")} : QStringList());
        EXPECT_TRUE(world.window->prints.isEmpty());
    }
    EXPECT_TRUE(reason.startsWith(s("The document is larger than 16777216 bytes (16 MiB)")));
    setAutomationServices(automation);
}

TEST_F(ScriptingBus, TheBalanceIsUnknownUntilAStatusReplyAndWithoutDollarSignAfterIt)
{
    EXPECT_EQ(text(s("CurrentBalance")), s("unknown"));
    QVRHOCommandCenter::commandCenter()->setLastValidStatusResponse(statusWithBalance(1234500));
    EXPECT_EQ(text(s("CurrentBalance")), s("1,234.50"));
    QVRHOCommandCenter::commandCenter()->setLastValidStatusResponse(statusWithBalance(7250));
    EXPECT_EQ(text(s("CurrentBalance")), s("7.25"));
}

TEST_F(ScriptingBus, TrackingAnswersTheTextsAndUpdatesOnlyAPieceInTheLog)
{
    FakeUSPSWebToolsServer server;
    ASSERT_TRUE(server.isListening());
    UserDefaults::standardUserDefaults().setString(server.host(), QVUSPSWebToolsServerDefaultsKey);
    registerUSPSTrackingClient();
    registerMailingLog();
    const QString logged = s("9400111899223197428490");
    const QString other = s("9400111899223197428491");
    ASSERT_TRUE(QVMailingLog::sharedMailingLog());
    ASSERT_TRUE(QVMailingLog::sharedMailingLog()->writeShipmentToLog(QVShipment({{QVUSPSShipmentPICKey, logged}})));
    const QByteArray before = fileBytes(logPath());
    ASSERT_FALSE(before.isEmpty());

    const QByteArray summary = "<TrackSummary>Your item was delivered at 8:10 am on June 1 in WILMINGTON DE "
                               "19801.</TrackSummary>";
    const QByteArray details = "<TrackDetail>May 30 7:44 am ACCEPTANCE EDGEWATER NJ 07020</TrackDetail>"
                               "<TrackDetail>May 31 9:00 pm ARRIVAL AT UNIT WILMINGTON DE 19850</TrackDetail>";
    const QStringList detailTexts{s("May 30 7:44 am ACCEPTANCE EDGEWATER NJ 07020"),
                                  s("May 31 9:00 pm ARRIVAL AT UNIT WILMINGTON DE 19850")};
    const QString summaryText = s("Your item was delivered at 8:10 am on June 1 in WILMINGTON DE 19801.");
    const auto info = [](const QString &number, const QByteArray &body) {
        return "<TrackResponse><TrackInfo ID=\"" + number.toUtf8() + "\">" + body + "</TrackInfo></TrackResponse>";
    };
    const struct {
        const char *name;
        QString number;
        QByteArray reply;
        QStringList answer;
        bool logTracked;
    } cases[] = {
        {"summary and details, not logged", other, info(other, summary + details),
         QStringList{summaryText} + detailTexts, false},
        {"details alone, logged", logged, info(logged, details), detailTexts, false},
        {"one detail",
         other,
         info(other, details.left(details.indexOf("</TrackDetail>") + 14)),
         {detailTexts.first()},
         false},
        {"unknown to USPS",
         other,
         info(other,
              "<Error><Number>-2147219302</Number><Description>The Postal Service could not locate the "
              "tracking information for your request.</Description></Error>"),
         {s("The Postal Service could not locate the tracking information for your request.")},
         false},
        {"an error reply",
         other,
         FakeUSPSWebToolsServer::errorDocument("80040B19", "XML Syntax Error"),
         {s("XML Syntax Error")},
         false},
        {"summary, logged", logged, info(logged, summary + details), QStringList{summaryText} + detailTexts, true},
    };
    for (const auto &c : cases) {
        server.setReply("TrackV2", c.reply);
        const int sent = server.receivedCount();
        EXPECT_EQ(texts(c.number), c.answer) << c.name;
        // The log tracks its piece with a request of its own.
        EXPECT_EQ(server.receivedCount() - sent, c.logTracked ? 2 : 1) << c.name;
        if (!c.logTracked) {
            EXPECT_EQ(fileBytes(logPath()), before) << c.name;
        }
    }
    ASSERT_EQ(server.received().last().document.name, s("TrackFieldRequest"));
    EXPECT_NE(fileBytes(logPath()), before);
    EXPECT_FALSE(QVMailingLog::sharedMailingLog()
                     ->shipmentAtIndex(0)
                     ->objectForKey(QVShipmentDeliveryStatusKey)
                     .toString()
                     .isEmpty());

    // No reply at all: the client's reason.
    UserDefaults::standardUserDefaults().setString(s("127.0.0.1:1"), QVUSPSWebToolsServerDefaultsKey);
    QVCommandCenter::resetSharedInstancesForTesting();
    const QStringList unreachable = texts(other);
    ASSERT_EQ(unreachable.size(), 1);
    EXPECT_FALSE(unreachable.first().isEmpty());
}

TEST_F(ScriptingBus, TheStampsEditionAnswersNotAvailableToAllButTheBalance)
{
    FakeUSPSWebToolsServer server;
    UserDefaults::standardUserDefaults().setString(server.host(), QVUSPSWebToolsServerDefaultsKey);
    UserDefaults::standardUserDefaults().setBool(true, QVKivoStampsVersionDefaultsKey);

    EXPECT_EQ(text(s("ProcessXMLFile"), {job}), s("Not available"));
    EXPECT_EQ(texts(s("9400111899223197428490")), QStringList{s("Not available")});
    EXPECT_TRUE(automation->files.isEmpty());
    EXPECT_EQ(server.receivedCount(), 0);
    QVRHOCommandCenter::commandCenter()->setLastValidStatusResponse(statusWithBalance(50000));
    EXPECT_EQ(text(s("CurrentBalance")), s("50.00"));
}

TEST(QVXAppExceptions, AnExceptionThatReachesEventDeliveryIsReportedAndDeliveryGoesOn)
{
    UserDefaults::resetStandardUserDefaults();
    const struct {
        bool debug;
        std::function<bool()> deliver;
        QString report;
    } cases[] = {
        {false, []() -> bool { throw std::runtime_error("the printer went away"); },
         s("std::runtime_error: the printer went away")},
        {true, []() -> bool { throw std::runtime_error("the printer went away"); },
         s("Exception raised:\nstd::runtime_error\nReason: the printer went away\nUser Info: (null)")},
        {true, []() -> bool { throw 42; }, s("Exception raised:\nint\nReason: (null)\nUser Info: (null)")},
    };
    for (const auto &c : cases) {
        UserDefaults::standardUserDefaults().setBool(c.debug, QVDebugExceptionsKey);
        ConsoleCapture console;
        EXPECT_FALSE(QVXApp::deliverReportingExceptions(c.deliver));
        EXPECT_EQ(console.lines(), QStringList{c.report});
    }
    ConsoleCapture console;
    EXPECT_TRUE(QVXApp::deliverReportingExceptions([] { return true; }));
    EXPECT_TRUE(console.lines().isEmpty());
    UserDefaults::resetStandardUserDefaults();
}
