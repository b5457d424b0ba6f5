// The form into the shipment: what each control writes, the weight text, the
// confirmation pop-up's services, the domestic/international switch and the
// customs form chosen with the weight menu.
#include "MasterControllerFixture.h"

#include "app/mainwindow/MasterWeightClass.h"
#include "model/QVWeight.h"
#include "platform/NotificationCenter.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"

using namespace master_test;

TEST_F(MasterControllerTest, WeightTextSelectsTheMenuEntry)
{
    // The First-Class letter menu: 1, 2, 3 and 3.5 oz (stored as 1 to 4).
    struct Case {
        // typed is the combo box text and ounces the stored weight number. Text rounds up to a
        // whole ounce: "3.4" gives 4 and "1.01 ozs" gives 2. "1+2" is summed to 3.
        QString typed;
        QString ounces;
    } cases[] = {
        {QStringLiteral("3.4"), QStringLiteral("4")},
        {QStringLiteral("1+2"), QStringLiteral("3")},
        {QStringLiteral("2 oz"), QStringLiteral("2")},
        {QStringLiteral("1.01 ozs"), QStringLiteral("2")},
        // No number: the first entry.
        {QStringLiteral("abc"), QStringLiteral("1")},
        // The letter menu has no 5-oz step: a letter of 3.5 to 4 oz takes its
        // last step (3.5 oz, stored as 4), never the first.
        {QStringLiteral("3.75"), QStringLiteral("4")},
        {QStringLiteral("3.5"), QStringLiteral("4")},
        {QStringLiteral("4"), QStringLiteral("4")},
    };
    // First-Class letters give a menu in ounces. setString takes the value first and the key
    // second.
    defaults().setString(QVUSPSFirstClassMail, QStringLiteral("rateClass"));
    defaults().setString(QVUSPSLetterSize, QStringLiteral("pieceSize"));
    start();
    sendTo(QStringLiteral("10001"));
    ASSERT_EQ(stored(QVUSPSShipmentSizeKey), QVUSPSLetterSize);
    ASSERT_EQ(controller->weightUnit(), QStringLiteral("oz"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Every case starts from 2 oz, so each expected value other than 2 must come from the text
        // typed.
        typeWeight(QStringLiteral("2 oz"));
        typeWeight(c.typed);
        EXPECT_EQ(stored(QVShipmentWeightNumberKey), c.ounces);
        EXPECT_EQ(stored(QVShipmentWeightUnitKey), QStringLiteral("oz"));
        const FormComboBox &box = form().weight();
        ASSERT_GE(box.selectedIndex, 0);
        // The box text is rewritten to the label of the selected entry, not left as typed.
        EXPECT_EQ(box.text, box.values[box.selectedIndex]);
    }
    // On a large envelope the 5-oz rule does not apply.
    choose(FormControl::PieceSize, sizeTag(QVUSPSLargeEnvelopeSize));
    // 3.75 rounds up to the whole ounce, the 4 oz step, as it would for any size without the
    // letter range.
    typeWeight(QStringLiteral("3.75"));
    EXPECT_EQ(stored(QVShipmentWeightNumberKey), QStringLiteral("4"));
}

TEST_F(MasterControllerTest, LetterWeightFromThreeAndAHalfToFourOuncesSelectsTheFiveOunceEntry)
{
    // The shipped letter menu ends at 3.5 oz, so the 5-oz entry that a letter
    // of 3.5 to 4 oz is given exists only in a menu of the test's own: 1 to 6
    // oz, whatever the size.
    struct ScopedTable {
        // Setting the table in the constructor and clearing it in the destructor restores the
        // shipped menu even when an ASSERT ends the test early. nullopt removes the test table.
        ScopedTable()
        {
            MasterWeightClass::setTableForTesting(
                MasterWeightClass::Table{QVUSPSFirstClassMail, QVOunceUnitString, {"1", "2", "3", "4", "5", "6"}});
        }
        ~ScopedTable() { MasterWeightClass::setTableForTesting(std::nullopt); }
    } table;
    // letter and envelope are the stored ounces expected for each size. "2+1.75" sums to 3.75, so
    // it falls inside the 3.5-to-4 range.
    struct Case {
        QString typed;
        QString letter;   // stored ounces for a letter
        QString envelope; // the same text on a large envelope
    } cases[] = {
        // From 3.5 to 4 oz inclusive: the first entry of at least 5 oz.
        {QStringLiteral("3.75"), QStringLiteral("5"), QStringLiteral("4")},
        {QStringLiteral("3.5"), QStringLiteral("5"), QStringLiteral("4")},
        {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("4")},
        {QStringLiteral("3.5 oz"), QStringLiteral("5"), QStringLiteral("4")},
        {QStringLiteral("2+1.75"), QStringLiteral("5"), QStringLiteral("4")},
        // Either side of the range: rounded up to the whole ounce.
        {QStringLiteral("3.4"), QStringLiteral("4"), QStringLiteral("4")},
        {QStringLiteral("3.49"), QStringLiteral("4"), QStringLiteral("4")},
        {QStringLiteral("4.01"), QStringLiteral("5"), QStringLiteral("5")},
        {QStringLiteral("5.5"), QStringLiteral("6"), QStringLiteral("6")},
    };
    defaults().setString(QVUSPSFirstClassMail, QStringLiteral("rateClass"));
    defaults().setString(QVUSPSLetterSize, QStringLiteral("pieceSize"));
    start();
    sendTo(QStringLiteral("10001"));
    ASSERT_EQ(controller->weightUnit(), QStringLiteral("oz"));
    // Both sizes run the same cases. The menu check confirms that the test's table, not the
    // shipped one, is in use for each.
    for (const QString &size : {QVUSPSLetterSize, QVUSPSLargeEnvelopeSize}) {
        choose(FormControl::PieceSize, sizeTag(size));
        ASSERT_EQ(stored(QVUSPSShipmentSizeKey), size);
        ASSERT_EQ(form().weight().values, (QStringList{"1 oz", "2 ozs", "3 ozs", "4 ozs", "5 ozs", "6 ozs"}));
        for (const Case &c : cases) {
            SCOPED_TRACE((size + QStringLiteral(": ") + c.typed).toStdString());
            typeWeight(QStringLiteral("2 oz"));
            // Storing 2 oz first keeps the previous case's value from passing this one.
            ASSERT_EQ(stored(QVShipmentWeightNumberKey), QStringLiteral("2"));
            typeWeight(c.typed);
            const QString expected = size == QVUSPSLetterSize ? c.letter : c.envelope;
            EXPECT_EQ(stored(QVShipmentWeightNumberKey), expected);
            EXPECT_EQ(stored(QVShipmentWeightUnitKey), QStringLiteral("oz"));
            const FormComboBox &box = form().weight();
            ASSERT_GE(box.selectedIndex, 0);
            // section(' ', 0, 0) takes the text up to the first space, so "5 ozs" gives "5", the
            // number that entry stores.
            EXPECT_EQ(box.values[box.selectedIndex].section(QLatin1Char(' '), 0, 0), expected);
            EXPECT_EQ(box.text, box.values[box.selectedIndex]);
        }
        // Past the menu: no step is taken (the piece keeps its weight and
        // has no price), never the first.
        typeWeight(QStringLiteral("6.5"));
        // 6.5 rounds up to 7, which is stored even though the menu ends at 6. No entry is selected
        // and the typed text stays.
        EXPECT_EQ(stored(QVShipmentWeightNumberKey), QStringLiteral("7"));
        EXPECT_EQ(form().weight().selectedIndex, -1);
        EXPECT_EQ(form().weight().text, QStringLiteral("6.5"));
    }
}

TEST_F(MasterControllerTest, WeightAboveTheClassesHeaviestStepStaysAndHasNoPrice)
{
    // A First-Class package: typing a weight the class cannot carry keeps the
    // weight, prices nothing and says the class's limit; it never becomes the
    // lightest step (a label for 1 oz on a 1 lb piece).
    defaults().setString(QVUSPSFirstClassMail, QStringLiteral("rateClass"));
    defaults().setString(QVUSPSRegularSize, QStringLiteral("pieceSize"));
    start();
    sendTo(QStringLiteral("10001"));
    ASSERT_EQ(stored(QVUSPSShipmentSizeKey), QVUSPSRegularSize);
    ASSERT_EQ(stored(QVUSPSShipmentRateClassKey), QVUSPSFirstClassMail);
    typeWeight(QStringLiteral("2 oz"));
    ASSERT_TRUE(shipment().shippable());
    ASSERT_FALSE(form().field(FormControl::WeightLimit).visible);
    // 13 oz is the limit this line names, and every case below weighs more.
    const QString limitLine = QStringLiteral("First-Class Mail packages weigh at most 13 oz");

    struct Case {
        // "1 lb" converts to 16 oz and "1 lb 4 oz" to 16 + 4 = 20. A bare "14" is read in the
        // menu's unit, ounces.
        QString typed;
        QString ounces;
    } cases[] = {
        {QStringLiteral("1 lb"), QStringLiteral("16")},
        {QStringLiteral("20 oz"), QStringLiteral("20")},
        {QStringLiteral("14"), QStringLiteral("14")},
        {QStringLiteral("1 lb 4 oz"), QStringLiteral("20")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        typeWeight(c.typed);
        // The typed text stays as typed rather than becoming a menu entry.
        EXPECT_EQ(form().weight().text, c.typed);
        EXPECT_EQ(form().weight().selectedIndex, -1);
        EXPECT_EQ(stored(QVShipmentWeightNumberKey), c.ounces);
        EXPECT_EQ(stored(QVShipmentWeightUnitKey), QStringLiteral("oz"));
        EXPECT_TRUE(shipment().totalPrice().isZero());
        EXPECT_FALSE(shipment().shippable());
        EXPECT_EQ(form().text(FormControl::WeightLimit), limitLine);
        EXPECT_TRUE(form().field(FormControl::WeightLimit).visible);
        // Any later update of the window keeps it so.
        controller->currentShipmentChanged();
        settle();
        EXPECT_EQ(form().weight().text, c.typed);
        EXPECT_TRUE(shipment().totalPrice().isZero());
    }

    // A class that carries the weight prices it and the line goes.
    typeWeight(QStringLiteral("1 lb"));
    // Priority Mail carries 16 oz, so an entry is selected and the limit line is hidden and
    // emptied.
    choose(FormControl::MailClass, classTag(QVUSPSPriorityMail));
    EXPECT_GE(form().weight().selectedIndex, 0);
    EXPECT_TRUE(shipment().shippable());
    EXPECT_FALSE(form().field(FormControl::WeightLimit).visible);
    EXPECT_TRUE(form().text(FormControl::WeightLimit).isEmpty());

    // Back to First-Class: the weight is still too heavy for it.
    choose(FormControl::MailClass, classTag(QVUSPSFirstClassMail));
    // The stored 16 oz is still over 13, so choosing the class again brings back the unpriced
    // state and the line.
    EXPECT_EQ(form().weight().selectedIndex, -1);
    EXPECT_FALSE(shipment().shippable());
    EXPECT_EQ(form().text(FormControl::WeightLimit), limitLine);

    // A weight that fits.
    typeWeight(QStringLiteral("13 oz"));
    // Exactly 13 oz is accepted, so the limit is inclusive.
    EXPECT_GE(form().weight().selectedIndex, 0);
    EXPECT_EQ(stored(QVShipmentWeightNumberKey), QStringLiteral("13"));
    EXPECT_TRUE(shipment().shippable());
    EXPECT_FALSE(form().field(FormControl::WeightLimit).visible);
}

TEST_F(MasterControllerTest, WeightWithPoundsAndOuncesIsTheirSum)
{
    // Priority Mail: a menu of whole pounds, stored in ounces.
    start();
    sendTo(QStringLiteral("10001"));
    ASSERT_EQ(controller->weightUnit(), QStringLiteral("oz"));
    struct Case {
        // Each weight rounds up to a whole pound and is stored in ounces: "5 lb" is 5 × 16 = 80. A
        // bare "17" is read as 17 oz, which rounds up to 2 lb, 32 oz.
        QString typed;
        QString ounces;
    } cases[] = {
        // 2 lb 4 oz is 36 oz: the 3 lb entry (not 24 lb).
        {QStringLiteral("2 lb 4 oz"), QStringLiteral("48")}, {QStringLiteral("2lbs 0oz"), QStringLiteral("32")},
        {QStringLiteral("5 lb"), QStringLiteral("80")},      {QStringLiteral("1 lb"), QStringLiteral("16")},
        {QStringLiteral("17"), QStringLiteral("32")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        typeWeight(c.typed);
        EXPECT_EQ(stored(QVShipmentWeightNumberKey), c.ounces);
        EXPECT_EQ(stored(QVShipmentWeightUnitKey), QStringLiteral("oz"));
    }
    // A value of the list is taken as it stands.
    ASSERT_GE(form().weight().values.size(), 3);
    // Index 2 stores 48 oz, the 3 lb step. Typing its label exactly selects that index and leaves
    // the text unchanged.
    const QString listed = form().weight().values[2];
    typeWeight(listed);
    EXPECT_EQ(form().weight().selectedIndex, 2);
    EXPECT_EQ(form().weight().text, listed);
    EXPECT_EQ(stored(QVShipmentWeightNumberKey), QStringLiteral("48"));
}

TEST_F(MasterControllerTest, ChangingOneMeasurementRewritesAllThree)
{
    start();
    // Length and height are set without notice; only the thickness edit reports a change, yet all
    // three keys are written.
    form().setText(FormControl::Length, QStringLiteral("10"));
    form().setText(FormControl::Height, QStringLiteral("2.01"));
    type(FormControl::Thickness, QStringLiteral("3.999"));
    // Measurements are stored in hundredths of an inch, so 10 becomes 1000. Thickness goes to the
    // width key, and 3.999 becomes 399: it is cut down, not rounded to 400.
    EXPECT_EQ(shipment().objectForKey(QVShipmentLengthMeasurementKey).toInt(), 1000);
    // 2.01 in is 201 hundredths (binary floating point would give 200).
    EXPECT_EQ(shipment().objectForKey(QVShipmentHeightMeasurementKey).toInt(), 201);
    EXPECT_EQ(shipment().objectForKey(QVShipmentWidthMeasurementKey).toInt(), 399);
    // An empty field stores 0 rather than removing the key.
    type(FormControl::Height, QString());
    EXPECT_EQ(shipment().objectForKey(QVShipmentHeightMeasurementKey).toInt(), 0);
}

TEST_F(MasterControllerTest, ConfirmationTagsWriteTheirServices)
{
    struct Case {
        // rateClass and size go into the defaults before each start(), so each case gets a fresh
        // controller on that class and size. alert is the reminder key expected, empty for none.
        QString rateClass;
        QString size;
        qsizetype tag;
        QStringList services; // sorted
        QString alert;
    } cases[] = {
        {QVUSPSFirstClassMail,
         QVUSPSLargeEnvelopeSize,
         ConfirmationTag::CertifiedReturnReceipt,
         {QVUSPSCertifiedMailService, QVUSPSReturnReceiptService},
         QStringLiteral("certifiedMailVLSReturnReceiptReminder")},
        {QVUSPSPriorityMail,
         QVUSPSRegularSize,
         ConfirmationTag::CertifiedReturnReceipt,
         {QVUSPSCertifiedMailService, QVUSPSReturnReceiptService},
         QStringLiteral("certifiedMailReturnReceiptReminder")},
        {QVUSPSFirstClassMail,
         QVUSPSLargeEnvelopeSize,
         ConfirmationTag::Certified,
         {QVUSPSCertifiedMailService},
         QStringLiteral("certifiedMailVLSReminder")},
        {QVUSPSPriorityMail,
         QVUSPSRegularSize,
         ConfirmationTag::CertifiedRestricted,
         {QVUSPSCertifiedMailService, QVUSPSRestrictedDeliveryService},
         QStringLiteral("certifiedMailReminder")},
        {QVUSPSPriorityMail,
         QVUSPSRegularSize,
         ConfirmationTag::AdultSignature,
         {QVUSPSAdultSignatureService},
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alert.toStdString() + " " + std::to_string(c.tag));
        // SetUp runs once for the whole test, so these defaults carry into later cases. Each
        // start() replaces the controller.
        defaults().setString(c.rateClass, QStringLiteral("rateClass"));
        defaults().setString(c.size, QStringLiteral("pieceSize"));
        start();
        sendTo(QStringLiteral("10001"));
        ASSERT_EQ(stored(QVUSPSShipmentSizeKey), c.size);
        // Alerts from starting and addressing are cleared, so only the confirmation choice's
        // reminder is compared.
        shell->alerts.clear();
        choose(FormControl::Confirmation, c.tag);
        EXPECT_EQ(services(), c.services);
        // Each tag writes its services to the optional-services list and leaves the
        // confirmation-service key unset.
        EXPECT_FALSE(shipment().dictionary().contains(QVUSPSShipmentConfirmationServiceKey));
        EXPECT_EQ(shell->alerts, c.alert.isEmpty() ? QStringList() : QStringList{c.alert});
    }
    // Back to none: the services go.
    choose(FormControl::Confirmation, ConfirmationTag::None);
    EXPECT_EQ(services(), QStringList());
}

TEST_F(MasterControllerTest, OneItemConfirmationPopUpIsIgnored)
{
    start();
    sendTo(QStringLiteral("10001"));
    const QVariantMap before = shipment().dictionary();
    const int standardisedBefore = standardisations;
    // A menu built by confMenuWithTitle with one title. Choosing its only item must change
    // nothing.
    form().popUp(FormControl::Confirmation).setMenu(MasterController::confMenuWithTitle(QStringLiteral("Only")));
    form().popUp(FormControl::Confirmation).selectItemAtIndex(0);
    controller->packagePropertiesChanged(FormControl::Confirmation);
    settle();
    // The whole dictionary is compared, so no key changed, and neither standardisation nor a
    // reminder took place.
    EXPECT_EQ(shipment().dictionary(), before);
    EXPECT_EQ(standardisations, standardisedBefore);
    EXPECT_TRUE(shell->alerts.isEmpty());
}

TEST_F(MasterControllerTest, OnlyControlsThatDescribeThePieceStartStandardisation)
{
    start();
    struct Case {
        // standardises says whether reporting this control should call the standardisation hook
        // exactly once. The control's value is not edited, only reported as changed.
        FormControl control;
        bool standardises;
    } cases[] = {
        {FormControl::ShipDate, false},    {FormControl::Value, false},        {FormControl::Description, false},
        {FormControl::ReferenceID, false}, {FormControl::UseInsurance, false}, {FormControl::Nonmachinable, true},
        {FormControl::Height, true},       {FormControl::HoldForPickup, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.control));
        const int before = standardisations;
        controller->packagePropertiesChanged(c.control);
        settle();
        EXPECT_EQ(standardisations - before, c.standardises ? 1 : 0);
    }
    // Not while a sheet is open.
    RecordingView view;
    // With a sheet attached, the controller commits pending edits (one commitEditing) but starts
    // no standardisation.
    view.sheet = true;
    controller->setView(&view);
    const int before = standardisations;
    controller->packagePropertiesChanged(FormControl::Nonmachinable);
    EXPECT_EQ(standardisations, before);
    EXPECT_EQ(view.commits, 1);
    // Detaches the local view before it goes out of scope at the end of the test.
    controller->setView(nullptr);
}

TEST_F(MasterControllerTest, PlainFieldsWriteTheirKeys)
{
    start();
    type(FormControl::Description, QStringLiteral("Books"));
    type(FormControl::ReferenceID, QStringLiteral("INV-7"));
    // "$12.50" is parsed to the decimal 12.5. Clearing the field then removes the key entirely.
    type(FormControl::Value, QStringLiteral("$12.50"));
    EXPECT_EQ(stored(QVShipmentDescriptionKey), QStringLiteral("Books"));
    EXPECT_EQ(stored(QVShipmentInvoiceNumberKey), QStringLiteral("INV-7"));
    EXPECT_EQ(decimalFromVariant(shipment().objectForKey(QVShipmentValueKey)),
              Decimal::fromString(QStringLiteral("12.5")));
    type(FormControl::Value, QString());
    EXPECT_FALSE(shipment().dictionary().contains(QVShipmentValueKey));

    // Use-insurance is written to the user defaults, not the shipment. Reply postage is stored on
    // the shipment and shows its reminder.
    click(FormControl::UseInsurance, true);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("useInsurance")));
    click(FormControl::ReplyPostage, true);
    EXPECT_TRUE(shipmentBool(shipment(), QVUSPSShipmentReplyPostageKey));
    EXPECT_EQ(shell->alerts, QStringList{QStringLiteral("replyPostageReminder")});
}

