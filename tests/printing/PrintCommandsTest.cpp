// QVPrintCommands: the Print, Test Print and Print Selected commands (the
// Option key, the ship-date questions, the stamp mode), the preview panel's
// sizes, titles, label-server cache and rebuilds, the part of a drawn
// customs form it shows (the label, not the sender's copy), the PDF outputs (Save,
// Open, Email) and batch printing with its report; QVEmailManager's command
// line and the outgoing-PDF folder.
#include "PrintFlowFakes.h"
#include "PrintingTestSupport.h"
#include "ProgramExitReset.h"
#include "RecordingUrlOpener.h"
#include "ViewTestSupport.h"
#include "WatchedMailingLog.h"

#include "RecordingAutomation.h"

#include "platform/AutomationServices.h"
#include "platform/Paths.h"
#include "platform/ProgramExit.h"
#include "printing/flow/QVEmailManager.h"
#include "printing/flow/QVPreviewPanelWidget.h"
#include "printing/flow/QVPrintCommands.h"
#include "printing/flow/QVStampWindowPrinting.h"
#include "printing/customs/QVIntl2976ALabelController.h"
#include "printing/customs/QVIntl2976LabelController.h"
#include "printing/layouts/QVEnvelopeSizes.h"
#include "printing/setup/QVPrinterTypes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The window of the commands: batch mode, the Option key and every call.
class CommandWindow final : public Window
{
public:
    // Reported through inStampPrintingMode; when true, the stamp-mode test expects Print, Test
    // Print and Print Selected to reach the stamp window and nothing else.
    bool stampMode = false;
    // Read through optionKeyDown and written back through setOptionKeyDown, so a test can see that
    // a command cleared it after use.
    bool optionDown = false;
    // Returned as the current shipment's hidden-postage choice; flipping it while a label preview
    // is open is one of the changes that must rebuild the picture.
    bool stealth = false;
    // Cleared by leaveBatchPrint, so a test can tell afterwards whether a batch was left or kept.
    bool batchMode = false;
    // Handed back as the batch addresses; the commands create one new package per entry, in this
    // order, as the recorded "newPackage" calls show.
    QList<QVAddress> batch;
    // Addresses whose verification fails (by name).
    QStringList unverifiable;

    // The overrides below only report or record state, so each test sets the fields above and then
    // reads back what the commands did.
    bool inStampPrintingMode() override { return stampMode; }
    bool useStealthPostageForCurrentShipment() override { return stealth; }
    bool optionKeyDown() override { return optionDown; }
    void setOptionKeyDown(bool down) override { optionDown = down; }
    // Recorded in calls so a test can check that a command ends editing before it does anything
    // else.
    void endEditing() override { calls << QStringLiteral("endEditing"); }
    bool inBatchMode() override { return batchMode; }
    QList<QVAddress> batchAddresses() override { return batch; }
    // Both clears the flag and records the call, so the batch test can place the leave before the
    // first new package.
    void leaveBatchPrint() override
    {
        batchMode = false;
        calls << QStringLiteral("leaveBatchPrint");
    }
    // Only the address's first line is used; it becomes the recorded call's suffix and the new
    // recipient's name, which standardizeTextBoxAddress later checks.
    void newPackageWithAddressString(const QString &address, const QString &, const QString &, const QString &,
                                     const QString &, bool) override
    {
        // A new package: the address, and the weight and defaults of a new
        // piece.
        calls << QStringLiteral("newPackage ") + address.section(QLatin1Char('\n'), 0, 0);
        // Each piece starts from a fresh sample shipment, so nothing the previous batch piece
        // changed on the shipment carries over inside this fake.
        auto next = samplePriorityShipment();
        QVAddress to(next->objectForKey(QVShipmentToAddressKey).toMap());
        to.setName(address.section(QLatin1Char('\n'), 0, 0));
        next->setObject(to.plist(), QVShipmentToAddressKey);
        next->setTotalPrice(Decimal(795, -2));
        // The window's current shipment is replaced, so later steps of the batch print act on this
        // new piece.
        shipment = next;
    }
    // Verification succeeds unless the current recipient's name is in unverifiable; the flag
    // argument is ignored.
    bool standardizeTextBoxAddress(bool) override
    {
        const QString name = QVAddress(shipment->objectForKey(QVShipmentToAddressKey).toMap()).name();
        return !unverifiable.contains(name);
    }
    void reselectLastAddressBookRow() override { calls << QStringLiteral("reselectLastAddressBookRow"); }
    void updatePrinterSummaryText() override { calls << QStringLiteral("updatePrinterSummaryText"); }
};

// Records every call the preview panel makes, so tests can check sizes, pictures and titles
// without showing a widget.
class PanelView final : public QVPreviewPanelView
{
public:
    // Set by runSheet and cleared by endSheet; isSheetShown reports it, so the commands see an
    // open or closed sheet.
    bool shown = false;
    QSizeF runSize;
    QList<QSizeF> resizes;
    // Each setImage appends rather than replaces, so the rebuild tests count pictures to tell
    // whether a rebuild happened.
    QList<QImage> images;
    // Holds only the latest pair from setButtonTitles, so a retitle overwrites what was there.
    QPair<QString, QString> titles;

    void runSheet(const QSizeF &contentSize) override
    {
        shown = true;
        runSize = contentSize;
    }
    bool isSheetShown() const override { return shown; }
    void endSheet() override { shown = false; }
    void setImage(const QImage &image) override { images << image; }
    void setButtonTitles(const QString &print, const QString &testPrint) override { titles = {print, testPrint}; }
    void setOutputOption(int) override {}
    // Each resize is appended; the second argument is ignored.
    void resizeContent(const QSizeF &contentSize, bool) override { resizes << contentSize; }
};

// Records each attachment it is given and always reports success, so tests can check what would
// have been mailed.
class FakeEmail final : public QVEmailManager
{
public:
    QStringList attachments;
    QStringList existedWhenHandedOff;
    bool mailMessage(const QString &, const QString &, const QString &, const QString &, const QString &attachment,
                     bool, QString *) override
    {
        attachments << attachment;
        // Existence is checked during the hand-off itself, so a file that is written only later,
        // or removed before mailing, is caught.
        if (QFileInfo::exists(attachment))
            existedWhenHandedOff << attachment;
        return true;
    }
    QStringList senderAccountAddresses() override { return {}; }
};

// All batch addresses share street, city, state and ZIP and differ only in name, because the fake
// window decides verification by name.
QVAddress batchAddress(const QString &name)
{
    return QVAddress(sampleAddress(name, QStringLiteral("12 Harvard St"), QStringLiteral("Boston"),
                                   QStringLiteral("MA"), QStringLiteral("02134-1409")));
}

