// The international road of the stand-in vendor of make run
// (tools/standins), driven by the program's own clients: the country rules
// file it sends (every country of the program's file, six with the
// stand-in's own demo values) as the account client downloads and the
// engine loads it, the prices the program then finds, and the label
// server's international labels: priced by the country's group, charged,
// known by a customs number in the UPU S10 form (checked here against an
// independent computation of the S10 check digit and decoded from every
// part by ZXingReader), refused with the reason for a class a country does
// not take or a piece too heavy for it, and refunded by the customs number.
#include "model/ClientServices.h"
#include "model/QVAddress.h"
#include "model/QVCountry.h"
#include "model/QVShipment.h"
#include "model/ServiceHooks.h"
#include "platform/Bundle.h"
#include "platform/Decimal.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "rateengine/RateCountries.h"
#include "rateengine/RateEngine.h"
#include "rates/QVShipmentPricing.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/LabelServerXML.h"
#include "services/QVRHOAccountInformationCommandCenter.h"
#include "services/QVRHOLabelNumberCommandCenter.h"
#include "services/QVRHOLabelServerCommandCenter.h"
#include "services/QVShipmentVLS.h"

#include "../services/LabelServerTestSupport.h"
#include "BarcodeTools.h"
#include "LocalHttpServer.h"
#include "StandInCountryFile.h"
#include "StandInFixture.h"
#include "ThroughChargeGate.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// The S10 check digit, computed here on its own: weights 8 6 4 2 3 5 9 7,
// 11 less the sum modulo 11, 10 giving 0 and 11 giving 5.
int s10Check(const QString &digits)
{
    const int weights[] = {8, 6, 4, 2, 3, 5, 9, 7};
    int sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += digits.at(i).digitValue() * weights[i];
    const int check = 11 - sum % 11;
    return check == 10 ? 0 : check == 11 ? 5 : check;
}

bool isS10(const QString &number, const QString &letters)
{
    static const QRegularExpression form(QStringLiteral("^([A-Z]{2})(\\d{8})(\\d)US$"));
    const QRegularExpressionMatch match = form.match(number);
    return match.hasMatch() && match.captured(1) == letters && match.captured(3).toInt() == s10Check(match.captured(2));
}

// The code lines of a country file (comments dropped), split into fields.
QList<QStringList> rows(const QByteArray &text)
{
    QList<QStringList> result;
    for (const QByteArray &line : text.split('\n')) {
        const QString row = QString::fromLatin1(line).remove(QLatin1Char('\r'));
        if (!row.isEmpty() && !row.startsWith(QLatin1Char('%')))
            result << row.split(QLatin1Char('\t'));
    }
    return result;
}

class StandInInternationalTest : public StandInFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StandInFixture::SetUp());
        labels = QVRHOLabelServerCommandCenter::commandCenter();
        labels->setRequestTimeoutMilliseconds(10000);
        // The engine with the program's own country file: the label
        // requests name the destination by its code from it.
        ASSERT_EQ(InitializeRE("", QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")).toLatin1().constData()),
                  0);
        ASSERT_EQ(LoadCountry2013FileAtPath(QFile::encodeName(shippedCountryFile()).constData()), 1);
        NotificationCenter::defaultCenter().post(QVCountryListDidChangeNotification);
    }

    static QString shippedCountryFile()
    {
        return Bundle::pathForResource(QStringLiteral("country2013"), QStringLiteral("dat"));
    }

    // A piece to the country, postage on.
    static QVShipment abroad(const QString &rateClass, const QString &size, const QString &ounces,
                             const QString &country, const QString &formType)
    {
        QVariantMap values = domesticShipmentDictionary();
        values.insert(QVShipmentToAddressKey,
                      addressMap({{QVAddressNameKey, QStringLiteral("Grace Hopper")},
                                  {QVAddressStreetKey, QStringLiteral("200 Wellington St")},
                                  {QVAddressCityKey, QStringLiteral("Ottawa ON K1A 0A9")},
                                  {QVAddressCountryKey, country}}));
        values.insert(QStringLiteral("QVUSPSShipmentRateClassKey"), rateClass);
        values.insert(QStringLiteral("QVUSPSShipmentSizeKey"), size);
        values.insert(QVShipmentWeightNumberKey, ounces);
        values.insert(QVShipmentWeightUnitKey, QStringLiteral("oz"));
        insertCustomsDeclaration(values, formType);
        return QVShipment(values);
    }

    std::optional<QVXMLDocument> label(const QVShipment &shipment)
    {
        return throughChargeGate([&](const ChargeKey &key) {
            return labels->labelForShipment(key, shipment,
                                            {{QVLabelTypeAttributeKey, QStringLiteral("QVPlainPaperLabel")}});
        });
    }

    static QString text(const QVXMLDocument &reply, const QString &xpath)
    {
        return qv_stringForAnyPrefixXPath(reply, xpath);
    }

    std::shared_ptr<QVRHOLabelServerCommandCenter> labels;
};

