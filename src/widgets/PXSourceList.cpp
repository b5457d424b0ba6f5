/*
 * Implements an outline view on QTreeView, driven by a data source and a delegate: top-level rows
 * are group headings that are never selected, and deeper rows are items. The private Model turns
 * the data source's count and child queries into Qt indexes, keeping one Node for each (parent,
 * row) place. BadgeDelegate paints each row with an icon, elided text and a numeric badge, using
 * the view's frameOf… geometry. A "row" means a position among the currently visible rows, found
 * again each time by walking indexBelow. Selection, expansion and delete-key events are posted
 * through the default NotificationCenter, where setDelegate subscribes the delegate's matching
 * methods.
 */
#include "widgets/PXSourceList.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

// ---- The item model over the data source --------------------------------------------

class PXSourceList::Model : public QAbstractItemModel
{
public:
    // Parented to the view, so Qt deletes the model with it; the reference gives access to the
    // data source, the delegate and the row height.
    explicit Model(PXSourceList &view) : QAbstractItemModel(&view), m_view(view) {}

    void reset()
    {
        // Every index handed out points into m_nodes, so nodes are discarded only inside a reset,
        // which tells the view that all indexes are void.
        beginResetModel();
        m_nodes.clear();
        endResetModel();
    }

    // A row of the outline: the data source's item at a place. The same
    // item may stand at two places (under two parents): each place is a
    // node of its own, so that every row knows its own parent.
    struct Node {
        // Overwritten on each index() call for its place, so the node carries what the data source
        // answers now.
        PXSourceListItem item = nullptr;
        const Node *parent = nullptr;
        int row = 0;
    };

    static const Node *nodeOf(const QModelIndex &index)
    {
        return index.isValid() ? static_cast<const Node *>(index.internalPointer()) : nullptr;
    }

