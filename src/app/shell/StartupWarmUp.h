#pragma once

#include <thread>

// Work the first window waits for but that needs no window of its own, done
// on threads beside the start: filling the font database (the first text
// laid out waits for it) and connecting to the session bus (Qt's
// accessibility bridge waits for it as the event loop first runs, and the
// scripting commands are offered on it). Each step only makes ready what the
// program would otherwise wait for on its main thread; nothing is shown or
// changed by it.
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
    // After the application object (the font database belongs to it).
    void fillFontDatabase();
    // After the application object (the bus connection belongs to it).
    void connectSessionBus();
    // Waits for the font database; called before the first window is made,
    // so that Qt does not fill it a second time beside the thread.
    void waitForFonts();
    // Waits for every step; called once the event loop has ended.
    void finish();

private:
    static void join(std::thread &thread);

    std::thread m_fonts;
    std::thread m_bus;
};
