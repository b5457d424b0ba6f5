// International rate classes: names, tags and codes, the price query with
// its error texts, the weight menus, and the classes a country offers for a
// size.
//
// Prices come from the January 2014 tables the engine carries (Priority Mail
// International 1 lb, group 1: $29.25, group 2: $34.50; Priority Mail Express
// International 8 oz, group 1: $35.25; its flat-rate envelope $35.95 and
// $46.50; M-bags $37.95 up to 11 lb plus $3.45 a further pound in group 1).
// The destinations are the fixture's ALPHALAND (group 1), BETALAND (group 2)
// and GAMMALAND (First-Class Mail International letters only).
#include "rates/QVUSPSIntlRateClass.h"

#include "QVUSPSRateClassFakes.h"
#include "model/QVCountry.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "rateengine/RateCountries.h"
#include "rateengine/RateEngine.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>
#include <utility>

namespace {

const QString kUseSep14Rates = QStringLiteral("useSep14Rates");

// Builds the ship date handed to rateForWeightInOunces, always at 12:00 on the given day, so that
// each test names only a calendar date and the date alone decides the rate version.
QDateTime localDate(int year, int month, int day) { return QDateTime(QDate(year, month, day), QTime(12, 0)); }

// Reads back the version the engine switched to during the last price query, asking GetRateVersion
// for the version alone with every other out-pointer null; TheRateVersionFollowsTheDate... calls
// it right after each query to see which table set that query chose.
int32_t currentRateVersion()
{
    int32_t version = 0;
    GetRateVersion(nullptr, &version, nullptr, nullptr);
    return version;
}

// Every test here runs against the fixture country table, with no banned countries and no forced
// September prices; TearDown puts the shipped table and the rate layer's provider back afterwards.
class QVUSPSIntlRateClassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts the engine with the date 01/27/2014 before the country table is loaded and before
        // any query, so every price below comes from the January 2014 tables unless a query's own
        // date or the forced flag says otherwise.
        InitializeRE("", "01/27/2014");
        // The loader returns 1 on success; ASSERT stops the test at once, because every case below
        // looks up ALPHALAND, BETALAND or GAMMALAND, which only this fixture file holds.
        ASSERT_EQ(LoadCountry2013FileAtPath(fixture("intl-countries.dat").c_str()), 1);
        // Posted after the load so that observers of the country list learn that the table
        // changed.
        NotificationCenter::defaultCenter().post(QVCountryListDidChangeNotification);
        // A null list clears the banned countries of each of the three services, so that a list
        // registered by an earlier test (such as "XY,XA" below) cannot refuse a destination here.
        RegisterBannedCountryEMI(nullptr);
        RegisterBannedCountryPMI(nullptr);
        RegisterBannedCountryFCMI(nullptr);
        UserDefaults::standardUserDefaults().removeObjectForKey(kUseSep14Rates);
    }
    void TearDown() override
    {
        // Clears the forced-September flag first, so that it cannot leak into the next test even
        // when this one failed partway through.
        UserDefaults::standardUserDefaults().removeObjectForKey(kUseSep14Rates);
        RegisterBannedCountryEMI(nullptr);
        RegisterBannedCountryPMI(nullptr);
        RegisterBannedCountryFCMI(nullptr);
        // Other tests see the rate layer's own provider and the shipped
        // country table again.
        installInternationalRateProvider();
        // Loads the shipped table again, because BannedAndUnknownDestinationsAreNotServed and
        // every other test here leave the fixture table or a replacement in place.
        LoadCountry2013FileAtPath(shipped("country2013.dat").c_str());
        NotificationCenter::defaultCenter().post(QVCountryListDidChangeNotification);
    }

    // Looks up a country by its name in the loaded table; EXPECT rather than ASSERT records the
    // missing name along with its text before value() is reached.
    static QVCountry country(const char *name)
    {
        const auto c = QVCountry::countryWithName(QLatin1String(name));
        EXPECT_TRUE(c.has_value()) << name;
        return c.value();
    }

    // The price in the year of the January 2014 prices, with the error text.
    static Decimal price(const QString &className, const char *countryName, int ounces, const QString &size,
                         QString *error = nullptr, QString *stealth = nullptr, bool oversize = false,
                         int *engineStatus = nullptr)
    {
        // Each call builds a fresh class for the country and asks for 1 March 2014, which lies
        // before the September switch (6 September 2014 still gives the January version), so the
        // January 2014 tables price it; the error, stealth and status pointers go straight
        // through, so a caller watches only the outputs it passes.
        const auto rateClass = QVUSPSIntlRateClass::intlRateWithName(className, country(countryName));
        return rateClass->rateForWeightInOunces(ounces, size, oversize, false, localDate(2014, 3, 1), stealth, error,
                                                engineStatus);
    }
};

