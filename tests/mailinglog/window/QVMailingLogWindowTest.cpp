// The mailing-log window and the batch-tracking window on the offscreen
// platform: the table reads the controller (rows, texts, status images),
// the count line, the preview pane, the row menu's status items and the
// enabling of the buttons, the toolbar with its customise dialog and the
// log-entry windows; screenshots of the windows and the dialog are written
// for a look (TOLVANE_TEST_OUTPUT_DIR keeps them).
#include "MailingLogWindowTestSupport.h"

#include "mailinglog/window/QVBatchTrackWindow.h"
#include "mailinglog/LogEntryTexts.h"
#include "mailinglog/window/QVMailingLogExportWindow.h"
#include "mailinglog/window/QVMailingLogToolbar.h"
#include "mailinglog/window/QVMailingLogToolbarCustomizeDialog.h"
#include "mailinglog/window/QVMailingLogWindow.h"
#include "widgets/QVFocusNotifyingTextField.h"
#include "widgets/QVReturnActionTableView.h"

#include "ViewTestSupport.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolBar>

#include <cstdlib>
#include <functional>

using namespace tolvane::test;

namespace {

using LogWindowViewTest = LogWindowTest;

// Writes six entries to the log in print order, each one day after the last: four addressed
// pieces, then a voided piece, then a postage purchase. Shown newest first, that gives row 0 the
// purchase, row 1 the voided piece, row 2 Edsger Dijkstra (no status), row 3 Alan Turing (delivery
// exception, INV-102). The tests below rely on this order.
void fillLog(QVMailingLog &log)
{
    const QDateTime day(QDate(2026, 5, 4), QTime(9, 30));
    const QStringList names = {QStringLiteral("Ada Lovelace"), QStringLiteral("Grace Hopper"),
                               QStringLiteral("Alan Turing"), QStringLiteral("Edsger Dijkstra")};
    const QStringList statuses = {QVShipmentDeliveredStatus, QVShipmentUndeliveredStatus,
                                  QVShipmentDeliveryExceptionStatus, QString()};
    for (int i = 0; i < names.size(); ++i) {
        // The tracking number ends in 80 + i, so each of the four pieces has its own tracking
        // number and its invoice runs from INV-100 to INV-103.
        QVariantMap entry = piece(QStringLiteral("INV-%1").arg(100 + i), day.addDays(i),
                                  QStringLiteral("42062701940551189922319742%1").arg(80 + i));
        entry.insert(QVShipmentToAddressKey, recipient(names.at(i)));
        // Prices run from 7.45 for i = 0 to 10.45 for i = 3, so the third row (Edsger Dijkstra)
        // shows 10.45.
        entry.insert(QVShipmentPriceKey, QStringLiteral("%1.45").arg(7 + i));
        entry.insert(QVShipmentDescriptionKey, QStringLiteral("Order %1").arg(i + 1));
        // The fourth status is empty, so that piece gets no status key at all; the test expects no
        // status image on its row.
        if (!statuses.at(i).isEmpty())
            entry.insert(QVShipmentDeliveryStatusKey, statuses.at(i));
        ASSERT_TRUE(log.writeShipmentToLog(QVShipment(entry)));
    }
    // The voided piece falls a day after the last addressed piece (day + 5), so it sits just below
    // the purchase in the newest-first table.
    QVariantMap voided = piece(QStringLiteral("INV-200"), day.addDays(5), QStringLiteral("9405511899223197428099"));
    voided.insert(QVShipmentVoidKey, true);
    voided.insert(QVShipmentPriceKey, QStringLiteral("4.10"));
    ASSERT_TRUE(log.writeShipmentToLog(QVShipment(voided)));
    // The purchase has no recipient and no invoice. It is marked as a postage purchase through its
    // transaction type, which the table shows as the rate class "Purchase" with the status tool
    // tip "purchase".
    QVariantMap purchase{{QVShipmentPrintDateKey, day.addDays(6)},
                         {QVUSPSShipmentPostageEnabledKey, true},
                         {QVUSPSShipmentRHOTransactionTypeKey, QStringLiteral("Purchase")},
                         {QVShipmentPriceKey, QStringLiteral("100.00")}};
    ASSERT_TRUE(log.writeShipmentToLog(QVShipment(purchase)));
}

// Checks the table, count line, status images, amounts, preview, status menu, sorting and search
// against the six entries of fillLog.
TEST_F(LogWindowViewTest, TheWindowShowsTheLogNewestFirstWithItsStatusImages)
{
    fillLog(*m_log);
    QVMailingLogController controller(m_log.get());
    QVMailingLogWindow window(controller);
    window.show();
    QApplication::processEvents();

    QVReturnActionTableView *table = window.tableView();
    // Every written entry becomes a row, the voided piece and the purchase included, and the table
    // has 22 columns.
    ASSERT_EQ(table->model()->rowCount(), 6);
    EXPECT_EQ(table->model()->columnCount(), 22);
    EXPECT_EQ(window.countLine()->text(), QStringLiteral("6 items."));
    // Row 0 is the newest entry, the purchase, selected at first.
    EXPECT_EQ(table->selectedRow(), 0);
    // Columns are found by identifier in the controller's list, so the test does not depend on
    // where a column sits.
    const int classColumn = int(QVMailingLogController::columnIdentifiers().indexOf(QVUSPSShipmentRateClassKey));
    EXPECT_EQ(table->model()->index(0, classColumn).data().toString(), QStringLiteral("Purchase"));
    const int statusColumn = int(QVMailingLogController::columnIdentifiers().indexOf(QVShipmentDeliveryStatusKey));
    EXPECT_EQ(table->model()->index(0, statusColumn).data(Qt::ToolTipRole).toString(), QStringLiteral("purchase"));
    EXPECT_EQ(table->model()->index(1, statusColumn).data(Qt::ToolTipRole).toString(), QStringLiteral("voided"));
    // The voided row carries a status image, while row 2, which has no status key, has none.
    EXPECT_FALSE(table->model()->index(1, statusColumn).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(table->model()->index(2, statusColumn).data(Qt::DecorationRole).value<QIcon>().isNull());
    // The purchase is selected at first, and Duplicate is disabled for it. Row 3, an addressed
    // piece, enables it further down.
    EXPECT_FALSE(window.button(QVMailingLogController::Action::DuplicateShipment)->isEnabled());
    // Amounts show at least two decimals.
    const int totalColumn = int(QVMailingLogController::columnIdentifiers().indexOf(QVShipmentPriceKey));
    // 100.00 and 4.10 keep their two decimals as written. 10.45 comes from the fourth addressed
    // piece.
    EXPECT_EQ(table->model()->index(0, totalColumn).data().toString(), QStringLiteral("100.00"));
    EXPECT_EQ(table->model()->index(1, totalColumn).data().toString(), QStringLiteral("4.10"));
    EXPECT_EQ(table->model()->index(2, totalColumn).data().toString(), QStringLiteral("10.45"));

    // Selecting a piece by hand fills the preview and checks its status.
    table->selectRow(3);
    // Events are processed so the window's response to the selection (preview, buttons, menu) has
    // run before it is checked.
    QApplication::processEvents();
    EXPECT_EQ(controller.selectedRow(), std::optional<qsizetype>(3));
    EXPECT_TRUE(window.previewPane()->toPlainText().contains(QStringLiteral("Alan Turing")))
        << qPrintable(window.previewPane()->toPlainText());
    EXPECT_TRUE(window.button(QVMailingLogController::Action::DuplicateShipment)->isEnabled());
    // Status menu items carry their tag in data(). Only the item matching the piece's
    // delivery-exception status should be checked.
    QList<int> checked;
    for (QAction *item : window.statusMenu()->actions())
        if (item->isChecked())
            checked << item->data().toInt();
    EXPECT_EQ(checked, QList<int>{QVMailingLogController::DeliveryExceptionTag});

    // A header click sorts and keeps the entry selected.
    window.tableView()->horizontalHeader()->sectionClicked(
        int(QVMailingLogController::columnIdentifiers().indexOf(QVShipmentInvoiceNumberKey)));
    // Sorting by invoice moves the rows. The controller must still report INV-102, and the table's
    // selected row must equal the controller's row.
    QApplication::processEvents();
    const std::shared_ptr<QVShipment> kept = controller.shipmentAtCurrentlySelectedRow();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->objectForKey(QVShipmentInvoiceNumberKey).toString(), QStringLiteral("INV-102"));
    EXPECT_EQ(table->selectedRow(), int(*controller.selectedRow()));

    // The screenshot is written for a look only. outputPath decides where it goes.
    const QString shot = outputPath(QStringLiteral("mailing-log-window.png"));
    ASSERT_TRUE(window.grab().save(shot));

    // Typing in the search field filters.
    window.searchField()->setText(QStringLiteral("Hopper"));
    // "Hopper" matches only Grace Hopper's piece, so one row is left and the count line uses the
    // singular "1 item.".
    QApplication::processEvents();
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(window.countLine()->text(), QStringLiteral("1 item."));
}

// Over a log read from its file, a search keeps each entry's searched text
// for the next key; closing the window lets them go, and the search still
// shows the same rows when the window opens again.
TEST_F(LogWindowViewTest, ClosingTheWindowLetsGoOfWhatTheSearchKept)
{
    fillLog(*m_log);
    // The log is read back from its file, so the search builds each entry's text itself.
    const std::unique_ptr<QVMailingLog> read = QVMailingLog::logWithPath(m_log->logPath());
    ASSERT_TRUE(read);
    QVMailingLogController controller(read.get());
    QVMailingLogWindow window(controller);
    window.show();
    QApplication::processEvents();
    // Two searches in a row, so the second key runs over the texts the first one kept.
    window.searchField()->setText(QStringLiteral("Hop"));
    window.searchField()->setText(QStringLiteral("Hopper"));
    QApplication::processEvents();
    EXPECT_EQ(window.tableView()->model()->rowCount(), 1);
    // One kept search text per entry in the log.
    EXPECT_EQ(read->searchTextCount(), read->itemsInLog());

    window.close();
    QApplication::processEvents();
    // Closing the window releases every kept text, even though the field still holds "Hopper".
    EXPECT_EQ(read->searchTextCount(), 0);

    window.show();
    QApplication::processEvents();
    // The field keeps its text across close and reopen, and the filter gives the same single row
    // again.
    EXPECT_EQ(window.searchField()->text(), QStringLiteral("Hopper"));
    EXPECT_EQ(window.tableView()->model()->rowCount(), 1);
    // A two-word search still finds the one entry.
    window.searchField()->setText(QStringLiteral("Hopper Order"));
    QApplication::processEvents();
    EXPECT_EQ(window.tableView()->model()->rowCount(), 1);
    window.searchField()->clear();
    QApplication::processEvents();
    // Clearing the field brings back all six rows, and nothing is kept for an empty search.
    EXPECT_EQ(window.tableView()->model()->rowCount(), 6);
    EXPECT_EQ(read->searchTextCount(), 0);
}

TEST_F(LogWindowViewTest, TheToolbarFollowsItsSavedOrderAndItsCustomisation)
{
    fillLog(*m_log);
    QVMailingLogController controller(m_log.get());
    QVMailingLogWindow window(controller);
    window.show();
    QApplication::processEvents();

    // The default items with the Part's labels and tool tips; the row of
    // the newest entry (a purchase) can be printed but not reprinted.
    ASSERT_TRUE(window.toolbar());
    // Each default item except the separator and flexible space has a toolbar action. Those two
    // are left to the platform and have none.
    for (const QString &identifier : QVMailingLogToolbar::defaultItemIdentifiers()) {
        const bool platformSpace =
            identifier == QVToolbarSeparatorItemIdentifier || identifier == QVToolbarFlexibleSpaceItemIdentifier;
        EXPECT_EQ(bool(window.toolbarAction(identifier)), !platformSpace) << qPrintable(identifier);
    }
    QAction *print = window.toolbarAction(QVToolbarPrintItemIdentifier);
    ASSERT_TRUE(print);
    EXPECT_EQ(print->text(), QStringLiteral("Print Record"));
    EXPECT_EQ(print->toolTip(), QStringLiteral("Print Mailing Record"));
    // The enabled state of Print and Reprint follows what the controller validates for the
    // selected row, the purchase.
    EXPECT_EQ(print->isEnabled(), controller.validateAction(QVMailingLogController::Action::PrintMailingRecord));
    EXPECT_EQ(window.toolbarAction(QVReprintItemIdentifier)->isEnabled(),
              controller.validateAction(QVMailingLogController::Action::Reprint));
    // Duplicate is not among the default items, so it has no action until customised.
    EXPECT_FALSE(window.toolbarAction(QVDuplicateItemIdentifier));
    EXPECT_TRUE(controller.hasActiveSearchItem());

    // Customise: Duplicate shown and moved to the front, the search item
    // hidden while a filter is on.
    window.searchField()->setText(QStringLiteral("Hopper"));
    QApplication::processEvents();
    EXPECT_EQ(window.tableView()->model()->rowCount(), 1);
    // The dialog starts from the saved item identifiers.
    QVMailingLogToolbarCustomizeDialog dialog(QVMailingLogToolbar::itemIdentifiers(), &window);
    dialog.show();
    QApplication::processEvents();
    // Finds the dialog row of an identifier by scanning the customisation rows, or returns -1 if
    // none has it.
    const auto rowOf = [&dialog](const QString &identifier) {
        const auto &rows = dialog.customization().rows();
        for (int row = 0; row < rows.size(); ++row)
            if (rows.at(row).identifier == identifier)
                return row;
        return -1;
    };
    dialog.list()->item(rowOf(QVSearchLogItemIdentifier))->setCheckState(Qt::Unchecked);
    dialog.list()->item(rowOf(QVDuplicateItemIdentifier))->setCheckState(Qt::Checked);
    dialog.list()->setCurrentRow(rowOf(QVDuplicateItemIdentifier));
    // moveSelection(-1) moves the current item up one place, so repeating it until the current row
    // is 0 puts Duplicate first.
    while (dialog.list()->currentRow() > 0)
        dialog.moveSelection(-1);
    const QString dialogShot = outputPath(QStringLiteral("mailing-log-customize-toolbar.png"));
    ASSERT_TRUE(dialog.grab().save(dialogShot));
    // The dialog's chosen list is what applyToolbarItems receives and what the next lines expect
    // to be saved.
    const QStringList chosen = dialog.itemIdentifiers();
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_EQ(chosen.first(), QVDuplicateItemIdentifier);
    EXPECT_FALSE(chosen.contains(QVSearchLogItemIdentifier));
    window.applyToolbarItems(chosen);
    QApplication::processEvents();

    // Saved, shown, and the whole log is back.
    EXPECT_EQ(QVMailingLogToolbar::itemIdentifiers(), chosen);
    // With the search item gone the window has no search field, the controller has no active
    // search item, and all six rows come back.
    EXPECT_FALSE(window.searchField());
    EXPECT_FALSE(controller.hasActiveSearchItem());
    EXPECT_EQ(window.tableView()->model()->rowCount(), 6);
    EXPECT_TRUE(window.toolbarAction(QVDuplicateItemIdentifier));
    // The first toolbar action's object name is its identifier, which shows Duplicate now leads.
    EXPECT_EQ(window.toolbar()->actions().first()->objectName(), QVDuplicateItemIdentifier);

    // Restore Defaults brings the search field back, empty.
    dialog.restoreDefaults();
    window.applyToolbarItems(dialog.itemIdentifiers());
    ASSERT_TRUE(window.searchField());
    EXPECT_TRUE(window.searchField()->text().isEmpty());
    EXPECT_TRUE(controller.hasActiveSearchItem());
    const QString shot = outputPath(QStringLiteral("mailing-log-window-toolbar.png"));
    ASSERT_TRUE(window.grab().save(shot));
}

TEST_F(LogWindowViewTest, DetailsOpenOneLogEntryWindowPerEntry)
{
    fillLog(*m_log);
    QVMailingLogController controller(m_log.get());
    QVMailingLogWindow window(controller);
    window.show();
    // Row 3 is Alan Turing's piece.
    window.tableView()->selectRow(3);
    QApplication::processEvents();
    window.performAction(QVMailingLogController::Action::Details);
    // detailsWindow takes a serial number. The first details window opened is number 1.
    QWidget *details = window.detailsWindow(1);
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->isVisible());
    auto *text = details->findChild<QTextEdit *>(QStringLiteral("textField"));
    ASSERT_TRUE(text);
    // The window's text is the same logEntryText the selected entry produces.
    EXPECT_EQ(text->toPlainText(), logEntryText(*controller.shipmentAtCurrentlySelectedRow()));
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Alan Turing")));