    static PXSourceListItem itemOf(const QModelIndex &index)
    {
        const Node *node = nodeOf(index);
        return node ? node->item : nullptr;
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override
    {
        PXSourceListDataSource *source = m_view.conformingDataSource();
        // A row outside rowCount gives an invalid index; rowCount is already 0 under an item that
        // is not expandable.
        if (!source || column != 0 || row < 0 || row >= rowCount(parent))
            return QModelIndex();
        const Node *parentNode = nodeOf(parent);
        const PXSourceListItem child = source->sourceListChildOfItem(m_view, row, itemOf(parent));
        if (!child)
            return QModelIndex();
        // Nodes are created on first request and reused after that, so two indexes for the same
        // place share an internal pointer and compare equal.
        std::unique_ptr<Node> &node = m_nodes[{parentNode, row}];
        if (!node)
            node = std::make_unique<Node>(Node{child, parentNode, row});
        node->item = child;
        return createIndex(row, 0, node.get());
    }

    // Top-level nodes have a null parent and so answer the root; any other node rebuilds its
    // parent index from the stored parent node and its row.
    QModelIndex parent(const QModelIndex &child) const override
    {
        const Node *node = nodeOf(child);
        if (!node || !node->parent)
            return QModelIndex();
        return createIndex(node->parent->row, 0, const_cast<Node *>(node->parent));
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        PXSourceListDataSource *source = m_view.conformingDataSource();
        if (!source || parent.column() > 0)
            return 0;
        // An item that is not expandable shows no children, whatever count the data source gives.
        if (parent.isValid() && !source->sourceListIsItemExpandable(m_view, itemOf(parent)))
            return 0;
        // Negative counts from the data source are treated as 0.
        return std::max(0, source->sourceListNumberOfChildrenOfItem(m_view, itemOf(parent)));
    }

    int columnCount(const QModelIndex & = QModelIndex()) const override { return 1; }

    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override
    {
        PXSourceListDataSource *source = m_view.conformingDataSource();
        if (!source)
            return false;
        if (!parent.isValid())
            return rowCount(parent) > 0;
        // A non-root item answers by expandability alone, so an expandable item with no children
        // still counts as having them.
        return source->sourceListIsItemExpandable(m_view, itemOf(parent));
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        PXSourceListDataSource *source = m_view.conformingDataSource();
        if (!source || !index.isValid())
            return QVariant();
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return source->sourceListObjectValueForItem(m_view, itemOf(index));
        if (role == Qt::SizeHintRole) {
            int height = m_view.m_delegate ? m_view.m_delegate->sourceListHeightOfRowByItem(m_view, itemOf(index)) : 0;
            // A width of -1 leaves the width to the view; a delegate height of 0 or less falls
            // back to m_rowHeight.
            return QSize(-1, height > 0 ? height : m_view.m_rowHeight);
        }
        return QVariant();
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        PXSourceListDataSource *source = m_view.conformingDataSource();
        if (!source || !index.isValid() || role != Qt::EditRole)
            return false;
        source->sourceListSetObjectValue(m_view, value, itemOf(index));
        emit dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled;
        const PXSourceListItem item = itemOf(index);
        if (index.parent().isValid()) { // group items are neither selectable nor editable
            PXSourceListDelegate *delegate = m_view.m_delegate;
            // Without a delegate, every non-group item is both selectable and editable.
            if (!delegate || delegate->sourceListShouldSelectItem(m_view, item))
                flags |= Qt::ItemIsSelectable;
            if (!delegate || delegate->sourceListShouldEditItem(m_view, item))
                flags |= Qt::ItemIsEditable;
        }
        return flags;
    }

private:
    PXSourceList &m_view;
    // mutable because the const index() creates nodes; map entries keep their addresses as others
    // are added, which the pointers in indexes and in Node::parent rely on.
    mutable std::map<std::pair<const Node *, int>, std::unique_ptr<Node>> m_nodes;
};

// ---- Drawing of a row: icon, text and badge ----------------------------------------------

class PXSourceList::BadgeDelegate : public QStyledItemDelegate
{
public:
    explicit BadgeDelegate(PXSourceList &view) : QStyledItemDelegate(&view), m_view(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const PXSourceListItem item = Model::itemOf(index);
        // Group headings are drawn by the base delegate in bold, over the text frame, with no icon
        // or badge.
        if (m_view.isGroupItem(item)) {
            QStyleOptionViewItem groupOption(option);
            groupOption.font.setBold(true);
            groupOption.rect = m_view.frameOfCellAtRow(m_view.rowForItem(item));
            QStyledItemDelegate::paint(painter, groupOption, index);
            return;
        }
        const int row = m_view.rowForItem(item);
        QStyleOptionViewItem background(option);
        initStyleOption(&background, index);
        // The style draws only the background and selection highlight; the text is drawn below in
        // the view's own text frame.
        background.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, &m_view);

        painter->save();
        if (m_view.m_dataSource && m_view.m_dataSource->sourceListItemHasIcon(m_view, item)) {
            const QRect box = m_view.frameOfIconAtRow(row);
            const QIcon icon = m_view.m_dataSource->sourceListIconForItem(m_view, item);
            // An image smaller than the box keeps its size, centred.
            const QSize actual = icon.actualSize(box.size());
            // Centres the icon in its box: a 12×12 image in a 16×16 box at (20, 4) lands at (22,
            // 6).
            const QRect target(box.x() + (box.width() - actual.width()) / 2,
                               box.y() + (box.height() - actual.height()) / 2, actual.width(), actual.height());
            painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter->setOpacity(1.0);
            icon.paint(painter, target);
        }
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        const QRect textFrame = m_view.frameOfCellAtRow(row);
        // The text is elided to the frame's width, which ends 5 px before any badge.
        painter->drawText(textFrame, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, textFrame.width()));

        if (m_view.itemHasBadge(item)) {
            const QRectF badge = m_view.frameOfBadgeAtRow(row);
            QPainterPath path;
            // With a height of 14, a corner radius of 7 gives rounded ends.
            path.addRoundedRect(badge, 7, 7);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(path, m_view.badgeBackgroundColorAtRow(row));
            painter->setPen(m_view.badgeTextColorAtRow(row));
            painter->setFont(PXSourceList::badgeFont());
            painter->drawText(badge, Qt::AlignCenter, QString::number(m_view.badgeValueForItem(item)));
        }
        painter->restore();
    }