// Classes that show engine code 0 are the ones that FailuresGiveZeroAndTheirErrorTexts finds
// answering "Unknown GetIntlRate error"; the three Global Priority Mail names share one casual
// name and differ only in their tags, so a casual name cannot lead back to a single class.
TEST(QVUSPSIntlRateClassNames, DisplayNamesCodesUnitsAndTags)
{
    const struct {
        // A reference to the global name constant; the array lives inside the test function, so
        // each reference stays valid for the whole loop.
        const QString &name;
        const char *casualName;
        int code;
        const char *unit;
        qsizetype tag;
    } cases[] = {
        {QVUSPSIntlPriorityMailIntl, "Priority Mail International", 30, "lb", 16},
        {QVUSPSIntlExpressMailIntl, "Priority Mail Express International", 28, "oz", 15},
        {QVUSPSIntlFirstClassMailIntl, "First-Class Mail International", 42, "oz", 17},
        {QVUSPSIntlMBag, "M-bag", 36, "lb", 18},
        {QVUSPSIntlGlobalExpressGuaranteed, "Global Express Guaranteed", 0, "oz", 14},
        {QVUSPSIntlGlobalPriorityMail, "Global Priority Mail", 0, "oz", 1},
        {QVUSPSIntlGlobalPriorityMailSmallFlateRate, "Global Priority Mail", 0, "oz", 2},
        {QVUSPSIntlGlobalPriorityMailLargeFlateRate, "Global Priority Mail", 0, "oz", 3},
        {QVUSPSIntlGlobalExpressMail, "Global Express Mail", 0, "oz", 0},
        {QVUSPSIntlPostcard, "Intl, Postcard", 0, "oz", 8},
        {QVUSPSIntlAerogramme, "Intl, Aerogrammes", 0, "oz", 9},
        {QVUSPSIntlAirLetterPost, "Airmail Letter-Post", 0, "oz", 4},
        {QVUSPSIntlEconomyLetterPost, "Economy Letter-Post", 0, "oz", 5},
        {QVUSPSIntlEconomyParcelPost, "Economy Parcel Post", 0, "lb", 7},
        {QVUSPSIntlAirParcelPost, "Airmail Parcel Post", 0, "lb", 6},
        {QVUSPSIntlAirMBag, "Airmail M-bag", 0, "lb", 10},
        {QVUSPSIntlEconomyMBagRegular, "Economy M-bag", 0, "lb", 11},
        {QVUSPSIntlEconomyMBagBooks, "Economy M-bag", 0, "lb", 12},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(QVUSPSIntlRateClass::casualNameForRateClassName(c.name), QLatin1String(c.casualName))
            << qPrintable(c.name);
        EXPECT_EQ(QVUSPSIntlRateClass::tolvaneClassTypeForRateClassName(c.name), c.code) << qPrintable(c.name);
        // Unit and casual name are also checked on an instance built without a country
        // (std::nullopt), which shows that both follow from the class name alone.
        EXPECT_EQ(QVUSPSIntlRateClass(c.name, std::nullopt).weightUnit(), QLatin1String(c.unit)) << qPrintable(c.name);
        EXPECT_EQ(QVUSPSIntlRateClass(c.name, std::nullopt).casualName(), QLatin1String(c.casualName));
        EXPECT_EQ(QVUSPSIntlRateClass::tagForRateClass(c.name), c.tag) << qPrintable(c.name);
    }
    // The class names are stored: each text is the constant's own name.
#define NAME_IS_OWN_TEXT(constant) std::pair<QString, const char *>(constant, #constant)
    // The # operator turns each identifier into its own spelling, so each pair holds the
    // constant's text next to its identifier; changing the text of any constant would therefore
    // break this check.
    const std::pair<QString, const char *> constants[] = {
        NAME_IS_OWN_TEXT(QVUSPSIntlPriorityMailIntl),
        NAME_IS_OWN_TEXT(QVUSPSIntlExpressMailIntl),
        NAME_IS_OWN_TEXT(QVUSPSIntlFirstClassMailIntl),
        NAME_IS_OWN_TEXT(QVUSPSIntlMBag),
        NAME_IS_OWN_TEXT(QVUSPSIntlGlobalExpressGuaranteed),
        NAME_IS_OWN_TEXT(QVUSPSIntlGlobalPriorityMail),
        NAME_IS_OWN_TEXT(QVUSPSIntlGlobalPriorityMailSmallFlateRate),
        NAME_IS_OWN_TEXT(QVUSPSIntlGlobalPriorityMailLargeFlateRate),
        NAME_IS_OWN_TEXT(QVUSPSIntlGlobalExpressMail),
        NAME_IS_OWN_TEXT(QVUSPSIntlPostcard),
        NAME_IS_OWN_TEXT(QVUSPSIntlAerogramme),
        NAME_IS_OWN_TEXT(QVUSPSIntlAirLetterPost),
        NAME_IS_OWN_TEXT(QVUSPSIntlEconomyLetterPost),
        NAME_IS_OWN_TEXT(QVUSPSIntlEconomyParcelPost),
        NAME_IS_OWN_TEXT(QVUSPSIntlAirParcelPost),
        NAME_IS_OWN_TEXT(QVUSPSIntlAirMBag),
        NAME_IS_OWN_TEXT(QVUSPSIntlEconomyMBagRegular),
        NAME_IS_OWN_TEXT(QVUSPSIntlEconomyMBagBooks),
    };
#undef NAME_IS_OWN_TEXT
    // 18 names, while the tag menu holds 19 entries: Air Letter-Post appears there twice.
    EXPECT_EQ(std::size(constants), std::size_t(18));
    for (const auto &[text, name] : constants)
        EXPECT_EQ(text, QLatin1String(name));

    // An unknown name gives a null casual name (isNull, which is more than empty), code 0 and tag
    // QVNotFound, while its weight unit falls back to ounces.
    const QString unknown = QStringLiteral("QVUSPSNoSuchClass");
    EXPECT_TRUE(QVUSPSIntlRateClass::casualNameForRateClassName(unknown).isNull());
    EXPECT_EQ(QVUSPSIntlRateClass::tolvaneClassTypeForRateClassName(unknown), 0);
    EXPECT_EQ(QVUSPSIntlRateClass::tagForRateClass(unknown), QVNotFound);
    EXPECT_EQ(QVUSPSIntlRateClass(unknown, std::nullopt).weightUnit(), QStringLiteral("oz"));

    // The size constants are compared as literal text.
    EXPECT_EQ(QVUSPSIntlPackageSize, QStringLiteral("package"));
    EXPECT_EQ(QVUSPSIntlPostcardsOrAerogrammesSize, QStringLiteral("postcards or aerogrammes"));
    EXPECT_EQ(QVUSPSIntlMatterForTheBlindSize, QStringLiteral("matter for the blind"));
    EXPECT_EQ(QVUSPSIntlEnvelopeSize, QStringLiteral("envelope"));
}

