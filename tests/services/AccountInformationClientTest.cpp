// QVRHOAccountInformationCommandCenter, the account-information client,
// against the fake account-information service: the request document, the
// readings of the reply with and without each element (the defaults), the
// failure counter, the barred-country lists handed to the rate engine, the
// country-rules download (a good text replaces the file, a bad one keeps it)
// and the registration as the model's account-information service.
#include "model/ClientServices.h"
#include "platform/Bundle.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "rateengine/RateCountries.h"
#include "services/QVCommandCenter.h"
#include "services/QVRHOAccountInformationCommandCenter.h"
#include "services/QVRHOLabelServerCommandCenter.h"

#include "AccountInformationClientSetup.h"
#include "ConsoleCapture.h"
#include "FakeAccountInformationServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// Reads the country rules shipped in the source tree and returns an empty array when the file
// cannot be opened; the download test asserts the result is non-empty so a missing resource fails
// there rather than in a later comparison.
QByteArray resourceCountryFile()
{
    QFile file(QStringLiteral(TOLVANE_SOURCE_DIR "/resources/country2013.dat"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AccountInformationClientTest : public ::testing::Test
{
protected:
    // The server must be listening before the client is connected to it. The password holds an
    // ampersand and a space so the log check can look for its percent-encoded form ("web%26pass").
    // Removing the country file makes each test start without one.
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        client = connectAccountInformationClient(server, QStringLiteral("web&pass word"));
        QFile::remove(countryFilePath());
    }
    // Clears the registered services, the connection, the downloaded country file and all four
    // barred-country registrations (by passing nullptr), so lists pushed to the rate engine by one
    // test cannot answer IsCountryCodeBanned in the next.
    void TearDown() override
    {
        setAccountInformationServices(nullptr);
        disconnectAccountInformationClient();
        QFile::remove(countryFilePath());
        for (auto reg : {RegisterBannedCountryEMI, RegisterBannedCountryPMI, RegisterBannedCountryFCMI,
                         RegisterBannedCountryTolvaneInsurance})
            reg(nullptr);
    }
    // The country file's location inside the support folder; the download tests read this path to
    // see what the client wrote there.
    static QString countryFilePath() { return QDir(supportDir()).filePath(QStringLiteral("country2013.dat")); }

    // Constructed before SetUp runs, so SetUp can check it is listening and connect the client to
    // it.
    FakeAccountInformationServer server;
    std::shared_ptr<QVRHOAccountInformationCommandCenter> client;
};

TEST_F(AccountInformationClientTest, SendsTheRequestDocumentAndKeepsThePasswordOutOfTheLog)
{
    // Debug logging must be on before the refresh, or the log would hold no request line and the
    // checks on it would prove nothing.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("logDebugInfo"));
    server.setAccountElements("<Status>0</Status><PMDiscount>2</PMDiscount>");
    // Constructed before the refresh so it collects what that refresh prints.
    ConsoleCapture console;
    ASSERT_TRUE(client->refresh());
    const QString log = console.lines().join(u'\n');
    const auto document = server.lastDocument(kAccountInformationPath);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->name, QStringLiteral("AccountInformationRequest"));
    EXPECT_EQ(document->childText(QStringLiteral("AccountNumber")), QStringLiteral("1234567"));
    EXPECT_EQ(document->childText(QStringLiteral("WebPassword")), QStringLiteral("web&pass word"));
    EXPECT_EQ(document->childText(QStringLiteral("Client")), QStringLiteral("TolvaneForMac"));
    EXPECT_EQ(document->childText(QStringLiteral("ClientType")), QStringLiteral("TolvaneForMac"));
    // Only the first request of the client asks for version tracking; the second refresh below
    // must send FALSE.
    EXPECT_EQ(document->childText(QStringLiteral("TrackClientVersion")), QStringLiteral("TRUE"));
    EXPECT_EQ(document->childCount(QStringLiteral("ClientOS")), 1);
    EXPECT_EQ(document->childCount(QStringLiteral("MAC")), 1);
    EXPECT_FALSE(document->childText(QStringLiteral("ClientVersion")).isEmpty());
    // The request URL is logged, but neither the WebPassword element nor the encoded password
    // appears in it.
    EXPECT_TRUE(log.contains(QStringLiteral("AccountInformationV2?inputString=")));
    EXPECT_FALSE(log.contains(QStringLiteral("WebPassword")));
    EXPECT_FALSE(log.contains(QStringLiteral("web%26pass")));
    // Later requests no longer ask to track the version.
    ASSERT_TRUE(client->refresh());
    EXPECT_EQ(server.lastDocument(kAccountInformationPath)->childText(QStringLiteral("TrackClientVersion")),
              QStringLiteral("FALSE"));
    // With this default set, the Client element names the other product; ClientType is not checked
    // after the switch.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("kivoStampsVersion"));
    ASSERT_TRUE(client->refresh());
    EXPECT_EQ(server.lastDocument(kAccountInformationPath)->childText(QStringLiteral("Client")),
              QStringLiteral("KIVOStampsMac"));
}

// Both the account request and the label server's header must carry the bundle's build number.
TEST_F(AccountInformationClientTest, TheVendorIsToldTheBuildNumberAsTheClientVersion)
{
    // The build number ("CFBundleVersion"), not the version shown to people.
    server.setAccountElements("<Status>0</Status>");
    ASSERT_TRUE(client->refresh());
    const auto document = server.lastDocument(kAccountInformationPath);
    ASSERT_TRUE(document);
    const struct {
        const char *where;
        QString told;
    } cases[] = {
        {"the account information's ClientVersion", document->childText(QStringLiteral("ClientVersion"))},
        {"the label server's Tolvane-Client-Version",
         QVRHOLabelServerCommandCenter::commandCenter()->additionalHeaderDictionaryForShipment(nullptr).value(
             QStringLiteral("Tolvane-Client-Version"))},
    };
    // These guards make the comparison meaningful: if the build number equaled the short version
    // string, a client sending the wrong one would still pass.
    ASSERT_GT(Bundle::bundleVersion().toInt(), 364);
    ASSERT_NE(Bundle::bundleVersion(), Bundle::shortVersionString());
    for (const auto &c : cases)
        EXPECT_EQ(c.told.toStdString(), Bundle::bundleVersion().toStdString()) << c.where;
}

// With only Status present, several readings default to true (insurance allowed, adult signature,
// regional box, padded flat rate, half-pound rate). Each discount level defaults to 1, the date
// advance to 7 and both limits to 500.00.
TEST_F(AccountInformationClientTest, ReadingsWithoutAnyElementAreTheDefaults)
{
    server.setAccountElements("<Status>0</Status>");
    ASSERT_TRUE(client->refresh());
    // The raw lookup tests false for an element the reply lacks, while the typed getter turns the
    // same absence into an empty string.
    EXPECT_FALSE(client->stringForKey(QStringLiteral("BlockedEMICountries")));
    EXPECT_EQ(client->blockedPMICountries(), QString());
    EXPECT_FALSE(client->tw310ValidForKIVOStamps());
    EXPECT_FALSE(client->insuranceAgreement());
    EXPECT_TRUE(client->tolvaneInsuranceAllowed());
    EXPECT_FALSE(client->disableParcelSelect());
    EXPECT_TRUE(client->adultSignature());
    EXPECT_FALSE(client->standardPost());
    EXPECT_TRUE(client->pmRegionalRateBox());
    EXPECT_TRUE(client->pmFlatRatePadded());
    EXPECT_TRUE(client->pmHalfPoundRate());
    EXPECT_FALSE(client->pmCubicPricing());
    for (int level : {client->pmDiscountLevel(), client->pmiDiscountLevel(), client->fcpisDiscountLevel(),
                      client->emDiscountLevel(), client->emiDiscountLevel()})
        EXPECT_EQ(level, 1);
    EXPECT_EQ(client->dateAdvance(), 7);
    EXPECT_FALSE(client->allowVLS());
    EXPECT_FALSE(client->forceVLS());
    EXPECT_EQ(client->vaultLimit(), Decimal::fromString(QStringLiteral("500.00")));
    EXPECT_EQ(client->purchaseLimit(), Decimal::fromString(QStringLiteral("500.00")));
    EXPECT_TRUE(client->isAllowedSize(QStringLiteral("QVUSPSFlatRatePaddedEnvelopeSize")));
    EXPECT_TRUE(client->isAllowedSize(QStringLiteral("QVUSPSRegionalRateBoxBSize")));
}

TEST_F(AccountInformationClientTest, ReadingsFromAFullReply)
{
    // Booleans arrive in several letter cases (true, True, TRUE, FALSE). EMIDiscount is not a
    // number, PurchaseLimit uses a comma, and DateAdvance is nested inside an element of the same
    // name.
    server.setAccountElements(
        "<Status>0</Status><BlockedEMICountries>CU "
        "KP</BlockedEMICountries><BlockedPMICountries>IR</BlockedPMICountries>"
        "<BlockedFCMICountries>SY</BlockedFCMICountries><BlockedInsuranceCountries>RU</BlockedInsuranceCountries>"
        "<KIVOStampsTW310Upgrade>true</KIVOStampsTW310Upgrade><InsuranceAgreement>True</InsuranceAgreement>"
        "<IsTolvaneParcelInsuranceAllowed>FALSE</IsTolvaneParcelInsuranceAllowed>"
        "<DisableParcelSelect>TRUE</DisableParcelSelect><AdultSignature>false</AdultSignature>"
        "<CanUseStandardPost>TRUE</CanUseStandardPost>"
        "<PriorityMail><RegionalRateBox>FALSE</RegionalRateBox><CubicPricing>true</CubicPricing>"
        "<Flats><DiscountLevel>3</DiscountLevel></Flats><Parcels><DiscountLevel>2</DiscountLevel>"
        "<FreeInsuranceThreshold>50</FreeInsuranceThreshold></Parcels></PriorityMail>"
        "<ExpressMail><Parcels><DiscountLevel>2</DiscountLevel></Parcels></ExpressMail>"
        "<FirstClass><Parcels><DiscountLevel>2</DiscountLevel></Parcels></FirstClass>"
        "<PMDiscount>4</PMDiscount><PMIDiscount>2</PMIDiscount><FCPISDiscount>2</FCPISDiscount>"
        "<EMDiscount>5</EMDiscount><EMIDiscount>x</EMIDiscount><DateAdvance><DateAdvance>10</DateAdvance></DateAdvance>"
        "<AllowVLS>FORCE</AllowVLS><VaultLimit>1250.75</VaultLimit><PurchaseLimit>1,5</PurchaseLimit>");
    ASSERT_TRUE(client->refresh());
    EXPECT_EQ(client->blockedEMICountries(), QStringLiteral("CU KP"));
    EXPECT_TRUE(client->tw310ValidForKIVOStamps());
    EXPECT_TRUE(client->insuranceAgreement());
    EXPECT_FALSE(client->tolvaneInsuranceAllowed());
    EXPECT_TRUE(client->disableParcelSelect());
    EXPECT_FALSE(client->adultSignature());
    EXPECT_TRUE(client->standardPost());
    // Once a PriorityMail group is present, keys it lacks read false, unlike the true defaults
    // seen when no group exists.
    EXPECT_FALSE(client->pmRegionalRateBox());
    EXPECT_FALSE(client->pmFlatRatePadded()); // a group without the key
    EXPECT_FALSE(client->pmHalfPoundRate());
    EXPECT_TRUE(client->pmCubicPricing());
    EXPECT_EQ(client->pmDiscountLevel(), 4);
    EXPECT_EQ(client->emiDiscountLevel(), 1); // not a number
    EXPECT_EQ(client->dateAdvance(), 10);     // nested under its own name
    // "FORCE" turns on forceVLS and leaves allowVLS false, so the one element yields two separate
    // readings.
    EXPECT_TRUE(client->forceVLS());
    EXPECT_FALSE(client->allowVLS());
    EXPECT_EQ(client->vaultLimit(), Decimal::fromString(QStringLiteral("1250.75")));
    EXPECT_EQ(client->purchaseLimit(), Decimal::fromString(QStringLiteral("1"))); // a comma ends the number
    // RegionalRateBox FALSE disallows the regional box sizes only; other sizes stay allowed.
    EXPECT_FALSE(client->isAllowedSize(QStringLiteral("QVUSPSRegionalRateBoxASize")));
    EXPECT_TRUE(client->isAllowedSize(QStringLiteral("QVUSPSLargeSize")));

    // Each row pairs a rate class and size with the level expected from the reply above. For
    // example, Express Mail letter size gives 5 from EMDiscount, and international Express gives 1
    // because EMIDiscount "x" falls back to the default.
    struct Case {
        const char *rateClass;
        const char *size;
        int level;
    } cases[] = {
        {"QVUSPSPriorityMail", "QVUSPSLargeEnvelopeSize", 3},
        {"QVUSPSPriorityMailFlatRate", "QVUSPSFlatRateEnvelopeSize", 3},
        {"QVUSPSPriorityMail", "QVUSPSRegularSize", 2},
        {"QVUSPSPriorityMail", "QVUSPSRegionalRateBoxASize", 4}, // no group: the general level
        {"QVUSPSExpressMail", "QVUSPSRegularSize", 2},
        {"QVUSPSExpressMail", "QVUSPSLetterSize", 5},
        {"QVUSPSFirstClassMail", "QVUSPSRegularSize", 2},
        {"QVUSPSFirstClassMail", "QVUSPSLetterSize", 0},
        {"QVUSPSIntlPriorityMailIntl", "QVUSPSRegularSize", 2},
        {"QVUSPSIntlExpressMailIntl", "QVUSPSRegularSize", 1},
        {"QVUSPSIntlFirstClassMailIntl", "QVUSPSRegularSize", 2},
        {"QVUSPSIntlFirstClassMailIntl", "QVUSPSLetterSize", 0},
        {"QVUSPSParcelSelect", "QVUSPSRegularSize", 1},
        {"QVUSPSMediaMail", "QVUSPSRegularSize", 0},
    };
    // The streamed names identify which pair failed.
    for (const Case &c : cases)
        EXPECT_EQ(client->discountLevelForRateClassName(QString::fromLatin1(c.rateClass), QString::fromLatin1(c.size)),
                  c.level)
            << c.rateClass << " " << c.size;
    // PriorityMail/Parcels carries FreeInsuranceThreshold 50; ExpressMail has no such element, so
    // its threshold reads 0.
    EXPECT_EQ(client->freeInsuranceThresholdForRateClassName(QStringLiteral("QVUSPSPriorityMail"),
                                                             QStringLiteral("QVUSPSRegularSize")),
              50);
    EXPECT_EQ(client->freeInsuranceThresholdForRateClassName(QStringLiteral("QVUSPSExpressMail"),
                                                             QStringLiteral("QVUSPSRegularSize")),
              0);

    // The barred-country lists went to the rate engine.
    EXPECT_TRUE(IsCountryCodeBanned(BannedList::EMI, "KP"));
    EXPECT_TRUE(IsCountryCodeBanned(BannedList::PMI, "IR"));
    EXPECT_TRUE(IsCountryCodeBanned(BannedList::FCMI, "SY"));
    EXPECT_TRUE(IsCountryCodeBanned(BannedList::TolvaneInsurance, "RU"));
    // KP is barred only for EMI, so each service keeps its own list rather than a merged one.
    EXPECT_FALSE(IsCountryCodeBanned(BannedList::PMI, "KP"));

    // Registered, the model's questions are answered from this reply.
    registerAccountInformationServices();
    // After registration, the model's accessor answers from the same reply. PriorityMail at letter
    // size gives 3, the Flats level, like the envelope rows above.
    EXPECT_TRUE(accountInformationServices()->pmCubicPricing());
    EXPECT_FALSE(accountInformationServices()->adultSignature());
    EXPECT_EQ(accountInformationServices()->discountLevelForRateClassName(QStringLiteral("QVUSPSPriorityMail"),
                                                                          QStringLiteral("QVUSPSLetterSize")),
              3);
}

// Without a PriorityMail group, a PMDiscount element holding children is read as a dictionary. The
// level comes from its nested PMDiscount (3), the half-pound and cubic flags come from it, and the
// padded flag is false because the dictionary lacks it.
TEST_F(AccountInformationClientTest, TheDiscountDictionaryStandsInForAMissingPriorityMailGroup)
{
    server.setAccountElements("<Status>0</Status><PMDiscount><PMDiscount>3</PMDiscount><HalfPoundRate>TRUE"
                              "</HalfPoundRate><CubicPricing>TRUE</CubicPricing></PMDiscount>");
    ASSERT_TRUE(client->refresh());
    EXPECT_TRUE(client->pmHalfPoundRate());
    EXPECT_TRUE(client->pmCubicPricing());
    EXPECT_FALSE(client->pmFlatRatePadded());
    EXPECT_TRUE(client->pmRegionalRateBox()); // read from "PriorityMail" only
    EXPECT_EQ(client->pmDiscountLevel(), 3);
}

// A refusal (Status 5) returns false, keeps the earlier readings and does not count as a failure.
// Unreadable replies each add one to failureCount.
TEST_F(AccountInformationClientTest, RefusedAndFailedRefreshes)
{
    server.setAccountElements("<Status>0</Status><PMDiscount>2</PMDiscount>");
    ASSERT_TRUE(client->refresh());
    // A refusal leaves the answer in use.
    server.setAccountElements("<Status>5</Status><PMDiscount>3</PMDiscount>");
    EXPECT_FALSE(client->refresh());
    EXPECT_EQ(client->pmDiscountLevel(), 2);
    EXPECT_EQ(client->failureCount(), 0);
    // A reply that is not XML fails with the converter's reason.
    server.setRawAccountReply("<AccountInformationResponse><Status>0</Sta");
    // Through 48 consecutive failures the earlier answer (level 2) survives. The 49th failure,
    // just after the loop, empties lastResponse, and the level falls back to its default of 1.
    for (int failure = 1; failure <= 48; ++failure) {
        ASSERT_FALSE(client->refresh());
        ASSERT_EQ(client->failureCount(), failure);
        ASSERT_EQ(client->pmDiscountLevel(), 2) << failure;
    }
    EXPECT_FALSE(client->lastErrorDescription().isEmpty());
    EXPECT_FALSE(client->refresh());
    EXPECT_TRUE(client->lastResponse().isEmpty());
    EXPECT_EQ(client->pmDiscountLevel(), 1);
    // Without an account (no valid status reply) nothing is sent.
    client->setCredentialsSource([] { return std::optional<QVAccountCredentials>(); });
    // Clearing the recorded requests first makes the zero count reflect this refresh alone.
    server.http().clearRequests();
    EXPECT_FALSE(client->refresh());
    EXPECT_EQ(server.http().requestCount(), 0);
}

TEST_F(AccountInformationClientTest, AGoodCountryRulesDownloadReplacesTheFile)
{
    const QByteArray rules = resourceCountryFile();
    ASSERT_FALSE(rules.isEmpty());
    server.setAccountElements("<Status>0</Status>");
    // The version given with the rules ("7") is the one stored under
    // QVCountryFileVersionDefaultsKey after the download.
    server.setCountryRules(rules, "7");
    int notices = 0;
    // Counts country-list change notices; one good download must post exactly one.
    auto observer = NotificationCenter::defaultCenter().addObserver(QVCountryListDidChangeNotification,
                                                                    [&](const Notification &) { ++notices; });
    ASSERT_TRUE(client->refresh());
    // The file was removed in SetUp, so the client asks for version 0.
    EXPECT_EQ(server.lastQueryValue(kCountryRulesPath, QStringLiteral("clientVersion")), QStringLiteral("0"));
    QFile file(countryFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), rules);
    file.close();
    // No temporary ".download" file is left beside the installed one.
    EXPECT_FALSE(QFile::exists(countryFilePath() + QStringLiteral(".download")));
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(QVCountryFileVersionDefaultsKey), 7);
    EXPECT_EQ(notices, 1);
    // With the file in place the stored version is asked for; "UpToDate"
    // changes nothing.
    server.setCountryRules("UpToDate", "8");
    // With the file present, the stored 7 is sent. The "UpToDate" reply leaves the stored version
    // at 7, though the server offers 8, and posts no second notice.
    ASSERT_TRUE(client->refresh());
    EXPECT_EQ(server.lastQueryValue(kCountryRulesPath, QStringLiteral("clientVersion")), QStringLiteral("7"));
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(QVCountryFileVersionDefaultsKey), 7);
    EXPECT_EQ(notices, 1);
}

