// The Qt side of the delegate's interfaces: the progress panel paints its
// text and its bar turns only when asked, the overlay windows are frameless
// translucent tool windows over the main window that fade through their
// opacity, and the scheduler runs delayed and repeating calls. The windows
// are rendered to PNG files in the build folder for a look.
#include "app/shell/QVXController.h"
#include "app/shell/ShellWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

QString shotPath(const char *name) { return QStringLiteral(TOLVANE_BINARY_DIR "/tests/app/") + QLatin1String(name); }

void waitFor(const std::function<bool()> &done, int milliseconds = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The Size Guide shown over a main window by the controller, as the View
// menu shows it.
struct GuideShownOver {
    explicit GuideShownOver(QWidget *main)
        : overlays(main), controller(QVXControllerHooks{}, std::make_shared<QtScheduler>())
    {
        controller.setOverlayHost(&overlays);
        controller.showOverlay();
        shown = overlays.firstChildOverlay();
    }
    QWidget *window() const { return shown ? overlays.overlayWindow(*shown) : nullptr; }

    OverlayWindows overlays;
    QVXController controller;
    std::optional<OverlayHost::OverlayId> shown;
};

} // namespace

// The launch's panel is made only when something is to be shown: hiding,
// stopping and asking whether it shows make no window, and the call the start
// waits in runs once, before the window is made.
TEST(ShellWindows, LazyProgressPanelMakesItsWindowOnFirstUse)
{
    PlaceholderMainWindow main;
    LazyProgressPanel panel;
    panel.setMainWindow(&main);
    int waited = 0;
    bool windowExistedWhileWaiting = true;
    panel.setBeforeFirstUse([&] {
        ++waited;
        windowExistedWhileWaiting = panel.existingWindow() != nullptr;
    });
    EXPECT_FALSE(panel.isVisible());
    panel.stopSpinner();
    panel.orderOut();
    EXPECT_EQ(panel.existingWindow(), nullptr);
    EXPECT_EQ(waited, 0);

    panel.setText(QStringLiteral("Initializing") + QChar(0x2026));
    ASSERT_NE(panel.existingWindow(), nullptr);
    EXPECT_EQ(waited, 1);
    EXPECT_FALSE(windowExistedWhileWaiting);
    panel.centreOnScreen();
    panel.orderFront(true);
    panel.startSpinner();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.existingWindow()->spinnerRunning());
    EXPECT_EQ(panel.existingWindow()->text(), QStringLiteral("Initializing") + QChar(0x2026));
    panel.setTitle(QStringLiteral("Tolvane"));
    EXPECT_EQ(panel.existingWindow()->windowTitle(), QStringLiteral("Tolvane"));
    panel.stopSpinner();
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.existingWindow()->spinnerRunning());
    EXPECT_EQ(waited, 1);
}

TEST(ShellWindows, ProgressPanelPaintsItsTextAndTurnsOnlyWhenAsked)
{
    PlaceholderMainWindow main;
    main.show();
    ProgressPanelWindow panel(&main);
    EXPECT_FALSE(panel.isVisible());
    panel.setText(QStringLiteral("Contacting the postage server") + QChar(0x2026));
    panel.centreOnScreen();
    panel.orderFront(true);
    panel.startSpinner();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.spinnerRunning());
    EXPECT_EQ(panel.text(), QStringLiteral("Contacting the postage server") + QChar(0x2026));
    const QImage shot = panel.grab().toImage();
    ASSERT_TRUE(shot.save(shotPath("progress-panel.png")));
    // Something was painted besides the background: the text.
    const QRgb background = shot.pixel(1, 1);
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            differing += shot.pixel(x, y) != background;
    EXPECT_GT(differing, 50);

    // A text of several lines set while the panel shows (a wait that says
    // how to leave it) is shown whole, the panel where it stood; a short one
    // again gives the panel back its height.
    const auto *label = panel.findChild<QLabel *>();
    ASSERT_TRUE(label);
    QApplication::processEvents();
    const QRect shortFrame = panel.geometry();
    panel.setText(QStringLiteral("The print queue Tolvane_PDF is full. Waiting for room") + QChar(0x2026) +
                  QStringLiteral("\n\nTo stop waiting, choose Quit (Ctrl+Q): the job is not printed, and what was "
                                 "paid for stays in the mailing log."));
    QApplication::processEvents();
    EXPECT_GT(panel.height(), shortFrame.height());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_EQ(panel.geometry().center().y(), shortFrame.center().y());
    ASSERT_TRUE(panel.grab().toImage().save(shotPath("progress-panel-long.png")));
    panel.setText(QStringLiteral("Contacting the postage server") + QChar(0x2026));
    QApplication::processEvents();
    EXPECT_EQ(panel.height(), shortFrame.height());

    panel.stopSpinner();
    EXPECT_FALSE(panel.spinnerRunning());
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());
}

