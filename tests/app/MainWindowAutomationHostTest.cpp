// The main window as the XML automation asks for it (mainWindowHost()) in
// the assembled program: the program's one registration function, the
// application delegate and its real main window. The destination box takes
// a text as typing it would, the four Priority Mail Express boxes are the
// window's own, re-pricing reaches the window's shipment, the print and its
// error flag are the window's print flow, and the address-correction error
// is the client's.
#include "app/mainwindow/MasterController.h"
#include "app/mainwindow/MasterWindow.h"
#include "app/shell/ApplicationWiring.h"
#include "app/shell/ProgramRegistration.h"
#include "app/shell/QVXController.h"
#include "model/QVAddress.h"
#include "model/QVShipment.h"
#include "model/QVWeight.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "printing/flow/QVPrintFlow.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "rateengine/RateEngine.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/QVCommandCenter.h"
#include "services/QVPostageServerAccount.h"
#include "services/QVRHOLabelServerCommandCenter.h"
#include "services/QVServicesDefaultsKeys.h"
#include "services/usps/QVGLZCommandCenter.h"
#include "sources/QVWebStoreOrders.h"

#include "AssembledProgramFixture.h"
#include "FakeAddressCorrectionServer.h"
#include "RecordingDialogs.h"
#include "RecordingUrlOpener.h"
#include "model/QVShipmentAwaitsWeight.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDialog>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Box = QVMainWindowHost::ExpressMailBox;

class SignedInAccount final : public QVPostageServerAccount
{
public:
    QString userid() override { return QStringLiteral("1234567"); }
    QString password() override { return QStringLiteral("secret"); }
    bool testServer() override { return false; }
    QString websiteServerName() override { return QString(); }
};

class MainWindowAutomationHost : public tolvane::test::AssembledProgramFixture
{
protected:
    void SetUp() override
    {
        UserDefaults::resetStandardUserDefaults();
        ASSERT_NO_FATAL_FAILURE(registerProgram());
        // The address-correction client sends to the local service.
        QVGLZCommandCenter::setGLZAPIForTesting(std::nullopt);
        setHttpCAFile(tolvane::test::LocalHttpServer::testCertificateAuthorityFile());
        setPostageServerAccount(std::make_shared<SignedInAccount>());
        ASSERT_TRUE(service.isListening());
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.setString(service.host(), QVLabelServiceServerDefaultsKey);
        defaults.setString(QStringLiteral("7654321"), QVRHOUserDefaultsKey);
        // The ZIP Code the pieces are mailed from.
        defaults.setString(QStringLiteral("02134"), QStringLiteral("mailedFromZIP5"));
        QVGLZCommandCenter::commandCenter()->setRequestTimeoutMilliseconds(10000);

        ASSERT_NO_FATAL_FAILURE(launch());
        window = dynamic_cast<MasterWindow *>(app->mainWindow());
        ASSERT_TRUE(window);
        host = mainWindowHost();
        ASSERT_TRUE(host);
    }
    void TearDown() override
    {
        host.reset();
        quit();
        setPostageServerAccount(nullptr);
        setHttpCAFile(QString());
    }

    MasterController &controller() { return window->controller(); }
    // A confirmed domestic destination.
    static QVAddress confirmedAddress()
    {
        QVAddress address;
        address.setName(QStringLiteral("ADA LOVELACE"));
        address.setStreet(QStringLiteral("1 MAIN ST"));
        address.setCity(QStringLiteral("NEW YORK"));
        address.setState(QStringLiteral("NY"));
        address.setZIP5(QStringLiteral("10001"));
        return address;
    }
    // A First-Class letter of the weight in ounces to the confirmed
    // destination, priced as it is stored.
    void priceALetter(const QString &ounces)
    {
        host->setToAddress(confirmedAddress());
        host->setCurrentShipmentProperty(QVUSPSFirstClassMail, QVUSPSShipmentRateClassKey);
        host->setCurrentShipmentProperty(QVUSPSLetterSize, QVUSPSShipmentSizeKey);
        host->setCurrentShipmentProperty(QVOunceUnitString, QVShipmentWeightUnitKey);
        host->setCurrentShipmentProperty(ounces, QVShipmentWeightNumberKey);
    }

