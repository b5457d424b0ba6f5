// The mailing-log window (offscreen) while pieces are printed: each piece
// appended to the log comes into the open window as one row, where a
// window opened over the whole log would show it, sorted or searched or
// neither; no other row changes and the selected entry stays selected.
#include "MailingLogWindowTestSupport.h"

#include "mailinglog/window/QVBatchTrackWindow.h"
#include "mailinglog/window/QVMailingLogWindow.h"
#include "widgets/QVReturnActionTableView.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

using namespace tolvane::test;

QT_BEGIN_NAMESPACE
// Failures show the rows as texts.
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << list.join(QStringLiteral(" | ")).toStdString();
}
QT_END_NAMESPACE

namespace {

using LogWindowAppendTest = LogWindowTest;

// A piece with its price: equal prices among them, so that the sort keeps
// pieces of equal value in the order a sort from scratch gives.
QVariantMap pricedPiece(int number, const QString &city, const QString &price)
{
    QVariantMap entry =
        piece(QStringLiteral("INV-%1").arg(number), QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(number * 60));
    QVariantMap to = recipient(QStringLiteral("Pat %1").arg(number));
    to.insert(QStringLiteral("QVAddressCityKey"), city);
    entry.insert(QVShipmentToAddressKey, to);
    entry.insert(QVShipmentPriceKey, price);
    return entry;
}

// The texts of the rows of a table, each row its invoice number and total.
QStringList rowTexts(const QAbstractItemModel &model)
{
    const QStringList columns = QVMailingLogController::columnIdentifiers();
    const int invoice = int(columns.indexOf(QVShipmentInvoiceNumberKey));
    const int total = int(columns.indexOf(QVShipmentPriceKey));
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row, invoice).data().toString() + QLatin1Char(' ') +
                    model.index(row, total).data().toString());
    return rows;
}

// The changes a model announces.
struct ModelChanges {
    explicit ModelChanges(const QAbstractItemModel *model)
    {
        QObject::connect(model, &QAbstractItemModel::modelReset, &context, [this] { ++resets; });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &context, [this] { ++removed; });
        QObject::connect(model, &QAbstractItemModel::dataChanged, &context, [this] { ++changed; });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &context, [this] { ++changed; });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &context,
                         [this](const QModelIndex &, int first, int last) {
                             inserted.append({first, last});
                         });
    }
    QObject context;
    int resets = 0;
    int removed = 0;
    int changed = 0;
    QList<std::pair<int, int>> inserted;
};

struct ShownAs {
    const char *name;
    QString sortColumn; // clicked once (descending), twice (ascending)
    int clicks;
    QString search;
};

} // namespace