// A text of several lines set while the panel is hidden (a wait for the
// journal's turn, told before the panel shows again) is shown whole once the
// panel shows: the panel took the height the text needs when the text came.
TEST(ShellWindows, ProgressPanelShowsWholeATextSetWhileItWasHidden)
{
    PlaceholderMainWindow main;
    main.show();
    ProgressPanelWindow panel(&main);
    panel.setText(QStringLiteral("Buying postage") + QChar(0x2026));
    panel.centreOnScreen();
    panel.orderFront(false);
    QApplication::processEvents();
    const QRect shortFrame = panel.geometry();
    panel.orderOut();
    ASSERT_FALSE(panel.isVisible());
    panel.setText(QStringLiteral("Another program is writing the purchase journal. Waiting for its turn") +
                  QChar(0x2026) + QStringLiteral("\n\nTo stop waiting, choose Quit (Ctrl+Q): nothing is bought."));
    panel.orderFront(false);
    QApplication::processEvents();
    const auto *label = panel.findChild<QLabel *>();
    ASSERT_TRUE(label);
    ASSERT_TRUE(panel.grab().toImage().save(shotPath("progress-panel-shown-after-text.png")));
    EXPECT_GT(panel.height(), shortFrame.height());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_EQ(panel.geometry().center().y(), shortFrame.center().y());
    panel.orderOut();
}

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