// Tags run from 0 to 18, and 4 and 13 both lead to Air Letter-Post. The reverse lookup gives 4, so
// tag 13 comes back as 4 after a round trip; 19 and -1 fall outside the menu and give a null name.
TEST(QVUSPSIntlRateClassNames, TheMenuHoldsAirLetterPostTwice)
{
    ASSERT_EQ(QVUSPSIntlRateClass::rateClassTags().size(), 19);
    EXPECT_EQ(QVUSPSIntlRateClass::rateClassForTag(4), QVUSPSIntlAirLetterPost);
    EXPECT_EQ(QVUSPSIntlRateClass::rateClassForTag(13), QVUSPSIntlAirLetterPost);
    EXPECT_EQ(QVUSPSIntlRateClass::tagForRateClass(QVUSPSIntlAirLetterPost), 4);
    EXPECT_EQ(QVUSPSIntlRateClass::rateClassForTag(14), QVUSPSIntlGlobalExpressGuaranteed);
    EXPECT_EQ(QVUSPSIntlRateClass::rateClassForTag(18), QVUSPSIntlMBag);
    EXPECT_TRUE(QVUSPSIntlRateClass::rateClassForTag(19).isNull());
    EXPECT_TRUE(QVUSPSIntlRateClass::rateClassForTag(-1).isNull());
}

