// The printer set-up window on plain state (QVPrinterSetupController's
// controls): the refresh rules, the print and page-layout sheets, the
// label-printer and Zebra tools (bytes through a pty), the envelope feed;
// and the Qt window drawn offscreen over that state.
#include "PrintingTestSupport.h"

#include "PtyPair.h"
#include "RecordingUrlOpener.h"
#include "ViewTestSupport.h"

#include "platform/UrlOpener.h"
#include "printing/layouts/QVEnvelopeSizes.h"
#include "printing/layouts/QVPrintPanelMarginViewController.h"
#include "printing/setup/QVPageLayoutMarginFields.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "printing/setup/QVPrinterSetupWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTableWidget>

#include <chrono>
#include <semaphore>
#include <thread>

using tolvane::test::PtyPair;

namespace {

// Keys under which setType stores the printer type and the label type. The window test reads
// kPrinterType back after a radio click to see that the click was stored.
const QString kPrinterType = QStringLiteral("printerType");
const QString kPrinterLabel = QStringLiteral("printerLabel");

// Test fixture whose helpers write the stored settings that a controller reads. Most tests call
// them before making the controller. A change made after the controller exists needs
// readFromDefaults, as the stock-printer test shows.
class PrinterSetupWindowTest : public PrintingTest
{
protected:
    // The controller made afterwards chooses its printer radio, its tools and its selected stock
    // from these two strings.
    void setType(const QString &type, const QString &label)
    {
        defaults().setString(type, kPrinterType);
        defaults().setString(label, kPrinterLabel);
    }

    // Merges the given keys into one stock's entry of the "kivoSettings" map and keeps the keys it
    // is not given. A null QVariant is stored as a value, not removed. The tools-sheet test relies
    // on that to mean "no density stored".
    void storeKivo(const QString &labelType, const QVariantMap &values)
    {
        // The whole map is one object in the defaults, so it is read, one stock's entry is
        // changed, and the whole map is written back.
        QVariantMap settings = defaults().dictionaryForKey(QStringLiteral("kivoSettings"));
        QVariantMap stock = settings.value(labelType).toMap();
        for (auto it = values.begin(); it != values.end(); ++it)
            stock.insert(it.key(), it.value());
        settings.insert(labelType, stock);
        defaults().setObject(settings, QStringLiteral("kivoSettings"));
    }

    // Makes the queue known to the test's print system with a generic PostScript model. It then
    // stores a PrintInfo naming that queue under the purpose key, and the bare queue name under
    // "p_<purpose>_name". For example, purpose K with queue "desk" writes "desk" under "p_K_name".
    void storeQueue(const QString &purpose, const QString &queue)
    {
        printers->add(queue, QStringLiteral("Generic PostScript"));
        PrintInfo info;
        info.printerName = queue;
        defaults().setObject(info.data(), purpose);
        defaults().setString(queue, QStringLiteral("p_%1_name").arg(purpose));
    }

