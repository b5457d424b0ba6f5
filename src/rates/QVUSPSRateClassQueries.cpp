// Price, fee and weight-menu queries of a domestic rate class: the
// application's values (names, native weight units, zone text, dimensions)
// become the engine's integer arguments, the engine is asked in this
// object's rate year, and its mils come back as decimals.
#include "rates/QVUSPSRateClass.h"
#include "rates/QVRatesDefaultsKeys.h"
#include "rates/QVUSPSRateClassSupport.h"

#include "model/ClientServices.h"
#include "model/QVShipment.h"
#include "model/QVWeight.h"
#include "model/StringAdditions.h"
#include "platform/UserDefaults.h"
#include "rateengine/RateDomestic.h"
#include "rateengine/RateEngine.h"
#include "rateengine/RateOptionalServices.h"
#include "rateengine/RateWeights.h"

#include <QDebug>

#include <algorithm>
#include <vector>

namespace {

// Bytes of the description buffer handed to the engine (it writes at most
// kStealthTextSize).
constexpr size_t kStealthBufferSize = 100;

// Sets the engine's rate version from the effective day of the given rate year. The thread's memo
// skips the calendar split while the same valid day comes back, and an invalid day is split again
// on every call.
void setRateVersionOf(const QVUSPSRateYear &year)
{
    // One calendar conversion for the three parts.
    int y = 0, m = 0, d = 0;
    thread_local qvrates::DatePartsMemo memo;
    qvrates::rememberedDateParts(memo, year.effectiveDay(), &y, &m, &d);
    SetRateVersionForDate(y, m, d);
}

// Sides and shape read from a dimension dictionary. The defaults, zero sides and rectangular,
// stand only until the first read.
struct DimensionValues {
    int height = 0;
    int width = 0;
    int length = 0;
    bool rectangular = true;
};

// The sides and shape of a dimension dictionary. The values read last are
// kept with the dictionary they came from (shared with it, so that any change
// of it is a different one): a record hands out one dictionary while its
// dimensions are the same.
const DimensionValues &dimensionValues(const QVariantMap &dimensions)
{
    // Per-thread cache of the last dictionary read. Holding a copy of the map keeps its shared
    // data alive, so the sharing test below cannot match a different dictionary that happens to
    // reuse freed memory.
    struct Memo {
        QVariantMap from;
        bool ready = false;
        DimensionValues values;
    };
    thread_local Memo memo;
    // A hit needs the very same implicitly shared data, not merely equal contents. An equal map
    // built separately is read again, and any change detaches the caller's map so that it no
    // longer matches.
    if (memo.ready && memo.from.isSharedWith(dimensions))
        return memo.values;
    memo.values.height = dimensions.value(QVShipmentHeightMeasurementKey).toInt();
    memo.values.width = dimensions.value(QVShipmentWidthMeasurementKey).toInt();
    memo.values.length = dimensions.value(QVShipmentLengthMeasurementKey).toInt();
    // A dictionary without the rectangular key reads as false through QVariant, so it counts as
    // non-rectangular and switches the shape code below.
    memo.values.rectangular = dimensions.value(QVShipmentRectangularKey).toBool();
    memo.from = dimensions;
    memo.ready = true;
    // The reference points into the thread's memo and stays valid only until this thread's next
    // call, so callers copy out the fields at once.
    return memo.values;
}

// Classes whose prices do not depend on the zone.
bool hasNoZones(const QString &name)
{
    // For these three classes the caller maps an out-of-range zone to 0 instead of failing.
    return name == QVUSPSFirstClassMail || name == QVUSPSMediaMail || name == QVUSPSLibraryMail;
}

} // namespace

using qvrates::clampToInt;

// ===== Price queries ============================================================

Decimal QVUSPSRateClass::rateForWeight(int weight, const QString &zone) const
{
    // Each overload below fills in one default and forwards: regular size, then machinable, not
    // intra-BMC, no dimensions, no description, empty state, no premium service, discount level 0,
    // and not cubic.
    return rateForWeight(weight, zone, QVUSPSRegularSize);
}

Decimal QVUSPSRateClass::rateForWeight(int weight, const QString &zone, const QString &size) const
{
    return rateForWeight(weight, zone, size, true);
}

Decimal QVUSPSRateClass::rateForWeight(int weight, const QString &zone, const QString &size, bool machinable) const
{
    return rateForWeight(weight, zone, size, machinable, false);
}

