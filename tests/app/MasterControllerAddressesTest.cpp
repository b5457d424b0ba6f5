// MasterController's destination box and new shipments, with the real
// address-correction client against the fake address-correction service
// (its requests counted): the destination road (known text, international
// last lines, upper case, accents, the Japanese rule, return codes and their
// sheets, the program's own URLs), the batch preflight, the Return and Tab
// keys, the entry points and the vCard drag view's actions.
#include "app/mainwindow/MasterControllerWiring.h"
#include "model/QVAddressParsing.h"
#include "model/QVCountry.h"
#include "platform/NotificationCenter.h"
#include "model/VCard.h"
#include "rateengine/RateCountries.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "platform/HttpClient.h"
#include "printing/flow/QVPrintFlow.h"
#include "services/QVCommandCenter.h"
#include "services/QVPostageServerAccount.h"
#include "services/QVRHOLabelServerCommandCenter.h"
#include "services/usps/QVGLZCommandCenter.h"

#include "AddressCorrectionFixture.h"
#include "RecordingDialogs.h"
#include "RecordingUrlOpener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace master_test;
using namespace tolvane::test;

namespace {

class AddressBoxTest : public AddressCorrectionTest
{
protected:
    void SetUp() override
    {
        AddressCorrectionTest::SetUp();
        const std::string resources = std::string(TOLVANE_SOURCE_DIR) + "/resources/";
        ASSERT_EQ(LoadCountry2013FileAtPath((resources + "country2013.dat").c_str()), 1);
        ASSERT_EQ(LoadCountryAliasFileAtPath((resources + "country-aliases.txt").c_str()), 1);
        ASSERT_NO_FATAL_FAILURE(useAddressCorrectionService());
        ownAddressBoxes = true;
        defaults().setString(QVUSPSIntlPriorityMailIntl, QStringLiteral("intlRateClass"));
        start();
        typeWeight(QStringLiteral("1"));
    }
    qsizetype requests() const { return service.received().size(); }
    bool standardize(const QString &text, bool forPrinting = false)
    {
        const bool result = controller->standardizeAddressString(text, false, forPrinting);
        settle();
        return result;
    }
    void reply(int code)
    {
        service.setResponseElements(QStringLiteral("<ReturnCode>%1</ReturnCode><AddrLine1>1 MAIN ST</AddrLine1>"
                                                   "<City>NEW YORK</City><State>NY</State><ZIP5>10001</ZIP5>")
                                        .arg(code)
                                        .toUtf8());
    }
    static QString domesticText() { return QStringLiteral("Ada Lovelace\n1 Main St\nNew York NY 10001"); }

