/*
 * Keeps an address as a variant dictionary (m_address) under the QVAddress...Key constants, and
 * supplies value-level equality and hashing for such dictionaries. Text setters write into the
 * dictionary and skip null texts; getters read through objectForKey and toString. The derived
 * values (name, ZIP forms, phone forms, the domestic test) are computed from the stored fields on
 * each call, and the printed forms build on them. formattedAddress puts the name above
 * formattedAddressWithoutName, and the one-line forms join those lines with commas.
 * USPSstandardize merges the answer of the USPS address services back into the same dictionary.
 */
#include "model/QVAddress.h"

#include <algorithm>

#include "model/DataAdditions.h"
#include "model/FieldFormatters.h"
#include "model/QVCountry.h"
#include "model/ServiceHooks.h"
#include "platform/VariantKinds.h"

#include <QDebug>

// The key constants of the address record (declared in the header). One
// object file makes them, instead of every file that includes the header.
const QString QVAddressNameKey = QStringLiteral("QVAddressNameKey");
const QString QVAddressFirstNameKey = QStringLiteral("QVAddressFirstNameKey");
const QString QVAddressLastNameKey = QStringLiteral("QVAddressLastNameKey");
const QString QVAddressCompanyKey = QStringLiteral("QVAddressCompanyKey");
const QString QVAddressSuiteAptKey = QStringLiteral("QVAddressSuiteAptKey");
const QString QVAddressStreetKey = QStringLiteral("QVAddressStreetKey");
const QString QVAddressCityKey = QStringLiteral("QVAddressCityKey");
const QString QVAddressStateKey = QStringLiteral("QVAddressStateKey");
const QString QVAddressZIP5Key = QStringLiteral("QVAddressZIP5Key");
const QString QVAddressZIP4Key = QStringLiteral("QVAddressZIP4Key");
const QString QVAddressZIP2Key = QStringLiteral("QVAddressZIP2Key");
const QString QVAddressCountryKey = QStringLiteral("QVAddressCountryKey");
const QString QVAddressABLabelKey = QStringLiteral("QVAddressABLabelKey");
const QString QVAddressABUIDKey = QStringLiteral("QVAddressABUIDKey");
const QString QVAddressInternationalAddressLinesKey = QStringLiteral("QVAddressInternationalAddressLinesKey");
const QString QVAddressEmailKey = QStringLiteral("QVAddressEmailKey");
const QString QVAddressPhoneKey = QStringLiteral("QVAddressPhoneKey");
const QString QVAddressRDIKey = QStringLiteral("QVAddressRDIKey");
const QString QVUSPSAddressCarrierRouteKey = QStringLiteral("QVUSPSAddressCarrierRouteKey");
const QString QVAddressAssociatedDescriptionKey = QStringLiteral("QVAddressAssociatedDescriptionKey");
const QString QVAddressAssociatedInvoiceNumberKey = QStringLiteral("QVAddressAssociatedInvoiceNumberKey");