TEST_F(StandInInternationalTest, TheCountryFileListsEveryCountryWithTheDemoValuesOfSixAndSaysWhoseTheyAre)
{
    const QByteArray text = StandInVendor::countryFile();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.startsWith('%'));
    EXPECT_TRUE(text.contains("STAND-IN'S") && text.contains("OWN DEMO VALUES, NOT THOSE OF THE POSTAL SERVICE"));

    QFile shipped(shippedCountryFile());
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << shipped.fileName().toStdString();
    const QList<QStringList> program = rows(shipped.readAll());
    const QList<QStringList> served = rows(text);
    ASSERT_EQ(served.size(), program.size());
    const QStringList demo{"CA", "MX", "GB", "DE", "JP", "AU"};
    for (int i = 0; i < served.size(); ++i) {
        SCOPED_TRACE(served[i].join(QLatin1Char(' ')).toStdString());
        ASSERT_EQ(served[i].size(), 50);
        EXPECT_EQ(served[i].mid(0, 2), program[i].mid(0, 2)) << "every country, in the program's order";
        const bool any = std::any_of(served[i].cbegin() + 2, served[i].cend(), [](const QString &field) {
            return !field.isEmpty() && field != QLatin1String("0") && field != QLatin1String("N");
        });
        EXPECT_EQ(any, demo.contains(served[i][0])) << "only the six demo countries have values";
    }
}

TEST_F(StandInInternationalTest, TheProgramDownloadsTheFileAndPricesTheDemoCountries)
{
    registerAccountInformationServices();
    installShipmentPricing();
    const QString file = QDir(qEnvironmentVariable("TOLVANE_SUPPORT_DIR")).filePath(QStringLiteral("country2013.dat"));
    QFile::remove(file);
    ASSERT_TRUE(postage->status());
    auto info = QVRHOAccountInformationCommandCenter::commandCenter();
    info->setRequestTimeoutMilliseconds(10000);
    ASSERT_TRUE(info->refresh());
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), StandInVendor::countryFile());
    written.close();
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("countryFileVersion")),
              standins::kCountryFileVersion);

    // The engine took the file: groups, limits and the classes not offered.
    EXPECT_EQ(GetCountryGroup(30, 3, "CANADA"), 1);
    EXPECT_EQ(GetCountryGroup(28, 5, "MX"), 2);
    EXPECT_EQ(GetCountryGroup(42, 1, "JAPAN"), 0);
    EXPECT_EQ(GetCountryGroup(30, 3, "FRANCE"), 0);
    EXPECT_EQ(GetCountryMaxWeight(30, 3, "MEXICO"), 44 * 160);

    const struct {
        QString rateClass;
        QString size;
        int ounces;
        QString country;
        const char *total; // "0" when the program has no price
    } cases[] = {
        {QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, 16, QStringLiteral("CANADA"), "29.25"},
        {QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, 12, QStringLiteral("Mexico"), "34.50"},
        {QVUSPSIntlExpressMailIntl, QVUSPSFlatRateEnvelopeSize, 8, QStringLiteral("CANADA"), "35.95"},
        {QVUSPSIntlExpressMailIntl, QVUSPSFlatRateEnvelopeSize, 8, QStringLiteral("MEXICO"), "46.50"},
        {QVUSPSIntlExpressMailIntl, QVUSPSRegularSize, 8, QStringLiteral("CANADA"), "35.25"},
        // Germany's group holds no price the program knows; Japan takes no
        // First-Class Mail International; France no class at all.
        {QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, 16, QStringLiteral("GERMANY"), "0"},
        {QVUSPSIntlFirstClassMailIntl, QVUSPSLetterSize, 1, QStringLiteral("JAPAN"), "0"},
        {QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, 16, QStringLiteral("FRANCE"), "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.rateClass + QLatin1Char(' ') + c.country).toStdString());
        QVShipment shipment =
            abroad(c.rateClass, c.size, QString::number(c.ounces), c.country, QVUSPSShipmentNoCustomsFormType);
        shipment.setObject(QVUSPSCarrier, QVShipmentCarrierKey);
        shipment.setObject(QDateTime::currentDateTime(), QVShipmentShipDateKey);
        shipment._updatePricing();
        EXPECT_EQ(shipment.totalPrice(), Decimal::fromString(QString::fromLatin1(c.total)));
    }

    // A client that holds the version the stand-in once sent (1, no demo
    // values) is sent the file again; one that holds this version is not.
    QFile::remove(file);
    info->countryFileForVersion(1);
    EXPECT_TRUE(QFile::exists(file));
    QFile::remove(file);
    info->countryFileForVersion(standins::kCountryFileVersion);
    EXPECT_FALSE(QFile::exists(file));

    // The program's own file again, for whatever runs next.
    LoadCountry2013FileAtPath(QFile::encodeName(shippedCountryFile()).constData());
    NotificationCenter::defaultCenter().post(QVCountryListDidChangeNotification);
    QVShipment::setPricer(nullptr);
    setAccountInformationServices(nullptr);
}