TEST_F(MasterControllerTest, HoldForPickupIsAddedAndRemovedOnce)
{
    start();
    sendTo(QStringLiteral("10001"));
    click(FormControl::HoldForPickup, true);
    EXPECT_EQ(services(), QStringList{QVUSPSHoldForPickupService});
    // Hold for pickup relabels the phone field for text messages.
    EXPECT_EQ(form().text(FormControl::ToPhoneLabel), QStringLiteral("To SMS:"));
    // A second click on adds no second entry.
    click(FormControl::HoldForPickup, true);
    EXPECT_EQ(services(), QStringList{QVUSPSHoldForPickupService});
    click(FormControl::HoldForPickup, false);
    // Turning off the last service removes the whole key, not just its contents, and the phone
    // label returns.
    EXPECT_FALSE(shipment().dictionary().contains(QVUSPSShipmentOptionalServicesKey));
    EXPECT_EQ(form().text(FormControl::ToPhoneLabel), QStringLiteral("To Phone:"));
}

TEST_F(MasterControllerTest, GoingAbroadPostsTheCountryOnce)
{
    // The international class comes from its own defaults key, intlRateClass.
    defaults().setString(QVUSPSIntlPriorityMailIntl, QStringLiteral("intlRateClass"));
    start();
    QList<QVariantMap> posted;
    // Collects the userInfo of each posted validation while the observer lives, which is the whole
    // test.
    NotificationObserver observer = NotificationCenter::defaultCenter().addObserver(
        QVDidValidateInternationalAddressNotification, [&posted](const Notification &n) { posted.append(n.userInfo); });

    sendTo(QStringLiteral("10001"));
    // A domestic address posts nothing.
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(controller->isInternational());

    sendTo(QString(), QStringLiteral("Canada"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].value(QStringLiteral("country")).toString(), QStringLiteral("Canada"));
    EXPECT_TRUE(controller->isInternational());
    EXPECT_EQ(stored(QVUSPSShipmentRateClassKey), QVUSPSIntlPriorityMailIntl);
    EXPECT_TRUE(form().disclosable(FormControl::IntlView).shown);
    EXPECT_EQ(form().text(FormControl::IntlViewTitle), QStringLiteral("International Mail"));
    EXPECT_EQ(form().popUp(FormControl::MailClass).selectedTag(),
              std::optional(QVUSPSIntlRateClass::tagForRateClass(QVUSPSIntlPriorityMailIntl)));
    // Going abroad removes the confirmation key.
    EXPECT_FALSE(shipment().dictionary().contains(QVUSPSShipmentConfirmationServiceKey));
    // The domestic class was kept for the way back.
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("rateClass")), QVUSPSPriorityMail);

    sendTo(QStringLiteral("10001"));
    // Coming home posts nothing more and takes the domestic class back from the defaults.
    EXPECT_EQ(posted.size(), 1);
    EXPECT_FALSE(controller->isInternational());
    EXPECT_FALSE(form().disclosable(FormControl::IntlView).shown);
    EXPECT_EQ(stored(QVUSPSShipmentRateClassKey), QVUSPSPriorityMail);
}