TEST(QVUSPSIntlRateClassNames, CustomsFormSizeSets)
{
    // Compared as QSets, so order and duplicates do not matter; none of the sizes listed here
    // appears in both sets.
    EXPECT_EQ(QVUSPSIntlRateClass::PMIsizesFor2976A(),
              (QSet<QString>{QVUSPSFlatRateBoxSize, QVUSPSLargeFlatRateBoxSize}));
    EXPECT_EQ(QVUSPSIntlRateClass::PMIsizesFor2976(),
              (QSet<QString>{QVUSPSFlatRateEnvelopeSize, QVUSPSSmallFlatRateBoxSize, QVUSPSFlatRatePaddedEnvelopeSize,
                             QVUSPSFlatRateLegalEnvelopeSize, QVUSPSGiftCardFlatRateEnvelopeSize,
                             QVUSPSWindowFlatRateEnvelopeSize, QVUSPSSmallFlatRateEnvelopeSize,
                             QVUSPSCardboardSmallFlatRateEnvelopeSize, QVUSPSLargeFlatRateVideoBoxSize}));
}

// A 1-ounce Priority Mail International piece still costs $29.25 because the class is priced in
// pounds and 1 oz falls into the 1 lb step; a 3-ounce Express piece falls into the 8 oz step; 192
// oz is 12 lb, so the M-bag costs 37.95 + 3.45 = 41.40; the flat-rate envelope keeps one price
// whatever its 10 ounces weigh.
TEST_F(QVUSPSIntlRateClassTest, PricesByCountryGroupFromTheBuiltInTables)
{
    const struct {
        const QString &name;
        const char *country;
        int ounces;
        const QString &size;
        const char *price;
        const char *stealth;
    } cases[] = {
        {QVUSPSIntlPriorityMailIntl, "ALPHALAND", 16, QVUSPSRegularSize, "29.25", "1 lb Priority Mail Intl Rate"},
        {QVUSPSIntlPriorityMailIntl, "ALPHALAND", 1, QVUSPSRegularSize, "29.25", "1 lb Priority Mail Intl Rate"},
        {QVUSPSIntlPriorityMailIntl, "BETALAND", 16, QVUSPSRegularSize, "34.50", "1 lb Priority Mail Intl Rate"},
        {QVUSPSIntlExpressMailIntl, "ALPHALAND", 3, QVUSPSRegularSize, "35.25", "8 oz PM Express Intl Rate"},
        {QVUSPSIntlExpressMailIntl, "ALPHALAND", 10, QVUSPSFlatRateEnvelopeSize, "35.95",
         "Flat Rate Envelope, PM Express Intl"},
        {QVUSPSIntlExpressMailIntl, "BETALAND", 10, QVUSPSFlatRateEnvelopeSize, "46.50",
         "Flat Rate Envelope, PM Express Intl"},
        {QVUSPSIntlMBag, "ALPHALAND", 176, QVUSPSRegularSize, "37.95", "11 lbs M-Bag Intl Rate"}, // 11 lb
        {QVUSPSIntlMBag, "ALPHALAND", 192, QVUSPSRegularSize, "41.40", "12 lbs M-Bag Intl Rate"}, // + 1 lb
        {QVUSPSIntlMBag, "BETALAND", 16, QVUSPSRegularSize, "35.20", "1 lb M-Bag Intl Rate"},
    };
    for (const auto &c : cases) {
        // Seeded with text that a success must leave alone, while stealth starts empty and must be
        // filled in.
        QString error = QStringLiteral("untouched");
        QString stealth;
        const Decimal p = price(c.name, c.country, c.ounces, c.size, &error, &stealth);
        EXPECT_EQ(p, Decimal::fromString(QLatin1String(c.price)))
            << qPrintable(c.name) << " " << c.country << " " << c.ounces;
        EXPECT_EQ(stealth, QLatin1String(c.stealth)) << qPrintable(c.name) << " " << c.ounces;
        EXPECT_EQ(error, QStringLiteral("untouched")); // no error on success
    }
    // Mils with exponent -3.
    EXPECT_EQ(price(QVUSPSIntlPriorityMailIntl, "ALPHALAND", 16, QVUSPSRegularSize).toString(),
              Decimal(29250, -3).toString());
}