// Installs the command window, the stamp window and the mail fake around the shared print-flow
// fakes, and owns the flow, the commands and the recording panel.
class PrintCommandsTest : public PrintFlowFakesTest
{
protected:
    void SetUp() override
    {
        // The shared window pointer is switched to the command window before the base SetUp runs.
        window = commandWindow;
        PrintFlowFakesTest::SetUp();
        setStampWindowPrinting(stamps);
        setEmailManager(email);
        // The ship-date questions are off by default, so tests not about dates see no alert that
        // would use up their queued dialog answers; the Saturday-holiday test turns them back on.
        for (const QString &key : {QVSundayWarningKey, QVSaturdayWarningKey, QVHolidayWarningKey})
            defaults().setBool(false, key);
        commands.setPreviewPanelView(&view);
        // The preview image cache is static and outlives a fixture, so it is cleared at both ends
        // of every test to keep one test's pictures out of another.
        QVPrintCommands::clearPreviewImageCache();
    }
    void TearDown() override
    {
        QVPrintCommands::clearPreviewImageCache();
        // The stamp and mail fakes are uninstalled before the base TearDown so nothing keeps
        // pointing at this fixture's objects.
        setStampWindowPrinting(nullptr);
        setEmailManager(nullptr);
        PrintFlowFakesTest::TearDown();
    }

    // A First-Class letter, printed as an envelope on plain paper.
    void useLetter()
    {
        window->shipment->setObject(QVUSPSFirstClassMail, QVUSPSShipmentRateClassKey);
        window->shipment->setObject(QVUSPSLetterSize, QVUSPSShipmentSizeKey);
        window->shipment->removeObjectForKey(QVUSPSShipmentPICKey);
        window->shipment->setTotalPrice(Decimal(49, -2));
    }

    // Reads the recipient's name from the current shipment's to-address map.
    QString recipientName() const
    {
        return QVAddress(window->shipment->objectForKey(QVShipmentToAddressKey).toMap()).name();
    }

    // Temporary folder for files the tests write; it and its contents are removed with the
    // fixture.
    QTemporaryDir dir;
    std::shared_ptr<CommandWindow> commandWindow = std::make_shared<CommandWindow>();
    std::shared_ptr<RecordingStampWindow> stamps = std::make_shared<RecordingStampWindow>();
    std::shared_ptr<FakeEmail> email = std::make_shared<FakeEmail>();
    // Records the URLs the commands open, such as the opened PDF and the batch report, instead of
    // handing them to the desktop.
    UrlOpenerScope opener;
    PanelView view;
    QVPrintFlow flow;
    // Built from flow; flow is declared first, so it is constructed before commands and destroyed
    // after it.
    QVPrintCommands commands{flow};
};

} // namespace

// ---- The commands ------------------------------------------------------------------------

TEST_F(PrintCommandsTest, OptionInvertsThePreviewSettingForOnePrintOnly)
{
    struct Case {
        bool preference; // what the user chose
        bool option;     // Option held: the window stored the inverse
        bool previews;
    };
    // The preview follows the stored setting in every case, and afterwards the setting reads back
    // as the preference; e.g. preference false with Option held stores true, previews, then reads
    // false again.
    for (const Case c :
         {Case{false, true, true}, Case{true, true, false}, Case{false, false, false}, Case{true, false, true}}) {
        SCOPED_TRACE(testing::Message() << "preference " << c.preference << " option " << c.option);
        // The recording panel keeps its state between iterations, so it is replaced before each
        // case.
        view = PanelView();
        printers->jobs.clear();
        commandWindow->optionDown = c.option;
        // With Option held the window has already stored the inverse, so this mirrors what the
        // command finds on entry.
        defaults().setBool(c.option ? !c.preference : c.preference, QVPreviewOnPrintKey);
        commands.printTheLabel();
        EXPECT_EQ(view.shown, c.previews);
        EXPECT_EQ(printers->jobs.size(), c.previews ? 0 : 1);
        EXPECT_EQ(defaults().boolForKey(QVPreviewOnPrintKey), c.preference);
        EXPECT_FALSE(commandWindow->optionDown);
        // Closes any open sheet so the next case starts with no preview controller.
        commands.labelPreviewSheetDidEnd();
    }
    // calls accumulates over all four cases; only its first entry is checked, so endEditing came
    // before anything else in the first run.
    EXPECT_EQ(commandWindow->calls.first(), QStringLiteral("endEditing"));
}

TEST_F(PrintCommandsTest, ASaturdayHolidayAsksTwiceSaturdayFirstAndCancelAtEitherStops)
{
    // 25 December 2021, Christmas Day, was a Saturday.
    commandWindow->shipment->setObject(QDateTime(QDate(2021, 12, 25), QTime(9, 0)), QVShipmentShipDateKey);
    defaults().setBool(true, QVSaturdayWarningKey);
    defaults().setBool(true, QVHolidayWarningKey);
    defaults().setBool(true, QVSundayWarningKey);
    defaults().setBool(false, QVPreviewOnPrintKey);
    struct Case {
        QList<int> answers;
        int alerts;
        bool printed;
    };
    // An answer of 0 cancels and 1 goes on: cancelling the Saturday question skips the holiday
    // one, cancelling the holiday one stops the print, and only two 1s print.
    for (const Case &c : {Case{{0}, 1, false}, Case{{1, 0}, 2, false}, Case{{1, 1}, 2, true}}) {
        SCOPED_TRACE(testing::Message() << "answers " << c.answers.size());
        dialogs->alerts.clear();
        dialogs->answers = c.answers;
        printers->jobs.clear();
        commands.printTheLabel();
        ASSERT_EQ(dialogs->alerts.size(), c.alerts);
        // The Saturday question is asked first whatever the answers, which is why the first alert
        // is checked in every case.
        EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Your shipment is scheduled for Saturday."));
        EXPECT_EQ(dialogs->alerts[0].buttons.first().title, QStringLiteral("Prepare Label"));
        if (c.alerts == 2) {
            EXPECT_EQ(dialogs->alerts[1].messageText, QStringLiteral("Your shipment is scheduled for a USPS holiday."));
            EXPECT_EQ(dialogs->alerts[1].informativeText,
                      QStringLiteral("You have set Tolvane to date your shipment for Christmas Day 2021. Is this "
                                     "correct?"));
        }
        EXPECT_EQ(printers->jobs.size(), c.printed ? 1 : 0);
    }

    // A Sunday asks its own question; an ordinary Wednesday none.
    dialogs->alerts.clear();
    // 26 December 2021 is the following Sunday: one Sunday alert appears, and the call reports
    // that the print may not go on.
    EXPECT_FALSE(commands.shipDateWarningsAllowPrint(QDateTime(QDate(2021, 12, 26), QTime(9, 0))));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Your shipment is scheduled for Sunday."));
    dialogs->alerts.clear();
    // 22 December 2021 is a Wednesday, neither weekend nor holiday, so no question is asked and
    // printing is allowed.
    EXPECT_TRUE(commands.shipDateWarningsAllowPrint(QDateTime(QDate(2021, 12, 22), QTime(9, 0))));
    EXPECT_TRUE(dialogs->alerts.isEmpty());
}

