// QVMailingLogController: the log window's table, count line, saved column
// layout, selection kept across log changes and sorting, cell texts and
// images, action enabling, details, duplicate, archive and restore.
#include "MailingLogWindowTestSupport.h"

#include "platform/PropertyList.h"
#include "services/PurchaseSettlement.h"

#include <QFile>

using namespace tolvane::test;

namespace {

using LogControllerTest = LogWindowTest;

// A fixed base time for entry dates, so day and month offsets give known results.
const QDateTime kMarch = QDateTime(QDate(2026, 3, 2), QTime(10, 0));

TEST_F(LogControllerTest, TheCountLineUsesThePluralFromTwoEntriesOn)
{
    const QList<QPair<int, QString>> cases = {{0, QStringLiteral("0 item.")},
                                              {1, QStringLiteral("1 item.")},
                                              {2, QStringLiteral("2 items.")},
                                              {3, QStringLiteral("3 items.")}};
    // Each case empties the log and clears the filter first, because the controller counts only
    // the filtered rows.
    for (const auto &[count, expected] : cases) {
        m_log->setLogArray({});
        m_log->filterWithString(QString());
        for (int i = 0; i < count; ++i)
            add(piece(QStringLiteral("P%1").arg(i), kMarch.addDays(i)));
        QVMailingLogController controller(m_log.get());
        controller.windowDidLoad();
        // The singular form is used for 0 and 1; "items" is used from 2 on.
        EXPECT_EQ(controller.logCountText(), expected) << count;
        EXPECT_EQ(controller.numberOfRows(), count);
    }
}

TEST_F(LogControllerTest, ASavedColumnLayoutIsKeptOnlyWithTwentyTwoColumns)
{
    EXPECT_EQ(QVMailingLogController::columnIdentifiers().size(), 22);
    // The saved identifiers are not real column names, yet 22 of them are kept. Only the count
    // decides whether a saved layout is kept or removed.
    for (const int saved : {21, 22, 23}) {
        QVariantList layout;
        for (int i = 0; i < saved; ++i)
            layout << QVariantMap{{QStringLiteral("Identifier"), QStringLiteral("column%1").arg(i)}};
        UserDefaults::standardUserDefaults().setObject(layout, QVMailingLogTableColumnsDefaultsKey);
        QVMailingLogController controller(m_log.get());
        controller.windowDidLoad();
        const QVariant after = UserDefaults::standardUserDefaults().objectForKey(QVMailingLogTableColumnsDefaultsKey);
        EXPECT_EQ(after.isValid() && !after.isNull(), saved == 22) << saved;
    }
}

TEST_F(LogControllerTest, TheNewestEntryIsTheTopRowAndIsSelectedAtFirst)
{
    add(piece(QStringLiteral("A"), kMarch));
    add(piece(QStringLiteral("B"), kMarch.addDays(1)));
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    EXPECT_EQ(controller.selectedRow(), std::optional<qsizetype>(0));
    // B is newer, so it is row 0 even though its log index is 1.
    EXPECT_EQ(selected(controller), QStringLiteral("B"));
    EXPECT_EQ(controller.mailingLogIndexForCurrentlySelectedRow(), 1);
    EXPECT_TRUE(controller.previewText().contains(QStringLiteral("B"))) << qPrintable(controller.previewText());
    controller.selectRow(std::nullopt);
    // With no selection, the index equals the entry count, one past the last index.
    EXPECT_EQ(controller.mailingLogIndexForCurrentlySelectedRow(), 2);
    EXPECT_FALSE(controller.shipmentAtCurrentlySelectedRow());
    EXPECT_TRUE(controller.previewText().isEmpty());
}

TEST_F(LogControllerTest, TheSelectionFollowsTheIndexUntilTheUserSelectsThenTheEntry)
{
    struct Case {
        bool selectByHand;
        QString selectedAfterAppend;
        QString selectedAfterPrepend;
    };
    // Rows before: C (row 0), B, A. Appending D keeps display index 2 (C)
    // in both cases; prepending Z moves the entries up one display index.
    const QList<Case> cases = {{false, QStringLiteral("C"), QStringLiteral("B")},
                               {true, QStringLiteral("C"), QStringLiteral("C")}};
    for (const Case &c : cases) {
        m_log->setLogArray({});
        m_log->filterWithString(QString());
        add(piece(QStringLiteral("A"), kMarch));
        add(piece(QStringLiteral("B"), kMarch.addDays(1)));
        add(piece(QStringLiteral("C"), kMarch.addDays(2)));
        QVMailingLogController controller(m_log.get());
        controller.windowDidLoad();
        if (c.selectByHand)
            controller.selectRow(0);
        add(piece(QStringLiteral("D"), kMarch.addDays(3)));
        EXPECT_EQ(selected(controller), c.selectedAfterAppend) << c.selectByHand;
        // Either way, C now sits in row 1 under the appended D.
        EXPECT_EQ(controller.selectedRow(), std::optional<qsizetype>(1));
        const std::optional<QByteArray> archive =
            writeBinaryPropertyList(QVariantList{piece(QStringLiteral("Z"), kMarch.addDays(-5))});
        ASSERT_TRUE(archive);
        ASSERT_TRUE(m_log->restoreFromData(*archive, true));
        EXPECT_EQ(selected(controller), c.selectedAfterPrepend) << c.selectByHand;
    }
}

TEST_F(LogControllerTest, SortingKeepsTheSelectedEntryAlsoAtDisplayIndexZero)
{
    const QStringList names = {QStringLiteral("M"), QStringLiteral("A"), QStringLiteral("X")};
    bool landedInLastRow = false;
    for (const QString &name : names) {
        m_log->setLogArray({});
        // Resets the sort left by the previous iteration's clicks, so each iteration begins from
        // the same order.
        m_log->sortUsingShipmentKey(QString(), true);
        m_log->filterWithString(QString());
        for (int i = 0; i < names.size(); ++i)
            add(piece(names.at(i), kMarch.addDays(i)));
        QVMailingLogController controller(m_log.get());
        controller.windowDidLoad();
        for (qsizetype row = 0; row < controller.numberOfRows(); ++row)
            if (controller.shipmentAtRow(row)->objectForKey(QVShipmentInvoiceNumberKey).toString() == name)
                controller.selectRow(row);
        ASSERT_EQ(selected(controller), name);
        // Each name is sorted twice by the invoice column, and the selected entry must stay
        // selected after each sort.
        for (int click = 0; click < 2; ++click) {
            controller.sortByColumn(QVShipmentInvoiceNumberKey);
            EXPECT_EQ(selected(controller), name) << click;
            // Records whether any sort moved the selection to the last row, so the test proves
            // that case was reached.
            landedInLastRow |= controller.selectedRow() == controller.numberOfRows() - 1;
        }
    }
    EXPECT_TRUE(landedInLastRow);
}

TEST_F(LogControllerTest, WeightTexts)
{
    struct Case {
        QString rateClass;
        QString size;
        QString unit;
        QVariant number;
        QString expected;
    };
    // 32 oz becomes 32 / 16 = 2 lb. 20 oz is not a whole pound and stays in ounces. A weight given
    // in pounds is kept as is. A first-class letter entered as 4 oz shows "3.5 oz".
    const QList<Case> cases = {
        {QStringLiteral("QVUSPSFirstClassMail"), QStringLiteral("QVUSPSLetterSize"), QStringLiteral("oz"),
         QStringLiteral("4"), QStringLiteral("3.5 oz")},
        {QStringLiteral("QVUSPSPriorityMail"), QStringLiteral("QVUSPSParcelSize"), QStringLiteral("oz"),
         QStringLiteral("32"), QStringLiteral("2 lb")},
        {QStringLiteral("QVUSPSPriorityMail"), QStringLiteral("QVUSPSParcelSize"), QStringLiteral("lb"),
         QStringLiteral("3"), QStringLiteral("3 lb")},
        {QStringLiteral("QVUSPSPriorityMail"), QStringLiteral("QVUSPSParcelSize"), QStringLiteral("oz"),
         QStringLiteral("20"), QStringLiteral("20 oz")},
        {QStringLiteral("QVUSPSPriorityMail"), QStringLiteral("QVUSPSParcelSize"), QStringLiteral("oz"), QVariant(),
         QString()},
    };
    for (const Case &c : cases) {
        QVariantMap entry = piece(QStringLiteral("W"), kMarch);
        entry.insert(QVUSPSShipmentRateClassKey, c.rateClass);
        entry.insert(QVUSPSShipmentSizeKey, c.size);
        entry.insert(QVShipmentWeightUnitKey, c.unit);
        // An invalid number marks the case without a weight. The key is removed in case piece()
        // set one.
        if (c.number.isValid())
            entry.insert(QVShipmentWeightNumberKey, c.number);
        else
            entry.remove(QVShipmentWeightNumberKey);
        EXPECT_EQ(QVMailingLogController::weightText(QVShipment(entry)), c.expected) << qPrintable(c.expected);
    }
}

TEST_F(LogControllerTest, StatusImagesAndTheTrackingColumn)
{
    struct Case {
        QVariantMap extra;
        QString image;
    };
    // The void flag outranks a delivered status. A void entry of a correction transaction shows
    // the purchase image instead of the void one.
    const QList<Case> cases = {
        {{}, QStringLiteral("empty")},
        {{{QVShipmentDeliveryStatusKey, QVShipmentDeliveredStatus}}, QStringLiteral("delivered")},
        {{{QVShipmentDeliveryStatusKey, QVShipmentUndeliveredStatus}}, QStringLiteral("undelivered")},
        {{{QVShipmentDeliveryStatusKey, QVShipmentDeliveryExceptionStatus}}, QStringLiteral("deliveryexception")},
        {{{QVShipmentDeliveryStatusKey, QVShipmentDeliveredStatus}, {QVShipmentVoidKey, true}},
         QStringLiteral("voided")},
        {{{QVUSPSShipmentRHOTransactionTypeKey, QStringLiteral("Correction")}, {QVShipmentVoidKey, true}},
         QStringLiteral("purchase")},
    };
    for (const Case &c : cases) {
        QVariantMap entry = piece(QStringLiteral("S"), kMarch, QStringLiteral("4206270194055118992231974280"));
        entry.insert(c.extra);
        EXPECT_EQ(QVMailingLogController::statusImageName(QVShipment(entry)), c.image);
    }
    // The log form of the PIC loses its routing prefix; a void (refunded)
    // piece keeps showing its number, as its details do.
    QVariantMap entry = piece(QStringLiteral("S"), kMarch, QStringLiteral("4206270194055118992231974280"));
    // The expected value is the input without its first eight characters.
    EXPECT_EQ(QVMailingLogController::objectValueForShipment(QVShipment(entry), QVUSPSShipmentPICKey).toString(),
              QStringLiteral("94055118992231974280"));
    entry.insert(QVShipmentVoidKey, true);
    EXPECT_EQ(QVMailingLogController::objectValueForShipment(QVShipment(entry), QVUSPSShipmentPICKey).toString(),
              QStringLiteral("94055118992231974280"));
    // A piece that is not tracked (package services without confirmation)
    // shows none, void or not.
    entry.insert(QVUSPSShipmentRateClassKey, QStringLiteral("QVUSPSMediaMail"));
    EXPECT_EQ(QVMailingLogController::objectValueForShipment(QVShipment(entry), QVUSPSShipmentPICKey).toString(),
              QString());
}

// A label whose request got no reply is logged without a number: its
// tracking column says the number is not known. A piece of that status that
// holds a number shows it; another piece without a number shows nothing.
TEST_F(LogControllerTest, TheTrackingColumnSaysWhenALabelsNumberIsNotKnown)
{
    const struct {
        const char *name;
        QString status;
        QString pic;
        QString customs;
        QString shown;
    } cases[] = {
        {"outcome unknown, no number", PurchaseOutcomeUnknownStatus, QString(), QString(), QStringLiteral("Not known")},
        {"outcome unknown, a tracking number", PurchaseOutcomeUnknownStatus, QStringLiteral("9405511899223197428036"),
         QString(), QStringLiteral("9405511899223197428036")},
        {"outcome unknown, a customs number", PurchaseOutcomeUnknownStatus, QString(), QStringLiteral("LZ123456785US"),
         QStringLiteral("LZ123456785US")},
        {"no status, no number", QString(), QString(), QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap entry = piece(QStringLiteral("U"), kMarch, c.pic);
        // The status and the customs number are only inserted when set, so the last case has
        // neither key.
        if (!c.status.isEmpty())
            entry.insert(QVShipmentDeliveryStatusKey, c.status);
        if (!c.customs.isEmpty())
            entry.insert(QVUSPSShipmentCustomsBarcodeNumberKey, c.customs);
        EXPECT_EQ(QVMailingLogController::objectValueForShipment(QVShipment(entry), QVUSPSShipmentPICKey).toString(),
                  c.shown);
    }
}

TEST_F(LogControllerTest, APurchaseEntryShowsNoAddressAndOffersNoPieceActions)
{
    QVariantMap purchase = piece(QStringLiteral("Buy"), kMarch);
    purchase.insert(QVUSPSShipmentPostageEnabledKey, true);
    purchase.insert(QVUSPSShipmentRHOTransactionTypeKey, QStringLiteral("Purchase"));
    add(purchase);
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    // A purchase entry shows no address, its transaction type as its class and "purchase" as its
    // status.
    EXPECT_EQ(controller.objectValue(QVShipmentToAddressKey, 0).toString(), QString());
    EXPECT_EQ(controller.objectValue(QVUSPSShipmentRateClassKey, 0).toString(), QStringLiteral("Purchase"));
    EXPECT_EQ(controller.objectValue(QVShipmentDeliveryStatusKey, 0).toString(), QStringLiteral("purchase"));
    using Action = QVMailingLogController::Action;
    for (const Action off : {Action::DateCorrect, Action::PostageCorrect, Action::ChangeShipmentStatus,
                             Action::DuplicateShipment, Action::EmailNotification})
        EXPECT_FALSE(controller.validateAction(off)) << int(off);
    // Only Details stays available for the purchase; every piece action is off.
    EXPECT_TRUE(controller.validateAction(Action::Details));

    // The same piece as a stamp print offers them.
    QVariantMap stamp = piece(QStringLiteral("Stamp"), kMarch.addDays(1));
    stamp.insert(QVUSPSShipmentPostageEnabledKey, true);
    stamp.insert(QVUSPSShipmentRHOTransactionTypeKey, QStringLiteral("Stamp"));
    add(stamp);
    // The stamp entry is newer, so it is row 0.
    controller.selectRow(0);
    ASSERT_EQ(selected(controller), QStringLiteral("Stamp"));
    for (const Action on : {Action::DateCorrect, Action::PostageCorrect, Action::ChangeShipmentStatus,
                            Action::DuplicateShipment, Action::EmailNotification})
        EXPECT_TRUE(controller.validateAction(on)) << int(on);
    // The stamp entry shows its address, unlike the purchase.
    EXPECT_TRUE(controller.objectValue(QVShipmentToAddressKey, 0).toString().contains(QStringLiteral("Stamp")));
}

TEST_F(LogControllerTest, AnEmptyLogOffersNoEntryAction)
{
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    EXPECT_EQ(controller.numberOfRows(), 0);
    EXPECT_FALSE(controller.selectedRow());
    using Action = QVMailingLogController::Action;
    for (const Action action :
         {Action::Details, Action::CheckStatus, Action::DateCorrect, Action::PostageCorrect, Action::PrintMailingRecord,
          Action::ElectronicRefund, Action::ChangeShipmentStatus, Action::DuplicateShipment, Action::EmailNotification})
        EXPECT_FALSE(controller.validateAction(action)) << int(action);
    // details() returns no window id when nothing is selected.
    EXPECT_FALSE(controller.details());
}

TEST_F(LogControllerTest, TheStatusMenusShowTheSelectedEntrysStatus)
{
    add(piece(QStringLiteral("A"), kMarch));
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    // A new entry has no status, so no menu item is marked.
    EXPECT_FALSE(controller.statusMenuTag());
    const QList<QPair<int, std::optional<int>>> cases = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, std::nullopt}};
    // Each tag sets the status (0-2, clearing void) or the void flag (3);
    // any other tag clears the void flag and keeps the status.
    for (const auto &[tag, shown] : cases) {
        controller.changeShipmentStatus(tag);
        // Tag 3 only set void, so the status is still the 2 set just before. Tag 7 clears void,
        // which leaves that 2 shown.
        const std::optional<int> expected = tag == 7 ? std::optional<int>(2) : shown;
        EXPECT_EQ(controller.statusMenuTag(), expected) << tag;
        // The host's menu mirrors the controller's tag.
        EXPECT_EQ(hosts.host->statusMenuTag, expected) << tag;
    }
}