private:
    PXSourceList &m_view;
};

// ---- The view ------------------------------------------------------------------------------------

PXSourceList::PXSourceList(QWidget *parent) : QTreeView(parent)
{
    m_model = new Model(*this);
    QTreeView::setModel(m_model);
    setItemDelegate(new BadgeDelegate(*this));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    // The outline column follows the view's width.
    header()->setStretchLastSection(true);
    // The base view starts with the member's initial size; later changes go through the fitting
    // setIconSize.
    QTreeView::setIconSize(m_iconSize);
    // Expansion changes are routed to itemExpanded and itemCollapsed, which may undo them and
    // which post the notifications.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) { itemExpanded(index); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) { itemCollapsed(index); });
}

PXSourceList::~PXSourceList()
{
    m_delegateObservers.clear();
    // Neither pointer is deleted here; they are only cleared.
    m_delegate = nullptr;
    m_dataSource = nullptr;
}

PXSourceListDataSource *PXSourceList::conformingDataSource() const
{
    // The model needs the full PXSourceListDataSource interface, so a source that only has the
    // informal type gives no rows, while badge, icon and colour queries still reach it through
    // m_dataSource.
    return dynamic_cast<PXSourceListDataSource *>(m_dataSource);
}

void PXSourceList::setDataSource(PXSourceListInformalDataSource *dataSource)
{
    m_dataSource = dataSource;
    // Setting a source rebuilds the outline at once.
    reloadData();
}

void PXSourceList::setDelegate(PXSourceListDelegate *delegate)
{
    // Any previous delegate's observers are dropped before the new delegate is subscribed.
    m_delegateObservers.clear();
    m_delegate = delegate;
    registerDelegateNotifications();
}

void PXSourceList::registerDelegateNotifications()
{
    if (!m_delegate)
        return;
    using Receiver = void (PXSourceListDelegate::*)(const Notification &);
    // Each of these seven names is observed with this view as sender and forwarded to the matching
    // delegate method.
    const std::pair<QString, Receiver> receivers[] = {
        {PXSourceListSelectionIsChangingNotification, &PXSourceListDelegate::sourceListSelectionIsChanging},
        {PXSourceListSelectionDidChangeNotification, &PXSourceListDelegate::sourceListSelectionDidChange},
        {PXSourceListItemWillExpandNotification, &PXSourceListDelegate::sourceListItemWillExpand},
        {PXSourceListItemDidExpandNotification, &PXSourceListDelegate::sourceListItemDidExpand},
        {PXSourceListItemWillCollapseNotification, &PXSourceListDelegate::sourceListItemWillCollapse},
        {PXSourceListItemDidCollapseNotification, &PXSourceListDelegate::sourceListItemDidCollapse},
        {PXSourceListDeleteKeyPressedOnRowsNotification, &PXSourceListDelegate::sourceListDeleteKeyPressedOnRows},
    };
    PXSourceListDelegate *delegate = m_delegate;
    for (const auto &entry : receivers) {
        const auto receiver = entry.second;
        m_delegateObservers.push_back(NotificationCenter::defaultCenter().addObserver(
            entry.first, NotificationObject(this),
            [delegate, receiver](const Notification &n) { (delegate->*receiver)(n); }));
    }
}

void PXSourceList::post(const QString &name, const QVariantMap &userInfo)
{
    NotificationCenter::defaultCenter().post(name, NotificationObject(this), userInfo);
}

void PXSourceList::setIconSize(const QSize &size)
{
    QSize fitted = size;
    if (fitted.height() > m_rowHeight && fitted.height() > 0)
        fitted = QSize(qRound(double(fitted.width()) * m_rowHeight / fitted.height()), m_rowHeight);
    m_iconSize = fitted;
    QTreeView::setIconSize(fitted);
}