TEST_F(StandInInternationalTest, AnInternationalLabelIsPricedChargedAndKnownByItsS10CustomsNumber)
{
    if (!haveProgram(QStringLiteral("ZXingReader")) || !haveProgram(QStringLiteral("dmtxread")))
        GTEST_SKIP() << "ZXingReader or dmtxread is missing";
    // The UPU's own example number checks.
    EXPECT_TRUE(isS10(QStringLiteral("AA473124829US"), QStringLiteral("AA")));
    EXPECT_FALSE(isS10(QStringLiteral("AA473124828US"), QStringLiteral("AA")));

    const struct {
        QString rateClass;
        QString size;
        QString ounces;
        QString country;
        QString formType;
        QString letters;
        qint64 mils;
        int parts;
    } cases[] = {
        {QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, QStringLiteral("16"), QStringLiteral("Canada"),
         QVUSPSShipment2976APMICustomsFormType, QStringLiteral("CP"), 29250, 4},
        {QVUSPSIntlExpressMailIntl, QVUSPSFlatRateEnvelopeSize, QStringLiteral("8"), QStringLiteral("Mexico"),
         QVUSPSShipment2976AEMICustomsFormType, QStringLiteral("EA"), 46500, 4},
    };
    QStringList numbers;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rateClass.toStdString());
        const qint64 before = demo().descendingRegister;
        QVShipment shipment = abroad(c.rateClass, c.size, c.ounces, c.country, c.formType);
        // The rate request quotes what the label then charges.
        EXPECT_EQ(VLSPrice(shipment), Decimal::fromMils(c.mils));
        const auto reply = label(shipment);
        ASSERT_TRUE(reply) << labels->lastErrorDescription().toStdString();
        ASSERT_EQ(text(*reply, QStringLiteral("//*:Status")), QStringLiteral("0"))
            << text(*reply, QStringLiteral("//*:ErrorMessage")).toStdString();
        const QString customs = text(*reply, QStringLiteral("//*:CustomsNumber"));
        EXPECT_TRUE(isS10(customs, c.letters)) << customs.toStdString();
        EXPECT_EQ(text(*reply, QStringLiteral("//*:TrackingNumber")), customs);
        EXPECT_EQ(text(*reply, QStringLiteral("//*:BarcodeNumber")), customs);
        EXPECT_EQ(Decimal::fromString(text(*reply, QStringLiteral("//*:FinalPostage"))), Decimal::fromMils(c.mils));
        const StandInVendor::Account account = demo();
        EXPECT_EQ(before - account.descendingRegister, c.mils);
        EXPECT_EQ(QString::fromLatin1(account.pieces.last().trackingNumber), customs);
        EXPECT_FALSE(numbers.contains(customs));
        numbers << customs;

        takeValuesFromVLSLabelResponse(shipment, *reply);
        EXPECT_EQ(shipment.objectForKey(QStringLiteral("QVUSPSShipmentCustomsBarcodeNumberKey")).toString(), customs);

        // Every part carries the customs number; the label the indicium.
        const std::optional<XmlElement> document = readXmlElement(reply->xmlData());
        ASSERT_TRUE(document);
        const XmlElement *parts = document->find(QStringLiteral("Label"));
        ASSERT_TRUE(parts);
        ASSERT_EQ(parts->childCount(QStringLiteral("Image")), c.parts);
        QTemporaryDir folder;
        for (int i = 0; i < c.parts; ++i) {
            SCOPED_TRACE(i + 1);
            const QImage image = QImage::fromData(QByteArray::fromBase64(parts->children.at(i).text.toLatin1()), "PNG");
            const QString png = folder.filePath(QStringLiteral("part-%1.png").arg(i + 1));
            ASSERT_TRUE(image.save(png));
            QByteArray out;
            QString error;
            ASSERT_TRUE(runTool(QStringLiteral("ZXingReader"), {png}, &out, &error)) << error.toStdString();
            EXPECT_TRUE(out.contains(customs.toLatin1())) << out.toStdString();
            if (i == 0) {
                ASSERT_TRUE(runTool(QStringLiteral("dmtxread"), {QStringLiteral("-N1"), png}, &out, &error));
                EXPECT_EQ(out, account.pieces.last().indicium);
            }
        }
    }

    // The refund by number goes as a customs number and credits the piece
    // once.
    const qint64 before = demo().descendingRegister;
    for (int round = 0; round < 2; ++round) {
        const auto refund = labels->electronicRefundTrackingNumber(numbers.first());
        ASSERT_TRUE(refund) << labels->lastErrorDescription().toStdString();
        EXPECT_EQ(text(*refund, QStringLiteral("//*:IsApproved")),
                  round == 0 ? QStringLiteral("YES") : QStringLiteral("NO"));
    }
    EXPECT_EQ(demo().descendingRegister - before, 29250);
}