TEST_F(LogControllerTest, DetailsWindowsAreOnePerEntryAndNewAfterClosing)
{
    add(piece(QStringLiteral("A"), kMarch));
    add(piece(QStringLiteral("B"), kMarch.addDays(1)));
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    const std::optional<int> first = controller.details();
    ASSERT_TRUE(first);
    // Asking again for the same entry returns the open window's id instead of a new one.
    EXPECT_EQ(controller.details(), first);
    EXPECT_EQ(controller.detailsShipment(*first)->objectForKey(QVShipmentInvoiceNumberKey).toString(),
              QStringLiteral("B"));
    controller.selectRow(1);
    const std::optional<int> other = controller.details();
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *first);
    controller.selectRow(0);
    controller.detailsWindowClosed(*first);
    // Once the first window is closed, the same entry gets a new id.
    const std::optional<int> again = controller.details();
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *first);
}

TEST_F(LogControllerTest, DuplicateStartsANewPackageToTheRecipientInTheMainWindow)
{
    add(piece(QStringLiteral("Ann"), kMarch));
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    controller.duplicateShipment();
    const QVAddress to = QVShipment(piece(QStringLiteral("Ann"), kMarch)).toAddress();
    // A duplicate opens a new package in the main window with the recipient's address, email,
    // phone and focus, then shows that window.
    EXPECT_EQ(
        hosts.mainWindow->calls,
        QStringList({QStringLiteral("newPackage:%1|ann@example.com|217-555-0100|focus").arg(to.formattedAddress()),
                     QStringLiteral("showMasterWindow")}));
    // Without a main window nothing happens.
    setMainWindowHostProvider({});
    controller.duplicateShipment();
    // Without a provider, no call is recorded.
    EXPECT_EQ(hosts.mainWindow->calls.size(), 2);
}