TEST_F(MasterControllerTest, WeightMenuChoosesTheCustomsFormOfTheClass)
{
    start();
    // A one-item list stands in for customs items; cases with withItems store it.
    const QVariantList items = {QVariantMap{{QVShipmentItemDescriptionKey, QStringLiteral("Book")}}};
    struct Case {
        // First-Class International takes no form when noCustomsOnFCMI is set or the size is a
        // letter. Priority Mail International chooses between two forms by size. Stored items give
        // the 2976 form even on a domestic class, unless automation is on.
        QString rateClass;
        QString size;
        bool withItems;
        bool automation;
        bool noCustomsOnFCMI;
        QString expected;
    } cases[] = {
        {QVUSPSIntlExpressMailIntl, QVUSPSRegularSize, false, false, false, QVUSPSShipment2976AEMICustomsFormType},
        {QVUSPSIntlFirstClassMailIntl, QVUSPSRegularSize, false, false, false, QVUSPSShipment2976FCMICustomsFormType},
        {QVUSPSIntlFirstClassMailIntl, QVUSPSRegularSize, false, false, true, QVUSPSShipmentNoCustomsFormType},
        {QVUSPSIntlFirstClassMailIntl, QVUSPSLetterSize, false, false, false, QVUSPSShipmentNoCustomsFormType},
        {QVUSPSIntlPriorityMailIntl, QVUSPSFlatRateEnvelopeSize, false, false, false,
         QVUSPSShipment2976PMICustomsFormType},
        {QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, false, false, false, QVUSPSShipment2976APMICustomsFormType},
        {QVUSPSPriorityMail, QVUSPSRegularSize, false, false, false, QVUSPSShipmentNoCustomsFormType},
        {QVUSPSIntlAirParcelPost, QVUSPSRegularSize, true, false, false, QVUSPSShipment2976CustomsFormType},
        {QVUSPSPriorityMail, QVUSPSRegularSize, true, false, false, QVUSPSShipment2976CustomsFormType},
        // An automation command keeps the form it chose.
        {QVUSPSPriorityMail, QVUSPSRegularSize, true, true, false, QVUSPSShipmentGEMCustomsFormType},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rateClass.toStdString() + " " + c.size.toStdString() + " " + c.expected.toStdString());
        shell->automation = c.automation;
        // noCustomsOnFCMI is read from the defaults at each reset, so it is set per case.
        defaults().setBool(c.noCustomsOnFCMI, QStringLiteral("noCustomsOnFCMI"));
        // Values go straight into the dictionary, skipping pricing. GEM is stored first, so any
        // other expected form shows that resetWeightMenuForNewRateClass chose it. The content type
        // is removed, so finding it afterwards shows it was set.
        QVariantMap &d = shipment().mutableDictionary();
        d.insert(QVUSPSShipmentRateClassKey, c.rateClass);
        d.insert(QVUSPSShipmentSizeKey, c.size);
        d.insert(QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipmentGEMCustomsFormType);
        d.remove(QVUSPSShipmentCustomsFormContentTypeKey);
        if (c.withItems)
            d.insert(QVShipmentItemsKey, items);
        else
            d.remove(QVShipmentItemsKey);
        controller->resetWeightMenuForNewRateClass();
        EXPECT_EQ(stored(QVUSPSShipmentCustomsFormTypeKey), c.expected);
        // The content type is present exactly when a form is chosen, and it is then "Merchandise".
        EXPECT_EQ(shipment().dictionary().contains(QVUSPSShipmentCustomsFormContentTypeKey),
                  c.expected != QVUSPSShipmentNoCustomsFormType);
        if (c.expected != QVUSPSShipmentNoCustomsFormType) {
            EXPECT_EQ(stored(QVUSPSShipmentCustomsFormContentTypeKey), QStringLiteral("Merchandise"));
        }
    }
}