Decimal QVUSPSRateClass::rateForWeight(int weight, const QString &zone, const QString &size, bool machinable,
                                       bool intraBMC) const
{
    return rateForWeight(weight, zone, size, machinable, intraBMC, std::nullopt);
}

Decimal QVUSPSRateClass::rateForWeight(int weight, const QString &zone, const QString &size, bool machinable,
                                       bool intraBMC, const std::optional<QVariantMap> &dimensions) const
{
    return rateForWeight(weight, zone, size, machinable, intraBMC, dimensions, nullptr);
}

Decimal QVUSPSRateClass::rateForWeight(int weight, const QString &zone, const QString &size, bool machinable,
                                       bool intraBMC, const std::optional<QVariantMap> &dimensions,
                                       QString *stealthString) const
{
    return rateForWeight(weight, zone, size, machinable, intraBMC, dimensions, stealthString, QStringLiteral(""));
}

Decimal QVUSPSRateClass::rateForWeight(int weight, const QString &zone, const QString &size, bool machinable,
                                       bool intraBMC, const std::optional<QVariantMap> &dimensions,
                                       QString *stealthString, const QString &state) const
{
    return rateForWeight(weight, zone, size, machinable, intraBMC, dimensions, stealthString, state, false);
}

Decimal QVUSPSRateClass::rateForWeight(int weight, const QString &zone, const QString &size, bool machinable,
                                       bool intraBMC, const std::optional<QVariantMap> &dimensions,
                                       QString *stealthString, const QString &state, bool emPremiumService) const
{
    return rateForWeight(weight, zone, size, machinable, intraBMC, dimensions, stealthString, state, emPremiumService,
                         false);
}

Decimal QVUSPSRateClass::rateForWeight(int weight, const QString &zone, const QString &size, bool machinable,
                                       bool intraBMC, const std::optional<QVariantMap> &dimensions,
                                       QString *stealthString, const QString &state, bool emPremiumService,
                                       bool discountRate) const
{
    // A plain discount flag becomes level 1. The level is a local, so anything the engine writes
    // back to it is dropped.
    int level = discountRate ? 1 : 0;
    return rateForWeight(weight, zone, size, machinable, intraBMC, dimensions, stealthString, state, emPremiumService,
                         &level);
}

Decimal QVUSPSRateClass::rateForWeight(int weight, const QString &zone, const QString &size, bool machinable,
                                       bool intraBMC, const std::optional<QVariantMap> &dimensions,
                                       QString *stealthString, const QString &state, bool emPremiumService,
                                       int *discountLevel) const
{
    bool cubic = false;
    return rateForWeight(weight, zone, size, machinable, intraBMC, dimensions, stealthString, state, emPremiumService,
                         discountLevel, &cubic);
}

Decimal QVUSPSRateClass::rateForWeight(int weight, const QString &zone, const QString &size, bool machinable,
                                       bool intraBMC, const std::optional<QVariantMap> &dimensions,
                                       QString *stealthString, const QString &state, bool emPremiumService,
                                       int *discountLevel, bool *cubic) const
{
    // Works on a copy, so the caller's native weight is left alone. The by-reference form would
    // overwrite it with engine tenths.
    int engineWeight = weight;
    return rateForWeightByReference(&engineWeight, zone, size, machinable, intraBMC, dimensions, stealthString, state,
                                    emPremiumService, discountLevel, cubic);
}

