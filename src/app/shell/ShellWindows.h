#pragma once
// The Qt side of the application delegate's interfaces: the scheduler on the
// event loop, the progress panel window, the overlay windows over the main
// window, and the main window that stands until the shipment window exists.
#include "app/shell/LaunchServices.h"

#include <QHash>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;

// Delayed calls and timers on the event loop of the thread that made it;
// everything pending ends with the object.
class QtScheduler : public QObject, public Scheduler
{
public:
    explicit QtScheduler(QObject *parent = nullptr) : QObject(parent) {}
    void callAfter(double seconds, std::function<void()> call) override;
    void callEvery(double seconds, std::function<void()> call) override;
};

// A small window with the text and a busy bar. The bar moves while the event
// loop runs, which it does while the program waits for a server (requests of
// the main thread wait in a local event loop that drops the user's input, so
// the panel stands in front of a program that answers nothing but repaints).
// Shown over an application-modal window, it is that window's transient, so
// that its keys (the Quit command's, which a wait holds) are not blocked.
class ProgressPanelWindow : public QWidget, public ProgressPanel
{
public:
    explicit ProgressPanelWindow(QWidget *mainWindow = nullptr);

    void setMainWindow(QWidget *mainWindow) { m_mainWindow = mainWindow; }
    QString text() const;
    bool spinnerRunning() const;

    bool isVisible() const override { return QWidget::isVisible(); }
    void setTitle(const QString &title) override { setWindowTitle(title); }
    void setText(const QString &text) override;
    QString shownText() const override { return text(); }
    void centreOnScreen() override;
    void orderFront(bool makeKey) override;
    void orderAboveMainWindow() override;
    void orderOut() override { hide(); }
    void startSpinner() override;
    void stopSpinner() override;
    void paintOnScreen() override;
    // The bar as a measure: value of maximum (the stamp purchase's k of n).
    void setProgress(int value, int maximum);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Made a transient of the application-modal window standing when it is
    // shown or when such a window comes (so that the toolkit does not block
    // its input), and given back the transient parent it had once it is
    // shown with no such window standing.
    void stayOutsideModalBlock();

    QPointer<QWidget> m_mainWindow;
    QPointer<QWindow> m_ownTransientParent;
    bool m_transientForModal = false;
    bool m_watchingBlocks = false;
    QLabel *m_text = nullptr;
    QProgressBar *m_spinner = nullptr;
};

// The launch's progress panel, made when it is first asked for: laying out
// its text is the program's first use of fonts, which the start then meets
// as late as it can.
class LazyProgressPanel final : public ProgressPanel
{
public:
    void setMainWindow(QWidget *mainWindow);
    // Called once, just before the window is made (the start waits there
    // for work done beside it that the window needs).
    void setBeforeFirstUse(std::function<void()> call) { m_beforeFirstUse = std::move(call); }
    // The panel's window, or null while it was never needed.
    ProgressPanelWindow *existingWindow() const { return m_window.get(); }

    bool isVisible() const override { return m_window && m_window->isVisible(); }
    void setTitle(const QString &title) override { window().setTitle(title); }
    void setText(const QString &text) override { window().setText(text); }
    QString shownText() const override { return m_window ? m_window->text() : QString(); }
    void centreOnScreen() override { window().centreOnScreen(); }
    void orderFront(bool makeKey) override { window().orderFront(makeKey); }
    void orderAboveMainWindow() override { window().orderAboveMainWindow(); }
    void orderOut() override
    {
        if (m_window)
            m_window->orderOut();
    }
    void startSpinner() override { window().startSpinner(); }
    void stopSpinner() override
    {
        if (m_window)
            m_window->stopSpinner();
    }
    void paintOnScreen() override
    {
        if (m_window)
            m_window->paintOnScreen();
    }

private:
    ProgressPanelWindow &window();

