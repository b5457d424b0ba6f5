#include "app/shell/StartupWarmUp.h"

#include "platform/Credentials.h"
#include "rateengine/RateRegistry.h"
#include "platform/HttpClient.h"
#include "platform/MainThreadWaits.h"
#include "platform/PrintSystem.h"
#include "platform/UserDefaults.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOCrypto.h"
#include "services/QVServicesDefaultsKeys.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QtGlobal>

void StartupWarmUp::fixLocalTimeZone()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

void StartupWarmUp::buildRateTables()
{
    if (!m_rates.valid())
        m_rates = m_worker.post([] { InitializeRateTable(); });
}

void StartupWarmUp::waitForRateTables() { wait(m_rates); }

void StartupWarmUp::startFontsAndSessionBus()
{
    if (m_fontsAndBusStarted)
        return;
    m_fontsAndBusStarted = true;
    // Qt's font database is filled once per process, under its own lock and
    // from any thread; filling it reads fontconfig's configuration and list
    // of fonts, which the first text laid out would otherwise wait for.
    m_fonts = m_worker.post([] { (void)QFontDatabase::families(); });
    // QDBusConnection is safe to use from any thread; the connection is
    // shared by every later sessionBus() of the process, and a bus that is
    // not there is only asked for once.
    m_worker.post([] { (void)QDBusConnection::sessionBus().isConnected(); });
}

void StartupWarmUp::prepareSignInRequest()
{
    // The session bus first: connecting to it makes Qt's bus thread, and
    // making a thread takes the dynamic loader's lock, which loading the
    // libraries holds for tens of milliseconds; the accessibility bridge
    // that the event loop's start builds on the main thread waits for that
    // connection. Then the libraries, each set up once per process under a
    // function-local static: a request made before the worker comes to this
    // sets it up itself, and one made while it runs waits for it.
    m_worker.post([] {
        (void)QDBusConnection::sessionBus().isConnected();
        (void)prepareHttpClient();
        (void)QVRHOCrypto::prepare();
    });
}

void StartupWarmUp::preparePrintSystem(std::function<void()> answered)
{
    // The print system answers from any thread; the default printer's name
    // it answers now serves the window's asks that follow. The answer is
    // handed to the main thread as work after the current wait: never inside
    // a server request's or an alert's wait, and not at all once the loop
    // has ended.
    if (m_print.joinable())
        return;
    m_printSystem = printSystem();
    m_print = std::thread([system = m_printSystem, answered = std::move(answered)] {
        (void)system->defaultQueueName();
        if (answered && QCoreApplication::instance())
            afterCurrentWait(answered);
    });
}

void StartupWarmUp::readKeptCredential()
{
    if (m_credential)
        return;
    const std::shared_ptr<CredentialStore> store = credentialStore();
    if (!dynamic_cast<KeychainCredentialStore *>(store.get()))
        return;
    const QString server = UserDefaults::standardUserDefaults().stringForKey(QVRHOServerDefaultsKey);
    m_credential = std::make_shared<CredentialReadAhead>(
        store, [] { return std::make_unique<KeychainCredentialStore>(); },
        QVRHOCommandCenter::protectionSpaceForServer(server));
    setCredentialStore(m_credential);
}

bool StartupWarmUp::signInRequestComesFirst()
{
    // As TolvaneGUIController::awakeFromNib decides.
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    return defaults.boolForKey(QVRHOSavePasswordDefaultsKey) &&
        !defaults.stringForKey(QVRHOServerDefaultsKey).isEmpty() &&
        !defaults.stringForKey(QVRHOUserDefaultsKey).isEmpty();
}

void StartupWarmUp::join(std::thread &thread)
{
    if (thread.joinable())
        thread.join();
}

void StartupWarmUp::wait(const std::shared_future<void> &step)
{
    // What the step threw comes out here, on the thread that needs it.
    if (step.valid())
        step.get();
}

void StartupWarmUp::waitForFonts() { wait(m_fonts); }

void StartupWarmUp::finish()
{
    // A scheduler that took the connection and never answers would hold
    // the print step until its ask's bound: the program is ending, so the
    // ask gives up now.
    if (m_print.joinable() && m_printSystem)
        m_printSystem->stopWaiting();
    m_worker.finish();
    join(m_print);
    if (m_credential)
        m_credential->finish();
}

bool StartupWarmUp::firstWindowAsksForPrintSettings()
{
    return UserDefaults::standardUserDefaults().boolForKey(QVKivoStampsVersionDefaultsKey);
}