TEST_F(MasterControllerTest, WeightMenuUnitFollowsTheClassAndTheDefaults)
{
    start();
    struct Case {
        QString rateClass;
        bool poundsForFirstClass;
        bool poundsForOthers;
        QString unit;
    } cases[] = {
        {QVUSPSFirstClassMail, false, true, QStringLiteral("oz")},
        {QVUSPSFirstClassMail, true, false, QStringLiteral("lb")},
        {QVUSPSPriorityMail, false, false, QStringLiteral("oz")},
        {QVUSPSPriorityMail, false, true, QStringLiteral("lb")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rateClass.toStdString());
        // First-Class reads usePoundsForFirstClass and the other classes read
        // usePoundsForOtherClasses. In each case the other key is set to the opposite value,
        // showing it is ignored.
        defaults().setBool(c.poundsForFirstClass, QStringLiteral("usePoundsForFirstClass"));
        defaults().setBool(c.poundsForOthers, QStringLiteral("usePoundsForOtherClasses"));
        shipment().mutableDictionary().insert(QVUSPSShipmentRateClassKey, c.rateClass);
        controller->resetWeightMenuForNewRateClass();
        EXPECT_EQ(controller->weightUnit(), c.unit);
        ASSERT_FALSE(form().weight().values.isEmpty());
        // The first entry's label carries the unit, e.g. "1 oz".
        EXPECT_TRUE(form().weight().values.first().contains(c.unit));
        // Menus of more than 19 entries show 10 rows, shorter ones show every entry: 20 entries
        // show 10, 19 show 19.
        EXPECT_EQ(form().weight().visibleItems,
                  form().weight().values.size() > 19 ? 10 : int(form().weight().values.size()));
    }
}

