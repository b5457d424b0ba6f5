#include "model/QVWeightLimit.h"

#include <QLocale>

#include <cmath>

namespace {

// The plural noun of a piece size in the limit line. The size keys are the
// rate classes' (the domestic keys and the international sizes); any size
// that is not a letter, postcard, flat or envelope is a package.
QString piecesOfSize(const QString &size)
{
    if (size == QLatin1String("QVUSPSLetterSize"))
        return QStringLiteral("letters");
    if (size == QLatin1String("QVUSPSPostcardSize"))
        return QStringLiteral("postcards");
    if (size == QLatin1String("QVUSPSLargeEnvelopeSize"))
        return QStringLiteral("large envelopes");
    if (size == QLatin1String("envelope"))
        return QStringLiteral("envelopes");
    if (size == QLatin1String("postcards or aerogrammes"))
        return QStringLiteral("postcards and aerogrammes");
    return QStringLiteral("packages");
}

QString numberText(double value)
{
    // Steps are whole or half ounces; never more than two decimals.
    return QLocale::c().toString(value, 'g', 12);
}

} // namespace

QString weightLimitWeightText(double ounces)
{
    if (ounces < 16)
        return numberText(ounces) + QStringLiteral(" oz");
    const double pounds = std::floor(ounces / 16);
    const double rest = ounces - pounds * 16;
    QString text = numberText(pounds) + QStringLiteral(" lb");
    if (rest > 0)
        text += QLatin1Char(' ') + numberText(rest) + QStringLiteral(" oz");
    return text;
}

std::optional<QVWeightLimit> weightLimitForSteps(const QString &className, const QString &size,
                                                 const QStringList &orderedOunces)
{
    double heaviest = 0;
    for (const QString &step : orderedOunces) {
        bool ok = false;
        const double ounces = step.trimmed().toDouble(&ok);
        if (ok && std::isfinite(ounces) && ounces > heaviest)
            heaviest = ounces;
    }
    if (heaviest <= 0)
        return std::nullopt;
    QVWeightLimit limit;
    limit.heaviestOunces = heaviest;
    // The whole-ounce step 4 of a letter or postcard menu is its 3.5-ounce
    // step (the menu shows it so): the line names the weight the user sees.
    const bool letter = size == QLatin1String("QVUSPSLetterSize") || size == QLatin1String("QVUSPSPostcardSize");
    const QString shown = weightLimitWeightText(letter && heaviest == 4 ? 3.5 : heaviest);
    const QString pieces = piecesOfSize(size);
    limit.text = className.isEmpty()
        ? QStringLiteral("%1 weigh at most %2").arg(pieces.left(1).toUpper() + pieces.mid(1), shown)
        : QStringLiteral("%1 %2 weigh at most %3").arg(className, pieces, shown);
    return limit;
}