TEST_F(PrintCommandsTest, InTheStampModeTheCommandsGoToTheStampWindow)
{
    // Outside stamp mode, Print Selected does not go to the stamp window.
    commands.printSelected();
    EXPECT_TRUE(stamps->calls.isEmpty());
    commandWindow->stampMode = true;
    commands.printTheLabel();
    commands.testPrint();
    commands.printSelected();
    // Each command maps to exactly one stamp-window call, in the order given, and neither the
    // printer nor the window (not even endEditing) is touched.
    EXPECT_EQ(
        stamps->calls,
        (QStringList{QStringLiteral("printSheet"), QStringLiteral("testPrint"), QStringLiteral("printSelected")}));
    EXPECT_TRUE(printers->jobs.isEmpty());
    EXPECT_TRUE(commandWindow->calls.isEmpty());
}

// A command that the preflight stopped for the return address's phone
// number: "Edit Address" opens the editor with the command to resume, and the
// command goes on as it was asked (its preview, its output) once the editor
// saved an address with a phone; run again without one, it asks again.
// "Cancel" opens no editor and nothing goes on.
TEST_F(PrintCommandsTest, APrintStoppedForThePhoneNumberGoesOnOnceTheAddressIsSaved)
{
    struct Case {
        const char *name;
        bool preview;
        std::function<void()> command;
    };
    // Covers a plain print, a print whose preview comes from Option inverting the setting, and the
    // Open PDF output, so resuming is checked for both preview and non-preview paths.
    const Case cases[] = {
        {"Print", false, [this] { commands.printTheLabel(); }},
        // The window stored the inverse of the preference (no preview) when
        // Option went down; the command puts the preference back.
        {"Print with Option inverting the preview", true,
         [this] {
             commandWindow->optionDown = true;
             defaults().setBool(true, QVPreviewOnPrintKey);
             commands.printTheLabel();
         }},
        {"Open as PDF", false, [this] { commands.runPDFLabel(QVPreviewOutputOpen); }},
    };
    // Makes the piece Priority Mail Express and sets the phone on the return address; an empty
    // phone triggers the preflight question.
    const auto expressWithPhone = [this](const QString &phone) {
        window->shipment->setObject(QVUSPSExpressMail, QVUSPSShipmentRateClassKey);
        QVariantMap from = window->shipment->fromAddress().plist();
        from.insert(QVAddressPhoneKey, phone);
        window->shipment->setObject(from, QVShipmentFromAddressKey);
    };
    const QString asked = QStringLiteral("Priority Mail Express requires your phone number.");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view = PanelView();
        dialogs->alerts.clear();
        commandWindow->calls.clear();
        commandWindow->afterAddressSaved = nullptr;
        defaults().setBool(false, QVPreviewOnPrintKey);
        // The last print copy is recorded before each case so a new copy shows that the command
        // went on to print.
        const auto printedBefore = flow.lastPrintCopy();
        // The preview path brings the printer summary up to date first (the
        // label server's preview of the piece is not played here).
        const auto previewed = [this] {
            return commandWindow->calls.contains(QStringLiteral("updatePrinterSummaryText"));
        };
        // For the preview case, going on means reaching the preview path; for the others, a print
        // copy different from the one before.
        const auto wentOn = [&] { return c.preview ? previewed() : flow.lastPrintCopy() != printedBefore; };

        // Cancel: no editor, nothing to go on.
        expressWithPhone(QString());
        // 0 answers the phone question with Cancel.
        dialogs->answers = {0};
        c.command();
        EXPECT_EQ(dialogs->alerts.size(), 1);
        EXPECT_FALSE(commandWindow->calls.contains(QStringLiteral("runEditFromAddressSheet")));
        EXPECT_FALSE(commandWindow->afterAddressSaved);
        EXPECT_FALSE(wentOn());

        // Edit Address: the editor gets the command; nothing printed yet.
        dialogs->answers = {1};
        c.command();
        ASSERT_EQ(dialogs->alerts.size(), 2);
        EXPECT_EQ(dialogs->alerts.last().messageText, asked);
        EXPECT_TRUE(commandWindow->calls.contains(QStringLiteral("runEditFromAddressSheet")));
        ASSERT_TRUE(commandWindow->afterAddressSaved);
        EXPECT_FALSE(wentOn());
        EXPECT_TRUE(printers->jobs.isEmpty());

        // Saved without a phone: the command asks again (and is cancelled).
        dialogs->answers = {0};
        // std::exchange takes the stored continuation and clears the field before calling it, so
        // the resumed command can store a new one if it asks again.
        std::exchange(commandWindow->afterAddressSaved, nullptr)();
        EXPECT_EQ(dialogs->alerts.size(), 3);
        EXPECT_FALSE(wentOn());

        // Saved with a phone: the command goes on, as it was asked.
        dialogs->answers = {1};
        // The command is run again to get a fresh continuation; the phone is set only afterwards,
        // as if the editor saved it.
        c.command();
        ASSERT_TRUE(commandWindow->afterAddressSaved);
        expressWithPhone(QStringLiteral("202 555 0100"));
        std::exchange(commandWindow->afterAddressSaved, nullptr)();
        EXPECT_TRUE(wentOn());
        EXPECT_EQ(previewed(), c.preview);
        EXPECT_EQ(dialogs->alerts.first().messageText, asked);
        // The first four alerts come from the earlier steps; from index 4 on, the resumed command
        // must not ask the phone question again.
        for (qsizetype i = 4; i < dialogs->alerts.size(); ++i)
            EXPECT_NE(dialogs->alerts.at(i).messageText, asked);
        // Closes the preview opened by the preview case so the next case starts closed.
        commands.labelPreviewSheetDidEnd();
    }
}

// ---- The preview ------------------------------------------------------------------------

TEST_F(PrintCommandsTest, PanelSizesFollowTheImage)
{
    struct Case {
        QSizeF image;
        bool half;
        bool wide;
        QSizeF expected;
    };
    const QSizeF panel = QVPreviewPanelController::kPanelContentSize;
    // In each full-size case the expected width is the image's plus 250 (300→550, 684→934,
    // 288→538); heights are 380 for a 100-high image and 455 for 400, and a 288×432 image that is
    // not wide gets the fixed panel size.
    for (const Case &c : {Case{{300, 100}, false, false, {550, 380}}, Case{{300, 100}, true, false, {440, 380}},
                          Case{{684, 400}, false, false, {934, 455}}, Case{{288, 432}, false, false, panel},
                          Case{{288, 432}, false, true, {538, 487}}}) {
        SCOPED_TRACE(testing::Message() << c.image.width() << "x" << c.image.height() << " half " << c.half);
        // The half-size envelope setting is set for every case; only the second case turns it on,
        // giving 440 instead of 550 for the same 300×100 image.
        defaults().setBool(c.half, QVHalfSizeEnvelopePreviewsKey);
        EXPECT_EQ(QVPreviewPanelController::contentSizeForImage(c.image, c.wide), c.expected);
    }
}

