// PXSourceList: conformance of the data source, selection repair on reload,
// group rows never selected, arrow keys across groups, badge sizes, the
// delete-key notification, and the delegate's notification receivers.
#include "widgets/PXSourceList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <deque>

namespace {

// Two groups of named children: "A" {a1, a2}, "B" {b1}.
struct Node {
    QString name;
    // Each item handed to the view is the address of a Node in these deques, so the tree must stay
    // as it is while a view holds its items; the fixture fills it once, before setDataSource.
    std::deque<Node> children;
    // sourceListItemHasBadge tests badge >= 0, so a badge of 0 would still show.
    qint64 badge = -1; // -1: none
};

// A null item stands for the root, whose children are the groups; every other item is a pointer to
// a Node here, cast back by node().
class TreeSource : public PXSourceListDataSource
{
public:
    std::deque<Node> groups;

    // Only valid for items this source gave out: the cast assumes the pointer is one of its own
    // Nodes.
    static const Node *node(PXSourceListItem item) { return static_cast<const Node *>(item); }
    int sourceListNumberOfChildrenOfItem(PXSourceList &, PXSourceListItem item) override
    {
        // For the fixture's tree: root gives 2, "A" gives 2, "B" gives 1, and a leaf gives 0.
        return int(item ? node(item)->children.size() : groups.size());
    }
    PXSourceListItem sourceListChildOfItem(PXSourceList &, int index, PXSourceListItem item) override
    {
        // operator[] does no bounds check, so this relies on index being below the count returned
        // for the same item.
        return item ? &node(item)->children[size_t(index)] : &groups[size_t(index)];
    }
    bool sourceListIsItemExpandable(PXSourceList &, PXSourceListItem item) override
    {
        // Only nodes with children expand: both groups do, and no leaf does.
        return !node(item)->children.empty();
    }
    QVariant sourceListObjectValueForItem(PXSourceList &, PXSourceListItem item) override { return node(item)->name; }
    bool sourceListItemHasBadge(PXSourceList &, PXSourceListItem item) override { return node(item)->badge >= 0; }
    qint64 sourceListBadgeValueForItem(PXSourceList &, PXSourceListItem item) override { return node(item)->badge; }
};

// Answers only the informal operations: not a data source of the protocol.
class BadgeOnlySource : public PXSourceListInformalDataSource
{
public:
    // Because this class is not a PXSourceListDataSource, the view lists nothing even though it
    // answers the badge question.
    bool sourceListItemHasBadge(PXSourceList &, PXSourceListItem) override { return true; }
};

// Keeps every group open, counts the selection notifications it gets, and records the "rows" list
// of each delete-key notification.
class ExpandingDelegate : public PXSourceListDelegate
{
public:
    int selectionChanges = 0;
    QList<QVariantList> deletedRows;
    bool sourceListIsGroupAlwaysExpanded(PXSourceList &, PXSourceListItem) override { return true; }
    void sourceListSelectionDidChange(const Notification &) override { ++selectionChanges; }
    void sourceListDeleteKeyPressedOnRows(const Notification &notification) override
    {
        // Appends one list per delete-key press, so deletedRows.size() counts the presses this
        // delegate heard.
        deletedRows << notification.userInfo.value(QStringLiteral("rows")).toList();
    }
};

// Members are destroyed in reverse order, so the view goes first, before the delegate and the
// source it points to.
struct Fixture {
    Fixture()
    {
        // After reload the rows are 0 "A", 1 a1 (badge 5), 2 a2 (no badge), 3 "B", 4 b1 (badge
        // 123456789): five rows, two of them groups.
        source.groups = {
            Node{QStringLiteral("A"), {Node{QStringLiteral("a1"), {}, 5}, Node{QStringLiteral("a2"), {}, -1}}},
            Node{QStringLiteral("B"), {Node{QStringLiteral("b1"), {}, 123456789}}}};
        view.resize(240, 300);
        view.setAllowsEmptySelection(false);
        // Set before the data source, so the first load already asks it to keep groups expanded
        // and already notifies it of the selection.
        view.setDelegate(&delegate);
        view.setDataSource(&source);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Only Backspace carries a text ("\b"); other keys are sent with empty text.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, key == Qt::Key_Backspace ? QStringLiteral("\b") : QString());
        QApplication::sendEvent(&view, &event);
    }
    void click(int row)
    {
        // A negative row means a point 2 px above the viewport bottom, below all five rows in a
        // 300 px view. Otherwise rows are taken as equal in height: row 2 is row 0's centre moved
        // down two rowHeights.
        const QPoint point = row < 0
            ? QPoint(10, view.viewport()->height() - 2)
            : view.visualRect(view.model()->index(0, 0)).center() + QPoint(0, row * view.rowHeight());
        QMouseEvent press(QEvent::MouseButtonPress, point, view.viewport()->mapToGlobal(point), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // The press goes to the viewport, not the view, because the viewport is where the view
        // takes mouse input; the release follows with no button held.
        QApplication::sendEvent(view.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, point, view.viewport()->mapToGlobal(point), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &release);
    }
    TreeSource source;
    ExpandingDelegate delegate;
    PXSourceList view;
};

TEST(PXSourceList, ANonConformingDataSourceShowsNoRows)
{
    BadgeOnlySource informal;
    PXSourceList view;
    view.setDataSource(&informal);
    // The count is zero rather than anything the informal source could give, since it answers no
    // child counts.
    EXPECT_EQ(view.numberOfRows(), 0);
    EXPECT_EQ(view.numberOfGroups(), 0);

    Fixture f; // the same view with a conforming source lists groups and children
    EXPECT_EQ(f.view.numberOfGroups(), 2);
    // Five rows: 2 groups plus 3 children.
    EXPECT_EQ(f.view.numberOfRows(), 5);
}

TEST(PXSourceList, ReloadExpandsGroupsAndSelectsTheFirstChild)
{
    Fixture f;
    EXPECT_TRUE(f.view.isGroupItem(f.view.itemAtRow(0)));
    EXPECT_FALSE(f.view.isGroupItem(f.view.itemAtRow(1)));
    // The first selectable row, a1, is chosen; the heading at row 0 is skipped.
    EXPECT_EQ(f.view.selectedRowIndexes(), QList<int>({1}));
    EXPECT_GT(f.delegate.selectionChanges, 0);

    // An always-expanded group does not collapse.
    f.view.collapse(f.view.model()->index(0, 0));
    EXPECT_EQ(f.view.numberOfRows(), 5);
}

TEST(PXSourceList, GroupRowsAreNeverSelected)
{
    Fixture f;
    // Every index asked for is a group, so the earlier selection {1} stays rather than becoming
    // empty.
    f.view.selectRowIndexes({0, 3}, false); // both groups: nothing changes
    EXPECT_EQ(f.view.selectedRowIndexes(), QList<int>({1}));
    // Only the group index 3 is dropped; the child 4 is still selected.
    f.view.selectRowIndexes({3, 4}, false); // the group is dropped
    EXPECT_EQ(f.view.selectedRowIndexes(), QList<int>({4}));

    f.click(0); // a heading
    EXPECT_EQ(f.view.selectedRowIndexes(), QList<int>({4}));
    f.click(2);
    EXPECT_EQ(f.view.selectedRowIndexes(), QList<int>({2}));
    // Even with empty selection disallowed, a click on empty space clears the selection.
    f.click(-1); // below every row
    EXPECT_TRUE(f.view.selectedRowIndexes().isEmpty());
}

TEST(PXSourceList, ArrowsMoveAcrossGroupsAndStopAtTheEnds)
{
    struct Case {
        int from;
        int key;
        int to;
    };
    // Each case gets a fresh Fixture, so it starts from exactly c.from. Moving from row 2 down
    // skips heading 3 and lands on 4.
    const Case cases[] = {
        {2, Qt::Key_Down, 4}, // last child of A to the first child of B
        {4, Qt::Key_Up, 2},   // and back over the heading
        {1, Qt::Key_Up, 1},   // first child of the first group stays
        {4, Qt::Key_Down, 4}, // last row stays
        {1, Qt::Key_Down, 2},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.view.selectRowIndexes({c.from}, false);
        f.key(c.key);
        EXPECT_EQ(f.view.selectedRowIndexes(), QList<int>({c.to})) << c.from << " key " << c.key;
    }
}

TEST(PXSourceList, BadgeSizes)
{
    // Width is text width + 10 and height is 14: 20 gives 30, 12 gives 22, 13 gives 23.
    EXPECT_EQ(PXSourceList::badgeSizeForTextWidth(20), QSize(30, 14));
    EXPECT_EQ(PXSourceList::badgeSizeForTextWidth(12), QSize(22, 14));
    EXPECT_EQ(PXSourceList::badgeSizeForTextWidth(13), QSize(23, 14));

    Fixture f;
    EXPECT_EQ(f.view.sizeOfBadgeAtRow(1), QSize(22, 14)); // "5"
    EXPECT_GT(f.view.sizeOfBadgeAtRow(4).width(), 22);    // nine digits
    EXPECT_FALSE(f.view.itemHasBadge(f.view.itemAtRow(2)));
    // For an item without a badge, the view reports the largest qint64 instead of the source's -1.
    EXPECT_EQ(f.view.badgeValueForItem(f.view.itemAtRow(2)), std::numeric_limits<qint64>::max());

    // The badge sits 5 from the right edge; the text stops 5 before it.
    const QRect badge = f.view.frameOfBadgeAtRow(1);
    // QRect::right() is inclusive, hence the + 1 to get the edge.
    EXPECT_EQ(badge.right() + 1, f.view.viewport()->width() - 5);
    const QRect text = f.view.frameOfCellAtRow(1);
    EXPECT_EQ(text.x(), f.view.indentation() + 18);
    EXPECT_EQ(text.right() + 1, badge.left() - 5);
}

TEST(PXSourceList, DeleteWithTwoRowsPostsOneNotificationWithBoth)
{
    Fixture f;
    // One child from each group, so the notification must carry rows from both.
    f.view.selectRowIndexes({1, 4}, false);
    int posted = 0;
    QVariantList rows;
    // Only notifications posted for this view reach the lambda.
    NotificationObserver observer = NotificationCenter::defaultCenter().addObserver(
        PXSourceListDeleteKeyPressedOnRowsNotification, NotificationObject(&f.view), [&](const Notification &n) {
            ++posted;
            rows = n.userInfo.value(QStringLiteral("rows")).toList();
        });
    f.key(Qt::Key_Delete);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(rows, QVariantList({1, 4}));
    EXPECT_EQ(f.delegate.deletedRows, QList<QVariantList>({QVariantList({1, 4})}));
    // The delete key only reports the rows; removing them is left to whoever listens.
    EXPECT_EQ(f.view.numberOfRows(), 5); // nothing deleted

    // A delegate replaced hears no more.
    f.view.setDelegate(nullptr);
    f.key(Qt::Key_Backspace);
    // The notification is still posted without a delegate: posted becomes 2 while the old
    // delegate's list stays at 1.
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(f.delegate.deletedRows.size(), 1);
}

TEST(PXSourceList, IconSizeIsScaledDownToTheRowHeight)
{
    PXSourceList view;
    EXPECT_EQ(view.iconSize(), QSize(16, 16));
    view.setIconSize(QSize(40, 40));
    // A square larger than a row is shrunk to rowHeight on both sides.
    EXPECT_EQ(view.iconSize(), QSize(view.rowHeight(), view.rowHeight()));
}

} // namespace