Decimal QVUSPSRateClass::rateForWeightByReference(int *weight, const QString &zone, const QString &size,
                                                  bool machinable, bool intraBMC,
                                                  const std::optional<QVariantMap> &dimensions, QString *stealthString,
                                                  const QString &state, bool emPremiumService, int *discountLevel,
                                                  bool *cubic) const
{
    int levelLocal = 0;
    // Discount level and weight are in-out: they bind to the caller's storage when given, else to
    // locals, and the engine may rewrite either one.
    int &level = discountLevel ? *discountLevel : levelLocal;
    int weightLocal = 0;
    int &tenths = weight ? *weight : weightLocal;

    // 1. Rate version of this object's rate year.
    setRateVersionOf(ratefoldClass());

    // 2. Zone. A piece without a known destination has zone -1, which the
    // engine refuses; the classes that have no zones price the same in every
    // zone, so they are asked as local mail instead of losing their price.
    int zoneNumber = zoneForZoneString(zone);
    // Example: a Media Mail piece with an unknown destination (zone -1) is asked as zone 0. A
    // zoned class keeps -1 and fails in the engine.
    if (hasNoZones(m_name) && (zoneNumber < 0 || zoneNumber > 9))
        zoneNumber = 0;

    // 3. Codes.
    const int classCode = tolvaneClassTypeForRateClassName(m_name);
    // Not const: non-rectangular dimensions override the size's shape code below.
    int shapeCode = tolvaneShapeTypeForSize(size);

    // 4. Weight: native units in, tenths of an ounce to the engine.
    const bool firstClassMail = m_name == QVUSPSFirstClassMail;
    // First-Class edge entries are sent as engine tenths directly: a 4 oz letter or postcard goes
    // as 35 tenths, and a 16 oz regular piece as 159. These match the "3.5 ozs" and "15.99 ozs"
    // menu labels. Every other weight is scaled: pounds by 160 (16 oz × 10), ounces by 10,
    // saturating at the int range, so 2 lb becomes 320 tenths.
    if (firstClassMail && (size == QVUSPSLetterSize || size == QVUSPSPostcardSize) && tenths == 4)
        tenths = 35;
    else if (firstClassMail && size == QVUSPSRegularSize && tenths == 16)
        tenths = 159;
    else if (weightUnit() == QVPoundUnitString)
        tenths = clampToInt(qint64(tenths) * 160);
    else
        tenths = clampToInt(qint64(tenths) * 10);

    // 5. Dimensions.
    int height = 0, width = 0, length = 0;
    // Without dimensions the engine gets zero sides and the size's own shape.
    if (dimensions) {
        const DimensionValues &sides = dimensionValues(*dimensions);
        height = sides.height;
        width = sides.width;
        length = sides.length;
        if (!sides.rectangular)
            shapeCode = kREShapeNonRectangular;
    }

    // 6. Flags.
    int32_t oversize = size == QVUSPSOversizeSize ? 1 : 0;
    // The engine takes these flags by pointer and may change them, but only the cubic flag is read
    // back.
    int32_t machinableFlag = machinable ? 1 : 0;
    int32_t balloon = size == QVUSPSLargeSize ? 1 : 0;
    // Cubic is asked only when the caller passes a true flag. A null pointer means not cubic.
    int32_t cubicFlag = (cubic && *cubic) ? 1 : 0;

    // 7. The engine.
    char stealth[kStealthBufferSize] = {};
    // The engine's price is in mils and is accepted only if it is above zero.
    int32_t price = 0;
    // The state as the engine's text: a short ASCII one (a state code) is
    // copied as it is, anything else converted.
    char shortState[8] = {};
    // The strict less-than keeps room for the terminating zero in shortState. Example: "CA" is
    // copied byte for byte, while "Québec" or any text of 8 or more characters goes as UTF-8.
    bool ascii = state.size() < qsizetype(sizeof shortState);
    for (qsizetype i = 0; ascii && i < state.size(); ++i) {
        const char16_t c = state.at(i).unicode();
        // A zero character also ends the short path, so an embedded NUL cannot cut the text short.
        ascii = c > 0 && c < 0x80;
        shortState[i] = char(c);
    }
    // stateBytes must outlive the engine call because stateText may point into it.
    const QByteArray stateBytes = ascii ? QByteArray() : state.toUtf8();
    const char *const stateText = ascii ? shortState : stateBytes.constData();
    const int32_t status = GetDomesticRate2010(
        classCode, shapeCode, zoneNumber, intraBMC ? 1 : 0, &tenths, height, width, length, &oversize, &machinableFlag,
        &balloon, &price, stealthString ? stealth : nullptr, stateText, emPremiumService ? 1 : 0, &level, &cubicFlag);

    // 8. Success.
    if (status == kRESuccess && price > 0) {
        // The description buffer is passed only when the caller asked for it, and it is read only
        // on success.
        if (stealthString)
            *stealthString = QString::fromUtf8(stealth);
        if (cubic)
            *cubic = cubicFlag == 1;
        // Example: a price of 7350 mils is returned as 7.35.
        return Decimal::fromMils(price);
    }

    // 9. Failure: zero, logged unless it is an expected one; a class the
    // engine knows that has no rate for the piece (a table the program does
    // not hold, a weight past its steps) is one.
    const bool noRateForKnownClass = status == kRENoRate && classCode != 0;
    // Logging is skipped for zone-out-of-range, overweight, no-rate on a known class,
    // regional-rate boxes, any discount level other than 0, and Parcel Select. All of these return
    // zero silently.
    if (status != kREZoneOutOfRange && status != kREOverweight && !noRateForKnownClass &&
        !qvrates::isRegionalRateBox(size) && level == 0 && m_name != QVUSPSParcelSelect)
        qWarning().noquote()
            << QStringLiteral("rateForWeightByReference:zone:size:machinable:intraBMC:dimensions:stealthString:state:"
                              "emPremiumService:discountLevel:cubic: got %1")
                   .arg(status);
    return Decimal::zero();
}