TEST_F(StandInInternationalTest, AClassACountryDoesNotTakeOrAPieceTooHeavyIsRefusedWithTheReason)
{
    const struct {
        QString rateClass;
        QString size;
        QString ounces;
        QString country;
        QString formType;
        const char *reason;
    } cases[] = {
        {QVUSPSIntlFirstClassMailIntl, QVUSPSLetterSize, QStringLiteral("1"), QStringLiteral("Japan"),
         QVUSPSShipment2976FCMICustomsFormType, "is not offered to JP"},
        {QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, QStringLiteral("16"), QStringLiteral("France"),
         QVUSPSShipment2976APMICustomsFormType, "is not offered to FR"},
        {QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, QStringLiteral("720"), QStringLiteral("Mexico"),
         QVUSPSShipment2976APMICustomsFormType, "weighs more than MX takes"},
        // Offered, but no price the stand-in knows (Germany's group).
        {QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, QStringLiteral("16"), QStringLiteral("Germany"),
         QVUSPSShipment2976APMICustomsFormType, "No price is known for this piece"},
    };
    const StandInVendor::Account before = demo();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        const auto reply = label(abroad(c.rateClass, c.size, c.ounces, c.country, c.formType));
        ASSERT_TRUE(reply) << labels->lastErrorDescription().toStdString();
        EXPECT_EQ(text(*reply, QStringLiteral("//*:Status")), QStringLiteral("-1"));
        EXPECT_TRUE(text(*reply, QStringLiteral("//*:ErrorMessage")).contains(QString::fromLatin1(c.reason)))
            << text(*reply, QStringLiteral("//*:ErrorMessage")).toStdString();
        EXPECT_TRUE(text(*reply, QStringLiteral("//*:CustomsNumber")).isEmpty());
    }
    const StandInVendor::Account after = demo();
    EXPECT_EQ(after.descendingRegister, before.descendingRegister);
    EXPECT_EQ(after.pieces.size(), before.pieces.size());
}