TEST_F(AccountInformationClientTest, ABadCountryRulesDownloadKeepsTheFileInUse)
{
    const QByteArray rules = resourceCountryFile();
    QFile file(countryFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(rules);
    file.close();
    // Loads the good file into the rate engine first, so the country lookup inside the loop shows
    // the engine kept it after each rejected download.
    ASSERT_EQ(LoadCountry2013FileAtPath(QFile::encodeName(countryFilePath()).constData()), 1);
    // The stored version matches the file in place, so a rejected download must leave 7 here.
    UserDefaults::standardUserDefaults().setInteger(7, QVCountryFileVersionDefaultsKey);
    // Two bodies are rejected: an HTML error page, and a copy cut to half the rules plus 7 bytes.
    // After each, the file, the stored version and the engine's countries are unchanged.
    for (const QByteArray &bad : {QByteArray("<html>Service Unavailable</html>"), rules.left(rules.size() / 2 + 7)}) {
        server.setCountryRules(bad, "9");
        // Calls the country download directly, without a full account refresh.
        client->countryFileForVersion(7);
        EXPECT_FALSE(client->lastErrorDescription().isEmpty());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), rules);
        file.close();
        EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(QVCountryFileVersionDefaultsKey), 7);
        EXPECT_FALSE(QFile::exists(countryFilePath() + QStringLiteral(".download")));
        // The engine still knows its countries.
        EXPECT_TRUE(GetCountryInfoForCountryName("Canada"));
    }
    // A reply that is not XML: nothing changes, the parser's reason is kept.
    server.http().setReply(kCountryRulesPath, ScriptedReply::text(200, "not xml <"));
    // A 200 reply whose body is not XML still leaves an error description.
    client->countryFileForVersion(7);
    EXPECT_FALSE(client->lastErrorDescription().isEmpty());
}

// Agreeing sends a confirmation with the account number and password passed in and marks the
// agreement at once. The flag stays true after a refresh whose reply still says FALSE.
TEST_F(AccountInformationClientTest, InsuranceAgreementIsSentAndHeld)
{
    server.setAccountElements("<Status>0</Status><InsuranceAgreement>FALSE</InsuranceAgreement>");
    ASSERT_TRUE(client->refresh());
    EXPECT_FALSE(client->insuranceAgreement());
    client->agreeToInsuranceForAccount(QStringLiteral("1234567"), QStringLiteral("pw"));
    const auto document = server.lastDocument(kInsuranceAgreementPath);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->name, QStringLiteral("InsuranceAgreementConfirmation"));
    EXPECT_EQ(document->childText(QStringLiteral("AccountNumber")), QStringLiteral("1234567"));
    EXPECT_EQ(document->childText(QStringLiteral("WebPassword")), QStringLiteral("pw"));
    EXPECT_TRUE(client->insuranceAgreement());
    ASSERT_TRUE(client->refresh());
    EXPECT_TRUE(client->insuranceAgreement());
}

} // namespace