int QVUSPSRateClass::zoneForZoneString(const QString &zone)
{
    // "Local" is zone 0. Any other text goes through longLongValue, and the result is clamped to
    // the int range.
    if (zone == QStringLiteral("Local"))
        return 0;
    return clampToInt(longLongValue(zone));
}

// ===== Fees =====================================================================

Decimal QVUSPSRateClass::eDCFee() const
{
    // Prices delivery confirmation under whatever rate version the engine currently holds, since
    // this call does not set one. The result is in mils.
    return Decimal::fromMils(
        GetOptionalServiceRate(kSSDeliveryConfirmation, tolvaneClassTypeForRateClassName(m_name), 0, ""));
}

Decimal QVUSPSRateClass::eSCFee() const
{
    return Decimal::fromMils(
        GetOptionalServiceRate(kSSSignatureConfirmation, tolvaneClassTypeForRateClassName(m_name), 0, ""));
}

// Handles only the two electronic confirmations; every other service name prices as zero.
Decimal QVUSPSRateClass::feeForElectronicConfirmationService(const QString &service) const
{
    if (service == QVUSPSeDeliveryConfirmation)
        return eDCFee();
    if (service == QVUSPSeSignatureConfirmation)
        return eSCFee();
    return Decimal::zero();
}

Decimal QVUSPSRateClass::feeForSpecialService(const QString &service, const QVariantMap &) const
{
    // Unlike the two fee helpers, this sets the rate year's version first, and the electronic
    // confirmations then go through those helpers. The options map is ignored.
    setRateVersionOf(ratefoldClass());
    if (service == QVUSPSeDeliveryConfirmation)
        return eDCFee();
    if (service == QVUSPSeSignatureConfirmation)
        return eSCFee();
    return Decimal::fromMils(GetOptionalServiceRate(tolvaneServiceIdForServiceName(service),
                                                    tolvaneClassTypeForRateClassName(m_name), 0, ""));
}

// ===== Weight menus =============================================================

QStringList QVUSPSRateClass::orderedWeightInNativeWeightForSize(const QString &size) const
{
    const QString unit = weightUnit();
    const int classCode = tolvaneClassTypeForRateClassName(m_name);
    const int shapeCode = tolvaneShapeTypeForSize(size);
    // Parcel Post and Parcel Select weights are asked as non-machinable; every other class as
    // machinable.
    const int machinable = (m_name == QVUSPSParcelPost || m_name == QVUSPSParcelSelect) ? 0 : 1;
    // Matches the Priority Mail constants, whose texts equal their own names.
    const bool priorityClass = m_name.startsWith(QStringLiteral("QVUSPSPriority"));
    const auto partner = partnerLabelServices();
    const bool partnerActive = partner->isAllowed() && partner->isAuthenticated();
    const bool mailInnovations = UserDefaults::standardUserDefaults().boolForKey(QVUPSMailInnovationsModeDefaultsKey);

    setRateVersionOf(ratefoldClass());

    const auto account = accountInformationServices();
    int level = account->discountLevelForRateClassName(m_name, size);
    // An active partner service puts Priority classes on level 2, whatever the account's level.
    if (partnerActive && priorityClass)
        level = 2;

    int32_t count = 0;
    // Two-pass call: the first, with a null buffer, only counts the breaks, and the second fills a
    // buffer of that size.
    int32_t status = GetRateWeights2010(classCode, shapeCode, machinable, "US", nullptr, &count, level);
    std::vector<int32_t> breaks;
    if (status == kRESuccess && count > 0) {
        breaks.assign(size_t(count), 0);
        status = GetRateWeights2010(classCode, shapeCode, machinable, "US", breaks.data(), &count, level);
        // The second call may report a different count, so the list is cut to what both calls
        // agree on and never goes below zero.
        breaks.resize(size_t(std::max<int32_t>(0, std::min<int32_t>(count, int32_t(breaks.size())))));
    }
    if (status != kRESuccess) {
        qWarning().noquote() << QStringLiteral("orderedWeightInNativeWeightForSize: got return %1").arg(status);
        // An error from either call yields an empty menu.
        return {};
    }

    // Breaks come in tenths of an ounce; any unit other than ounces is treated as pounds. Example:
    // 35 tenths gives 4 oz, and 330 tenths gives 3 lb, since partial units round up.
    const int perUnit = unit == QVOunceUnitString ? 10 : 160;
    QStringList menu;
    menu.reserve(qsizetype(breaks.size()) + 15);
    for (const int32_t tenths : breaks)
        menu.append(QString::number(qvrates::wholeUnitsRoundedUp(tenths, perUnit)));

    // In Mail Innovations mode, Parcel Select gets the whole numbers 1 through 15 placed ahead of
    // the engine's breaks.
    if (mailInnovations && m_name == QVUSPSParcelSelect) {
        QStringList first;
        for (int pounds = 1; pounds <= 15; ++pounds)
            first.append(QString::number(pounds));
        menu = first + menu;
    }

    // Drops the lightest entry for Priority classes at level 2 or above without the half-pound
    // rate. With a partner active the entry is kept even though the level is 2.
    if (!partnerActive && level >= 2 && priorityClass && !account->pmHalfPoundRate() && !menu.isEmpty())
        menu.removeFirst();
    return menu;
}

