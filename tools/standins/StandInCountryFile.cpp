// The stand-in vendor's country rules file, as StandInCountryFile.h says.
#include "StandInCountryFile.h"

#include <QFile>
#include <QHash>
#include <QList>

namespace standins {

namespace {

// One demo country: the stand-in's own values, not the Postal Service's.
// Weights in whole pounds, lengths in whole inches, money in whole dollars.
struct DemoCountry {
    const char *code;
    // Priority Mail Express International.
    int pmeiGroup;
    int pmeiMaxPounds;         // shapes without a limit of their own
    int pmeiEnvelopeMaxPounds; // flat-rate envelopes
    int pmeiBoxMaxPounds;      // the flat-rate box
    int pmeiIndemnity;
    int pmeiMaxLength;
    int pmeiMaxLengthGirth;
    // Priority Mail International.
    int pmiGroup;
    int pmiMaxPounds;
    int pmiEnvelopeMaxPounds; // flat-rate envelopes and the small box
    int pmiBoxMaxPounds;      // the medium and large boxes
    int pmiIndemnity;
    int pmiMaxLength;
    int pmiMaxLengthGirth;
    // First-Class Mail International: letters, flats and cards; parcels
    // (0: not offered).
    int fcmiGroup;
    int fcmiParcelGroup;
    // M-bags.
    int mbagGroup;
    int mbagMaxPounds;
};

// Japan offers no First-Class Mail International in the demo, so that a
// letter there shows what the program says of a class a country does not
// take; Germany's Priority Mail International group is one whose prices the
// program does not hold.
const QList<DemoCountry> &demoCountries()
{
    static const QList<DemoCountry> countries{
        //  code  PMEI: grp lb  env box  $    len  l+g  PMI: grp lb  env box  $    len  l+g  FCMI  parc  M-bag
        {"CA", 1, 66, 4, 20, 500, 42, 79, 1, 66, 4, 20, 500, 42, 79, 1, 1, 1, 66},
        {"MX", 2, 44, 4, 20, 500, 36, 79, 2, 44, 4, 20, 500, 42, 79, 2, 2, 2, 66},
        {"GB", 4, 66, 4, 20, 500, 42, 79, 4, 66, 4, 20, 500, 42, 79, 5, 5, 4, 66},
        {"DE", 5, 66, 4, 20, 500, 42, 79, 5, 66, 4, 20, 500, 42, 79, 5, 5, 5, 66},
        {"JP", 3, 66, 4, 20, 500, 42, 79, 3, 44, 4, 20, 500, 42, 79, 0, 0, 3, 66},
        {"AU", 3, 44, 4, 20, 500, 36, 79, 3, 44, 4, 20, 500, 42, 79, 4, 4, 3, 66},
    };
    return countries;
}

// Fields 3 to 50 of a demo country's line.
QStringList demoFields(const DemoCountry &c)
{
    const auto n = [](int value) { return QString::number(value); };
    const auto flag = [](bool value) { return value ? QStringLiteral("Y") : QStringLiteral("N"); };
    QStringList fields;
    // 3-12: Global Express Guaranteed is not offered in the demo.
    fields << QStringLiteral("N") << n(0) << n(0) << QStringLiteral("N") << n(0) << n(0) << n(0) << n(0) << n(0)
           << n(0);
    // 13-21: Priority Mail Express International.
    fields << flag(c.pmeiGroup > 0) << n(c.pmeiGroup) << n(c.pmeiMaxPounds) << n(c.pmeiEnvelopeMaxPounds)
           << n(c.pmeiBoxMaxPounds) << flag(true) << n(c.pmeiIndemnity) << n(c.pmeiMaxLength)
           << n(c.pmeiMaxLengthGirth);
    // 22-30: Priority Mail International.
    fields << flag(c.pmiGroup > 0) << n(c.pmiGroup) << n(c.pmiMaxPounds) << n(c.pmiEnvelopeMaxPounds)
           << n(c.pmiBoxMaxPounds) << flag(true) << n(c.pmiIndemnity) << n(c.pmiMaxLength) << n(c.pmiMaxLengthGirth);
    // 31-36: First-Class Mail International and the delivery confirmations.
    fields << flag(c.fcmiGroup > 0) << n(c.fcmiGroup) << flag(c.fcmiParcelGroup > 0) << n(c.fcmiParcelGroup)
           << flag(c.fcmiParcelGroup > 0) << flag(c.pmiGroup > 0);
    // 37-39: M-bags.
    fields << flag(c.mbagGroup > 0) << n(c.mbagGroup) << n(c.mbagMaxPounds);
    // 40-44: COD, certified, registered, restricted delivery, return receipt.
    fields << flag(false) << flag(false) << flag(true) << flag(false) << flag(true);
    // 45-48: no regional rate boxes; 49 and 50 unused.
    fields << n(0) << n(0) << n(0) << n(0) << QString() << n(0);
    return fields;
}

const char *const kHeader =
    "% Country rules of the Tolvane stand-in vendor (tools/tolvane-standins), for the demo of make run.\n"
    "% THE CLASSES, PRICE GROUPS, WEIGHT AND SIZE LIMITS, INDEMNITIES AND SERVICES BELOW ARE THE STAND-IN'S\n"
    "% OWN DEMO VALUES, NOT THOSE OF THE POSTAL SERVICE. Only CA, MX, GB, DE, JP and AU have any; every\n"
    "% other country is listed with its code and name and offers no class.\n"
    "% One country a line, 50 TAB-separated fields:\n"
    "% 1 code, 2 name, 3 GXG offered, 4 GXG group, 5 -, 6 GXG insurance, 7 -, 8 GXG max lb,\n"
    "% 9-11 GXG max sides in, 12 GXG max length+girth in, 13 PMEI offered, 14 PMEI group,\n"
    "% 15-17 PMEI max lb (other, flat-rate envelopes, flat-rate box), 18 PMEI insurance,\n"
    "% 19 PMEI indemnity $, 20 PMEI max length in, 21 PMEI max length+girth in,\n"
    "% 22 PMI offered (Y or SFRB), 23 PMI group, 24-26 PMI max lb (other, envelopes and small box,\n"
    "% medium and large boxes), 27 PMI insurance, 28 PMI indemnity $, 29 PMI max length in,\n"
    "% 30 PMI max length+girth in, 31 FCMI offered, 32 FCMI group, 33 FCMI parcels offered,\n"
    "% 34 FCMI parcel group, 35 FCMI parcel delivery confirmation, 36 PMI envelope delivery\n"
    "% confirmation, 37 M-bags/IPA/ISAL/e-Packet offered, 38 their group, 39 their max lb,\n"
    "% 40 COD, 41 certified, 42 registered, 43 restricted delivery, 44 return receipt,\n"
    "% 45 PMI regional box group, 46-48 PMI regional box A/B/C max lb, 49 -, 50 -.\n";

struct CountryFile {
    QByteArray text;
    QHash<QString, QStringList> fields; // by upper-case code
};

const CountryFile &countryFile()
{
    static const CountryFile file = [] {
        CountryFile result;
        QFile shipped(QStringLiteral(TOLVANE_STANDINS_COUNTRY_FILE));
        if (!shipped.open(QIODevice::ReadOnly))
            return result;
        QHash<QString, QStringList> demo;
        for (const DemoCountry &country : demoCountries())
            demo.insert(QString::fromLatin1(country.code), demoFields(country));
        result.text = kHeader;
        for (const QByteArray &raw : shipped.readAll().split('\n')) {
            const QString line = QString::fromLatin1(raw).remove(QLatin1Char('\r'));
            if (line.isEmpty() || line.startsWith(QLatin1Char('%')))
                continue;
            QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() < 2)
                continue;
            const QString code = fields[0].trimmed().toUpper();
            if (demo.contains(code))
                fields = QStringList{fields[0], fields[1]} + demo.value(code);
            while (fields.size() < 50)
                fields << QStringLiteral("0");
            result.fields.insert(code, fields);
            result.text += fields.join(QLatin1Char('\t')).toLatin1() + '\n';
        }
        return result;
    }();
    return file;
}

int number(const QStringList &fields, int field) { return fields.value(field - 1).trimmed().toInt(); }

bool flag(const QStringList &fields, int field)
{
    const QString text = fields.value(field - 1).trimmed().toUpper();
    return text == QLatin1String("Y") || text == QLatin1String("1");
}

} // namespace