// The fault road chooses the next tracking and customs numbers, so that a
// walk can hand the program numbers that look like paths: each goes to the
// next piece of its kind (a domestic label, an international label, the
// label-number service's next number) and is used up; numbers the vendor's
// replies cannot carry, or a customs number for the label-number service,
// are refused with the reason.
TEST_F(StandInInternationalTest, TheFaultRoadChoosesTheNextTrackingAndCustomsNumbers)
{
    QVariantMap box = domesticShipmentDictionary();
    box.insert(QStringLiteral("QVUSPSShipmentRateClassKey"), QVUSPSPriorityMailFlatBoxRate);
    box.insert(QStringLiteral("QVUSPSShipmentSizeKey"), QVUSPSFlatRateBoxSize);
    const QVShipment canada = abroad(QVUSPSIntlPriorityMailIntl, QVUSPSRegularSize, QStringLiteral("16"),
                                     QStringLiteral("Canada"), QVUSPSShipment2976APMICustomsFormType);
    auto numbers = QVRHOLabelNumberCommandCenter::commandCenter();
    numbers->setRequestTimeoutMilliseconds(10000);

    // Both chosen at once: each waits for the piece of its kind.
    ASSERT_EQ(control(QStringLiteral("/standins/control/fault?service=labelserver&fault=number&"
                                     "tracking=../../escaped-label&customs=CP/../escaped")),
              200);
    ASSERT_EQ(control(QStringLiteral("/standins/control/fault?service=numbers&fault=number&tracking=a/b")), 200);
    const auto international = label(canada);
    ASSERT_TRUE(international) << labels->lastErrorDescription().toStdString();
    EXPECT_EQ(text(*international, QStringLiteral("//*:CustomsNumber")), QStringLiteral("CP/../escaped"));
    EXPECT_EQ(text(*international, QStringLiteral("//*:TrackingNumber")), QStringLiteral("CP/../escaped"));
    const auto domestic = label(QVShipment(box));
    ASSERT_TRUE(domestic) << labels->lastErrorDescription().toStdString();
    EXPECT_EQ(text(*domestic, QStringLiteral("//*:TrackingNumber")), QStringLiteral("../../escaped-label"));
    EXPECT_TRUE(text(*domestic, QStringLiteral("//*:CustomsNumber")).isEmpty());
    EXPECT_EQ(demo().pieces.last().trackingNumber, QByteArray("../../escaped-label"));
    EXPECT_EQ(numbers->domesticLabelNumberAndResponse(nullptr, QVShipment(box)), QStringLiteral("a/b"));

    // Used up: the next ones are counted again.
    const auto next = label(QVShipment(box));
    ASSERT_TRUE(next);
    EXPECT_EQ(text(*next, QStringLiteral("//*:TrackingNumber")).size(), 22);
    const auto nextAbroad = label(canada);
    ASSERT_TRUE(nextAbroad);
    EXPECT_TRUE(isS10(text(*nextAbroad, QStringLiteral("//*:CustomsNumber")), QStringLiteral("CP")));
    const std::optional<QString> nextNumber = numbers->domesticLabelNumberAndResponse(nullptr, QVShipment(box));
    ASSERT_TRUE(nextNumber);
    EXPECT_EQ(nextNumber->size(), 22);

    for (const char *refused : {
             "service=labelserver&fault=number",
             "service=numbers&fault=number&customs=CP1",
             "service=labelserver&fault=number&tracking=a%20b",
             "service=labelserver&fault=number&tracking=%3Cx%3E",
             "service=labelserver&fault=number&customs=a%26b",
             "service=postage&fault=number&tracking=1",
         }) {
        SCOPED_TRACE(refused);
        const auto [status, reason] =
            control("POST", QStringLiteral("/standins/control/fault?") + QLatin1String(refused));
        EXPECT_EQ(status, 400);
        EXPECT_FALSE(reason.isEmpty());
    }
    const auto [status, reason] =
        control("POST",
                QStringLiteral("/standins/control/fault?service=labelserver&fault=number&tracking=") +
                    QString(65, QLatin1Char('9')));
    EXPECT_EQ(status, 400) << reason.toStdString();
    const auto counted = label(QVShipment(box));
    ASSERT_TRUE(counted);
    EXPECT_EQ(text(*counted, QStringLiteral("//*:TrackingNumber")).size(), 22) << "a refused number is not chosen";
}

} // namespace
