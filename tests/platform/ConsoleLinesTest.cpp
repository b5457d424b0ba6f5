// The program's console: each message is one line of standard error, the
// control and invisible characters of a text from outside shown escaped, so
// that a link, a path or a server's text cannot write a line of its own.
#include "platform/ConsoleLines.h"

#include <QFile>
#include <QTemporaryFile>
#include <QtDebug>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <unistd.h>

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// What the program's message handler writes to standard error while `emit`
// runs (the handler that was installed before is put back).
QString writtenToStandardError(const std::function<void()> &messages)
{
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file.handle(), STDERR_FILENO);
    const QtMessageHandler before = qInstallMessageHandler(nullptr);
    installConsoleMessageHandler();
    messages();
    std::fflush(stderr);
    qInstallMessageHandler(before);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QFile written(file.fileName());
    EXPECT_TRUE(written.open(QIODevice::ReadOnly));
    return QString::fromUtf8(written.readAll());
}

} // namespace

TEST(ConsoleLines, ControlAndInvisibleCharactersAreShownEscaped)
{
    const struct {
        const char *text;
        const char *shown;
    } cases[] = {
        {"The callback to cb.example is not sent.", "The callback to cb.example is not sent."},
        {"couldn't create a URL out of http://cb.example/r?a=1\r\nTolvane: bought $500.00",
         "couldn't create a URL out of http://cb.example/r?a=1\\r\\nTolvane: bought $500.00"},
        {"a\tb\x1b[2Jc\x7f", "a\\tb\\u001b[2Jc\\u007f"},
        {"line\u2028next\u2029para", "line\\u2028next\\u2029para"},
        {"gnp.\u202eexe", "gnp.\\u202eexe"},
        {"caf\u00e9 \U0001F4EE", "caf\u00e9 \U0001F4EE"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(consoleLineText(s(c.text)), s(c.shown)) << c.text;
}

TEST(ConsoleLines, EachMessageIsOneLineAndOnlyTheProgramsOwnLinesStandApart)
{
    const QString written = writtenToStandardError([] {
        qWarning().noquote() << s(
            "couldn't create a URL out of http://cb.example/r\r\nTolvane: the purchase was bought");
        qInfo().noquote() << s("path /tmp/a\nb.xml");
        writeConsoleLines(
            {s("Exception raised:"), s("std::runtime_error"), s("Reason: gone\r\nforged"), s("User Info: (null)")});
    });
    EXPECT_EQ(written.split(QLatin1Char('\n')),
              QStringList({s("couldn't create a URL out of http://cb.example/r\\r\\nTolvane: the purchase was bought"),
                           s("path /tmp/a\\nb.xml"), s("Exception raised:"), s("std::runtime_error"),
                           s("Reason: gone\\r\\nforged"), s("User Info: (null)"), QString()}));
}

// A document of the debug log (a request, a reply) is written as it is laid
// out, one console line for each of its lines; a line that its text (a
// server's) begins stays marked as the document's, and is shown escaped.
TEST(ConsoleLines, ADocumentIsOneConsoleLineForEachOfItsLines)
{
    const struct {
        const char *text;
        QStringList lines;
    } cases[] = {
        {"Label-server request to https://labels.example/LabelService",
         {s("Label-server request to https://labels.example/LabelService")}},
        {"<?xml version=\"1.0\"?>\r\n<Request>\n    <ToName>Ada\tLovelace</ToName>\n</Request>\n",
         {s("<?xml version=\"1.0\"?>"), s("| <Request>"), s("|     <ToName>Ada\\tLovelace</ToName>"),
          s("| </Request>")}},
        {"reply\n<City>X\nTolvane: bought $500.00\u2028forged\x1b[2J</City>\n\n",
         {s("reply"), s("| <City>X"), s("| Tolvane: bought $500.00\\u2028forged\\u001b[2J</City>"), s("| ")}},
    };
    for (const auto &c : cases) {
        const QString written = writtenToStandardError([&c] { writeConsoleDocument(s(c.text)); });
        EXPECT_EQ(written.split(QLatin1Char('\n')), c.lines + QStringList{QString()}) << c.text;
    }
}
