// The program on the desktop: a start with a URL while a copy runs hands the
// URL to that copy over the single-instance socket and ends with status 0;
// the desktop entry validates, installs as the handler of "tolvane:" links,
// and keeps its Exec and MimeType lines; the command line becomes requests.
#include "app/shell/QVDesktopRequests.h"
#include "platform/RemoteRequests.h"
#include "platform/SingleInstance.h"

#include "DesktopEntryInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Root of the source tree, taken from a build-time macro; the cases below build paths under it, so
// the shipped desktop entry is found wherever the tree lies.
const QString kSource = QStringLiteral(TOLVANE_SOURCE_DIR);

// Runs each argument list through requestFromArguments with a fixed selection callback, then
// checks whether a request comes out and, when one should, its method and argument.
TEST(DesktopRequests, CommandLineArgumentsBecomeRequests)
{
    // The two --service cases expect exactly this text as their argument, so those requests carry
    // the current selection and nothing from the command line.
    const auto selected = [] { return QStringLiteral("1 Main St"); };
    struct Case {
        QStringList arguments;
        const char *method; // empty: no request
        QString argument;
    };
    // A path containing ".." comes out cleaned, and a file: URL is decoded to a local path with
    // "%20" becoming a space; Qt's "-platform offscreen" pair, an unknown service and an https
    // link give no request.
    const Case cases[] = {
        {{}, "", {}},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen")}, "", {}},
        {{kSource + QStringLiteral("/resources/../resources/tolvane.desktop")},
         "openFile:",
         kSource + QStringLiteral("/resources/tolvane.desktop")},
        {{QStringLiteral("tolvane://updateMe")}, "openURL:", QStringLiteral("tolvane://updateMe")},
        {{QStringLiteral("--service=newShipmentWithAddress")}, "newShipmentWithAddress:", QStringLiteral("1 Main St")},
        {{QStringLiteral("--service=trackConfirmInBrowser")}, "trackConfirmInBrowser:", QStringLiteral("1 Main St")},
        {{QStringLiteral("--service=other")}, "", {}},
        {{QStringLiteral("file:///tmp/a%20b.vcf")}, "openFile:", QStringLiteral("/tmp/a b.vcf")},
        {{QStringLiteral("https://example.invalid/")}, "", {}},
    };
    for (const Case &c : cases) {
        const std::optional<RemoteFrame> request = requestFromArguments(c.arguments, selected);
        // Dereferencing method reads its first character, so this is true exactly when the case
        // expects a non-empty method.
        EXPECT_EQ(request.has_value(), *c.method != 0) << c.arguments.join(u' ').toStdString();
        if (request && *c.method) {
            EXPECT_EQ(request->method, QLatin1String(c.method));
            EXPECT_EQ(request->argument, c.argument);
        }
    }
}

// This process plays the running copy while the real program starts as a second copy with a link;
// that copy must forward the link over the instance socket and exit normally with 0.
TEST(DesktopRequests, ASecondStartWithAURLForwardsItAndEndsWithZero)
{
    QTemporaryDir root;
    const QString runtime = QDir(root.path()).filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // The old value is put back once the child has ended; the new one is in place before the
    // instance claims its socket, and the child gets the same directory through its environment.
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    SingleInstance instance;
    ASSERT_EQ(instance.claim(), SingleInstance::Result::Listening);
    RemoteRequestServer server;
    QList<RemoteFrame> seen;
    // Every forwarded request is recorded and answered OK, the answer after which the child is
    // expected to end with 0.
    server.setHandler([&seen](const RemoteFrame &request) {
        seen << request;
        return RemoteFrame{RemoteAnswerOK, QString()};
    });
    instance.setConnectionHandler([&server](LocalSocketConnection *socket) { server.serve(socket); });

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Config and support directories under the temporary root keep the child away from the user's
    // files; the offscreen platform lets it start without a display.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(root.path()).filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("TOLVANE_SUPPORT_DIR"), QDir(root.path()).filePath(QStringLiteral("support")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TOLVANE_BINARY_DIR "/src/app/tolvane"),
                  {QStringLiteral("tolvane://newShipment?address=Ann")});
    ASSERT_TRUE(process.waitForStarted(10000));
    // Up to 1500 rounds of at most 10 ms of events plus 10 ms of waiting, about 15 to 30 seconds;
    // events must run on this thread because the server that answers the child lives here.
    for (int i = 0; i < 1500 && process.state() != QProcess::NotRunning; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(10);
    }
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    ASSERT_EQ(process.state(), QProcess::NotRunning);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first().method, QStringLiteral("openURL:"));
    EXPECT_EQ(seen.first().argument, QStringLiteral("tolvane://newShipment?address=Ann"));
}

// Fails rather than skips when a desktop-file tool is missing; the shipped entry is validated,
// installed into a temporary XDG tree, and then queried there as the scheme's default handler.
TEST(DesktopEntry, ValidatesInstallsAndHandlesTheScheme)
{
    for (const char *tool : {"desktop-file-validate", "xdg-mime", "desktop-file-install"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) << tool << " is missing";
    const QString entry = kSource + QStringLiteral("/resources/tolvane.desktop");
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    ASSERT_TRUE(validate.waitForFinished(20000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();

    QTemporaryDir root;
    QString error;
    const std::optional<QProcessEnvironment> environment = tolvane::test::installDesktopEntries(root.path(), &error);
    ASSERT_TRUE(environment) << error.toStdString();

    // Run in the helper's environment, the query answers from the temporary tree rather than from
    // the user's own settings.
    QProcess query;
    query.setProcessEnvironment(*environment);
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/tolvane")});
    ASSERT_TRUE(query.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), QStringLiteral("tolvane.desktop"));

    QFile installed(QDir(root.path()).filePath(QStringLiteral("XDG_DATA_HOME/applications/tolvane.desktop")));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(installed.readAll()).split(u'\n');
    // Whole lines are compared, so any extra text on the Exec line or a different order of MIME
    // types fails.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=tolvane %u")));
    // Links, Glimra documents (".xml" files) and vCards.
    EXPECT_TRUE(lines.contains(
        QStringLiteral("MimeType=x-scheme-handler/tolvane;application/xml;text/xml;text/vcard;text/x-vcard;")));

    // The file manager's table of programs offers it for XML files.
    if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty()) {
        // mimeinfo.cache is written by update-desktop-database, so this part runs only when that
        // tool is on PATH.
        QFile cache(QDir(root.path()).filePath(QStringLiteral("XDG_DATA_HOME/applications/mimeinfo.cache")));
        ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
        const QStringList entries = QString::fromUtf8(cache.readAll()).split(u'\n');
        for (const QString &type : {QStringLiteral("application/xml"), QStringLiteral("text/xml"),
                                    QStringLiteral("x-scheme-handler/tolvane")}) {
            // A type passes when some cache line starts with "type=" and names tolvane.desktop
            // anywhere in its list, not necessarily first.
            bool offered = false;
            for (const QString &line : entries)
                offered = offered || (line.startsWith(type + QLatin1Char('=')) && line.contains(u"tolvane.desktop"));
            EXPECT_TRUE(offered) << type.toStdString();
        }
    }
}

} // namespace