TEST_F(MasterControllerTest, ConfirmationChoiceBecomesTheDefault)
{
    struct Case {
        QString size;
        qsizetype tag;
        // A null QString means the marker must survive. An empty, non-null one is what choosing
        // None writes.
        QString stored; // null: the default is left as it was
    } cases[] = {
        {QVUSPSRegularSize, ConfirmationTag::eSignature, QVUSPSeSignatureConfirmation},
        {QVUSPSRegularSize, ConfirmationTag::eDelivery, QVUSPSeDeliveryConfirmation},
        {QVUSPSRegularSize, ConfirmationTag::None, QString(QLatin1String(""))},
        {QVUSPSRegularSize, ConfirmationTag::Certified, QString()},
        // Letters take no confirmation: nothing is remembered.
        {QVUSPSLetterSize, ConfirmationTag::Certified, QString()},
    };
    // The window starts on Media Mail and then switches to First-Class; each case then sets only
    // the size, without re-pricing.
    defaults().setString(QVUSPSMediaMail, QStringLiteral("rateClass"));
    start();
    sendTo(QStringLiteral("10001"));
    choose(FormControl::MailClass, classTag(QVUSPSFirstClassMail));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size.toStdString() + " " + std::to_string(c.tag));
        storeQuietly({{QVUSPSShipmentSizeKey, c.size}});
        // The marker is seeded so that any write by setConfirmationDefault shows.
        defaults().setString(QStringLiteral("marker"), QStringLiteral("confirmationService"));
        // Selected without notifying the controller; setConfirmationDefault reads the pop-up
        // itself.
        form().popUp(FormControl::Confirmation).selectItemWithTag(c.tag);
        controller->setConfirmationDefault();
        EXPECT_EQ(defaults().stringForKey(QStringLiteral("confirmationService")),
                  c.stored.isNull() ? QStringLiteral("marker") : c.stored);
    }
}

