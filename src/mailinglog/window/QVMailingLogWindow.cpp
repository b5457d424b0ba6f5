/*
 * Shows the mailing log in a Qt window whose controller owns all data and carries out every
 * action. The table model reads each cell from the controller when asked and keeps only a row
 * count and a display revision. With those two values, reload can tell apart three cases: the log
 * is unchanged, exactly one entry was appended, or the table needs a full reset. The window builds
 * the toolbar, the table, the preview pane, the button row and the row menu. Every click, key and
 * menu choice goes to the controller and is followed by refresh, which pulls the selection,
 * preview, count, status checks and enabling back. A guard flag keeps refresh and the selection
 * handler from feeding back into each other.
 */
#include "mailinglog/window/QVMailingLogWindow.h"

#include "mailinglog/LogEntryTexts.h"
#include "mailinglog/QVMailingLogExportController.h"
#include "mailinglog/window/QVBatchTrackWindow.h"
#include "mailinglog/window/QVMailingLogExportWindow.h"
#include "mailinglog/window/QVMailingLogToolbar.h"
#include "mailinglog/window/QVMailingLogToolbarCustomizeDialog.h"
#include "mailinglog/window/QVMailingRecordController.h"
#include "platform/Decimal.h"
#include "platform/MainThreadWaits.h"
#include "widgets/QVReturnActionTableView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

using Action = QVMailingLogController::Action;

// ---- Table model -----------------------------------------------------------------

QVMailingLogTableModel::QVMailingLogTableModel(QVMailingLogController &controller, QObject *parent)
    : QAbstractTableModel(parent), m_controller(controller), m_columns(QVMailingLogController::columnIdentifiers())
{}

// Only the invisible root has rows, and their number is the cached m_rows, so the view learns of
// new entries only through reload().
int QVMailingLogTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int QVMailingLogTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// Decimals get at least two fraction digits, date-times use the locale's short format, maps and
// lists show as empty, and anything else goes through QVariant::toString().
QString QVMailingLogTableModel::displayText(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<Decimal>()) {
        // Amounts with at least two decimals ("4.10", "0.415").
        QString text = value.value<Decimal>().toString();
        // The digits after the point are size - point - 1: "4.1" has size 3 and point 1, so one
        // digit, and one '0' is appended to give "4.10"; "0.415" has three and is left as it is.
        const qsizetype point = text.indexOf(QLatin1Char('.'));
        // A whole number such as "4" becomes "4.00"; a text containing NaN is left bare.
        if (point < 0 && !text.contains(QLatin1String("NaN")))
            text += QStringLiteral(".00");
        else if (point >= 0 && text.size() - point - 1 < 2)
            text += QString(2 - (text.size() - point - 1), QLatin1Char('0'));
        return text;
    }
    if (value.typeId() == QMetaType::QDateTime)
        return QLocale().toString(value.toDateTime(), QLocale::ShortFormat);
    // Container values have no useful one-line text, so their cells stay blank.
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return QString();
    return value.toString();
}

// Paints each status name into a 16x16 pixmap once, then serves it from the cache. Empty and
// "empty" give a null icon and are never cached. A name that matches no branch gets a transparent
// pixmap, which is cached too.
QIcon QVMailingLogTableModel::statusIcon(const QString &name)
{
    // Function-static, so it lives for the whole run and is shared with the status submenu built
    // in the window's constructor.
    static QHash<QString, QIcon> icons;
    if (name.isEmpty() || name == QLatin1String("empty"))
        return {};
    if (const auto found = icons.constFind(name); found != icons.cend())
        return *found;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shape is inset by 2 pixels on every side of the 16x16 pixmap, leaving a clear margin.
    const QRectF circle(2, 2, 12, 12);
    if (name == QLatin1String("delivered")) {
        painter.setBrush(QColor(0x2e, 0x9e, 0x44));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 1.8));
        painter.drawPolyline(QPolygonF({QPointF(5, 8.5), QPointF(7.2, 10.8), QPointF(11, 5.5)}));
    } else if (name == QLatin1String("undelivered")) {
        painter.setBrush(QColor(0xe8, 0xa3, 0x17));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 1.6));
        painter.drawLine(QPointF(8, 5), QPointF(8, 8.5));
        painter.drawLine(QPointF(8, 8.5), QPointF(10.5, 10));
    } else if (name == QLatin1String("deliveryexception")) {
        painter.setBrush(QColor(0xc6, 0x28, 0x28));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 1.8));
        painter.drawLine(QPointF(8, 4.5), QPointF(8, 9));
        painter.drawPoint(QPointF(8, 11.3));
    } else if (name == QLatin1String("voided")) {
        painter.setBrush(QColor(0x80, 0x80, 0x80));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 1.8));
        painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    } else if (name == QLatin1String("purchase")) {
        // Purchases are a rounded square with a "$" rather than a circle, which sets them apart
        // from the delivery states.
        painter.setBrush(QColor(0x1e, 0x63, 0xb5));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(circle, 3, 3);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(11);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(circle, Qt::AlignCenter, QStringLiteral("$"));
    }
    // Painting has to end before the pixmap is turned into an icon, so the icon gets the finished
    // image.
    painter.end();
    const QIcon icon(pixmap);
    icons.insert(name, icon);
    return icon;
}