    // Turns the event loop until the print system's answer to the window
    // has come (the window asks for it in the background).
    static void waitForPrintSystem(const QVPrinterSetupController &controller)
    {
        // Polls the event loop in 20 ms turns for at most 10 s. The ASSERT then fails the test
        // instead of letting it hang. Being in a void helper, it returns only from the helper.
        QElapsedTimer waited;
        waited.start();
        while (controller.isAskingPrintSystem() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(controller.isAskingPrintSystem()) << "the print system's answer never came";
    }

    // Chooses the serial connection and names the port path that the Zebra tools open.
    void useSerial(const QString &path)
    {
        defaults().setBool(true, QStringLiteral("zebraUseSerial"));
        defaults().setString(path, QStringLiteral("zebraSerialPath"));
    }
};

} // namespace

// A fresh controller per case reads the stored type and label. The radio index is 0, 1 or 2 for
// plain paper, label printer and Zebra. An unknown type ("QVInkjetPrinter") gives -1 and every
// tool off.
TEST_F(PrinterSetupWindowTest, PrinterTypeChoosesTheChoiceAndTheToolsThatCanBeUsed)
{
    // A label-printer queue, so that the label-printer case has a queue to show beside its stocks.
    printers->add(QStringLiteral("kivo"), QStringLiteral("KIVO Tagwright 360"));
    struct Case {
        QString type;
        QString label;
        int choice;
        bool plainButtons, kivoTools, zebraTools, stocks;
        int stockTag;
    };
    // Columns: type, label, radio index, plain-paper buttons, label tools, Zebra tools, stock
    // choice, and stock tag. The two label stocks here are tags 3 and 4.
    const Case cases[] = {
        {QVPlainPaperPrinter, QVPlainPaperLabel, 0, true, false, false, false, 0},
        {QVKIVOTagwrightPrinter, QVKIVO72019Label, 1, false, true, false, true, 3},
        {QVKIVOTagwrightPrinter, QVKIVO8836105Label, 1, false, true, false, true, 4},
        {QVZebra2844Printer, QVEPL2Label, 2, false, false, true, false, 0},
        {QStringLiteral("QVInkjetPrinter"), QVPlainPaperLabel, -1, false, false, false, false, 0},
    };
    for (const Case &c : cases) {
        // Labels any failure with the case's type and label.
        SCOPED_TRACE(c.type.toStdString() + " " + c.label.toStdString());
        setType(c.type, c.label);
        QVPrinterSetupController controller;
        const QVPrinterSetupControls &s = controller.controls();
        EXPECT_EQ(s.printerChoice, c.choice);
        EXPECT_EQ(s.plainPaperButtonsEnabled, c.plainButtons);
        EXPECT_EQ(s.kivoToolsEnabled, c.kivoTools);
        EXPECT_EQ(s.zebraToolsEnabled, c.zebraTools);
        EXPECT_EQ(s.stockChoiceEnabled, c.stocks);
        EXPECT_EQ(s.stockTag, c.stockTag);
        // The envelope check box is enabled before any print-system answer, whatever the type.
        EXPECT_TRUE(s.useKIVOForEnvelopesEnabled);
        // Only the label printer shows the stocks' printers.
        EXPECT_EQ(s.stockPrinterNames.size(), 5);
        // The list always has five entries; only the label-printer choice fills them. The Zebra
        // case (choice 2), for example, gets an empty first name.
        EXPECT_EQ(s.stockPrinterNames.first().isEmpty(), c.choice != 1);
    }
}

// Five purposes each get their own stored queue, and two stocks name the "kivo4x6" label printer.
// The cases turn the two override flags on and off for each printer type.
TEST_F(PrinterSetupWindowTest, CustomsFormChoicesFollowTheLabelTypeAndTheOverrides)
{
    printers->add(QStringLiteral("kivo4x6"), QStringLiteral("KIVO Tagwright 450 Turbo"));
    storeQueue(QVFCMIPrintInfoKey, QStringLiteral("customs"));
    storeQueue(QVGEMPrintInfoKey, QStringLiteral("forms"));
    storeQueue(QVPlainPaperPrintInfoKey, QStringLiteral("labels"));
    storeQueue(QVMailingRecordPaperInfoKey, QStringLiteral("records"));
    storeQueue(QVEnvelopePrintInfoKey, QStringLiteral("envelopes"));
    storeKivo(QVKIVO8836105Label, {{QStringLiteral("printer"), QStringLiteral("kivo4x6")}});
    storeKivo(QVKIVO51204Label, {{QStringLiteral("printer"), QStringLiteral("kivo4x6")}});
    const QString zebra = QStringLiteral("Zebra Thermal Printer");
    // An empty name: that queue field is expected blank.
    const QString noName;
    struct Case {
        QString type, label;
        bool fcmiOwn, gemOwn;
        // First-Class customs form: first choice's title, choice, queue shown.
        QString fcmiTitle;
        int fcmiTag;
        QString fcmiQueue;
        // 2976-A: first choice's title and whether it can be chosen, choice,
        // queue shown, buttons.
        QString gemTitle;
        bool gemFirstEnabled;
        int gemTag;
        QString gemQueue;
        bool gemButtons;
    };
    // Plain paper with no overrides gives a First-Class first item titled "customs", choice 0 and
    // no queue shown. Its 2976-A first item "Thermal Printer" cannot be chosen, so choice 1 shows
    // "forms" with buttons on. Only the 8836105 label puts the stock's queue "kivo4x6" first in
    // both pop-ups. The 51204 stock also names kivo4x6 yet gets the plain-paper titles.
    const Case cases[] = {
        {QVPlainPaperPrinter, QVPlainPaperLabel, false, false, "customs", 0, noName, "Thermal Printer", false, 1,
         "forms", true},
        {QVPlainPaperPrinter, QVPlainPaperLabel, true, true, "customs", 1, "customs", "Thermal Printer", false, 1,
         "forms", true},
        {QVKIVOTagwrightPrinter, QVKIVO51204Label, false, true, "customs", 0, noName, "Thermal Printer", false, 1,
         "forms", true},
        {QVKIVOTagwrightPrinter, QVKIVO8836105Label, false, false, "kivo4x6", 0, noName, "kivo4x6", true, 0, noName,
         false},
        {QVKIVOTagwrightPrinter, QVKIVO8836105Label, true, true, "kivo4x6", 1, "customs", "kivo4x6", true, 1, "forms",
         true},
        {QVZebra2844Printer, QVEPL2Label, false, false, zebra, 0, noName, zebra, true, 0, noName, false},
        {QVZebra2844Printer, QVEPL2Label, true, true, zebra, 1, "customs", zebra, true, 1, "forms", true},
    };
    for (const Case &c : cases) {
        // The trace names the label and which overrides are on.
        SCOPED_TRACE(c.label.toStdString() + (c.fcmiOwn ? " fcmi own" : "") + (c.gemOwn ? " gem own" : ""));
        setType(c.type, c.label);
        // The override flags are stored before the controller is made, so it reads them at
        // construction.
        defaults().setBool(c.fcmiOwn, QStringLiteral("overrideFCMIPrintInfo"));
        defaults().setBool(c.gemOwn, QStringLiteral("override2976APrintInfo"));
        QVPrinterSetupController controller;
        const QVPrinterSetupControls &s = controller.controls();
        EXPECT_EQ(s.fcmiFirstChoiceTitle, c.fcmiTitle);
        EXPECT_EQ(s.fcmiChoiceTag, c.fcmiTag);
        EXPECT_EQ(s.fcmiQueueName, c.fcmiQueue);
        EXPECT_EQ(s.fcmiButtonsEnabled, c.fcmiOwn);
        EXPECT_EQ(s.form2976AFirstChoiceTitle, c.gemTitle);
        EXPECT_EQ(s.form2976AFirstChoiceEnabled, c.gemFirstEnabled);
        EXPECT_EQ(s.form2976AChoiceTag, c.gemTag);
        EXPECT_EQ(s.gemQueueName, c.gemQueue);
        EXPECT_EQ(s.form2976AButtonsEnabled, c.gemButtons);
        // The other three purposes' queues are shown whatever the type and overrides.
        EXPECT_EQ(s.plainPaperQueueName, QStringLiteral("labels"));
        EXPECT_EQ(s.mailingRecordQueueName, QStringLiteral("records"));
        EXPECT_EQ(s.envelopeQueueName, QStringLiteral("envelopes"));
    }

    // Choosing refreshes at once.
    setType(QVZebra2844Printer, QVEPL2Label);
    // Zebra type, no overrides: the 2976-A choice starts on the thermal printer (tag 0) per the
    // table.
    QVPrinterSetupController controller;
    // Each setter refreshes the controls before returning. Tag 0 turns the 2976-A buttons off;
    // FCMI tag 1 turns its buttons on and shows the stored "customs".
    controller.set2976AChoice(0);
    EXPECT_EQ(controller.controls().form2976AChoiceTag, 0);
    EXPECT_FALSE(controller.controls().form2976AButtonsEnabled);
    controller.setFCMIChoice(1);
    EXPECT_TRUE(controller.controls().fcmiButtonsEnabled);
    EXPECT_EQ(controller.controls().fcmiQueueName, QStringLiteral("customs"));
}

// The five stocks in list order are 51207, 51204, 51203, 72019 and 8836105. A two-roll queue is
// named "<queue>, <roll>"; a one-roll queue with tray "0" is named by the queue alone.
TEST_F(PrinterSetupWindowTest, StockPrinterNamesWithTheirRolls)
{
    // The list's order: "single" is the first label printer.
    printers->add(QStringLiteral("single"), QStringLiteral("KIVO Tagwright 360"));
    printers->add(QStringLiteral("dual"), QStringLiteral("KIVO Tagwright Dual Swift"));
    const QString printer = QStringLiteral("printer");
    const QString tray = QStringLiteral("tray");
    // 51207 on the left roll and 51204 on the right roll of the two-roll queue.
    storeKivo(QVKIVO51207Label, {{printer, QStringLiteral("dual")}, {tray, KIVOPaperTrayLeft}});
    storeKivo(QVKIVO51204Label, {{printer, QStringLiteral("dual")}, {tray, KIVOPaperTrayRight}});
    // A two-roll printer without a stored roll prints on the right roll.
    storeKivo(QVKIVO51203Label, {{printer, QStringLiteral("dual")}, {tray, QStringLiteral("0")}});
    // 72019 on the one-roll queue with tray "0": its name is the bare "single".
    storeKivo(QVKIVO72019Label, {{printer, QStringLiteral("single")}, {tray, QStringLiteral("0")}});
    // A stock without settings gets them, with the first label printer.
    QVariantMap settings = defaults().dictionaryForKey(QStringLiteral("kivoSettings"));
    // 8836105 loses its entry, so the controller has to create one when made.
    settings.remove(QVKIVO8836105Label);
    defaults().setObject(settings, QStringLiteral("kivoSettings"));

    // The chosen label 51203 is the third stock, hence stockTag 2.
    setType(QVKIVOTagwrightPrinter, QVKIVO51203Label);
    QVPrinterSetupController controller;
    EXPECT_EQ(controller.controls().stockPrinterNames,
              (QStringList{QStringLiteral("dual, Left Roll"), QStringLiteral("dual, Right Roll"),
                           QStringLiteral("dual, Right Roll"), QStringLiteral("single"), QStringLiteral("single")}));
    // The created entry was written back to the defaults with the first label printer, "single".
    EXPECT_EQ(controller.kivoSetting(QVKIVO8836105Label, printer).toString(), QStringLiteral("single"));
    EXPECT_EQ(controller.controls().stockTag, 2);

    // A roll stored for a one-roll printer is still named.
    storeKivo(QVKIVO72019Label, {{tray, KIVOPaperTrayLeft}});
    // Rereads the defaults changed after construction; without it the fourth name would stay
    // "single".
    controller.readFromDefaults();
    EXPECT_EQ(controller.controls().stockPrinterNames.at(3), QStringLiteral("single, Left Roll"));
}

// Tab "1" is the serial connection and tab "2" is USB. The stored darkness, speed and orientation
// come back as stored, and orientation "T" shows as tag 1.
TEST_F(PrinterSetupWindowTest, ZebraConnectionTabAndSettingsFromTheDefaults)
{
    ports->portList = {{QStringLiteral("/dev/ttyS0"), QStringLiteral("Modem")},
                       {QStringLiteral("/dev/ttyUSB3"), QStringLiteral("USB Serial")}};
    setType(QVZebra2844Printer, QVEPL2Label);
    defaults().setString(QStringLiteral("7"), QStringLiteral("zebraDarkness"));
    defaults().setString(QStringLiteral("3"), QStringLiteral("zebraSpeed"));
    defaults().setString(QStringLiteral("T"), QStringLiteral("zebraOrientation"));
    struct Case {
        bool serial;
        QString tab;
        int selectedRow;
    };
    // Serial with "/dev/ttyS0" stored selects that port's row 0. USB with an empty path selects no
    // row (-1).
    for (const Case &c : {Case{true, "1", 0}, Case{false, "2", -1}}) {
        SCOPED_TRACE(c.serial);
        defaults().setBool(c.serial, QStringLiteral("zebraUseSerial"));
        defaults().setString(c.serial ? QStringLiteral("/dev/ttyS0") : QString(), QStringLiteral("zebraSerialPath"));
        QVPrinterSetupController controller;
        const QVPrinterSetupControls &s = controller.controls();
        EXPECT_EQ(s.zebraConnectionTab, c.tab);
        EXPECT_EQ(s.selectedSerialRow, c.selectedRow);
        EXPECT_EQ(s.zebraDarkness, QStringLiteral("7"));
        EXPECT_EQ(s.zebraSpeed, QStringLiteral("3"));
        EXPECT_EQ(s.zebraOrientationTag, 1);
    }

    // Choosing the tabs stores the connection.
    QVPrinterSetupController controller;
    controller.selectZebraConnectionTab(QStringLiteral("1"));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("zebraUseSerial")));
    // No port has the stored (empty) path: the USB adapter is guessed.
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("zebraSerialPath")), QStringLiteral("/dev/ttyUSB3"));
    // The guessed "/dev/ttyUSB3" is the second port, row 1.
    EXPECT_EQ(controller.controls().selectedSerialRow, 1);
    controller.selectZebraConnectionTab(QStringLiteral("2"));
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("zebraUseSerial")));
    EXPECT_EQ(controller.controls().zebraConnectionTab, QStringLiteral("2"));
}

// Only the first letter is stored: "T" for tags 1 and 7, and "B" for 0, 2 and -1. The tag read
// back is 1 for "T" and 0 for "B", so 7 and 2 never show.
TEST_F(PrinterSetupWindowTest, OrientationTagsStoreBottomOrTopAndStepperFieldsStoreTheirText)
{
    QVPrinterSetupController controller;
    struct Case {
        int tag;
        QString stored;
    };
    for (const Case &c : {Case{1, "T"}, Case{0, "B"}, Case{2, "B"}, Case{-1, "B"}, Case{1, "T"}, Case{7, "T"}}) {
        SCOPED_TRACE(c.tag);
        controller.setZebraOrientation(c.tag);
        EXPECT_EQ(defaults().stringForKey(QStringLiteral("zebraOrientation")), c.stored);
        EXPECT_EQ(controller.controls().zebraOrientationTag, c.stored == QLatin1String("T") ? 1 : 0);
    }
    // Darkness and speed are stored as the given text. objectForKey is compared with a QString
    // variant, so no number conversion is expected.
    controller.setZebraDarkness(QStringLiteral("12"));
    controller.setZebraSpeed(QStringLiteral("4"));
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("zebraDarkness")), QVariant(QStringLiteral("12")));
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("zebraSpeed")), QVariant(QStringLiteral("4")));
}