TEST_F(LogControllerTest, TheArchiveProposesAnEndTwoMonthsBackOrTodayWhenThatIsBeforeTheOldest)
{
    add(piece(QStringLiteral("A"), kMarch));
    // The proposed end is two months before now unless that falls before the oldest entry. Now + 5
    // months gives + 3 months. Now + 1 month would give - 1 month, so now's date is used. Now + 2
    // months gives exactly the oldest date, which is kept.
    const QList<QPair<QDateTime, QDate>> cases = {
        {kMarch.addMonths(5), kMarch.addMonths(3).date()},
        {kMarch.addMonths(1), kMarch.addMonths(1).date()},
        {kMarch.addMonths(2), kMarch.date()},
    };
    QVMailingLogController controller(m_log.get());
    for (const auto &[now, end] : cases) {
        controller.prepareArchive(now);
        // The begin date is always the oldest entry's date.
        EXPECT_EQ(controller.archiveBeginDate().date(), kMarch.date());
        EXPECT_EQ(controller.archiveEndDate().date(), end) << qPrintable(now.toString());
    }
}

TEST_F(LogControllerTest, ArchiveWritesTheFileThenRemovesTheEntriesAndAFailedWriteKeepsEveryEntry)
{
    add(piece(QStringLiteral("Old"), kMarch));
    add(piece(QStringLiteral("New"), kMarch.addMonths(4)));
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    // The range spans one day either side of Old, so New, four months later, is outside it.
    controller.setArchiveDates(kMarch.addDays(-1), kMarch.addDays(1));

    // The folder does not exist, so writing the file fails; the entries stay and no progress is
    // shown.
    m_dialogs->savePaths = {path(QStringLiteral("missing/folder/archive.plist"))};
    EXPECT_FALSE(controller.archive());
    EXPECT_EQ(m_log->itemsInLog(), 2);
    ASSERT_EQ(m_dialogs->alerts.size(), 1);
    EXPECT_EQ(m_dialogs->savePanels.last().title, QStringLiteral("Archive Mailing Log"));
    EXPECT_EQ(m_dialogs->savePanels.last().allowedExtensions, QStringList{QStringLiteral("plist")});
    EXPECT_FALSE(hosts.host->progressShown);

    // Cancel: nothing.
    EXPECT_FALSE(controller.archive());
    EXPECT_EQ(m_log->itemsInLog(), 2);

    m_dialogs->savePaths = {path(QStringLiteral("archive.plist"))};
    EXPECT_TRUE(controller.archive());
    // The file is written first, then only the archived entry is removed.
    ASSERT_EQ(m_log->itemsInLog(), 1);
    EXPECT_EQ(m_log->shipmentAtIndex(0)->objectForKey(QVShipmentInvoiceNumberKey).toString(), QStringLiteral("New"));
    const std::optional<QVariant> archived = readPropertyListFile(path(QStringLiteral("archive.plist")));
    ASSERT_TRUE(archived);
    ASSERT_EQ(archived->toList().size(), 1);
    EXPECT_EQ(archived->toList().first().toMap().value(QVShipmentInvoiceNumberKey).toString(), QStringLiteral("Old"));
    EXPECT_TRUE(hosts.host->progressTexts.contains(QStringLiteral("Archiving Mailing Log") + QChar(0x2026)));
    // The count line follows the removal.
    EXPECT_EQ(controller.logCountText(), QStringLiteral("1 item."));
}