    // The same entry again: the same window; after it closes, a new one.
    window.performAction(QVMailingLogController::Action::Details);
    // Asking again for an entry that already has a window opens no second one, so number 2 is
    // still empty.
    EXPECT_FALSE(window.detailsWindow(2));
    details->close();
    QApplication::processEvents();
    // Closing the window removes it, and the next Details opens a new one as number 2.
    EXPECT_FALSE(window.detailsWindow(1));
    window.performAction(QVMailingLogController::Action::Details);
    EXPECT_TRUE(window.detailsWindow(2));
}

// Ctrl+W and Escape close the window whichever of its controls has the
// keyboard: the table after a click in a row, the search field, the preview
// pane; each time again after the window opened again. The override asked
// for first is the window's (no shortcut takes the keys), and the keys of
// a details window are that window's own.
TEST_F(LogWindowViewTest, CtrlWAndEscapeCloseTheWindowFromEachOfItsControls)
{
    fillLog(*m_log);
    QVMailingLogController controller(m_log.get());
    QVMailingLogWindow window(controller);
    // Sends a press and a release to the viewport at the centre of column 2 of the row, as a real
    // click does. Then it gives the table focus and returns the table as the key target.
    const auto clickRow = [&window](int row) {
        QVReturnActionTableView *table = window.tableView();
        const QPoint at = table->visualRect(table->model()->index(row, 2)).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The press reports the left button as held, while the release reports no buttons
            // held.
            QMouseEvent click(type, at, table->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(table->viewport(), &click);
        }
        table->setFocus();
        return static_cast<QWidget *>(table);
    };
    const struct Case {
        const char *what;
        std::function<QWidget *()> focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Ctrl+W in the table after a click", [&] { return clickRow(2); }, Qt::Key_W, Qt::ControlModifier},
        {"Escape in the table after a click", [&] { return clickRow(3); }, Qt::Key_Escape, Qt::NoModifier},
        {"Ctrl+W in the search field", [&] { return static_cast<QWidget *>(window.searchField()); }, Qt::Key_W,
         Qt::ControlModifier},
        {"Escape in the search field", [&] { return static_cast<QWidget *>(window.searchField()); }, Qt::Key_Escape,
         Qt::NoModifier},
        {"Ctrl+W in the preview pane", [&] { return window.previewPane()->viewport(); }, Qt::Key_W,
         Qt::ControlModifier},
    };
    // Each case closes the window, so every case reopens it first. The second round repeats all
    // cases on a window that has already been closed and opened again.
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", round " << round);
            window.show();
            QApplication::processEvents();
            ASSERT_TRUE(window.isVisible());
            QWidget *focus = c.focus();
            QApplication::processEvents();
            // The override is sent ignored. Being accepted afterwards means the window claims the
            // key before any shortcut can take it, and claiming it must not yet close the window.
            QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers);
            override.ignore();
            QApplication::sendEvent(focus, &override);
            EXPECT_TRUE(override.isAccepted());
            EXPECT_TRUE(window.isVisible());
            QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
            // Only the real key press closes the window.
            QApplication::sendEvent(focus, &press);
            QApplication::processEvents();
            EXPECT_FALSE(window.isVisible());
        }
    }

    // Other keys stay with the controls; a details window keeps its keys.
    window.show();
    QApplication::processEvents();
    // Ctrl+Q is not claimed, so the window stays open.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    QApplication::sendEvent(window.tableView(), &other);
    EXPECT_TRUE(window.isVisible());
    clickRow(3);
    window.performAction(QVMailingLogController::Action::Details);
    QWidget *details = window.detailsWindow(1);
    ASSERT_TRUE(details);
    // Ctrl+W and Escape are sent to the details window's text field. The main window must stay
    // open, because these keys belong to the details window.
    for (const Qt::Key key : {Qt::Key_W, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_W ? Qt::ControlModifier : Qt::NoModifier);
        QApplication::sendEvent(details->findChild<QTextEdit *>(QStringLiteral("textField")), &press);
    }
    EXPECT_TRUE(window.isVisible());
    details->close();
}