// "USA19H1P1.1" (row 1) and "USB-Serial" (row 2) begin with "US". "usbmodem" does not, because
// case counts, and "Serial US" does not begin so. The guess is therefore row 2, "/dev/ttyUSB1".
TEST_F(PrinterSetupWindowTest, SerialGuessPicksTheLastUSPortUnlessTheStoredPortIsThere)
{
    ports->portList = {{QStringLiteral("/dev/ttyS0"), QStringLiteral("Bluetooth-Modem")},
                       {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("USA19H1P1.1")},
                       {QStringLiteral("/dev/ttyUSB1"), QStringLiteral("USB-Serial")},
                       {QStringLiteral("/dev/ttyACM0"), QStringLiteral("usbmodem")},
                       {QStringLiteral("/dev/ttyS1"), QStringLiteral("Serial US")}};
    struct Case {
        QString stored;
        QString chosen;
        int row;
    };
    // Stored path, path expected after the rescan, and selected row.
    const Case cases[] = {
        {"", "/dev/ttyUSB1", 2},             // last name beginning "US" (case counts)
        {"/dev/gone", "/dev/ttyUSB1", 2},    // the stored port is gone
        {"/dev/ttyS0", "/dev/ttyS0", 0},     // the stored port stays
        {"/dev/ttyACM0", "/dev/ttyACM0", 3}, // also when its name is not "US*"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        defaults().setString(c.stored, QStringLiteral("zebraSerialPath"));
        QVPrinterSetupController controller;
        // Each refreshPortList call asks the ports for exactly one rescan.
        const int rescans = ports->rescans;
        controller.refreshPortList();
        EXPECT_EQ(ports->rescans, rescans + 1);
        EXPECT_EQ(defaults().stringForKey(QStringLiteral("zebraSerialPath")), c.chosen);
        EXPECT_EQ(controller.controls().selectedSerialRow, c.row);
        ASSERT_EQ(controller.controls().serialPortRows.size(), 5);
        // Rows keep the ports' order and names, whichever row is chosen.
        EXPECT_EQ(controller.controls().serialPortRows.at(1).name, QStringLiteral("USA19H1P1.1"));
    }
    // No "US*" port and nothing stored: nothing is chosen.
    ports->portList = {{QStringLiteral("/dev/ttyS0"), QStringLiteral("Modem")}};
    defaults().setString(QString(), QStringLiteral("zebraSerialPath"));
    QVPrinterSetupController controller;
    controller.refreshPortList();
    // The one port is "Modem", which does not begin with "US", so no row is chosen and no path is
    // stored.
    EXPECT_EQ(controller.controls().selectedSerialRow, -1);
    EXPECT_TRUE(defaults().stringForKey(QStringLiteral("zebraSerialPath")).isEmpty());
    // A click chooses the row.
    controller.chooseSerialPort(0);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("zebraSerialPath")), QStringLiteral("/dev/ttyS0"));
    // Row 5 does not exist among one port, so the choice of row 0 stands.
    controller.chooseSerialPort(5);
    EXPECT_EQ(controller.controls().selectedSerialRow, 0);
}

// The Zebra queue list keeps queues whose model has "Zebra" or "ZEBRA" in it, in the order they
// were added; the HP queue is left out. The chosen queue lives under "advancedZebraPathPrinterID".
TEST_F(PrinterSetupWindowTest, ZebraQueueListKeepsTheStoredQueueOrStoresTheFirst)
{
    const QString id = QStringLiteral("advancedZebraPathPrinterID");
    QVPrinterSetupController controller;
    defaults().setString(QStringLiteral("old"), id);
    controller.refreshZebraList();
    EXPECT_TRUE(controller.controls().zebraPrinters.isEmpty());
    EXPECT_TRUE(controller.controls().zebraPrinterName.isEmpty());
    EXPECT_EQ(defaults().stringForKey(id), QStringLiteral("old")); // nothing to choose: left alone

    printers->add(QStringLiteral("office"), QStringLiteral("HP LaserJet"));
    printers->add(QStringLiteral("zfirst"), QStringLiteral("Zebra LP2844"));
    printers->add(QStringLiteral("zsecond"), QStringLiteral("ZEBRA GK420d ZPL"));
    controller.refreshZebraList();
    EXPECT_EQ(controller.controls().zebraQueues, (QStringList{QStringLiteral("zfirst"), QStringLiteral("zsecond")}));
    // No stored queue is listed ("old" is gone), so the first Zebra queue is chosen and stored.
    EXPECT_EQ(controller.controls().zebraPrinterName, QStringLiteral("zfirst"));
    EXPECT_EQ(defaults().stringForKey(id), QStringLiteral("zfirst"));

    // A chosen queue that is still listed survives the next refresh.
    controller.setZebraPrinterName(QStringLiteral("zsecond"));
    controller.refreshZebraList();
    EXPECT_EQ(controller.controls().zebraPrinterName, QStringLiteral("zsecond"));
    EXPECT_EQ(defaults().stringForKey(id), QStringLiteral("zsecond"));

    // The advanced path switch is stored as a bool.
    controller.setAdvancedZebraPath(true);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("advancedZebraPath")));

    // The add action opens the printing system's own pages on this machine.
    tolvane::test::UrlOpenerScope opener;
    controller.launchPrinterAdd();
    ASSERT_EQ(opener->opened.size(), 1);
    // One URL, on this machine ("localhost"), under the "/admin" path.
    EXPECT_EQ(opener->opened.first().host(), QStringLiteral("localhost"));
    EXPECT_TRUE(opener->opened.first().path().startsWith(QLatin1String("/admin")));
}

// The window is made once, and a queue can be made at any time after: the
// Zebra queues are listed as they are whenever the window opens, and when the
// Zebra choice opens the Zebra sheet for want of a USB Zebra, without Refresh
// and without storing a queue for the user.
TEST_F(PrinterSetupWindowTest, ZebraQueuesAreListedAsTheyAreWhenTheWindowOpens)
{
    const QString id = QStringLiteral("advancedZebraPathPrinterID");
    const QString first = QStringLiteral("Zebra_LP2844");
    const QString second = QStringLiteral("Zebra_GK420d");
    QVPrinterSetupController controller;
    // Showing the window starts the background ask; waitForPrintSystem turns the loop until it
    // ends.
    QVPrinterSetupWindow window(controller);
    window.show();
    waitForPrintSystem(controller);
    EXPECT_TRUE(controller.controls().zebraQueues.isEmpty());
    // Hidden, so that the next show counts as a new opening and asks again.
    window.hide();

    // The queue is added while the window is hidden. It is listed at the next show with no
    // Refresh, and nothing is stored for it.
    printers->add(first, QStringLiteral("Zebra LP2844"));
    window.show();
    waitForPrintSystem(controller);
    EXPECT_EQ(controller.controls().zebraQueues, QStringList{first});
    EXPECT_TRUE(defaults().stringForKey(id).isEmpty());

    // A second queue appears while the window is open. No USB printer is attached in this test, so
    // the Zebra click gives one alert and opens the Zebra sheet.
    printers->add(second, QStringLiteral("ZEBRA GK420d ZPL"));
    window.findChild<QRadioButton *>(QStringLiteral("zebraRadio"))->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Zebra printer unavailable."));
    QDialog *sheet = window.zebraToolsSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // The sheet's only combo box is its queue list. It holds both queues, so the sheet lists them
    // anew when it opens.
    const QList<QComboBox *> queues = sheet->findChildren<QComboBox *>();
    ASSERT_EQ(queues.size(), 1);
    QStringList listed;
    for (int index = 0; index < queues.first()->count(); ++index)
        listed << queues.first()->itemText(index);
    EXPECT_EQ(listed, (QStringList{first, second}));
    EXPECT_TRUE(defaults().stringForKey(id).isEmpty());
}