TEST_F(PrintCommandsTest, APlainLabelPreviewUsesThePanelSizeAndAnEnvelopeItsOwn)
{
    // A controller must be prepared before a picture can be asked for.
    ASSERT_TRUE(commands.preparePreviewLabelController());
    const QImage label = commands.labelPreviewImage();
    ASSERT_FALSE(label.isNull());
    commands.runLabelPreviewSheetWithImage(label);
    // A plain label is shown in the fixed panel size whatever its picture's size.
    EXPECT_EQ(view.runSize, QVPreviewPanelController::kPanelContentSize);
    EXPECT_EQ(view.titles,
              (QPair<QString, QString>{QStringLiteral("Print Label"), QStringLiteral("Test Print Label")}));
    commands.labelPreviewSheetDidEnd();
    // Ending the sheet drops the preview controller.
    EXPECT_FALSE(commands.hasPreviewLabelController());

    useLetter();
    ASSERT_TRUE(commands.preparePreviewLabelController());
    const QImage envelope = commands.labelPreviewImage();
    ASSERT_FALSE(envelope.isNull());
    commands.runLabelPreviewSheetWithImage(envelope);
    // An envelope's panel size is derived from its picture's size instead of the fixed size.
    EXPECT_EQ(view.runSize, NewSizeForEnvelopesFromSize(envelope.deviceIndependentSize()));
    // The envelope sits on its face, which is larger than the envelope.
    const QSizeF points = QVEnvelopeSizes::currentEnvelopeSize() * 72;
    // The picture is about 5% wider and 20% taller than the envelope itself, to within one point.
    EXPECT_NEAR(envelope.deviceIndependentSize().width(), points.width() * 1.05, 1);
    EXPECT_NEAR(envelope.deviceIndependentSize().height(), points.height() * 1.2, 1);
}

TEST_F(PrintCommandsTest, CustomsFormPreviewsComeFromTheLabelServerOnTheirStock)
{
    QStringList askedTypes;
    // Records each label type asked of the label server and answers with a blank 612×396 picture.
    commands.setLabelServerPreview([&askedTypes](const QVShipment &, const QString &labelType, bool) {
        askedTypes << labelType;
        QImage image(612, 396, QImage::Format_RGB32);
        image.fill(Qt::white);
        return std::optional<QImage>(image);
    });
    defaults().setString(QVZebra2844Printer, QStringLiteral("printerType"));
    defaults().setString(QVEPL2Label, QStringLiteral("printerLabel"));
    struct Case {
        QString form;
        bool override2976A;
        QString labelType;
    };
    // The three cases show that the override setting only affects the 2976-A form: with it the
    // 2976-A asks for plain paper, while the 2976 stays on the printer's label stock.
    for (const Case &c : {Case{QVUSPSShipment2976APMICustomsFormType, false, QVEPL2Label},
                          Case{QVUSPSShipment2976APMICustomsFormType, true, QVPlainPaperLabel},
                          Case{QVUSPSShipment2976PMICustomsFormType, true, QVEPL2Label}}) {
        SCOPED_TRACE(c.form.toStdString());
        askedTypes.clear();
        QVPrintCommands::clearPreviewImageCache();
        defaults().setBool(c.override2976A, QVOverride2976APrintInfoKey);
        commandWindow->shipment = abroadShipment(c.form);
        // The RDC value is part of the shipment, so the snapshot below must include it unchanged.
        commandWindow->shipment->setObject(QStringLiteral("RDC"), QVUSPSShipmentRDCKey);
        const QVariantMap before = commandWindow->shipment->dictionary();
        ASSERT_TRUE(commands.preparePreviewLabelController());
        const QImage image = commands.labelPreviewImage();
        EXPECT_EQ(askedTypes, QStringList{c.labelType});
        commands.runLabelPreviewSheetWithImage(image);
        // The expected size is the picture's 612×396 plus 250 and 55, matching the panel-size
        // cases above.
        EXPECT_EQ(view.runSize, QSizeF(862, 451));
        // The sample numbers went into a copy only.
        EXPECT_EQ(commandWindow->shipment->dictionary(), before);
        commands.labelPreviewSheetDidEnd();
    }
}

TEST_F(PrintCommandsTest, ADrawnCustomsFormPreviewShowsTheLabelNotTheSendersCopy)
{
    for (const bool form2976 : {true, false}) {
        SCOPED_TRACE(form2976 ? "2976" : "2976-A");
        auto shipment =
            abroadShipment(form2976 ? QVUSPSShipment2976PMICustomsFormType : QVUSPSShipment2976APMICustomsFormType);
        shipment->setObject(QVPreviewSampleCustomsNumber, QVUSPSShipmentCustomsBarcodeNumberKey);
        // A 2976 controller is wrapped into the 2976-A base pointer type, so both forms go through
        // the same code below.
        const std::unique_ptr<QVIntl2976ALabelController> form = form2976
            ? std::unique_ptr<QVIntl2976ALabelController>(
                  QVIntl2976LabelController::intl2976ControllerWithShipment(shipment))
            : QVIntl2976ALabelController::intl2976AControllerWithShipment(shipment);
        QWidget *page = form->labelView();
        // Gives a named child's rectangle in page coordinates, or an empty rectangle when no child
        // has that name.
        const auto placeOf = [page](const char *name) {
            const QWidget *child = page->findChild<QWidget *>(QString::fromLatin1(name));
            return child ? QRectF(QPointF(child->mapTo(page, QPoint())), QSizeF(child->size())) : QRectF();
        };
        // The label part of the layout (the 4 x 6 label; the upper half of
        // a 2976-A page) and the sender's copy below it.
        const QRectF label = placeOf(form2976 ? "fourBySixLabelView" : "voidView1");
        const QRectF sendersCopy = placeOf("voidView2");
        // A mark of the label that the sender's copy lacks: the whole 4 x 6
        // label; the paid-online line of a 2976-A page.
        const char *markName = form2976 ? "fourBySixLabelView" : "paidOnline";
        QWidget *markView = page->findChild<QWidget *>(QString::fromLatin1(markName));
        const QRectF mark = placeOf(markName);
        ASSERT_TRUE(markView);
        ASSERT_FALSE(label.isEmpty());
        ASSERT_FALSE(sendersCopy.isEmpty());

        // The rectangle the preview crops from the drawn form; it must hold the whole label and
        // the mark and miss the sender's copy.
        const QRectF crop = QVPrintCommands::customsFormPreviewRect(form2976);
        EXPECT_LE(crop.top(), label.top());
        EXPECT_GE(crop.bottom(), label.bottom());
        EXPECT_FALSE(crop.intersects(sendersCopy));
        EXPECT_LE(crop.top(), mark.top());
        EXPECT_GE(crop.bottom(), mark.bottom());

        // Drawn as the preview draws it, the picture shows at the mark's
        // place what the mark draws on its own.
        constexpr int scale = 3;
        // Returns the share of the mark's dark pixels (grey under 128) that are also dark at the
        // same place in the page drawn over area; 0 when the mark draws nothing.
        const auto darkShare = [&](const QRectF &area) {
            QImage picture((area.size() * scale).toSize(), QImage::Format_RGB32);
            picture.fill(Qt::white);
            {
                QPainter painter(&picture);
                painter.scale(scale, scale);
                // The source region's top-left is drawn at the picture's origin, which is why the
                // mark's offset below is measured from area's top-left.
                page->render(&painter, QPoint(), QRegion(area.toAlignedRect()), QWidget::DrawChildren);
            }
            QImage alone((mark.size() * scale).toSize(), QImage::Format_RGB32);
            alone.fill(Qt::white);
            {
                QPainter painter(&alone);
                painter.scale(scale, scale);
                markView->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            }
            // Maps the mark's pixels into the picture: e.g. a mark 10 points below area's top
            // lands 30 pixels down at scale 3.
            const QPoint offset = ((mark.topLeft() - area.topLeft()) * scale).toPoint();
            int dark = 0;
            int matched = 0;
            for (int y = 0; y < alone.height(); ++y)
                for (int x = 0; x < alone.width(); ++x) {
                    if (qGray(alone.pixel(x, y)) >= 128)
                        continue;
                    ++dark;
                    const QPoint at = offset + QPoint(x, y);
                    if (picture.rect().contains(at) && qGray(picture.pixel(at)) < 128)
                        ++matched;
                }
            // A mark with no dark pixels gives 0, which fails the 0.95 expectation instead of
            // passing by dividing by zero.
            return dark > 0 ? double(matched) / dark : 0.0;
        };
        EXPECT_GT(darkShare(crop), 0.95);
        // The same place a half page lower (the sender's copy) does not.
        EXPECT_LT(darkShare(crop.translated(0, 396)), 0.8);
    }
}