// Each call fetches the value from the controller by column identifier and row, so the model holds
// no cell data. The status column yields only an icon and a tooltip carrying the raw status value,
// never display text. Price cells are right-aligned.
QVariant QVMailingLogTableModel::data(const QModelIndex &index, int role) const
{
    // Guards the column index before it is used with m_columns.at(), which would fail when out of
    // range.
    if (!index.isValid() || index.column() >= m_columns.size())
        return {};
    const QString &column = m_columns.at(index.column());
    const bool statusColumn = column == QVShipmentDeliveryStatusKey;
    if (role == Qt::DecorationRole && statusColumn)
        return statusIcon(m_controller.objectValue(column, index.row()).toString());
    if (role == Qt::ToolTipRole && statusColumn)
        return m_controller.objectValue(column, index.row());
    if (role == Qt::DisplayRole && !statusColumn)
        return displayText(m_controller.objectValue(column, index.row()));
    if (role == Qt::TextAlignmentRole && column == QVShipmentPriceKey)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

// The status column's header stays blank because that column is only 28 pixels wide and holds
// icons.
QVariant QVMailingLogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size())
        return {};
    const QString &column = m_columns.at(section);
    return column == QVShipmentDeliveryStatusKey ? QString() : QVMailingLogController::columnTitle(column);
}

// Compares the log's display revision and row count with the ones last shown. An exact match does
// nothing. A single insertion that goes from the shown revision to the current one becomes one
// inserted row. Anything else resets the whole model.
void QVMailingLogTableModel::reload()
{
    const QVMailingLog *log = m_controller.mailingLog();
    const int rows = int(m_controller.numberOfRows());
    // With no log there is no revision, so the equality below cannot match and the model resets.
    const std::optional<quint64> revision = log ? std::optional(log->displayRevision()) : std::nullopt;
    // m_revision is empty until the first reload, so the first call always resets.
    if (m_revision && revision == m_revision && rows == m_rows)
        return;
    // An entry appended since: the rows above it show what they showed,
    // those below it move one down (row r shows display index count - 1 - r).
    const std::optional<QVMailingLog::DisplayInsertion> insertion = log ? log->lastDisplayInsertion() : std::nullopt;
    // The insertion must lead exactly from the revision on screen to the current one; any other
    // change in between could have moved rows, so it falls through to a reset.
    if (m_revision && revision && insertion && insertion->from == *m_revision && insertion->to == *revision) {
        // An appended entry that the search filters out adds no row; adopting the new revision
        // keeps the next reload from resetting for it.
        if (!insertion->index && rows == m_rows) {
            // Left out by the search.
            m_revision = revision;
            return;
        }
        // The display index must fall within 0..m_rows. Example: with 5 rows shown and index 2,
        // the new entry lands at row 5 - 2 = 3.
        if (insertion->index && rows == m_rows + 1 && *insertion->index >= 0 && *insertion->index <= m_rows) {
            const int row = m_rows - int(*insertion->index);
            // A row insert keeps the view's scroll position and selection, which a reset would
            // discard.
            beginInsertRows(QModelIndex(), row, row);
            m_rows = rows;
            m_revision = revision;
            endInsertRows();
            return;
        }
    }
    // A reset clears the view's selection; refresh() restores it from the controller right after.
    beginResetModel();
    m_rows = rows;
    m_revision = revision;
    endResetModel();
}

