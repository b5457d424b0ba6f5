/*
 * Builds the web-store window as a passive view over a shared controller. The constructor sends
 * toolbar actions, table double clicks, the progress dialog's Cancel and the tracking-number
 * prompt to the controller, and makes update() the controller's change handler. update() compares
 * the controller's store-list, orders and focus-request counters with the values last shown, and
 * only reloads the source list, resets the table model, reapplies the selection or moves focus
 * when a counter has moved. Selection flows back through ordersSelectionChanged, which the
 * m_updating flag silences while update() itself selects rows. Function-local statics keep one
 * window and one controller for the run, and a Qt post routine frees them.
 */
#include "sources/QVWebStoreWindow.h"

#include "platform/Dialogs.h"
#include "platform/MainThreadWaits.h"
#include "sources/QVBrandleWizardWindowController.h"
#include "sources/QVRHOWebStoreCommandCenter.h"
#include "widgets/NamedPicture.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QCoreApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// ---- The details text's tab stops -------------------------------------------------------------

// The details text puts each value after its label and a number of tabs
// chosen so that every value starts at the fourth tab stop (an address's
// further lines start with four tabs). A tab distance D does that when each
// label with n tabs is at least (4 - n) * D and less than (5 - n) * D wide;
// the middle of the distances that fit all labels of the font is taken.
qreal detailsTabStopDistance(const QFont &font)
{
    // Each label is paired with the number of tabs written after it in the details text. Fewer
    // tabs follow the longer labels, and only these pairs set the bounds below.
    static const std::pair<const char *, int> labels[] = {
        {"Quantity:", 3},     {"Item Title:", 3},   {"Item Number:", 2}, {"Address:", 3}, {"Email Address:", 2},
        {"Phone Number:", 1}, {"Order Number:", 2}, {"Order Date:", 2},  {"Weight:", 3},  {"Reference Number:", 1},
    };
    const QFontMetricsF metrics(font);
    qreal lowest = 0;
    // Starts at the largest value so that the first label sets the upper bound.
    qreal highest = std::numeric_limits<qreal>::max();
    for (const auto &[label, tabs] : labels) {
        const qreal width = metrics.horizontalAdvance(QLatin1String(label));
        // D must exceed width / (5 - tabs) to keep the label short of the fifth stop. For example,
        // a 90-wide label with 1 tab needs D above 22.5.
        lowest = std::max(lowest, width / (5 - tabs));
        // D may be at most width / (4 - tabs) so that the label reaches the fourth stop. The same
        // 90-wide, 1-tab label caps D at 30, leaving (22.5, 30] for it.
        highest = std::min(highest, width / (4 - tabs));
    }
    // No distance fits every label in an unusual font: the widest label's
    // column still lines up the most values.
    return lowest < highest ? (lowest + highest) / 2 : lowest + 1;
}

} // namespace

// ---- The orders table's model ------------------------------------------------------------------

namespace {

// Column order of the table. ColumnCount stays last so that it equals the number of columns.
enum Column { DateColumn, OrderColumn, ItemsColumn, ShipToColumn, ColumnCount };

} // namespace

void QVWebStoreOrdersModel::setOrders(const QList<QVariantMap> &orders)
{
    // The reset brackets the swap, so attached views drop their rows, current index and selection
    // before the list changes.
    beginResetModel();
    m_orders = orders;
    endResetModel();
}

int QVWebStoreOrdersModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_orders.size());
}

int QVWebStoreOrdersModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant QVWebStoreOrdersModel::data(const QModelIndex &index, int role) const
{
    // Only display text is served. Rows past the list get an empty value.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_orders.size())
        return QVariant();
    const QVariantMap &order = m_orders[index.row()];
    switch (index.column()) {
    case DateColumn: {
        const QDateTime date = order.value(QStringLiteral("OrderCreationDatetime")).toDateTime();
        // An invalid date, which the controller gives for a text it could not read, shows an empty
        // cell.
        return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString();
    }
    case OrderColumn:
        return order.value(QStringLiteral("MarketplaceOrderId"));
    case ItemsColumn:
        return order.value(QStringLiteral("QVOrderTitle"));
    case ShipToColumn:
        // The dotted key path reads the Name inside the order's nested ToAddress map.
        return QVWebStoreReply::valueForKeyPath(order, QStringLiteral("ToAddress.Name"));
    default:
        return QVariant();
    }
}