TEST_F(PrintCommandsTest, ButtonTitlesNameThePieceAndTheOutput)
{
    using Piece = QVPreviewPanelController::Piece;
    struct Case {
        int output;
        Piece piece;
        QString print;
        QString test;
    };
    // The output numbers map to Print (0), Open (1), Save (2) and Email (3); Save titles end with
    // an ellipsis and the test title adds "Test" in front.
    for (const Case &c :
         {Case{0, Piece::Label, QStringLiteral("Print Label"), QStringLiteral("Test Print Label")},
          Case{0, Piece::Envelope, QStringLiteral("Print Envelope"), QStringLiteral("Test Print Envelope")},
          Case{2, Piece::Envelope, QStringLiteral("Save Envelope…"), QStringLiteral("Test Save Envelope…")},
          Case{1, Piece::Postcard, QStringLiteral("Open Postcard"), QStringLiteral("Test Open Postcard")},
          Case{3, Piece::Label, QStringLiteral("Email Label"), QStringLiteral("Test Email Label")}}) {
        SCOPED_TRACE(c.print.toStdString());
        EXPECT_EQ(QVPreviewPanelController::buttonTitles(c.output, c.piece),
                  (QPair<QString, QString>{c.print, c.test}));
    }

    // A letter on plain paper is an envelope; the pop-up retitles at once.
    useLetter();
    ASSERT_TRUE(commands.preparePreviewLabelController());
    commands.runLabelPreviewSheetWithImage(commands.labelPreviewImage());
    EXPECT_EQ(view.titles.first, QStringLiteral("Print Envelope"));
    // Changing the output retitles the buttons right away, without reopening the panel.
    commands.previewOutputOptionChanged(QVPreviewOutputSave);
    EXPECT_EQ(view.titles.first, QStringLiteral("Save Envelope…"));
    // The printer set-up item keeps the output.
    commands.previewOutputOptionChanged(QVPreviewPrinterSetupTag);
    EXPECT_EQ(commands.previewPanel().outputOption(), int(QVPreviewOutputSave));
}

TEST_F(PrintCommandsTest, AnUnchangedLabelServerPreviewIsAskedForOnce)
{
    defaults().setBool(true, QVUseVLSForEverythingDomesticKey);
    int asked = 0;
    commands.setLabelServerPreview([&asked](const QVShipment &, const QString &labelType, bool) {
        ++asked;
        QImage image(288, 432, QImage::Format_RGB32);
        image.fill(labelType == QVPlainPaperLabel ? Qt::white : Qt::gray);
        return std::optional<QImage>(image);
    });
    // The second request for the same shipment is served from the preview cache, so the server is
    // asked only once.
    EXPECT_FALSE(commands.labelPreviewImage().isNull());
    EXPECT_FALSE(commands.labelPreviewImage().isNull());
    EXPECT_EQ(asked, 1);
    // Another recipient is another label.
    QVAddress to(commandWindow->shipment->objectForKey(QVShipmentToAddressKey).toMap());
    to.setName(QStringLiteral("Someone Else"));
    commandWindow->shipment->setObject(to.plist(), QVShipmentToAddressKey);
    EXPECT_FALSE(commands.labelPreviewImage().isNull());
    EXPECT_EQ(asked, 2);
}

TEST_F(PrintCommandsTest, AnOpenEnvelopePreviewIsRebuiltWhenItsSettingsChange)
{
    useLetter();
    ASSERT_TRUE(commands.preparePreviewLabelController());
    commands.runLabelPreviewSheetWithImage(commands.labelPreviewImage());
    const qsizetype before = view.images.size();
    // With no setting changed, printingDefaultsChanged adds no picture.
    commands.printingDefaultsChanged();
    EXPECT_EQ(view.images.size(), before); // nothing changed: nothing rebuilt

    // Flips the postage alignment, whatever it was, so the value is sure to change.
    defaults().setBool(!defaults().boolForKey(QVEnvelopeAlignPostageLeftKey), QVEnvelopeAlignPostageLeftKey);
    commands.printingDefaultsChanged();
    ASSERT_GT(view.images.size(), before);
    EXPECT_FALSE(view.images.last().isNull());
    const qsizetype afterAlign = view.images.size();
    // The second call after the change finds nothing new and so adds no picture.
    commands.printingDefaultsChanged();
    EXPECT_EQ(view.images.size(), afterAlign);

    // Another envelope size: a new picture of another size, the panel resized.
    const QSizeF oldSize = view.images.last().deviceIndependentSize();
    const qint64 selected = defaults().objectForKey(QVSelectedEnvelopeSizeKey).toLongLong();
    // Picks a built-in envelope size different from the current one: the base tag, or base plus
    // one when the base is already selected.
    defaults().setObject(selected == QVEnvelopeSizes::kBuiltinTagBase ? QVEnvelopeSizes::kBuiltinTagBase + 1
                                                                      : QVEnvelopeSizes::kBuiltinTagBase,
                         QVSelectedEnvelopeSizeKey);
    commands.printingDefaultsChanged();
    ASSERT_GT(view.images.size(), afterAlign);
    EXPECT_NE(view.images.last().deviceIndependentSize(), oldSize);
    ASSERT_FALSE(view.resizes.isEmpty());
    // The last resize uses the same envelope sizing as opening the panel, from the new picture's
    // size.
    EXPECT_EQ(view.resizes.last(), NewSizeForEnvelopesFromSize(view.images.last().deviceIndependentSize()));
}