namespace {

// Two groups whose children are the same items: "A" {x, y} and "B" {x, y}.
class SharedChildrenSource : public PXSourceListDataSource
{
public:
    // Both groups report the same two child Nodes, so one item address appears under two parents.
    Node groups[2] = {Node{QStringLiteral("A"), {}}, Node{QStringLiteral("B"), {}}};
    Node children[2] = {Node{QStringLiteral("x"), {}}, Node{QStringLiteral("y"), {}}};
    // Groups are recognised by address alone, since the children are shared.
    bool isGroup(PXSourceListItem item) const { return item == &groups[0] || item == &groups[1]; }
    int sourceListNumberOfChildrenOfItem(PXSourceList &, PXSourceListItem item) override
    {
        // Root and both groups have 2 children; x and y have none.
        return !item || isGroup(item) ? 2 : 0;
    }
    PXSourceListItem sourceListChildOfItem(PXSourceList &, int index, PXSourceListItem item) override
    {
        // With a non-null parent, index always picks from the shared children, whichever group
        // asked.
        return item ? &children[index] : &groups[index];
    }
    bool sourceListIsItemExpandable(PXSourceList &, PXSourceListItem item) override { return isGroup(item); }
    QVariant sourceListObjectValueForItem(PXSourceList &, PXSourceListItem item) override
    {
        return static_cast<const Node *>(item)->name;
    }
};

} // namespace

