/*
 * Builds the postage request for a sheet or roll stamp from a rate class, a weight and a size, and
 * answers the indicium questions from those fields. The factory functions price the piece first:
 * stampRequestWithRate looks up the domestic rate, stampRequestWithIntlRateClass asks the
 * international engine, and both end in the public constructor. That constructor keeps the postage
 * twice, as a decimal and as three-decimal text; serviceClass, amountMils and weightTenthOunce
 * read these fields. encodeWithCoder and initWithCoder round-trip the fields through a
 * QVariantMap, and restoring bypasses the constructor's unit conversion.
 */
#include "services/QVRHOStampIndiciumRequest.h"

#include "mailcategory/MailCategory.h"
#include "model/NumericFormatters.h"
#include "model/XMLDocument.h"
#include "platform/UserDefaults.h"
#include "rateengine/RateCountries.h"
#include "rateengine/ServiceClass.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClass.h"
#include "services/QVServicesDefaultsKeys.h"

#include <QHash>
#include <QtDebug>

QVRHOStampIndiciumRequest::QVRHOStampIndiciumRequest(const Decimal &postage, const QString &rate, quint32 weight,
                                                     const QString &size, bool international, qint32 zone,
                                                     bool customAmount)
    : m_postage(threeDigitDollarFormatter().stringFromNumber(postage)), m_mailClass(rate), m_weightInOunces(weight),
      m_size(size), m_international(international), m_zone(zone), m_customAmount(customAmount), m_postageNumber(postage)
{
    // Only domestic classes whose unit is "lb" are converted, so a 2 lb request is stored as 32
    // ounces. Every later reader, including the archive, sees ounces.
    if (!international && QVUSPSRateClass::weightUnitForRateClassName(rate) == QLatin1String("lb"))
        m_weightInOunces = weight * 16;
}

std::shared_ptr<QVRHOStampIndiciumRequest> QVRHOStampIndiciumRequest::stampRequestWithRate(const QString &rate,
                                                                                           quint32 weight,
                                                                                           const QString &size,
                                                                                           bool machinable)
{
    // Uses today's rate year.
    return stampRequestWithRate(rate, weight, size, machinable, QVUSPSRateClass::currentRates());
}

std::shared_ptr<QVRHOStampIndiciumRequest>
QVRHOStampIndiciumRequest::stampRequestWithRate(const QString &rate, quint32 weight, const QString &size,
                                                bool machinable, const QVUSPSRateYear &ratefoldClass)
{
    const QVUSPSRateClass *rateClass = ratefoldClass.rateClassWithName(rate);
    // An unknown class name does not fail: the price falls back to zero and a request is still
    // returned. The "1" passed to the rate lookup is the zone.
    const Decimal price = rateClass
        ? rateClass->rateForWeight(static_cast<int>(weight), QStringLiteral("1"), size, machinable)
        : Decimal::zero();
    // Goes through the domestic constructor path, so a pound-weighted class has its weight
    // multiplied by 16 there.
    return stampRequestWithPostageAmount(price, rate, weight, size);
}

std::shared_ptr<QVRHOStampIndiciumRequest>
QVRHOStampIndiciumRequest::stampRequestWithIntlRateClass(const QVUSPSIntlRateClass &rateClass, quint32 ounces,
                                                         const QString &size)
{
    QString error;
    int status = 0;
    const Decimal price =
        rateClass.rateForWeightInOunces(static_cast<int>(ounces), size, false, false,
                                        QVUSPSRateClass::currentRates().effectiveDate(), nullptr, &error, &status);
    // The price is checked before any zone work, so a nullptr return skips the country-group
    // lookup entirely.
    if (price.isZero() || price.isNaN()) {
        // A value without a price (a class the country is not offered, a
        // price not held) is an answer, not a failure: the caller leaves the
        // value out. A question the engine could not answer (no destination,
        // a class it does not know) is reported.
        if (!rateClass.country() || !QVUSPSIntlRateClass::isNoPriceAnswer(status))
            qWarning().noquote() << error;
        return nullptr;
    }
    const int code = QVUSPSIntlRateClass::tolvaneClassTypeForRateClassName(rateClass.name());
    // With no country on the class, an empty code is passed to the group lookup.
    const QByteArray country =
        rateClass.country() ? rateClass.country()->twoLetterCountryCode().toLatin1() : QByteArray();
    const qint32 zone = GetCountryGroup(code, 0, country.constData());
    return std::make_shared<QVRHOStampIndiciumRequest>(price, rateClass.name(), ounces, size, true, zone);
}