    tolvane::test::FakeAddressCorrectionServer service;
    MasterWindow *window = nullptr;
    std::shared_ptr<QVMainWindowHost> host;
};

} // namespace

// The text goes into the box and the box's text-changed rule runs: a
// destination that no longer matches the box loses its verified status and
// its vCard; the window shows the text once it is redisplayed.
TEST_F(MainWindowAutomationHost, TheDestinationTextRunsTheBoxsTextChangedRule)
{
    // A shippable piece to a confirmed destination: the box shows it as
    // valid.
    priceALetter(QStringLiteral("1"));
    const QVAddress confirmed = confirmedAddress();
    host->setToAddress(confirmed);
    ASSERT_EQ(controller().form().text(FormControl::ToAddressStatus), QStringLiteral("Valid"));
    ASSERT_TRUE(controller().form().field(FormControl::DragView).enabled);

    // Another text: the destination no longer matches the box.
    const QString other = QStringLiteral("Grace Hopper\n2 Elm St\nArlington VA 22201");
    host->setDestinationText(other);
    EXPECT_EQ(controller().form().text(FormControl::ToAddress), other);
    EXPECT_EQ(controller().form().text(FormControl::ToAddressStatus), QStringLiteral("Invalid"));
    EXPECT_FALSE(controller().form().field(FormControl::DragView).enabled);
    host->displayWindow();
    auto *box = window->findChild<QTextEdit *>(QStringLiteral("toTextBoxEntry"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->toPlainText(), other);

    // The destination's own text again: valid once more.
    host->setDestinationText(confirmed.formattedAddress());
    EXPECT_EQ(controller().form().text(FormControl::ToAddressStatus), QStringLiteral("Valid"));
    EXPECT_TRUE(controller().form().field(FormControl::DragView).enabled);
    host->displayWindow();
    EXPECT_EQ(box->toPlainText(), confirmed.formattedAddress());
}

// Each of the four boxes is its own check box of the window, read back as
// the print flow reads the Priority Mail Express options.
TEST_F(MainWindowAutomationHost, TheFourExpressMailBoxesAreTheWindowsCheckBoxes)
{
    const struct {
        Box box;
        const char *checkBox;
        QString optionKey;
    } cases[] = {
        {Box::SignatureRequired, "expressWaiverOfSignatureCheckbox", QVUSPSShipmentExpressMailSignatureRequiredKey},
        {Box::SaturdayDelivery, "expressSaturdayCheckbox", QVUSPSShipmentExpressMailSaturdayDeliveryKey},
        {Box::SundayDelivery, "expressSundayCheckbox", QVUSPSShipmentExpressMailSundayDeliveryKey},
        {Box::HolidayDelivery, "expressHolidayCheckbox", QVUSPSShipmentExpressMailHolidayDeliveryKey},
    };
    const size_t count = std::size(cases);
    for (const bool on : {true, false}) {
        for (const auto &c : cases)
            host->setExpressMailBox(c.box, !on);
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(cases[i].checkBox);
            host->setExpressMailBox(cases[i].box, on);
            EXPECT_EQ(host->expressMailBox(cases[i].box), on);
            EXPECT_EQ(host->expressOptionsDictionary().value(cases[i].optionKey).toBool(), on);
            host->displayWindow();
            auto *widget = window->findChild<QCheckBox *>(QString::fromLatin1(cases[i].checkBox));
            ASSERT_TRUE(widget);
            EXPECT_EQ(widget->isChecked(), on);
            // The boxes not set yet are left as they were.
            for (size_t later = i + 1; later < count; ++later)
                EXPECT_EQ(host->expressMailBox(cases[later].box), !on) << cases[later].checkBox;
        }
    }
}

// A change stored without re-pricing is priced once the window is asked to.
TEST_F(MainWindowAutomationHost, UpdatePricingRepricesTheWindowsShipment)
{
    const std::shared_ptr<QVShipment> shipment = host->currentShipment();
    ASSERT_TRUE(shipment);
    ASSERT_EQ(shipment, controller().currentShipment());
    priceALetter(QStringLiteral("1"));
    const Decimal oneOunce = shipment->totalPrice();
    ASSERT_GT(oneOunce, Decimal::zero());
    shipment->setObject(QStringLiteral("3"), QVShipmentWeightNumberKey, false);
    EXPECT_EQ(shipment->totalPrice(), oneOunce);
    host->updatePricing();
    const Decimal threeOunces = shipment->totalPrice();
    EXPECT_GT(threeOunces, oneOunce);
    // The same as a store that re-prices gives.
    priceALetter(QStringLiteral("1"));
    priceALetter(QStringLiteral("3"));
    EXPECT_EQ(shipment->totalPrice(), threeOunces);
}