TEST(PXSourceList, AnItemUnderTwoParentsShowsUnderBothWithoutBlankRows)
{
    SharedChildrenSource source;
    ExpandingDelegate delegate;
    PXSourceList view;
    view.resize(240, 300);
    view.setDelegate(&delegate);
    view.setDataSource(&source);
    QStringList shown;
    for (int row = 0; row < view.numberOfRows(); ++row)
        shown << source.sourceListObjectValueForItem(view, view.itemAtRow(row)).toString();
    // Six rows: each shared child is listed once under each group.
    EXPECT_EQ(shown, QStringList({"A", "x", "y", "B", "x", "y"}));
    // Each row knows its own group, and shows its text.
    const QAbstractItemModel *model = view.model();
    for (int group = 0; group < 2; ++group) {
        const QModelIndex parent = model->index(group, 0);
        ASSERT_EQ(model->rowCount(parent), 2);
        for (int row = 0; row < 2; ++row) {
            const QModelIndex child = model->index(row, 0, parent);
            // Each child's model index must lead back to the group it was fetched under, not to
            // the first group that holds the same item.
            EXPECT_EQ(child.parent(), parent) << group << row;
            EXPECT_EQ(child.data().toString(), row == 0 ? QStringLiteral("x") : QStringLiteral("y"));
            // An empty visual rect here would show up as a blank row.
            EXPECT_FALSE(view.visualRect(child).isEmpty()) << group << row;
        }
    }
}

TEST(PXSourceList, AReloadThatDropsTheSelectionSaysSo)
{
    Fixture f;
    // Empty selection is allowed here, so a reload can leave nothing selected.
    f.view.setAllowsEmptySelection(true);
    f.view.selectRowIndexes({4}, false);
    ASSERT_EQ(f.view.selectedRowIndexes(), QList<int>({4}));
    const int before = f.delegate.selectionChanges;
    // Reloading drops the selection of b1 and sends exactly one selection notification.
    f.view.reloadData();
    EXPECT_TRUE(f.view.selectedRowIndexes().isEmpty());
    EXPECT_EQ(f.delegate.selectionChanges, before + 1);

    // Nothing selected before: nothing to say.
    f.view.reloadData();
    // With nothing selected before, a reload sends no further notification.
    EXPECT_EQ(f.delegate.selectionChanges, before + 1);
}