namespace {

// Also true for an empty text, so callers check the length first. Only '0' to '9' count here,
// while QChar::isDigit would accept digits of other scripts.
bool isAsciiDigits(const QString &text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Built on first use and shared by every formattedZIP call.
const OFZipCodeFormatter &sharedZipCodeFormatter()
{
    static const OFZipCodeFormatter formatter;
    return formatter;
}

// Folds compare() results into -1, 0 or 1, which are the only values the comparison methods
// return.
int sign(int comparison) { return comparison < 0 ? -1 : (comparison > 0 ? 1 : 0); }

// Empty lines are skipped, so no blank line or doubled separator appears: {"", "Ann", "", "Lee"}
// joined with " " gives "Ann Lee". When nothing is kept, the null join becomes an empty, non-null
// text.
QString joinedNonEmpty(const QStringList &lines, const QString &separator)
{
    QStringList kept;
    for (const QString &line : lines) {
        if (!line.isEmpty())
            kept << line;
    }
    const QString joined = kept.join(separator);
    return joined.isNull() ? QString(QLatin1String("")) : joined;
}

} // namespace

namespace {

// Bool, integer and real variants all count as numbers, so they are compared with one another
// through QVariant's == and never with texts or lists.
bool isNumber(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool || isIntegerVariant(value) || isRealVariant(value);
}

// A QStringList and a QVariantList of strings both count as lists, so either stored form compares
// element by element.
bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

} // namespace

// Stricter than QVariant's own ==. Numbers equal only numbers, lists only lists and maps only
// maps, and any other pair must share its metatype, so the text "1" never equals the number 1. Two
// invalid variants are equal; an invalid one and a valid one are not.
bool isEqualStoredValue(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    if (isNumber(a) || isNumber(b))
        return isNumber(a) && isNumber(b) && a == b;
    if (isList(a) || isList(b)) {
        if (!isList(a) || !isList(b))
            return false;
        // toList turns a QStringList into string variants, so elements are compared recursively
        // under these same rules.
        const QVariantList left = a.toList(), right = b.toList();
        if (left.size() != right.size())
            return false;
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!isEqualStoredValue(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap || b.typeId() == QMetaType::QVariantMap) {
        // A map is equal only to a map, and the two are compared key by key through
        // isEqualStoredDictionary.
        return a.typeId() == b.typeId() && isEqualStoredDictionary(a.toMap(), b.toMap());
    }
    return a.metaType() == b.metaType() && a == b;
}

bool isEqualStoredDictionary(const QVariantMap &a, const QVariantMap &b)
{
    if (a.size() != b.size())
        return false;
    // QVariantMap iterates in key order, so walking both maps in step pairs their keys by
    // position. Equal sizes plus the same key at each step mean both maps have the same key set.
    for (auto left = a.cbegin(), right = b.cbegin(); left != a.cend(); ++left, ++right) {
        if (left.key() != right.key() || !isEqualStoredValue(left.value(), right.value()))
            return false;
    }
    return true;
}

// Only the keys and the string values enter the hash, chained in key order through qHashMulti.
// Maps that are equal under isEqualStoredDictionary therefore get the same hash for the same seed,
// while maps that differ only in non-string values collide.
size_t qHashStoredDictionary(const QVariantMap &dictionary, size_t seed) noexcept
{
    size_t hash = seed;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        hash = qHashMulti(hash, it.key());
        if (it->typeId() == QMetaType::QString)
            hash = qHashMulti(hash, it->toString());
    }
    return hash;
}

QVAddress::QVAddress() = default;

// Starts from the empty record and fills it through the same merge path that
// setValuesForKeysWithDictionary uses.
QVAddress::QVAddress(const QVariantMap &dictionary) { setValuesForKeysWithDictionary(dictionary); }

// ---------------------------------------------------------------- raw access

QVariant QVAddress::objectForKey(const QString &key) const
{
    return ::objectForKey(m_address, key, QString(QLatin1String("")));
}

void QVAddress::setObject(const QVariant &value, const QString &key)
{
    // An invalid variant is refused with a warning, so this setter never puts an invalid value
    // into the dictionary.
    if (!value.isValid()) {
        qWarning() << "QVAddress: tried to set no value for" << key;
        return;
    }
    m_address.insert(key, value);
}

void QVAddress::setValuesForKeysWithDictionary(const QVariantMap &dictionary)
{
    // The result of merging the given dictionary onto the current one replaces m_address; the
    // constructor and USPSstandardize both come through here.
    m_address = dictionaryByAddingObjectsFromDictionary(m_address, dictionary);
}

QString QVAddress::description() const
{
    QString text;
    // QDebug writing into a QString gives a debug dump of the whole dictionary, for console output
    // rather than for display.
    QDebug(&text) << m_address;
    return text;
}

QString QVAddress::text(const QString &key) const { return objectForKey(key).toString(); }

void QVAddress::setText(const QString &key, const QString &value)
{
    // A null text is ignored, so these setters never clear a field. An empty, non-null text is
    // stored and overwrites the old value.
    if (value.isNull())
        return;
    m_address.insert(key, value);
}

// -------------------------------------------------------------- plain fields

QString QVAddress::firstName() const { return text(QVAddressFirstNameKey); }
QString QVAddress::lastName() const { return text(QVAddressLastNameKey); }
QString QVAddress::company() const { return text(QVAddressCompanyKey); }
QString QVAddress::suiteApt() const { return text(QVAddressSuiteAptKey); }
QString QVAddress::street() const { return text(QVAddressStreetKey); }
QString QVAddress::city() const { return text(QVAddressCityKey); }
QString QVAddress::state() const { return text(QVAddressStateKey); }
QString QVAddress::ZIP5() const { return text(QVAddressZIP5Key); }
QString QVAddress::ZIP4() const { return text(QVAddressZIP4Key); }
QString QVAddress::ZIP2() const { return text(QVAddressZIP2Key); }
QString QVAddress::country() const { return text(QVAddressCountryKey); }
QString QVAddress::phone() const { return text(QVAddressPhoneKey); }
QString QVAddress::email() const { return text(QVAddressEmailKey); }
QString QVAddress::abLabel() const { return text(QVAddressABLabelKey); }
QString QVAddress::abUniqueId() const { return text(QVAddressABUIDKey); }
QString QVAddress::residentialIndicator() const { return text(QVAddressRDIKey); }
QString QVAddress::USPSCarrierRoute() const { return text(QVUSPSAddressCarrierRouteKey); }

std::optional<QString> QVAddress::associatedReferenceID() const
{
    // Absent (nullopt) is kept apart from present-but-empty; the reference ID is stored under the
    // invoice-number key.
    const auto it = m_address.constFind(QVAddressAssociatedInvoiceNumberKey);
    if (it == m_address.cend())
        return std::nullopt;
    return it->toString();
}

std::optional<QString> QVAddress::associatedDescription() const
{
    const auto it = m_address.constFind(QVAddressAssociatedDescriptionKey);
    // Like associatedReferenceID: nullopt when the key is absent, otherwise the stored value as
    // text, possibly empty.
    if (it == m_address.cend())
        return std::nullopt;
    return it->toString();
}

std::optional<QStringList> QVAddress::internationalAddressLines() const
{
    const auto it = m_address.constFind(QVAddressInternationalAddressLinesKey);
    if (it == m_address.cend())
        return std::nullopt;
    // A value under this key that is not a list answers nullopt, exactly as if the key were
    // absent.
    if (it->typeId() != QMetaType::QVariantList && it->typeId() != QMetaType::QStringList)
        return std::nullopt;
    return it->toStringList();
}

void QVAddress::setName(const QString &name) { setText(QVAddressNameKey, name); }
void QVAddress::setFirstName(const QString &firstName) { setText(QVAddressFirstNameKey, firstName); }
void QVAddress::setLastName(const QString &lastName) { setText(QVAddressLastNameKey, lastName); }
void QVAddress::setCompany(const QString &company) { setText(QVAddressCompanyKey, company); }
void QVAddress::setSuiteApt(const QString &suiteApt) { setText(QVAddressSuiteAptKey, suiteApt); }
void QVAddress::setStreet(const QString &street) { setText(QVAddressStreetKey, street); }
void QVAddress::setCity(const QString &city) { setText(QVAddressCityKey, city); }
void QVAddress::setState(const QString &state) { setText(QVAddressStateKey, state); }
void QVAddress::setCountry(const QString &country) { setText(QVAddressCountryKey, country); }
void QVAddress::setPhone(const QString &phone) { setText(QVAddressPhoneKey, phone); }
void QVAddress::setEmail(const QString &email) { setText(QVAddressEmailKey, email); }
void QVAddress::setABLabel(const QString &label) { setText(QVAddressABLabelKey, label); }
void QVAddress::setABUniqueId(const QString &uniqueId) { setText(QVAddressABUIDKey, uniqueId); }
void QVAddress::setResidentialIndicator(const QString &indicator) { setText(QVAddressRDIKey, indicator); }
void QVAddress::setUSPSCarrierRoute(const QString &route) { setText(QVUSPSAddressCarrierRouteKey, route); }
void QVAddress::setAssociatedDescription(const QString &description)
{
    setText(QVAddressAssociatedDescriptionKey, description);
}
void QVAddress::setAssociatedReferenceID(const QString &referenceID)
{
    setText(QVAddressAssociatedInvoiceNumberKey, referenceID);
}

void QVAddress::setInternationalAddressLines(const QStringList &lines)
{
    // Stored as a QVariantList of string variants, the form that the QVariantList overload also
    // accepts and stores.
    QVariantList stored;
    for (const QString &line : lines)
        stored << line;
    m_address.insert(QVAddressInternationalAddressLinesKey, stored);
}

bool QVAddress::setInternationalAddressLines(const QVariantList &lines)
{
    // All or nothing: any element that is not a string refuses the whole list and leaves the
    // stored lines unchanged.
    for (const QVariant &line : lines) {
        if (line.typeId() != QMetaType::QString) {
            qWarning() << "tried to put non-strings in an intl address";
            return false;
        }
    }
    m_address.insert(QVAddressInternationalAddressLinesKey, lines);
    return true;
}

// ------------------------------------------------------------------ ZIP parts

void QVAddress::setZIP(const QString &zip)
{
    if (zip.isNull())
        return;
    // "12345-6789" stores ZIP5 "12345" and ZIP4 "6789". Without a dash only ZIP5 is written and
    // the old ZIP4 stays. Neither part's length nor digits are checked here, unlike setZIP5 and
    // setZIP4.
    if (zip.contains(QLatin1Char('-'))) {
        const QStringList pieces = zip.split(QLatin1Char('-'));
        m_address.insert(QVAddressZIP5Key, pieces.at(0));
        m_address.insert(QVAddressZIP4Key, pieces.at(1));
    } else {
        m_address.insert(QVAddressZIP5Key, zip);
    }
}

void QVAddress::setZIP5(const QString &zip5)
{
    // Anything but exactly five ASCII digits is ignored without a message, and the previous value
    // stays.
    if (zip5.size() == 5 && isAsciiDigits(zip5))
        m_address.insert(QVAddressZIP5Key, zip5);
}

void QVAddress::setZIP4(const QString &zip4)
{
    if (zip4.size() == 4 && isAsciiDigits(zip4))
        m_address.insert(QVAddressZIP4Key, zip4);
}

void QVAddress::setZIP2(const QString &zip2)
{
    // Two or three digits are accepted, but the derived ZIP forms use only the first two.
    if ((zip2.size() == 2 || zip2.size() == 3) && isAsciiDigits(zip2))
        m_address.insert(QVAddressZIP2Key, zip2);
}

// ------------------------------------------------------------- derived values

QString QVAddress::name() const
{
    // A stored full name wins. Otherwise first and last name are joined: "Ann" and "Lee" give "Ann
    // Lee", and "Lee" alone gives "Lee".
    const QString stored = text(QVAddressNameKey);
    if (!stored.isEmpty())
        return stored;
    return joinedNonEmpty({firstName(), lastName()}, QStringLiteral(" "));
}

QString QVAddress::twoLetterState() const
{
    QString letters;
    // Keeps only the letters and answers the first two: "N.Y." gives "NY" and "New York" gives
    // "Ne". Fewer than two letters give an empty text.
    for (const QChar c : state()) {
        if (c.isLetter())
            letters += c;
    }
    return letters.size() < 2 ? QString(QLatin1String("")) : letters.left(2);
}

std::optional<QString> QVAddress::ZIP11() const
{
    const QString zip5 = ZIP5(), zip4 = ZIP4(), zip2 = ZIP2();
    // All three parts must have valid lengths, but their digits are not checked: "12345", "6789"
    // and "012" give "12345678901".
    if (zip5.size() != 5 || zip4.size() != 4 || (zip2.size() != 2 && zip2.size() != 3))
        return std::nullopt;
    return zip5 + zip4 + zip2.left(2);
}

QString QVAddress::lossyZIP11() const
{
    QString result(QLatin1String(""));
    // A foreign address answers an empty text.
    if (!isDomestic())
        return result;
    const QString zip5 = ZIP5(), zip4 = ZIP4(), zip2 = ZIP2();
    // Each part is added only when its length fits, so a missing ZIP4 with a valid ZIP2 gives ZIP5
    // followed by ZIP2, seven characters. intelligentMailRoutingCode stops at ZIP5 in that case.
    if (zip5.size() == 5)
        result += zip5;
    if (zip4.size() == 4)
        result += zip4;
    if (zip2.size() == 2 || zip2.size() == 3)
        result += zip2.left(2);
    return result;
}

QString QVAddress::intelligentMailRoutingCode() const
{
    if (!isDomestic())
        return QString(QLatin1String(""));
    // A non-empty text made only of ASCII digits.
    auto digits = [](const QString &text) {
        return !text.isEmpty() &&
            std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
    };
    const QString zip5 = ZIP5(), zip4 = ZIP4(), zip2 = ZIP2();
    // Falls back step by step. A bad ZIP5 gives an empty text, a bad ZIP4 gives ZIP5 alone, and a
    // bad ZIP2 gives ZIP5 plus ZIP4, so the answer has 0, 5, 9 or 11 digits. For a three-digit
    // ZIP2 only its first two characters are checked.
    if (zip5.size() != 5 || !digits(zip5))
        return QString(QLatin1String(""));
    if (zip4.size() != 4 || !digits(zip4))
        return zip5;
    if ((zip2.size() != 2 && zip2.size() != 3) || !digits(zip2.left(2)))
        return zip5 + zip4;
    return zip5 + zip4 + zip2.left(2);
}

QString QVAddress::formattedZIP() const
{
    const QString zip5 = ZIP5();
    // A ZIP5 of four characters or fewer is answered as stored. A longer one is sent to the shared
    // formatter as "ZIP5-ZIP4", which is "12345-" when ZIP4 is empty.
    if (zip5.size() <= 4)
        return zip5;
    QVariant value;
    sharedZipCodeFormatter().getObjectValue(&value, QStringLiteral("%1-%2").arg(zip5, ZIP4()), nullptr);
    return value.toString();
}

QString QVAddress::phoneWithNoPunctuation() const
{
    QString digits;
    // Keeps the ASCII digits, then drops one leading 1: "+1 (555) 123-4567" gives "5551234567".
    for (const QChar c : phone()) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    if (digits.startsWith(QLatin1Char('1')))
        digits.remove(0, 1);
    return digits.isNull() ? QString(QLatin1String("")) : digits;
}

QString QVAddress::tenDigitPhoneNumber() const
{
    const QString digits = phoneWithNoPunctuation();
    // A short number is padded with zeros on the right to ten digits, so "5551234" gives
    // "5551234000". A longer one keeps only its first ten digits.
    if (digits.size() < 10)
        return digits.leftJustified(10, QLatin1Char('0'));
    return digits.left(10);
}

QString QVAddress::fancyPhoneNumber() const
{
    const QString digits = phoneWithNoPunctuation();
    // Only exactly ten digits are formatted: "5551234567" gives "(555) 123-4567", and anything
    // else gives an empty text.
    if (digits.size() != 10)
        return QString(QLatin1String(""));
    return QStringLiteral("(%1) %2-%3").arg(digits.mid(0, 3), digits.mid(3, 3), digits.mid(6, 4));
}

// An empty country counts as domestic, so an address without a country gets the US ZIP forms and
// the US printed layout.
bool QVAddress::isDomestic() const
{
    // Every name of the United States that a country text may carry ("USA",
    // "U.S.", "United States of America", ...); the text itself is kept as
    // written.
    const QString c = country();
    // The name the program itself stores is answered without the letter-by-
    // letter reading of the other names.
    return c.isEmpty() || c == QLatin1String("United States") || QVCountry::isCountryStringUSA(c);
}

// -------------------------------------------------------------- printed forms

QString QVAddress::formattedAddressWithoutName() const
{
    // An empty record prints as an empty text, not as a lone city line.
    if (m_address.isEmpty())
        return QString(QLatin1String(""));
    QStringList lines;
    if (isDomestic()) {
        // The city line always holds two spaces, so it is kept even when city, state and ZIP are
        // all empty.
        lines << company() << suiteApt() << street() << QStringLiteral("%1 %2 %3").arg(city(), state(), formattedZIP());
    } else {
        // For a foreign address, the stored international lines are followed by the country; the
        // street, city and ZIP fields are not printed.
        lines << internationalAddressLines().value_or(QStringList()) << country();
    }
    return joinedNonEmpty(lines, QStringLiteral("\n"));
}

QString QVAddress::formattedAddress() const
{
    const QString n = name();
    if (n.isEmpty())
        return formattedAddressWithoutName();
    // The name, stored or built from first and last name, takes its own first line when present.
    return n + QLatin1Char('\n') + formattedAddressWithoutName();
}

QString QVAddress::formattedAddressOnOneLine() const
{
    // The street's own "\n" line breaks are split as well: "Ann Lee\n1 Main St\nBoston MA 02101"
    // gives "Ann Lee, 1 Main St, Boston MA 02101".
    return formattedAddress().split(QLatin1Char('\n')).join(QStringLiteral(", "));
}

QString QVAddress::formattedAddressOnOneLineWithoutName() const
{
    return formattedAddressWithoutName().split(QLatin1Char('\n')).join(QStringLiteral(", "));
}

// ---------------------------------------------------------------- comparisons

int QVAddress::nameCompare(const QVAddress &other) const
{
    // Compares the derived name case-insensitively, so an address with only first and last name
    // sorts by "First Last".
    return sign(name().compare(other.name(), Qt::CaseInsensitive));
}

int QVAddress::lastNameCompare(const QVAddress &other) const
{
    // Last name comes first and the first name breaks ties: "Lee Ann" sorts before "Lee Bo".
    const QString mine = QStringLiteral("%1 %2").arg(lastName(), firstName());
    const QString theirs = QStringLiteral("%1 %2").arg(other.lastName(), other.firstName());
    return sign(mine.compare(theirs, Qt::CaseInsensitive));
}

int QVAddress::firstNameCompare(const QVAddress &other) const
{
    return sign(firstName().compare(other.firstName(), Qt::CaseInsensitive));
}

QString capitalizedWords(const QString &text)
{
    // Lower-cases everything, then upper-cases the first character after each whitespace: "MAIN
    // st" gives "Main St". Letters after a hyphen or apostrophe stay lower: "O'NEIL" gives
    // "O'neil".
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar &c : result) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return result.isNull() ? QString(QLatin1String("")) : result;
}

