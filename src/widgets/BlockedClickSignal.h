#pragma once
// A click on a window that a modal window blocks (the main window's toolbar
// while an application-modal window stands) is dropped by the toolkit before
// any widget sees it: nothing happened, and nothing said why. This filter
// gives such a click the refusal sign instead: the beep, and the modal
// window that blocks it brought to the front and made active, so that the
// person sees what waits for an answer first.
//
// It reads the X server's button presses, core and XInput 2 ones, as the xcb
// platform receives them; on other platforms it sees nothing and does
// nothing. Main thread only.
#include <QAbstractNativeEventFilter>

#include <functional>

class QWindow;

class BlockedClickSignal final : public QAbstractNativeEventFilter
{
public:
    // `sign` is what a refused click does besides bringing the modal window
    // forward: QApplication::beep() when empty.
    explicit BlockedClickSignal(std::function<void()> sign = {});

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // The modal window that blocks the window's input, or null when none
    // does (the modal window itself, and the windows it owns, are not
    // blocked by it).
    static QWindow *blockingModalWindow(QWindow *window);

    // Installs the program's filter on the application (once).
    static void install();

private:
    std::function<void()> m_sign;
};