QVariant QVWebStoreOrdersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header is hidden, so only column titles are given.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case DateColumn:
        return QStringLiteral("Date");
    case OrderColumn:
        return QStringLiteral("Order Number");
    case ItemsColumn:
        return QStringLiteral("Items");
    case ShipToColumn:
        return QStringLiteral("Ship To");
    default:
        return QVariant();
    }
}

// ---- The window ----------------------------------------------------------------------------------------

QVWebStoreWindow::QVWebStoreWindow(std::shared_ptr<QVWebStoreWindowController> controller, QWidget *parent)
    : QMainWindow(parent), m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("WebStore"));
    setWindowTitle(QStringLiteral("Web Stores"));
    resize(860, 560);

    QToolBar *toolbar = addToolBar(QStringLiteral("Web Stores"));
    toolbar->setObjectName(QStringLiteral("WebStoreToolbar"));
    // Each action's object name is a controller action selector, which action() and update() use
    // to find and enable it. The second string is the toolbar title.
    const std::pair<const char *, const char *> actions[] = {
        {"refreshWebStores:", "Refresh"},
        {"shipFromWebStore:", "Ship"},
        {"markAsShipped:", "Mark as Shipped"},
        {"showWebStoreManager:", "Manage Stores"},
    };
    for (const auto &[selector, title] : actions) {
        QAction *action = toolbar->addAction(QLatin1String(title));
        action->setObjectName(QLatin1String(selector));
        const QString name = QLatin1String(selector);
        // The selector is captured by value, so each lambda keeps its own name after the loop
        // moves on.
        connect(action, &QAction::triggered, this, [this, name] { m_controller->performAction(name); });
        m_actions << action;
    }

    m_sourceList = new PXSourceList;
    m_sourceList->setMinimumWidth(100);
    m_sourceList->setMaximumWidth(250);
    // The controller is both the source list's delegate and its data source. The destructor
    // unhooks both before the widgets go.
    m_sourceList->setDelegate(m_controller.get());
    m_sourceList->setDataSource(m_controller.get());

    m_ordersModel = new QVWebStoreOrdersModel(this);
    m_ordersTable = new QTableView;
    m_ordersTable->setModel(m_ordersModel);
    m_ordersTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ordersTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_ordersTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ordersTable->verticalHeader()->hide();
    // Each cell on one line, whole: the date, the order number and the buyer
    // as wide as their texts, the items taking the rest of the width (a
    // long list of items ends in an ellipsis).
    m_ordersTable->setWordWrap(false);
    m_ordersTable->setTextElideMode(Qt::ElideRight);
    QHeaderView *columns = m_ordersTable->horizontalHeader();
    columns->setStretchLastSection(false);
    for (const int column : {int(DateColumn), int(OrderColumn), int(ShipToColumn)})
        columns->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(ItemsColumn, QHeaderView::Stretch);
    // Rows are at least one text line plus 8 pixels tall, or keep the style's default height when
    // that is larger.
    m_ordersTable->verticalHeader()->setDefaultSectionSize(
        std::max(m_ordersTable->verticalHeader()->defaultSectionSize(), m_ordersTable->fontMetrics().height() + 8));
    // Key presses reach eventFilter before the table's own handling.
    m_ordersTable->installEventFilter(this);
    connect(m_ordersTable, &QTableView::doubleClicked, this,
            [this] { m_controller->performAction(QStringLiteral("shipFromWebStore:")); });
    // Forwards user selections to the controller. The lambda defers to ordersSelectionChanged,
    // which ignores the selections update() makes.
    connect(m_ordersTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ordersSelectionChanged(); });

    m_details = new QTextEdit;
    m_details->setReadOnly(true);
    // The distance comes from the document's own font, so that the tab-aligned plain-text labels
    // line up in what is actually drawn.
    m_details->setTabStopDistance(detailsTabStopDistance(m_details->document()->defaultFont()));
    m_emptyPicture = new QLabel;
    m_emptyPicture->setObjectName(QStringLiteral("empty_basket"));
    m_emptyPicture->setAlignment(Qt::AlignCenter);
    // The picture is drawn at 96×80 and centred in the stack page.
    m_emptyPicture->setPixmap(QPixmap::fromImage(namedPicture(QStringLiteral("empty_basket"), QSize(96, 80))));
    // Page 0 is the details text and page 1 the picture. update() picks the page by widget, not by
    // index.
    m_detailsStack = new QStackedWidget;
    m_detailsStack->addWidget(m_details);
    m_detailsStack->addWidget(m_emptyPicture);

    auto *ordersSplit = new QSplitter(Qt::Vertical);
    ordersSplit->addWidget(m_ordersTable);
    ordersSplit->addWidget(m_detailsStack);

    m_split = new QSplitter(Qt::Horizontal);
    m_split->addWidget(m_sourceList);
    m_split->addWidget(ordersSplit);
    m_split->setStretchFactor(0, 0); // the source list keeps its width
    m_split->setStretchFactor(1, 1);
    // The two starting widths add up to the window's 860.
    m_split->setSizes({180, 680});

    m_splash =
        new QLabel(QStringLiteral("<h2>Web Stores</h2><p>Connect your marketplaces and web stores to ship their orders "
                                  "from here.</p><p>Choose <b>Manage Stores</b> to add a store.</p>"));
    // m_splash is held as a plain QWidget, so the label setters need the cast. The object is the
    // QLabel made just above.
    static_cast<QLabel *>(m_splash)->setAlignment(Qt::AlignCenter);
    static_cast<QLabel *>(m_splash)->setWordWrap(true);
    m_pages = new QStackedWidget;
    m_pages->addWidget(m_split);
    m_pages->addWidget(m_splash);
    setCentralWidget(m_pages);

    m_refreshDate = new QLabel;
    m_refreshDate->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_refreshDate);

    // A range of 0 to 0 makes a busy indicator with no percentage.
    m_progress = new QProgressDialog(QVWebStoreRefreshingText, QStringLiteral("Cancel"), 0, 0, this);
    m_progress->setWindowModality(Qt::WindowModal);
    // No automatic close or reset: only update() hides the dialog, following the controller's
    // isProgressSheetShowing.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(0);
    // reset() and hide() keep the dialog from showing by itself before any refresh. From here on,
    // update() alone shows and hides it.
    m_progress->reset();
    m_progress->hide();
    // Cancel asks the controller to stop every active fetch and drop the sheet.
    connect(m_progress, &QProgressDialog::canceled, this,
            [this] { m_controller->performAction(QStringLiteral("cancelActiveFetch:")); });

    // The controller asks for a tracking number through this callback when marking an order
    // shipped. Without the callback it runs a plain alert instead.
    m_controller->setTrackingNumberPrompt([this](const Alert &alert) { return askTrackingNumber(alert); });
    // Every controller change repaints this view. The controller can outlive the window, so the
    // destructor clears this handler.
    m_controller->setChangeHandler([this] { update(); });
    m_ordersTable->setFocus(Qt::OtherFocusReason); // the window's first responder
    // Brings the new widgets to the controller's current state before windowDidLoad schedules the
    // first refresh.
    update();
    m_controller->windowDidLoad();
}

