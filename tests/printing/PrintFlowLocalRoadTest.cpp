// QVPrintFlow: the preflight checks, the balance, the choice of road, the
// local-indicium road and the actions after a printed piece, over a fake
// window, fake server clients and the fake mailing log.
#include "LabelPartsSupport.h"
#include "PrintFlowFakes.h"
#include "LabelTestSupport.h"
#include "PrintingTestSupport.h"
#include "PtyPair.h"
#include "WatchedMailingLog.h"

#include "RecordingAutomation.h"
#include "TestSupport.h"

#include "barcodes/indicia/QVBarcodeView.h"
#include "model/MailingLogServices.h"
#include "model/XMLConversion.h"
#include "platform/AutomationServices.h"
#include "platform/Dialogs.h"
#include "platform/ProgramExit.h"
#include "printing/customs/QVPdfPages.h"
#include "printing/flow/QVPrintFlow.h"
#include "printing/flow/QVPrintFlowClients.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "printing/flow/UnprintedPieces.h"
#include "printing/setup/QVPrinterTypes.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/QVShipmentRHOExtras.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// A white RGB32 image turned into PNG bytes by pngBytes; it serves as every customs page the fake
// clients return, so the tests check page counts, not content.
QByteArray pngOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return pngBytes(image);
}

// Title shared by the two label-printer cases; the envelope setting and the package setting differ
// only in their informative text.
const QString kLabelPrinterUnavailable = QStringLiteral("KIVO printer unavailable.");

// Each test prints into dir/label.pdf, so whether a label came out is read from that file's
// existence; a fresh flow object comes with each test.
class PrintFlowLocalRoadTest : public PrintFlowFakesTest
{
protected:
    void SetUp() override
    {
        PrintFlowFakesTest::SetUp();
        clients->formPage = pngOfSize(200, 100);
        pdfPath = dir.filePath(QStringLiteral("label.pdf"));
        // Pending print info saves to pdfPath; tests that need an unwritable folder or serial
        // output replace it before printing.
        flow.setPendingPrintInfoPropertiesForPDF(saveExtras(pdfPath));
    }

    // A First-Class letter without a package number: it carries a confirmation
    // number.
    std::shared_ptr<QVShipment> confirmedLetter()
    {
        auto letter = samplePriorityShipment();
        letter->setObject(QVUSPSFirstClassMail, QVUSPSShipmentRateClassKey);
        letter->setObject(QVUSPSLetterSize, QVUSPSShipmentSizeKey);
        // Without PIC and confirmation number, any number found on the letter after printing can
        // only be one the flow stored.
        letter->removeObjectForKey(QVUSPSShipmentPICKey);
        letter->removeObjectForKey(QVUSPSShipmentConfirmKey);
        // 49 cents: a nonzero total, so the letter counts as priced.
        letter->setTotalPrice(Decimal(49, -2));
        return letter;
    }

    // Envelopes and postcards go to the label printer, on the given stock.
    void useLabelPrinterForEnvelopes(const QString &labelType)
    {
        defaults().setBool(true, QStringLiteral("useKIVOForEnvelopes"));
        // kivoSettings is read, changed and written back, so its other entries are kept.
        QVariantMap settings = defaults().dictionaryForKey(QStringLiteral("kivoSettings"));
        settings.insert(QStringLiteral("defaultLabel"), labelType);
        defaults().setObject(settings, QStringLiteral("kivoSettings"));
    }

    // A road with only the label type and test flag set; callers change other fields, such as
    // usePostage or numbersFromLabelServer, on the returned copy.
    QVLocalRoad road(const QString &labelType, bool test) const
    {
        QVLocalRoad road;
        road.labelType = labelType;
        road.test = test;
        return road;
    }

    // The temporary folder, and every PDF and script written into it, is removed when the fixture
    // ends.
    QTemporaryDir dir;
    QString pdfPath;
    QVPrintFlow flow;
};

} // namespace

// ---- Preflight --------------------------------------------------------------------