// The window asks the print system once per opening, in the background: it
// shows at once from the stored settings, saying that it asks, and fills its
// lists when the answer comes; a print system that does not answer is told
// in the window, and its default queue is then not asked at all.
TEST_F(PrinterSetupWindowTest, WindowShowsAtOnceAndFillsItsListsWhenThePrintSystemAnswers)
{
    // The note shown while asking, and the note shown when the print system never answers.
    const QString asking = QStringLiteral("Asking the print system for its printers…");
    const QString silent = QStringLiteral("The print system does not answer; the printer lists are as last saved.");
    // Per case: the note after the ask, the Zebra queues listed, whether the envelope box ends
    // enabled, and how many default-queue requests one opening makes.
    const struct {
        const char *what;
        bool unreachable;
        QString note;
        QStringList zebraQueues;
        bool envelopeBox;
        int defaultAsks;
    } cases[] = {
        {"answers late", false, QString(), {QStringLiteral("Zebra_LP2844")}, true, 1},
        {"does not answer", true, silent, {}, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same queues and zeroed counters, so the counts below belong to
        // that case alone.
        printers->queueList.clear();
        storeQueue(QVPlainPaperPrintInfoKey, QStringLiteral("desk"));
        printers->add(QStringLiteral("Zebra_LP2844"), QStringLiteral("Zebra LP2844"));
        printers->add(QStringLiteral("kivo"), QStringLiteral("KIVO Tagwright 360"));
        // When true, the print system gives no answer, and the window keeps the last saved lists.
        printers->unreachable = c.unreachable;
        printers->listings = printers->answeredListings = printers->defaultQueueRequests = 0;
        KIVONewTagwright::resetAvailability();
        // Holds back the print system's answer until release, so the window's state while asking
        // can be read.
        printers->hold();
        // Should the window wait for the answer after all, the print system
        // answers in the end, so that the test fails instead of hanging.
        std::binary_semaphore released(0);
        // Waits up to 3 s for the main thread's signal. If none comes, it releases the print
        // system itself so that a window that blocks still gets its answer.
        std::thread lastResort([&] {
            if (!released.try_acquire_for(std::chrono::seconds(3)))
                printers->release();
        });

        QVPrinterSetupController controller;
        QVPrinterSetupWindow window(controller);
        window.show();
        // One turn of the loop, so the window has painted its first state while the answer is
        // still held.
        QCoreApplication::processEvents();
        // Any answer counted here would mean the window showed only after the print system had
        // answered.
        const int answeredBeforeShown = printers->answeredListings;
        auto *note = window.findChild<QLabel *>(QStringLiteral("printSystemNote"));
        ASSERT_TRUE(note);
        const QString noteWhileAsking = note->text();
        const QString plainQueue = window.findChild<QLabel *>(QStringLiteral("plainPaperQueue"))->text();
        // While asking, the envelope check box is disabled.
        const bool envelopeBoxWhileAsking =
            window.findChild<QCheckBox *>(QStringLiteral("useKivoForEnvelopes"))->isEnabled();
        window.grab().toImage().save(
            tolvane::test::outputPath(QStringLiteral("PrinterSetup-asking-%1.png").arg(c.unreachable)));
        // The signal lets the helper thread end at once, and join waits for it before the
        // expectations run.
        released.release();
        printers->release();
        lastResort.join();

        EXPECT_EQ(answeredBeforeShown, 0) << "the window waited for the print system before it showed";
        EXPECT_EQ(noteWhileAsking, asking);
        EXPECT_EQ(plainQueue, QStringLiteral("desk")) << "the stored settings show before the answer";
        EXPECT_FALSE(envelopeBoxWhileAsking);

        // After the answer: the note is cleared when the print system answered, or says it is
        // silent. The Zebra queues and the envelope box follow the answer.
        waitForPrintSystem(controller);
        EXPECT_EQ(note->text(), c.note);
        EXPECT_EQ(controller.controls().zebraQueues, c.zebraQueues);
        EXPECT_EQ(window.findChild<QCheckBox *>(QStringLiteral("useKivoForEnvelopes"))->isEnabled(), c.envelopeBox);
        // The plain-paper queue still comes from the stored settings.
        EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("plainPaperQueue"))->text(), QStringLiteral("desk"));
        // One list and (when it came) one default queue for the opening.
        EXPECT_EQ(printers->listings, 1);
        // The default queue is asked only when the list came: once on an answer, never when
        // unreachable.
        EXPECT_EQ(printers->defaultQueueRequests, c.defaultAsks);
        window.grab().toImage().save(
            tolvane::test::outputPath(QStringLiteral("PrinterSetup-answered-%1.png").arg(c.unreachable)));

        // Each opening asks once more.
        window.hide();
        window.show();
        waitForPrintSystem(controller);
        // A second opening makes a second listing and, on an answer, a second default request.
        EXPECT_EQ(printers->listings, 2);
        EXPECT_EQ(printers->defaultQueueRequests, 2 * c.defaultAsks);
        EXPECT_EQ(note->text(), c.note);
    }
}

