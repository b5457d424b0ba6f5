/*
 * Defines the text of each international class and size name, a table that maps each class name to
 * its display name and engine class code, and the QVUSPSIntlRateClass methods that read that
 * table. Pricing builds a query from the object's name, its country and the piece, hands it to
 * GetIntlRate2010 and turns the mils that come back into a Decimal. Weight menus come from two
 * GetRateWeights calls: the first gets a count, the second gets the breaks, which are then
 * converted from tenths of an ounce to whole native units. An IntlRateProvider is registered at
 * load time, so a country can list the classes that return a positive one-ounce price for a size.
 */
#include "rates/QVUSPSIntlRateClass.h"

#include "model/DecimalAdditions.h"
#include "model/QVWeight.h"
#include "rates/QVUSPSRateClassSupport.h"
#include "rateengine/RateEngine.h"
#include "rateengine/RateIntl.h"
#include "rateengine/RateWeights.h"

#include <QHash>
#include <QtDebug>

#include <algorithm>
#include <vector>

// The international class and size names (declared in the header). One
// object file makes them, instead of every file that includes the header.
const QString QVUSPSIntlPriorityMailIntl = QStringLiteral("QVUSPSIntlPriorityMailIntl");
const QString QVUSPSIntlExpressMailIntl = QStringLiteral("QVUSPSIntlExpressMailIntl");
const QString QVUSPSIntlMBag = QStringLiteral("QVUSPSIntlMBag");
const QString QVUSPSIntlGlobalExpressGuaranteed = QStringLiteral("QVUSPSIntlGlobalExpressGuaranteed");
const QString QVUSPSIntlGlobalPriorityMail = QStringLiteral("QVUSPSIntlGlobalPriorityMail");
const QString QVUSPSIntlGlobalPriorityMailSmallFlateRate = QStringLiteral("QVUSPSIntlGlobalPriorityMailSmallFlateRate");
const QString QVUSPSIntlGlobalPriorityMailLargeFlateRate = QStringLiteral("QVUSPSIntlGlobalPriorityMailLargeFlateRate");
const QString QVUSPSIntlGlobalExpressMail = QStringLiteral("QVUSPSIntlGlobalExpressMail");
const QString QVUSPSIntlPostcard = QStringLiteral("QVUSPSIntlPostcard");
const QString QVUSPSIntlAerogramme = QStringLiteral("QVUSPSIntlAerogramme");
const QString QVUSPSIntlAirLetterPost = QStringLiteral("QVUSPSIntlAirLetterPost");
const QString QVUSPSIntlEconomyLetterPost = QStringLiteral("QVUSPSIntlEconomyLetterPost");
const QString QVUSPSIntlEconomyParcelPost = QStringLiteral("QVUSPSIntlEconomyParcelPost");
const QString QVUSPSIntlAirParcelPost = QStringLiteral("QVUSPSIntlAirParcelPost");
const QString QVUSPSIntlAirMBag = QStringLiteral("QVUSPSIntlAirMBag");
const QString QVUSPSIntlEconomyMBagRegular = QStringLiteral("QVUSPSIntlEconomyMBagRegular");
const QString QVUSPSIntlEconomyMBagBooks = QStringLiteral("QVUSPSIntlEconomyMBagBooks");
// Unlike the class names, the size texts are plain words, not the constant names, so every
// comparison against a size matches these exact strings.
const QString QVUSPSIntlPackageSize = QStringLiteral("package");
const QString QVUSPSIntlPostcardsOrAerogrammesSize = QStringLiteral("postcards or aerogrammes");
const QString QVUSPSIntlMatterForTheBlindSize = QStringLiteral("matter for the blind");
const QString QVUSPSIntlEnvelopeSize = QStringLiteral("envelope");