std::shared_ptr<QVRHOStampIndiciumRequest>
QVRHOStampIndiciumRequest::stampRequestWithPostageAmount(const Decimal &postage, const QString &rate, quint32 weight,
                                                         const QString &size)
{
    // Always domestic, with the default zone and no custom amount.
    return std::make_shared<QVRHOStampIndiciumRequest>(postage, rate, weight, size, false);
}

QVariantMap QVRHOStampIndiciumRequest::encodeWithCoder() const
{
    // Postage is archived as the decimal's own text, not the formatted string; the formatted
    // string is rebuilt on restore.
    QVariantMap archive{
        {QStringLiteral("postageNumber"), m_postageNumber.toString()},
        {QStringLiteral("mailClass"), m_mailClass},
        {QStringLiteral("weightInOunces"), m_weightInOunces},
        {QStringLiteral("size"), m_size},
        {QStringLiteral("international"), m_international},
        {QStringLiteral("zone"), m_zone},
        {QStringLiteral("customAmount"), m_customAmount},
    };
    // The key is written only when a reference is set, so a restored request keeps "absent"
    // distinct from an empty string.
    if (m_referenceID)
        archive.insert(QStringLiteral("referenceID"), *m_referenceID);
    return archive;
}

std::shared_ptr<QVRHOStampIndiciumRequest> QVRHOStampIndiciumRequest::initWithCoder(const QVariantMap &archive)
{
    const auto postage = Decimal::parse(archive.value(QStringLiteral("postageNumber")).toString());
    // Unparseable postage is the only case that yields nullptr. Other missing keys fall back to
    // empty, 0 or false, so a missing zone restores as 0 rather than the constructor's default of
    // 1.
    if (!postage)
        return nullptr;
    // The Restored constructor skips the pound-to-ounce step, so an archived weight, already in
    // ounces, is not multiplied again.
    std::shared_ptr<QVRHOStampIndiciumRequest> request(new QVRHOStampIndiciumRequest(Restored{}));
    request->m_postageNumber = *postage;
    request->m_postage = threeDigitDollarFormatter().stringFromNumber(*postage);
    request->m_mailClass = archive.value(QStringLiteral("mailClass")).toString();
    request->m_weightInOunces = archive.value(QStringLiteral("weightInOunces")).toUInt();
    request->m_size = archive.value(QStringLiteral("size")).toString();
    request->m_international = archive.value(QStringLiteral("international")).toBool();
    request->m_zone = archive.value(QStringLiteral("zone")).toInt();
    request->m_customAmount = archive.value(QStringLiteral("customAmount")).toBool();
    const QVariant reference = archive.value(QStringLiteral("referenceID"));
    if (reference.isValid() && !reference.isNull())
        request->m_referenceID = reference.toString();
    return request;
}

QString QVRHOStampIndiciumRequest::twoDigitPostageString() const
{
    // Formats from the decimal, not from the stored three-decimal text.
    return twoDigitDollarFormatter().stringFromNumber(m_postageNumber);
}

QString QVRHOStampIndiciumRequest::mailClassMenuString() const
{
    // The flag picks which class table names the class, so changing it with setInternational
    // switches tables.
    if (m_international)
        return QVUSPSIntlRateClass::casualNameForRateClassName(m_mailClass);
    return QVUSPSRateClass::casualNameForRateClassName(m_mailClass);
}

QString QVRHOStampIndiciumRequest::mailClassDisplayString() const
{
    // The checks run in order: international wins over everything, and the postcard size wins over
    // the class name. A First-Class postcard therefore shows "POSTCARD". An unknown domestic class
    // gives an empty string.
    if (m_international)
        return QStringLiteral("INTL MAIL");
    if (m_size == QVUSPSPostcardSize)
        return QStringLiteral("POSTCARD");
    if (m_mailClass == QVUSPSFirstClassMail)
        return QStringLiteral("FIRST-CLASS");
    if (m_mailClass == QVUSPSBoundPrintedMatter)
        return QStringLiteral("BPM");
    if (m_mailClass == QVUSPSExpressMail)
        return QStringLiteral("PM EXPRESS");
    const QVUSPSRateClass *rateClass = QVUSPSRateClass::currentRates().rateClassWithName(m_mailClass);
    return rateClass ? rateClass->casualName().toUpper() : QString();
}