// An answer that comes after the window and its controller are gone is
// dropped.
TEST_F(PrinterSetupWindowTest, AnswerAfterTheWindowIsGoneIsDropped)
{
    printers->add(QStringLiteral("Zebra_LP2844"), QStringLiteral("Zebra LP2844"));
    printers->hold();
    {
        QVPrinterSetupController controller;
        QVPrinterSetupWindow window(controller);
        window.show();
        QCoreApplication::processEvents();
    }
    // Released only after both objects are gone, so the answer has no window to reach.
    printers->release();
    QElapsedTimer waited;
    waited.start();
    // Turns the loop until the answer has come, for at most 10 s.
    while (printers->answeredListings == 0 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    finishPrintSystemAsks();
    QCoreApplication::processEvents();
    // One answer came, after its window and controller were destroyed.
    EXPECT_EQ(printers->answeredListings, 1);
}

// The controller writes to the pty's slave end as if it were the printer's serial port, and the
// test reads the bytes from the pty. The type is Zebra with serial chosen.
TEST_F(PrinterSetupWindowTest, ZebraToolsSendCommandsConfigurationAndFilesThroughTheSerialPort)
{
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    ports->portList = {{pty.slavePath(), QStringLiteral("USB Serial")}};
    useSerial(pty.slavePath());
    setType(QVZebra2844Printer, QVEPL2Label);
    QVPrinterSetupController controller;
    // With the Zebra type, the printer options open the Zebra tools sheet, on the serial tab
    // because serial is stored.
    controller.showPrinterOptions();
    EXPECT_TRUE(controller.controls().zebraToolsSheetOpen);
    EXPECT_EQ(controller.controls().zebraConnectionTab, QStringLiteral("1"));

    // As typed plus a line feed; ASCII, an accent dropped, a snowman "?".
    controller.setZebraCommand(QStringLiteral("^XA caf\u00e9 \u2603"));
    controller.sendZebraCommand();
    // 11 bytes: "^XA cafe ?" is 10 characters plus the line feed.
    EXPECT_EQ(pty.read(11), QByteArray("^XA cafe ?\n"));
    controller.setZebraCommand(QString());
    // An empty command still sends the line feed.
    controller.sendZebraCommand();
    EXPECT_EQ(pty.read(1), QByteArray("\n"));
    // The configuration print sends "U" and a line feed.
    controller.printZebraConfiguration();
    EXPECT_EQ(pty.read(2), QByteArray("U\n"));

    // A chosen file goes unchanged; a cancelled panel sends nothing.
    const QString path = tolvane::test::outputPath(QStringLiteral("zebra-download.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file holds the bytes of everyByte(), read back below as 256 bytes.
    file.write(everyByte());
    file.close();
    // One queued path answers the first open panel. The second panel has none left and counts as
    // cancelled, so it sends nothing.
    dialogs->openPaths = {path};
    controller.downloadFileToZebraPrinter();
    EXPECT_EQ(pty.read(256), everyByte());
    controller.downloadFileToZebraPrinter();
    EXPECT_EQ(dialogs->openPanels.size(), 2);
    // The panel allows any extension.
    EXPECT_TRUE(dialogs->openPanels.first().allowedExtensions.isEmpty());
    // A file that can't be read is said so, and nothing is sent.
    dialogs->openPaths = {tolvane::test::outputPath(QStringLiteral("no-such-file"))};
    controller.downloadFileToZebraPrinter();
    ASSERT_EQ(dialogs->alerts.size(), 1);
    // After the alert, no byte arrives at the pty.
    EXPECT_EQ(pty.read(1, 300), QByteArray());

    // The port test writes "U" and a line feed to the chosen port.
    controller.testPort();
    EXPECT_EQ(pty.read(2), QByteArray("U\n"));
    // A port that can't be opened fails silently.
    ports->portList = {{QStringLiteral("/nonexistent/tty"), QStringLiteral("USB gone")}};
    // The rescan makes the unopenable path the chosen port.
    controller.refreshPortList();
    controller.testPort();
    // Still the one alert from the unreadable file: the failed open raises none.
    EXPECT_EQ(dialogs->alerts.size(), 1);
}

// The label-printer tools sheet is edited through the controller. Choices are held in the sheet
// and written to the stock's settings only by OK.
TEST_F(PrinterSetupWindowTest, LabelPrinterToolsSheetEditsTheStocksQueueRollAndDensity)
{
    printers->add(QStringLiteral("single"), QStringLiteral("KIVO Tagwright 360"));
    printers->add(QStringLiteral("dual"), QStringLiteral("KIVO Tagwright Dual Swift"));
    setType(QVKIVOTagwrightPrinter, QVKIVO51204Label);
    storeKivo(QVKIVO51204Label,
              {{QStringLiteral("printer"), QStringLiteral("dual")},
               {QStringLiteral("tray"), KIVOPaperTrayLeft},
               {QStringLiteral("density"), 3}});
    QVPrinterSetupController controller;
    int shown = 0;
    // Counts the requests to show the window again after a sheet.
    QObject::connect(&controller, &QVPrinterSetupController::windowShouldShow, [&shown] { ++shown; });
    // With the label-printer type, the printer options open the tools sheet over the chosen stock,
    // 51204.
    controller.showPrinterOptions();
    const QVKivoToolsSheet &sheet = controller.controls().kivoTools;
    ASSERT_TRUE(sheet.open);
    EXPECT_EQ(sheet.title, QVPrinterSetupController::kivoToolsTitleTemplate().arg(QStringLiteral("51204")));
    EXPECT_TRUE(sheet.title.contains(QLatin1String("51204")));
    // Both label-printer queues, in the order they were added. The stored "dual" is selected.
    EXPECT_EQ(sheet.queues, (QStringList{QStringLiteral("single"), QStringLiteral("dual")}));
    EXPECT_EQ(sheet.selectedQueue, QStringLiteral("dual"));
    // A two-roll queue offers Left (0) and Right (1); the stored left roll selects index 0.
    EXPECT_EQ(sheet.rollItems,
              (QList<QVSetupMenuItem>{{QStringLiteral("Left Roll"), 0}, {QStringLiteral("Right Roll"), 1}}));
    EXPECT_EQ(sheet.selectedRollIndex, 0);
    EXPECT_EQ(sheet.selectedDensityTag, 3);
    // Four density items; the third (index 2) is "Normal".
    ASSERT_EQ(sheet.densityItems.size(), 4);
    EXPECT_EQ(sheet.densityItems.at(2).title, QStringLiteral("Normal"));

    controller.kivoToolsChooseRoll(1);
    controller.kivoToolsChooseDensity(1);
    // Tag 9 is in no density item and is ignored, so density 1 stays chosen.
    controller.kivoToolsChooseDensity(9); // no such item
    controller.kivoToolsOK();
    EXPECT_FALSE(controller.controls().kivoTools.open);
    EXPECT_EQ(controller.kivoSetting(QVKIVO51204Label, QStringLiteral("tray")).toString(), KIVOPaperTrayRight);
    EXPECT_EQ(controller.kivoSetting(QVKIVO51204Label, QStringLiteral("density")).toInt(), 1);
    EXPECT_EQ(controller.controls().stockPrinterNames.at(1), QStringLiteral("dual, Right Roll"));
    // OK asked once for the window to show again.
    EXPECT_EQ(shown, 1);

    // Another queue rebuilds the roll menu: one roll, which can't be chosen.
    controller.showKivoTools();
    // Reopened, the sheet starts from the stored right roll (index 1).
    EXPECT_EQ(controller.controls().kivoTools.selectedRollIndex, 1); // the stored right roll
    // The one-roll queue offers only a disabled "Main Roll". OK then stores tray "0", and the
    // stock is named by the queue alone.
    controller.kivoToolsChooseQueue(QStringLiteral("single"));
    EXPECT_EQ(controller.controls().kivoTools.rollItems,
              (QList<QVSetupMenuItem>{{QStringLiteral("Main Roll"), 0, false}}));
    controller.kivoToolsOK();
    EXPECT_EQ(controller.kivoSetting(QVKIVO51204Label, QStringLiteral("printer")).toString(), QStringLiteral("single"));
    EXPECT_EQ(controller.kivoSetting(QVKIVO51204Label, QStringLiteral("tray")).toString(), QStringLiteral("0"));
    EXPECT_EQ(controller.controls().stockPrinterNames.at(1), QStringLiteral("single"));

    // No density stored, or one the menu lacks: "Normal" (2). Nothing stored
    // for the queue: the first label printer is stored and selected.
    storeKivo(QVKIVO51204Label, {{QStringLiteral("density"), QVariant()}, {QStringLiteral("printer"), QString()}});
    controller.showKivoTools();
    EXPECT_EQ(controller.controls().kivoTools.selectedDensityTag, 2);
    EXPECT_EQ(controller.controls().kivoTools.selectedQueue, QStringLiteral("single"));
    EXPECT_EQ(controller.kivoSetting(QVKIVO51204Label, QStringLiteral("printer")).toString(), QStringLiteral("single"));
    // 12 is not a menu tag, so the sheet selects "Normal" (2).
    storeKivo(QVKIVO51204Label, {{QStringLiteral("density"), 12}});
    controller.showKivoTools();
    EXPECT_EQ(controller.controls().kivoTools.selectedDensityTag, 2);
    // Cancel writes nothing: the stored 12 stays, not the 2 the sheet showed.
    controller.kivoToolsCancel();
    EXPECT_EQ(controller.kivoSetting(QVKIVO51204Label, QStringLiteral("density")).toInt(), 12);
}

// The page-setup hook gets the PrintInfo and the accessory. It returns the chosen PrintInfo, or
// nullopt to cancel. Only plain paper and FCMI show the label-placement box, and only FCMI places
// a landscape label.
TEST_F(PrinterSetupWindowTest, PrintSheetShowsTheMarginsAccessoryAndStoresOnOK)
{
    printers->add(QStringLiteral("desk"), QStringLiteral("HP LaserJet"));
    QVPrinterSetupController controller;
    int shown = 0;
    QObject::connect(&controller, &QVPrinterSetupController::windowShouldShow, [&shown] { ++shown; });
    struct Case {
        QString purpose;
        bool placement;
        bool landscape;
    };
    const Case cases[] = {{QVPlainPaperPrintInfoKey, true, false},
                          {QVFCMIPrintInfoKey, true, true},
                          {QVEnvelopePrintInfoKey, false, false},
                          {QVGEMPrintInfoKey, false, false},
                          {QVMailingRecordPaperInfoKey, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.purpose.toStdString());
        bool sawAccessory = false;
        // With no margins accessory the sheet is cancelled, and sawAccessory stays false so the
        // test fails.
        dialogs->onPageSetup = [&](const PrintInfo &info, PageSetupAccessory *accessory) -> std::optional<PrintInfo> {
            auto *margins = dynamic_cast<tolvane::QVPrintPanelMarginViewController *>(accessory);
            sawAccessory = margins != nullptr;
            if (!margins)
                return std::nullopt;
            EXPECT_EQ(margins->showsLabelPlacementBox(), c.placement);
            EXPECT_EQ(margins->isPlacingLandscapeLabel(), c.landscape);
            // The accessory's represented object is the same PrintInfo the sheet was opened with.
            EXPECT_EQ(margins->representedObject(), info);
            // At 72 points to the inch, 0.5 in becomes 36 pt for the top and 0.25 in becomes 18 pt
            // for the left.
            margins->setMarginsInInches(0.5, 0.25, 0, 0);
            PrintInfo chosen = margins->accessoryPrintInfo();
            // The queue chosen in the sheet is also stored as "p_<purpose>_name".
            chosen.printerName = QStringLiteral("desk");
            return chosen;
        };
        controller.runPrintSetup(c.purpose);
        EXPECT_TRUE(sawAccessory);
        const PrintInfo stored = controller.plainPaperPrintInfoForKey(c.purpose);
        EXPECT_EQ(stored.topMargin, 36.0);
        EXPECT_EQ(stored.leftMargin, 18.0);
        EXPECT_EQ(defaults().stringForKey(QStringLiteral("p_%1_name").arg(c.purpose)), QStringLiteral("desk"));

        // Cancelled: nothing changes.
        dialogs->onPageSetup = nullptr;
        const QByteArray before = defaults().dataForKey(c.purpose);
        controller.runPrintSetup(c.purpose);
        EXPECT_EQ(defaults().dataForKey(c.purpose), before);

        // Reset removes the purpose's stored data.
        controller.resetPrintInfo(c.purpose);
        EXPECT_TRUE(defaults().dataForKey(c.purpose).isEmpty());
    }
    // The window comes back either way.
    EXPECT_EQ(shown, 10);
}

// The page-layout sheet shows the margins in inch fields, and the fields decide the stored
// margins. The starting margins 36, 9, 72 and 0 pt read as 0.5, 0.125, 1.0 and 0.0 in.
TEST_F(PrinterSetupWindowTest, PageLayoutSheetSetsTheMarginsFromItsInchFields)
{
    QVPrinterSetupController controller;
    PrintInfo start;
    start.topMargin = 36;
    start.bottomMargin = 9;
    start.leftMargin = 72;
    start.rightMargin = 0;
    controller.setPlainPaperPrintInfo(start, QVGEMPrintInfoKey);
    dialogs->onPageSetup = [](const PrintInfo &info, PageSetupAccessory *accessory) -> std::optional<PrintInfo> {
        auto *fields = dynamic_cast<QVPageLayoutMarginFields *>(accessory);
        if (!fields)
            return std::nullopt;
        EXPECT_DOUBLE_EQ(fields->top, 0.5);
        EXPECT_DOUBLE_EQ(fields->bottom, 0.125);
        EXPECT_DOUBLE_EQ(fields->left, 1.0);
        EXPECT_DOUBLE_EQ(fields->right, 0.0);
        fields->left = 1.25;
        fields->right = 0.5;
        PrintInfo chosen = info;
        chosen.orientation = PrintInfo::Orientation::Landscape;
        // The returned left margin is overwritten from the field: 1.25 in gives 90 pt, and 0.5 in
        // on the right gives 36 pt.
        chosen.leftMargin = 999; // the fields win
        return chosen;
    };
    controller.runPageLayout(QVGEMPrintInfoKey);
    const PrintInfo stored = controller.plainPaperPrintInfoForKey(QVGEMPrintInfoKey);
    EXPECT_EQ(stored.leftMargin, 90.0);
    EXPECT_EQ(stored.rightMargin, 36.0);
    EXPECT_EQ(stored.topMargin, 36.0);
    EXPECT_EQ(stored.bottomMargin, 9.0);
    // Orientation comes from the returned PrintInfo, and the untouched top and bottom keep 36 and
    // 9 pt.
    EXPECT_EQ(stored.orientation, PrintInfo::Orientation::Landscape);
}

TEST_F(PrinterSetupWindowTest, EnvelopePictureNamesAndEnvelopeChoices)
{
    struct Case {
        int feed, direction, facing, tray;
        bool printReturn;
        QString name;
    };
    // Feed 0/1/2 gives left/center/right; direction 0/1 gives lef/ref; facing 0/1 gives up/down;
    // tray 0/1 gives top/front. Any other value leaves its part empty. "-noreturn" is added only
    // with facing 0 and no return address, so "right-ref-down-front" has none.
    const Case cases[] = {
        {0, 0, 0, 0, true, "left-lef-up-top"},
        {2, 1, 1, 1, false, "right-ref-down-front"},
        {1, 0, 0, 1, false, "center-lef-up-front-noreturn"},
        {1, 1, 1, 0, true, "center-ref-down-top"},
        {5, 0, 0, 0, true, "-lef-up-top"},
        {0, 3, 1, -1, false, "left--down-"},
        {0, 0, 2, 0, false, "left-lef--top"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(QVPrinterSetupController::envelopePictureName(c.feed, c.direction, c.facing, c.tray, c.printReturn),
                  c.name);
    }

    // Each setter stores its value and refreshes the picture name.
    QVPrinterSetupController controller;
    controller.setEnvelopeFeed(2);
    controller.setEnvelopeDirection(1);
    controller.setEnvelopeFacing(0);
    controller.setEnvelopeTrayLocation(1);
    controller.setEnvelopePrintReturnAddress(false);
    controller.setEnvelopeGiantRotate(true);
    controller.setEnvelopeAlignPostageLeft(true);
    const QVPrinterSetupControls &s = controller.controls();
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("envelopeFeed")), 2);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("envelopeTrayLocation")), 1);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("envelopeGiantRotate")));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("envelopeAlignPostageLeft")));
    // Feed 2, direction 1, facing 0, tray 1, no return: "right-ref-up-front-noreturn".
    EXPECT_EQ(s.envelopePictureName, QStringLiteral("right-ref-up-front-noreturn"));
    EXPECT_TRUE(s.envelopeGiantRotate && s.envelopeAlignPostageLeft && !s.envelopePrintReturnAddress);
    controller.setEnvelopePrintReturnAddress(true);
    // s is a reference to the controls, so it already shows the refreshed name.
    EXPECT_EQ(s.envelopePictureName, QStringLiteral("right-ref-up-front"));

    int shown = 0;
    QObject::connect(&controller, &QVPrinterSetupController::windowShouldShow, [&shown] { ++shown; });
    // The envelope setup selects tab "2" and asks for the window to show.
    controller.showEnvelopeSetup();
    EXPECT_EQ(s.selectedTab, QStringLiteral("2"));
    EXPECT_EQ(shown, 1);
}

