#include "app/shell/ShellWindows.h"
#include "app/shell/CustomsRegistration.h"
#include "services/QVServicesDefaultsKeys.h"
#include "stamps/TessaroDefaultsKeys.h"

#include "app/mainwindow/MasterControllerPeersWiring.h"
#include "app/mainwindow/MasterControllerWiring.h"
#include "app/mainwindow/MasterWindow.h"
#include "app/shell/QVMenus.h"
#include "app/shell/QVXController.h"
#include "app/windows/StampWindowWiring.h"
#include "devices/setup/QVScaleSetupController.h"
#include "platform/Bundle.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <algorithm>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <utility>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

// ---- Scheduler --------------------------------------------------------------

void QtScheduler::callAfter(double seconds, std::function<void()> call)
{
    QTimer::singleShot(std::max(0, int(seconds * 1000 + 0.5)), this, std::move(call));
}

void QtScheduler::callEvery(double seconds, std::function<void()> call)
{
    auto *timer = new QTimer(this);
    timer->setInterval(std::max(1, int(seconds * 1000 + 0.5)));
    QObject::connect(timer, &QTimer::timeout, this, std::move(call));
    timer->start();
}

// ---- Progress panel ---------------------------------------------------------

namespace {

// How long a panel shown is waited for to be on the screen, at most.
constexpr int kPaintOnScreenWaitMs = 2000;

} // namespace

ProgressPanelWindow::ProgressPanelWindow(QWidget *mainWindow)
    : QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint), m_mainWindow(mainWindow)
{
    setWindowTitle(QVProductName);
    auto *layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setMinimumWidth(320);
    m_text->setWordWrap(true);
    m_spinner = new QProgressBar(this);
    m_spinner->setRange(0, 1);
    m_spinner->setValue(0);
    m_spinner->setTextVisible(false);
    layout->addWidget(m_text);
    layout->addWidget(m_spinner);
    adjustSize();
}

QString ProgressPanelWindow::text() const { return m_text->text(); }

bool ProgressPanelWindow::spinnerRunning() const { return m_spinner->maximum() == 0; }

void ProgressPanelWindow::setText(const QString &text)
{
    // Taken before the new text's layout can move the panel's lower edge.
    const QPoint centre = geometry().center();
    m_text->setText(text);
    // A text of more or fewer lines than the one the panel was laid out
    // for: the panel takes the height the text needs at its width, so that
    // no line is cut, and keeps its centre where it stood; a hidden panel
    // too, so that it shows the text whole when it shows again.
    const bool shown = QWidget::isVisible();
    const QRect textFrame = m_text->geometry();
    layout()->activate();
    const int height = std::max(heightForWidth(width()), minimumSizeHint().height());
    bool resized = false;
    if (height > 0 && (height != this->height() || geometry().center() != centre)) {
        QRect frame = geometry();
        frame.setHeight(height);
        frame.moveCenter(centre);
        setGeometry(frame);
        layout()->activate();
        resized = true;
    }
    if (!shown)
        return;
    // The caller is about to block the event loop: paint now. Only the text
    // changed unless the panel or its text moved or took another size: the
    // spinner beside it is not painted again (a progress bar's paint costs
    // more than the text's, and the text changes several times a piece).
    if (resized || m_text->geometry() != textFrame)
        repaint();
    else
        m_text->repaint();
}

void ProgressPanelWindow::centreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    adjustSize();
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void ProgressPanelWindow::stayOutsideModalBlock()
{
    // A panel shown while an application-modal window stands (the Buy
    // Postage sheet whose purchase is under way) belongs to that window's
    // session: the toolkit would otherwise drop every key pressed in it,
    // the Quit command's among them, before anything of the program saw it.
    create();
    QWindow *panel = windowHandle();
    QWindow *modal = QGuiApplication::modalWindow();
    if (!panel || modal == panel)
        return;
    // A modal window that comes while the panel stands blocks it as well.
    if (!m_watchingBlocks) {
        m_watchingBlocks = true;
        panel->installEventFilter(this);
    }
    // An alert that the panel's own wait puts up (its transient parent is
    // the panel) stands above the panel and takes the keys itself: the
    // panel made its transient in turn would close a loop of transient
    // parents, in which the toolkit searches for ever once the alert
    // closes.
    if (modal && panel->isAncestorOf(modal, QWindow::IncludeTransients))
        return;
    if (modal && modal->modality() == Qt::ApplicationModal) {
        if (!m_transientForModal)
            m_ownTransientParent = panel->transientParent();
        m_transientForModal = true;
        panel->setTransientParent(modal);
    } else if (m_transientForModal) {
        m_transientForModal = false;
        panel->setTransientParent(m_ownTransientParent);
    }
}