void QVAddress::titlecase()
{
    // The name may be derived from first and last name. Storing it here leaves a stored name even
    // where there was none, while the first and last name fields keep their old case.
    setName(capitalizedWords(name()));
    setCompany(capitalizedWords(company()));
    setSuiteApt(capitalizedWords(suiteApt()));
    setStreet(capitalizedWords(street()));
    setCity(capitalizedWords(city()));
}

// --------------------------------------------------------------- USPS services

QString QVAddress::USPSzoneToZIP(const QString &zip) const { return uspsZoneFromOriginZIP(ZIP5(), zip); }

// The two zone methods differ only in argument order: here the given ZIP is the origin and this
// address's ZIP5 the destination, and USPSzoneToZIP does the reverse.
QString QVAddress::USPSzoneFromZIP(const QString &zip) const { return uspsZoneFromOriginZIP(zip, ZIP5()); }

bool QVAddress::USPSstandardize()
{
    const auto services = uspsAddressServices();
    // With no registered services, or no standardized answer, the call returns false and the
    // address is unchanged. Otherwise the answer's dictionary is merged onto this one.
    if (!services)
        return false;
    const std::optional<QVAddress> standardized = services->addressByStandardizingAddress(*this);
    if (!standardized)
        return false;
    setValuesForKeysWithDictionary(standardized->plist());
    return true;
}

// Hashes plist() through qHashStoredDictionary, so the hash agrees with isEqualStoredDictionary on
// the same dictionaries.
size_t qHash(const QVAddress &address, size_t seed) noexcept { return qHashStoredDictionary(address.plist(), seed); }