// ---- Window -------------------------------------------------------------------------

QVMailingLogWindow::QVMailingLogWindow(QVMailingLogController &controller, QWidget *parent)
    : QWidget(parent, Qt::Window), m_controller(controller)
{
    setWindowTitle(QStringLiteral("Mailing Log"));
    resize(1000, 620);
    auto *layout = new QVBoxLayout(this);

    // The toolbar.
    m_layout = layout;
    // m_layout must be set first, because rebuildToolbar() puts the toolbar at index 0 of it.
    rebuildToolbar();
    // Tells the controller about each item in the saved toolbar order, just as rebuildToolbar()
    // lays them out.
    for (const QString &identifier : QVMailingLogToolbar::itemIdentifiers())
        m_controller.toolbarWillAddItem(identifier);

    // Table above, preview below.
    auto *split = new QSplitter(Qt::Vertical);
    m_model = new QVMailingLogTableModel(m_controller, this);
    m_table = new QVReturnActionTableView;
    m_table->setModel(m_model);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The same identifier list the model uses, so column indexes here match the model's columns,
    // both for widths and for header clicks.
    const QStringList columns = QVMailingLogController::columnIdentifiers();
    const QHash<QString, int> widths = {{QVShipmentDeliveryStatusKey, 28}, {QVShipmentPrintDateKey, 170},
                                        {QVShipmentToAddressKey, 260},     {QVUSPSShipmentRateClassKey, 170},
                                        {QVUSPSShipmentPICKey, 170},       {QVShipmentPriceKey, 60},
                                        {QVShipmentWeightNumberKey, 60},   {QVUSPSShipmentConfirmationServiceKey, 150}};
    // Columns missing from the table fall back to 110 pixels.
    for (int column = 0; column < columns.size(); ++column)
        m_table->setColumnWidth(column, widths.value(columns.at(column), 110));
    split->addWidget(m_table);
    m_preview = new QTextEdit;
    m_preview->setReadOnly(true);
    m_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    split->addWidget(m_preview);
    // The table gets three parts of the height and the preview one.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    // The count line and the buttons of what the toolbar does not carry.
    auto *bottom = new QHBoxLayout;
    m_count = new QLabel;
    bottom->addWidget(m_count);
    bottom->addStretch();
    // Each button runs its work and then refresh(), so enabling and the preview follow the
    // controller. The button is returned so that callers can keep it for enabling.
    const auto addButton = [&](const QString &title, const std::function<void()> &run) {
        auto *button = new QPushButton(title);
        connect(button, &QPushButton::clicked, this, [this, run]() {
            run();
            refresh();
        });
        bottom->addWidget(button);
        return button;
    };
    // Only these two buttons are stored in m_buttons, so they are the only ones whose enabling
    // updateEnabling() changes.
    for (const auto &[title, action] : {std::pair(QStringLiteral("Details"), Action::Details),
                                        std::pair(QStringLiteral("Duplicate"), Action::DuplicateShipment)})
        m_buttons.insert(int(action), addButton(title, [this, action = action]() { performAction(action); }));
    // Export, Archive, Restore and Refund File are not stored, so updateEnabling() never touches
    // them.
    addButton(QStringLiteral("Export…"), [this]() { showExport(); });
    addButton(QStringLiteral("Archive…"), [this]() { showArchiveSheet(); });
    addButton(QStringLiteral("Restore…"), [this]() { m_controller.restoreLog(); });
    addButton(QStringLiteral("Refund File…"), [this]() { m_controller.importFlatPICFileForRefunding(); });
    layout->addLayout(bottom);

    // The row menu and its status submenu.
    m_contextMenu = new QMenu(this);
    // Each menu item is kept by its action so that updateEnabling() can ask validateAction() about
    // it.
    const auto addMenuItem = [&](const QString &title, Action action) {
        QAction *item = m_contextMenu->addAction(title);
        connect(item, &QAction::triggered, this, [this, action]() { performAction(action); });
        m_menuActions.insert(int(action), item);
    };
    addMenuItem(QStringLiteral("Details"), Action::Details);
    addMenuItem(QStringLiteral("Track/Confirm"), Action::CheckStatus);
    addMenuItem(QStringLiteral("Duplicate"), Action::DuplicateShipment);
    addMenuItem(QStringLiteral("E-mail Notification"), Action::EmailNotification);
    addMenuItem(QStringLiteral("Postage Correction"), Action::PostageCorrect);
    addMenuItem(QStringLiteral("Date Correction"), Action::DateCorrect);
    m_contextMenu->addSeparator();
    addMenuItem(QStringLiteral("Print Record"), Action::PrintMailingRecord);
    addMenuItem(QStringLiteral("Reprint"), Action::Reprint);
    addMenuItem(QStringLiteral("Electronic Refund"), Action::ElectronicRefund);
    addMenuItem(QStringLiteral("Mark as Void"), Action::MarkShipmentAsVoid);
    m_statusMenu = m_contextMenu->addMenu(QStringLiteral("Delivery Status"));
    // The submenu's own action is filed under ChangeShipmentStatus, so validateAction() enables or
    // disables the whole submenu at once.
    m_menuActions.insert(int(Action::ChangeShipmentStatus), m_statusMenu->menuAction());
    const QList<QPair<QString, QString>> statuses = {
        {QStringLiteral("Delivered"), QStringLiteral("delivered")},
        {QStringLiteral("Undelivered"), QStringLiteral("undelivered")},
        {QStringLiteral("Delivery Exception"), QStringLiteral("deliveryexception")},
        {QStringLiteral("Void"), QStringLiteral("voided")}};
    // The tag is the position in this list (0 Delivered through 3 Void). It is sent to
    // changeShipmentStatus() and matched against statusMenuTag() in refresh().
    for (int tag = 0; tag < statuses.size(); ++tag) {
        QAction *item = m_statusMenu->addAction(QVMailingLogTableModel::statusIcon(statuses.at(tag).second),
                                                statuses.at(tag).first);
        item->setCheckable(true);
        // refresh() reads this data back to decide which item gets the check mark.
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, tag]() {
            m_controller.changeShipmentStatus(tag);
            refresh();
        });
    }

    m_table->setReturnAction([this]() { showDetails(); });
    // Selects the clicked row in the controller before the menu appears, so the menu's enabling
    // reflects that row; a negative row (outside any row) shows no menu.
    m_table->setMenuProvider([this](int, int row) -> QMenu * {
        if (row < 0)
            return nullptr;
        m_controller.selectRow(row);
        refresh();
        return m_contextMenu;
    });
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this]() { showDetails(); });
    // The column list is captured by value; it maps a section index to the identifier that the
    // controller sorts by.
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, columns](int section) {
        if (section >= 0 && section < columns.size())
            m_controller.sortByColumn(columns.at(section));
        refresh();
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this]() { selectionChanged(); });
    // A click on a row is the user's choice even when that row was selected
    // already (the first row is, as the window opens), though the selection
    // then does not change: from then on the selection follows the entry
    // across log changes (an archive, a restore), not its place.
    connect(m_table, &QAbstractItemView::pressed, this, [this]() { selectionChanged(); });

    // Lets the controller bring the window up to date when the log changes outside these handlers;
    // the destructor clears it.
    m_controller.setReloadHandler([this]() { refresh(); });
    // The controller hears windowDidLoad() before the first refresh() reads its state.
    m_controller.windowDidLoad();
    refresh();

    // Ctrl+W (the platform's Close keys) and Escape close the window from
    // whichever of its controls has the keyboard (the table, the search
    // field): the window sees them before its controls do.
    qApp->installEventFilter(this);
}

