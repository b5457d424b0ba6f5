/*
 * Turns pound or ounce figures into a whole-ounce QVWeight and reads the stored ounces back as
 * decimal totals or as pound and ounce parts. qv_weightLimitLine builds the refusal sentence from
 * the class, the piece, the heaviest step and the unit.
 */
#include "model/QVWeight.h"

#include <cmath>
#include <limits>

std::optional<QVWeight> QVWeight::weightWithValue(float value, const QString &unit)
{
    double ounces;
    // float x 16 is exact in double, so only a true fraction is rounded up.
    if (unit == QVPoundUnitString)
        ounces = double(value) * 16.0;
    else if (unit == QVOunceUnitString)
        ounces = double(value);
    else
        return std::nullopt;
    if (!std::isfinite(ounces))
        return std::nullopt;
    const double whole = std::ceil(ounces);
    // The range check comes before the cast, because converting an out-of-range double to int is
    // undefined behaviour.
    if (whole < double(std::numeric_limits<int>::min()) || whole > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return QVWeight(int(whole));
}

Decimal QVWeight::totalWeightInOunces() const { return Decimal(m_ounces); }

Decimal QVWeight::totalWeightInPounds() const
{
    static const Decimal sixteen(16);
    return Decimal(m_ounces) / sixteen;
}

std::optional<Decimal> QVWeight::totalWeightInUnit(const QString &unit) const
{
    if (unit == QVPoundUnitString)
        return totalWeightInPounds();
    if (unit == QVOunceUnitString)
        return totalWeightInOunces();
    return std::nullopt;
}

int QVWeight::componentOfUnit(const QString &unit) const
{
    if (unit == QVPoundUnitString)
        return poundsComponent();
    if (unit == QVOunceUnitString)
        return ouncesComponent();
    return 0;
}

int QVWeight::poundsComponent() const
{
    // Floor division in integers (exact for every int, where single
    // precision would lose ounces above 2^24).
    int pounds = m_ounces / 16;
    // Integer division truncates toward zero, so -5 / 16 gives 0. A negative, inexact quotient is
    // lowered by one, to -1.
    if (m_ounces % 16 != 0 && m_ounces < 0)
        --pounds;
    return pounds;
}

// C++ % takes the sign of the left operand: 40 % 16 is 8 and -5 % 16 is -5.
int QVWeight::ouncesComponent() const { return m_ounces % 16; }

QString qv_weightLimitLine(const QString &className, const QString &pieceName, const QString &heaviest,
                           const QString &unit)
{
    // The piece name is lower-cased and made plural: "Box" becomes "boxes", "Package" becomes
    // "packages".
    QString pieces = pieceName.trimmed().toLower();
    if (pieces.isEmpty())
        pieces = QStringLiteral("pieces");
    else if (pieces.endsWith(QLatin1Char('x')) || pieces.endsWith(QLatin1Char('s')))
        pieces += QStringLiteral("es");
    else
        pieces += QLatin1Char('s');
    // With no class name, the plural leads the line and is capitalised: "Pieces weigh at most 13
    // oz".
    QString line = className.trimmed().isEmpty() ? pieces.left(1).toUpper() + pieces.mid(1)
                                                 : className.trimmed() + QLatin1Char(' ') + pieces;
    // The final trim drops the trailing spaces left when heaviest or unit is empty.
    return (line + QStringLiteral(" weigh at most %1 %2").arg(heaviest.trimmed(), unit.trimmed())).trimmed();
}