// Each failure gives zero, its error text and the engine's status, which
// tells the piece without a price (an answer) from a question the engine
// could not answer (a failure).
TEST_F(QVUSPSIntlRateClassTest, FailuresGiveZeroAndTheirErrorTexts)
{
    // noPriceAnswer is the value expected from isNoPriceAnswer on the status: true when the engine
    // answered that the piece has no price, false when the question itself failed.
    const struct {
        const QString &name;
        const char *country;
        int ounces;
        const QString &size;
        const char *error;
        bool noPriceAnswer;
    } cases[] = {
        // over the country's 4 lb limit
        {QVUSPSIntlPriorityMailIntl, "ALPHALAND", 100, QVUSPSRegularSize, "100 oz exceeds service weight", true},
        {QVUSPSIntlExpressMailIntl, "ALPHALAND", 65, QVUSPSRegularSize, "65 oz exceeds service weight", true},
        // not offered to the country
        {QVUSPSIntlPriorityMailIntl, "GAMMALAND", 16, QVUSPSRegularSize, "No Priority Mail International for GAMMALAND",
         true},
        {QVUSPSIntlExpressMailIntl, "GAMMALAND", 16, QVUSPSRegularSize,
         "No Priority Mail Express International for GAMMALAND", true},
        {QVUSPSIntlMBag, "GAMMALAND", 16, QVUSPSRegularSize, "No M-bag for GAMMALAND", true},
        // no price held (the engine carries no First-Class Mail International
        // letter prices)
        {QVUSPSIntlFirstClassMailIntl, "GAMMALAND", 1, QVUSPSLetterSize, "Unknown GetIntlRate error", true},
        // classes without an engine code
        {QVUSPSIntlGlobalExpressGuaranteed, "ALPHALAND", 8, QVUSPSRegularSize, "Unknown GetIntlRate error", false},
        {QVUSPSIntlAirLetterPost, "ALPHALAND", 1, QVUSPSLetterSize, "Unknown GetIntlRate error", false},
    };
    for (const auto &c : cases) {
        QString error;
        // Seeded with text that a failure must leave alone, the reverse of the success test.
        QString stealth = QStringLiteral("untouched");
        // Starts non-zero so that the engine's own status must replace it.
        int status = 1;
        const Decimal p = price(c.name, c.country, c.ounces, c.size, &error, &stealth, false, &status);
        EXPECT_EQ(p, Decimal::zero()) << c.error;
        EXPECT_EQ(error, QLatin1String(c.error));
        EXPECT_EQ(stealth, QStringLiteral("untouched")) << c.error;
        EXPECT_EQ(QVUSPSIntlRateClass::isNoPriceAnswer(status), c.noPriceAnswer) << c.error << " " << status;
    }
    // An account classification that no table has is a failure too.
    int level = 12;
    int status = 0;
    const auto pmi = QVUSPSIntlRateClass::intlRateWithName(QVUSPSIntlPriorityMailIntl, country("ALPHALAND"));
    // The level goes in by pointer. The engine refuses classification 12, and isNoPriceAnswer
    // reports the status as a failure, unlike the over-weight and not-offered cases above.
    EXPECT_EQ(pmi->rateForWeightInOunces(16, QVUSPSRegularSize, false, &level, localDate(2014, 3, 1), nullptr, nullptr,
                                         &status),
              Decimal::zero());
    EXPECT_FALSE(QVUSPSIntlRateClass::isNoPriceAnswer(status)) << status;
    // Without an error pointer the failure is just zero.
    EXPECT_EQ(price(QVUSPSIntlPriorityMailIntl, "ALPHALAND", 100, QVUSPSRegularSize), Decimal::zero());
}

TEST_F(QVUSPSIntlRateClassTest, BannedAndUnknownDestinationsAreNotServed)
{
    // A comma-separated list of country codes for Priority Mail International alone; ALPHALAND is
    // refused below while BETALAND is still priced, so ALPHALAND's code is one of those listed.
    RegisterBannedCountryPMI("XY,XA");
    QString error;
    EXPECT_EQ(price(QVUSPSIntlPriorityMailIntl, "ALPHALAND", 16, QVUSPSRegularSize, &error), Decimal::zero());
    EXPECT_EQ(error, QStringLiteral("No Priority Mail International for ALPHALAND"));
    EXPECT_EQ(price(QVUSPSIntlPriorityMailIntl, "BETALAND", 16, QVUSPSRegularSize),
              Decimal::fromString(QStringLiteral("34.50")));

    // A country made from an earlier table that the current one lacks.
    const QVCountry alpha = country("ALPHALAND");
    // Replaces the fixture table after alpha was built. The QVCountry object is kept, but the
    // loaded table no longer holds it, so the Express query below is refused as "not offered";
    // TearDown loads the same shipped table again.
    ASSERT_EQ(LoadCountry2013FileAtPath(shipped("country2013.dat").c_str()), 1);
    const auto rateClass = QVUSPSIntlRateClass::intlRateWithName(QVUSPSIntlExpressMailIntl, alpha);
    EXPECT_EQ(
        rateClass->rateForWeightInOunces(16, QVUSPSRegularSize, false, false, localDate(2014, 3, 1), nullptr, &error),
        Decimal::zero());
    EXPECT_EQ(error, QStringLiteral("No Priority Mail Express International for ALPHALAND"));
}