// The text changes several times a piece while the program waits for a
// server: each new text is painted at once (the caller blocks the event
// loop next), and the turning spinner beside it only when the panel took
// another size for the text. Counted between the call and its return, with
// no event handled meanwhile.
TEST(ShellWindows, ProgressPanelPaintsANewTextAtOnceAndItsSpinnerOnlyWhenThePanelChangesSize)
{
    PlaceholderMainWindow main;
    main.show();
    ProgressPanelWindow panel(&main);
    panel.setText(QStringLiteral("Contacting the postage server") + QChar(0x2026));
    panel.centreOnScreen();
    panel.orderFront(true);
    panel.startSpinner();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    auto *label = panel.findChild<QLabel *>();
    auto *spinner = panel.findChild<QProgressBar *>();
    ASSERT_TRUE(label && spinner);
    PaintCounter textPaints(label);
    PaintCounter spinnerPaints(spinner);

    struct Step {
        const char *what;
        QString text;
        bool resized;
    };
    const QString longText = QStringLiteral("The print queue Tolvane_PDF is full. Waiting for room") + QChar(0x2026) +
        QStringLiteral("\n\nTo stop waiting, choose Quit (Ctrl+Q): the job is not printed, and what was paid for "
                       "stays in the mailing log.");
    const std::vector<Step> steps = {
        {"another line of text", QStringLiteral("Printing") + QChar(0x2026), false},
        {"the same text again", QStringLiteral("Printing") + QChar(0x2026), false},
        {"a text of several lines", longText, true},
        {"another text of as many lines", longText + QStringLiteral(" Again."), false},
        {"one line again", QStringLiteral("Writing the mailing log") + QChar(0x2026), true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        QApplication::processEvents();
        const int height = panel.height();
        textPaints.paints = 0;
        spinnerPaints.paints = 0;
        panel.setText(step.text);
        EXPECT_GE(textPaints.paints, 1);
        EXPECT_EQ(panel.height() != height, step.resized);
        if (step.resized)
            EXPECT_GE(spinnerPaints.paints, 1);
        else
            EXPECT_EQ(spinnerPaints.paints, 0);
    }
    panel.orderOut();
}

// Keys reach the panel through the window system, as a person's do, also
// while an application-modal window stands (the Buy Postage sheet whose
// purchase the panel shows), whether it stood when the panel showed or came
// after: the toolkit drops the keys of a window such a window blocks, the
// Quit command's among them, before any filter of the program sees them.
TEST(ShellWindows, ProgressPanelTakesItsKeysOverAnApplicationModalWindow)
{
    struct KeyCounter : QObject {
        QObject *window = nullptr;
        int presses = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == window && event->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent *>(event)->key() == Qt::Key_Q)
                ++presses;
            return false;
        }
    } counter;
    ProgressPanelWindow panel;
    QDialog sheet;
    sheet.setWindowModality(Qt::ApplicationModal);
    qApp->installEventFilter(&counter);
    const struct {
        const char *name;
        bool modalBefore;
        bool modalAfter;
    } cases[] = {{"shown over the modal sheet", true, true},
                 {"shown with no modal window", false, false},
                 {"standing when the modal sheet comes", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sheet.setVisible(c.modalBefore);
        panel.orderAboveMainWindow();
        sheet.setVisible(c.modalAfter);
        ASSERT_EQ(QGuiApplication::modalWindow() != nullptr, c.modalAfter);
        ASSERT_TRUE(panel.windowHandle());
        counter.window = panel.windowHandle();
        counter.presses = 0;
        QTest::keyClick(panel.windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(counter.presses, 1);
        panel.orderOut();
        sheet.hide();
    }
    qApp->removeEventFilter(&counter);
}

TEST(ShellWindows, AnAlertOfThePanelsOwnWaitTakesTheKeysAndClosesWithoutALoopOfParents)
{
    // The panel stands over the modal sheet (a purchase under way); the
    // settlement's alert comes over the panel, its transient. The panel is
    // not made the alert's transient in turn (a loop the toolkit searched
    // for ever when the alert closed), and the alert closes.
    ProgressPanelWindow panel;
    QDialog sheet;
    sheet.setWindowModality(Qt::ApplicationModal);
    sheet.show();
    panel.orderAboveMainWindow();
    ASSERT_TRUE(panel.windowHandle());
    auto *alert = new QDialog(&panel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::ApplicationModal);
    QPointer<QDialog> alive(alert);
    alert->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(QGuiApplication::modalWindow(), alert->windowHandle());
    EXPECT_NE(panel.windowHandle()->transientParent(), alert->windowHandle());
    EXPECT_TRUE(panel.windowHandle()->isAncestorOf(alert->windowHandle(), QWindow::IncludeTransients));
    alert->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(alive.isNull());
    panel.orderOut();
    sheet.hide();
}

TEST(ShellWindows, OverlayIsAFramelessTranslucentToolWindowThatFades)
{
    PlaceholderMainWindow main;
    auto *popup = new QComboBox(main.centralWidget());
    popup->setObjectName(QStringLiteral("pieceSizePopup"));
    popup->move(420, 80);
    main.show();
    OverlayWindows overlays(&main);
    ASSERT_TRUE(overlays.hasMainWindow());
    ASSERT_TRUE(overlays.pieceSizePopupBottomLeft().has_value());
    EXPECT_EQ(*overlays.pieceSizePopupBottomLeft(), QPointF(popup->mapToGlobal(QPoint(0, popup->height()))));
    EXPECT_EQ(overlays.imageSize(QStringLiteral("hoverthing")), QSizeF(440, 360));
    EXPECT_EQ(overlays.imageSize(QStringLiteral("no such image")), QSizeF());

    int clicks = 0;
    const auto id = overlays.openOverlay(QStringLiteral("hoverthing"), QPointF(30, 40), [&] { ++clicks; });
    QWidget *window = overlays.overlayWindow(id);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->windowType(), Qt::Tool);
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window->parentWidget(), &main);
    EXPECT_EQ(window->size(), QSize(440, 360));
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    EXPECT_EQ(overlays.firstChildOverlay(), id);
    ASSERT_TRUE(window->grab().toImage().save(shotPath("overlay-hoverthing.png")));

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    EXPECT_EQ(clicks, 1);

    overlays.setOverlayAlpha(id, 0.5);
    EXPECT_NEAR(window->windowOpacity(), 0.5, 0.01);
    overlays.detachOverlay(id);
    EXPECT_EQ(overlays.firstChildOverlay(), std::nullopt);
    overlays.closeOverlay(id);
    waitFor([&] { return overlays.overlayWindow(id) == nullptr; });
    EXPECT_EQ(overlays.overlayWindow(id), nullptr);
    overlays.setOverlayAlpha(id, 0.2); // gone: nothing happens
}

