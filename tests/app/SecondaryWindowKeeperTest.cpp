// SecondaryWindowKeeper: a secondary window that nothing placed opens over
// the main window (centred across it, below its top, kept on the screen,
// shortened rather than raised over the main window's menus), one that was
// placed stays where it was put, and Ctrl+W closes a secondary window but
// never the main window nor a modal dialog.
#include "app/shell/ShellWindows.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

TEST(SecondaryWindowKeeper, PlacementIsOverTheMainWindowAndOnTheScreen)
{
    const QRect screen(0, 0, 1400, 1000);
    // A minimum height of -1: a window that keeps its height.
    struct Case {
        const char *what;
        QRect main;
        QSize size;
        int minimumHeight;
        QRect expected;
    } cases[] = {
        {"centred across the main window, below its top", QRect(100, 50, 1000, 700), QSize(400, 300), -1,
         QRect(400, 130, 400, 300)},
        {"wider than the main window", QRect(300, 100, 400, 400), QSize(600, 200), -1, QRect(200, 180, 600, 200)},
        {"past the right and bottom edges", QRect(1000, 800, 600, 400), QSize(500, 400), -1, QRect(900, 600, 500, 400)},
        {"past the left and top edges", QRect(-500, -300, 400, 200), QSize(500, 400), -1, QRect(0, 0, 500, 400)},
        {"bigger than the screen: the title bar stays on it", QRect(0, 0, 1400, 1000), QSize(1600, 1200), -1,
         QRect(0, 0, 1600, 1200)},
        // The mailing log (1000 by 620) over a main window low on the screen.
        {"just the room below the menus: its own height", QRect(200, 300, 940, 610), QSize(1000, 620), 300,
         QRect(170, 380, 1000, 620)},
        {"taller than the room below the menus: shortened", QRect(200, 500, 940, 480), QSize(1000, 620), 300,
         QRect(170, 580, 1000, 420)},
        {"shortened down to its minimum, then raised", QRect(200, 800, 940, 180), QSize(1000, 620), 300,
         QRect(170, 700, 1000, 300)},
        {"room enough: its own height", QRect(200, 100, 940, 610), QSize(1000, 620), 300, QRect(170, 180, 1000, 620)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.minimumHeight < 0 ? SecondaryWindowKeeper::placement(c.main, c.size, screen)
                                      : SecondaryWindowKeeper::placement(c.main, c.size, screen, c.minimumHeight),
                  c.expected);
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

// A tall window that can be shorter (the mailing log) opens below the main
// window's menus, shortened to the screen; its title bar never covers the
// main window's menu bar.
TEST_F(KeeperWindows, ATallWindowIsShortenedRatherThanRaisedOverTheMenus)
{
    const QRect available = main.screen()->availableGeometry();
    main.setGeometry(available.left() + 20, available.bottom() - 420, 700, 400);
    main.menuBar()->addMenu(QStringLiteral("File"));
    QApplication::processEvents();
    QWidget log;
    log.setMinimumHeight(150);
    log.resize(1000, 620);
    log.show();
    QApplication::processEvents();
    const QRect menus(main.menuBar()->mapToGlobal(QPoint(0, 0)), main.menuBar()->size());
    EXPECT_GE(log.frameGeometry().top(), main.frameGeometry().top() + 80);
    EXPECT_FALSE(log.frameGeometry().intersects(menus));
    EXPECT_LE(log.frameGeometry().bottom(), available.bottom());
    EXPECT_LT(log.height(), 620);
    EXPECT_GE(log.height(), 150);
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