TEST_F(QVUSPSIntlRateClassTest, FirstClassLettersOfFourOuncesAreAskedAsThreeAndAHalf)
{
    // Letters may weigh 3.5 oz: a 4-ounce letter is asked as 35 tenths and so
    // stays within the limit; 5 ounces (50 tenths) is over it. The engine
    // carries no First-Class Mail International letter prices, so the
    // 4-ounce letter reaches the table and finds none.
    QString error;
    EXPECT_EQ(price(QVUSPSIntlFirstClassMailIntl, "GAMMALAND", 4, QVUSPSLetterSize, &error), Decimal::zero());
    // The unknown-error text, rather than "exceeds service weight", shows that the 4-ounce letter
    // passed the weight check and failed only at the table.
    EXPECT_EQ(error, QStringLiteral("Unknown GetIntlRate error"));
    EXPECT_EQ(price(QVUSPSIntlFirstClassMailIntl, "GAMMALAND", 5, QVUSPSLetterSize, &error), Decimal::zero());
    EXPECT_EQ(error, QStringLiteral("5 oz exceeds service weight"));
    // Other sizes keep ounces x 10: a 4-ounce postcard is over the 1-ounce limit too.
    EXPECT_EQ(price(QVUSPSIntlFirstClassMailIntl, "GAMMALAND", 2, QVUSPSPostcardSize, &error), Decimal::zero());
    // 2 oz becomes 20 tenths, which is over the postcard's limit of 10 tenths.
    EXPECT_EQ(error, QStringLiteral("2 oz exceeds service weight"));
    // Huge weights do not wrap around.
    EXPECT_EQ(price(QVUSPSIntlPriorityMailIntl, "ALPHALAND", 1000000000, QVUSPSRegularSize, &error), Decimal::zero());
    EXPECT_EQ(error, QStringLiteral("1000000000 oz exceeds service weight"));
}

// Each price query sets the engine's rate version as a side effect, and currentRateVersion reads
// it back: 7 September 2014 is the first September day and 6 September still January, and a 2013
// date falls back to January because no earlier version exists.
TEST_F(QVUSPSIntlRateClassTest, TheRateVersionFollowsTheDateUnlessSeptemberPricesAreForced)
{
    const auto pmi = QVUSPSIntlRateClass::intlRateWithName(QVUSPSIntlPriorityMailIntl, country("ALPHALAND"));
    pmi->rateForWeightInOunces(16, QVUSPSRegularSize, false, false, localDate(2013, 6, 1), nullptr, nullptr);
    EXPECT_EQ(currentRateVersion(), kRateVersionJan2014);
    pmi->rateForWeightInOunces(16, QVUSPSRegularSize, false, false, localDate(2014, 9, 7), nullptr, nullptr);
    EXPECT_EQ(currentRateVersion(), kRateVersionSep2014);
    pmi->rateForWeightInOunces(16, QVUSPSRegularSize, false, false, localDate(2014, 9, 6), nullptr, nullptr);
    EXPECT_EQ(currentRateVersion(), kRateVersionJan2014);

    UserDefaults::standardUserDefaults().setBool(true, kUseSep14Rates);
    const Decimal p =
        pmi->rateForWeightInOunces(16, QVUSPSRegularSize, false, false, localDate(2013, 6, 1), nullptr, nullptr);
    EXPECT_EQ(currentRateVersion(), kRateVersionSep2014);
    EXPECT_EQ(p, Decimal::fromString(QStringLiteral("29.25"))); // September kept the January prices
}

TEST_F(QVUSPSIntlRateClassTest, TheDiscountLevelGoesToTheEngine)
{
    const auto pmi = QVUSPSIntlRateClass::intlRateWithName(QVUSPSIntlPriorityMailIntl, country("ALPHALAND"));
    // Level 0 is retail: it prices at the same $29.25 as a null level and comes back unchanged.
    int level = 0;
    EXPECT_EQ(pmi->rateForWeightInOunces(16, QVUSPSRegularSize, false, &level, localDate(2014, 3, 1), nullptr, nullptr),
              Decimal::fromString(QStringLiteral("29.25")));
    EXPECT_EQ(level, 0);
    // An account classification that no table has is refused by the engine.
    level = 12;
    QString error;
    EXPECT_EQ(pmi->rateForWeightInOunces(16, QVUSPSRegularSize, false, &level, localDate(2014, 3, 1), nullptr, &error),
              Decimal::zero());
    // The same error text as a class with no engine code, so the text alone does not tell a
    // refused level apart from an unknown class.
    EXPECT_EQ(error, QStringLiteral("Unknown GetIntlRate error"));
    // A null level counts as retail.
    EXPECT_EQ(
        pmi->rateForWeightInOunces(16, QVUSPSRegularSize, false, nullptr, localDate(2014, 3, 1), nullptr, nullptr),
        Decimal::fromString(QStringLiteral("29.25")));
}

