/*
 * Shows the stored favorites' nicknames as a list model, renames them through
 * QVFavorites::renameFavorite, and reorders them by drag through QVFavorites::moveFavorite. The
 * model never edits its own copy: each change is stored first, and the change notification brings
 * it back through reload. reload updates the rows in place during a rename and resets the model
 * otherwise.
 */
#include "app/preferences/QVFavoritesTableModel.h"

#include "app/preferences/QVFavorites.h"
#include "app/preferences/QVShipmentFavorites.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>
#include <utility>

QVFavoritesTableModel::QVFavoritesTableModel(QObject *parent)
    : QAbstractListModel(parent), m_favorites(QVShipmentFavorites::allFavorites())
{
    // Every change to the stored list, whether from this pane or from elsewhere, reloads the
    // model.
    m_observer = NotificationCenter::defaultCenter().addObserver(QVShipmentFavoritesDidChangeNotification,
                                                                 [this](const Notification &) { reload(); });
}

void QVFavoritesTableModel::reload()
{
    // A rename made through the row's editor comes back here while the view
    // is still committing that editor: a reset would take the editor from
    // the view before the view closes it. The rows stay, so they only
    // change.
    if (m_renaming) {
        const QVariantList favorites = QVShipmentFavorites::allFavorites();
        // If a rename path ever sees a different count, it falls through to the ordinary reset
        // below.
        if (favorites.size() == m_favorites.size()) {
            m_favorites = favorites;
            if (!m_favorites.isEmpty())
                emit dataChanged(index(0), index(int(m_favorites.size()) - 1));
            return;
        }
    }
    beginResetModel();
    m_favorites = QVShipmentFavorites::allFavorites();
    endResetModel();
}

int QVFavoritesTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_favorites.size());
}

QVariant QVFavoritesTableModel::data(const QModelIndex &index, int role) const
{
    // Both display and edit roles give the nickname, so the editor opens with the current name. A
    // row past the copy's end gives an empty value.
    if (!index.isValid() || index.row() >= m_favorites.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_favorites.at(index.row()).toMap().value(QVFavoriteNicknameKey);
}

bool QVFavoritesTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // The previous value is restored afterwards rather than cleared, so a nested call keeps the
    // flag set.
    const bool renaming = std::exchange(m_renaming, true);
    const bool renamed = QVFavorites::renameFavorite(index.row(), value.toString());
    m_renaming = renaming;
    return renamed;
}

Qt::ItemFlags QVFavoritesTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // The root index accepts drops, so rows can land between or below rows. Every real row is
    // editable and draggable.
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
}

QStringList QVFavoritesTableModel::mimeTypes() const { return {QVFavoritesDragType}; }

QMimeData *QVFavoritesTableModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        rows.append(index.row());
    // Sorted so that the first row, the only one moveFavorite moves, is the topmost selected row
    // whatever the selection order.
    std::sort(rows.begin(), rows.end());
    auto *data = new QMimeData;
    data->setData(QVFavoritesDragType, QVFavorites::dragDataForRows(rows));
    return data;
}

bool QVFavoritesTableModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                            const QModelIndex &) const
{
    return data && action == Qt::MoveAction && data->hasFormat(QVFavoritesDragType);
}

bool QVFavoritesTableModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                         const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const std::optional<QList<int>> rows = QVFavorites::rowsFromDragData(data->data(QVFavoritesDragType));
    if (!rows || rows->isEmpty())
        return false;
    // A drop onto a row falls above it; a drop below the last row at the end.
    int dropRow = row;
    // Qt passes row -1 both for a drop onto an item (the parent is that item) and for a drop onto
    // empty space (the parent is invalid).
    if (dropRow < 0)
        dropRow = parent.isValid() ? parent.row() : rowCount();
    // Only the first dragged row moves; other selected rows stay where they are.
    QVFavorites::moveFavorite(rows->first(), dropRow);
    // The move is done here: the view must not remove the dragged rows.
    return false;
}

QVFavoritesTableView::QVFavoritesTableView(QWidget *parent) : QTableView(parent)
{
    // Whole-row, multi-row selection serves both the delete request and dragging. InternalMove
    // without overwrite makes drops fall between rows.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDragDropOverwriteMode(false);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
}

void QVFavoritesTableView::keyPressEvent(QKeyEvent *event)
{
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    // Only these four modifiers are tested, so Delete from the keypad, which carries the keypad
    // modifier, still counts.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // With no rows, no selection or no callback set, the key goes to the table's own handling.
    if (deleteKey && held == Qt::NoModifier && model() && model()->rowCount() > 0 && selectionModel() &&
        selectionModel()->hasSelection() && deleteRequested) {
        deleteRequested();
        return;
    }
    QTableView::keyPressEvent(event);
}