TEST_F(LogControllerTest, RestoreAddsOrReplacesAndRefusesAFileThatIsNoArchive)
{
    add(piece(QStringLiteral("Now"), kMarch.addMonths(4)));
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();

    QFile text(path(QStringLiteral("export.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Date\tName\n2026-03-02\tOld\n");
    text.close();
    m_dialogs->openPaths = {text.fileName()};
    // A tab-separated text file is not an archive: the restore is refused with an alert and the
    // log keeps its entry.
    EXPECT_FALSE(controller.restoreLog());
    ASSERT_EQ(m_dialogs->alerts.size(), 1);
    EXPECT_EQ(m_dialogs->alerts.last().messageText, QStringLiteral("Restore Failed."));
    EXPECT_EQ(m_log->itemsInLog(), 1);

    ASSERT_TRUE(writePropertyListFile(path(QStringLiteral("old.plist")),
                                      QVariantList{piece(QStringLiteral("Old"), kMarch)}, PropertyListFormat::Binary));
    struct Case {
        int choice;
        QStringList expected;
    };
    const QList<Case> cases = {{0, {QStringLiteral("Old"), QStringLiteral("Now")}}, {1, {QStringLiteral("Old")}}};
    for (const Case &c : cases) {
        // The log is reset each round so both choices start from the single "Now" entry.
        m_log->setLogArray({QVShipment(piece(QStringLiteral("Now"), kMarch.addMonths(4))).plist()});
        m_dialogs->openPaths = {path(QStringLiteral("old.plist"))};
        m_dialogs->onOpenPanelChoices = [&c](const OpenPanelWithChoices &, QList<PanelChoice> &choices) {
            // The open panel offers exactly one choice group. Choice 0 adds the archive to the
            // log, choice 1 replaces the log.
            ASSERT_EQ(choices.size(), 1);
            choices.first().selected = c.choice;
        };
        EXPECT_TRUE(controller.restoreLog());
        QStringList names;
        for (const QVariantMap &entry : m_log->entries())
            names << entry.value(QVShipmentInvoiceNumberKey).toString();
        // Added entries merge in date order, so the older Old precedes Now.
        EXPECT_EQ(names, c.expected) << c.choice;
    }
}

// A restore that fails for another reason than the file's content says
// what failed: the chosen file could not be read, or the log's own file
// could not be written (an archive is not called invalid). The log stays.
TEST_F(LogControllerTest, ARestoreThatCannotReadTheFileOrSaveTheLogSaysWhich)
{
    add(piece(QStringLiteral("Now"), kMarch.addMonths(4)));
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    ASSERT_TRUE(writePropertyListFile(path(QStringLiteral("old.plist")),
                                      QVariantList{piece(QStringLiteral("Old"), kMarch)}, PropertyListFormat::Binary));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder.plist"))));
    struct Case {
        const char *name;
        QString chosen;
        bool logIsAFolder; // the log's file cannot be written
        QString message;
        QString informative; // a part of it
    };
    // The unreadable case runs first, because the second case turns the log's file into a folder
    // for the rest of the loop.
    const QList<Case> cases = {
        {"unreadable file", path(QStringLiteral("folder.plist")), false, QStringLiteral("Restore Failed."),
         QStringLiteral("The file \u201cfolder.plist\u201d could not be read")},
        {"log not saved", path(QStringLiteral("old.plist")), true,
         QStringLiteral("The mailing log could not be saved."),
         QStringLiteral("Nothing was restored; the mailing log is as it was.")},
    };
    for (const Case &c : cases) {
        if (c.logIsAFolder) {
            ASSERT_TRUE(QDir(m_dir.path()).rename(QVMailingLogFileName, QStringLiteral("moved")));
            ASSERT_TRUE(QDir().mkpath(path(QVMailingLogFileName)));
        }
        // Alerts are cleared each round so each case's alert is the first one.
        m_dialogs->alerts.clear();
        m_dialogs->openPaths = {c.chosen};
        EXPECT_FALSE(controller.restoreLog()) << c.name;
        ASSERT_EQ(m_dialogs->alerts.size(), 1) << c.name;
        EXPECT_EQ(m_dialogs->alerts.first().messageText, c.message) << c.name;
        EXPECT_TRUE(m_dialogs->alerts.first().informativeText.contains(c.informative))
            << c.name << ": " << qPrintable(m_dialogs->alerts.first().informativeText);
        // In both cases the log still holds only its own entry.
        ASSERT_EQ(m_log->itemsInLog(), 1) << c.name;
        EXPECT_EQ(m_log->entries().first().value(QVShipmentInvoiceNumberKey).toString(), QStringLiteral("Now"))
            << c.name;
    }
}

TEST_F(LogControllerTest, TheLabelArchiveFileIsNamedByTheNumberAndNeverLeavesTheFolder)
{
    struct Case {
        QVariantMap numbers;
        QString name; // empty: no file
    };
    // Each case sets a single number key: the tracking number, the customs barcode or the confirm
    // key. A name containing "..", a slash, a NUL or a leading dot gives no file, and so does an
    // entry without any number.
    const QList<Case> cases = {
        {{{QVUSPSShipmentPICKey, QStringLiteral("9405511899223197428036")}}, QStringLiteral("9405511899223197428036")},
        {{{QVUSPSShipmentCustomsBarcodeNumberKey, QStringLiteral("LC123456789US")}}, QStringLiteral("LC123456789US")},
        {{{QVUSPSShipmentConfirmKey, QStringLiteral("QV0001")}}, QStringLiteral("QV0001")},
        {{{QVUSPSShipmentPICKey, QStringLiteral("../escape")}}, QString()},
        {{{QVUSPSShipmentPICKey, QStringLiteral(".hidden")}}, QString()},
        {{{QVUSPSShipmentPICKey, QStringLiteral("a/b")}}, QString()},
        {{{QVUSPSShipmentPICKey, QStringLiteral("a") + QChar(0) + QStringLiteral("b")}}, QString()},
        {{}, QString()},
    };
    for (const Case &c : cases) {
        QVariantMap entry = piece(QStringLiteral("L"), kMarch);
        entry.insert(c.numbers);
        const std::optional<QString> file = QVMailingLogController::fileURLforPersistentShipment(QVShipment(entry));
        if (c.name.isEmpty()) {
            EXPECT_FALSE(file) << qPrintable(c.numbers.values().value(0).toString());
            // Without a file name there is no dictionary either.
            EXPECT_FALSE(QVMailingLogController::dictionaryForPersistentShipment(QVShipment(entry)));
        } else {
            ASSERT_TRUE(file);
            // The file always lies directly in the label folder, named by the number.
            EXPECT_EQ(*file, QDir(hosts.host->labelFolder).filePath(c.name));
        }
    }
    // The file's dictionary is read back.
    QVariantMap entry = piece(QStringLiteral("L"), kMarch, QStringLiteral("9405511899223197428036"));
    ASSERT_TRUE(writePropertyListFile(QDir(hosts.host->labelFolder).filePath(QStringLiteral("9405511899223197428036")),
                                      QVariantMap{{QStringLiteral("labelType"), QStringLiteral("4x6")}},
                                      PropertyListFormat::Xml));
    // The dictionary is read from the file named by the entry's number.
    const std::optional<QVariantMap> read = QVMailingLogController::dictionaryForPersistentShipment(QVShipment(entry));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value(QStringLiteral("labelType")).toString(), QStringLiteral("4x6"));
}

TEST_F(LogControllerTest, FilterAndFindSelectMatchingEntries)
{
    add(piece(QStringLiteral("Ann"), kMarch));
    add(piece(QStringLiteral("Bob"), kMarch.addDays(1)));
    add(piece(QStringLiteral("Cy"), kMarch.addDays(2)));
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    // An empty name finds nothing.
    EXPECT_FALSE(controller.findName(QString()));
    EXPECT_TRUE(controller.findName(QStringLiteral("Ann")));
    EXPECT_EQ(selected(controller), QStringLiteral("Ann"));
    // A selection made by find does not count as manual.
    EXPECT_TRUE(controller.selectionChangedManually() == false);
    EXPECT_FALSE(controller.findName(QStringLiteral("Nobody")));
    controller.filter(QStringLiteral("Bob"));
    // Filtering marks the selection as changed by hand and narrows the rows to the one match.
    EXPECT_TRUE(controller.selectionChangedManually());
    EXPECT_EQ(controller.numberOfRows(), 1);
    EXPECT_EQ(controller.logCountText(), QStringLiteral("1 item."));
}

} // namespace