// Clears the handler so the controller stops calling into this window. Also detaches this filter
// from every details window before the map, and with it the entry controllers, is destroyed with
// the members.
QVMailingLogWindow::~QVMailingLogWindow()
{
    m_controller.setReloadHandler(nullptr);
    for (const auto &[number, entry] : m_detailsWindows)
        entry->window()->removeEventFilter(this);
}

// The search text survives the rebuild. m_search is cleared so that it stays null when the new
// order has no search item.
void QVMailingLogWindow::rebuildToolbar()
{
    // A new toolbar each time: it owns its actions and the search field.
    const QString searchText = m_search ? m_search->text() : QString();
    auto *toolbar = new QToolBar(QStringLiteral("Mailing Log"));
    toolbar->setObjectName(QVMailingLogToolbarIdentifier);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(32, 32));
    toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolbar, &QToolBar::customContextMenuRequested, this, [this, toolbar](const QPoint &position) {
        QMenu menu(toolbar);
        menu.addAction(QStringLiteral("Customize Toolbar…"), this, [this]() { customizeToolbar(); });
        menu.exec(toolbar->mapToGlobal(position));
    });
    // The old actions die with the old toolbar, so their entries are dropped here and rebuilt
    // below.
    m_toolbarActions.clear();
    m_search = nullptr;
    for (const QString &identifier : QVMailingLogToolbar::itemIdentifiers()) {
        if (identifier == QVToolbarSeparatorItemIdentifier) {
            toolbar->addSeparator();
        } else if (identifier == QVToolbarFlexibleSpaceItemIdentifier) {
            auto *space = new QWidget(toolbar);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            toolbar->addWidget(space);
        } else if (identifier == QVSearchLogItemIdentifier) {
            m_search = new QLineEdit(toolbar);
            m_search->setObjectName(identifier);
            m_search->setPlaceholderText(QStringLiteral("Search"));
            m_search->setToolTip(QVMailingLogToolbar::itemForItemIdentifier(identifier)->toolTip);
            m_search->setClearButtonEnabled(true);
            m_search->setMinimumWidth(30);
            m_search->setMaximumWidth(400);
            m_search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // The text is restored before textChanged is connected, so restoring it does not run
            // filter() again.
            m_search->setText(searchText);
            connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
                m_controller.filter(text);
                refresh();
            });
            // The handler captures this toolbar's own field rather than m_search, which a later
            // rebuild points at a new field.
            QLineEdit *field = m_search;
            connect(m_search, &QLineEdit::returnPressed, this, [this, field]() {
                // findName() reports whether it found a match; a miss beeps.
                if (!m_controller.findName(field->text()))
                    QApplication::beep();
                refresh();
            });
            m_toolbarActions.insert(identifier, toolbar->addWidget(m_search));
        } else {
            // Items that are neither controller items nor Customize get an icon and a palette
            // label but no handler.
            QAction *item =
                toolbar->addAction(mailingLogToolbarIcon(identifier), QVMailingLogToolbar::paletteLabel(identifier));
            item->setObjectName(identifier);
            if (const std::optional<QVMailingLogToolbarItem> entry =
                    QVMailingLogToolbar::itemForItemIdentifier(identifier)) {
                item->setText(entry->label);
                item->setToolTip(entry->toolTip);
                connect(item, &QAction::triggered, this, [this, action = entry->action]() { performAction(action); });
            } else if (identifier == QVToolbarCustomizeItemIdentifier) {
                item->setToolTip(QStringLiteral("Customize Toolbar"));
                connect(item, &QAction::triggered, this, [this]() { customizeToolbar(); });
            }
            m_toolbarActions.insert(identifier, item);
        }
    }
    // replaceWidget() hands back the old layout item, which the caller must delete. The old
    // toolbar is then deleted, and its actions and search field go with it.
    if (m_toolbar)
        delete m_layout->replaceWidget(m_toolbar, toolbar); // the old toolbar's layout item is ours
    else
        m_layout->insertWidget(0, toolbar);
    delete m_toolbar;
    m_toolbar = toolbar;
    // A widget added to a window that is already shown stays hidden until it is shown explicitly.
    m_toolbar->show();
}