int QVRHOStampIndiciumRequest::tolvaneClassType() const
{
    // Like mailClassMenuString, the international flag picks the lookup table at call time.
    if (m_international)
        return QVUSPSIntlRateClass::tolvaneClassTypeForRateClassName(m_mailClass);
    return QVUSPSRateClass::tolvaneClassTypeForRateClassName(m_mailClass);
}

int QVRHOStampIndiciumRequest::tolvaneShapeType() const { return QVUSPSRateClass::tolvaneShapeTypeForSize(m_size); }

int QVRHOStampIndiciumRequest::intelligentMailCode() const
{
    return GetIntelligentMailCode(tolvaneClassType(), tolvaneShapeType(), 0);
}

int QVRHOStampIndiciumRequest::mailCategory() const { return GetMailCategory(serviceClass(), optionalServices()); }

qint32 QVRHOStampIndiciumRequest::serviceClass() const
{
    // Whole ounces, the zone (or price group) and the fixed options 1 and 0.
    return GetServiceClassRE(tolvaneClassType(), tolvaneShapeType(), weightTenthOunce() / 10, m_zone, 1, 0, 0, 0);
}

// Derived from the formatted postage text, so the result depends on the three-decimal form made in
// the constructor or on restore.
std::optional<quint32> QVRHOStampIndiciumRequest::amountMils() const { return QVRHOMilsFromDecimalText(m_postage); }

qint32 QVRHOStampIndiciumRequest::weightTenthOunce() const
{
    // The postage is matched as text, so this only fires when the formatter produced exactly
    // "0.920".
    if (m_weightInOunces == 4 && m_mailClass == QVUSPSFirstClassMail && m_size == QVUSPSLetterSize &&
        m_postage == QLatin1String("0.920"))
        return 35;
    return static_cast<qint32>(m_weightInOunces * 10);
}

QString QVRHOStampIndiciumRequest::mailedFromZIP5String() const
{
    // Read from the defaults on every call, so a changed ZIP applies to the next request without
    // rebuilding it.
    return UserDefaults::standardUserDefaults().stringForKey(QVMailedFromZIP5DefaultsKey);
}

qint32 QVRHOStampIndiciumRequest::mailedFromZIP5() const
{
    // Converts the stored ZIP text to an integer with the shared account-number conversion.
    return QVRHORequest::accountNumberInteger(mailedFromZIP5String());
}

QString QVRHOStampIndiciumRequest::xmlConfirmReceiptWithAccountNumber(const QString &accountNumber,
                                                                      const QString &pieceID) const
{
    // The dictionary's own key order.
    QVariantMap values{
        {QStringLiteral("ShipDate"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))},
        {QStringLiteral("Postage"), m_postage},
        {QStringLiteral("WeightInOunces"), QString::number(m_weightInOunces)},
        {QStringLiteral("AccntID"), accountNumber},
        {QStringLiteral("PieceID"), pieceID},
    };
    // PackageReference1 appears only when a reference id is set.
    if (m_referenceID)
        values.insert(QStringLiteral("PackageReference1"), *m_referenceID);
    return QString::fromUtf8(qv_documentWithRootName(QStringLiteral("ConfirmReceipt"), values).xmlData());
}

bool QVRHOStampIndiciumRequest::isEqualToStampRequest(const QVRHOStampIndiciumRequest &other) const
{
    // Postage is compared as a decimal, so text formatting differences do not matter. The optional
    // references are equal when both are absent.
    return m_postageNumber == other.m_postageNumber && m_mailClass == other.m_mailClass && m_size == other.m_size &&
        m_international == other.m_international && m_weightInOunces == other.m_weightInOunces &&
        m_referenceID == other.m_referenceID;
}

size_t QVRHOStampIndiciumRequest::hash() const
{
    // Combines only fields that isEqualToStampRequest also compares, so equal requests always hash
    // equal. Zone, custom amount and reference id do not take part.
    return qHash(m_postageNumber.toString()) | qHash(m_mailClass) | qHash(m_size) |
        static_cast<size_t>(m_international) | m_weightInOunces;
}