TEST_F(PrintFlowLocalRoadTest, PreflightLimitsSizeAndAddressLines)
{
    // Each case edits a fresh priced piece, chooses the stock and the 2976-A override, then
    // expects preflight's result, the go flag and the absence of alerts to agree.
    struct Case {
        const char *name;
        std::function<void(QVShipment &)> edit;
        QString labelType;
        bool override2976A;
        bool passes;
    };
    // Measurements are in hundredths of an inch: 5000, 2000, 2000 is 50 by 20 by 20, and 50 +
    // 2×(20 + 20) = 130 inches, the limit, which passes; 5001 gives 130.01 and is refused.
    const auto dimensions = [](int length, int width, int height) {
        return [=](QVShipment &s) {
            s.setObject(length, QVShipmentLengthMeasurementKey);
            s.setObject(width, QVShipmentWidthMeasurementKey);
            s.setObject(height, QVShipmentHeightMeasurementKey);
        };
    };
    // `count` is the whole address, name and country plus count − 2 street lines. On QVEPL2Label
    // stock a 2976-A address passes at 5 lines and fails at 6; with QVOverride2976APrintInfoKey on
    // the limit moves to 7.
    const auto lines = [this](int count, const QString &formType) {
        return [=, this](QVShipment &s) {
            QStringList streets;
            for (int i = 1; i <= count - 2; ++i) // the name and country lines beside these
                streets << QStringLiteral("Line %1").arg(i);
            // Replaces the loop's piece entirely, its 7.95 total included; abroadShipment brings
            // its own 45.00.
            s = *abroadShipment(formType, streets);
        };
    };
    // A single street line of `length` characters under a 2976-A form: 47 passes, 48 is refused.
    const auto longLine = [this](int length) {
        return [=, this](QVShipment &s) {
            s = *abroadShipment(QVUSPSShipment2976ACustomsFormType,
                                {QString(length, QLatin1Char('x')), QStringLiteral("75001 PARIS")});
        };
    };
    const QList<Case> cases{
        {"length plus girth 130 in", dimensions(5000, 2000, 2000), QVPlainPaperLabel, false, true},
        {"length plus girth 130.01 in", dimensions(5001, 2000, 2000), QVPlainPaperLabel, false, false},
        {"2976-A on Zebra, 5 lines", lines(5, QVUSPSShipment2976ACustomsFormType), QVEPL2Label, false, true},
        {"2976-A on Zebra, 6 lines", lines(6, QVUSPSShipment2976ACustomsFormType), QVEPL2Label, false, false},
        {"2976-A overridden, 7 lines", lines(7, QVUSPSShipment2976ACustomsFormType), QVEPL2Label, true, true},
        {"2976-A overridden, 8 lines", lines(8, QVUSPSShipment2976ACustomsFormType), QVEPL2Label, true, false},
        {"domestic without customs, long lines",
         [](QVShipment &s) {
             QVAddress to = s.toAddress();
             // A 60-character street followed by six more lines on a domestic piece with no
             // customs form: the line limits are not applied and the piece passes.
             to.setStreet(QString(60, QLatin1Char('y')) + QStringLiteral("\nA\nB\nC\nD\nE\nF"));
             s.setObject(to.plist(), QVShipmentToAddressKey);
         },
         QVPlainPaperLabel, false, true},
        {"international line of 47", longLine(47), QVPlainPaperLabel, false, true},
        {"international line of 48", longLine(48), QVPlainPaperLabel, false, false},
        {"certified letter on plain paper",
         [this](QVShipment &s) {
             s = *confirmedLetter();
             // A certified letter on plain paper is expected to pass; certified service alone is
             // no reason to refuse.
             s.setObject(QStringList{QVUSPSCertifiedMailService}, QVUSPSShipmentOptionalServicesKey);
         },
         QVPlainPaperLabel, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh piece and total for each case, so no edit carries over from the case before.
        window->shipment = samplePriorityShipment();
        window->shipment->setTotalPrice(Decimal(795, -2));
        c.edit(*window->shipment);
        // QVEPL2Label stock is paired with its printer type; every other stock here prints on
        // plain paper.
        defaults().setString(c.labelType == QVEPL2Label ? QVZebra2844Printer : QVPlainPaperPrinter,
                             QStringLiteral("printerType"));
        defaults().setString(c.labelType, QStringLiteral("printerLabel"));
        defaults().setBool(c.override2976A, QVOverride2976APrintInfoKey);
        dialogs->alerts.clear();
        // The go flag is cleared first, so its value afterwards reflects only this preflight.
        flow.setCurrentShipmentIsGo(false);
        EXPECT_EQ(flow.preflightCurrentShipment(), c.passes);
        EXPECT_EQ(flow.currentShipmentIsGo(), c.passes);
        // Passing and showing no alert go together: every refusal at the screen is expected to say
        // why.
        EXPECT_EQ(dialogs->alerts.isEmpty(), c.passes);
    }
}

TEST_F(PrintFlowLocalRoadTest, TheCountryLineIsNeverMeasured)
{
    window->shipment = abroadShipment(QVUSPSShipment2976ACustomsFormType,
                                      {QString(47, QLatin1Char('x')), QStringLiteral("75001 PARIS")});
    QVAddress to = window->shipment->toAddress();
    // A 60-character country would break the 47-character limit; preflight is expected to pass, so
    // the country line is not among the lines measured.
    to.setCountry(QString(60, QLatin1Char('Z')));
    window->shipment->setObject(to.plist(), QVShipmentToAddressKey);
    // The long country really is in the formatted address, so the pass cannot come from it being
    // left out.
    ASSERT_TRUE(to.formattedAddress().endsWith(QString(60, QLatin1Char('Z'))));
    EXPECT_TRUE(flow.preflightCurrentAddress());
}

TEST_F(PrintFlowLocalRoadTest, PreflightAlertsSayWhyAndOfferTheirWayOut)
{
    // answer is what the fake dialog returns for the one alert; hostCalls and windowCalls are the
    // actions the flow is expected to take with that answer, and buttons the titles in order.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        int answer;
        QString message;
        QString informativeStart;
        QStringList buttons;
        QStringList hostCalls;
        QStringList windowCalls;
    };
    const QList<Case> cases{
        {"package on 51204 stock",
         [this] {
             defaults().setString(QVKIVOTagwrightPrinter, QStringLiteral("printerType"));
             defaults().setString(QVKIVO51204Label, QStringLiteral("printerLabel"));
         },
         0,
         QStringLiteral("Incompatible labels."),
         QStringLiteral("You can only use Kivo 51207 or 8836105"),
         {QStringLiteral("OK"), QStringLiteral("Printer Setup")},
         {QStringLiteral("showPrinterSetup")},
         {}},
        {"Express without a phone",
         [this] {
             window->shipment->setObject(QVUSPSExpressMail, QVUSPSShipmentRateClassKey);
             QVariantMap from = window->shipment->fromAddress().plist();
             from.remove(QVAddressPhoneKey);
             window->shipment->setObject(from, QVShipmentFromAddressKey);
         },
         1,
         QStringLiteral("Priority Mail Express requires your phone number."),
         QStringLiteral("USPS regulations require your phone number"),
         {QStringLiteral("Edit Address"), QStringLiteral("Cancel")},
         {},
         {QStringLiteral("closeSheet"), QStringLiteral("runEditFromAddressSheet")}},
        {"too large",
         [this] {
             // 90 + 2×(20 + 20) = 170 inches, over the 130 limit; this alert has no buttons and
             // leads to no call.
             window->shipment->setObject(9000, QVShipmentLengthMeasurementKey);
             window->shipment->setObject(2000, QVShipmentWidthMeasurementKey);
             window->shipment->setObject(2000, QVShipmentHeightMeasurementKey);
         },
         0,
         QStringLiteral("Package too large."),
         QStringLiteral("The maximum length plus girth of a package mailed with the USPS is 130 inches."),
         {},
         {},
         {}},
        {"account not set up",
         [this] { clients->accountStatus = QStringLiteral("V"); },
         0,
         QStringLiteral("Your postage account has not been set up."),
         QStringLiteral("Your passphrase has not been changed from its initial setting"),
         {},
         {QStringLiteral("showTolvaneWizard")},
         {}},
        {"no printer",
         [this] { printers->queueList.clear(); },
         0,
         QStringLiteral("No printers installed."),
         QStringLiteral("You must have at least one printer installed"),
         {},
         {},
         {}},
        {"letter on the label printer, none attached",
         [this] {
             window->shipment = confirmedLetter();
             // The letter is set to go to the label printer while the only queue is office, so no
             // label printer is attached.
             useLabelPrinterForEnvelopes(QVKIVO51204Label);
         },
         0,
         kLabelPrinterUnavailable,
         QStringLiteral("Envelopes and postcards are set to print on the KIVO Tagwright label printer, but no "
                        "label printer is attached"),
         {},
         {},
         {}},
        {"package on the label printer, none attached",
         [this] {
             // A package on QVKIVO51207Label stock with the label printer type and no matching
             // queue gets the same title as the envelope case, with its own text and a way into
             // Printer Setup.
             defaults().setString(QVKIVOTagwrightPrinter, QStringLiteral("printerType"));
             defaults().setString(QVKIVO51207Label, QStringLiteral("printerLabel"));
         },
         0,
         kLabelPrinterUnavailable,
         QStringLiteral("Labels are set to print on the KIVO Tagwright label printer, but no label printer is "
                        "attached"),
         {QStringLiteral("OK"), QStringLiteral("Printer Setup")},
         {QStringLiteral("showPrinterSetup")},
         {}},
        {"package information missing",
         [this] {
             // No ZIP: a price of zero is then no sign of an unpriced piece.
             QVariantMap to = window->shipment->objectForKey(QVShipmentToAddressKey).toMap();
             to.remove(QVAddressZIP5Key);
             window->shipment->setObject(to, QVShipmentToAddressKey);
             window->shipment->setTotalPrice(Decimal::zero());
         },
         0,
         QStringLiteral("Package information missing."),
         QStringLiteral("You must provide valid package information"),
         {},
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first restores the fixture's passing state (piece, total, status A, one queue,
        // plain paper, envelopes off the label printer), so only its own fault can raise the
        // single alert.
        window->shipment = samplePriorityShipment();
        window->shipment->setTotalPrice(Decimal(795, -2));
        window->calls.clear();
        host->calls.clear();
        clients->accountStatus = QStringLiteral("A");
        printers->queueList = {PrintQueue{QStringLiteral("office"), QStringLiteral("Office")}};
        defaults().setString(QVPlainPaperPrinter, QStringLiteral("printerType"));
        defaults().setString(QVPlainPaperLabel, QStringLiteral("printerLabel"));
        defaults().setBool(false, QStringLiteral("useKIVOForEnvelopes"));
        c.arrange();
        dialogs->alerts.clear();
        // Exactly one answer is queued, matching the one alert each case expects.
        dialogs->answers = {c.answer};
        EXPECT_FALSE(flow.preflightCurrentShipment());
        EXPECT_FALSE(flow.currentShipmentIsGo());
        // ASSERT stops the case at a wrong alert count, before first() would read an empty list.
        ASSERT_EQ(dialogs->alerts.size(), 1);
        EXPECT_EQ(dialogs->alerts.first().messageText, c.message);
        EXPECT_TRUE(dialogs->alerts.first().informativeText.startsWith(c.informativeStart))
            << dialogs->alerts.first().informativeText.toStdString();
        QStringList buttons;
        for (const AlertButton &button : dialogs->alerts.first().buttons)
            buttons << button.title;
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(host->calls, c.hostCalls);
        EXPECT_EQ(window->calls, c.windowCalls);
    }

    // In automation, missing package information says nothing.
    dialogs->alerts.clear();
    host->automation = true;
    // After the loop the piece is the last case's, already without its ZIP; its total is zeroed
    // again, now with automation on.
    window->shipment->setTotalPrice(Decimal::zero());
    EXPECT_FALSE(flow.preflightCurrentShipment());
    EXPECT_TRUE(dialogs->alerts.isEmpty());
}

// In automation no alert is shown: the caller's failure reason is what the
// alert would have said, and nothing waits on an answer (no sheet to edit
// the address, no Printer Setup).
TEST_F(PrintFlowLocalRoadTest, InAutomationTheRefusalsAlertIsTheFailureReason)
{
    // Drops the phone from the sender's address; shared by both phone cases.
    const auto withoutSendersPhone = [](QVShipment &s) {
        QVariantMap from = s.fromAddress().plist();
        from.remove(QVAddressPhoneKey);
        s.setObject(from, QVShipmentFromAddressKey);
    };
    struct Case {
        const char *name;
        // A factory, so each case builds its own shipment only when the loop reaches it.
        std::function<std::shared_ptr<QVShipment>()> shipment;
        QString labelType;
        QString reasonStart;
    };
    const QList<Case> cases{
        {"customs form without its items",
         [] {
             auto s = abroadShipment(QVUSPSShipment2976ACustomsFormType);
             s->removeObjectForKey(QVShipmentItemsKey);
             return s;
         },
         QVPlainPaperLabel,
         QStringLiteral("Error - Your shipment requires a customs form. USPS regulations require shipment contents to "
                        "be entered")},
        {"customs form without the sender's phone",
         [&] {
             auto s = abroadShipment(QVUSPSShipment2976ACustomsFormType);
             withoutSendersPhone(*s);
             return s;
         },
         QVPlainPaperLabel,
         QStringLiteral("Error - Customs forms require your phone number. USPS regulations require your phone number "
                        "to send international shipments")},
        {"Express without the sender's phone",
         [&] {
             auto s = samplePriorityShipment();
             s->setObject(QVUSPSExpressMail, QVUSPSShipmentRateClassKey);
             withoutSendersPhone(*s);
             return s;
         },
         QVPlainPaperLabel,
         QStringLiteral("Error - Priority Mail Express requires your phone number. USPS regulations")},
        {"package on 51204 stock", [] { return samplePriorityShipment(); }, QVKIVO51204Label,
         QStringLiteral("Error - Incompatible labels. You can only use Kivo 51207 or 8836105 labels")},
        {"too large",
         [] {
             auto s = samplePriorityShipment();
             s->setObject(9000, QVShipmentLengthMeasurementKey);
             s->setObject(2000, QVShipmentWidthMeasurementKey);
             s->setObject(2000, QVShipmentHeightMeasurementKey);
             return s;
         },
         QVPlainPaperLabel,
         QStringLiteral("Error - Package too large. The maximum length plus girth of a package mailed with the USPS "
                        "is 130 inches.")},
        {"package information missing",
         [] {
             auto s = samplePriorityShipment();
             QVariantMap to = s->objectForKey(QVShipmentToAddressKey).toMap();
             to.remove(QVAddressZIP5Key);
             s->setObject(to, QVShipmentToAddressKey);
             return s;
         },
         QVPlainPaperLabel,
         QStringLiteral("Error - Package information missing. You must provide valid package information")},
    };
    host->automation = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window->shipment = c.shipment();
        // Only a piece with a zero total gets 7.95; the abroad pieces keep their 45.00, so a
        // missing price does not take the place of the fault under test.
        if (window->shipment->totalPrice() == Decimal::zero())
            window->shipment->setTotalPrice(Decimal(795, -2));
        window->calls.clear();
        host->calls.clear();
        clients->accountStatus = QStringLiteral("A");
        // The 51204 stock is paired with the label printer type; the other cases print on plain
        // paper.
        defaults().setString(c.labelType == QVKIVO51204Label ? QVKIVOTagwrightPrinter : QVPlainPaperPrinter,
                             QStringLiteral("printerType"));
        defaults().setString(c.labelType, QStringLiteral("printerLabel"));
        dialogs->alerts.clear();
        automation->reason.clear();
        EXPECT_FALSE(flow.preflightCurrentShipment());
        EXPECT_TRUE(dialogs->alerts.isEmpty());
        // The reason must start with "Error - " and the alert's title, and it must stay on one
        // line.
        EXPECT_TRUE(automation->reason.startsWith(c.reasonStart)) << automation->reason.toStdString();
        EXPECT_FALSE(automation->reason.contains(QLatin1Char('\n'))) << automation->reason.toStdString();
        // None of the calls that would wait on a person may happen in automation.
        EXPECT_FALSE(host->calls.contains(QStringLiteral("showPrinterSetup")));
        EXPECT_FALSE(window->calls.contains(QStringLiteral("runEditFromAddressSheet")));
        EXPECT_FALSE(window->calls.contains(QStringLiteral("showCustomsFormSheet")));
    }
    host->automation = false;
}

