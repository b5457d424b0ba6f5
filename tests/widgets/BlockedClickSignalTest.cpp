// BlockedClickSignal: a button press (core or XInput 2, as the X server
// sends it) on a window that a modal window blocks gives the refusal sign
// and brings the modal window forward; a press the modal window does not
// block is left alone.
#include "widgets/BlockedClickSignal.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// A press as the X server sends it, in the window of that id.
std::array<unsigned char, 64> buttonPressEvent(bool xinput2, WId window)
{
    std::array<unsigned char, 64> event{};
    const auto id = std::uint32_t(window);
    if (xinput2) {
        event[0] = 35;
        event[1] = 131; // the extension's opcode, whatever the server gave it
        const std::uint16_t type = 4;
        std::memcpy(&event[8], &type, sizeof type);
        std::memcpy(&event[24], &id, sizeof id);
    } else {
        event[0] = 4;
        event[1] = 1; // the left button
        std::memcpy(&event[12], &id, sizeof id);
    }
    return event;
}

} // namespace

TEST(BlockedClickSignal, APressUnderAModalWindowBeepsAndBringsTheModalWindowForward)
{
    QWidget main;
    main.setWindowTitle(QStringLiteral("main"));
    main.resize(300, 200);
    main.show();
    QWidget other;
    other.resize(100, 100);
    other.show();
    QDialog modal(&main);
    modal.setWindowModality(Qt::ApplicationModal);
    QDialog sheet(&main);
    sheet.setWindowModality(Qt::WindowModal);
    int signs = 0;
    BlockedClickSignal filter([&] { ++signs; });

    const struct {
        const char *what;
        QDialog *open; // the modal window that stands, if any
        QWidget *pressed;
        bool refused;
    } cases[] = {
        {"no modal window", nullptr, &main, false},
        {"the main window under an application-modal one", &modal, &main, true},
        {"another window under an application-modal one", &modal, &other, true},
        {"the modal window itself", &modal, &modal, false},
        {"the window under its sheet", &sheet, &main, true},
        {"another window beside a sheet", &sheet, &other, false},
    };
    for (const auto &c : cases) {
        for (const bool xinput2 : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (xinput2 ? ", XInput 2" : ", core"));
            if (c.open) {
                c.open->show();
                QApplication::processEvents();
            }
            main.activateWindow();
            QApplication::processEvents();
            signs = 0;
            ASSERT_EQ(QGuiApplication::focusWindow(), main.windowHandle());
            auto event = buttonPressEvent(xinput2, c.pressed->winId());
            qintptr result = 0;
            EXPECT_FALSE(filter.nativeEventFilter("xcb_generic_event_t", event.data(), &result))
                << "the toolkit still drops the press";
            QApplication::processEvents();
            EXPECT_EQ(signs, c.refused ? 1 : 0);
            if (c.refused) {
                EXPECT_EQ(QGuiApplication::focusWindow(), c.open->windowHandle()) << "the modal window is active";
            }
            if (c.open) {
                c.open->hide();
                QApplication::processEvents();
            }
        }
    }

    // Other events, and events of other platforms, are not presses.
    modal.show();
    QApplication::processEvents();
    signs = 0;
    auto release = buttonPressEvent(false, main.winId());
    release[0] = 5;
    qintptr result = 0;
    filter.nativeEventFilter("xcb_generic_event_t", release.data(), &result);
    auto elsewhere = buttonPressEvent(false, main.winId());
    filter.nativeEventFilter("windows_generic_MSG", elsewhere.data(), &result);
    EXPECT_EQ(signs, 0);
    modal.hide();
}