    QPointer<QWidget> m_mainWindow;
    std::function<void()> m_beforeFirstUse;
    std::unique_ptr<ProgressPanelWindow> m_window;
};

// Overlay windows: frameless, translucent tool windows showing a bundle
// image, kept above the main window. An overlay opens where it is asked to,
// moved as little as needed to stay inside the screen and below the main
// window's menu bar.
class OverlayWindows : public OverlayHost
{
public:
    explicit OverlayWindows(QWidget *mainWindow = nullptr) : m_mainWindow(mainWindow) {}
    void setMainWindow(QWidget *mainWindow) { m_mainWindow = mainWindow; }
    // The overlay's window (null when it is gone).
    QWidget *overlayWindow(OverlayId overlay) const { return m_windows.value(overlay); }

    bool hasMainWindow() const override { return m_mainWindow; }
    std::optional<OverlayId> firstChildOverlay() const override;
    std::optional<QPointF> pieceSizePopupBottomLeft() const override;
    std::optional<QRectF> mainWindowFrame() const override;
    QSizeF imageSize(const QString &imageName) const override;
    OverlayId openOverlay(const QString &imageName, const QPointF &topLeft, std::function<void()> clicked) override;
    void setOverlayAlpha(OverlayId overlay, double alpha) override;
    void detachOverlay(OverlayId overlay) override;
    void closeOverlay(OverlayId overlay) override;

private:
    QPointer<QWidget> m_mainWindow;
    QHash<OverlayId, QPointer<QWidget>> m_windows;
    QList<OverlayId> m_attached;
    OverlayId m_next = 1;
};

// The secondary windows (preferences, scale set-up, web stores, the mailing
// log, ...) as a Linux program keeps them, watching the whole application: a
// window that nothing placed (no saved frame, not centred by its controller)
// opens the first time over the main window, centred across it a little
// below its top (below its menu bar and toolbar) and kept on the main
// window's screen, never at the screen's corner over the main window's menu
// bar; one taller than the room left below is made shorter, down to its
// minimum height, rather than raised over the menus. Ctrl+W (the platform's
// Close keys) closes the window that has the keyboard unless it is the main
// window or a modal dialog.
class SecondaryWindowKeeper : public QObject
{
public:
    // Watches the application from now on; ends with the main window.
    explicit SecondaryWindowKeeper(QWidget *mainWindow);

    // Where a window of that frame size opens for a main window of that
    // frame on a screen of that available area; a window that can be as
    // short as minimumHeight is shortened to fit below the main window's
    // menus (never shorter than that).
    static QRect placement(const QRect &mainFrame, const QSize &size, const QRect &available, int minimumHeight);
    static QRect placement(const QRect &mainFrame, const QSize &size, const QRect &available)
    {
        return placement(mainFrame, size, available, size.height());
    }
    // Moves the window (and shortens it, as above) to where it opens over
    // the window `over` (the main window, or the window a command came
    // from). A window moved so is not moved again by the keeper.
    static void placeOverWindow(QWidget *window, const QWidget *over);
    // Whether the keeper places and closes the window.
    bool isSecondary(const QWidget *window) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_mainWindow;
};

class QVMenuActions;
class QVXController;

// The application's main window: the shipment window (MasterWindow) over a
// controller made from the application delegate's services; its
// responder-chain toolbar items go to the application's actions. In the
// stamps edition its toolbar starts from the stamp window's stored mode and
// then follows the stamp window's mode changes.
QMainWindow *makeMainWindow(QVXController &delegate, std::shared_ptr<Scheduler> scheduler, QVMenuActions &actions);

// The mode the stamp window opens in: its stored TessaroModeDefaultsKey when that is
// rolls (2), else sheets (1).
int storedStampWindowMode();

// A main window with its title, menu bar place and an empty content area
// (for tests of the shell that need no shipment window).
class PlaceholderMainWindow : public QMainWindow
{
public:
    explicit PlaceholderMainWindow(QWidget *parent = nullptr);
};