// Whether a piece needs a customs form is its class's and destination's
// answer: the form field (which an earlier piece or the window's moment may
// have left) neither lets a piece that needs a form go without its items
// nor stops a piece that needs none.
TEST_F(PrintFlowLocalRoadTest, APieceWhoseClassNeedsACustomsFormIsRefusedWithoutItsItemsWhateverItsFormField)
{
    // A null QString; the loop removes the form field for it instead of writing a value.
    const QString absent; // no form field at all
    struct Case {
        const char *name;
        QString rateClass;
        QString size;
        bool abroad;
        QString formType;
        bool items;
        bool noCustomsOnFCMI;
        bool refused;
    };
    const QList<Case> cases{
        // The class needs a form, the items are missing: refused, whatever
        // the field holds.
        {"PMI, no field", QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, true, absent, false, false, true},
        {"PMI, field says none", QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, true, QVUSPSShipmentNoCustomsFormType,
         false, false, true},
        {"PMI, a CN22 named", QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, true, QVUSPSShipment2976CustomsFormType,
         false, false, true},
        {"PMI, its own form", QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, true,
         QVUSPSShipment2976APMICustomsFormType, false, false, true},
        {"PMI flat-rate envelope, field says none", QVUSPSIntlPriorityMailIntl, QVUSPSFlatRateEnvelopeSize, true,
         QVUSPSShipmentNoCustomsFormType, false, false, true},
        {"EMI, field says none", QVUSPSIntlExpressMailIntl, QVUSPSRegularSize, true, QVUSPSShipmentNoCustomsFormType,
         false, false, true},
        {"FCMI package, field says none", QVUSPSIntlFirstClassMailIntl, QVUSPSRegularSize, true,
         QVUSPSShipmentNoCustomsFormType, false, false, true},
        // Items, but the field says none: the piece would go without its form.
        {"PMI with items, field says none", QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, true,
         QVUSPSShipmentNoCustomsFormType, true, false, true},
        // Pieces that go without a form, or with their items.
        {"PMI with items and its form", QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, true,
         QVUSPSShipment2976APMICustomsFormType, true, false, false},
        {"FCMI package, sent without forms by choice", QVUSPSIntlFirstClassMailIntl, QVUSPSRegularSize, true,
         QVUSPSShipmentNoCustomsFormType, false, true, false},
        {"FCMI letter", QVUSPSIntlFirstClassMailIntl, QVUSPSLetterSize, true, QVUSPSShipmentNoCustomsFormType, false,
         false, false},
        {"domestic Priority, no field", QVUSPSPriorityMail, QVUSPSRegularSize, false, absent, false, false, false},
        {"domestic Priority, an earlier piece's form", QVUSPSPriorityMail, QVUSPSRegularSize, false,
         QVUSPSShipment2976APMICustomsFormType, false, false, false},
    };
    host->automation = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Abroad cases start from abroadShipment with the case's form type; domestic ones from the
        // sample priority piece.
        auto shipment = c.abroad ? abroadShipment(c.formType) : samplePriorityShipment();
        shipment->setObject(c.rateClass, QVUSPSShipmentRateClassKey);
        shipment->setObject(c.size, QVUSPSShipmentSizeKey);
        // isNull, not isEmpty, tells a missing field apart from one holding a form type.
        if (c.formType.isNull())
            shipment->removeObjectForKey(QVUSPSShipmentCustomsFormTypeKey);
        else
            shipment->setObject(c.formType, QVUSPSShipmentCustomsFormTypeKey);
        if (!c.items)
            shipment->removeObjectForKey(QVShipmentItemsKey);
        if (shipment->totalPrice() == Decimal::zero())
            shipment->setTotalPrice(Decimal(795, -2));
        // Only the FCMI package sent without forms by choice turns this on; every other case has
        // it off.
        defaults().setBool(c.noCustomsOnFCMI, QStringLiteral("noCustomsOnFCMI"));
        window->shipment = shipment;
        window->calls.clear();
        clients->accountStatus = QStringLiteral("A");
        automation->reason.clear();
        EXPECT_EQ(flow.preflightCurrentShipment(), !c.refused) << automation->reason.toStdString();
        // Refused cases must fail on the customs-form reason in particular; passing ones leave the
        // reason without it.
        EXPECT_EQ(automation->reason.startsWith(QStringLiteral("Error - Your shipment requires a customs form.")),
                  c.refused)
            << automation->reason.toStdString();
        EXPECT_TRUE(dialogs->alerts.isEmpty());
        EXPECT_FALSE(window->calls.contains(QStringLiteral("showCustomsFormSheet")));
    }
    host->automation = false;

    // At the screen the same piece puts up the alert and opens the
    // declaration to fill in.
    auto shipment = abroadShipment(QVUSPSShipmentNoCustomsFormType);
    // The field says none and the items are gone, as in the refused cases above, but now at the
    // screen.
    shipment->removeObjectForKey(QVShipmentItemsKey);
    window->shipment = shipment;
    window->calls.clear();
    EXPECT_FALSE(flow.preflightCurrentShipment());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts.first().messageText, QStringLiteral("Your shipment requires a customs form."));
    EXPECT_TRUE(window->calls.contains(QStringLiteral("showCustomsFormSheet")));
}

TEST_F(PrintFlowLocalRoadTest, APrintingSystemThatCannotBeAskedIsNotSaidToHaveNoPrinter)
{
    struct Case {
        const char *name;
        bool unreachable; // else reachable, with no queue
        bool automation;
        QString message;
        QString informative;
    };
    const QString cannot = QStringLiteral("The printers cannot be listed.");
    const QString cannotWhy = QStringLiteral("unreachable.\n\nNothing was printed or bought. Make sure that the "
                                             "printing system (CUPS) is running, then try again.");
    const QString none = QStringLiteral("No printers installed.");
    const QString noneWhy =
        QStringLiteral("You must have at least one printer installed on your computer to continue.");
    const QList<Case> cases{
        {"unreachable", true, false, cannot, cannotWhy},
        {"unreachable, in automation", true, true, cannot, cannotWhy},
        {"no queue", false, false, none, noneWhy},
        {"no queue, in automation", false, true, none, noneWhy},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window->shipment = samplePriorityShipment();
        window->shipment->setTotalPrice(Decimal(795, -2));
        clients->accountStatus = QStringLiteral("A");
        defaults().setString(QVPlainPaperPrinter, QStringLiteral("printerType"));
        defaults().setString(QVPlainPaperLabel, QStringLiteral("printerLabel"));
        // Every case has no queue; only the unreachable flag decides between the two messages.
        printers->queueList.clear();
        printers->unreachable = c.unreachable;
        host->automation = c.automation;
        automation->reason.clear();
        dialogs->alerts.clear();
        EXPECT_FALSE(flow.preflightCurrentShipment());
        EXPECT_FALSE(flow.currentShipmentIsGo());
        // In automation the reason is "Error - ", the title, a space, and the informative text
        // with its blank line turned into a space, as in "unreachable. Nothing was printed or
        // bought.", which keeps the reason on one line.
        if (c.automation) {
            EXPECT_TRUE(dialogs->alerts.isEmpty());
            EXPECT_EQ(automation->reason.toStdString(),
                      (QStringLiteral("Error - ") + c.message + QLatin1Char(' ') +
                       QString(c.informative).replace(QStringLiteral("\n\n"), QStringLiteral(" ")))
                          .toStdString());
        } else {
            ASSERT_EQ(dialogs->alerts.size(), 1);
            EXPECT_EQ(dialogs->alerts.first().messageText.toStdString(), c.message.toStdString());
            EXPECT_EQ(dialogs->alerts.first().informativeText.toStdString(), c.informative.toStdString());
        }
    }
}