TEST_F(LogWindowViewTest, TheExportSheetShowsOverTheWindow)
{
    fillLog(*m_log);
    QVMailingLogController controller(m_log.get());
    QVMailingLogWindow window(controller);
    // A known size and place make the sheet's position checkable.
    window.resize(900, 600);
    window.move(300, 200);
    window.show();
    QApplication::processEvents();
    QPushButton *exportButton = nullptr;
    // The Export button is found by its label among the window's buttons.
    for (QPushButton *button : window.findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Export…"))
            exportButton = button;
    ASSERT_TRUE(exportButton);
    exportButton->click();
    QApplication::processEvents();
    QWidget *sheet = nullptr;
    // The sheet is found among the window's children by its type.
    for (QWidget *child : window.findChildren<QWidget *>())
        if (dynamic_cast<QVMailingLogExportWindow *>(child))
            sheet = child;
    ASSERT_TRUE(sheet);
    // The sheet is its own top-level window while still a child of the log window.
    EXPECT_TRUE(sheet->isWindow());
    EXPECT_TRUE(sheet->isVisible());
    const QRect over = window.geometry();
    const QRect shown = sheet->frameGeometry();
    // Across the window's middle (give or take its frame), at the top of
    // its contents.
    EXPECT_LE(std::abs(shown.center().x() - over.center().x()), 4) << shown.x() << " " << over.x();
    EXPECT_EQ(shown.top(), over.top());
    EXPECT_TRUE(over.contains(shown.topLeft()));
    sheet->close();
}

TEST_F(LogWindowViewTest, TheBatchTrackingWindowFollowsItsController)
{
    fillLog(*m_log);
    QVBatchTrackController controller(m_log.get());
    QVBatchTrackWindow window(controller);
    window.show();
    QApplication::processEvents();
    // The window opens with the last-thirty-days range chosen, the button labelled Track and the
    // end date filled in.
    EXPECT_TRUE(window.lastThirtyDays()->isChecked());
    EXPECT_EQ(window.trackButton()->text(), QStringLiteral("Track"));
    EXPECT_FALSE(window.endField()->text().isEmpty());

    // Entering a date field chooses the custom range.
    QFocusEvent in(QEvent::FocusIn);
    // A focus-in on the begin field alone switches the controller to the custom date range, and
    // the window's radio button follows.
    QApplication::sendEvent(window.beginField(), &in);
    EXPECT_EQ(controller.rangeChoice(), QVBatchTrackController::DateRange);
    EXPECT_TRUE(window.dateRange()->isChecked());
    const QString shot = outputPath(QStringLiteral("batch-track-window.png"));
    ASSERT_TRUE(window.grab().save(shot));
}

// The window opens with its first row selected. A click on that row is the
// user's choice all the same: the archive of the older entries and their
// restore before it keep the clicked entry selected, where it now shows.
// Without a click the selection keeps its place (display index 3, which the
// archive leaves empty).
TEST_F(LogWindowViewTest, AClickOnTheSelectedRowKeepsItsEntrySelectedThroughArchiveAndRestore)
{
    const QDateTime old(QDate(2024, 4, 2), QTime(10, 30));
    // A click keeps NOW selected at row 0 after the archive. Without a click the selection stays
    // at display index 3, which the archive empties, so nothing is selected and the table reports
    // -1.
    const struct Case {
        bool click;
        QString afterArchive;
        int rowAfterArchive;
    } cases[] = {{true, QStringLiteral("NOW"), 0}, {false, QString(), -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.click ? "clicked" : "as opened");
        // The fixture's log is shared by both cases, so its entries and any filter are cleared
        // first.
        m_log->setLogArray({});
        m_log->filterWithString(QString());
        // Three old entries on consecutive days in 2024 and one entry printed now. NOW is the
        // newest, so it is row 0.
        for (int i = 0; i < 3; ++i)
            add(piece(QStringLiteral("OLD-%1").arg(i), old.addDays(i)));
        add(piece(QStringLiteral("NOW"), QDateTime::currentDateTime()));
        QVMailingLogController controller(m_log.get());
        QVMailingLogWindow window(controller);
        window.show();
        QApplication::processEvents();
        QVReturnActionTableView *table = window.tableView();
        ASSERT_EQ(table->selectedRow(), 0);
        if (c.click) {
            // The click lands on the row that is already selected.
            const QPoint at = table->visualRect(table->model()->index(0, 2)).center();
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent click(type, at, table->viewport()->mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(table->viewport(), &click);
            }
            QApplication::processEvents();
        }
        ASSERT_EQ(selected(controller), QStringLiteral("NOW"));

        // The range runs from the day before the first old entry to the day after the last, so it
        // covers all three old entries and leaves NOW.
        controller.setArchiveDates(old.addDays(-1), old.addDays(3));
        const QString archive = path(QStringLiteral("2024-%1.plist").arg(c.click));
        // The save dialog answers with this path, one file per case.
        m_dialogs->savePaths = {archive};
        window.archiveFromSheet();
        QApplication::processEvents();
        // Only NOW is left in the table.
        ASSERT_EQ(table->model()->rowCount(), 1);
        EXPECT_EQ(selected(controller), c.afterArchive);
        EXPECT_EQ(table->selectedRow(), c.rowAfterArchive);
        if (!c.click)
            continue;

        // Added before the present entries: the letter is the top row still.
        m_dialogs->openPaths = {archive};
        ASSERT_TRUE(controller.restoreLog());
        QApplication::processEvents();
        // The restored entries are older, so NOW stays row 0, selected, and still in the preview.
        ASSERT_EQ(table->model()->rowCount(), 4);
        EXPECT_EQ(selected(controller), QStringLiteral("NOW"));
        EXPECT_EQ(table->selectedRow(), 0);
        EXPECT_TRUE(window.previewPane()->toPlainText().contains(QStringLiteral("NOW")));
    }
}

} // namespace