namespace {

// One row of the class table: the display name and the engine class code. A code of 0 is answered
// the same as a name that is not in the table.
struct IntlClassInfo {
    QString casualName;
    int classCode;
};

const QHash<QString, IntlClassInfo> &classTable()
{
    // Built once, on first use, as a function-local static. Only four rows carry a nonzero engine
    // code; the rest give display names only. The three Global Priority Mail rows share one
    // display name, and so do the two Economy M-bag rows.
    static const QHash<QString, IntlClassInfo> table = {
        {QVUSPSIntlPriorityMailIntl, {QStringLiteral("Priority Mail International"), kREPriorityIntl}},
        {QVUSPSIntlExpressMailIntl, {QStringLiteral("Priority Mail Express International"), kREExpressIntl}},
        {QVUSPSIntlFirstClassMailIntl, {QStringLiteral("First-Class Mail International"), kREFirstClassIntl}},
        {QVUSPSIntlMBag, {QStringLiteral("M-bag"), kREMBags}},
        {QVUSPSIntlGlobalExpressGuaranteed, {QStringLiteral("Global Express Guaranteed"), 0}},
        {QVUSPSIntlGlobalPriorityMail, {QStringLiteral("Global Priority Mail"), 0}},
        {QVUSPSIntlGlobalPriorityMailSmallFlateRate, {QStringLiteral("Global Priority Mail"), 0}},
        {QVUSPSIntlGlobalPriorityMailLargeFlateRate, {QStringLiteral("Global Priority Mail"), 0}},
        {QVUSPSIntlGlobalExpressMail, {QStringLiteral("Global Express Mail"), 0}},
        {QVUSPSIntlPostcard, {QStringLiteral("Intl, Postcard"), 0}},
        {QVUSPSIntlAerogramme, {QStringLiteral("Intl, Aerogrammes"), 0}},
        {QVUSPSIntlAirLetterPost, {QStringLiteral("Airmail Letter-Post"), 0}},
        {QVUSPSIntlEconomyLetterPost, {QStringLiteral("Economy Letter-Post"), 0}},
        {QVUSPSIntlEconomyParcelPost, {QStringLiteral("Economy Parcel Post"), 0}},
        {QVUSPSIntlAirParcelPost, {QStringLiteral("Airmail Parcel Post"), 0}},
        {QVUSPSIntlAirMBag, {QStringLiteral("Airmail M-bag"), 0}},
        {QVUSPSIntlEconomyMBagRegular, {QStringLiteral("Economy M-bag"), 0}},
        {QVUSPSIntlEconomyMBagBooks, {QStringLiteral("Economy M-bag"), 0}},
    };
    return table;
}

// The classes whose weight unit is pounds. weightUnit() checks membership here, so a class left
// out of this set gets ounce menus.
const QSet<QString> &poundClasses()
{
    static const QSet<QString> names = {
        QVUSPSIntlAirParcelPost,    QVUSPSIntlEconomyParcelPost, QVUSPSIntlAirMBag, QVUSPSIntlEconomyMBagRegular,
        QVUSPSIntlEconomyMBagBooks, QVUSPSIntlPriorityMailIntl,  QVUSPSIntlMBag,
    };
    return names;
}

// The country name as UTF-8 for the engine. The price query upper-cases it and the weight-break
// query passes it as stored. An absent country gives an empty array.
QByteArray countryText(const std::optional<QVCountry> &country, bool upperCase)
{
    if (!country)
        return QByteArray();
    return (upperCase ? country->name().toUpper() : country->name()).toUtf8();
}

// Used only in error texts. An absent country gives a null string, so the message ends right after
// its fixed words.
QString countryName(const std::optional<QVCountry> &country) { return country ? country->name() : QString(); }

// The classes that can carry a piece to a country: what QVCountry asks of
// the rate layer.
class IntlRateProvider : public QVInternationalRateProvider
{
public:
    // Picks candidates by size. A size accepted by isExpressFlatRateSize may go by Priority or
    // Express International, other Priority flat-rate sizes only by Priority, and any other size
    // by the four coded classes. The express test comes first, so a size in both sets gets both
    // classes. Each candidate is priced at one ounce, not oversize, at discount level 0, and kept
    // only if the price is above zero, in the candidate order.
    QStringList availableRateClassesForSize(const QVCountry &country, const QString &size) override
    {
        QStringList candidates;
        if (qvrates::isExpressFlatRateSize(size))
            candidates = {QVUSPSIntlPriorityMailIntl, QVUSPSIntlExpressMailIntl};
        else if (QVUSPSRateClass::priorityFlatRateSizes().contains(size))
            candidates = {QVUSPSIntlPriorityMailIntl};
        else
            candidates = {QVUSPSIntlFirstClassMailIntl, QVUSPSIntlPriorityMailIntl, QVUSPSIntlExpressMailIntl,
                          QVUSPSIntlMBag};

        // The effective date of the current rate year rather than now. The price query sets the
        // engine's rate version from this date.
        const QDateTime date = QVUSPSRateClass::currentRates().effectiveDate();
        QStringList available;
        for (const QString &name : candidates) {
            const auto rateClass = QVUSPSIntlRateClass::intlRateWithName(name, country);
            const Decimal price = rateClass->rateForWeightInOunces(1, size, false, false, date, nullptr, nullptr);
            if (decimalNumberIsGreaterThanZero(price))
                available.append(name);
        }
        return available;
    }
};

} // namespace