TEST_F(LogWindowAppendTest, AnAppendedPieceIsOneNewRowWhereAWindowOverTheWholeLogShowsIt)
{
    const QList<QVariantMap> before = {
        pricedPiece(1, QStringLiteral("Dover"), QStringLiteral("2.00")),
        pricedPiece(2, QStringLiteral("Salem"), QStringLiteral("1.00")),
        pricedPiece(3, QStringLiteral("Dover"), QStringLiteral("3.00")),
        pricedPiece(4, QStringLiteral("Dover"), QStringLiteral("2.00")),
        pricedPiece(5, QStringLiteral("Salem"), QStringLiteral("2.00")),
    };
    // Above, between and below the others; the second leaves a Dover search.
    const QList<QVariantMap> appended = {
        pricedPiece(6, QStringLiteral("Dover"), QStringLiteral("2.00")),
        pricedPiece(7, QStringLiteral("Salem"), QStringLiteral("0.50")),
        pricedPiece(8, QStringLiteral("Dover"), QStringLiteral("9.00")),
        pricedPiece(9, QStringLiteral("Dover"), QStringLiteral("0.25")),
    };
    const QList<ShownAs> displays = {
        {"log order", QString(), 0, QString()},
        {"by total, descending", QVShipmentPriceKey, 1, QString()},
        {"by total, ascending", QVShipmentPriceKey, 2, QString()},
        {"searched", QString(), 0, QStringLiteral("dover")},
        {"by total, searched", QVShipmentPriceKey, 2, QStringLiteral("dover")},
    };
    int file = 0;
    for (const ShownAs &display : displays) {
        SCOPED_TRACE(display.name);
        auto log = QVMailingLog::logWithPath(path(QStringLiteral("growing-%1.plist").arg(file++)));
        ASSERT_TRUE(log);
        for (const QVariantMap &entry : before)
            ASSERT_TRUE(log->writeShipmentToLog(QVShipment(entry)));
        // The log as the window reads it at the next start: from its file.
        log = QVMailingLog::logWithPath(log->logPath());
        ASSERT_TRUE(log);
        QVMailingLogController controller(log.get());
        QVMailingLogWindow window(controller);
        window.show();
        const QStringList columns = QVMailingLogController::columnIdentifiers();
        for (int click = 0; click < display.clicks; ++click)
            window.tableView()->horizontalHeader()->sectionClicked(int(columns.indexOf(display.sortColumn)));
        if (!display.search.isEmpty())
            window.searchField()->setText(display.search);
        // The user picks the second row (by hand, whatever was selected).
        window.tableView()->clearSelection();
        window.tableView()->selectRow(1);
        QApplication::processEvents();
        const std::shared_ptr<QVShipment> picked = controller.shipmentAtCurrentlySelectedRow();
        ASSERT_TRUE(picked);
        const QString pickedInvoice = picked->objectForKey(QVShipmentInvoiceNumberKey).toString();
        ASSERT_TRUE(controller.selectionChangedManually());

        QList<QVariantMap> all = before;
        for (const QVariantMap &entry : appended) {
            const QString invoice = entry.value(QVShipmentInvoiceNumberKey).toString();
            SCOPED_TRACE(invoice.toStdString());
            const QStringList shownBefore = rowTexts(*window.tableView()->model());
            const ModelChanges changes(window.tableView()->model());
            ASSERT_TRUE(log->writeShipmentToLog(QVShipment(entry)));
            QApplication::processEvents();
            all.append(entry);

            // A window opened over the whole log, sorted and searched alike.
            auto whole = QVMailingLog::logWithPath(path(QStringLiteral("whole.plist")));
            whole->setLogArray(all);
            ASSERT_TRUE(whole->persistLog());
            QVMailingLogController wholeController(whole.get());
            QVMailingLogWindow wholeWindow(wholeController);
            for (int click = 0; click < display.clicks; ++click)
                wholeWindow.tableView()->horizontalHeader()->sectionClicked(int(columns.indexOf(display.sortColumn)));
            if (!display.search.isEmpty())
                wholeWindow.searchField()->setText(display.search);
            const QStringList expected = rowTexts(*wholeWindow.tableView()->model());
            const QStringList shown = rowTexts(*window.tableView()->model());
            EXPECT_EQ(shown, expected);

            // Only the new row came in; every other row stays as it was.
            EXPECT_EQ(changes.resets, 0);
            EXPECT_EQ(changes.removed, 0);
            EXPECT_EQ(changes.changed, 0);
            const auto row = std::find_if(expected.cbegin(), expected.cend(), [&](const QString &text) {
                return text.startsWith(invoice + QLatin1Char(' '));
            });
            const qsizetype at = row == expected.cend() ? -1 : row - expected.cbegin();
            if (at < 0) {
                EXPECT_TRUE(changes.inserted.isEmpty()) << "a row for a piece the search leaves out";
                EXPECT_EQ(shown, shownBefore);
            } else {
                ASSERT_EQ(changes.inserted.size(), 1);
                EXPECT_EQ(changes.inserted.at(0), std::make_pair(int(at), int(at)));
                QStringList without = shown;
                without.removeAt(at);
                EXPECT_EQ(without, shownBefore);
            }

            // The entry the user picked stays selected, in the table too.
            const std::shared_ptr<QVShipment> selected = controller.shipmentAtCurrentlySelectedRow();
            ASSERT_TRUE(selected);
            EXPECT_EQ(selected->objectForKey(QVShipmentInvoiceNumberKey).toString(), pickedInvoice);
            EXPECT_EQ(window.tableView()->selectedRow(), int(*controller.selectedRow()));
            EXPECT_EQ(window.countLine()->text(), wholeWindow.countLine()->text());
        }
    }
}
