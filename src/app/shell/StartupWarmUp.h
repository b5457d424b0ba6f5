#pragma once

#include "platform/SerialWorker.h"

#include <functional>
#include <future>
#include <memory>
#include <thread>

class CredentialReadAhead;
class PrintSystem;

// Work the first window waits for but that needs no window of its own, done
// beside the start: building the rate engine's tables, filling the font
// database (the first text laid out waits for it), connecting to the session
// bus (Qt's accessibility bridge waits for it as the event loop first runs,
// and the scripting commands are offered on it), loading the HTTP library
// and setting up the sealed request's cryptography (the sign-in's request
// waits for both), reading the kept pass phrase from the secret store (the
// sign-in waits for it), and, once the main window shows, loading the print
// system and asking it for the default printer (the window's status line
// and printer summary name it).
// Each step only makes ready what the program would otherwise wait for on
// its main thread; nothing is shown or changed by it. The steps before the
// main window run one after the other on one worker thread, in the order
// they are asked for (each is needed later than the one before it). The
// credential is read on a thread of its own (it waits on the secret store,
// not on the processor), and so is the print system asked (it may wait for
// the scheduler until its bound, and gives up when the program ends).
class StartupWarmUp
{
public:
    StartupWarmUp() = default;
    StartupWarmUp(const StartupWarmUp &) = delete;
    StartupWarmUp &operator=(const StartupWarmUp &) = delete;
    ~StartupWarmUp() { finish(); }

    // Before anything reads the time: names the system's zone in TZ
    // (":/etc/localtime", which Qt takes for the system zone) unless TZ is
    // set, so that the C library reads the zone's file once instead of
    // again at every conversion of a local time.
    static void fixLocalTimeZone();
    // Before the application object: builds the rate engine's tables (they
    // depend on nothing the start sets up) while the application object is
    // made; waitForRateTables() right after it, before anything else runs,
    // so that nothing of the program meets the tables half built.
    void buildRateTables();
    void waitForRateTables();
    // After the application object (the font database and the bus
    // connection belong to it): fills the font database, then connects to
    // the session bus. Once only.
    void startFontsAndSessionBus();
    // After the application object has loaded its platform plug-in: connects
    // to the session bus, then loads the HTTP library and libcrypto and sets
    // up the sealed request's cryptography (its random generators and RSA
    // methods). Loading a library holds the dynamic loader's lock, which the
    // main thread's own plug-in loads would otherwise wait for. Only for a
    // start whose first request comes before any panel (below), as soon as
    // that is known: a start that shows the sign-in panel first loads the
    // libraries at its first request, after the panel, and has the fonts and
    // the bus made ready instead (startFontsAndSessionBus).
    void prepareSignInRequest();
    // For a start whose first request comes before any panel: reads the
    // credential kept for the server of the user defaults from the desktop's
    // secret store, unless that would make the store ask the user (a locked
    // keyring: the sign-in then asks as it always did). The sign-in's ask for
    // that credential takes what was read (CredentialReadAhead). Only when
    // the program's store is the desktop's.
    void readKeptCredential();
    // Whether the launch will sign in with the pass phrase it keeps (the
    // account panels' choice at the launch: "remember" on, with a server and
    // an account stored), sending its first request before it shows any
    // panel. Reads the user defaults: after their registered values are in.
    static bool signInRequestComesFirst();
    // Whether the launch's first window is the stamps edition's, whose print
    // settings are asked as it is built (rather than shown once it is on the
    // screen, as the main window's printer summary is). Reads the user
    // defaults.
    static bool firstWindowAsksForPrintSettings();
    // Once the main window is on the screen: loads the print system (libcups
    // and the libraries it brings) and asks it for the default printer,
    // whose answer the print system keeps for the window's asks that follow
    // (PrintSystem::defaultQueueName); then `answered` is called on the main
    // thread once no wait of it is under way, unless the event loop has
    // ended by then. The ask is bounded by
    // the print system's own limit, and gives up when finish() is called.
    void preparePrintSystem(std::function<void()> answered);
    // Waits for the font database when it is being filled (after
    // startFontsAndSessionBus); called before the first window is made, so
    // that Qt does not fill it a second time beside the worker.
    void waitForFonts();
    // Waits for every step and ends the worker; called once the event loop
    // has ended. The print system is first told to stop waiting, so that a
    // scheduler that has not answered the start's ask does not hold up the
    // program's end.
    void finish();

private:
    static void join(std::thread &thread);
    static void wait(const std::shared_future<void> &step);

    // The steps before the main window, in turn.
    SerialWorker m_worker;
    std::shared_future<void> m_rates;
    bool m_fontsAndBusStarted = false;
    std::shared_future<void> m_fonts;
    std::thread m_print;
    // The print system m_print asks.
    std::shared_ptr<PrintSystem> m_printSystem;
    // The credential read ahead (its own thread).
    std::shared_ptr<CredentialReadAhead> m_credential;
};
