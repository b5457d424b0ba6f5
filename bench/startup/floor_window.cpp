// The floor of the start-up benchmark (bench/startup.py): the minimal window
// with one line of text in it. Started with the libraries the application
// needs before its main window, it shows what loading them and laying out
// text cost on their own, before any sign-in, request or field of the
// application's own.
//
//     tolvane_floor_window [LIBRARIES [--sign-in]]
//
// LIBRARIES names a file of library paths, one a line, that are loaded
// before the application object is made, each with dlopen(RTLD_LAZY |
// RTLD_LOCAL) as QLibrary and Qt's plug-in loader load theirs: a library
// loaded so joins no other object's lookup scope (LD_PRELOAD would put every
// one of them at the head of the global scope, and each symbol the program's
// own libraries look up would be searched in them first).
//
// With --sign-in, the window is shown only after what the application's
// keyring sign-in asks of the machine beside its own code: the pass phrase
// read from the Secret Service over the session bus, then the three
// requests of the sign-in (one over HTTP to the postage server, two over
// HTTPS to the label server, each on a connection of its own, the server's
// certificate checked) made with libcurl. The servers are the application's
// own (its settings file); what they answer is read and dropped.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

using Attributes = QMap<QString, QString>;
using ObjectPaths = QList<QDBusObjectPath>;

// Loads every library the file names; a line that cannot be loaded is said
// on the console and the rest are still loaded.
void loadLibraries(const char *listPath)
{
    FILE *list = std::fopen(listPath, "r");
    if (!list) {
        std::fprintf(stderr, "floor: cannot read %s\n", listPath);
        return;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, list)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (line[0] == '\0')
            continue;
        if (!dlopen(line, RTLD_LAZY | RTLD_LOCAL))
            std::fprintf(stderr, "floor: %s\n", dlerror());
    }
    std::fclose(list);
}

QDBusMessage callSecretService(const QString &method, const QList<QVariant> &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"), method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() == QDBusMessage::ErrorMessage)
        std::fprintf(stderr, "floor: %s: %s\n", qPrintable(method), qPrintable(reply.errorMessage()));
    return reply;
}

// The application's entry: the service "Tolvane" of the schema the
// application gives its entries.
void readPassPhrase()
{
    qDBusRegisterMetaType<Attributes>();
    qDBusRegisterMetaType<ObjectPaths>();
    const QDBusMessage session = callSecretService(
        QStringLiteral("OpenSession"), {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    const Attributes attributes{{QStringLiteral("server"), QStringLiteral("Tolvane")},
                                {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}};
    const QDBusMessage found = callSecretService(QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)});
    if (session.arguments().size() < 2 || found.arguments().isEmpty())
        return;
    const ObjectPaths items = qdbus_cast<ObjectPaths>(found.arguments().at(0));
    if (items.isEmpty()) {
        std::fprintf(stderr, "floor: the Secret Service keeps no entry of the application\n");
        return;
    }
    callSecretService(
        QStringLiteral("GetSecrets"),
        {QVariant::fromValue(items), QVariant::fromValue(qdbus_cast<QDBusObjectPath>(session.arguments().at(1)))});
}

size_t dropBytes(char *, size_t size, size_t count, void *) { return size * count; }

// A setting of the application's file ("string:" and the value).
QByteArray setting(const QSettings &settings, const char *key)
{
    QString value = settings.value(QLatin1String(key)).toString();
    if (value.startsWith(QLatin1String("string:")))
        value.remove(0, 7);
    return value.toUtf8();
}

void sendSignInRequests()
{
    void *curl = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
    if (!curl) {
        std::fprintf(stderr, "floor: %s\n", dlerror());
        return;
    }
    auto globalInit = reinterpret_cast<decltype(&curl_global_init)>(dlsym(curl, "curl_global_init"));
    auto easyInit = reinterpret_cast<decltype(&curl_easy_init)>(dlsym(curl, "curl_easy_init"));
    auto setOption = reinterpret_cast<decltype(&curl_easy_setopt)>(dlsym(curl, "curl_easy_setopt"));
    auto perform = reinterpret_cast<decltype(&curl_easy_perform)>(dlsym(curl, "curl_easy_perform"));
    auto cleanup = reinterpret_cast<decltype(&curl_easy_cleanup)>(dlsym(curl, "curl_easy_cleanup"));
    auto describe = reinterpret_cast<decltype(&curl_easy_strerror)>(dlsym(curl, "curl_easy_strerror"));
    if (!globalInit || !easyInit || !setOption || !perform || !cleanup || !describe ||
        globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "floor: libcurl could not be set up\n");
        return;
    }
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tolvane"),
                             QStringLiteral("Tolvane"));
    const QByteArray postage = setting(settings, "tolvaneServer");
    const QByteArray labels = setting(settings, "labelServiceServer");
    const QByteArray authorities = qgetenv("TOLVANE_TEST_CA_FILE");
    const QByteArray urls[] = {postage + "/VPOServer/VpoHttpAdapter.aspx",
                               "https://" + labels + "/LabelService/Account.asmx/AccountInformation",
                               "https://" + labels + "/LabelService/account.asmx/GetCountryRules?clientVersion=0"};
    for (const QByteArray &url : urls) {
        CURL *request = easyInit();
        if (!request)
            return;
        setOption(request, CURLOPT_URL, url.constData());
        setOption(request, CURLOPT_NOSIGNAL, 1L);
        setOption(request, CURLOPT_TIMEOUT_MS, 30000L);
        setOption(request, CURLOPT_WRITEFUNCTION, &dropBytes);
        if (!authorities.isEmpty()) {
            setOption(request, CURLOPT_CAINFO, authorities.constData());
            setOption(request, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
        if (&url == &urls[0])
            setOption(request, CURLOPT_POSTFIELDS, "xml=");
        const CURLcode code = perform(request);
        if (code != CURLE_OK)
            std::fprintf(stderr, "floor: %s: %s\n", url.constData(), describe(code));
        cleanup(request);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1)
        loadLibraries(argv[1]);
    const bool signIn = argc > 2 && std::strcmp(argv[2], "--sign-in") == 0;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    if (signIn) {
        readPassPhrase();
        sendSignInRequests();
    }
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.setCentralWidget(new QLabel(QStringLiteral("Postage")));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