// The print is the window's print flow: a piece that cannot go (an empty
// window) is not printed and the flow's error flag, which the automation
// reads and clears through the window, is set.
TEST_F(MainWindowAutomationHost, ThePrintAndItsErrorFlagAreTheWindowsPrintFlow)
{
    tolvane::QVPrintFlow &flow = controller().printFlow();
    host->setLastShipmentErrored(true);
    EXPECT_TRUE(flow.lastShipmentErrored());
    EXPECT_TRUE(host->lastShipmentErrored());
    host->setLastShipmentErrored(false);
    EXPECT_FALSE(flow.lastShipmentErrored());
    EXPECT_FALSE(host->lastShipmentErrored());

    const std::shared_ptr<QVPrintFlowHost> delegate = printFlowHost();
    ASSERT_TRUE(delegate);
    delegate->setAutomation(true);
    for (const bool test : {true, false}) {
        host->setLastShipmentErrored(false);
        EXPECT_FALSE(host->printLabelAsATest(test)) << test;
        EXPECT_TRUE(flow.lastShipmentErrored()) << test;
        EXPECT_TRUE(host->lastShipmentErrored()) << test;
    }
    delegate->setAutomation(false);
}

// The error of a refused standardisation is the address-correction
// client's own description.
TEST_F(MainWindowAutomationHost, TheAddressCorrectionErrorIsTheClients)
{
    EXPECT_EQ(host->addressCorrectionErrorDescription(), QString());
    service.setRawReply(QByteArray());
    host->setDestinationText(QStringLiteral("Ada Lovelace\n1 Main St\nNew York NY 10001"));
    EXPECT_FALSE(host->standardizeTextBoxAddress(false));
    EXPECT_EQ(host->addressCorrectionErrorDescription(), QStringLiteral("Addrelle response was empty."));
    EXPECT_EQ(host->addressCorrectionErrorDescription(), QVGLZCommandCenter::commandCenter()->lastErrorDescription());
}