// The window is built over the controller's state, and each click goes back through the controller
// to the defaults. Screenshots go to the output path.
TEST_F(PrinterSetupWindowTest, WindowShowsTheControllersStateAndHandsOverClicks)
{
    printers->add(QStringLiteral("kivo"), QStringLiteral("KIVO Tagwright Dual Swift"));
    printers->add(QStringLiteral("desk"), QStringLiteral("HP LaserJet"));
    storeQueue(QVPlainPaperPrintInfoKey, QStringLiteral("desk"));
    ports->portList = {{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("USB Serial")}};
    QVPrinterSetupController controller;
    QVPrinterSetupWindow window(controller);
    waitForPrintSystem(controller);
    window.resize(window.sizeHint());
    auto *plain = window.findChild<QRadioButton *>(QStringLiteral("plainPaperRadio"));
    auto *kivo = window.findChild<QRadioButton *>(QStringLiteral("kivoRadio"));
    auto *zebra = window.findChild<QRadioButton *>(QStringLiteral("zebraRadio"));
    auto *zebraTools = window.findChild<QPushButton *>(QStringLiteral("zebraToolsButton"));
    auto *plainQueue = window.findChild<QLabel *>(QStringLiteral("plainPaperQueue"));
    auto *gemChoice = window.findChild<QComboBox *>(QStringLiteral("form2976AChoice"));
    ASSERT_TRUE(plain && kivo && zebra && zebraTools && plainQueue && gemChoice);
    EXPECT_TRUE(plain->isChecked());
    EXPECT_FALSE(zebraTools->isEnabled());
    EXPECT_EQ(plainQueue->text(), QStringLiteral("desk"));
    // Plain paper: the 2976-A pop-up is on index 1, with the disabled "Thermal Printer" as item 0.
    EXPECT_EQ(gemChoice->currentIndex(), 1);
    EXPECT_EQ(gemChoice->itemText(0), QStringLiteral("Thermal Printer"));
    EXPECT_TRUE(window.grab().toImage().save(tolvane::test::outputPath(QStringLiteral("PrinterSetup-plain.png"))));

    kivo->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(defaults().stringForKey(kPrinterType), QVKIVOTagwrightPrinter);
    EXPECT_TRUE(kivo->isChecked());
    // The first stock, 51207, with nothing stored on a two-roll queue, is named with the right
    // roll.
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("stockPrinter0"))->text(), QStringLiteral("kivo, Right Roll"));
    EXPECT_TRUE(window.grab().toImage().save(tolvane::test::outputPath(QStringLiteral("PrinterSetup-kivo.png"))));

    // The label-printer tools sheet over the chosen stock.
    window.findChild<QPushButton *>(QStringLiteral("kivoToolsButton"))->click();
    QDialog *kivoSheet = window.kivoToolsSheet();
    ASSERT_TRUE(kivoSheet);
    EXPECT_TRUE(kivoSheet->isVisible());
    const QList<QComboBox *> kivoPopups = kivoSheet->findChildren<QComboBox *>();
    // The queue, roll and density pop-ups, in that order.
    ASSERT_EQ(kivoPopups.size(), 3); // queue, roll, density
    EXPECT_EQ(kivoPopups.at(0)->currentText(), QStringLiteral("kivo"));
    EXPECT_EQ(kivoPopups.at(1)->currentText(), QStringLiteral("Left Roll")); // the first of a two-roll printer
    EXPECT_TRUE(kivoPopups.at(1)->isEnabled());
    EXPECT_EQ(kivoPopups.at(2)->currentText(), QStringLiteral("Normal"));
    kivoSheet->resize(kivoSheet->sizeHint());
    EXPECT_TRUE(
        kivoSheet->grab().toImage().save(tolvane::test::outputPath(QStringLiteral("PrinterSetup-kivotools.png"))));
    // Emits activated as a user's pick would; OK then stores the right roll for the chosen stock,
    // 51207.
    kivoPopups.at(1)->activated(1);
    kivoSheet->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(kivoSheet->isVisible());
    EXPECT_EQ(controller.kivoSetting(QVKIVO51207Label, QStringLiteral("tray")).toString(), KIVOPaperTrayRight);

    // With a USB printer attached, the Zebra click gives no alert and does not open the Zebra
    // sheet.
    usb->attachPrinter(0x0A5F, 9);
    zebra->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(zebra->isChecked());
    EXPECT_FALSE(kivo->isChecked());
    EXPECT_TRUE(zebraTools->isEnabled());
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    // The 4 x 6 Zebra label: the 2976-A goes to the thermal printer.
    EXPECT_EQ(gemChoice->currentIndex(), 0);
    EXPECT_EQ(gemChoice->itemText(0), QStringLiteral("Zebra Thermal Printer"));

    zebraTools->click();
    QDialog *sheet = window.zebraToolsSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    auto *connection = sheet->findChild<QTabWidget *>();
    ASSERT_TRUE(connection);
    // Index 0 is the serial tab, and changing to it stores zebraUseSerial at once.
    connection->setCurrentIndex(0); // the serial tab
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("zebraUseSerial")));
    auto *table = sheet->findChild<QTableWidget *>();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rowCount(), 1);
    // The port table's second column shows the path, and the one port is selected.
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(table->currentRow(), 0);
    sheet->resize(sheet->sizeHint());
    EXPECT_TRUE(sheet->grab().toImage().save(tolvane::test::outputPath(QStringLiteral("PrinterSetup-zebra.png"))));

    controller.showEnvelopeSetup();
    // Controls tab "2" is the window's tab index 1.
    EXPECT_EQ(window.findChild<QTabWidget *>(QStringLiteral("tabs"))->currentIndex(), 1);
    EXPECT_TRUE(window.grab().toImage().save(tolvane::test::outputPath(QStringLiteral("PrinterSetup-envelopes.png"))));

    // The size popup: the selected size, and the commands that open the sheet.
    auto *sizes = window.findChild<QComboBox *>(QStringLiteral("envelopeSizePopup"));
    ASSERT_TRUE(sizes);
    // 101 is the selected size when nothing is stored.
    EXPECT_EQ(sizes->currentData().toInt(), 101);
    // Commands carry their values as item data after the sizes, so their index is above 0.
    const int add = sizes->findData(int(QVPrinterSetupController::AddSizeCommand));
    ASSERT_GT(add, 0);
    sizes->activated(add);
    QDialog *sizeSheet = window.envelopeSizeSheet();
    ASSERT_TRUE(sizeSheet);
    EXPECT_TRUE(sizeSheet->isVisible());
    // The add command opens the sheet and the pop-up goes back to the selected size.
    EXPECT_EQ(sizes->currentData().toInt(), 101);
    sizeSheet->resize(sizeSheet->sizeHint());
    EXPECT_TRUE(sizeSheet->grab().toImage().save(tolvane::test::outputPath(QStringLiteral("PrinterSetup-size.png"))));
    controller.setSizeSheetName(QStringLiteral("Square"));
    controller.setSizeSheetWidth(QStringLiteral("6"));
    controller.setSizeSheetHeight(QStringLiteral("6"));
    ASSERT_TRUE(controller.sizeSheetOK());
    EXPECT_FALSE(sizeSheet->isVisible());
    // OK adds the size as the first custom tag, 200, and selects it. The title gives the height
    // first, then the width.
    EXPECT_EQ(sizes->currentData().toInt(), 200);
    EXPECT_EQ(sizes->currentText(), QStringLiteral("Square - 6\" x 6\""));
}

namespace {

// The room a pop-up leaves for its text, and the widest of its items.
int popUpTextRoom(const QComboBox *popup)
{
    // Builds the style option the way the combo box would, then asks its style for the edit
    // field's rectangle; that width is the room for text.
    QStyleOptionComboBox option;
    option.initFrom(popup);
    option.rect = popup->rect();
    option.editable = popup->isEditable();
    option.frame = popup->hasFrame();
    return popup->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, popup).width();
}