TEST_F(PrintCommandsTest, AnOpenLabelPreviewIsRebuiltWhenThePieceWouldPrintOtherwise)
{
    ASSERT_TRUE(commands.preparePreviewLabelController());
    commands.runLabelPreviewSheetWithImage(commands.labelPreviewImage());
    const qsizetype before = view.images.size();
    commands.printingDefaultsChanged();
    EXPECT_EQ(view.images.size(), before);

    // Another label stock, then hidden postage: each a new picture; a
    // second call without a change none.
    const auto rebuilds = [this](const std::function<void()> &change) {
        const qsizetype count = view.images.size();
        change();
        commands.printingDefaultsChanged();
        const bool rebuilt = view.images.size() > count && !view.images.last().isNull();
        const qsizetype after = view.images.size();
        commands.printingDefaultsChanged();
        EXPECT_EQ(view.images.size(), after);
        return rebuilt;
    };
    // Another label stock is a change to the piece's printing.
    EXPECT_TRUE(rebuilds([this] { defaults().setString(QVKIVO51207Label, QStringLiteral("printerLabel")); }));
    // Turning on hidden postage also changes how the piece prints.
    EXPECT_TRUE(rebuilds([this] { commandWindow->stealth = true; }));
    // A closed panel is left alone.
    commands.labelPreviewSheetDidEnd();
    // After the sheet is closed, even a stock change must not produce a picture.
    EXPECT_FALSE(rebuilds([this] { defaults().setString(QVPlainPaperLabel, QStringLiteral("printerLabel")); }));
}

// ---- The outputs ---------------------------------------------------------------------------

TEST_F(PrintCommandsTest, SaveCancelledPrintsNothingAndLeavesNoPendingSettings)
{
    // Leaves stale PDF settings pending to show that a cancelled save neither uses them nor keeps
    // them.
    flow.setPendingPrintInfoPropertiesForPDF(saveExtras(dir.filePath(QStringLiteral("stale.pdf"))));
    // No save path is queued, so the save panel is cancelled and the output reports failure.
    EXPECT_FALSE(commands.runPDFLabelWithOutputOption(QVPreviewOutputSave, false));
    EXPECT_EQ(dialogs->savePanels.size(), 1);
    EXPECT_TRUE(printers->jobs.isEmpty());
    EXPECT_TRUE(log->log.records.isEmpty());
    // Nothing is bought, logged or sent, so the cancel happens before any request.
    EXPECT_TRUE(clients->requests.isEmpty());
    EXPECT_TRUE(flow.pendingPrintInfoPropertiesForPDF().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("stale.pdf"))));
}

TEST_F(PrintCommandsTest, SaveWritesThePDFAtTheChosenPathWithTheAddresses)
{
    if (!haveProgram(QStringLiteral("pdftotext")))
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const QString path = dir.filePath(QStringLiteral("chosen.pdf"));
    // The save panel answers with this path.
    dialogs->savePaths = {path};
    ASSERT_TRUE(commands.runPDFLabelWithOutputOption(QVPreviewOutputSave, true));
    ASSERT_EQ(dialogs->savePanels.size(), 1);
    EXPECT_EQ(dialogs->savePanels[0].allowedExtensions, QStringList{QStringLiteral("pdf")});
    // The suggested name starts with the recipient's name followed by a space.
    EXPECT_TRUE(dialogs->savePanels[0].suggestedFileName.startsWith(QStringLiteral("Grace Receiver ")));
    EXPECT_TRUE(printers->jobs.isEmpty());
    // pdftotext extracts the PDF's text so the addresses can be searched for.
    const QString text = pdfText(path);
    for (const char *line : {"Grace Receiver", "12 Harvard St", "BOSTON", "Ada Sender", "1600 Blake St"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line), Qt::CaseInsensitive)) << line << "\n" << text.toStdString();
    // A finished save also clears the pending PDF settings.
    EXPECT_TRUE(flow.pendingPrintInfoPropertiesForPDF().isEmpty());
}

TEST_F(PrintCommandsTest, EmailHandsAnExistingPDFToTheMailProgramAndKeepsIt)
{
    ASSERT_TRUE(commands.runPDFLabelWithOutputOption(QVPreviewOutputEmail, true));
    ASSERT_EQ(email->attachments.size(), 1);
    const QString attachment = email->attachments.first();
    // Every attachment existed when it was handed off, so the PDF is written before mailing.
    EXPECT_EQ(email->existedWhenHandedOff, email->attachments);
    EXPECT_TRUE(QFileInfo::exists(attachment));
    // Email PDFs are kept in the outgoing-PDF folder.
    EXPECT_EQ(QFileInfo(attachment).absolutePath(), QFileInfo(outgoingPDFFolder()).absoluteFilePath());
    EXPECT_TRUE(attachment.endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(printers->jobs.isEmpty());

    // Open keeps its file there too and hands it to the desktop.
    ASSERT_TRUE(commands.runPDFLabelWithOutputOption(QVPreviewOutputOpen, true));
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(opener->opened.first().toLocalFile()));
    // Open writes its own file instead of reusing the email's.
    EXPECT_NE(opener->opened.first().toLocalFile(), attachment);

    // A print that failed hands nothing to the mail program.
    clients->refuseIndicium = true;
    EXPECT_FALSE(commands.runPDFLabelWithOutputOption(QVPreviewOutputEmail, false));
    EXPECT_EQ(email->attachments.size(), 1);
    // Clears the alerts from the failed print so the next expectation counts only the mail
    // failure.
    dialogs->alerts.clear();

    // A mail program that fails is told in an "Error" alert.
    class Failing final : public QVEmailManager
    {
    public:
        bool mailMessage(const QString &, const QString &, const QString &, const QString &, const QString &, bool,
                         QString *error) override
        {
            *error = QStringLiteral("No mail program is set up.");
            return false;
        }
        QStringList senderAccountAddresses() override { return {}; }
    };
    setEmailManager(std::make_shared<Failing>());
    // The mail failure is shown as an alert titled "Error" with the program's own message.
    commands.runPDFLabelWithOutputOption(QVPreviewOutputEmail, true);
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Error"));
    EXPECT_EQ(dialogs->alerts[0].informativeText, QStringLiteral("No mail program is set up."));
}

TEST_F(PrintCommandsTest, TheTestPrintButtonIgnoresPendingPDFSettingsAndPrintsAVoidSample)
{
    if (!haveProgram(QStringLiteral("pdftotext")))
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const QString stale = dir.filePath(QStringLiteral("stale.pdf"));
    // Stale pending settings would write stale.pdf if the test print used them.
    flow.setPendingPrintInfoPropertiesForPDF(saveExtras(stale));
    commands.testPrintPreviewSheet();
    EXPECT_FALSE(QFileInfo::exists(stale));
    ASSERT_EQ(printers->jobs.size(), 1);
    // A test print buys nothing and logs nothing.
    EXPECT_TRUE(clients->requests.isEmpty()); // nothing bought
    EXPECT_TRUE(log->log.records.isEmpty());
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    QFile file(printed);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The printed job's document is written to a file so pdftotext can read it.
    file.write(printers->jobs.first().document);
    file.close();
    // The void mark runs across the label: its letters come out one a line.
    QString text = pdfText(printed, QStringLiteral("-raw"));
    // Whitespace is removed because the void mark's letters come out one a line.
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(text.contains(QStringLiteral("VOID-DONOTMAIL"))) << text.toStdString();
}