TEST_F(PrintFlowLocalRoadTest, ALineTooLongIsTheFailureReasonInAutomation)
{
    window->shipment = abroadShipment(QVUSPSShipment2976ACustomsFormType,
                                      {QString(48, QLatin1Char('x')), QStringLiteral("75001 PARIS")});
    // In automation the 48-character line gives the reason text and no alert.
    host->automation = true;
    EXPECT_FALSE(flow.preflightCurrentAddress());
    EXPECT_EQ(automation->reason,
              QStringLiteral("Error - Your recipient address contains lines longer than 47 "
                             "characters. These extra characters will prevent your label from "
                             "printing."));
    host->automation = false;
    EXPECT_FALSE(flow.preflightCurrentAddress());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts.first().messageText, QStringLiteral("Shipment address too long."));
    // At the screen the same address raises the alert and moves focus to the destination address;
    // the list holds only that call, so the automation run made none.
    EXPECT_EQ(window->calls, QStringList{QStringLiteral("focusDestinationAddress")});
}

TEST_F(PrintFlowLocalRoadTest, AMissingLabelPrinterIsTheFailureReasonInAutomation)
{
    window->shipment = confirmedLetter();
    useLabelPrinterForEnvelopes(QVKIVO51204Label);
    host->automation = true;
    // A full print, not a test, stopped at preflight: no request to any server and no log entry.
    EXPECT_FALSE(flow.printLabelAsATest(false));
    EXPECT_TRUE(flow.lastShipmentErrored());
    EXPECT_TRUE(automation->reason.startsWith(
        QStringLiteral("Error - Envelopes and postcards are set to print on the KIVO Tagwright label printer, but no "
                       "label printer is attached to this computer.")))
        << automation->reason.toStdString();
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    EXPECT_TRUE(clients->requests.isEmpty());
    EXPECT_EQ(log->itemsInLog(), 0u);

    // Attached, the same letter passes.
    printers->queueList << PrintQueue{QStringLiteral("tagwright"), QStringLiteral("KIVO Tagwright 450 Turbo")};
    automation->reason.clear();
    // The go flag is reset so the passing preflight is the one that sets it.
    flow.setCurrentShipmentIsGo(false);
    EXPECT_TRUE(flow.preflightCurrentShipment());
    EXPECT_TRUE(automation->reason.isEmpty());
}

// ---- Balance --------------------------------------------------------------------------