QVUSPSIntlRateClass::QVUSPSIntlRateClass(const QString &name, const std::optional<QVCountry> &country)
    : m_name(name), m_country(country)
{}

// A new object on every call, so availableRateClassesForSize makes one for each candidate it
// tests.
std::shared_ptr<QVUSPSIntlRateClass> QVUSPSIntlRateClass::intlRateWithName(const QString &name,
                                                                           const std::optional<QVCountry> &country)
{
    return std::make_shared<QVUSPSIntlRateClass>(name, country);
}

QString QVUSPSIntlRateClass::casualNameForRateClassName(const QString &name)
{
    const auto it = classTable().constFind(name);
    return it == classTable().cend() ? QString() : it->casualName;
}

int QVUSPSIntlRateClass::tolvaneClassTypeForRateClassName(const QString &name)
{
    const auto it = classTable().constFind(name);
    return it == classTable().cend() ? 0 : it->classCode;
}

// A name's tag is its index in this list, and the header gives the first index.
// QVUSPSIntlAirLetterPost is at indexes 5 and 13, so tagForRateClass gives 5 for it, and
// rateClassForTag(13) gives back a name whose own tag is 5.
const QStringList &QVUSPSIntlRateClass::rateClassTags()
{
    static const QStringList tags = {
        QVUSPSIntlGlobalExpressMail,
        QVUSPSIntlGlobalPriorityMail,
        QVUSPSIntlGlobalPriorityMailSmallFlateRate,
        QVUSPSIntlGlobalPriorityMailLargeFlateRate,
        QVUSPSIntlAirLetterPost,
        QVUSPSIntlEconomyLetterPost,
        QVUSPSIntlAirParcelPost,
        QVUSPSIntlEconomyParcelPost,
        QVUSPSIntlPostcard,
        QVUSPSIntlAerogramme,
        QVUSPSIntlAirMBag,
        QVUSPSIntlEconomyMBagRegular,
        QVUSPSIntlEconomyMBagBooks,
        QVUSPSIntlAirLetterPost, // again: the menu's item 13
        QVUSPSIntlGlobalExpressGuaranteed,
        QVUSPSIntlExpressMailIntl,
        QVUSPSIntlPriorityMailIntl,
        QVUSPSIntlFirstClassMailIntl,
        QVUSPSIntlMBag,
    };
    return tags;
}

qsizetype QVUSPSIntlRateClass::tagForRateClass(const QString &name)
{
    return qvrates::tagInMenu(rateClassTags(), name);
}

QString QVUSPSIntlRateClass::rateClassForTag(qsizetype tag) { return qvrates::entryForTag(rateClassTags(), tag); }

// Shares the domestic flat-rate envelope set, which also holds the small flat-rate box and the
// video box. Any edit to that set changes this list too.
const QSet<QString> &QVUSPSIntlRateClass::PMIsizesFor2976()
{
    // The envelope-like flat-rate pieces go with the smaller customs form.
    return QVUSPSRateClass::priorityFlatRateEnvelopeSizes();
}

// The medium and large flat-rate boxes. Neither is in PMIsizesFor2976, so the two lists have no
// size in common.
const QSet<QString> &QVUSPSIntlRateClass::PMIsizesFor2976A()
{
    static const QSet<QString> sizes = {QVUSPSFlatRateBoxSize, QVUSPSLargeFlatRateBoxSize};
    return sizes;
}

QString QVUSPSIntlRateClass::casualName() const { return casualNameForRateClassName(m_name); }

QString QVUSPSIntlRateClass::weightUnit() const
{
    return poundClasses().contains(m_name) ? QVPoundUnitString : QVOunceUnitString;
}