void PXSourceList::reloadData()
{
    // The reset drops the selection without a word: its change is posted
    // below, so the delegate never acts on rows no longer selected.
    const bool hadSelection = !selectionModel()->selectedIndexes().isEmpty();
    m_model->reset();
    PXSourceListDataSource *source = conformingDataSource();
    if (source && m_delegate) {
        // The flag makes itemExpanded skip both its veto and its notifications for these automatic
        // expansions.
        m_restoringExpansion = true;
        const int groups = m_model->rowCount();
        for (int row = 0; row < groups; ++row) {
            const QModelIndex group = m_model->index(row, 0);
            if (m_delegate->sourceListIsGroupAlwaysExpanded(*this, Model::itemOf(group)))
                expand(group);
        }
        m_restoringExpansion = false;
    }
    // Selection repair.
    QList<int> selected = selectedRowIndexes();
    const int rows = numberOfRows();
    // With no selection where one is required, the first visible row that is not a group is
    // selected.
    if (selected.isEmpty() && !m_allowsEmptySelection) {
        for (int row = 0; row < rows; ++row) {
            if (!isGroupItem(itemAtRow(row))) {
                selectRowIndexes({row}, false);
                break;
            }
        }
    } else if (!selected.isEmpty() && isGroupItem(itemAtRow(selected.first()))) {
        // A group at the head of the selection is replaced by the nearest item above it: with rows
        // [G0, a, b, G1, c] and G1 (row 3) selected, b (row 2) is selected; if only groups lie
        // above, the selection is cleared.
        int row = selected.first();
        while (row > 0 && isGroupItem(itemAtRow(row)))
            --row;
        if (row == 0 && isGroupItem(itemAtRow(0)))
            selectionModel()->clearSelection();
        else
            selectRowIndexes({row}, false);
    }
    if (hadSelection && selectedRowIndexes().isEmpty())
        post(PXSourceListSelectionDidChangeNotification);
}

std::vector<QModelIndex> PXSourceList::visibleIndexes() const
{
    std::vector<QModelIndex> indexes;
    // Walks the visible rows in order; children of collapsed items are skipped. Each row helper
    // calls this again, so each costs time linear in the visible rows.
    for (QModelIndex index = m_model->index(0, 0); index.isValid(); index = indexBelow(index))
        indexes.push_back(index);
    return indexes;
}

int PXSourceList::numberOfRows() const { return int(visibleIndexes().size()); }

int PXSourceList::numberOfGroups() const { return m_model->rowCount(); }

QModelIndex PXSourceList::indexAtRow(int row) const
{
    const std::vector<QModelIndex> indexes = visibleIndexes();
    // Rows out of range give an invalid index.
    return row >= 0 && row < int(indexes.size()) ? indexes[size_t(row)] : QModelIndex();
}

QModelIndex PXSourceList::indexForItem(PXSourceListItem item) const
{
    // The first visible place wins when the same item stands under two parents; items hidden under
    // collapsed parents are not found.
    for (const QModelIndex &index : visibleIndexes())
        if (Model::itemOf(index) == item)
            return index;
    return QModelIndex();
}

PXSourceListItem PXSourceList::itemAtRow(int row) const { return Model::itemOf(indexAtRow(row)); }

int PXSourceList::rowForItem(PXSourceListItem item) const
{
    const std::vector<QModelIndex> indexes = visibleIndexes();
    for (size_t row = 0; row < indexes.size(); ++row)
        if (Model::itemOf(indexes[row]) == item)
            return int(row);
    return -1;
}

int PXSourceList::levelForItem(PXSourceListItem item) const
{
    // Returns -1 for an item not visible; otherwise counts its ancestors, e.g. 1 for an item
    // directly under a group.
    QModelIndex index = indexForItem(item);
    if (!index.isValid())
        return -1;
    int level = 0;
    for (index = index.parent(); index.isValid(); index = index.parent())
        ++level;
    return level;
}