QVWebStoreWindow::~QVWebStoreWindow()
{
    // The registration keeps the controller beyond this window, so its callbacks into this object
    // are dropped first.
    m_controller->setChangeHandler({});
    m_controller->setTrackingNumberPrompt({});
    m_sourceList->setDelegate(nullptr);
    m_sourceList->setDataSource(nullptr);
}

QAction *QVWebStoreWindow::action(const QString &name) const
{
    // Linear search by object name. Returns null when no action has that name.
    for (QAction *action : m_actions)
        if (action->objectName() == name)
            return action;
    return nullptr;
}

void QVWebStoreWindow::update()
{
    // Re-entry guard: resetting the model or selecting rows below can lead back here while this
    // call is still running.
    if (m_updating)
        return;
    m_updating = true;
    QVWebStoreWindowController &c = *m_controller;
    if (c.storeListVersion() != m_shownStoreListVersion) {
        m_shownStoreListVersion = c.storeListVersion();
        m_sourceList->reloadData();
    }
    // Repaints even without a reload, because the badges' order counts change with every orders
    // reply.
    m_sourceList->viewport()->update(); // badges

    // The table is rebuilt only when its orders changed: a rebuild loses
    // the current row, from which the arrow keys and Shift-click go on.
    const QList<int> rows = c.selectedOrderRows();
    const bool rebuilt = c.ordersVersion() != m_shownOrdersVersion;
    if (rebuilt) {
        m_shownOrdersVersion = c.ordersVersion();
        m_ordersModel->setOrders(c.arrangedOrders());
    }
    QList<int> shownRows;
    for (const QModelIndex &index : m_ordersTable->selectionModel()->selectedRows())
        shownRows << index.row();
    // Sorted because the controller keeps its rows sorted (setSelectedOrderRows sorts them), and
    // the element-wise comparison below needs the same order.
    std::sort(shownRows.begin(), shownRows.end());
    // Sizes first: Qt's list comparison hands an empty list's null data to
    // memcmp.
    const bool sameRows =
        shownRows.size() == rows.size() && std::equal(shownRows.cbegin(), shownRows.cend(), rows.cbegin());
    // A rebuild cleared the view's selection during the model reset, so the selection is reapplied
    // even when the row numbers match.
    if (rebuilt || !sameRows) {
        QItemSelection selection;
        for (int row : rows)
            selection.select(m_ordersModel->index(row, 0), m_ordersModel->index(row, ColumnCount - 1));
        // An empty selection here clears the table. The selectionChanged signal this emits is
        // ignored because m_updating is set.
        m_ordersTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

    const QList<QVariantMap> selected = c.selectedOrders();
    m_details->setPlainText(
        selected.isEmpty() ? QString() : selected.last().value(QStringLiteral("QVOrderDescription")).toString());
    m_detailsStack->setCurrentWidget(c.showsEmptySelectionPicture() ? static_cast<QWidget *>(m_emptyPicture)
                                                                    : m_details);
    m_pages->setCurrentWidget(c.isSplashShowing() ? m_splash : static_cast<QWidget *>(m_split));

    const QDateTime refreshed = c.lastRefreshDate();
    QString dateText;
    if (refreshed.isValid()) {
        // Counts calendar days, not hours. For example, a refresh at 23:50 read at 00:10 gives 1
        // and "Yesterday". A future date gives a negative count and the full date.
        const qint64 days = refreshed.date().daysTo(QDate::currentDate());
        dateText = days == 0 ? QStringLiteral("Today ") + QLocale().toString(refreshed.time(), QLocale::ShortFormat)
            : days == 1      ? QStringLiteral("Yesterday ") + QLocale().toString(refreshed.time(), QLocale::ShortFormat)
                             : QLocale().toString(refreshed, QLocale::ShortFormat);
    }
    // With no valid refresh date the status bar shows nothing.
    m_refreshDate->setText(dateText.isEmpty() ? QString() : QStringLiteral("Last refresh: ") + dateText);

    // The sheet is shown only over a visible window. While the window is hidden, the request waits
    // for a later update().
    if (c.isProgressSheetShowing() && !m_progress->isVisible() && isVisible())
        m_progress->show();
    else if (!c.isProgressSheetShowing() && m_progress->isVisible())
        m_progress->hide();

    for (QAction *action : m_actions)
        action->setEnabled(c.validateAction(action->objectName()));
    // A counter rather than a flag, so that each request moves the focus exactly once.
    if (c.ordersTableFocusRequests() != m_shownFocusRequests) {
        // After the progress sheet went: the keyboard works in the orders.
        m_shownFocusRequests = c.ordersTableFocusRequests();
        m_ordersTable->setFocus(Qt::OtherFocusReason);
    }
    m_updating = false;
}

bool QVWebStoreWindow::eventFilter(QObject *watched, QEvent *event)
{
    // With no order selected, Down selects the first order and Up the last
    // (the table's own keys would start from the row that has the focus
    // frame, skipping the first).
    if (watched == m_ordersTable && event->type() == QEvent::KeyPress) {
        // The cast holds because the event type was checked to be KeyPress.
        const int key = static_cast<QKeyEvent *>(event)->key();
        const int rows = m_ordersModel->rowCount();
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && rows > 0 &&
            !m_ordersTable->selectionModel()->hasSelection()) {
            // For example, with 5 rows and nothing selected, Up makes row 4 current. Returning
            // true keeps the table from moving a second time.
            m_ordersTable->setCurrentIndex(m_ordersModel->index(key == Qt::Key_Down ? 0 : rows - 1, 0));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void QVWebStoreWindow::ordersSelectionChanged()
{
    // Selections made by update() itself are not sent back to the controller.
    if (m_updating)
        return;
    QList<int> rows;
    for (const QModelIndex &index : m_ordersTable->selectionModel()->selectedRows())
        rows << index.row();
    // The controller drops duplicate and out-of-range rows and does not signal a change, so
    // update() is called here to refresh the details and actions.
    m_controller->setSelectedOrderRows(rows);
    update();
}

std::optional<QString> QVWebStoreWindow::askTrackingNumber(const Alert &alert)
{
    // In automation mode no dialog opens, and the answer is the same as Cancel.
    if (isAutomationMode())
        return std::nullopt;
    QDialog dialog(this);
    // The window title and the bold first line both use the message text.
    dialog.setWindowTitle(alert.messageText);
    auto *layout = new QVBoxLayout(&dialog);
    auto *message = new QLabel(alert.messageText);
    message->setTextFormat(Qt::PlainText);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    // The question names the buyer as the order gives it: plain text, so
    // that no markup of an order shows pictures, headings or links.
    auto *informative = new QLabel(alert.informativeText);
    informative->setTextFormat(Qt::PlainText);
    informative->setObjectName(QStringLiteral("informativeText"));
    informative->setWordWrap(true);
    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("tracking number"));
    field->setFixedSize(200, 24);
    auto *buttons = new QDialogButtonBox;
    // value() gives a default button with an empty title when the alert has fewer buttons. The
    // first button accepts and the second rejects.
    QPushButton *ship = buttons->addButton(alert.buttons.value(0).title, QDialogButtonBox::AcceptRole);
    buttons->addButton(alert.buttons.value(1).title, QDialogButtonBox::RejectRole);
    // Return in the field triggers the accepting button.
    ship->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(message);
    layout->addWidget(informative);
    layout->addWidget(field);
    layout->addWidget(buttons);
    // A wait of the main thread: work that arrives meanwhile waits for it.
    const MainThreadWait wait;
    // exec() runs a nested event loop. Rejecting or closing the dialog gives no number.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Returned as typed. The controller trims it before building the request.
    return field->text();
}

namespace {

QPointer<QVWebStoreWindow> &theWebStoreWindow()
{
    // The QPointer turns null if the window is deleted elsewhere, so the maker then builds a new
    // window.
    static QPointer<QVWebStoreWindow> window;
    return window;
}

std::shared_ptr<QVWebStoreWindowController> &theWebStoreController()
{
    static std::shared_ptr<QVWebStoreWindowController> controller;
    return controller;
}

void releaseWebStoreWindow()
{
    // Deleting a null pointer does nothing, so a window that is already gone needs no check.
    delete theWebStoreWindow().data();
    // Dropping this last reference destroys the controller, whose destructor stops any fetches
    // still running.
    theWebStoreController().reset();
}

} // namespace

std::function<QWidget *()> registerWebStoreWindow()
{
    // Both registrations happen when registerWebStoreWindow is called, before any window exists.
    registerWebStoreOrderCompletion();
    registerBrandleWizard();
    return []() -> QWidget * {
        if (!theWebStoreWindow()) {
            // The controller survives a lost window, so a new window over it shows the same stores
            // and orders.
            if (!theWebStoreController())
                theWebStoreController() = QVWebStoreWindowController::make();
            theWebStoreWindow() = new QVWebStoreWindow(theWebStoreController());
            // The window lives as long as the application: it goes with it.
            qAddPostRoutine(releaseWebStoreWindow);
        }
        // The QPointer converts to the plain window pointer the maker returns.
        return theWebStoreWindow();
    };
}