TEST_F(PrintCommandsTest, ProposedFileNamesHoldNoPathSeparator)
{
    QVAddress to(commandWindow->shipment->objectForKey(QVShipmentToAddressKey).toMap());
    // A slash in the name would make the suggested file name a path.
    to.setName(QStringLiteral("A/B Company"));
    commandWindow->shipment->setObject(to.plist(), QVShipmentToAddressKey);
    commands.runPDFLabelWithOutputOption(QVPreviewOutputSave, true);
    ASSERT_EQ(dialogs->savePanels.size(), 1);
    const QString proposed = dialogs->savePanels[0].suggestedFileName;
    EXPECT_FALSE(proposed.contains(QLatin1Char('/')));
    // The slash becomes a hyphen and the name keeps its following space.
    EXPECT_TRUE(proposed.startsWith(QStringLiteral("A-B Company "))) << proposed.toStdString();

    ASSERT_TRUE(commands.runPDFLabelWithOutputOption(QVPreviewOutputEmail, true));
    ASSERT_EQ(email->attachments.size(), 1);
    // The email PDF still lands directly in the outgoing folder, not in a subfolder made from the
    // slash.
    EXPECT_EQ(QFileInfo(email->attachments[0]).absolutePath(), QFileInfo(outgoingPDFFolder()).absoluteFilePath());

    struct Case {
        QString name;
        QString safe;
    };
    // Slash, colon, backslash and tab each become a hyphen; "../etc" becomes "-etc"; a name of
    // only a space, dot and space falls back to "Tolvane Label".
    for (const Case &c : {Case{QStringLiteral("A/B: C\\D"), QStringLiteral("A-B- C-D")},
                          Case{QStringLiteral("../etc"), QStringLiteral("-etc")},
                          Case{QStringLiteral("Tab\there"), QStringLiteral("Tab-here")},
                          Case{QStringLiteral(" . "), QStringLiteral("Tolvane Label")}})
        EXPECT_EQ(safePDFBaseName(c.name), c.safe) << c.name.toStdString();
}

// ---- Batch printing ---------------------------------------------------------------------------

TEST_F(PrintCommandsTest, ABatchPrintsTheVerifiedAddressesAndReportsTheOthers)
{
    commandWindow->batchMode = true;
    commandWindow->batch = {batchAddress(QStringLiteral("Ann One")), batchAddress(QStringLiteral("Nobody Known")),
                            batchAddress(QStringLiteral("Cy Three"))};
    // Nobody Known fails verification and is the one entry expected in the report.
    commandWindow->unverifiable = {QStringLiteral("Nobody Known")};
    // The weight every batch piece should be logged with.
    commandWindow->shipment->setObject(QStringLiteral("22"), QVShipmentWeightNumberKey);
    // These three settings must be off while the batch prints and on again afterwards.
    for (const QString &key : {QVUseServiceStandardsKey, QVClearDimensionsAfterPrintKey, QVClearCustomsAfterPrintKey})
        defaults().setBool(true, key);
    defaults().setBool(false, QVPreviewOnPrintKey);
    // Print Batch, then View Addresses.
    dialogs->answers = {1, 1};
    QStringList weights;
    // Runs at each log write: collects the piece's weight and checks that the three settings are
    // off at that moment.
    log->onWrite = [&](const QVShipment &piece) {
        weights << piece.objectForKey(QVShipmentWeightNumberKey).toString();
        for (const QString &key :
             {QVUseServiceStandardsKey, QVClearDimensionsAfterPrintKey, QVClearCustomsAfterPrintKey})
            EXPECT_FALSE(defaults().boolForKey(key)) << key.toStdString();
    };

    commands.printTheLabel();

    ASSERT_EQ(dialogs->alerts.size(), 2);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Batch Print"));
    EXPECT_TRUE(
        dialogs->alerts[0].informativeText.startsWith(QStringLiteral("You have selected to print 3 addresses")));
    // Two of three addresses verify, so two pieces are printed and logged.
    EXPECT_EQ(log->log.records.size(), 2);
    EXPECT_EQ(printers->jobs.size(), 2);
    EXPECT_EQ(weights, (QStringList{QStringLiteral("22"), QStringLiteral("22")}));
    EXPECT_EQ(dialogs->alerts[1].messageText, QStringLiteral("1 of your batch could not be printed."));
    EXPECT_EQ(dialogs->alerts[1].informativeText,
              QStringLiteral("This is usually because the addresses could not verify."));
    EXPECT_TRUE(std::any_of(dialogs->alerts[1].buttons.cbegin(), dialogs->alerts[1].buttons.cend(),
                            [](const AlertButton &b) { return b.title == QStringLiteral("View Addresses"); }));

    // Batch mode was left before the first item.
    const qsizetype left = commandWindow->calls.indexOf(QStringLiteral("leaveBatchPrint"));
    ASSERT_GE(left, 0);
    EXPECT_LT(left, commandWindow->calls.indexOf(QStringLiteral("newPackage Ann One")));
    // The settings and the weight are back.
    for (const QString &key : {QVUseServiceStandardsKey, QVClearDimensionsAfterPrintKey, QVClearCustomsAfterPrintKey})
        EXPECT_TRUE(defaults().boolForKey(key)) << key.toStdString();
    EXPECT_EQ(commandWindow->shipment->objectForKey(QVShipmentWeightNumberKey).toString(), QStringLiteral("22"));

    // The report: UTF-8, each address followed by an empty line, opened.
    const QString report = QDir(applicationSupportDirectory()).filePath(QStringLiteral("tolvane-badaddresses.txt"));
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened[0].toLocalFile(), report);
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each failed address is followed by an empty line, hence the two newlines after the single
    // address.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              batchAddress(QStringLiteral("Nobody Known")).formattedAddress() + QStringLiteral("\n\n"));
}

// A stop of the program (a signal, a quit) asked for while a piece of the
// batch prints: that piece is done, no later one is bought, and the ones not
// printed are named as such.
TEST_F(PrintCommandsTest, AStopDuringABatchEndsItBeforeItsNextPiece)
{
    // Held for the whole test so the exit request made below does not carry over into other tests.
    const tolvane::test::ProgramExitReset reset;
    commandWindow->batchMode = true;
    const QStringList names{QStringLiteral("Ann One"), QStringLiteral("Bo Two"), QStringLiteral("Cy Three"),
                            QStringLiteral("Di Four")};
    for (const QString &name : names)
        commandWindow->batch << batchAddress(name);
    defaults().setBool(false, QVPreviewOnPrintKey);
    dialogs->answers = {1};
    // The stop is asked for from the log hook when one record has been written.
    log->onWrite = [&](const QVShipment &) {
        if (log->log.records.size() == 1)
            requestProgramExit(0);
    };

    commands.printTheLabel();

    // Two pieces are printed and logged, and the third never gets a new package.
    EXPECT_EQ(printers->jobs.size(), 2) << "the piece under way when the stop came is printed";
    EXPECT_EQ(log->log.records.size(), 2);
    EXPECT_FALSE(commandWindow->calls.contains(QStringLiteral("newPackage Cy Three")));
    const QStringList failures = commands.lastBatchFailures();
    // Four entries: Cy Three's address at 0 and Di Four's at 2, with the entry at 1 giving the
    // quit as the reason.
    ASSERT_EQ(failures.size(), 4);
    EXPECT_EQ(failures.at(0), batchAddress(QStringLiteral("Cy Three")).formattedAddress());
    EXPECT_EQ(failures.at(2), batchAddress(QStringLiteral("Di Four")).formattedAddress());
    EXPECT_TRUE(failures.at(1).startsWith(QStringLiteral("Not printed: Tolvane was asked to quit")));
    // Nobody is asked about the batch's failures any more.
    EXPECT_EQ(dialogs->alerts.size(), 1);
}