bool ProgressPanelWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowBlocked && watched == windowHandle())
        stayOutsideModalBlock();
    return QWidget::eventFilter(watched, event);
}

void ProgressPanelWindow::orderFront(bool makeKey)
{
    stayOutsideModalBlock();
    show();
    raise();
    if (makeKey)
        activateWindow();
    repaint();
}

void ProgressPanelWindow::orderAboveMainWindow()
{
    stayOutsideModalBlock();
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    raise();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    repaint();
}

void ProgressPanelWindow::paintOnScreen()
{
    if (!QWidget::isVisible())
        return;
    // Until the system has put the window up, a paint goes nowhere.
    QElapsedTimer waited;
    waited.start();
    waitOnMainThreadWithoutInput(
        [&] { return testAttribute(Qt::WA_Mapped) || waited.hasExpired(kPaintOnScreenWaitMs); }, 10);
    repaint();
}

void ProgressPanelWindow::startSpinner() { m_spinner->setRange(0, 0); }

void ProgressPanelWindow::setProgress(int value, int maximum)
{
    m_spinner->setRange(0, maximum);
    m_spinner->setValue(qBound(0, value, maximum));
    if (QWidget::isVisible())
        m_spinner->repaint();
}

void ProgressPanelWindow::stopSpinner()
{
    m_spinner->setRange(0, 1);
    m_spinner->setValue(0);
}

void LazyProgressPanel::setMainWindow(QWidget *mainWindow)
{
    m_mainWindow = mainWindow;
    if (m_window)
        m_window->setMainWindow(mainWindow);
}

ProgressPanelWindow &LazyProgressPanel::window()
{
    if (!m_window) {
        if (const std::function<void()> call = std::exchange(m_beforeFirstUse, {}))
            call();
        m_window = std::make_unique<ProgressPanelWindow>(m_mainWindow);
    }
    return *m_window;
}

// ---- Overlays ---------------------------------------------------------------

namespace {

QPixmap overlayImage(const QString &name)
{
    const QString path = Bundle::pathForResource(name, QStringLiteral("png"));
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

class OverlayWindow : public QLabel
{
public:
    OverlayWindow(const QPixmap &image, QWidget *mainWindow, std::function<void()> clicked)
        : QLabel(mainWindow,
                 Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
          m_clicked(std::move(clicked))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setScaledContents(false);
        setPixmap(image);
        setFixedSize(image.size());
        setWindowOpacity(1.0);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_clicked)
            m_clicked();
    }

private:
    std::function<void()> m_clicked;
};

} // namespace

std::optional<OverlayHost::OverlayId> OverlayWindows::firstChildOverlay() const
{
    for (OverlayId id : m_attached) {
        if (m_windows.value(id))
            return id;
    }
    return std::nullopt;
}

std::optional<QPointF> OverlayWindows::pieceSizePopupBottomLeft() const
{
    if (!m_mainWindow)
        return std::nullopt;
    const QWidget *popup = m_mainWindow->findChild<QWidget *>(QStringLiteral("pieceSizePopup"));
    if (!popup)
        return std::nullopt;
    return QPointF(popup->mapToGlobal(QPoint(0, popup->height())));
}

std::optional<QRectF> OverlayWindows::mainWindowFrame() const
{
    if (!m_mainWindow)
        return std::nullopt;
    return QRectF(m_mainWindow->frameGeometry());
}

