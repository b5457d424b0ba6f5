#include "widgets/BlockedClickSignal.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>

#include <cstdint>
#include <cstring>

namespace {

// The X protocol's layouts, read by offset: a core ButtonPress event (code
// 4) names its window at byte 12; an XInput 2 event comes as a generic
// event (code 35) whose type (at byte 8) is XI_ButtonPress (4) and whose
// window is at byte 24.
constexpr std::uint8_t kButtonPress = 4;
constexpr std::uint8_t kGenericEvent = 35;
constexpr std::uint16_t kXIButtonPress = 4;

template <typename T> T readAt(const unsigned char *bytes, int offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The window a button press was made in; 0 when the event is none.
std::uint32_t pressedWindow(const void *message)
{
    const auto *bytes = static_cast<const unsigned char *>(message);
    const std::uint8_t type = bytes[0] & 0x7f;
    if (type == kButtonPress)
        return readAt<std::uint32_t>(bytes, 12);
    if (type == kGenericEvent && readAt<std::uint16_t>(bytes, 8) == kXIButtonPress)
        return readAt<std::uint32_t>(bytes, 24);
    return 0;
}

QWindow *windowWithId(std::uint32_t id)
{
    for (QWindow *window : QGuiApplication::allWindows()) {
        if (window->handle() && window->winId() == WId(id))
            return window;
    }
    return nullptr;
}

} // namespace

BlockedClickSignal::BlockedClickSignal(std::function<void()> sign) : m_sign(std::move(sign))
{
    if (!m_sign)
        m_sign = [] { QApplication::beep(); };
}

QWindow *BlockedClickSignal::blockingModalWindow(QWindow *window)
{
    QWindow *modal = QGuiApplication::modalWindow();
    if (!window || !modal || !modal->isVisible() || modal == window ||
        modal->isAncestorOf(window, QWindow::IncludeTransients))
        return nullptr;
    // A window-modal window blocks only the windows it stands over.
    if (modal->modality() == Qt::WindowModal && !window->isAncestorOf(modal, QWindow::IncludeTransients))
        return nullptr;
    return modal;
}

bool BlockedClickSignal::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const std::uint32_t id = pressedWindow(message);
    if (!id)
        return false;
    QWindow *modal = blockingModalWindow(windowWithId(id));
    if (!modal)
        return false;
    m_sign();
    modal->raise();
    modal->requestActivate();
    // The toolkit drops the press itself, as before.
    return false;
}

void BlockedClickSignal::install()
{
    static BlockedClickSignal *filter = nullptr;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new BlockedClickSignal;
    QCoreApplication::instance()->installNativeEventFilter(filter);
}