TEST_F(MasterControllerTest, ExpressDeliveryBoxesWriteThePremiumService)
{
    start();
    sendTo(QStringLiteral("10001"));
    choose(FormControl::MailClass, classTag(QVUSPSExpressMail));
    ASSERT_TRUE(isExpressMail(shipment()));
    click(FormControl::ExpressSunday, true);
    EXPECT_EQ(services(), QStringList{QVUSPSExpressMailPremiumService});
    // The holiday box is set without notice. Turning Sunday off keeps the premium service because
    // the holiday box is still on.
    form().checkBox(FormControl::ExpressHoliday).on = true;
    click(FormControl::ExpressSunday, false);
    EXPECT_EQ(services(), QStringList{QVUSPSExpressMailPremiumService});
    // The service goes only once both boxes are off.
    click(FormControl::ExpressHoliday, false);
    EXPECT_EQ(services(), QStringList());

    // The map holds four entries. After the clicks above, Saturday reads true and Sunday false.
    const QVariantMap options = controller->expressOptionsDictionary();
    EXPECT_EQ(options.size(), 4);
    EXPECT_TRUE(options.value(QVUSPSShipmentExpressMailSaturdayDeliveryKey).toBool());
    EXPECT_FALSE(options.value(QVUSPSShipmentExpressMailSundayDeliveryKey).toBool());
}

TEST_F(MasterControllerTest, MailClassChoiceWithoutServiceStandardsShowsDashes)
{
    start();
    sendTo(QStringLiteral("10001"));
    // The preset text shows that choosing the class rewrites the estimate field.
    form().setText(FormControl::RateEstimated, QStringLiteral("3 days"));
    choose(FormControl::MailClass, classTag(QVUSPSMediaMail));
    EXPECT_EQ(stored(QVUSPSShipmentRateClassKey), QVUSPSMediaMail);
    EXPECT_EQ(form().text(FormControl::RateEstimated), QStringLiteral("--"));
    // No lookup was made; the dashes appear without asking the service-standards fake.
    EXPECT_TRUE(standards->requests.empty());
}