    DialogsScope dialogs;
};

TEST_F(AddressBoxTest, DestinationTextsTakeTheirRoads)
{
    struct Case {
        const char *what;
        QString text;
        bool uppercase;
        bool result;
        qsizetype requests;
        QString country; // empty: domestic
        QString name;
        QStringList lines;
    } cases[] = {
        {"an unknown last line goes to the service even with two lines",
         QStringLiteral("1 Main St\nNew York NY 10001"),
         false,
         true,
         1,
         QString(),
         QString(),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        service.answerFromRequest();
        const qsizetype before = requests();
        defaults().setBool(c.uppercase, QStringLiteral("uppercaseAddresses"));
        controller->setToAddress(QVAddress());
        EXPECT_EQ(standardize(c.text), c.result);
        EXPECT_EQ(requests() - before, c.requests);
        const QVAddress &to = controller->toAddress();
        if (c.country.isEmpty()) {
            EXPECT_TRUE(to.isDomestic());
            EXPECT_EQ(to.ZIP5(), QStringLiteral("10001"));
        } else {
            EXPECT_EQ(to.country(), c.country);
            EXPECT_EQ(to.name(), c.name);
            EXPECT_EQ(to.internationalAddressLines().value_or(QStringList()), c.lines);
        }
    }
    // The service got the upper-cased text.
    defaults().setBool(true, QStringLiteral("uppercaseAddresses"));
    controller->setToAddress(QVAddress());
    EXPECT_TRUE(standardize(QStringLiteral("ada\n1 main st\nnew york ny 10001")));
    ASSERT_TRUE(service.lastReceived());
    EXPECT_TRUE(service.lastReceived()->fields.values().contains(QStringLiteral("1 MAIN ST")));
    EXPECT_EQ(controller->toAddress().name(), QStringLiteral("ADA"));
}

// International destinations with a priced piece: the fixture's country
// rules (CANADA offers Priority Mail International in price group 1) and the
// international rate classes, so the shipment has a price from the engine's
// own tables.
class InternationalAddressBoxTest : public AddressBoxTest
{
protected:
    // The text typed into the destination box, then checked (the form's
    // own check after a change reads the box again).
    bool standardizeBox(const QString &text, bool forPrinting = false)
    {
        form().setText(FormControl::ToAddress, text);
        const bool result = controller->standardizeTextBoxAddress(false, forPrinting);
        settle();
        return result;
    }
    void SetUp() override
    {
        AddressBoxTest::SetUp();
        ASSERT_EQ(LoadCountry2013FileAtPath(TOLVANE_SOURCE_DIR "/tests/rates/data/countries-fixture.dat"), 1);
        NotificationCenter::defaultCenter().post(QVCountryListDidChangeNotification);
        installInternationalRateProvider();
    }
    void TearDown() override
    {
        AddressBoxTest::TearDown();
        LoadCountry2013FileAtPath(TOLVANE_SOURCE_DIR "/resources/country2013.dat");
        NotificationCenter::defaultCenter().post(QVCountryListDidChangeNotification);
    }
};

TEST_F(InternationalAddressBoxTest, ACountryOnTheLastLineMakesAPricedInternationalPiece)
{
    const struct {
        const char *what;
        QString text;
        bool uppercase;
        QString name;
        QStringList lines;
    } cases[] = {
        {"two lines ending in lower case",
         QStringLiteral("Jean Tremblay\ncanada"),
         false,
         QStringLiteral("Jean Tremblay"),
         {}},
        {"accents become plain letters",
         QString::fromUtf8("Zoé Roy\n1 rue Saint-Denis\nMontréal QC H2X 1K4\nCanada"),
         false,
         QStringLiteral("Zoe Roy"),
         {QStringLiteral("1 rue Saint-Denis"), QStringLiteral("Montreal QC H2X 1K4")}},
        {"upper case before the country test",
         QStringLiteral("jean\n 1 rue Main \n\ncanada"),
         true,
         QStringLiteral("JEAN"),
         {QStringLiteral("1 RUE MAIN")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        defaults().setBool(c.uppercase, QStringLiteral("uppercaseAddresses"));
        controller->setToAddress(QVAddress());
        form().makeFirstResponder(std::nullopt);
        const qsizetype before = requests();
        EXPECT_TRUE(standardizeBox(c.text));
        EXPECT_EQ(requests(), before);
        const QVAddress &to = controller->toAddress();
        EXPECT_FALSE(to.isDomestic());
        EXPECT_EQ(to.country(), QStringLiteral("CANADA"));
        EXPECT_EQ(to.name(), c.name);
        EXPECT_EQ(to.internationalAddressLines().value_or(QStringList()), c.lines);
        EXPECT_TRUE(shipment().shippable());
        EXPECT_GT(shipment().totalPrice(), Decimal::zero());
        EXPECT_EQ(form().text(FormControl::ToAddressStatus), QStringLiteral("Valid"));
        EXPECT_EQ(form().firstResponder, FormControl::Weight);
    }
}

// New Label after a piece abroad: the new piece starts without the last
// one's customs declaration (items, contents, signature, ITN) and without
// its Reference, so the box of the next piece abroad shows no items and
// printing it asks for its own declaration.
TEST_F(InternationalAddressBoxTest, NewLabelStartsWithoutTheLastPiecesDeclaration)
{
    ASSERT_TRUE(standardizeBox(QStringLiteral("Grace Hopper\n200 Wellington St\nOttawa ON K1A 0A9\nCanada")));
    const QVariantList items{QVariantMap{{QVShipmentItemQuantityKey, QStringLiteral("1")},
                                         {QVShipmentItemValueKey, QStringLiteral("20")},
                                         {QVShipmentItemCountryOfOriginKey, QStringLiteral("United States")},
                                         {QVShipmentItemDescriptionKey, QStringLiteral("Books")},
                                         {QVShipmentItemHSTariffNumberKey, QStringLiteral("490199")},
                                         {QVShipmentItemWeightNumberKey, QStringLiteral("8")},
                                         {QVShipmentItemWeightUnitKey, QStringLiteral("oz")}}};
    const QVariantMap declaration{
        {QVShipmentItemsKey, items},
        {QVUSPSShipmentCustomsFormContentTypeKey, QVUSPSShipmentCustomsFormGiftContentType},
        {QVUSPSShipmentCustomsFormSendersNameKey, QStringLiteral("Ada Lovelace")},
        {QVUSPSShipmentCustomsFormAgreementKey, true},
        {QVUSPSShipmentCustomsAESITNKey, QStringLiteral("X20130101123456")},
        {QVShipmentInvoiceNumberKey, QStringLiteral("PO-9")},
    };
    for (auto it = declaration.cbegin(); it != declaration.cend(); ++it)
        controller->setCurrentShipmentProperty(it.value(), it.key());
    settle();
    ASSERT_TRUE(form().text(FormControl::CustomsSummary).contains(QStringLiteral("1 item")))
        << form().text(FormControl::CustomsSummary).toStdString();
    ASSERT_EQ(form().text(FormControl::ReferenceID), QStringLiteral("PO-9"));

    controller->newPackage();
    settle();
    for (auto it = declaration.cbegin(); it != declaration.cend(); ++it) {
        if (it.key() != QVShipmentInvoiceNumberKey) {
            EXPECT_FALSE(shipment().dictionary().contains(it.key())) << it.key().toStdString();
        }
    }
    EXPECT_EQ(stored(QVShipmentInvoiceNumberKey), QString(QLatin1String("")));
    EXPECT_TRUE(form().text(FormControl::ReferenceID).isEmpty());

    // The next piece abroad: its own class's form, no items, a summary
    // without the last piece's.
    ASSERT_TRUE(standardizeBox(QStringLiteral("Jean Tremblay\n1 rue Main\nMontreal QC H2X 1K4\nCanada")));
    EXPECT_FALSE(shipment().dictionary().contains(QVShipmentItemsKey));
    EXPECT_NE(stored(QVUSPSShipmentCustomsFormTypeKey), QVUSPSShipmentNoCustomsFormType);
    EXPECT_TRUE(form().text(FormControl::CustomsSummary).contains(QStringLiteral(" 0 items")))
        << form().text(FormControl::CustomsSummary).toStdString();
}

TEST_F(InternationalAddressBoxTest, AnInternationalPieceWithoutAPriceEmptiesTheDestination)
{
    // Above the class's weight limit for the country there is no price.
    typeWeight(QStringLiteral("80"));
    EXPECT_FALSE(standardizeBox(QStringLiteral("Jean Tremblay\nCanada")));
    EXPECT_EQ(controller->toAddress(), QVAddress());
    EXPECT_EQ(requests(), 0);
    EXPECT_EQ(form().text(FormControl::ToAddressStatus), QStringLiteral("Invalid"));
}

TEST_F(InternationalAddressBoxTest, AnInternationalPieceWithoutAPriceSaysSo)
{
    // Interactive: a sheet names the country and says that no price is
    // known; its OK leaves the destination empty. In automation no sheet
    // runs (the caller reports the failure).
    for (const bool automation : {false, true}) {
        SCOPED_TRACE(automation ? "automation" : "interactive");
        shell->automation = automation;
        controller->setToAddress(QVAddress());
        typeWeight(QStringLiteral("80"));
        EXPECT_FALSE(standardizeBox(QStringLiteral("Jean Tremblay\nCanada")));
        EXPECT_EQ(controller->toAddress(), QVAddress());
        if (automation) {
            // The automation answers its caller why.
            EXPECT_FALSE(controller->attachedSheet());
            EXPECT_TRUE(
                controller->untoldAddressRefusal().contains(QStringLiteral("no price for this piece to CANADA")))
                << controller->untoldAddressRefusal().toStdString();
            continue;
        }
        ASSERT_TRUE(controller->attachedSheet());
        EXPECT_EQ(controller->attachedSheet()->messageText, QStringLiteral("No Price for This Piece"));
        EXPECT_TRUE(controller->attachedSheet()->informativeText.contains(QStringLiteral("no price")));
        EXPECT_TRUE(controller->attachedSheet()->informativeText.contains(QStringLiteral("CANADA")));
        controller->endSheet(1);
        settle();
        EXPECT_FALSE(controller->attachedSheet());
        EXPECT_EQ(controller->toAddress(), QVAddress());
        EXPECT_EQ(form().text(FormControl::ToAddressStatus), QStringLiteral("Invalid"));
    }
}

TEST_F(InternationalAddressBoxTest, ALetterToACountryThatTakesNoFirstClassMailInternationalSaysWhy)
{
    // The country rules offer France no First-Class Mail International, the
    // one class of a letter abroad: the sheet says so, not only that no
    // price is known.
    choose(FormControl::PieceSize, sizeTag(QVUSPSLetterSize));
    ASSERT_EQ(stored(QVUSPSShipmentSizeKey), QVUSPSLetterSize);
    EXPECT_FALSE(standardizeBox(QStringLiteral("Marie Curie\n1 rue de Rivoli\n75001 Paris\nFrance")));
    EXPECT_EQ(controller->toAddress(), QVAddress());
    ASSERT_TRUE(controller->attachedSheet());
    const QString text = controller->attachedSheet()->informativeText;
    EXPECT_TRUE(text.contains(QStringLiteral("no price for this piece to FRANCE"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No First-Class Mail International for"))) << text.toStdString();
    controller->endSheet(1);
    settle();
    EXPECT_FALSE(controller->attachedSheet());
}

TEST_F(AddressBoxTest, TheStandardisedTextAgainSendsNothing)
{
    ASSERT_TRUE(standardize(domesticText()));
    const qsizetype sent = requests();
    ASSERT_EQ(sent, 1);
    EXPECT_TRUE(standardize(controller->toAddress().formattedAddress() + QStringLiteral("\n")));
    EXPECT_EQ(requests(), sent);
}

TEST_F(AddressBoxTest, JapanNeedsASCIILines)
{
    sendTo(QStringLiteral("10001"));
    const QVAddress before = controller->toAddress();
    EXPECT_FALSE(standardize(QString::fromUtf8("Tarō Yamada\n1-2 Chiyoda\nJAPAN")));
    EXPECT_EQ(controller->toAddress(), before);
    EXPECT_EQ(requests(), 0);
}

TEST_F(AddressBoxTest, ReturnCodesDecide)
{
    // The destination before each case is another address (ZIP 02134): the
    // service's address replaces it, an inexact match leaves it while the
    // sheet is up, and an error empties it.
    const QString earlier = QStringLiteral("02134");
    struct Case {
        int code;
        bool automation;
        bool result;
        bool sheet;
        bool set;
        QString zipAfter;
    } cases[] = {
        {31, false, true, false, true, QStringLiteral("10001")},
        {32, false, true, false, true, QStringLiteral("10001")},
        {22, false, true, true, false, earlier},
        {25, false, true, true, false, earlier},
        {22, true, true, false, true, QStringLiteral("10001")},
        {25, true, true, false, true, QStringLiteral("10001")},
        {11, false, false, true, false, QString()},
        {11, true, false, false, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << (c.automation ? " in automation" : ""));
        shell->automation = c.automation;
        sendTo(earlier);
        ASSERT_EQ(controller->toAddress().ZIP5(), earlier);
        form().makeFirstResponder(std::nullopt);
        reply(c.code);
        EXPECT_EQ(standardize(domesticText()), c.result);
        const Alert *sheet = controller->attachedSheet();
        EXPECT_EQ(sheet != nullptr, c.sheet);
        if (sheet) {
            const QString title =
                c.code == 11 ? QStringLiteral("Address Verification Error") : QStringLiteral("Inexact Address Match");
            EXPECT_EQ(sheet->messageText, title);
            EXPECT_TRUE(sheet->informativeText.contains(QStringLiteral("Error %1 - ").arg(c.code)));
        }
        EXPECT_EQ(controller->toAddress().ZIP5(), c.zipAfter);
        if (c.set && !c.automation) {
            EXPECT_EQ(form().firstResponder, FormControl::Weight);
        }
        controller->endSheet(0);
    }
}

// A caller that tells the refusal itself (the web-store window, which names
// the order in its one alert) gets the refusal's text and no sheet opens
// on the window; an inexact match stays the window's question. Switched
// back, the window tells a refusal in its sheet again.
TEST_F(AddressBoxTest, ARefusalTheCallerTellsIsKeptForItInsteadOfASheet)
{
    choose(FormControl::MailClass, classTag(QVUSPSFirstClassMail));
    choose(FormControl::PieceSize, sizeTag(QVUSPSRegularSize));
    const struct {
        const char *name;
        int code;
        const char *weight;
        bool result;
        QString told;
        // Kept for the caller beside the window's sheet too: a document
        // handed over in interactive use answers it as its reason, where
        // the correction only confirmed the address.
        bool keptBesideSheet;
    } cases[] = {
        {"an unpriced piece", 31, "1 lb", false, QStringLiteral("The address is valid, but Tolvane knows no price"),
         true},
        {"a refused address", 11, "8 oz", false, QStringLiteral("You must correct this address"), false},
        {"an inexact match", 22, "8 oz", true, QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool callerTells : {true, false}) {
            SCOPED_TRACE(callerTells ? "the caller tells" : "the window tells");
            form().setText(FormControl::ToAddress, QString());
            controller->setToAddress(QVAddress());
            typeWeight(QString::fromLatin1(c.weight));
            controller->setCallerTellsAddressRefusals(callerTells);
            reply(c.code);
            EXPECT_EQ(standardize(domesticText()), c.result);
            const Alert *sheet = controller->attachedSheet();
            if (c.told.isEmpty()) {
                EXPECT_TRUE(sheet);
                EXPECT_TRUE(controller->untoldAddressRefusal().isEmpty());
            } else if (callerTells) {
                EXPECT_FALSE(sheet);
                EXPECT_TRUE(controller->untoldAddressRefusal().contains(c.told))
                    << controller->untoldAddressRefusal().toStdString();
            } else {
                ASSERT_TRUE(sheet);
                EXPECT_TRUE(sheet->informativeText.contains(c.told)) << sheet->informativeText.toStdString();
                EXPECT_EQ(controller->untoldAddressRefusal(), c.keptBesideSheet ? sheet->informativeText : QString());
            }
            if (controller->attachedSheet())
                controller->endSheet(1);
            settle();
            controller->setCallerTellsAddressRefusals(false);
            EXPECT_TRUE(controller->untoldAddressRefusal().isEmpty());
        }
    }
}

TEST_F(AddressBoxTest, AnAcceptedAddressOnAnUnpricedPieceKeepsItsVerdictAndSaysWhy)
{
    // A First-Class package above the class's heaviest step has no price.
    // The service confirms the address: the box shows it as the service gave
    // it and says it is valid, followed by why the piece cannot ship (never
    // "Invalid"); a sheet says so once. The status follows the piece from
    // then on, without verifying again.
    choose(FormControl::MailClass, classTag(QVUSPSFirstClassMail));
    choose(FormControl::PieceSize, sizeTag(QVUSPSRegularSize));
    const QString limit = QStringLiteral("First-Class Mail packages weigh at most 13 oz");
    for (const bool automation : {false, true}) {
        SCOPED_TRACE(automation ? "automation" : "interactive");
        shell->automation = automation;
        form().setText(FormControl::ToAddress, QString());
        controller->setToAddress(QVAddress());
        typeWeight(QStringLiteral("1 lb"));
        ASSERT_FALSE(shipment().shippable());
        ASSERT_EQ(form().text(FormControl::WeightLimit), limit);
        reply(31);
        EXPECT_FALSE(standardize(domesticText()));
        EXPECT_EQ(controller->toAddress().ZIP5(), QStringLiteral("10001"));
        const Alert *sheet = controller->attachedSheet();
        EXPECT_EQ(sheet != nullptr, !automation);
        if (sheet) {
            EXPECT_EQ(sheet->messageText, QStringLiteral("No Price for This Piece"));
            EXPECT_TRUE(sheet->informativeText.contains(QStringLiteral("The address is valid")));
            EXPECT_TRUE(sheet->informativeText.contains(limit));
            controller->endSheet(1);
            settle();
        } else {
            // The automation answers its caller the same reason.
            EXPECT_TRUE(controller->untoldAddressRefusal().startsWith(QStringLiteral("The address is valid")) &&
                        controller->untoldAddressRefusal().contains(limit))
                << controller->untoldAddressRefusal().toStdString();
        }
        EXPECT_EQ(controller->toAddress().ZIP5(), QStringLiteral("10001"));
        EXPECT_EQ(form().text(FormControl::ToAddress), controller->toAddress().formattedAddress());
        EXPECT_EQ(form().text(FormControl::ToAddressStatus), QStringLiteral("Valid — ") + limit);
        EXPECT_FALSE(form().field(FormControl::DragView).enabled);

        // A weight the class carries: the piece is priced and the status
        // says so at once.
        const qsizetype sent = requests();
        typeWeight(QStringLiteral("8 oz"));
        ASSERT_TRUE(shipment().shippable());
        EXPECT_EQ(form().text(FormControl::ToAddressStatus), QStringLiteral("Valid"));
        EXPECT_TRUE(form().field(FormControl::DragView).enabled);
        // Verify of the unchanged text asks nothing and keeps it.
        EXPECT_TRUE(standardize(form().text(FormControl::ToAddress)));
        EXPECT_EQ(requests(), sent);
        EXPECT_EQ(form().text(FormControl::ToAddressStatus), QStringLiteral("Valid"));

        // Too heavy again: the reason comes back, and goes with a weight
        // that fits.
        typeWeight(QStringLiteral("1 lb"));
        EXPECT_EQ(form().text(FormControl::ToAddressStatus), QStringLiteral("Valid — ") + limit);
        typeWeight(QStringLiteral("8 oz"));
        EXPECT_EQ(form().text(FormControl::ToAddressStatus), QStringLiteral("Valid"));
    }
    // An edited text is unverified whatever the piece.
    form().setText(FormControl::ToAddress, QStringLiteral("Grace Hopper\n2 Elm St"));
    controller->textDidChange();
    settle();
    EXPECT_EQ(form().text(FormControl::ToAddressStatus), QStringLiteral("Invalid"));
    EXPECT_FALSE(form().field(FormControl::DragView).enabled);
}

TEST_F(AddressBoxTest, TheInexactMatchSheetEnds)
{
    // "Edit Address" empties the destination and selects the box's text.
    reply(22);
    sendTo(QStringLiteral("02134"));
    EXPECT_TRUE(standardize(domesticText()));
    EXPECT_EQ(controller->toAddress().ZIP5(), QStringLiteral("02134")) << "unchanged while the sheet is up";
    controller->endSheet(0);
    EXPECT_TRUE(controller->toAddress().ZIP5().isEmpty());
    EXPECT_EQ(form().firstResponder, FormControl::ToAddress);
    EXPECT_TRUE(form().firstResponderSelectsAll);

    // OK takes the service's address; while printing it schedules the print.
    EXPECT_TRUE(standardize(domesticText(), true));
    controller->endSheet(1);
    EXPECT_EQ(controller->toAddress().ZIP5(), QStringLiteral("10001"));
    EXPECT_EQ(form().text(FormControl::ToAddress), controller->toAddress().formattedAddress());
    EXPECT_EQ(printing->prints, 0);
    settle();
    EXPECT_EQ(printing->prints, 1);
}

TEST_F(AddressBoxTest, AnEMailProgramsSettingsAreRefusedAndLeaveTheDestination)
{
    UrlOpenerScope opener;
    sendTo(QStringLiteral("10001"));
    const QVAddress before = controller->toAddress();
    const QString settings = QStringLiteral("<x-eudora-setting:1234=1>\nDr Ada\n1 Main St\nNew York NY 10001");
    const struct {
        const char *what;
        QString listPage;
        int answer;
        qsizetype buttons;
        QList<QUrl> opened;
    } cases[] = {
        {"no list page known: closing only", QString(), 0, 1, {}},
        {"the list page, declined", QStringLiteral("https://settings.example.invalid/list"), 1, 2, {}},
        {"the list page, chosen",
         QStringLiteral("https://settings.example.invalid/list"),
         0,
         2,
         {QUrl(QStringLiteral("https://settings.example.invalid/list"))}},
        {"a list page that is no web page is never opened", QStringLiteral("file:///etc/passwd"), 0, 1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->alerts.clear();
        opener->opened.clear();
        defaults().setString(c.listPage, QStringLiteral("emailProgramSettingsListURL"));
        dialogs->answers = {c.answer};
        EXPECT_FALSE(standardize(QStringLiteral("  ") + settings));
        ASSERT_EQ(dialogs->alerts.size(), 1);
        EXPECT_EQ(dialogs->alerts[0].buttons.size(), c.buttons);
        EXPECT_EQ(opener->opened, c.opened);
        EXPECT_EQ(controller->toAddress(), before);
        EXPECT_EQ(requests(), 0);
    }
    // The tag is a setting: another program's, or none at all.
    dialogs->answers.clear();
    dialogs->alerts.clear();
    defaults().setString(QString(QLatin1String("")), QStringLiteral("emailProgramSettingsTag"));
    service.answerFromRequest();
    standardize(settings);
    EXPECT_TRUE(dialogs->alerts.isEmpty() ||
                dialogs->alerts[0].messageText != QStringLiteral("E-mail Program Settings Are Not Supported"));
    EXPECT_EQ(requests(), 1);
}

TEST_F(AddressBoxTest, EmptyTextAndTheProgramsOwnURLs)
{
    UrlOpenerScope opener;
    sendTo(QStringLiteral("10001"));
    EXPECT_FALSE(standardize(QString(QLatin1String(""))));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Empty Address"));
    EXPECT_TRUE(controller->toAddress().ZIP5().isEmpty());
    EXPECT_FALSE(controller->standardizeAddressString(QString(), true, false));
    EXPECT_EQ(dialogs->alerts.size(), 1) << "the controller itself gets no alert";

    const QString url = QStringLiteral("tolvane://newShipment2?ToAddress=Ada");
    EXPECT_TRUE(standardize(url));
    ASSERT_EQ(shell->applicationURLs.size(), 1);
    EXPECT_EQ(shell->applicationURLs[0], url) << "the command keeps its case";
    EXPECT_TRUE(opener->opened.isEmpty()) << "never to the desktop";
    EXPECT_EQ(requests(), 0);
}

TEST_F(AddressBoxTest, BatchPreflight)
{
    QVAddress domestic = addressWithString(domesticText());
    QVAddress international;
    international.setName(QStringLiteral("Jean"));
    international.setCountry(QStringLiteral("CANADA"));
    controller->enterBatchPrintWithAddresses({domestic, international});
    EXPECT_FALSE(controller->preflightBatch());
    EXPECT_EQ(requests(), 0);
    ASSERT_TRUE(controller->attachedSheet());
    EXPECT_EQ(controller->attachedSheet()->messageText,
              QStringLiteral("Invalid mix of domestic and international addresses"));
    controller->endSheet(1);

    // A batch of one kind standardises its first address without sheets.
    controller->enterBatchPrintWithAddresses({domestic, domestic});
    reply(22);
    controller->preflightBatch();
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(shell->automationSettings, (QList<bool>{true, false}));
    EXPECT_FALSE(shell->automation);
}

TEST_F(AddressBoxTest, ReturnAddsALineAndTabMovesToTheWeight)
{
    form().setText(FormControl::ToAddress, QStringLiteral("Ada Lovelace"));
    EXPECT_TRUE(controller->doCommandBySelector(MasterController::TextCommand::InsertNewline));
    EXPECT_EQ(form().text(FormControl::ToAddress), QStringLiteral("Ada Lovelace\n"));
    EXPECT_EQ(form().text(FormControl::ToAddressStatus), QStringLiteral("Invalid"));
    EXPECT_TRUE(controller->doCommandBySelector(MasterController::TextCommand::InsertTab));
    settle();
    EXPECT_EQ(form().firstResponder, FormControl::Weight);
    EXPECT_FALSE(controller->doCommandBySelector(MasterController::TextCommand::Other));
}

// Return in the middle of the address breaks the line at the caret, or in
// place of the selected text; a range beyond the text is cut to it.
TEST_F(AddressBoxTest, ReturnBreaksTheLineAtTheCaretOrSelection)
{
    const QString text = QStringLiteral("Ada Lovelace 12 Elm St");
    struct Case {
        MasterTextRange selection;
        QString expected;
    };
    const Case cases[] = {
        {{12, 0}, QStringLiteral("Ada Lovelace\n 12 Elm St")}, {{12, 1}, QStringLiteral("Ada Lovelace\n12 Elm St")},
        {{0, 0}, QStringLiteral("\nAda Lovelace 12 Elm St")},  {{22, 0}, QStringLiteral("Ada Lovelace 12 Elm St\n")},
        {{20, 50}, QStringLiteral("Ada Lovelace 12 Elm \n")},
    };
    for (const Case &c : cases) {
        form().setText(FormControl::ToAddress, text);
        EXPECT_TRUE(controller->doCommandBySelector(MasterController::TextCommand::InsertNewline, c.selection));
        EXPECT_EQ(form().text(FormControl::ToAddress), c.expected) << c.selection.start;
    }
}

TEST_F(AddressBoxTest, EntryPoints)
{
    // An invalid vCard starts nothing.
    form().setText(FormControl::ToAddress, QStringLiteral("kept"));
    EXPECT_FALSE(controller->newPackageWithVCard("not a card"));
    EXPECT_EQ(form().text(FormControl::ToAddress), QStringLiteral("kept"));
    EXPECT_EQ(shell->labelsShown, 0);
    // Nor does a card holding more than a label (a street of megabytes):
    // the box never gets its text.
    EXPECT_FALSE(controller->newPackageWithVCard("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nADR:;;" +
                                                 QByteArray(5 * 1024 * 1024, 'x') +
                                                 ";New York;NY;10001;\r\nEND:VCARD\r\n"));
    EXPECT_EQ(form().text(FormControl::ToAddress), QStringLiteral("kept"));
    EXPECT_EQ(shell->labelsShown, 0);

    // A person without e-mail or phone clears those fields (the table
    // below has every road of a card).
    form().setText(FormControl::ToEmail, QStringLiteral("old@example.com"));
    form().setText(FormControl::ToPhone, QStringLiteral("555-0100"));
    controller->enterBatchPrintWithAddresses({QVAddress()});
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada Lovelace\r\n"
                            "ADR;TYPE=HOME:;;1 Main St;New York;NY;10001;\r\nEND:VCARD\r\n";
    EXPECT_TRUE(controller->newPackageWithVCard(card));
    EXPECT_EQ(shell->labelsShown, 1);
    EXPECT_FALSE(controller->inBatchMode());
    EXPECT_TRUE(form().text(FormControl::ToAddress).contains(QStringLiteral("1 Main St")));
    EXPECT_EQ(form().text(FormControl::ToEmail), QString());
    EXPECT_EQ(form().text(FormControl::ToPhone), QString());
    EXPECT_EQ(form().firstResponder, FormControl::ToAddress);

    // Every new shipment leaves batch mode; "New Label" empties the fields.
    controller->enterBatchPrintWithAddresses({QVAddress()});
    // The link's callback is the window's print flow's: the one that sends
    // it after the next printed piece.
    const QUrl callback(QStringLiteral("https://example.com/done"));
    controller->setPendingCallbackURL(callback);
    EXPECT_EQ(controller->pendingCallbackURL(), callback);
    EXPECT_EQ(controller->printFlow().pendingCallbackURL(), std::optional<QUrl>(callback));
    controller->newPackage();
    EXPECT_FALSE(controller->inBatchMode());
    EXPECT_TRUE(form().text(FormControl::ToEmail).isEmpty());
    EXPECT_TRUE(controller->pendingCallbackURL().isEmpty());
    EXPECT_FALSE(controller->printFlow().pendingCallbackURL());
}

TEST_F(AddressBoxTest, ACardGivesTheRecipientItsOwnPhoneAndEMailOrNone)
{
    // Each road of a contact card after a recipient with a phone and an
    // e-mail: the card's own values, an empty field where it has none.
    const QByteArray head = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Hopper;Grace;;;\r\nFN:Grace Hopper\r\n";
    const QByteArray foot = "ADR;TYPE=HOME:;;2 Elm St;Arlington;VA;22201;\r\nEND:VCARD\r\n";
    const struct {
        const char *card;
        const char *email;
        const char *phone;
    } cards[] = {
        {"", "", ""},
        {"TEL;TYPE=WORK:703-555-0123\r\n", "", "703-555-0123"},
        {"EMAIL;TYPE=INTERNET:grace@example.com\r\n", "grace@example.com", ""},
        {"EMAIL;TYPE=INTERNET:grace@example.com\r\nTEL;TYPE=WORK:703-555-0123\r\n", "grace@example.com",
         "703-555-0123"},
    };
    enum Road { Opened, File, Dropped };
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Road road : {Opened, File, Dropped}) {
        for (const auto &c : cards) {
            SCOPED_TRACE(testing::Message() << "road " << int(road) << ", card " << c.card);
            form().setText(FormControl::ToEmail, QStringLiteral("ada@example.com"));
            form().setText(FormControl::ToPhone, QStringLiteral("202-555-0100"));
            const QByteArray card = head + c.card + foot;
            if (road == Opened) {
                ASSERT_TRUE(controller->newPackageWithVCard(card));
            } else if (road == File) {
                const QString path = folder.filePath(QStringLiteral("grace.vcf"));
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(file.write(card), card.size());
                file.close();
                ASSERT_TRUE(controller->processVCardFileAtURL(path));
            } else {
                const std::optional<Person> person = personWithVCardRepresentation(card);
                ASSERT_TRUE(person);
                controller->vCardDrag(*person);
            }
            EXPECT_EQ(form().text(FormControl::ToEmail), QString::fromUtf8(c.email));
            EXPECT_EQ(form().text(FormControl::ToPhone), QString::fromUtf8(c.phone));
        }
    }
}

TEST_F(AddressBoxTest, DragViewActions)
{
    UrlOpenerScope opener;
    EXPECT_TRUE(standardize(domesticText()));
    ASSERT_TRUE(form().field(FormControl::DragView).enabled);

    controller->mapIt();
    ASSERT_EQ(opener->opened.size(), 1);
    const QUrl map = opener->opened[0];
    EXPECT_EQ(map.path(), QStringLiteral("/maps"));
    EXPECT_EQ(QUrlQuery(map).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
              controller->toAddress().formattedAddressOnOneLineWithoutName());
    EXPECT_FALSE(map.query(QUrl::FullyEncoded).contains(QLatin1Char(' ')));

    // Nothing while the drag view is disabled or a sheet is open.
    form().field(FormControl::DragView).enabled = false;
    controller->addToAddressBook();
    EXPECT_EQ(controller->attachedSheet(), nullptr);
    form().field(FormControl::DragView).enabled = true;
    controller->runAddFromAddressSheet();
    controller->addToAddressBook();
    EXPECT_EQ(controller->attachedSheet(), nullptr);
    controller->cancelAddFromAddressSheet();

    controller->dragViewDoubleClicked();
    ASSERT_TRUE(controller->attachedSheet());
    EXPECT_EQ(controller->attachedSheet()->messageText, QStringLiteral("Add Ada Lovelace to your Address Book?"));
    controller->endSheet(0);
}

} // namespace