TEST_F(QVUSPSIntlRateClassTest, WeightMenusInOuncesAndPounds)
{
    // Priority Mail International is native in pounds, so its menu 1…4 becomes 16, 32, 48 and 64
    // in ounces (pounds × 16), and the last step matches the 64 oz that the over-weight cases
    // exceed.
    const QVCountry alpha = country("ALPHALAND"); // 4 lb limits
    const auto pmi = QVUSPSIntlRateClass::intlRateWithName(QVUSPSIntlPriorityMailIntl, alpha);
    EXPECT_EQ(pmi->orderedWeightInNativeWeightForSize(QVUSPSRegularSize), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(pmi->orderedWeightInOuncesForSize(QVUSPSRegularSize), (QStringList{"16", "32", "48", "64"}));
    EXPECT_EQ(pmi->orderedWeightInPoundsForSize(QVUSPSRegularSize), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(pmi->displayWeightsWithUnitString(QStringLiteral("lb"), QVUSPSRegularSize),
              (QStringList{"1 lb", "2 lbs", "3 lbs", "4 lbs"}));

    const auto pmei = QVUSPSIntlRateClass::intlRateWithName(QVUSPSIntlExpressMailIntl, alpha);
    // Express is native in ounces and opens with an 8 oz step before whole pounds, which is why
    // its pound menu starts at 0.5.
    EXPECT_EQ(pmei->orderedWeightInNativeWeightForSize(QVUSPSRegularSize), (QStringList{"8", "16", "32", "48", "64"}));
    EXPECT_EQ(pmei->orderedWeightInPoundsForSize(QVUSPSRegularSize), (QStringList{"0.5", "1", "2", "3", "4"}));
    // Only a step of exactly 1 takes the singular unit, so 0.5 reads "0.5 lbs"; an unknown unit
    // such as kg gives empty lists instead of a conversion.
    EXPECT_EQ(pmei->displayWeightsWithUnitString(QStringLiteral("lb"), QVUSPSRegularSize),
              (QStringList{"0.5 lbs", "1 lb", "2 lbs", "3 lbs", "4 lbs"}));
    EXPECT_EQ(pmei->displayWeightsWithUnitString(QStringLiteral("oz"), QVUSPSRegularSize),
              (QStringList{"8 ozs", "16 ozs", "32 ozs", "48 ozs", "64 ozs"}));
    EXPECT_TRUE(pmei->displayWeightsWithUnitString(QStringLiteral("kg"), QVUSPSRegularSize).isEmpty());
    EXPECT_TRUE(pmei->orderedWeightInUnits(QStringLiteral("kg"), QVUSPSRegularSize).isEmpty());

    // The result is the index of the smallest step at or above the weight: 0 oz gives index 0 (8
    // oz), 9 oz gives index 1 (16 oz), and 65 oz lies above the last step of 64, so there is none.
    EXPECT_EQ(pmei->weightIndexClosestToOunces(0, QVUSPSRegularSize), 0);
    EXPECT_EQ(pmei->weightIndexClosestToOunces(9, QVUSPSRegularSize), 1);
    EXPECT_EQ(pmei->weightIndexClosestToOunces(65, QVUSPSRegularSize), QVNotFound);
    // Pounds become whole ounces, rounded up: 0.5 lb is 8 oz (index 0), and 0.51 lb is 8.16 oz,
    // which rounds up to 9 oz and so lands on 16 oz (index 1).
    EXPECT_EQ(pmei->weightIndexClosestToPounds(0.5f, QVUSPSRegularSize), 0);  // 8 oz
    EXPECT_EQ(pmei->weightIndexClosestToPounds(0.51f, QVUSPSRegularSize), 1); // 9 oz
    // Pounds beyond every whole number of ounces are heavier than the menu.
    EXPECT_EQ(pmei->weightIndexClosestToPounds(1e30f, QVUSPSRegularSize), QVNotFound);
    // 3e9 lb is 48e9 oz, far past the int range; like 1e30 it gives QVNotFound rather than a
    // wrapped, small index.
    EXPECT_EQ(pmei->weightIndexClosestToPounds(3e9f, QVUSPSRegularSize), QVNotFound);

    // First-Class letters: breaks 10, 20, 30, 35 tenths read as whole ounces, rounded up.
    const auto fcmi = QVUSPSIntlRateClass::intlRateWithName(QVUSPSIntlFirstClassMailIntl, alpha);
    // The 35-tenths step becomes 3.5 oz and rounds up to 4, so the ounce menu shows 4 where the
    // limit is 3.5.
    EXPECT_EQ(fcmi->orderedWeightInNativeWeightForSize(QVUSPSLetterSize), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(fcmi->displayWeightsWithUnitString(QStringLiteral("oz"), QVUSPSLetterSize),
              (QStringList{"1 oz", "2 ozs", "3 ozs", "4 ozs"}));

    // A class the engine has no list for.
    const auto gxg = QVUSPSIntlRateClass::intlRateWithName(QVUSPSIntlGlobalExpressGuaranteed, alpha);
    // Global Express Guaranteed has engine code 0, so the engine returns no list and the menu
    // stays empty.
    EXPECT_TRUE(gxg->orderedWeightInNativeWeightForSize(QVUSPSRegularSize).isEmpty());
}

TEST_F(QVUSPSIntlRateClassTest, TheRateLayerOffersItsClassesWithoutBeingInstalled)
{
    // Countries ask the international rate classes as soon as the rate layer
    // is part of the program, without a start-up call.
    ASSERT_NE(internationalRateProvider(), nullptr);
    // Asked before this test calls installInternationalRateProvider; BETALAND's package size
    // already yields the three classes the engine prices.
    EXPECT_EQ(country("BETALAND").availableRateClassesForSize(QVUSPSRegularSize),
              (QStringList{QVUSPSIntlPriorityMailIntl, QVUSPSIntlExpressMailIntl, QVUSPSIntlMBag}));
}

TEST_F(QVUSPSIntlRateClassTest, ACountryOffersTheClassesThatPriceOneOunce)
{
    // Installed explicitly here, so the second call at the end of the test is a repeat call.
    installInternationalRateProvider();
    const struct {
        const char *country;
        const QString &size;
        // Expected in the order the country returns them: Priority, then Express, then M-bag,
        // where all three are offered.
        QStringList classes;
    } cases[] = {
        // No First-Class Mail International parcel prices are carried.
        {"ALPHALAND", QVUSPSRegularSize, {QVUSPSIntlPriorityMailIntl, QVUSPSIntlExpressMailIntl, QVUSPSIntlMBag}},
        {"BETALAND", QVUSPSRegularSize, {QVUSPSIntlPriorityMailIntl, QVUSPSIntlExpressMailIntl, QVUSPSIntlMBag}},
        {"GAMMALAND", QVUSPSRegularSize, {}},
        {"GAMMALAND", QVUSPSFlatRateEnvelopeSize, {}},
        {"GAMMALAND", QVUSPSLetterSize, {QVUSPSIntlFirstClassMailIntl}},
        {"GAMMALAND", QVUSPSPostcardSize, {QVUSPSIntlFirstClassMailIntl}},
        {"BETALAND", QVUSPSLetterSize, {QVUSPSIntlFirstClassMailIntl}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(country(c.country).availableRateClassesForSize(c.size), c.classes)
            << c.country << " " << qPrintable(c.size);

    // Flat-rate envelopes go by the two Priority classes (Priority Mail
    // International barred here, so that only the carried Priority Mail
    // Express International envelope price counts); other Priority sizes by
    // Priority Mail International alone.
    RegisterBannedCountryPMI("XA");
    // With ALPHALAND barred from Priority Mail International, a flat-rate envelope is left with
    // Express alone, a small flat-rate box (Priority Mail International only) is left with
    // nothing, and a package loses Priority but keeps Express and M-bag.
    EXPECT_EQ(country("ALPHALAND").availableRateClassesForSize(QVUSPSFlatRateEnvelopeSize),
              QStringList{QVUSPSIntlExpressMailIntl});
    EXPECT_EQ(country("ALPHALAND").availableRateClassesForSize(QVUSPSSmallFlatRateBoxSize), QStringList{});
    EXPECT_EQ(country("ALPHALAND").availableRateClassesForSize(QVUSPSRegularSize),
              (QStringList{QVUSPSIntlExpressMailIntl, QVUSPSIntlMBag}));

    // Calling the installer again keeps one working provider.
    installInternationalRateProvider();
    // Still three after the second install, with ALPHALAND's ban left in force.
    EXPECT_EQ(country("BETALAND").availableRateClassesForSize(QVUSPSRegularSize).size(), 3);
}

} // namespace
