/*
 * Gives the main window one weight-menu source behind a single interface. The source is a test
 * table set through setTableForTesting, a domestic rate class from a rate year, or an
 * international rate class for the destination country. forShipment chooses the source once. Each
 * query then checks the table first, then the domestic class, then the international one, and
 * returns an empty result (null string, empty list, QVNotFound or nullopt) when none is set. Table
 * weights are turned into ounce lists with the qvrates helpers, so a table answers index and limit
 * questions the same way whatever its unit.
 */
#include "app/mainwindow/MasterWeightClass.h"

#include "model/QVCountry.h"
#include "model/QVShipment.h"
#include "model/QVWeight.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSRateClassSupport.h"

namespace {

// A function-local static, so it is made on first use and shared process-wide. Setting it affects
// only later forShipment calls: earlier results keep their own copy.
std::optional<MasterWeightClass::Table> &testTable()
{
    static std::optional<MasterWeightClass::Table> table;
    return table;
}

} // namespace

void MasterWeightClass::setTableForTesting(const std::optional<Table> &table) { testTable() = table; }

MasterWeightClass MasterWeightClass::forShipment(const QVShipment &shipment, bool international, bool byShipDate)
{
    MasterWeightClass result;
    // With no stored class name, the result has no source and isValid() is false.
    const QString name = shipmentText(shipment, QVUSPSShipmentRateClassKey);
    if (name.isNull())
        return result;
    // The test table is used only for the shipment whose stored class name matches the table's
    // name. Other classes still come from the rate tables.
    if (testTable() && testTable()->name == name) {
        result.m_table = testTable();
        return result;
    }
    if (international) {
        // The destination's country is found by any of its names; the class is the one with this
        // name for that country.
        result.m_intl =
            QVUSPSIntlRateClass::intlRateWithName(name, QVCountry::countryWithAnyName(shipment.toAddress().country()));
    } else {
        // Picks the rate year of the ship date when asked to, else the current rates.
        const QVUSPSRateYear &rates =
            byShipDate ? QVUSPSRateClass::ratesForDate(shipment.shipCalendarDate()) : QVUSPSRateClass::currentRates();
        result.m_domestic = rates.rateClassWithName(name);
    }
    return result;
}

// Requires m_table to be set, since it is dereferenced. A pound table is turned into an ounce
// menu, an ounce table is returned as it is, and any other unit gives an empty list. With an empty
// list, the index and limit lookups find no step.
QStringList MasterWeightClass::tableWeightsInOunces() const
{
    if (m_table->unit == QVPoundUnitString)
        return qvrates::ouncesMenuFromPounds(m_table->weights);
    return m_table->unit == QVOunceUnitString ? m_table->weights : QStringList();
}

QString MasterWeightClass::name() const
{
    if (m_table)
        return m_table->name;
    return m_domestic ? m_domestic->name() : (m_intl ? m_intl->name() : QString());
}

QString MasterWeightClass::weightUnit() const
{
    if (m_table)
        return m_table->unit;
    return m_domestic ? m_domestic->weightUnit() : (m_intl ? m_intl->weightUnit() : QString());
}

QStringList MasterWeightClass::orderedWeightInNativeWeightForSize(const QString &size) const
{
    if (m_table)
        return m_table->weights;
    if (m_domestic)
        return m_domestic->orderedWeightInNativeWeightForSize(size);
    return m_intl ? m_intl->orderedWeightInNativeWeightForSize(size) : QStringList();
}

// With a table, the ounce list is shown in ounces, or turned back into pounds for a pound display.
// Any other display unit gives an empty list.
QStringList MasterWeightClass::displayWeightsWithUnitString(const QString &unit, const QString &size) const
{
    if (m_table) {
        const QStringList ounces = tableWeightsInOunces();
        if (unit == QVOunceUnitString)
            return qvrates::displayWeights(ounces, unit);
        return unit == QVPoundUnitString ? qvrates::displayWeights(qvrates::poundsMenuFromOunces(ounces), unit)
                                         : QStringList();
    }
    if (m_domestic)
        return m_domestic->displayWeightsWithUnitString(unit, size);
    return m_intl ? m_intl->displayWeightsWithUnitString(unit, size) : QStringList();
}

qsizetype MasterWeightClass::weightIndexClosestToOunces(int ounces, const QString &size) const
{
    // A table's index is found in its ounce list by the first step that is at least the weight
    // asked for. The size plays no part here.
    if (m_table)
        return qvrates::indexOfFirstWeightAtLeast(tableWeightsInOunces(), ounces);
    if (m_domestic)
        return m_domestic->weightIndexClosestToOunces(ounces, size);
    return m_intl ? m_intl->weightIndexClosestToOunces(ounces, size) : QVNotFound;
}

qsizetype MasterWeightClass::weightIndexClosestToPounds(float pounds, const QString &size) const
{
    // Pounds are turned into whole ounces and go through the same table lookup.
    if (m_table)
        return weightIndexClosestToOunces(qvrates::wholeOuncesOfPounds(pounds), size);
    if (m_domestic)
        return m_domestic->weightIndexClosestToPounds(pounds, size);
    return m_intl ? m_intl->weightIndexClosestToPounds(pounds, size) : QVNotFound;
}

std::optional<QVWeightLimit> MasterWeightClass::weightLimitForSize(const QString &size) const
{
    if (m_table)
        return weightLimitForSteps(m_table->name, size, tableWeightsInOunces());
    // The class as the mail-class pop-up names it.
    const auto shown = [](const QString &casual, const QString &name) { return casual.isEmpty() ? name : casual; };
    // The limit line names the class by its casual name when it has one, else by the rate-class
    // name, matching the mail-class pop-up's title.
    if (m_domestic)
        return weightLimitForSteps(
            shown(QVUSPSRateClass::casualNameForRateClassName(m_domestic->name()), m_domestic->name()), size,
            m_domestic->orderedWeightInOuncesForSize(size));
    if (m_intl)
        return weightLimitForSteps(
            shown(QVUSPSIntlRateClass::casualNameForRateClassName(m_intl->name()), m_intl->name()), size,
            m_intl->orderedWeightInOuncesForSize(size));
    return std::nullopt;
}