// A web-store order that gives no weight (none, zero, a text that is no
// number), shipped after Ada's 3-ounce letter: the piece shows no weight and
// no price, the seller is told in words of their own (no element name), and
// the print is refused until a weight is typed, which prices it; an order
// with a weight is priced at it, as before.
TEST_F(MainWindowAutomationHost, AWebStoreOrderWithoutAWeightWaitsForTheSellerToWeighIt)
{
    auto order = [](const QString &id, const QString &name, const QVariant &weight) {
        QVariantMap record{
            {QStringLiteral("MarketplaceOrderId"), id},
            {QStringLiteral("WebStoreId"), QStringLiteral("S1")},
            {QStringLiteral("ToAddress"),
             QVariantMap{{QStringLiteral("Name"), name},
                         {QStringLiteral("Address1"), QStringLiteral("1 LUDLOW ST")},
                         {QStringLiteral("City"), QStringLiteral("DAYTON")},
                         {QStringLiteral("State"), QStringLiteral("OH")},
                         {QStringLiteral("PostalCode"), QStringLiteral("45402")},
                         {QStringLiteral("Country"), QStringLiteral("US")}}},
            {QStringLiteral("UspsShippingMethod"),
             QVariantMap{{QStringLiteral("UspsMailClass"), QStringLiteral("First-Class Mail")},
                         {QStringLiteral("PackageType"), QStringLiteral("Letter")}}},
        };
        if (weight.isValid())
            record.insert(QStringLiteral("Weight"), weight);
        return record;
    };
    auto ship = [&](const QVariantMap &record) {
        const auto result = webStoreShipmentForOrders({record}, {});
        const auto *shipment = std::get_if<QVWebStoreShipment>(&result);
        return shipment && processWebStoreShipment(*shipment);
    };
    auto alertTexts = [&] {
        QStringList texts;
        for (const Alert &alert : (*dialogs)->alerts)
            texts << alert.messageText + QLatin1Char('\n') + alert.informativeText;
        return texts.join(QStringLiteral("\n--\n"));
    };
    const FormComboBox &weightBox = controller().form().weight();

    const struct {
        const char *name;
        QVariant weight; // invalid: the order has no Weight element
        bool weighed;
    } cases[] = {
        {"3 ounces", QStringLiteral("3"), true},
        {"no weight", QVariant(), false},
        {"an empty weight", QStringLiteral(""), false},
        {"zero", QStringLiteral("0"), false},
        {"a text that is no number", QStringLiteral("heavy"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        (*dialogs)->alerts.clear();
        ASSERT_TRUE(ship(order(QStringLiteral("A-1"), QStringLiteral("ADA LOVELACE"), QStringLiteral("3"))))
            << alertTexts().toStdString();
        const std::shared_ptr<QVShipment> shipment = host->currentShipment();
        ASSERT_TRUE(shipment);
        const Decimal adasPrice = shipment->totalPrice();
        const QString adasWeight = weightBox.text;
        ASSERT_GT(adasPrice, Decimal::zero());
        ASSERT_FALSE(adasWeight.isEmpty());

        EXPECT_EQ(ship(order(QStringLiteral("G-2"), QStringLiteral("Grace Hopper"), c.weight)), c.weighed);
        const std::shared_ptr<QVShipment> grace = host->currentShipment();
        ASSERT_TRUE(grace);
        EXPECT_EQ(grace->objectForKey(QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey).toStringList(),
                  QStringList{QStringLiteral("G-2")});
        if (c.weighed) {
            EXPECT_EQ(weightBox.text, adasWeight);
            EXPECT_EQ(grace->totalPrice(), adasPrice);
            EXPECT_TRUE((*dialogs)->alerts.isEmpty()) << alertTexts().toStdString();
            continue;
        }
        // No weight shown or stored, no price.
        EXPECT_EQ(weightBox.text, QString());
        EXPECT_FALSE(grace->objectForKey(QVShipmentWeightNumberKey).isValid());
        EXPECT_TRUE(grace->totalPrice().isZero()) << grace->totalPrice().toString().toStdString();
        EXPECT_NE(controller().form().text(FormControl::RateTotalPostage),
                  QStringLiteral("$%1").arg(adasPrice.toString()));
        // Told once, in the seller's words.
        ASSERT_EQ((*dialogs)->alerts.size(), 1) << alertTexts().toStdString();
        EXPECT_EQ((*dialogs)->alerts.at(0).messageText, QStringLiteral("Grace Hopper's order has no weight."));
        EXPECT_EQ((*dialogs)->alerts.at(0).informativeText,
                  QStringLiteral("Weigh the package, or type its weight, before printing."));

        // The print is refused with the same words, before anything is
        // bought.
        (*dialogs)->alerts.clear();
        host->setLastShipmentErrored(false);
        EXPECT_FALSE(host->printLabelAsATest(false));
        EXPECT_TRUE(host->lastShipmentErrored());
        ASSERT_EQ((*dialogs)->alerts.size(), 1) << alertTexts().toStdString();
        EXPECT_EQ((*dialogs)->alerts.at(0).messageText, QStringLiteral("Grace Hopper's order has no weight."));
        EXPECT_FALSE(alertTexts().contains(QStringLiteral("WeightOz")));
        EXPECT_FALSE(alertTexts().contains(QStringLiteral("SCALEWEIGHT")));

        // Nothing typed (or a text that is no weight) leaves it waiting.
        controller().form().weight().text = QStringLiteral("  ");
        controller().packagePropertiesChanged(FormControl::Weight);
        host->updateWindow();
        EXPECT_EQ(weightBox.text, QString());
        EXPECT_TRUE(host->currentShipment()->totalPrice().isZero());

        // A weight typed: the piece is priced at it.
        controller().form().weight().text = QStringLiteral("3");
        controller().packagePropertiesChanged(FormControl::Weight);
        host->updateWindow();
        EXPECT_EQ(weightBox.text, adasWeight);
        EXPECT_EQ(host->currentShipment()->totalPrice(), adasPrice);
        EXPECT_FALSE(host->currentShipment()->objectForKey(QVShipmentAwaitsWeightKey).toBool());
    }
}