// Width of the longest item text in the pop-up's own font.
int widestItem(const QComboBox *popup)
{
    int widest = 0;
    for (int index = 0; index < popup->count(); ++index)
        widest = std::max(widest, popup->fontMetrics().horizontalAdvance(popup->itemText(index)));
    return widest;
}

} // namespace

// The customs forms' pop-ups show each of their items whole, also after the
// printer type gave their first item a longer name than the window was laid
// out for ("Zebra Thermal Printer", once cut to "Zebra Thermal P").
TEST_F(PrinterSetupWindowTest, CustomsPopUpsShowEveryItemWhole)
{
    // A long queue name, so the first item's title outgrows the first layout.
    const QString kivo = QStringLiteral("Shipping_Room_Tagwright_450_Turbo");
    printers->add(kivo, QStringLiteral("KIVO Tagwright 450 Turbo"));
    storeQueue(QVPlainPaperPrintInfoKey, QStringLiteral("desk"));
    storeQueue(QVFCMIPrintInfoKey, QStringLiteral("desk"));
    storeKivo(QVKIVO8836105Label, {{QStringLiteral("printer"), kivo}});
    // With a USB printer attached, the Zebra click changes the pop-ups' titles and opens no sheet.
    usb->attachPrinter(0x0A5F, 9);
    QVPrinterSetupController controller;
    QVPrinterSetupWindow window(controller);
    window.show();
    waitForPrintSystem(controller);
    QCoreApplication::processEvents();
    auto *fcmi = window.findChild<QComboBox *>(QStringLiteral("fcmiChoice"));
    auto *gem = window.findChild<QComboBox *>(QStringLiteral("form2976AChoice"));
    ASSERT_TRUE(fcmi && gem);
    const struct {
        const char *what;
        QStringList clicks;
        QString firstItem;
    } cases[] = {
        {"plain paper", {QStringLiteral("plainPaperRadio")}, QStringLiteral("desk")},
        {"Zebra", {QStringLiteral("zebraRadio")}, QStringLiteral("Zebra Thermal Printer")},
        {"label printer, 4 x 6", {QStringLiteral("kivoRadio"), QStringLiteral("stock4")}, kivo},
        {"plain paper again", {QStringLiteral("plainPaperRadio")}, QStringLiteral("desk")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &radio : c.clicks) {
            window.findChild<QRadioButton *>(radio)->click();
            // The refresh on the next turn, then the layout it asks for.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(fcmi->itemText(0), c.firstItem);
        for (QComboBox *popup : {fcmi, gem}) {
            SCOPED_TRACE(popup->objectName().toStdString());
            // Each pop-up is as wide as its size hint, and its text room fits its widest item.
            EXPECT_GE(popup->width(), popup->sizeHint().width());
            EXPECT_GE(popUpTextRoom(popup), widestItem(popup)) << "the pop-up is " << popup->width() << " wide";
        }
    }
    EXPECT_TRUE(window.grab().toImage().save(tolvane::test::outputPath(QStringLiteral("PrinterSetup-customs.png"))));
}

namespace {

QString customSizeText(int index)
{
    // The "size" text of the index-th stored custom size, or an empty string when there is no such
    // entry.
    return UserDefaults::standardUserDefaults()
        .arrayForKey(QStringLiteral("envelopeSizes"))
        .value(index)
        .toMap()
        .value(QStringLiteral("size"))
        .toString();
}

qint64 selectedEnvelope()
{
    // The tag of the selected envelope size as stored in the defaults.
    return UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("selectedEnvelopeSize"));
}

} // namespace

// The Add sheet opens with no name, 5 in wide and 3.5 in high. A size is accepted from 3.5 to
// 6.125 in high and 5 to 11 in wide, and is stored as "{width, height}".
TEST_F(PrinterSetupWindowTest, CustomSizesWithinTheMailpieceLimitsAreAddedAndSelected)
{
    using C = QVPrinterSetupController;
    QVPrinterSetupController controller;
    const QVEnvelopeSizeSheet &sheet = controller.controls().sizeSheet;
    controller.chooseEnvelopeMenuItem(C::AddSizeCommand);
    ASSERT_TRUE(sheet.open);
    EXPECT_EQ(sheet.mode, QVEnvelopeSizeSheet::Mode::Add);
    EXPECT_EQ(sheet.name, QString());
    EXPECT_EQ(sheet.width, QStringLiteral("5"));
    EXPECT_EQ(sheet.height, QStringLiteral("3.5"));

    const QString tooBig = QStringLiteral("Your Custom Size Too Big");
    const QString tooSmall = QStringLiteral("Your Custom Size Too Small");
    const QString noName = QStringLiteral("Empty Nickname");
    struct Case {
        QString name, height, width;
        QString refusal; // empty: accepted
        QString stored;
    };
    // Limits are inclusive: 3.5 x 5 and 6.125 x 11 pass. Too small is checked before too big, so 3
    // x 12 is refused as too small, and so is "four". An empty name is refused before any size
    // check.
    const Case cases[] = {
        {"Smallest", "3.5", "5", "", "{5, 3.5}"},   {"Largest", "6.125", "11", "", "{11, 6.125}"},
        {"Tall", "6.126", "9", tooBig, ""},         {"Wide", "4", "11.01", tooBig, ""},
        {"Short", "3.49", "6", tooSmall, ""},       {"Narrow", "4", "4.99", tooSmall, ""},
        {"Small and big", "3", "12", tooSmall, ""}, // checked in that order
        {"Words", "four", "9", tooSmall, ""},       {"", "2", "20", noName, ""},
    };
    int stored = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.height.toStdString() + " x " + c.width.toStdString());
        controller.chooseEnvelopeMenuItem(C::AddSizeCommand);
        controller.setSizeSheetName(c.name);
        controller.setSizeSheetHeight(c.height);
        controller.setSizeSheetWidth(c.width);
        // Cleared, so that each case sees only its own alert.
        dialogs->alerts.clear();
        const bool accepted = controller.sizeSheetOK();
        EXPECT_EQ(accepted, c.refusal.isEmpty());
        EXPECT_EQ(sheet.open, !accepted);
        if (accepted) {
            EXPECT_TRUE(dialogs->alerts.isEmpty());
            EXPECT_EQ(customSizeText(stored), c.stored);
            ++stored;
            // Custom tags start at 200: the first size stored is 200 and the second is 201.
            EXPECT_EQ(selectedEnvelope(), 199 + stored);
        } else {
            ASSERT_EQ(dialogs->alerts.size(), 1);
            EXPECT_EQ(dialogs->alerts.first().messageText, c.refusal);
        }
        // A refused size stores nothing.
        EXPECT_EQ(defaults().arrayForKey(QStringLiteral("envelopeSizes")).size(), stored);
    }
    controller.sizeSheetCancel();
    EXPECT_FALSE(sheet.open);

    // The alerts' texts.
    controller.chooseEnvelopeMenuItem(C::AddSizeCommand);
    // Height 7 is too big; the next OK tries height 1, which is too small, and then the empty
    // name.
    controller.setSizeSheetName(QStringLiteral("x"));
    controller.setSizeSheetHeight(QStringLiteral("7"));
    dialogs->alerts.clear();
    controller.sizeSheetOK();
    controller.setSizeSheetHeight(QStringLiteral("1"));
    controller.sizeSheetOK();
    controller.setSizeSheetName(QString());
    controller.sizeSheetOK();
    ASSERT_EQ(dialogs->alerts.size(), 3);
    EXPECT_EQ(dialogs->alerts[0].informativeText,
              QStringLiteral("The maximum mailpiece size is 6.125\" high x 11\" wide."));
    EXPECT_EQ(dialogs->alerts[1].informativeText,
              QStringLiteral("The minimum mailpiece size is 3.5\" high x 5\" wide."));
    EXPECT_EQ(dialogs->alerts[2].informativeText, QStringLiteral("Please enter a name for this envelope size."));
}