QSizeF OverlayWindows::imageSize(const QString &imageName) const
{
    const QPixmap image = overlayImage(imageName);
    return image.isNull() ? QSizeF() : QSizeF(image.size());
}

OverlayHost::OverlayId OverlayWindows::openOverlay(const QString &imageName, const QPointF &topLeft,
                                                   std::function<void()> clicked)
{
    const OverlayId id = m_next++;
    auto *window = new OverlayWindow(overlayImage(imageName), m_mainWindow, std::move(clicked));
    // Placed by the pop-up of a main window near the top of the screen, the
    // overlay would hang over the screen's top edge and lose its title: it is
    // kept inside the screen the main window is on. The main window's menu
    // bar is the program's menu bar (on a desktop whose menu bar is the
    // screen's, the screen's room already leaves it out): the overlay stays
    // below it.
    QPoint position = topLeft.toPoint();
    if (const QScreen *screen = m_mainWindow ? m_mainWindow->screen() : nullptr) {
        QRect room = screen->availableGeometry();
        const auto *main = qobject_cast<const QMainWindow *>(m_mainWindow.data());
        if (const QWidget *menus = main ? main->menuWidget() : nullptr; menus && menus->isVisible())
            room.setTop(std::max(room.top(), menus->mapToGlobal(QPoint(0, menus->height())).y()));
        position.setX(std::max(room.left(), std::min(position.x(), room.right() + 1 - window->width())));
        position.setY(std::max(room.top(), std::min(position.y(), room.bottom() + 1 - window->height())));
    }
    window->move(position);
    window->show();
    window->raise();
    m_windows.insert(id, window);
    m_attached.append(id);
    return id;
}

void OverlayWindows::setOverlayAlpha(OverlayId overlay, double alpha)
{
    if (QWidget *window = m_windows.value(overlay))
        window->setWindowOpacity(alpha);
}

void OverlayWindows::detachOverlay(OverlayId overlay) { m_attached.removeAll(overlay); }

void OverlayWindows::closeOverlay(OverlayId overlay)
{
    m_attached.removeAll(overlay);
    if (QWidget *window = m_windows.take(overlay))
        window->close();
}

// ---- Main window ------------------------------------------------------------

PlaceholderMainWindow::PlaceholderMainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MasterControl"));
    setWindowTitle(QVProductName);
    setCentralWidget(new QWidget(this));
    resize(800, 560);
}

int storedStampWindowMode()
{
    return UserDefaults::standardUserDefaults().integerForKey(TessaroModeDefaultsKey) == 2 ? 2 : 1;
}

QMainWindow *makeMainWindow(QVXController &delegate, std::shared_ptr<Scheduler> scheduler, QVMenuActions &actions)
{
    return makeMainWindow(delegate, std::move(scheduler), actions, nullptr);
}

QMainWindow *makeMainWindow(QVXController &delegate, std::shared_ptr<Scheduler> scheduler, QVMenuActions &actions,
                            StampWindow *stamps)
{
    MasterWindowEnvironment environment;
    environment.actions = &actions;
    environment.scaleType = [] { return int(QVScaleSetupController::sharedController().scaleType()); };
    environment.printingMode = [&delegate] { return delegate.currentMode(); };
    environment.stampsEdition = UserDefaults::standardUserDefaults().boolForKey(QVKivoStampsVersionDefaultsKey);
    environment.stampMode = storedStampWindowMode;
    environment.showWebStoreOverlay = [&delegate](const QRectF &item) { delegate.showWebStoreOverlayBelow(item); };

    MasterControllerEnvironment controllerEnvironment = masterControllerEnvironment(delegate, std::move(scheduler));
    if (stamps) {
        // The toolbar's sheets and rolls items and the window's keys, Weigh
        // and print validation in the stamp mode.
        environment.stampMode = [stamps] { return stamps->stampMode(); };
        environment.stampWindowAction = [stamps](const QString &action) { stamps->performAction(action); };
        controllerEnvironment.stampWindow = makeMasterStampWindow(stamps->masterCalls());
    }
    // The import reaches the window's own address book once it exists (not
    // the "importFlatFile:" action, which comes back to the controller).
    auto made = std::make_shared<QPointer<MasterWindow>>();
    installMasterControllerPeers(controllerEnvironment,
                                 {[&actions] { actions.perform(QStringLiteral("showScaleSetup:")); },
                                  [made] {
                                      if (*made)
                                          (*made)->importAddressFile();
                                  },
                                  [&delegate] { delegate.showOverlay(); }});
    // The customs declaration sheet runs on the window.
    controllerEnvironment.printing = makeMasterPrinting(
        [made](std::shared_ptr<QVShipment> shipment, std::function<void()> didEnd) {
            runCustomsSheet(made->data(), std::move(shipment), std::move(didEnd));
        },
        {});
    auto *window = new MasterWindow(std::move(controllerEnvironment), std::move(environment));
    *made = window;
    new SecondaryWindowKeeper(window);
    window->controller().registerPrintActions(actions);
    window->controller().registerMenuValidation(actions);
    return window;
}

