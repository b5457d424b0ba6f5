// SecondaryWindowKeeper: a secondary window that nothing placed opens over
// the main window (centred across it, below its top, kept on the screen),
// one that was placed stays where it was put, and Ctrl+W closes a secondary
// window but never the main window nor a modal dialog.
#include "app/shell/ShellWindows.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMainWindow>

#include <gtest/gtest.h>

namespace {

TEST(SecondaryWindowKeeper, PlacementIsOverTheMainWindowAndOnTheScreen)
{
    const QRect screen(0, 0, 1400, 1000);
    struct Case {
        const char *what;
        QRect main;
        QSize size;
        QRect expected;
    } cases[] = {
        {"centred across the main window, below its top", QRect(100, 50, 1000, 700), QSize(400, 300),
         QRect(400, 130, 400, 300)},
        {"wider than the main window", QRect(300, 100, 400, 400), QSize(600, 200), QRect(200, 180, 600, 200)},
        {"past the right and bottom edges", QRect(1000, 800, 600, 400), QSize(500, 400), QRect(900, 600, 500, 400)},
        {"past the left and top edges", QRect(-500, -300, 400, 200), QSize(500, 400), QRect(0, 0, 500, 400)},
        {"bigger than the screen: the title bar stays on it", QRect(0, 0, 1400, 1000), QSize(1600, 1200),
         QRect(0, 0, 1600, 1200)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SecondaryWindowKeeper::placement(c.main, c.size, screen), c.expected);
    }
}

class KeeperWindows : public testing::Test
{
protected:
    void SetUp() override
    {
        main.setGeometry(200, 100, 900, 600);
        main.show();
        QApplication::processEvents();
    }
    QMainWindow main;
    SecondaryWindowKeeper *keeper = new SecondaryWindowKeeper(&main);
};

TEST_F(KeeperWindows, AnUnplacedWindowOpensOverTheMainWindowOnce)
{
    QWidget preferences;
    preferences.resize(300, 200);
    EXPECT_TRUE(keeper->isSecondary(&preferences));
    preferences.show();
    QApplication::processEvents();
    const QRect mainFrame = main.frameGeometry();
    EXPECT_NEAR(preferences.frameGeometry().center().x(), mainFrame.center().x(), 2);
    EXPECT_GT(preferences.frameGeometry().top(), mainFrame.top());
    EXPECT_TRUE(mainFrame.contains(preferences.frameGeometry().topLeft()));

    // Moved by the user, hidden and shown again: it stays where it was.
    preferences.move(10, 20);
    preferences.hide();
    preferences.show();
    QApplication::processEvents();
    EXPECT_EQ(preferences.pos(), QPoint(10, 20));
}

TEST_F(KeeperWindows, AWindowPlacedByItsControllerStaysThere)
{
    QWidget log;
    log.setGeometry(20, 30, 300, 200);
    log.show();
    QApplication::processEvents();
    EXPECT_EQ(log.geometry().topLeft(), QPoint(20, 30));
}

TEST_F(KeeperWindows, CtrlWClosesSecondaryWindowsOnly)
{
    QWidget stores;
    stores.resize(300, 200);
    stores.show();
    QApplication::processEvents();
    ASSERT_TRUE(stores.isVisible());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendEvent(&stores, &press);
    EXPECT_FALSE(stores.isVisible());

    // The main window and a modal dialog keep theirs.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendEvent(&main, &again);
    EXPECT_TRUE(main.isVisible());
    QDialog modal(&main);
    modal.setModal(true);
    EXPECT_FALSE(keeper->isSecondary(&modal));
    QDialog floating;
    EXPECT_TRUE(keeper->isSecondary(&floating));
    // Other keys pass.
    stores.show();
    QKeyEvent other(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    QApplication::sendEvent(&stores, &other);
    EXPECT_TRUE(stores.isVisible());
}

} // namespace