// Saves the order, rebuilds the toolbar, then refreshes so the new actions get their enabling.
void QVMailingLogWindow::applyToolbarItems(const QStringList &identifiers)
{
    QVMailingLogToolbar::changeItemIdentifiers(m_controller, identifiers);
    rebuildToolbar();
    refresh();
}

void QVMailingLogWindow::customizeToolbar()
{
    QVMailingLogToolbarCustomizeDialog dialog(QVMailingLogToolbar::itemIdentifiers(), this);
    // A wait of the main thread: work that arrives meanwhile waits for it.
    const MainThreadWait wait;
    if (dialog.exec() == QDialog::Accepted)
        applyToolbarItems(dialog.itemIdentifiers());
}

// ChangeShipmentStatus and Other do nothing here, since status changes come from the submenu's
// items. Every action ends in refresh().
void QVMailingLogWindow::performAction(Action action)
{
    switch (action) {
    case Action::Details:
        showDetails();
        break;
    case Action::CheckStatus:
        m_controller.checkStatus();
        break;
    case Action::DateCorrect:
        m_controller.dateCorrect();
        break;
    case Action::PostageCorrect:
        m_controller.postageCorrect();
        break;
    case Action::PrintMailingRecord:
        m_controller.printMailingRecord();
        break;
    case Action::ElectronicRefund:
        m_controller.electronicRefund();
        break;
    case Action::Reprint:
        m_controller.reprint();
        break;
    case Action::DuplicateShipment:
        m_controller.duplicateShipment();
        break;
    case Action::EmailNotification:
        m_controller.emailNotification();
        break;
    case Action::MarkShipmentAsVoid:
        m_controller.markShipmentAsVoid();
        break;
    case Action::BatchTrack:
        showBatchTrack();
        break;
    case Action::ChangeShipmentStatus:
    case Action::Other:
        break;
    }
    refresh();
}