TEST_F(PrinterSetupWindowTest, SizeMenusListBuiltinThenCustomSizesThenTheCommands)
{
    using C = QVPrinterSetupController;
    QVPrinterSetupController controller;
    const QVPrinterSetupControls &s = controller.controls();
    // Built-in sizes take tags 100 upward, and custom sizes 200 upward.
    const int builtins = int(tolvane::QVEnvelopeSizes::builtinEnvelopeSizes().size());
    ASSERT_GT(builtins, 1);
    // The five items after the sizes: a separator, then Add, Edit, Delete and Clear. Delete needs
    // a selected custom size, and Clear needs any stored custom size.
    auto commands = [&](bool deleteEnabled, bool clearEnabled) {
        return QList<QVSetupMenuItem>{{QString(), 0, true, true},
                                      {QStringLiteral("Add Custom Size…"), C::AddSizeCommand},
                                      {QStringLiteral("Edit Current Size…"), C::EditSizeCommand},
                                      {QStringLiteral("Delete Current Size"), C::DeleteSizeCommand, deleteEnabled},
                                      {QStringLiteral("Clear List"), C::ClearListCommand, clearEnabled}};
    };
    ASSERT_EQ(s.envelopeMenu.size(), builtins + 5);
    // The second built-in size is No. 10, titled height by width.
    EXPECT_EQ(s.envelopeMenu.at(1).title, QStringLiteral("No. 10 - 4.125\" x 9.5\""));
    for (int index = 0; index < builtins; ++index)
        EXPECT_EQ(s.envelopeMenu.at(index).tag, 100 + index);
    EXPECT_EQ(s.envelopeMenu.mid(builtins), commands(false, false));
    EXPECT_EQ(s.selectedEnvelopeTag, 101);
    ASSERT_FALSE(s.postcardMenu.isEmpty());
    EXPECT_EQ(s.postcardMenu.first().tag, 100);
    EXPECT_TRUE(s.postcardMenu.first().title.endsWith(QLatin1String("\" x 6\"")) ||
                s.postcardMenu.first().title.contains(QLatin1String(" - ")));
    controller.choosePostcardSize(100);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("selectedPostcardSize")), 100);
    EXPECT_EQ(s.selectedPostcardTag, 100);

    // Custom sizes stored anywhere show at once, after a separator.
    defaults().setObject(QVariantList{tolvane::QVEnvelopeSizes::entry(QStringLiteral("Card"), QSizeF(7, 5)),
                                      tolvane::QVEnvelopeSizes::entry(QStringLiteral("Long"), QSizeF(11, 4))},
                         QStringLiteral("envelopeSizes"));
    // Built-ins, a separator, the two custom sizes, then the five command items.
    ASSERT_EQ(s.envelopeMenu.size(), builtins + 3 + 5);
    EXPECT_TRUE(s.envelopeMenu.at(builtins).separator);
    // The entry's QSizeF is width by height: (7, 5) shows as "5" x 7"".
    EXPECT_EQ(s.envelopeMenu.at(builtins + 1), (QVSetupMenuItem{QStringLiteral("Card - 5\" x 7\""), 200}));
    EXPECT_EQ(s.envelopeMenu.at(builtins + 2), (QVSetupMenuItem{QStringLiteral("Long - 4\" x 11\""), 201}));
    EXPECT_EQ(s.envelopeMenu.mid(builtins + 3), commands(false, true));
    // Selecting a custom size enables Delete.
    controller.chooseEnvelopeMenuItem(201);
    EXPECT_EQ(selectedEnvelope(), 201);
    EXPECT_EQ(s.envelopeMenu.mid(builtins + 3), commands(true, true));

    // Editing a built-in size adds a copy; a custom size is edited in place.
    controller.chooseEnvelopeMenuItem(101);
    controller.chooseEnvelopeMenuItem(C::EditSizeCommand);
    // A built-in size is edited as a named copy with its height and width, and focus starts on the
    // height.
    EXPECT_EQ(s.sizeSheet.name, QStringLiteral("No. 10 copy"));
    EXPECT_EQ(s.sizeSheet.height, QStringLiteral("4.125"));
    EXPECT_EQ(s.sizeSheet.width, QStringLiteral("9.5"));
    EXPECT_EQ(s.sizeSheet.focusField, QStringLiteral("height"));
    controller.setSizeSheetHeight(QStringLiteral("4.5"));
    ASSERT_TRUE(controller.sizeSheetOK());
    // The copy is added as the third custom size (202) and selected.
    EXPECT_EQ(selectedEnvelope(), 202);
    EXPECT_EQ(customSizeText(2), QStringLiteral("{9.5, 4.5}"));
    controller.chooseEnvelopeMenuItem(200);
    controller.chooseEnvelopeMenuItem(C::EditSizeCommand);
    EXPECT_EQ(s.sizeSheet.name, QStringLiteral("Card"));
    controller.setSizeSheetName(QStringLiteral("Greeting card"));
    ASSERT_TRUE(controller.sizeSheetOK());
    // A custom size keeps its tag when edited, and the count stays 3.
    EXPECT_EQ(selectedEnvelope(), 200);
    EXPECT_EQ(defaults().arrayForKey(QStringLiteral("envelopeSizes")).size(), 3);
    EXPECT_EQ(s.envelopeMenu.at(builtins + 1).title, QStringLiteral("Greeting card - 5\" x 7\""));

    // Clear List takes a selected custom size with it.
    controller.chooseEnvelopeMenuItem(C::ClearListCommand);
    EXPECT_TRUE(defaults().arrayForKey(QStringLiteral("envelopeSizes")).isEmpty());
    // Clearing leaves no custom size, so the selection falls back to 101.
    EXPECT_EQ(selectedEnvelope(), 101);
    EXPECT_EQ(s.envelopeMenu.mid(builtins), commands(false, false));
}

// Delete asks first, with Delete and Cancel. The selection then moves to the custom size before
// the deleted one, or to 101 when the first custom size goes.
TEST_F(PrinterSetupWindowTest, DeletingACustomSizeAsksAndMovesTheSelection)
{
    using C = QVPrinterSetupController;
    QVPrinterSetupController controller;
    auto store = [&](int count) {
        QVariantList sizes;
        for (int index = 0; index < count; ++index)
            sizes << tolvane::QVEnvelopeSizes::entry(QStringLiteral("Size %1").arg(index), QSizeF(9, 4));
        defaults().setObject(sizes, QStringLiteral("envelopeSizes"));
    };
    store(1);
    defaults().setInteger(200, QStringLiteral("selectedEnvelopeSize"));
    // No answer is queued, so the alert is cancelled and nothing changes.
    controller.chooseEnvelopeMenuItem(C::DeleteSizeCommand); // cancelled
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Are you sure you want to delete the current envelope?"));
    EXPECT_EQ(dialogs->alerts[0].informativeText, QStringLiteral("You will lose the custom envelope named Size 0."));
    EXPECT_EQ(dialogs->alerts[0].buttons.size(), 2);
    EXPECT_EQ(dialogs->alerts[0].buttons[0].title, QStringLiteral("Delete"));
    EXPECT_EQ(dialogs->alerts[0].buttons[1].title, QStringLiteral("Cancel"));
    EXPECT_EQ(defaults().arrayForKey(QStringLiteral("envelopeSizes")).size(), 1);
    EXPECT_EQ(selectedEnvelope(), 200);

    struct Case {
        int count;
        int selected;
        int after;
    };
    // The only one, the first of several, a later one.
    for (const Case &c : {Case{1, 200, 101}, Case{3, 200, 101}, Case{3, 202, 201}, Case{3, 201, 200}}) {
        SCOPED_TRACE(c.selected);
        store(c.count);
        defaults().setInteger(c.selected, QStringLiteral("selectedEnvelopeSize"));
        // Queues the Delete button's answer, taken from the first alert.
        dialogs->answers = {dialogs->alerts[0].buttons[0].answer};
        controller.chooseEnvelopeMenuItem(C::DeleteSizeCommand);
        EXPECT_EQ(selectedEnvelope(), c.after);
        const QVariantList left = defaults().arrayForKey(QStringLiteral("envelopeSizes"));
        EXPECT_EQ(left.size(), c.count - 1);
        // Tag 200 + i names "Size i", and that name is gone from the list.
        for (const QVariant &entry : left)
            EXPECT_NE(entry.toMap().value(QStringLiteral("name")).toString(),
                      QStringLiteral("Size %1").arg(c.selected - 200));
    }
    // A built-in size can't be deleted.
    defaults().setInteger(103, QStringLiteral("selectedEnvelopeSize"));
    const int alerts = int(dialogs->alerts.size());
    controller.chooseEnvelopeMenuItem(C::DeleteSizeCommand);
    // No alert for a built-in size.
    EXPECT_EQ(dialogs->alerts.size(), alerts);
    EXPECT_EQ(selectedEnvelope(), 103);
}

// Escape closes the window as it closes a dialog, from each of its controls
// that leaves the key alone; another key, or Escape with a modifier, leaves
// it open, and Escape in one of its sheets closes that sheet only.
TEST_F(PrinterSetupWindowTest, EscapeClosesTheWindowFromItsControls)
{
    QVPrinterSetupController controller;
    QVPrinterSetupWindow window(controller);
    const struct Case {
        const char *what;
        const char *name; // a child's object name; empty: the window itself
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    } cases[] = {
        {"Escape in the window", "", Qt::Key_Escape, Qt::NoModifier, true},
        {"Escape on a printer choice", "plainPaperRadio", Qt::Key_Escape, Qt::NoModifier, true},
        {"Escape on a button", "plainPaperPageLayoutButton", Qt::Key_Escape, Qt::NoModifier, true},
        {"Escape on a pop-up", "form2976AChoice", Qt::Key_Escape, Qt::NoModifier, true},
        {"Escape on a check box", "printReturnAddressCheck", Qt::Key_Escape, Qt::NoModifier, true},
        {"Shift+Escape on a pop-up", "form2976AChoice", Qt::Key_Escape, Qt::ShiftModifier, false},
        {"Return on a printer choice", "plainPaperRadio", Qt::Key_Return, Qt::NoModifier, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        window.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(window.isVisible());
        // An empty name sends the key to the window itself.
        QWidget *target = *c.name ? window.findChild<QWidget *>(QString::fromLatin1(c.name)) : &window;
        ASSERT_TRUE(target);
        // Sent straight to the target, as a press that the control may handle before the window.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(target, &press);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.isVisible(), !c.closes);
    }

    // A sheet over the window takes its own Escape (the Zebra choice with
    // no Zebra printer attached says so and opens the Zebra settings).
    window.show();
    window.findChild<QRadioButton *>(QStringLiteral("zebraRadio"))->click();
    QCoreApplication::processEvents();
    QDialog *sheet = window.zebraToolsSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape on the sheet's tab widget closes the sheet and leaves the window open.
    QApplication::sendEvent(sheet->findChild<QTabWidget *>(), &escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(window.isVisible());
}
