// The debug log of the server clients: written only when switched on, the
// file entry format, and no pass phrase or password in any of it.
#include "platform/UserDefaults.h"
#include "services/LogRedaction.h"
#include "services/QVCommandCenter.h"

#include "ConsoleCapture.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>
#include <gtest/gtest.h>

using tolvane::test::ConsoleCapture;

namespace {

// A client that takes its log flags from the defaults as the
// address-correction client does.
class AddressClient : public QVCommandCenter
{
public:
    // The constructor takes the log flags from the "GLZLogging" default. As the cases in
    // TheLogFollowsTheDefaults expect, "file" turns on the file log only, "console" turns on both
    // the file and the console, and no value or any other value turns on neither. Setting
    // logDebugInfo adds the console in every case.
    AddressClient() { takeLogFlagsFromDefaults(QStringLiteral("GLZLogging")); }
};

// Never calls takeLogFlagsFromDefaults, so its flags stay as the base leaves them.
// NothingIsWrittenWhileBothFlagsAreOff expects both to be off and the log file to be named after
// the class.
class QuietClient : public QVCommandCenter
{};

// The '&' and '<' in the phrase have to be escaped in XML and in a URL, so the request text
// carries the phrase in forms that differ from this raw text.
const QString PassPhrase = QStringLiteral("Tr0ub4dor & <3");

// A request the way a client would log it: a label-server document, the
// same document escaped into a URL, a country-rules URL and a header line.
QString requestText()
{
    // The pass phrase is written here XML-escaped. The same document is then appended
    // percent-encoded, so redaction must find the field in both written forms.
    const QString document = QStringLiteral("<AccountStatusRequest><RequesterID>qzvt</RequesterID>"
                                            "<CertifiedIntermediary><AccountID>1234567</AccountID>"
                                            "<PassPhrase>Tr0ub4dor &amp; &lt;3</PassPhrase>"
                                            "</CertifiedIntermediary></AccountStatusRequest>");
    // toPercentEncoding escapes every character outside the unreserved set, so "<AccountID>"
    // becomes "%3CAccountID%3E". That is the form the test looks for after redaction.
    return document + QStringLiteral("\nhttps://label.example/LabelService/EwsLabelService.asmx?inputString=") +
        QString::fromLatin1(QUrl::toPercentEncoding(document)) +
        QStringLiteral("\nhttps://label.example/LabelService/account.asmx/GetCountryRules?clientVersion=5"
                       "&password=pelzo\nNewPassword: hunter2\n");
}

class CommandCenterLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clients read their flags in their constructor, so the shared instances are dropped to
        // make each test's client read the defaults it sets.
        QVCommandCenter::resetSharedInstancesForTesting();
        UserDefaults::resetStandardUserDefaults();
        // Stale log files from earlier runs are removed, so the existence checks and the regex
        // anchored at the file start see only this test's entries.
        for (const QString &name : {QStringLiteral("AddressClient.txt"), QStringLiteral("QuietClient.txt")})
            QFile::remove(QDir(tolvane::test::supportDir()).filePath(name));
    }
    void TearDown() override
    {
        QVCommandCenter::resetSharedInstancesForTesting();
        UserDefaults::resetStandardUserDefaults();
    }

    // Answers an empty array when the file cannot be opened, so a missing log reads as empty text
    // rather than failing the test.
    static QByteArray readLog(const QString &name)
    {
        QFile file(QDir(tolvane::test::supportDir()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Checks by plain substring. "Tr0ub4dor" holds only unreserved characters, so it looks the
    // same raw, XML-escaped or percent-encoded, and one check catches all three forms.
    static void expectNoSecret(const QString &text)
    {
        for (const QString &secret : {QStringLiteral("Tr0ub4dor"), QStringLiteral("pelzo"), QStringLiteral("hunter2")})
            EXPECT_FALSE(text.contains(secret)) << qPrintable(secret) << " in " << qPrintable(text);
    }
};

TEST_F(CommandCenterLogTest, NothingIsWrittenWhileBothFlagsAreOff)
{
    const auto client = QVCommandCenter::commandCenter<QuietClient>();
    ConsoleCapture console;
    client->log(QStringLiteral("request"));
    client->debugLog(QStringLiteral("request"));
    EXPECT_TRUE(console.lines().isEmpty());
    // The path is known even when nothing has been written. Its file name is the class name plus
    // ".txt".
    EXPECT_FALSE(QFile::exists(client->logFilePath()));
    EXPECT_EQ(QFileInfo(client->logFilePath()).fileName(), QStringLiteral("QuietClient.txt"));
}

TEST_F(CommandCenterLogTest, TheLogFollowsTheDefaults)
{
    struct Case {
        const char *mode; // GLZLogging
        bool debugInfo;   // logDebugInfo
        bool file;
        bool console;
    };
    const Case cases[] = {
        {nullptr, false, false, false}, {"file", false, true, false},   {"console", false, true, true},
        {nullptr, true, false, true},   {"other", false, false, false}, {"file", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode ? c.mode : "(none)") + (c.debugInfo ? " + logDebugInfo" : ""));
        // Both resets are needed on every case. Without the instance reset, commandCenter would
        // return the first case's client with that case's flags.
        UserDefaults::resetStandardUserDefaults();
        QVCommandCenter::resetSharedInstancesForTesting();
        if (c.mode)
            UserDefaults::standardUserDefaults().setString(QString::fromUtf8(c.mode), QStringLiteral("GLZLogging"));
        UserDefaults::standardUserDefaults().setBool(c.debugInfo, QVLogDebugInfoDefaultsKey);
        const auto client = QVCommandCenter::commandCenter<AddressClient>();
        EXPECT_EQ(client->logToFile(), c.file);
        EXPECT_EQ(client->logToConsole(), c.console);

        // The file is deleted first, so the existence check reflects only this case's log call.
        QFile::remove(client->logFilePath());
        ConsoleCapture console;
        client->log(QStringLiteral("entry"));
        EXPECT_EQ(QFile::exists(client->logFilePath()), c.file);
        // contains() compares whole console entries, so the message must appear as an entry of its
        // own.
        EXPECT_EQ(console.lines().contains(QStringLiteral("entry")), c.console);
    }
}

TEST_F(CommandCenterLogTest, FileEntriesAreHeadedByTheirDateBetweenTwoDashLines)
{
    UserDefaults::standardUserDefaults().setString(QStringLiteral("file"), QStringLiteral("GLZLogging"));
    const auto client = QVCommandCenter::commandCenter<AddressClient>();
    client->log(QStringLiteral("first <Address1/>"));
    client->log(QString::fromUtf8("second, Dvořák"));

    const QByteArray log = readLog(QStringLiteral("AddressClient.txt"));
    // Each entry is "\n--\n", a UTC timestamp ending in "+0000", "\n--\n", then the message. The
    // anchors allow nothing else in the file, and the UTF-8 decode checks that the accented name
    // is written as UTF-8.
    const QRegularExpression format(
        QStringLiteral("^\\n--\\n(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000)\\n--\\n"
                       "first <Address1/>"
                       "\\n--\\n(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000)\\n--\\n"
                       "second, Dvořák$"));
    const auto match = format.match(QString::fromUtf8(log));
    ASSERT_TRUE(match.hasMatch()) << log.constData();
    // left(19) drops " +0000" before parsing. The next check reattaches UTC and requires the stamp
    // to be within 120 seconds of now, so a local-time stamp would fail outside UTC zones.
    const QDateTime written = QDateTime::fromString(match.captured(1).left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(written.isValid());
    EXPECT_LT(qAbs(QDateTime(written.date(), written.time(), QTimeZone::utc()).secsTo(QDateTime::currentDateTimeUtc())),
              120);
    // A pattern's '$' also matches just before a final newline, so this separate check is what
    // rules out a trailing line break.
    EXPECT_FALSE(log.endsWith('\n')); // no line break after the message
}

TEST_F(CommandCenterLogTest, NeitherLogHoldsAPassPhraseOrPassword)
{
    // Per the defaults table, "console" sends entries to both the file and the console.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("console"), QStringLiteral("GLZLogging"));
    UserDefaults::standardUserDefaults().setBool(true, QVLogDebugInfoDefaultsKey);
    const auto client = QVCommandCenter::commandCenter<AddressClient>();
    client->setUseridAndPassword(QStringLiteral("1234567"), PassPhrase);

    ConsoleCapture console;
    client->log(requestText());
    client->debugLog(requestText());
    const QString file = QString::fromUtf8(readLog(QStringLiteral("AddressClient.txt")));
    // Each call gives one console entry, even though the request text spans several lines.
    ASSERT_EQ(console.lines().size(), 2);
    for (const QString &text : {file, console.lines().at(0), console.lines().at(1)}) {
        expectNoSecret(text);
        // What is no secret stays.
        EXPECT_TRUE(text.contains(QStringLiteral("<AccountID>1234567</AccountID>")));
        // The key stays and only the value is replaced. The same holds for the "Name: value"
        // header line checked below.
        EXPECT_TRUE(text.contains(QStringLiteral("clientVersion=5&password=(removed)")));
        EXPECT_TRUE(text.contains(QStringLiteral("%3CAccountID%3E1234567%3C%2FAccountID%3E")));
        EXPECT_TRUE(text.contains(QStringLiteral("NewPassword: (removed)")));
    }
}

// A client whose requests carry a secret in a field of its own name.
class SerialClient : public QVCommandCenter
{
public:
    // The console is switched on in the constructor, so this client needs no "GLZLogging" default.
    // secretFieldNames adds SERIAL to the fields whose values are removed.
    SerialClient() { setLogToConsole(true); }
    QStringList secretFieldNames() const override { return {QStringLiteral("SERIAL")}; }
};

TEST_F(CommandCenterLogTest, ThePassPhraseGoesByItsPlaceNotByItsText)
{
    // A pass phrase of one letter that many words hold: only its places in
    // the request lose their values; the words around keep every letter,
    // so the log gives no short pass phrase away.
    UserDefaults::standardUserDefaults().setBool(true, QVLogDebugInfoDefaultsKey);
    const auto client = QVCommandCenter::commandCenter<SerialClient>();
    // A one-letter pass phrase. The expected text keeps "xx", "Box%20x" and "ADDRESS0%3Dx", so
    // removal follows field names, not the phrase's text.
    client->setUseridAndPassword(QStringLiteral("1234567"), QStringLiteral("x"));
    const QString text =
        QStringLiteral("POST https://127.0.0.1:8443/VPOServer/VpoHttpAdapter.aspx\n"
                       "<Request><AccountID>1234567</AccountID><PassPhrase>x</PassPhrase><Box>xx</Box></Request>\n"
                       "Tolvane-Account-Passphrase: x\n"
                       "ADDRESS0=Box%20x&USER=1.0.0%20(400)&SERIAL=7654321\n"
                       "https://glz.example/isapi/isapiZIPxml.dll?ADDRESS0%3Dx%26SERIAL%3D7654321");
    // The PassPhrase element goes with its tags. The header, query and percent-encoded SERIAL
    // values become "(removed)", and the account id stays.
    const QString expected =
        QStringLiteral("POST https://127.0.0.1:8443/VPOServer/VpoHttpAdapter.aspx\n"
                       "<Request><AccountID>1234567</AccountID><Box>xx</Box></Request>\n"
                       "Tolvane-Account-Passphrase: (removed)\n"
                       "ADDRESS0=Box%20x&USER=1.0.0%20(400)&SERIAL=(removed)\n"
                       "https://glz.example/isapi/isapiZIPxml.dll?ADDRESS0%3Dx%26SERIAL%3D(removed)");
    // messageForLog gives the redacted text without writing anything, so it can be compared
    // directly.
    EXPECT_EQ(client->messageForLog(text), expected);
    ConsoleCapture console;
    client->log(text);
    client->debugLog(text);
    // On the console each line of the request after its first is marked as
    // the request's.
    const QString shown = QString(expected).replace(QStringLiteral("\n"), QStringLiteral("\n| "));
    EXPECT_EQ(console.lines(), QStringList({shown, shown}));
}

TEST(LogRedaction, SecretsGoInEveryWrittenForm)
{
    struct Case {
        const char *text;
        const char *expected;
    };
    // The cases cover elements with a namespace prefix, attributes or newlines; other secret names
    // in any case; a self-closing element, which stays; an unclosed element, removed to the end;
    // percent-encoded and entity-escaped tags; query, header, JSON, attribute and "name = value;"
    // forms, where only the value goes; and text with no secret, which is left unchanged.
    const Case cases[] = {
        {"<a><PassPhrase>x y</PassPhrase><b>1</b></a>", "<a><b>1</b></a>"},
        {"<ns:NewPassPhrase attr=\"1\">\n s\n</ns:NewPassPhrase>", ""},
        {"<WebPassword>p</WebPassword><PASSWORD>q</PASSWORD>", ""},
        {"<PassPhrase/><Other>1</Other>", "<PassPhrase/><Other>1</Other>"},
        {"<PassPhrase>cut off", ""},
        {"%3CPassPhrase%3Eab%2Bc%3C%2FPassPhrase%3E%3CX%3E1", "%3CX%3E1"},
        {"%3cpassphrase%3eab%3c%2fpassphrase%3e", ""},
        {"&lt;PassPhrase&gt;ab&lt;/PassPhrase&gt;&lt;X&gt;", "&lt;X&gt;"},
        {"a=1&password=pelzo&b=2", "a=1&password=(removed)&b=2"},
        {"Password: hunter2\nNext: 1", "Password: (removed)\nNext: 1"},
        {"{\"passPhrase\": \"a b\", \"n\": 1}", "{\"passPhrase\": \"(removed)\", \"n\": 1}"},
        {"<Account PassPhrase='a b' id=\"1\"/>", "<Account PassPhrase='(removed)' id=\"1\"/>"},
        {"    NewPassPhrase = abc;", "    NewPassPhrase = (removed);"},
        {"no secrets, passing through", "no secrets, passing through"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Called without field names, so only the built-in pass-phrase and password names apply.
        EXPECT_EQ(stringByRemovingSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
    }
}

TEST(LogRedaction, FieldsNamedByTheCallerLoseTheirValuesInEveryWrittenForm)
{
    struct Case {
        const char *text;
        const char *expected;
    };
    // Names given by the caller match in any letter case and in raw, percent-encoded, XML,
    // entity-escaped and JSON forms. Longer names containing the given one, such as SERIALS or
    // MYSERIAL, are left as they are.
    const Case cases[] = {
        {"USER=1.0&SERIAL=7654321&X=1", "USER=1.0&SERIAL=(removed)&X=1"},
        {"a%26serial%3D7654321", "a%26serial%3D(removed)"},
        {"<Serial>7654321</Serial><X>1</X>", "<X>1</X>"},
        {"&lt;SERIAL&gt;7654321&lt;/SERIAL&gt;", ""},
        {"{\"SERIAL\": \"76 54\"}", "{\"SERIAL\": \"(removed)\"}"},
        // only the field of that very name, and never the value's text
        // elsewhere
        {"SERIALS=2&MYSERIAL=3 7654321", "SERIALS=2&MYSERIAL=3 7654321"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stringByRemovingSecrets(QString::fromUtf8(c.text), {QStringLiteral("SERIAL")}),
                  QString::fromUtf8(c.expected));
    }
    // No field names: only the pass-phrase fields go.
    EXPECT_EQ(stringByRemovingSecrets(QStringLiteral("SERIAL=1"), {QString()}), QStringLiteral("SERIAL=1"));
}

} // namespace