QStringList QVUSPSRateClass::orderedWeightInOuncesForSize(const QString &size) const
{
    const QString unit = weightUnit();
    // The native menu is returned as is when the units agree. Example: a pounds menu "2" becomes
    // "32" ounces, and an unknown unit gives an empty list.
    if (unit == QVOunceUnitString)
        return orderedWeightInNativeWeightForSize(size);
    if (unit != QVPoundUnitString)
        return {};
    return qvrates::ouncesMenuFromPounds(orderedWeightInNativeWeightForSize(size));
}

QStringList QVUSPSRateClass::orderedWeightInPoundsForSize(const QString &size) const
{
    const QString unit = weightUnit();
    if (unit == QVPoundUnitString)
        return orderedWeightInNativeWeightForSize(size);
    if (unit != QVOunceUnitString)
        return {};
    // Example: "8" ounces becomes "0.5" pounds.
    return qvrates::poundsMenuFromOunces(orderedWeightInNativeWeightForSize(size));
}

QStringList QVUSPSRateClass::orderedWeightInUnits(const QString &unit, const QString &size) const
{
    if (unit == QVPoundUnitString)
        return orderedWeightInPoundsForSize(size);
    if (unit == QVOunceUnitString)
        return orderedWeightInOuncesForSize(size);
    // Only pounds and ounces are recognised; any other unit gives an empty menu.
    return {};
}

QStringList QVUSPSRateClass::displayWeightsWithUnitString(const QString &unit, const QString &size) const
{
    // Example: "1" becomes "1 oz", and "2" becomes "2 ozs".
    return qvrates::displayWeights(orderedWeightInUnits(unit, size), unit);
}

QStringList QVUSPSFirstClassMailRateClass::displayWeightsWithUnitString(const QString &unit, const QString &size) const
{
    QStringList menu = QVUSPSRateClass::displayWeightsWithUnitString(unit, size);
    if (menu.isEmpty())
        return menu;
    // A First-Class regular menu with exactly 16 entries relabels its last one (16 oz, or 1 lb) as
    // just under a pound. Letters and postcards relabel the last entry as 3.5 oz, printed as
    // 0.21875 lb in pounds, matching the 35 tenths sent to the engine.
    if (size == QVUSPSRegularSize && menu.size() == 16) {
        if (unit == QVOunceUnitString)
            menu.last() = QStringLiteral("15.99 ozs");
        else if (unit == QVPoundUnitString)
            menu.last() = QStringLiteral("< 1 lb");
    } else if (size == QVUSPSLetterSize || size == QVUSPSPostcardSize) {
        if (unit == QVOunceUnitString)
            menu.last() = QStringLiteral("3.5 ozs");
        else if (unit == QVPoundUnitString)
            menu.last() = QStringLiteral("%1 lbs").arg(qvrates::printedFloat(0.21875f));
    }
    return menu;
}

qsizetype QVUSPSRateClass::weightIndexClosestToOunces(int ounces, const QString &size) const
{
    // Example: 5 oz on the menu 1, 2, 3, 4, 6 gives index 4. A weight heavier than every entry
    // gives QVNotFound.
    return qvrates::indexOfFirstWeightAtLeast(orderedWeightInOuncesForSize(size), ounces);
}

qsizetype QVUSPSRateClass::weightIndexClosestToPounds(float pounds, const QString &size) const
{
    // Pounds round up to whole ounces first. Example: 1.1 lb becomes ceil(17.6) = 18 oz.
    return weightIndexClosestToOunces(qvrates::wholeOuncesOfPounds(pounds), size);
}