// ---- Secondary windows ----------------------------------------------------------

namespace {

// The property that marks a window the keeper has looked at once.
const char *const kPlacedProperty = "tolvaneSecondaryWindowPlaced";
// How far below the main window's top edge a secondary window opens: below
// its menu bar and toolbar.
constexpr int kBelowMainTop = 80;

} // namespace

SecondaryWindowKeeper::SecondaryWindowKeeper(QWidget *mainWindow) : QObject(mainWindow), m_mainWindow(mainWindow)
{
    if (qApp)
        qApp->installEventFilter(this);
}

QRect SecondaryWindowKeeper::placement(const QRect &mainFrame, const QSize &size, const QRect &available,
                                       int minimumHeight)
{
    QRect frame(QPoint(mainFrame.left() + (mainFrame.width() - size.width()) / 2, mainFrame.top() + kBelowMainTop),
                size);
    if (!available.isValid())
        return frame;
    // Shorter rather than over the main window's menus, as far as it can be.
    const int room = available.bottom() - std::max(frame.top(), available.top()) + 1;
    if (frame.height() > room)
        frame.setHeight(std::max(room, std::min(minimumHeight, size.height())));
    // Kept on the screen: never past its right or bottom edge, and its top
    // left corner (the title bar) always on it.
    frame.moveRight(std::min(frame.right(), available.right()));
    frame.moveBottom(std::min(frame.bottom(), available.bottom()));
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveTop(std::max(frame.top(), available.top()));
    return frame;
}

void SecondaryWindowKeeper::placeOverWindow(QWidget *window, const QWidget *over)
{
    if (!window || !over)
        return;
    const QScreen *screen = over->screen();
    const QSize size = window->frameGeometry().size();
    const int decorations = size.height() - window->height();
    const int minimumHeight = std::max(window->minimumHeight(), window->minimumSizeHint().height()) + decorations;
    const QRect frame =
        placement(over->frameGeometry(), size, screen ? screen->availableGeometry() : QRect(), minimumHeight);
    window->move(frame.topLeft());
    if (frame.height() != size.height())
        window->resize(window->width(), frame.height() - decorations);
}

bool SecondaryWindowKeeper::isSecondary(const QWidget *window) const
{
    if (!window || !window->isWindow() || window == m_mainWindow.data() || !m_mainWindow)
        return false;
    if (const auto *dialog = qobject_cast<const QDialog *>(window))
        return !dialog->isModal() && window->windowModality() == Qt::NonModal;
    return window->windowType() == Qt::Window && window->windowModality() == Qt::NonModal;
}

bool SecondaryWindowKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *window = static_cast<QWidget *>(watched);
        if (isSecondary(window) && !window->property(kPlacedProperty).toBool()) {
            window->setProperty(kPlacedProperty, true);
            // A window that was moved already (a saved frame, or centred by
            // its controller) stays where it was put.
            if (!window->testAttribute(Qt::WA_Moved))
                placeOverWindow(window, m_mainWindow);
        }
    } else if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Close)) {
            QWidget *window = static_cast<QWidget *>(watched)->window();
            if (isSecondary(window)) {
                window->close();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