// Groups are top-level and so always visible; a null item is never a group.
bool PXSourceList::isGroupItem(PXSourceListItem item) const { return item && levelForItem(item) == 0; }

bool PXSourceList::isGroupAlwaysExpanded(PXSourceListItem item) const
{
    return isGroupItem(item) && m_delegate &&
        m_delegate->sourceListIsGroupAlwaysExpanded(*const_cast<PXSourceList *>(this), item);
}

bool PXSourceList::itemHasBadge(PXSourceListItem item) const
{
    return m_dataSource && m_dataSource->sourceListItemHasBadge(*const_cast<PXSourceList *>(this), item);
}

qint64 PXSourceList::badgeValueForItem(PXSourceListItem item) const
{
    if (!itemHasBadge(item))
        return std::numeric_limits<qint64>::max();
    return m_dataSource->sourceListBadgeValueForItem(*const_cast<PXSourceList *>(this), item);
}

QList<int> PXSourceList::selectedRowIndexes() const
{
    QList<int> rows;
    const std::vector<QModelIndex> indexes = visibleIndexes();
    // Rows come out in ascending visible order.
    for (size_t row = 0; row < indexes.size(); ++row)
        if (selectionModel()->isSelected(indexes[row]))
            rows << int(row);
    return rows;
}

void PXSourceList::selectRowIndexes(const QList<int> &rows, bool extendSelection)
{
    // An empty request is ignored unless empty selections are allowed; in that case it clears, or
    // leaves an extended selection unchanged.
    if (rows.isEmpty() && !m_allowsEmptySelection)
        return;
    QList<int> proposal;
    for (int row : rows)
        if (!isGroupItem(itemAtRow(row)) && indexAtRow(row).isValid())
            proposal << row;
    if (m_delegate && !proposal.isEmpty())
        proposal = m_delegate->sourceListSelectionIndexesForProposedSelection(*this, proposal);
    // If filtering or the delegate leaves nothing of a non-empty request, the selection stays as
    // it was.
    if (proposal.isEmpty() && !rows.isEmpty())
        return;
    QItemSelection selection;
    for (int row : proposal) {
        const QModelIndex index = indexAtRow(row);
        // Rows the delegate returns are checked again, so only selectable rows are applied.
        if (index.isValid() && (index.flags() & Qt::ItemIsSelectable))
            selection.select(index, index);
    }
    selectionModel()->select(selection,
                             extendSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
    if (!proposal.isEmpty())
        selectionModel()->setCurrentIndex(indexAtRow(proposal.last()), QItemSelectionModel::NoUpdate);
}

void PXSourceList::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    // Posted on every change, whether made by the user or in code.
    post(PXSourceListSelectionDidChangeNotification);
}

void PXSourceList::itemExpanded(const QModelIndex &index)
{
    if (m_restoringExpansion)
        return;
    const PXSourceListItem item = Model::itemOf(index);
    // A delegate veto undoes the expansion; the flag keeps itemCollapsed from treating that
    // collapse as the user's.
    if (m_delegate && !m_delegate->sourceListShouldExpandItem(*this, item)) {
        m_restoringExpansion = true;
        collapse(index);
        m_restoringExpansion = false;
        return;
    }
    const QVariantMap userInfo{{QStringLiteral("item"), QVariant::fromValue(quintptr(item))}};
    post(PXSourceListItemWillExpandNotification, userInfo);
    // Both notifications come after the fact, since QTreeView signals the expansion once it has
    // happened; the item travels as a quintptr under "item".
    post(PXSourceListItemDidExpandNotification, userInfo);
}

void PXSourceList::itemCollapsed(const QModelIndex &index)
{
    if (m_restoringExpansion)
        return;
    const PXSourceListItem item = Model::itemOf(index);
    // Always-expanded groups and vetoed collapses are expanded again at once, without
    // notifications.
    if (isGroupAlwaysExpanded(item) || (m_delegate && !m_delegate->sourceListShouldCollapseItem(*this, item))) {
        m_restoringExpansion = true;
        expand(index);
        m_restoringExpansion = false;
        return;
    }
    const QVariantMap userInfo{{QStringLiteral("item"), QVariant::fromValue(quintptr(item))}};
    post(PXSourceListItemWillCollapseNotification, userInfo);
    post(PXSourceListItemDidCollapseNotification, userInfo);
}