// Ignored during refresh(), whose own selectRow() and clearSelection() emit selectionChanged;
// without this, the view's in-between selection would be written back to the controller.
void QVMailingLogWindow::selectionChanged()
{
    if (m_refreshing)
        return;
    const int row = m_table->selectedRow();
    // -1 from the view means nothing is selected and becomes nullopt.
    m_controller.selectRow(row >= 0 ? std::optional<qsizetype>(row) : std::nullopt);
    refresh();
}

// The flag also stops a nested refresh, such as one coming through the controller's reload handler
// while this refresh is running.
void QVMailingLogWindow::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    m_model->reload();
    if (const std::optional<qsizetype> row = m_controller.selectedRow()) {
        m_table->selectRow(int(*row));
        // takeWantsFront() answers true only once per request. On that one occasion the row is
        // scrolled into view, the table takes focus and the window comes forward.
        if (m_controller.takeWantsFront()) {
            m_table->scrollTo(m_model->index(int(*row), 0));
            m_table->setFocus();
            raise();
            activateWindow();
        }
    } else {
        m_table->clearSelection();
    }
    // The preview is replaced only when its text changed, so the scroll position survives
    // unrelated refreshes.
    if (m_preview->toPlainText() != m_controller.previewText()) {
        m_preview->setPlainText(m_controller.previewText());
        m_preview->moveCursor(QTextCursor::Start);
    }
    m_count->setText(m_controller.logCountText());
    // Checks the item whose tag matches; with no tag, every item is unchecked.
    const std::optional<int> tag = m_controller.statusMenuTag();
    for (QAction *item : m_statusMenu->actions())
        item->setChecked(tag && item->data().toInt() == *tag);
    updateEnabling();
    m_refreshing = false;
}

// Buttons and menu items are enabled by their action, and toolbar items by their identifier, the
// search field's action included.
void QVMailingLogWindow::updateEnabling()
{
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        it.value()->setEnabled(m_controller.validateAction(Action(it.key())));
    for (auto it = m_menuActions.cbegin(); it != m_menuActions.cend(); ++it)
        it.value()->setEnabled(m_controller.validateAction(Action(it.key())));
    for (auto it = m_toolbarActions.cbegin(); it != m_toolbarActions.cend(); ++it)
        it.value()->setEnabled(m_controller.validateToolbarItem(it.key()));
}

// details() gives the entry's number, or nothing. An open window for that number is only brought
// forward. Otherwise a new entry controller is made, and its window is tagged with detailsNumber
// so eventFilter() can recognise it when it closes.
void QVMailingLogWindow::showDetails()
{
    const std::optional<int> number = m_controller.details();
    if (!number)
        return;
    if (QWidget *open = detailsWindow(*number)) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto entry = std::make_unique<QVMailingLogEntryController>(m_controller.detailsShipment(*number));
    QWidget *window = entry->window();
    window->setObjectName(QStringLiteral("details-%1").arg(*number));
    window->setProperty("detailsNumber", *number);
    entry->textField()->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The filter watches for this window's close.
    window->installEventFilter(this);
    window->show();
    // The map owns the entry controller, and through it the window, until its close has been
    // handled.
    m_detailsWindows.emplace(*number, std::move(entry));
}

QWidget *QVMailingLogWindow::detailsWindow(int number) const
{
    const auto found = m_detailsWindows.find(number);
    return found == m_detailsWindows.end() ? nullptr : found->second->window();
}

void QVMailingLogWindow::closeEvent(QCloseEvent *event)
{
    m_controller.windowDidClose();
    QWidget::closeEvent(event);
}