QByteArray countryFileText() { return countryFile().text; }

std::optional<QStringList> countryFields(const QString &code)
{
    const auto it = countryFile().fields.constFind(code.trimmed().toUpper());
    if (it == countryFile().fields.cend())
        return std::nullopt;
    return *it;
}

std::optional<ClassRules> classRules(const QString &code, const QString &mailClass, const QString &container)
{
    const std::optional<QStringList> fields = countryFields(code);
    if (!fields)
        return std::nullopt;
    const bool envelope = container.contains(QLatin1String("Envelope"));
    ClassRules rules;
    if (mailClass == QLatin1String("ExpressMailInternational")) {
        rules.group = flag(*fields, 13) ? number(*fields, 14) : 0;
        const int pounds = envelope                           ? number(*fields, 16)
            : container == QLatin1String("MediumFlatRateBox") ? number(*fields, 17)
                                                              : number(*fields, 15);
        rules.maxTenthsOunce = pounds * 160;
        rules.maxLength = number(*fields, 20);
        rules.maxLengthGirth = number(*fields, 21);
        return rules;
    }
    if (mailClass == QLatin1String("PriorityMailInternational")) {
        const QString offered = fields->value(21).trimmed().toUpper();
        rules.group = offered == QLatin1String("Y") || offered == QLatin1String("SFRB") ? number(*fields, 23) : 0;
        const bool smallPiece = envelope || container == QLatin1String("SmallFlatRateBox") ||
            container == QLatin1String("LargeVideoFlatRateBox");
        const bool box = container == QLatin1String("MediumFlatRateBox") ||
            container == QLatin1String("LargeFlatRateBox") || container == QLatin1String("FlatRateLargeBoardGameBox");
        const int pounds = smallPiece ? number(*fields, 25) : box ? number(*fields, 26) : number(*fields, 24);
        rules.maxTenthsOunce = pounds * 160;
        rules.maxLength = number(*fields, 29);
        rules.maxLengthGirth = number(*fields, 30);
        return rules;
    }
    if (mailClass == QLatin1String("FirstClassMailInternational")) {
        const bool parcel = container == QLatin1String("Parcel") || container == QLatin1String("IrregularParcel");
        rules.group =
            parcel ? (flag(*fields, 33) ? number(*fields, 34) : 0) : (flag(*fields, 31) ? number(*fields, 32) : 0);
        // Letters to 3.5 oz, cards to 1 oz, other pieces to 4 lb: the same
        // for every country.
        rules.maxTenthsOunce = container == QLatin1String("Letter") ? 35
            : container == QLatin1String("Card")                    ? 10
                                                                    : 640;
        return rules;
    }
    return std::nullopt;
}

} // namespace standins