// ---- Keys and mouse ------------------------------------------------------------------------------

void PXSourceList::keyPressEvent(QKeyEvent *event)
{
    const QList<int> selected = selectedRowIndexes();
    const int key = event->key();
    if (selected.isEmpty()) {
        QTreeView::keyPressEvent(event);
        return;
    }
    // A single selection moves up or down past group rows: with rows [G0, a, G1, b] and a
    // selected, Down skips G1 and selects b. At either end nothing moves, but the key is still
    // consumed.
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && selected.size() == 1 &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        const int step = key == Qt::Key_Up ? -1 : 1;
        const int rows = numberOfRows();
        for (int row = selected.first() + step; row >= 0 && row < rows; row += step) {
            if (!isGroupItem(itemAtRow(row))) {
                selectRowIndexes({row}, false);
                scrollTo(indexAtRow(row));
                break;
            }
        }
        event->accept();
        return;
    }
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        QVariantList rows;
        for (int row : selected)
            rows << row;
        // The view deletes nothing itself; the selected row numbers are posted under "rows" for
        // the delegate.
        post(PXSourceListDeleteKeyPressedOnRowsNotification, {{QStringLiteral("rows"), rows}});
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void PXSourceList::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        // A click on empty space clears the selection even when empty selections are not allowed.
        selectionModel()->clearSelection();
        event->accept();
        return;
    }
    if (isGroupItem(Model::itemOf(index))) {
        // A heading is never selected; only its disclosure triangle acts.
        if (event->position().x() < visualRect(index).x())
            QTreeView::mousePressEvent(event);
        event->accept();
        return;
    }
    // Posted before the base view handles the press, even if the click leaves the selection
    // unchanged.
    post(PXSourceListSelectionIsChangingNotification);
    QTreeView::mousePressEvent(event);
}

QMenu *PXSourceList::menuForPosition(QContextMenuEvent *event, const QPoint &position)
{
    if (!m_delegate)
        return nullptr;
    // The item is null when the position is over no row.
    return m_delegate->sourceListMenuForEvent(*this, event, Model::itemOf(indexAt(position)));
}

void PXSourceList::contextMenuEvent(QContextMenuEvent *event)
{
    // The event position is in widget coordinates, while indexAt expects viewport ones.
    if (QMenu *menu = menuForPosition(event, viewport()->mapFrom(this, event->pos()))) {
        menu->exec(event->globalPos());
        event->accept();
        return;
    }
    QTreeView::contextMenuEvent(event);
}

// ---- Geometry and colours ------------------------------------------------------------------------

void PXSourceList::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    // Groups that can never collapse get no disclosure triangle, so their text starts at x 7 in
    // frameOfCellAtRow.
    if (isGroupAlwaysExpanded(Model::itemOf(index)))
        return; // no disclosure triangle
    QTreeView::drawBranches(painter, rect, index);
}

QFont PXSourceList::badgeFont()
{
    QFont font = QApplication::font();
    font.setPointSize(11);
    font.setBold(true);
    return font;
}

QSize PXSourceList::badgeSizeForTextWidth(qreal textWidth)
{
    // Text width plus 10, rounded up, with a minimum of 22: width 7.3 gives 22×14, and width 30
    // gives 40×14.
    return QSize(std::max(22, int(std::ceil(textWidth)) + 10), 14);
}

QSize PXSourceList::sizeOfBadgeAtRow(int row) const
{
    const PXSourceListItem item = itemAtRow(row);
    if (!item)
        return QSize();
    const QString text = QString::number(badgeValueForItem(item));
    // Measures the same string and font the delegate draws in the badge.
    return badgeSizeForTextWidth(QFontMetricsF(badgeFont()).horizontalAdvance(text));
}