TEST(ShellWindows, OverlayStaysInsideTheScreen)
{
    PlaceholderMainWindow main;
    main.show();
    OverlayWindows overlays(&main);
    const QRect room = main.screen()->availableGeometry();
    const QSize size(440, 360);
    ASSERT_GE(room.width(), size.width());
    ASSERT_GE(room.height(), size.height());
    const struct {
        const char *what;
        QPoint asked;
        QPoint expected;
    } cases[] = {
        {"inside stays", room.topLeft() + QPoint(5, 7), room.topLeft() + QPoint(5, 7)},
        {"over the top edge", room.topLeft() + QPoint(20, -150), room.topLeft() + QPoint(20, 0)},
        {"over the left edge", room.topLeft() + QPoint(-351, 10), room.topLeft() + QPoint(0, 10)},
        {"over the bottom right", room.bottomRight() - QPoint(10, 10),
         room.bottomRight() + QPoint(1, 1) - QPoint(size.width(), size.height())},
    };
    for (const auto &c : cases) {
        const auto id = overlays.openOverlay(QStringLiteral("hoverthing"), QPointF(c.asked), {});
        QWidget *window = overlays.overlayWindow(id);
        ASSERT_NE(window, nullptr) << c.what;
        EXPECT_EQ(window->pos(), c.expected) << c.what;
        overlays.closeOverlay(id);
    }
}

// The size guide's bottom-left corner goes 351 px left of and 160 px below
// the bottom-left corner of the piece-size pop-up. Near the top of the main
// window that would put the guide over the window's menu bar: there it stops
// below the menu bar, as the guide on a desktop whose menu bar is the
// screen's never covers it.
TEST(ShellWindows, SizeGuideSitsLeftOfAndBelowThePieceSizePopUp)
{
    const struct {
        const char *what;
        QPoint popupInWindow;
        bool belowMenuBar; // else exactly where the pop-up puts it
    } cases[] = {
        {"pop-up low in the window", QPoint(400, 250), false},
        {"pop-up near the top", QPoint(400, 20), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PlaceholderMainWindow main;
        QMenuBar *menus = main.menuBar();
        menus->addMenu(QStringLiteral("Help"));
        auto *popup = new QComboBox(main.centralWidget());
        popup->setObjectName(QStringLiteral("pieceSizePopup"));
        popup->move(c.popupInWindow);
        main.show();
        ASSERT_TRUE(menus->isVisible());
        GuideShownOver shown(&main);
        QWidget *guide = shown.window();
        ASSERT_NE(guide, nullptr);

        const QPoint popupCorner = popup->mapToGlobal(QPoint(0, popup->height()));
        const QPoint guideCorner = guide->geometry().bottomLeft() + QPoint(0, 1);
        const int menuBarBottom = menus->mapToGlobal(QPoint(0, menus->height())).y();
        const QRect room = main.screen()->availableGeometry();
        ASSERT_GE(popupCorner.x() - 351, room.left());
        ASSERT_LE(popupCorner.y() + 160, room.bottom() + 1);
        EXPECT_EQ(guideCorner.x(), popupCorner.x() - 351);
        if (c.belowMenuBar) {
            ASSERT_LT(popupCorner.y() + 160 - guide->height(), menuBarBottom);
            EXPECT_EQ(guide->y(), menuBarBottom);
        } else {
            EXPECT_EQ(guideCorner.y(), popupCorner.y() + 160);
        }
        EXPECT_FALSE(guide->geometry().intersects(QRect(menus->mapToGlobal(QPoint(0, 0)), menus->size())));
        shown.overlays.closeOverlay(*shown.shown);
    }
}

TEST(ShellWindows, DelegateTogglesTheRealOverlay)
{
    PlaceholderMainWindow main;
    main.show();
    GuideShownOver shown(&main);
    QPointer<QWidget> window = shown.window();
    ASSERT_FALSE(window.isNull());
    shown.controller.showOverlay(); // fades it away
    waitFor([&] { return window.isNull(); });
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(shown.overlays.firstChildOverlay(), std::nullopt);
}

TEST(ShellWindows, SchedulerRunsDelayedAndRepeatingCalls)
{
    QtScheduler scheduler;
    QStringList order;
    scheduler.callAfter(0.05, [&] { order << QStringLiteral("later"); });
    scheduler.callAfter(0, [&] { order << QStringLiteral("next pass"); });
    int ticks = 0;
    scheduler.callEvery(0.01, [&] { ++ticks; });
    EXPECT_TRUE(order.isEmpty()); // nothing runs before the event loop
    waitFor([&] { return order.size() == 2 && ticks >= 3; });
    EXPECT_EQ(order, (QStringList{QStringLiteral("next pass"), QStringLiteral("later")}));
    EXPECT_GE(ticks, 3);
}

TEST(ShellWindows, MainWindowAndPanelTogetherForALook)
{
    PlaceholderMainWindow main;
    main.show();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Tolvane for Mac"));
    ASSERT_TRUE(main.grab().toImage().save(shotPath("main-window.png")));
}
