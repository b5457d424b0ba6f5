#pragma once
// International rate classes: one USPS international mail class for one
// destination country.
//
// An object prices a piece through the engine's international query
// (GetIntlRate2010) and gives the weight menu of its class; the class side
// carries the international vocabulary: class names, display names, menu
// tags, engine class codes, and the Priority Mail International sizes that
// take customs form 2976 or 2976-A.
//
//   auto pmi = QVUSPSIntlRateClass::intlRateWithName(QVUSPSIntlPriorityMailIntl, country);
//   QString error;
//   Decimal postage = pmi->rateForWeightInOunces(16, QVUSPSRegularSize, false, false,
//                                                shipDate, nullptr, &error);
//
// Objects are not cached: each intlRateWithName() makes a new one, which
// lives as long as a caller holds it. The queries run on the main thread:
// the price query sets the engine's process-wide rate version right before
// it asks the engine. Weights are whole ounces in, tenths of an ounce to the
// engine; prices come back as decimals with the engine's mils as mantissa
// and exponent -3; a price that cannot be had is the decimal zero.
#include "model/QVCountry.h"
#include "model/QVUSPSNames.h"
#include "platform/Decimal.h"
#include "rates/QVUSPSRateClass.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// ---- International mail classes (texts equal their names; stored) ---------
extern const QString QVUSPSIntlPriorityMailIntl;
extern const QString QVUSPSIntlExpressMailIntl;
// QVUSPSIntlFirstClassMailIntl (model/QVUSPSNames.h)
extern const QString QVUSPSIntlMBag;
extern const QString QVUSPSIntlGlobalExpressGuaranteed;
extern const QString QVUSPSIntlGlobalPriorityMail;
// "Flate" as stored.
extern const QString QVUSPSIntlGlobalPriorityMailSmallFlateRate;
extern const QString QVUSPSIntlGlobalPriorityMailLargeFlateRate;
extern const QString QVUSPSIntlGlobalExpressMail;
extern const QString QVUSPSIntlPostcard;
extern const QString QVUSPSIntlAerogramme;
extern const QString QVUSPSIntlAirLetterPost;
extern const QString QVUSPSIntlEconomyLetterPost;
extern const QString QVUSPSIntlEconomyParcelPost;
extern const QString QVUSPSIntlAirParcelPost;
extern const QString QVUSPSIntlAirMBag;
extern const QString QVUSPSIntlEconomyMBagRegular;
extern const QString QVUSPSIntlEconomyMBagBooks;

// ---- International piece sizes (their texts are not their names) ---------
extern const QString QVUSPSIntlPackageSize;
extern const QString QVUSPSIntlPostcardsOrAerogrammesSize;
extern const QString QVUSPSIntlMatterForTheBlindSize;
extern const QString QVUSPSIntlEnvelopeSize;

class QVUSPSIntlRateClass
{
public:
    // initWithName:country: — a country of nothing is a destination the
    // engine does not know (every price is zero).
    QVUSPSIntlRateClass(const QString &name, const std::optional<QVCountry> &country);

    // A new object (not cached).
    static std::shared_ptr<QVUSPSIntlRateClass> intlRateWithName(const QString &name,
                                                                 const std::optional<QVCountry> &country);

    // ---- Class side --------------------------------------------------------
    // Display name; a null string for a name not in the table.
    static QString casualNameForRateClassName(const QString &name);
    // The engine's class code: 30, 28, 42 and 36 for Priority Mail
    // International, Priority Mail Express International, First-Class Mail
    // International and M-bags; 0 for every other name.
    static int tolvaneClassTypeForRateClassName(const QString &name);
    // The 19 names of the menu; a name's tag is its first index.
    static const QStringList &rateClassTags();
    // QVNotFound for a name not in the menu.
    static qsizetype tagForRateClass(const QString &name);
    // A null string for a tag outside 0-18.
    static QString rateClassForTag(qsizetype tag);
    // Priority Mail International sizes that take customs form 2976, and
    // those that take 2976-A.
    static const QSet<QString> &PMIsizesFor2976();
    static const QSet<QString> &PMIsizesFor2976A();

    // ---- Object side -------------------------------------------------------
    const QString &name() const { return m_name; }
    const std::optional<QVCountry> &country() const { return m_country; }
    QString casualName() const;
    // "lb" for the parcel-post, M-bag and Priority Mail International
    // classes, "oz" for every other name.
    QString weightUnit() const;

    // The postage of a piece of `ounces` whole ounces and the (domestic)
    // piece-size name, priced for `date` (or for 2014-09-07 whenever the user
    // default QVUseSep14RatesDefaultsKey is on; an invalid date counts as now).
    // discountLevel: the rate classification, in and out (the engine writes
    // back the one it used); a null pointer counts as 0. The stealth text
    // (when asked) receives the engine's one-line description on success.
    // On failure the result is zero and the error (when asked) one of
    // "%i oz exceeds service weight", "No %@ for %@", "Country not found: %@"
    // and "Unknown GetIntlRate error", with their values filled in; the
    // engine's status (when asked) tells them apart (isNoPriceAnswer).
    Decimal rateForWeightInOunces(int ounces, const QString &size, bool oversize, int *discountLevel,
                                  const QDateTime &date, QString *stealthString, QString *error,
                                  int *engineStatus = nullptr) const;
    // The same with a discount flag: level 1 when eDiscount, else 0.
    Decimal rateForWeightInOunces(int ounces, const QString &size, bool oversize, bool eDiscount, const QDateTime &date,
                                  QString *stealthString, QString *error, int *engineStatus = nullptr) const;
    // Whether the engine's status of a piece priced at zero is its answer
    // that the piece has no price (the class is not offered to the country,
    // the piece is too heavy or too large for it, no price is held for it)
    // rather than a failure of the question (an unknown class, an engine
    // not started, a classification the class does not have).
    static bool isNoPriceAnswer(int engineStatus);

    // ---- Weight menus ------------------------------------------------------
    // The class's weight breaks for the size and country in whole native
    // units, ascending; empty when the engine has no list. Uses the rate
    // version last set.
    QStringList orderedWeightInNativeWeightForSize(const QString &size) const;
    QStringList orderedWeightInOuncesForSize(const QString &size) const;
    QStringList orderedWeightInPoundsForSize(const QString &size) const;
    // The pounds menu for "lb", the ounces menu for "oz", else empty.
    QStringList orderedWeightInUnits(const QString &unit, const QString &size) const;
    // "1 oz", "2 ozs", "0.5 lbs"; empty for a unit other than "oz" and "lb".
    QStringList displayWeightsWithUnitString(const QString &unit, const QString &size) const;
    // The first index of the ounces menu at least as heavy; QVNotFound when
    // every entry is lighter.
    qsizetype weightIndexClosestToOunces(int ounces, const QString &size) const;
    // As above with pounds x 16 rounded up to whole ounces.
    qsizetype weightIndexClosestToPounds(float pounds, const QString &size) const;

private:
    QString m_name;
    std::optional<QVCountry> m_country;
};

// Registers the international rate classes with the country value type
// (QVCountry::availableRateClassesForSize asks them). Done once when the
// program is loaded, provided this file's object is linked in (anything of
// it, of shipment pricing or of the shipment USPS values brings it); call it
// again to put them back after a test has registered another provider.
// Calling it again changes nothing else.
void installInternationalRateProvider();