QRect PXSourceList::frameOfBadgeAtRow(int row) const
{
    const QModelIndex index = indexAtRow(row);
    if (!index.isValid() || !itemHasBadge(Model::itemOf(index)))
        return QRect();
    const QRect cell = visualRect(index);
    const QSize size = sizeOfBadgeAtRow(row);
    const int right = viewport()->width() - 5;
    // The badge is right-aligned 5 px from the viewport's edge and centred vertically in the row.
    return QRect(right - size.width(), cell.y() + (cell.height() - size.height()) / 2, size.width(), size.height());
}

QRect PXSourceList::frameOfIconAtRow(int row) const
{
    const QRect text = frameOfCellAtRow(row);
    const QModelIndex index = indexAtRow(row);
    if (!index.isValid())
        return QRect();
    const QRect cell = visualRect(index);
    // Sits 2 px left of the text frame, which has already moved right by the icon width plus 4: at
    // level 1 with indentation 20 and a 16 px icon, the text starts at 58 and the icon at 40.
    return QRect(text.x() - 2 - m_iconSize.width(), cell.y() + (cell.height() - m_iconSize.height()) / 2,
                 m_iconSize.width(), m_iconSize.height());
}

QRect PXSourceList::frameOfCellAtRow(int row) const
{
    const QModelIndex index = indexAtRow(row);
    if (!index.isValid())
        return QRect();
    const PXSourceListItem item = Model::itemOf(index);
    const QRect cell = visualRect(index);
    const int rowRight = viewport()->width();
    if (isGroupItem(item)) {
        const int x = isGroupAlwaysExpanded(item) ? 7 : cell.x();
        return QRect(x, cell.y(), rowRight - x, cell.height());
    }
    // Item text starts at level × indentation + 18, moved further right by any icon.
    int x = levelForItem(item) * indentation() + 18;
    if (m_dataSource && m_dataSource->sourceListItemHasIcon(*const_cast<PXSourceList *>(this), item))
        x += m_iconSize.width() + 4;
    const QRect badge = frameOfBadgeAtRow(row);
    const int right = badge.isValid() ? badge.left() - 5 : rowRight;
    // The frame is at most one font line high, centred in the row.
    const int height = std::min(cell.height(), fontMetrics().height());
    return QRect(x, cell.y() + (cell.height() - height) / 2, std::max(0, right - x), height);
}

QColor PXSourceList::badgeBackgroundColorAtRow(int row) const
{
    const bool windowShown = isActiveWindow();
    // A selected row's badge is white; in an inactive window, others use a fixed colour; otherwise
    // the data source's colour is used, or a default when it gives none.
    if (selectedRowIndexes().contains(row))
        return Qt::white;
    if (!windowShown)
        return QColor::fromRgbF(0.7059f, 0.7059f, 0.7059f);
    const QColor own = m_dataSource
        ? m_dataSource->sourceListBadgeBackgroundColorForItem(*const_cast<PXSourceList *>(this), itemAtRow(row))
        : QColor();
    return own.isValid() ? own : QColor::fromRgbF(0.5961f, 0.6588f, 0.7922f);
}

QColor PXSourceList::badgeTextColorAtRow(int row) const
{
    const bool windowShown = isActiveWindow();
    if (selectedRowIndexes().contains(row)) {
        if (!windowShown)
            return QColor::fromRgbF(0.6667f, 0.6667f, 0.6667f);
        // With focus or while editing, the text takes the highlight colour so it matches the
        // selected row behind the white badge.
        if (hasFocus() || state() == QAbstractItemView::EditingState)
            return palette().color(QPalette::Active, QPalette::Highlight);
        return QColor::fromRgbF(0.6f, 0.6627f, 0.7961f);
    }
    if (!windowShown)
        return Qt::white;
    const QColor own = m_dataSource
        ? m_dataSource->sourceListBadgeTextColorForItem(*const_cast<PXSourceList *>(this), itemAtRow(row))
        : QColor();
    return own.isValid() ? own : QColor(Qt::white);
}