TEST_F(PrintFlowLocalRoadTest, TheBalanceMustCoverTheTotal)
{
    struct Case {
        const char *name;
        // balance and afterRefresh script the fake: an empty balance makes the flow refresh, and
        // an empty afterRefresh makes that refresh fail.
        std::optional<Decimal> balance;
        std::optional<Decimal> afterRefresh;
        bool automation;
        QList<int> answers;
        bool printed;
        int alerts;
        QString reason;
    };
    // 7.95 against 7.95 prints; 7.94 is a cent short; no balance refreshed to 10 prints; no
    // balance at all fails with the client error folded into the reason, here code -12 and its
    // text.
    const QList<Case> cases{
        {"equal", Decimal(795, -2), std::nullopt, false, {}, true, 0, QString()},
        {"a cent short, cancelled", Decimal(794, -2), std::nullopt, false, {0}, false, 1, QString()},
        {"a cent short, in automation",
         Decimal(794, -2),
         std::nullopt,
         true,
         {},
         false,
         0,
         QStringLiteral("Error - Insufficient funds")},
        {"a cent short, postage bought", Decimal(794, -2), std::nullopt, false, {1}, true, 1, QString()},
        {"no status, refreshed", std::nullopt, Decimal(10), false, {}, true, 0, QString()},
        {"no status at all",
         std::nullopt,
         std::nullopt,
         true,
         {},
         false,
         0,
         QStringLiteral("Error -12 - Your postage balance could not be read from the postage server. The server is "
                        "not answering.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clients->requests.clear();
        clients->balance = c.balance;
        clients->balanceAfterRefresh = c.afterRefresh;
        host->automation = c.automation;
        // Buying postage raises the balance to 50, which covers 7.95, so the postage-bought case
        // prints after its one alert.
        host->onBuyPostage = [this] { clients->balance = Decimal(50); };
        automation->reason.clear();
        dialogs->alerts.clear();
        // Going by the cases' results, answer 0 cancels and answer 1 buys postage.
        dialogs->answers = c.answers;
        log->log.records.clear();
        flow.setLastShipmentErrored(false);
        // The PDF is removed so its existence tells whether this case printed.
        QFile::remove(pdfPath);
        EXPECT_EQ(flow.printLabelAsATest(false), c.printed);
        EXPECT_EQ(flow.lastShipmentErrored(), !c.printed);
        EXPECT_EQ(dialogs->alerts.size(), c.alerts);
        if (c.alerts) {
            EXPECT_EQ(dialogs->alerts.first().messageText, QStringLiteral("Insufficient funds"));
            EXPECT_EQ(dialogs->alerts.first().buttons.first().title, QStringLiteral("Buy Postage"));
        }
        EXPECT_EQ(automation->reason, c.reason);
        // Buying, logging and the PDF go together: each case does all three or none.
        EXPECT_EQ(clients->requests.contains(QStringLiteral("indicium")), c.printed);
        EXPECT_EQ(log->log.records.size(), c.printed ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(pdfPath), c.printed);
    }
}

TEST_F(PrintFlowLocalRoadTest, APieceWithoutAPriceBuysNothingAndSaysThePriceIsNotKnown)
{
    struct Case {
        const char *name;
        std::optional<Decimal> total;
        std::optional<Decimal> postage; // the tables' postage; none when not priced at all
        bool automation;
    };
    // Refused: a zero total, a total that is not a number, and a 2.85 total whose postage is zero,
    // the rest being fees; the last zero case runs in automation.
    const QList<Case> cases{
        {"a total of zero", Decimal::zero(), std::nullopt, false},
        {"a total that is not a number", Decimal::notANumber(), std::nullopt, false},
        {"a postage of zero with fees", Decimal(285, -2), Decimal::zero(), false},
        {"a total of zero, in automation", Decimal::zero(), Decimal::zero(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clients->requests.clear();
        clients->balance = Decimal(100);
        host->automation = c.automation;
        automation->reason.clear();
        dialogs->alerts.clear();
        log->log.records.clear();
        flow.setLastShipmentErrored(false);
        QFile::remove(pdfPath);
        window->shipment->setTotalPrice(*c.total);
        if (c.postage)
            window->shipment->setObject(QVariant::fromValue(*c.postage), QVUSPSShipmentPostageKey, false);
        else
            window->shipment->removeObjectForKey(QVUSPSShipmentPostageKey);
        // Each refusal buys nothing, logs nothing, writes no PDF and opens no buy-postage panel.
        EXPECT_FALSE(flow.printLabelAsATest(false));
        EXPECT_TRUE(flow.lastShipmentErrored());
        EXPECT_FALSE(clients->requests.contains(QStringLiteral("indicium")));
        EXPECT_TRUE(log->log.records.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(pdfPath));
        EXPECT_TRUE(host->calls.isEmpty()) << "no buy-postage panel for a piece without a price";
        if (c.automation) {
            EXPECT_TRUE(dialogs->alerts.isEmpty());
            EXPECT_TRUE(automation->reason.contains(QStringLiteral("postage of this piece is not known")))
                << automation->reason.toStdString();
        } else {
            ASSERT_EQ(dialogs->alerts.size(), 1);
            EXPECT_TRUE(
                dialogs->alerts.first().informativeText.contains(QStringLiteral("postage of this piece is not known")));
        }
    }
    // A price the tables give prints.
    window->shipment->setTotalPrice(Decimal(795, -2));
    // A nonzero total with the same postage from the tables prints without an alert.
    window->shipment->setObject(QVariant::fromValue(Decimal(795, -2)), QVUSPSShipmentPostageKey, false);
    host->automation = false;
    dialogs->alerts.clear();
    EXPECT_TRUE(flow.printLabelAsATest(false));
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    // A piece whose address is not complete is still missing its package
    // information, whatever its price.
    QVariantMap partial = window->shipment->objectForKey(QVShipmentToAddressKey).toMap();
    partial.remove(QVAddressZIP5Key);
    window->shipment->setObject(partial, QVShipmentToAddressKey);
    window->shipment->setTotalPrice(Decimal::zero());
    EXPECT_FALSE(flow.printLabelAsATest(false));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts.first().messageText, QStringLiteral("Package information missing."));
}

// ---- Road ----------------------------------------------------------------------------------

TEST_F(PrintFlowLocalRoadTest, TheRoadFollowsTheMailClassAndServices)
{
    auto certifiedLetter = confirmedLetter();
    certifiedLetter->setObject(QStringList{QVUSPSCertifiedMailService}, QVUSPSShipmentOptionalServicesKey);
    // A copy, so changing its size to a large envelope leaves the certified letter as it was.
    auto certifiedFlat = certifiedLetter->copy();
    certifiedFlat->setObject(QVUSPSLargeEnvelopeSize, QVUSPSShipmentSizeKey);
    auto holdForPickup = samplePriorityShipment();
    holdForPickup->setObject(QStringList{QVUSPSHoldForPickupService}, QVUSPSShipmentOptionalServicesKey);
    auto express = samplePriorityShipment();
    express->setObject(QVUSPSExpressMail, QVUSPSShipmentRateClassKey);
    struct Case {
        const char *name;
        std::shared_ptr<QVShipment> shipment;
        bool usePostage;
        bool briskoOne;
        bool local;
    };
    // Local: the certified letter, the priority package and the GEM form. Not local: a certified
    // flat, hold for pickup, Express, a 2976-A PMI form, or briskoOne set.
    const QList<Case> cases{
        {"certified letter", certifiedLetter, true, false, true},
        {"certified flat", certifiedFlat, true, false, false},
        {"hold for pickup", holdForPickup, true, false, false},
        {"express", express, true, false, false},
        {"priority package", samplePriorityShipment(), true, false, true},
        {"partner may ship it", samplePriorityShipment(), true, true, false},
        {"international form", abroadShipment(QVUSPSShipment2976APMICustomsFormType), true, false, false},
        {"GEM form", abroadShipment(QVUSPSShipmentGEMCustomsFormType), true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // takesLocalRoad is static and takes the piece directly; the window plays no part.
        EXPECT_EQ(QVPrintFlow::takesLocalRoad(*c.shipment, c.usePostage, c.briskoOne), c.local);
    }
    // With QVUseVLSForEverythingDomesticKey on, even the certified letter leaves the local road.
    defaults().setBool(true, QVUseVLSForEverythingDomesticKey);
    EXPECT_FALSE(QVPrintFlow::takesLocalRoad(*certifiedLetter, true, false));

    const QVariantMap pdf = saveExtras(pdfPath);
    // For PDF output QVEPL2Label and QVZPLIILabel become plain paper; with no output properties
    // the type stays, and QVKIVO51207Label stays even for PDF.
    EXPECT_EQ(QVPrintFlow::labelTypeForOutput(QVEPL2Label, pdf), QVPlainPaperLabel);
    EXPECT_EQ(QVPrintFlow::labelTypeForOutput(QVZPLIILabel, pdf), QVPlainPaperLabel);
    EXPECT_EQ(QVPrintFlow::labelTypeForOutput(QVEPL2Label, {}), QVEPL2Label);
    EXPECT_EQ(QVPrintFlow::labelTypeForOutput(QVKIVO51207Label, pdf), QVKIVO51207Label);
}

// ---- The local road ----------------------------------------------------------------------

TEST_F(PrintFlowLocalRoadTest, NumbersOfLettersFollowTheStockAndTheSource)
{
    struct Case {
        const char *name;
        QString labelType;
        bool fromLabelServer;
        std::optional<QString> confirm;
        QByteArray labelServerReply;
        QStringList requests;
        QString confirmKey; // empty: none stored
    };
    const QString twentyTwo = QStringLiteral("9400100000000000000017");
    // On 72019 stock only the purchase is made and no number stored. From the label-number service
    // or the label server a 22-digit number is stored as its first 20 digits; the 19-digit one
    // from the label server is not stored.
    const QList<Case> cases{
        {"72019 stock", QVKIVO72019Label, false, twentyTwo, {}, {QStringLiteral("indicium")}, QString()},
        {"label-number service",
         QVPlainPaperLabel,
         false,
         twentyTwo,
         {},
         {QStringLiteral("confirmNumber"), QStringLiteral("indicium")},
         twentyTwo.left(20)},
        {"label server, long number",
         QVPlainPaperLabel,
         true,
         std::nullopt,
         "<R><Status>0</Status><TrackingNumber>9400100000000000000017</TrackingNumber></R>",
         {QStringLiteral("labelServerNumber"), QStringLiteral("indicium")},
         twentyTwo.left(20)},
        {"label server, short number",
         QVPlainPaperLabel,
         true,
         std::nullopt,
         "<R><Status>0</Status><TrackingNumber>9400100000000000001</TrackingNumber></R>",
         {QStringLiteral("labelServerNumber"), QStringLiteral("indicium")},
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clients->requests.clear();
        clients->confirm = c.confirm;
        clients->labelServerReply = c.labelServerReply;
        // Any stock other than plain paper counts as a label-printer stock here.
        const bool kivo = c.labelType != QVPlainPaperLabel;
        defaults().setString(kivo ? QVKIVOTagwrightPrinter : QVPlainPaperPrinter, QStringLiteral("printerType"));
        defaults().setString(c.labelType, QStringLiteral("printerLabel"));
        QVLocalRoad r = road(c.labelType, false);
        r.numbersFromLabelServer = c.fromLabelServer;
        auto letter = confirmedLetter();
        // printLocalIndicium works on the piece it is given, not on the window's.
        ASSERT_TRUE(flow.printLocalIndicium(letter, r));
        // When a number is asked for, that request comes before the purchase.
        EXPECT_EQ(clients->requests, c.requests);
        EXPECT_EQ(shipmentText(*letter, QVUSPSShipmentConfirmKey), c.confirmKey);
        // No PIC is written on a letter, whatever number it got.
        EXPECT_FALSE(letter->objectForKey(QVUSPSShipmentPICKey).isValid());
    }
}

TEST_F(PrintFlowLocalRoadTest, CustomsFormsPrintTheirPagesAndInstructionsOnlyWhenAsked)
{
    struct Case {
        QString formType;
        bool instructions;
        QStringList requests;
        int pages; // customs form pages printed; 0: none
    };
    // GEM: no form request and no job. 2976-A: cp72, two pages, three with instructions. 2976:
    // cn22, one page without instructions.
    const QList<Case> cases{
        {QVUSPSShipmentGEMCustomsFormType, true, {QStringLiteral("indicium")}, 0},
        {QVUSPSShipment2976ACustomsFormType, false, {QStringLiteral("cp72"), QStringLiteral("indicium")}, 2},
        {QVUSPSShipment2976ACustomsFormType, true, {QStringLiteral("cp72"), QStringLiteral("indicium")}, 3},
        {QVUSPSShipment2976CustomsFormType, false, {QStringLiteral("cn22"), QStringLiteral("indicium")}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.formType + (c.instructions ? " with" : " without") + " instructions").toStdString());
        clients->requests.clear();
        printers->jobs.clear();
        // QVPrintCustomsInstructionsKey decides whether the instruction image becomes a page.
        defaults().setBool(c.instructions, QVPrintCustomsInstructionsKey);
        auto shipment = abroadShipment(c.formType);
        ASSERT_TRUE(flow.printLocalIndicium(shipment, road(QVPlainPaperLabel, false)));
        EXPECT_EQ(clients->requests, c.requests);
        ASSERT_EQ(printers->jobs.size(), c.pages ? 1 : 0);
        if (c.pages) {
            // The number the fake returned is stored on the piece once its forms print.
            EXPECT_EQ(shipmentText(*shipment, QVUSPSShipmentCustomsBarcodeNumberKey), QStringLiteral("CP123456789US"));
            // All form pages go out as one job, whose document is parsed as a PDF to count them.
            const auto pdf = QVPdfPages::fromData(printers->jobs.first().document);
            ASSERT_TRUE(pdf);
            EXPECT_EQ(pdf->pageCount(), c.pages);
        }
    }
}

TEST_F(PrintFlowLocalRoadTest, ACustomsFormThatDoesNotPrintIsAnErrorThatSaysThePieceIsPaid)
{
    // The label goes to its PDF; the form's queue refuses the job or is gone.
    struct Case {
        const char *name;
        bool vanished;
        bool test;
        bool automation;
        QString said;
        QString why;
    };
    const QString paid = QStringLiteral("The postage was bought and the piece logged, but its customs form could not "
                                        "be printed. You can print it again from the mailing log.");
    const QList<Case> cases{
        {"refused", false, false, false, paid, QStringLiteral("refused")},
        {"queue gone", true, false, false, paid, QStringLiteral("The print queue office is not available.")},
        {"refused, a test print", false, true, false, QStringLiteral("The customs form could not be printed."),
         QStringLiteral("refused")},
        {"refused, in automation", false, false, true, paid, QStringLiteral("refused")},
    };
    // The fixture's queue list, restored for each case that is not the vanished one.
    const QList<PrintQueue> queues = printers->queueList;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        printers->queueList = c.vanished ? QList<PrintQueue>() : queues;
        // A refusing case keeps the office queue but marks it as refusing jobs; the vanished case
        // has no queue at all.
        printers->refusing = c.vanished ? QStringList() : QStringList{QStringLiteral("office")};
        printers->jobs.clear();
        host->automation = c.automation;
        automation->reason.clear();
        dialogs->alerts.clear();
        log->log.records.clear();
        QFile::remove(pdfPath);
        flow.setLastShipmentErrored(false);

        auto shipment = abroadShipment(QVUSPSShipment2976ACustomsFormType);
        // A form that fails makes printLocalIndicium return false, although the label PDF is
        // written.
        EXPECT_FALSE(flow.printLocalIndicium(shipment, road(QVPlainPaperLabel, c.test)));
        EXPECT_TRUE(flow.lastShipmentErrored());
        EXPECT_TRUE(printers->jobs.isEmpty());
        // The label itself printed, and a paid piece stays logged.
        EXPECT_TRUE(QFileInfo::exists(pdfPath));
        EXPECT_EQ(log->log.records.size(), c.test ? 0 : 1);
        // The case's sentence, a blank line, then the reason from the printing system: alerts must
        // end with it, and in automation the reason is "Error - " followed by it.
        const QString text = c.said + QStringLiteral("\n\n") + c.why;
        if (c.automation) {
            EXPECT_TRUE(dialogs->alerts.isEmpty());
            EXPECT_EQ(automation->reason, QStringLiteral("Error - ") + text);
        } else {
            ASSERT_EQ(dialogs->alerts.size(), 1);
            EXPECT_TRUE(dialogs->alerts.first().informativeText.endsWith(text))
                << dialogs->alerts.first().informativeText.toStdString();
        }
    }
}

TEST_F(PrintFlowLocalRoadTest, ALabelThatDoesNotPrintSaysWhyAndThatThePieceIsPaid)
{
    // The label's PDF cannot be written: its folder is not there.
    const QString unwritable = dir.filePath(QStringLiteral("gone/label.pdf"));
    flow.setPendingPrintInfoPropertiesForPDF(saveExtras(unwritable));
    // The reason begins with this sentence and the path; what follows the colon comes from the
    // file system, so the check uses `contains`.
    const QString why = QStringLiteral("The PDF could not be saved to %1: ").arg(unwritable);
    struct Case {
        const char *name;
        bool test;
        bool usePostage;
        QString said;
        int logged;
    };
    // A paid piece says the postage was bought; without postage it says only that it was logged; a
    // test print logs nothing and says only that the label failed.
    const QList<Case> cases{
        {"paid", false, true,
         QStringLiteral("The postage was bought and the piece logged, but its label could not be printed. You can "
                        "print it again from the mailing log."),
         1},
        {"without postage", false, false,
         QStringLiteral("The piece was logged, but its label could not be printed. You can print it again from the "
                        "mailing log."),
         1},
        {"a test print", true, true, QStringLiteral("The label could not be printed."), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->alerts.clear();
        log->log.records.clear();
        QVLocalRoad r = road(QVPlainPaperLabel, c.test);
        // usePostage false picks the message that says nothing of bought postage.
        r.usePostage = c.usePostage;
        auto shipment = samplePriorityShipment();
        shipment->setTotalPrice(Decimal(795, -2));
        EXPECT_FALSE(flow.printLocalIndicium(shipment, r));
        // Every case fails and raises one alert, whether logged or not.
        EXPECT_TRUE(flow.lastShipmentErrored());
        EXPECT_EQ(log->log.records.size(), c.logged);
        ASSERT_EQ(dialogs->alerts.size(), 1);
        const QString text = dialogs->alerts.first().informativeText;
        EXPECT_TRUE(text.contains(c.said + QStringLiteral("\n\n") + why)) << text.toStdString();
    }
}

// A stop asked for while the piece was being bought (its log entry is
// written once the charge is known): the paid piece still prints. Where its
// print fails, no alert can show any more (it goes to the console), so the
// piece is kept for the next start, which tells it once: it is in the
// mailing log, to be printed again. A Zebra that cannot be reached fails
// (nobody answers its retry alert: that is no one's cancel). A test print,
// a failure told in an alert, and one told to an automation's caller keep
// nothing.
TEST_F(PrintFlowLocalRoadTest, APaidPieceStoppedWhileBoughtPrintsOrIsToldAtTheNextStart)
{
    // Restores program-exit state and automation mode when the test ends, even after a failed
    // ASSERT returns early.
    struct Reset {
        ~Reset()
        {
            resetProgramExitForTesting();
            setAutomationMode(false);
        }
    } reset;
    const QString unwritable = dir.filePath(QStringLiteral("gone/label.pdf"));
    // None: no stop. WhileBought: asked for from inside the log write, after the purchase. Before:
    // asked for before the print starts.
    enum class Stop { None, WhileBought, Before };
    struct Case {
        const char *name;
        Stop stop;
        bool printable;
        bool zebra;
        bool test;
        bool automation;
        bool printed;
        int alerts;   // shown at once
        QString kept; // what the next start tells (empty: nothing)
    };
    // Where it prints again is said once, by the alert of the next start.
    const QString label =
        QStringLiteral("The postage was bought and the piece logged, but its label could not be printed.");
    // Only a paid, non-test piece whose print fails after a stop, outside automation, is kept;
    // without a stop the failure is an alert; the test print and the automation case keep nothing.
    const QList<Case> cases{
        {"stopped while bought: it prints", Stop::WhileBought, true, false, false, false, true, 0, QString()},
        {"stopped while bought: its print fails", Stop::WhileBought, false, false, false, false, false, 0, label},
        {"stopped while bought: the Zebra is not there", Stop::WhileBought, false, true, false, false, false, 0,
         QStringLiteral("The label could not be sent to the Zebra printer.")},
        {"no stop: its print fails", Stop::None, false, false, false, false, false, 1, QString()},
        {"stopped, a test print fails", Stop::Before, false, false, true, false, false, 0, QString()},
        {"stopped while bought in automation", Stop::WhileBought, false, false, false, true, false, 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->alerts.clear();
        automation->reason.clear();
        log->log.records.clear();
        QFile::remove(pdfPath);
        flow.setLastShipmentErrored(false);
        host->automation = c.automation;
        setAutomationMode(c.automation);
        // Serial cases get no PDF target, and the serial path names a device that is not there;
        // other cases write the PDF or fail on the missing folder.
        flow.setPendingPrintInfoPropertiesForPDF(c.zebra ? QVariantMap()
                                                         : saveExtras(c.printable ? pdfPath : unwritable));
        defaults().setBool(c.zebra, QStringLiteral("zebraUseSerial"));
        defaults().setString(QStringLiteral("/dev/nonexistent-zebra"), QStringLiteral("zebraSerialPath"));
        // Requesting the stop inside the log write places it after the purchase and before the
        // label is drawn.
        log->onWrite = [&](const QVShipment &) {
            if (c.stop == Stop::WhileBought)
                requestProgramExit(0);
        };
        if (c.stop == Stop::Before)
            requestProgramExit(0);
        auto shipment = samplePriorityShipment();
        shipment->setTotalPrice(Decimal(795, -2));
        const bool printed = flow.printLocalIndicium(shipment, road(c.zebra ? QVEPL2Label : QVPlainPaperLabel, c.test));
        // Results are read before the next start is played, since its tellUnprintedPieces empties
        // the notices.
        const int alerts = int(dialogs->alerts.size());
        const QStringList kept = unprintedPieceNotices();
        const QString reason = automation->reason;
        // The next start.
        resetProgramExitForTesting();
        host->automation = false;
        setAutomationMode(false);
        dialogs->alerts.clear();
        tellUnprintedPieces();
        const QList<Alert> told = dialogs->alerts;
        tellUnprintedPieces();

        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(QFileInfo::exists(pdfPath), c.printed);
        // Every non-test piece is logged, printed or not.
        EXPECT_EQ(log->log.records.size(), c.test ? 0 : 1);
        EXPECT_EQ(alerts, c.alerts);
        // A reason is set exactly when the case ran in automation.
        EXPECT_EQ(reason.isEmpty(), !c.automation) << reason.toStdString();
        if (c.kept.isEmpty()) {
            EXPECT_TRUE(kept.isEmpty()) << kept.join(u'|').toStdString();
            EXPECT_TRUE(told.isEmpty());
            continue;
        }
        ASSERT_EQ(kept.size(), 1);
        // A notice is "Piece ", then the recipient after " to ", then the reason after a colon.
        EXPECT_TRUE(kept.first().startsWith(QStringLiteral("Piece "))) << kept.first().toStdString();
        EXPECT_TRUE(kept.first().contains(QStringLiteral(" to Grace Receiver: "))) << kept.first().toStdString();
        EXPECT_TRUE(kept.first().contains(c.kept)) << kept.first().toStdString();
        ASSERT_EQ(told.size(), 1) << "told once";
        EXPECT_EQ(told.first().messageText, QStringLiteral("A piece you paid for was not printed."));
        EXPECT_TRUE(told.first().informativeText.contains(QStringLiteral("It is in the mailing log")));
        EXPECT_EQ(told.first().informativeText.count(QStringLiteral("mailing log")), 1)
            << told.first().informativeText.toStdString();
        // The alert's text ends with the notice itself; the mailing log appears once, in the
        // alert's own sentence.
        EXPECT_TRUE(told.first().informativeText.endsWith(kept.first())) << told.first().informativeText.toStdString();
        // After both tellings nothing is kept, so the second had nothing left to tell.
        EXPECT_TRUE(unprintedPieceNotices().isEmpty());
    }
}

// The next start tells every piece kept in one alert, and keeps them while
// no alert can be shown (automation, or a stop again).
TEST_F(PrintFlowLocalRoadTest, TheNextStartTellsThePiecesKeptOnceAnAlertCanShow)
{
    struct Reset {
        ~Reset()
        {
            resetProgramExitForTesting();
            setAutomationMode(false);
        }
    } reset;
    keepUnprintedPieceNotice(QStringLiteral("Piece 1 to A: why"));
    keepUnprintedPieceNotice(QStringLiteral("Piece 2 to B: why"));
    // Neither in automation nor after a stop does tellUnprintedPieces show anything, and both
    // notices stay kept.
    setAutomationMode(true);
    tellUnprintedPieces();
    setAutomationMode(false);
    requestProgramExit(0);
    tellUnprintedPieces();
    resetProgramExitForTesting();
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    EXPECT_EQ(unprintedPieceNotices().size(), 2);
    // Once an alert can show, one alert tells both notices.
    tellUnprintedPieces();
    ASSERT_EQ(dialogs->alerts.size(), 1);
    // Two notices give the plural title; they follow the alert's sentence, each after a blank
    // line, in the order kept.
    EXPECT_EQ(dialogs->alerts.first().messageText, QStringLiteral("2 pieces you paid for were not printed."));
    EXPECT_TRUE(dialogs->alerts.first().informativeText.endsWith(
        QStringLiteral("They are in the mailing log: select them there and print them again.\n\nPiece 1 to A: "
                       "why\n\nPiece 2 to B: why")))
        << dialogs->alerts.first().informativeText.toStdString();
    EXPECT_TRUE(unprintedPieceNotices().isEmpty());
}

TEST_F(PrintFlowLocalRoadTest, ATestPrintAsksNoServerAndChangesNothing)
{
    window->shipment = confirmedLetter();
    // Snapshot of the window's piece, to show that the test print changed nothing on it.
    const QVariantMap before = window->shipment->dictionary();
    ASSERT_TRUE(flow.printLabelAsATest(true))
        << (dialogs->alerts.isEmpty() ? std::string() : dialogs->alerts.first().informativeText.toStdString());
    // No request, log entry, host call or window call: the test print runs entirely locally.
    EXPECT_TRUE(clients->requests.isEmpty());
    EXPECT_TRUE(log->log.records.isEmpty());
    EXPECT_TRUE(host->calls.isEmpty()); // no balance refresh
    EXPECT_TRUE(window->calls.isEmpty());
    EXPECT_EQ(window->shipment->dictionary(), before);
    // lastPrintCopy is the piece actually printed; it carries QVSampleConfirmNumber although the
    // letter had none.
    ASSERT_TRUE(flow.lastPrintCopy());
    EXPECT_EQ(shipmentText(*flow.lastPrintCopy(), QVUSPSShipmentConfirmKey), QVSampleConfirmNumber);
    // The test label still goes to the PDF.
    EXPECT_TRUE(QFileInfo::exists(pdfPath));
    EXPECT_FALSE(flow.lastShipmentErrored());
}

TEST_F(PrintFlowLocalRoadTest, ThePaidPieceIsLoggedBeforeItsIndiciumIsDrawn)
{
    // An indicium no PDF417 symbol can hold: bought, logged, then not drawn.
    clients->indicium = QByteArray(4000, 'x');
    QStringList order;
    // The purchase hook and the log hook append to one list, so their order is checked directly.
    clients->onIndicium = [&] { order << QStringLiteral("bought"); };
    log->onWrite = [&](const QVShipment &) { order << QStringLiteral("logged"); };
    auto shipment = samplePriorityShipment();
    shipment->setTotalPrice(Decimal(795, -2));
    EXPECT_FALSE(flow.printLocalIndicium(shipment, road(QVPlainPaperLabel, false)));
    // Bought, then logged; drawing fails after both, so no PDF exists and the alert says the piece
    // was logged.
    EXPECT_EQ(order, (QStringList{QStringLiteral("bought"), QStringLiteral("logged")}));
    EXPECT_TRUE(flow.lastShipmentErrored());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_TRUE(dialogs->alerts.first().informativeText.contains(QStringLiteral("the piece logged")));
    EXPECT_FALSE(QFileInfo::exists(pdfPath));

    // A refused purchase logs nothing.
    clients->refuseIndicium = true;
    log->log.records.clear();
    // With refuseIndicium set the fake still records the request, but no shipment is logged.
    EXPECT_FALSE(flow.printLocalIndicium(samplePriorityShipment(), road(QVPlainPaperLabel, false)));
    EXPECT_TRUE(log->log.records.isEmpty());
    // Without automation the refusal ends with "Error -12", a blank line and the client's text.
    EXPECT_TRUE(dialogs->alerts.last().informativeText.endsWith(QStringLiteral("Error -12\n\nThe server is not "
                                                                               "answering.")));

    // A refusal whose code has no known text is said all the same.
    clients->error = {QStringLiteral("101"), QString()};
    // Alerts are counted from here, since earlier ones remain in the list.
    const qsizetype shown = dialogs->alerts.size();
    EXPECT_FALSE(flow.printLocalIndicium(samplePriorityShipment(), road(QVPlainPaperLabel, false)));
    ASSERT_EQ(dialogs->alerts.size(), shown + 1);
    // Code 101 with no text still yields "Error 101".
    EXPECT_TRUE(dialogs->alerts.last().informativeText.contains(QStringLiteral("Error 101")));
    EXPECT_TRUE(log->log.records.isEmpty());

    // An empty reply leaves the client no error to give: the failure is said
    // all the same, never taken for the user's cancel.
    clients->error = {};
    EXPECT_FALSE(flow.printLocalIndicium(samplePriorityShipment(), road(QVPlainPaperLabel, false)));
    ASSERT_EQ(dialogs->alerts.size(), shown + 2);
    // With no error at all, the alert still ends with a sentence of its own.
    EXPECT_TRUE(dialogs->alerts.last().informativeText.endsWith(QStringLiteral("The server sent no usable reply.")))
        << dialogs->alerts.last().informativeText.toStdString();
    EXPECT_TRUE(log->log.records.isEmpty());
}

TEST_F(PrintFlowLocalRoadTest, ALabelTypeWithoutLayoutIsAnErrorAndSkipsTheAfterPrintActions)
{
    // A label type for which no layout exists.
    defaults().setString(QStringLiteral("QVUnknownLabel"), QStringLiteral("printerLabel"));
    // Go flag and callback URL are set beforehand, so any after-print step would show up in the
    // window calls or the callbacks.
    flow.setCurrentShipmentIsGo(true);
    automation->callbacks.clear();
    flow.setPendingCallbackURL(QUrl(QStringLiteral("http://127.0.0.1:9/done")));
    EXPECT_FALSE(flow.printLabelAsATest(false));
    EXPECT_TRUE(flow.lastShipmentErrored());
    EXPECT_TRUE(clients->requests.isEmpty());
    EXPECT_TRUE(automation->callbacks.isEmpty());
    EXPECT_TRUE(window->calls.isEmpty());
    // One alert, and no request or callback: the failure comes before anything is bought.
    EXPECT_EQ(dialogs->alerts.size(), 1);
}

// ---- After printing ----------------------------------------------------------------------

TEST_F(PrintFlowLocalRoadTest, TheCallbackCarriesThePackageInItsOrder)
{
    // A printed copy carrying what the callback reports: price 8.95, piece count 77, print and
    // ship dates, invoice, insurance fee and a rubber stamp.
    auto copy = samplePriorityShipment();
    copy->setObject(QStringLiteral("8.95"), QVShipmentPriceKey);
    copy->setObject(QStringLiteral("77"), QVUSPSShipmentRHOPieceCountKey);
    copy->setObject(QDateTime(QDate(2014, 3, 5), QTime(14, 7, 9)), QVShipmentPrintDateKey);
    copy->setObject(QDateTime(QDate(2014, 3, 6), QTime(9, 0)), QVShipmentShipDateKey);
    copy->setObject(QStringLiteral("INV-1"), QVShipmentInvoiceNumberKey);
    copy->setObject(QVUSPSShipmentTolvaneInsuranceType, QVUSPSShipmentInsuranceTypeKey);
    copy->setObject(QStringLiteral("1.65"), QVUSPSShipmentInsurancePriceKey);
    copy->setObject(QStringLiteral("Fragile"), QStringLiteral("RubberStamp2"));
    const QString xml = QVPrintFlow::callbackPackageXML(*copy, QStringLiteral("grace@example.com"));
    QStringList names;
    QXmlStreamReader reader(xml);
    // depth counts open elements; a start at depth 2 is a child of the root, so only the package's
    // own fields are collected, in document order.
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && ++depth == 2)
            names << reader.name().toString();
        else if (reader.isEndElement())
            --depth;
    }
    ASSERT_FALSE(reader.hasError());
    // The field order the callback keeps.
    EXPECT_EQ(names,
              (QStringList{"Status", "PIC", "FinalPostage", "TransactionID", "TransactionDateTime", "PostmarkDate",
                           "ReferenceID", "Description", "WeightOz", "Zone", "InsuranceFee", "RubberStamp2", "ToEMail",
                           "ToAddress", "ToName"}));

    window->email = QStringLiteral("grace@example.com");
    flow.setPendingCallbackURL(QUrl(QStringLiteral("http://127.0.0.1:9/done")));
    // A paid print that is not a test, with a callback URL pending.
    flow.afterPrint(*copy, false, true);
    ASSERT_EQ(automation->callbacks.size(), 1);
    const QVariantMap pairs = automation->callbacks.first().pairs;
    EXPECT_EQ(automation->callbacks.first().url, QStringLiteral("http://127.0.0.1:9/done"));
    // Sent as a GET with the package fields as its pairs.
    EXPECT_EQ(automation->callbacks.first().method, QStringLiteral("GET"));
    EXPECT_EQ(pairs.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    EXPECT_EQ(pairs.value(QStringLiteral("PIC")).toString(), QStringLiteral("9205590100130471010801"));
    // FinalPostage is the copy's price, 8.95, not the window's 7.95 total.
    EXPECT_EQ(pairs.value(QStringLiteral("FinalPostage")).toString(), QStringLiteral("8.95"));
    EXPECT_EQ(pairs.value(QStringLiteral("TransactionID")).toString(), QStringLiteral("77"));
    // The print date as yyyyMMddHHmmss, the ship date as yyyyMMdd.
    EXPECT_EQ(pairs.value(QStringLiteral("TransactionDateTime")).toString(), QStringLiteral("20140305140709"));
    EXPECT_EQ(pairs.value(QStringLiteral("PostmarkDate")).toString(), QStringLiteral("20140306"));
    EXPECT_EQ(pairs.value(QStringLiteral("InsuranceFee")).toString(), QStringLiteral("1.65"));
    EXPECT_EQ(pairs.value(QStringLiteral("ToName")).toString(), QStringLiteral("Grace Receiver"));
    // The URL is used once and cleared; the paid piece also refreshes the account status.
    EXPECT_FALSE(flow.pendingCallbackURL());
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("refreshTolvaneStatus")});
}

namespace {
// Records each completed sale as "complete <store> <orders joined by commas> <number>" and each
// removed order by id.
class RecordingWebStore final : public QVPrintingWebStoreServices
{
public:
    QStringList calls;
    void completeSales(const QString &store, const QStringList &orders, const QString &number) override
    {
        calls << QStringLiteral("complete %1 %2 %3").arg(store, orders.join(QLatin1Char(',')), number);
    }
    void removeOrderWithId(const QString &order) override { calls << QStringLiteral("remove ") + order; }
};
} // namespace

TEST_F(PrintFlowLocalRoadTest, WebStoreOrdersAreCompletedRemovedAndTheFormCleared)
{
    auto webStore = std::make_shared<RecordingWebStore>();
    // Installed for this test only and cleared right after afterPrint, before any expectation can
    // fail.
    setPrintingWebStoreServices(webStore);
    auto copy = samplePriorityShipment();
    copy->setObject(QStringList{QStringLiteral("A-1"), QStringLiteral("A-2")},
                    QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey);
    copy->setObject(QStringLiteral("store-9"), QVUSPSShipmentRHOWebStoreIdKey);
    // Clearing dimensions after print is turned on; it shows in the last two window calls.
    defaults().setBool(true, QVClearDimensionsAfterPrintKey);
    flow.setCurrentShipmentIsGo(true);
    flow.afterPrint(*copy, false, true);
    setPrintingWebStoreServices(nullptr);
    // The store is told once, with both orders and the tracking number, then each order is
    // removed.
    EXPECT_EQ(webStore->calls,
              (QStringList{QStringLiteral("complete store-9 A-1,A-2 9205590100130471010801"),
                           QStringLiteral("remove A-1"), QStringLiteral("remove A-2")}));
    // Window calls in order: tracking number, removal of the three web-store keys, defaults,
    // master window, new package with focus, cleared fields, then the rectangular and machinable
    // settings.
    EXPECT_EQ(window->calls,
              (QStringList{QStringLiteral("setCurrentPICCode 9205590100130471010801"),
                           QStringLiteral("remove ") + QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey,
                           QStringLiteral("remove ") + QVUSPSShipmentRHOWebStoreIdKey,
                           QStringLiteral("remove ") + QVUSPSShipmentRHOWebStoreNameKey,
                           QStringLiteral("setShipmentDefaults"), QStringLiteral("showMasterWindow"),
                           QStringLiteral("newPackage focus=1"), QStringLiteral("clearAllFields"),
                           QStringLiteral("set ") + QVShipmentRectangularKey,
                           QStringLiteral("set ") + QVUSPSShipmentMachinableKey}));
    // After print the go flag is cleared, and no server request is made.
    EXPECT_FALSE(flow.currentShipmentIsGo());
    EXPECT_TRUE(clients->requests.isEmpty());
}

TEST_F(PrintFlowLocalRoadTest, APieceWithoutPostageIsReportedAndTheTestPrintOnlyClearsTheError)
{
    auto copy = samplePriorityShipment();
    flow.setLastShipmentErrored(true);
    // afterPrint(copy, true, true) is a test print: it clears the error flag and touches no
    // window.
    flow.afterPrint(*copy, true, true);
    EXPECT_FALSE(flow.lastShipmentErrored());
    EXPECT_TRUE(window->calls.isEmpty());

    // A real print without postage sends a receipt and refreshes no status.
    flow.afterPrint(*copy, false, false);
    EXPECT_EQ(clients->requests, QStringList{QStringLiteral("receipt")});
    EXPECT_TRUE(host->calls.isEmpty()); // no balance refresh without postage
}

TEST_F(PrintFlowLocalRoadTest, AZebraLabelIsLoggedBeforeItsStreamGoesOut)
{
    // A pseudo-terminal pair stands in for the serial printer: the flow writes to the slave path
    // and the test reads from the other side.
    PtyPair pty;
    ASSERT_TRUE(pty.isValid());
    setSerialPortList(nullptr);
    defaults().setBool(true, QStringLiteral("zebraUseSerial"));
    defaults().setString(pty.slavePath(), QStringLiteral("zebraSerialPath"));
    // No PDF target, so the label goes out as a serial stream.
    flow.setPendingPrintInfoPropertiesForPDF({});
    bool loggedFirst = false;
    // Reading the terminal inside the log write finds nothing if the stream has not yet been sent.
    log->onWrite = [&](const QVShipment &) { loggedFirst = pty.read(50).isEmpty(); };
    auto shipment = samplePriorityShipment();
    shipment->setTotalPrice(Decimal(795, -2));
    ASSERT_TRUE(flow.printLocalIndicium(shipment, road(QVEPL2Label, false)));
    EXPECT_TRUE(loggedFirst);
    // Afterwards the stream has arrived; it contains "P1".
    EXPECT_TRUE(pty.read(400).contains("P1"));
    // On QVEPL2Label stock the domestic number is asked for before the purchase.
    EXPECT_EQ(clients->requests, (QStringList{QStringLiteral("domesticNumber"), QStringLiteral("indicium")}));
    ASSERT_EQ(log->log.records.size(), 1);
    // The piece count 77 the fake wrote at purchase is in the log record.
    EXPECT_EQ(log->log.records.first().value(QVUSPSShipmentRHOPieceCountKey).toString(), QStringLiteral("77"));
}

TEST_F(PrintFlowLocalRoadTest, ThePostPrintProgramRunsAndAFailureIsShown)
{
    struct Case {
        const char *name;
        QByteArray script; // empty: no such file
        bool automationOnly;
        QString alert; // empty: none
    };
    // A script exiting 0 shows nothing; exit 3 shows that it failed; a path with no file shows
    // that it could not be loaded; a failing script limited to automation shows nothing at the
    // screen.
    const QList<Case> cases{
        {"succeeds", "#!/bin/sh\nexit 0\n", false, QString()},
        {"fails", "#!/bin/sh\necho broken pipe\nexit 3\n", false, QStringLiteral("The post-print script failed.")},
        {"missing", QByteArray(), false, QStringLiteral("The post-print script could not be loaded.")},
        {"for automation only", "#!/bin/sh\nexit 3\n", true, QString()},
    };
    defaults().setBool(true, QVUseScriptPostProcessKey);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One script per case in the temporary folder, named after the case.
        const QString path = dir.filePath(QStringLiteral("post-%1.sh").arg(c.name));
        if (!c.script.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.script);
            file.close();
            // Owner read, write and execute, so the script can run.
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The missing case still gets a path, just with no file at it.
        defaults().setString(path, QVScriptPostProcessKey);
        defaults().setBool(c.automationOnly, QVPostProcessScriptAutomationOnlyKey);
        dialogs->alerts.clear();
        // A paid, non-test print runs the post-print script.
        flow.afterPrint(*samplePriorityShipment(), false, true);
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(dialogs->alerts.isEmpty());
        } else {
            ASSERT_EQ(dialogs->alerts.size(), 1);
            EXPECT_EQ(dialogs->alerts.first().messageText, c.alert);
            // The alert names the script's path.
            EXPECT_TRUE(dialogs->alerts.first().informativeText.contains(path));
        }
    }
}