Decimal QVUSPSIntlRateClass::rateForWeightInOunces(int ounces, const QString &size, bool oversize, bool eDiscount,
                                                   const QDateTime &date, QString *stealthString, QString *error,
                                                   int *engineStatus) const
{
    // true becomes classification 1 and false becomes 0. The engine may write a different level
    // back, but this overload drops it.
    int level = eDiscount ? 1 : 0;
    return rateForWeightInOunces(ounces, size, oversize, &level, date, stealthString, error, engineStatus);
}

// kRESuccess counts here because the price query falls to its failure path with a success status
// whenever the mils are zero or less. Every status not listed, kRENoCountry among them, means the
// question itself failed.
bool QVUSPSIntlRateClass::isNoPriceAnswer(int engineStatus)
{
    switch (engineStatus) {
    case kRESuccess: // priced at zero: no price in the country's group
    case kREClassNotOffered:
    case kREOverweight:
    case kRELengthGirthOver130:
    case kRENoRate:
        return true;
    default:
        return false;
    }
}

Decimal QVUSPSIntlRateClass::rateForWeightInOunces(int ounces, const QString &size, bool oversize, int *discountLevel,
                                                   const QDateTime &date, QString *stealthString, QString *error,
                                                   int *engineStatus) const
{
    // Rate version: the date's, or the September 2014 prices once the
    // postage server has said they are in force.
    qvrates::setIntlRateVersionForDate(date);

    // Upper-cased for GetIntlRate2010. The weight-break query sends the name as stored.
    const QByteArray country = countryText(m_country, true);
    const int32_t classCode = tolvaneClassTypeForRateClassName(m_name);
    const int32_t shape = QVUSPSRateClass::tolvaneShapeTypeForSize(size);

    // Tenths of an ounce: 16 oz is sent as 160, except that a First-Class Mail International
    // letter or postcard at 4 oz is sent as 35.
    int32_t weight;
    if (m_name == QVUSPSIntlFirstClassMailIntl && (size == QVUSPSLetterSize || size == QVUSPSPostcardSize) &&
        ounces == 4)
        weight = 35; // the 3.5-ounce step of letters
    else             // tenths, kept within the engine's range (beyond it is over every limit)
        weight = qvrates::clampToInt(qint64(ounces) * 10);
    // The engine takes a machinable flag, which is the inverse of oversize. It is passed by
    // pointer, but the value is not read after the call.
    int32_t machinable = oversize ? 0 : 1;
    int32_t localLevel = 0;
    // The engine always writes a level back, so a null discountLevel is given a local 0 to receive
    // it, and that result is discarded.
    int32_t *level = discountLevel ? discountLevel : &localLevel;
    int32_t mils = 0;
    // Zero-filled, so the text ends even if the engine writes nothing. The buffer is passed only
    // when the caller asked for the stealth text.
    char stealth[kIntlStealthTextSize] = {};

    const int32_t status = GetIntlRate2010(country.constData(), classCode, shape, &weight, 0, 0, 0, &machinable, level,
                                           &mils, stealthString ? stealth : nullptr);
    if (engineStatus)
        *engineStatus = status;
    // A price is returned only on success with positive mils. A success with zero mils goes to the
    // error branch and gets the default message.
    if (status == kRESuccess && mils > 0) {
        // qstrnlen limits the read to the buffer, so a text that fills it with no terminator is
        // still cut off correctly.
        if (stealthString)
            *stealthString = QString::fromUtf8(stealth, qsizetype(qstrnlen(stealth, sizeof stealth)));
        // Mils are the mantissa with exponent -3, so 1250 mils become 1.250.
        return Decimal::fromMils(mils);
    }
    if (error) {
        switch (status) {
        case kREOverweight:
            *error = QStringLiteral("%1 oz exceeds service weight").arg(ounces);
            break;
        case kREClassNotOffered:
            *error = QStringLiteral("No %1 for %2").arg(casualName(), countryName(m_country));
            break;
        case kRENoCountry:
            *error = QStringLiteral("Country not found: %1").arg(countryName(m_country));
            break;
        default:
            *error = QStringLiteral("Unknown GetIntlRate error");
            break;
        }
    }
    return Decimal::zero();
}