TEST_F(PrintCommandsTest, ACancelledBatchPrintsNothingAndStaysInBatchMode)
{
    commandWindow->batchMode = true;
    commandWindow->batch = {batchAddress(QStringLiteral("Ann One"))};
    // 0 cancels the batch confirmation, so nothing prints and batch mode stays on.
    dialogs->answers = {0};
    commands.printTheLabel();
    EXPECT_EQ(dialogs->alerts.size(), 1);
    EXPECT_TRUE(commandWindow->batchMode);
    EXPECT_TRUE(printers->jobs.isEmpty());
    // The failure list keeps any text as UTF-8.
    const QString path = QVPrintCommands::writeBadAddresses({QStringLiteral("Zoë Ünal\n1 Straße")});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Non-ASCII text comes back unchanged as UTF-8, followed by an empty line.
    EXPECT_EQ(file.readAll(), QStringLiteral("Zoë Ünal\n1 Straße\n\n").toUtf8());
}

// ---- Mail hand-off and the outgoing folder -----------------------------------------------------

TEST_F(PrintCommandsTest, XdgEmailGetsTheMessageFieldsAndAFailureIsAnError)
{
    const QString record = dir.filePath(QStringLiteral("args.txt"));
    const QString script = dir.filePath(QStringLiteral("fake-xdg-email"));
    QFile stub(script);
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    // The stub writes each argument on its own line to the record file and exits with 4 when the
    // first argument is "fail".
    stub.write(
        QStringLiteral(
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n[ \"$1\" != fail ] || exit 4\nexit 0\n")
            .arg(record)
            .toUtf8());
    stub.close();
    // The owner must be able to run the script.
    stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString attachment = dir.filePath(QStringLiteral("label.pdf"));
    QFile pdf(attachment);
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    // Only a PDF header, so the attachment exists on disk.
    pdf.write("%PDF-1.4\n");
    pdf.close();

    // The manager runs the given program instead of xdg-email.
    QVXdgEmailManager manager(script);
    QString error;
    ASSERT_TRUE(manager.mailMessage(QStringLiteral("Your label"), QString(), QStringLiteral("me@example.com"),
                                    QStringLiteral("you@example.com"), attachment, false, &error))
        << error.toStdString();
    QFile out(record);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // Expects --utf8, the subject, the attachment and the recipient, and neither the empty body
    // nor the third address; SkipEmptyParts drops the final newline's empty part.
    EXPECT_EQ(QString::fromUtf8(out.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), QStringLiteral("Your label"),
                           QStringLiteral("--attach"), attachment, QStringLiteral("you@example.com")}));
    EXPECT_TRUE(manager.senderAccountAddresses().isEmpty());

    // A missing attachment, a failing program and a missing program fail.
    EXPECT_FALSE(manager.mailMessage({}, {}, {}, {}, dir.filePath(QStringLiteral("gone.pdf")), false, &error));
    QVXdgEmailManager failing(QStringLiteral("/bin/false"));
    EXPECT_FALSE(failing.mailMessage({}, {}, {}, {}, {}, false, &error));
    // /bin/false exits with 1, and the error names that exit code.
    EXPECT_TRUE(error.contains(QStringLiteral("exit code 1"))) << error.toStdString();
    QVXdgEmailManager missing(dir.filePath(QStringLiteral("no-such-program")));
    EXPECT_FALSE(missing.mailMessage({}, {}, {}, {}, {}, false, &error));
    // A recipient that looks like an option is not passed as one.
    EXPECT_FALSE(
        QVXdgEmailManager::argumentsFor({}, {}, QStringLiteral("--help"), {}).contains(QStringLiteral("--help")));
}

TEST_F(PrintCommandsTest, OutgoingPDFsOfEarlierRunsAreRemovedAtStart)
{
    // The outgoing folder already exists when the test starts.
    const QDir folder(outgoingPDFFolder());
    ASSERT_TRUE(folder.exists());
    const QString old = folder.filePath(QStringLiteral("old.pdf"));
    const QString fresh = folder.filePath(QStringLiteral("fresh.pdf"));
    for (const QString &path : {old, fresh}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
    }
    QFile oldFile(old);
    ASSERT_TRUE(oldFile.open(QIODevice::ReadWrite));
    // Only the old file is backdated, three days, so the cleanup must tell the two apart by
    // modification time.
    ASSERT_TRUE(oldFile.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    oldFile.close();
    // Removes old PDFs and keeps the fresh one.
    removeOldOutgoingPDFs();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(fresh));
}

// ---- The panel on screen ------------------------------------------------------------------------

TEST_F(PrintCommandsTest, ThePanelShowsTheEnvelopeOnItsFace)
{
    useLetter();
    // A separate command object with no recording view set, so it shows the real panel widget.
    QVPrintCommands onScreen(flow);
    ASSERT_TRUE(onScreen.preparePreviewLabelController());
    const QImage image = onScreen.labelPreviewImage();
    onScreen.runLabelPreviewSheetWithImage(image);
    onScreen.previewOutputOptionChanged(QVPreviewOutputSave);
    // The panel is looked for as the active modal widget, else among visible top-level windows.
    auto *panel = qobject_cast<QVPreviewPanelWidget *>(QApplication::activeModalWidget());
    QWidget *shown = panel;
    if (!shown) {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QVPreviewPanelWidget *>(top) && top->isVisible())
                shown = top;
        }
    }
    ASSERT_TRUE(shown);
    // The panel on screen has the envelope size computed from its picture.
    EXPECT_EQ(shown->size(), NewSizeForEnvelopesFromSize(image.deviceIndependentSize()).toSize());
    const QList<QPushButton *> buttons = shown->findChildren<QPushButton *>();
    QStringList titles;
    for (const QPushButton *button : buttons)
        titles << button->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Save Envelope…")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Test Save Envelope…")));
    // Lets the layout pick up the new titles before the screenshot.
    QApplication::processEvents(); // the layout takes the new titles
    const QString png = outputPath(QStringLiteral("PreviewPanel.png"));
    EXPECT_TRUE(shown->grab().save(png));
    // Escape (or the close box) ends the sheet as Cancel does.
    ASSERT_TRUE(onScreen.hasPreviewLabelController());
    // Rejecting the dialog, as Escape or the close box does, hides it and drops the preview
    // controller, just like Cancel.
    static_cast<QDialog *>(shown)->reject();
    EXPECT_FALSE(shown->isVisible());
    EXPECT_FALSE(onScreen.hasPreviewLabelController());
}