// Installed on the whole application and on each details window. The key part acts only on widgets
// whose top-level window is this one. A ShortcutOverride for Close or a bare Escape is accepted so
// that no shortcut takes the key, and the KeyPress that follows closes the window.
bool QVMailingLogWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Close) || (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)) {
            // The override keeps every shortcut of the program off these
            // keys; the key itself closes the window.
            event->accept();
            if (type == QEvent::KeyPress)
                close();
            return true;
        }
    }
    if (event->type() == QEvent::Close) {
        const QVariant number = watched->property("detailsNumber");
        // Only details windows carry the property, and the map check requires the number to belong
        // to an open entry.
        if (number.isValid() && m_detailsWindows.count(number.toInt())) {
            const int window = number.toInt();
            m_controller.detailsWindowClosed(window);
            // The entry window goes once its close has been handled.
            QMetaObject::invokeMethod(
                this, [this, window]() { m_detailsWindows.erase(window); }, Qt::QueuedConnection);
        }
    }
    // Returning the base result lets the Close event reach the details window, so it does close.
    return QWidget::eventFilter(watched, event);
}

// Created once. The QPointer turns null if the window is destroyed, and the next call then builds
// a new one.
void QVMailingLogWindow::showBatchTrack()
{
    QVBatchTrackController &batch = m_controller.batchTrackController();
    if (!m_batchTrackWindow)
        m_batchTrackWindow = new QVBatchTrackWindow(batch, this);
    batch.showWindow();
    m_batchTrackWindow->show();
    m_batchTrackWindow->raise();
}

// prepareForExport() runs before the window is constructed. A new window is made for each export
// and is deleted when it closes.
void QVMailingLogWindow::showExport()
{
    QVMailingLogExportController &exporter = m_controller.exportController();
    exporter.prepareForExport();
    auto *window = new QVMailingLogExportWindow(exporter);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::WindowModal);
    window->setParent(this, Qt::Sheet);
    // A sheet shows over its window: across its middle, at the top of its
    // contents (a window of its own is otherwise put wherever the desktop
    // likes, which is the screen's corner on a plain X server).
    const QRect over = geometry();
    // Centred horizontally over this window: at x 100 with width 1000, a 400-wide sheet goes to x
    // 400, level with the window's top.
    window->move(over.x() + (over.width() - window->width()) / 2, over.y());
    window->show();
}

// The fields start from the dates that prepareArchive() set. open() shows the sheet window-modal
// and returns at once. Archive stores the dates and closes the sheet only when archive() succeeds;
// otherwise the sheet stays open.
void QVMailingLogWindow::showArchiveSheet()
{
    m_controller.prepareArchive();
    auto *sheet = new QDialog(this, Qt::Sheet);
    sheet->setObjectName(QStringLiteral("archiveSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(QStringLiteral("Archive Mailing Log"));
    auto *layout = new QFormLayout(sheet);
    layout->addRow(new QLabel(QStringLiteral("Move the entries printed from the first date to the second into an "
                                             "archive file.")));
    auto *begin = new QDateEdit(m_controller.archiveBeginDate().date());
    auto *end = new QDateEdit(m_controller.archiveEndDate().date());
    begin->setCalendarPopup(true);
    end->setCalendarPopup(true);
    layout->addRow(QStringLiteral("From:"), begin);
    layout->addRow(QStringLiteral("To:"), end);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    // The box's accepted signal is left unconnected, so this button closes the sheet only through
    // the handler below.
    QPushButton *archive = buttons->addButton(QStringLiteral("Archive"), QDialogButtonBox::AcceptRole);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    connect(archive, &QPushButton::clicked, sheet, [this, sheet, begin, end]() {
        // Both dates are taken at midnight of the chosen days.
        m_controller.setArchiveDates(QDateTime(begin->date(), QTime(0, 0)), QDateTime(end->date(), QTime(0, 0)));
        if (m_controller.archive())
            sheet->accept();
        refresh();
    });
    sheet->open();
}

// Archives with the dates the controller already holds, without reading the fields. The open sheet
// is found by its object name and is accepted only on success.
void QVMailingLogWindow::archiveFromSheet()
{
    if (m_controller.archive())
        if (auto *sheet = findChild<QDialog *>(QStringLiteral("archiveSheet")))
            sheet->accept();
    refresh();
}