// The engine is asked twice: first with a null buffer to learn the count, then with a buffer of
// that size. Breaks arrive in tenths of an ounce and are divided by 160 for pound classes and 10
// for ounce classes, so 320 tenths becomes 2 lb or 32 oz. Unlike pricing, this does not set a rate
// version.
QStringList QVUSPSIntlRateClass::orderedWeightInNativeWeightForSize(const QString &size) const
{
    const bool pounds = weightUnit() == QVPoundUnitString;
    const int32_t classCode = tolvaneClassTypeForRateClassName(m_name);
    const int32_t shape = QVUSPSRateClass::tolvaneShapeTypeForSize(size);
    const QByteArray country = countryText(m_country, false);

    int32_t count = 0;
    int32_t status = GetRateWeights(classCode, shape, 1, country.constData(), nullptr, &count);
    if (status != kRESuccess) {
        qWarning("%s got return %i", "orderedWeightInNativeWeightForSize:", int(status));
        return {};
    }
    // No breaks gives an empty menu, and the second call is skipped.
    if (count <= 0)
        return {};
    std::vector<int32_t> breaks(std::size_t(count), 0);
    status = GetRateWeights(classCode, shape, 1, country.constData(), breaks.data(), &count);
    if (status != kRESuccess) {
        qWarning("%s got return %i", "orderedWeightInNativeWeightForSize:", int(status));
        return {};
    }
    const int32_t divisor = pounds ? 160 : 10;
    QStringList menu;
    // The second call may lower the count, so only that many entries are read, and never more than
    // the buffer holds.
    const std::size_t n = std::min(breaks.size(), std::size_t(std::max(count, 0)));
    for (std::size_t i = 0; i < n; ++i)
        menu.append(QString::number(qvrates::wholeUnitsRoundedUp(breaks[i], divisor)));
    return menu;
}

QStringList QVUSPSIntlRateClass::orderedWeightInOuncesForSize(const QString &size) const
{
    const QStringList native = orderedWeightInNativeWeightForSize(size);
    // Ounce classes return the native list unchanged; pound classes convert it to ounces.
    // orderedWeightInPoundsForSize does the reverse.
    if (weightUnit() == QVOunceUnitString)
        return native;
    return qvrates::ouncesMenuFromPounds(native);
}

QStringList QVUSPSIntlRateClass::orderedWeightInPoundsForSize(const QString &size) const
{
    const QStringList native = orderedWeightInNativeWeightForSize(size);
    if (weightUnit() == QVPoundUnitString)
        return native;
    return qvrates::poundsMenuFromOunces(native);
}

// Any unit other than these two strings gives an empty list, which also leaves
// displayWeightsWithUnitString and the index lookups with nothing to find.
QStringList QVUSPSIntlRateClass::orderedWeightInUnits(const QString &unit, const QString &size) const
{
    if (unit == QVPoundUnitString)
        return orderedWeightInPoundsForSize(size);
    if (unit == QVOunceUnitString)
        return orderedWeightInOuncesForSize(size);
    return {};
}

QStringList QVUSPSIntlRateClass::displayWeightsWithUnitString(const QString &unit, const QString &size) const
{
    return qvrates::displayWeights(orderedWeightInUnits(unit, size), unit);
}

qsizetype QVUSPSIntlRateClass::weightIndexClosestToOunces(int ounces, const QString &size) const
{
    // Always searches the ounces menu, so for pound classes the index refers to the converted
    // list.
    return qvrates::indexOfFirstWeightAtLeast(orderedWeightInOuncesForSize(size), ounces);
}

qsizetype QVUSPSIntlRateClass::weightIndexClosestToPounds(float pounds, const QString &size) const
{
    return weightIndexClosestToOunces(qvrates::wholeOuncesOfPounds(pounds), size);
}

void installInternationalRateProvider()
{
    // Made once and kept alive by the static, so every later call registers the same object again.
    static const auto provider = std::make_shared<IntlRateProvider>();
    setInternationalRateProvider(provider);
}

namespace {
// Countries can ask the international classes without a start-up call. This
// runs when this object file is part of the program: from a static library
// that is whenever anything of it is used (the international rate classes,
// shipment pricing, the shipment USPS values). The provider slot of QVCountry
// is a function-local static, so the order of static initialisation does not
// matter. A program that uses countries but nothing of this file calls
// installInternationalRateProvider() itself.
const bool providerInstalledAtLoad = (installInternationalRateProvider(), true);
} // namespace
