/*
 * Turns vCard 2.1 and 3.0 text into Person objects and writes people back as vCard 3.0. Reading
 * checks the size and byte-order mark, then joins physical lines into logical lines with
 * LogicalLine. Each logical line goes through Reader::handleLine and parseProperty into a
 * Property, and the properties between BEGIN:VCARD and END:VCARD are collected. finishCard decodes
 * those properties into a Person, and it leaves out a card whose texts do not fit a label,
 * recording the reason in leftOut. Writing escapes and folds each content line; labelForTypes and
 * typesForLabel map TYPE values and labels both ways, so a card survives a round trip.
 */
#include "model/VCard.h"

#include "model/LabelTextLimits.h"
#include "model/StringAdditions.h"
#include "model/Windows1252.h"
#include "platform/BoundedFileRead.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>

namespace {

// ---------------------------------------------------------------- common parts

struct Parameter {
    QByteArray name;          // upper case
    QList<QByteArray> values; // unquoted, as written
};

// One logical content line taken apart by Reader::parseProperty; the value keeps its transfer
// encoding and escapes until decodedText and unescaped run on it.
struct Property {
    qsizetype line = 0; // first physical line, counted from 1
    QByteArray group;   // upper case, empty when none
    QByteArray name;    // upper case
    QList<Parameter> parameters;
    QByteArray value; // as written (still encoded and escaped)

    // The first value of the first parameter with this name that has any value, or an empty array.
    // The name must be upper case, because parseProperty stores names upper case. Callers trim and
    // upper-case the result, so a missing parameter and an empty one look the same.
    QByteArray firstParameterValue(const QByteArray &parameterName) const
    {
        for (const Parameter &parameter : parameters) {
            if (parameter.name == parameterName && !parameter.values.isEmpty())
                return parameter.values.first();
        }
        return QByteArray();
    }
    // True even when the parameter has no value. A bare word such as "PREF" is stored as a TYPE
    // value, so this matches only a written "PREF=..." parameter.
    bool hasParameter(const QByteArray &parameterName) const
    {
        for (const Parameter &parameter : parameters) {
            if (parameter.name == parameterName)
                return true;
        }
        return false;
    }
    // Every TYPE value, upper case ("TYPE=home,pref", TYPE="home,pref" and
    // "HOME;PREF" alike).
    QList<QByteArray> types() const
    {
        QList<QByteArray> result;
        for (const Parameter &parameter : parameters) {
            if (parameter.name != "TYPE")
                continue;
            for (const QByteArray &value : parameter.values) {
                for (const QByteArray &type : value.split(','))
                    result << type.trimmed().toUpper();
            }
        }
        return result;
    }
};

// ASCII letters, digits and hyphen only; a dot is not a name character, which is why parseProperty
// splits the group off at the dot before checking.
bool isNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The empty text is not a name, so "ITEM1." or ";=x" fail in parseProperty.
bool isName(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isNameCharacter(c))
            return false;
    }
    return true;
}

// Splits at the separator wherever it is not inside double quotes.
QList<QByteArray> splitOutsideQuotes(const QByteArray &text, char separator)
{
    // The quote characters stay in the parts, for unquoted to strip later. An unclosed quote keeps
    // the rest of the text in one part. Empty text gives one empty part, so parseProperty can
    // always take parts.first().
    QList<QByteArray> parts;
    QByteArray current;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == separator && !quoted) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

// The index of the first colon outside double quotes, or -1. For X;P="a:b":v this is the colon
// after the closing quote, so a quoted parameter value may hold colons.
qsizetype colonOutsideQuotes(const QByteArray &line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted)
            return i;
    }
    return -1;
}

// Strips one pair of surrounding quotes after trimming; "a"b" becomes a"b, and a lone quote is
// kept.
QByteArray unquoted(const QByteArray &text)
{
    const QByteArray trimmed = text.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith('"') && trimmed.endsWith('"'))
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

// A logical line being joined from physical lines. The header (name and
// parameters) is scanned only once, however many lines are joined, so that
// long runs of continuation lines cost linear time.
class LogicalLine
{
public:
    // Every piece of header scanning state is reset, because the colon position and the
    // quoted-printable flag belong to one logical line only.
    void start(const QByteArray &text)
    {
        m_text = text;
        m_scanned = 0;
        m_quoted = false;
        m_colon = -1;
        m_headerRead = false;
        m_quotedPrintable = false;
        scan();
    }
    // Scanning resumes at m_scanned, so each byte is looked at once no matter how many
    // continuation lines are appended.
    void append(QByteArrayView text)
    {
        m_text += text;
        scan();
    }
    // A quoted-printable value ending in "=" continues on the next line.
    bool continuesAsQuotedPrintable() const { return m_quotedPrintable && m_text.endsWith('='); }
    // Used to drop the trailing "=" of a quoted-printable soft line break before the next physical
    // line is appended.
    void chop(qsizetype n) { m_text.chop(n); }
    const QByteArray &text() const { return m_text; }

private:
    // Stops at the first colon outside quotes, so bytes of the value are never scanned. The
    // quoted-printable test runs once, on the header only, as soon as the colon is known.
    void scan()
    {
        while (m_colon < 0 && m_scanned < m_text.size()) {
            const char c = m_text.at(m_scanned);
            if (c == '"')
                m_quoted = !m_quoted;
            else if (c == ':' && !m_quoted)
                m_colon = m_scanned;
            ++m_scanned;
        }
        if (m_colon >= 0 && !m_headerRead) {
            // Plain containment in the upper-cased header, so both "ENCODING=QUOTED-PRINTABLE" and
            // the bare 2.1 word count, and so does any header text that holds the word.
            m_quotedPrintable = m_text.left(m_colon).toUpper().contains("QUOTED-PRINTABLE");
            m_headerRead = true;
        }
    }

    QByteArray m_text;
    // How far the header has been scanned; stays put once the colon is found.
    qsizetype m_scanned = 0;
    bool m_quoted = false;
    // Index of the colon that ends the header, or -1 while none has been seen.
    qsizetype m_colon = -1;
    bool m_headerRead = false;
    bool m_quotedPrintable = false;
};

// ---------------------------------------------------------------- text values

std::optional<QByteArray> decodedQuotedPrintable(const QByteArray &text)
{
    // Each "=" with two hex digits after it becomes one byte: "caf=C3=A9" gives 63 61 66 C3 A9.
    // Soft breaks inside the value were already removed when lines were joined. An "=" followed by
    // anything other than two hex digits fails the whole value.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '=') {
            bytes += c;
            continue;
        }
        // Only a final "=" is dropped; an "=" with one character after it still fails below.
        if (i == text.size() - 1)
            break; // a soft line break at the very end
        const int high = i + 1 < text.size() ? hexDigitValue(static_cast<unsigned char>(text.at(i + 1))) : -1;
        const int low = i + 2 < text.size() ? hexDigitValue(static_cast<unsigned char>(text.at(i + 2))) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "=41" the digits are 4 and 1, giving 4 * 16 + 1 = 65, the byte "A".
        bytes += char(high * 16 + low);
        i += 2;
    }
    return bytes;
}

// Windows-1252 text; the five bytes the code page leaves undefined stand for
// the C1 controls of the same value, as the writers of such cards mean them.
QString fromWindows1252(const QByteArray &bytes)
{
    // Never fails: each byte maps to one character, either through the code page table or, where
    // it has no entry, to the code point of the same value.
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += QChar(tolvane::windows1252Character(byte).value_or(char16_t(byte)));
    }
    return text;
}

// The bytes of an inline picture: base64 with ENCODING=b (3.0) or BASE64
// (2.1), or a "data:" URI with ";base64,". Empty for a picture given
// by reference, one that does not decode, or one larger than the limit: a
// card reads without its picture rather than not at all.
QByteArray photoData(const Property &property)
{
    // The picture limit is 4 MiB of decoded bytes. The encoded limit below is 4194304 / 3 * 4 + 4
    // = 5592408 Base64 characters, so that length is checked before any decoding.
    constexpr qsizetype kPictureLimit = 4 * 1024 * 1024;
    const QByteArray encoding = property.firstParameterValue("ENCODING").trimmed().toUpper();
    QByteArray encoded;
    if (encoding == "B" || encoding == "BASE64") {
        encoded = property.value;
    } else {
        const QByteArray marker = ";base64,";
        const qsizetype at = property.value.indexOf(marker);
        // "data:" must open the value, while ";base64," may come anywhere after it; any other URI
        // is a picture by reference and yields no bytes.
        if (!property.value.startsWith("data:") || at < 0)
            return QByteArray();
        encoded = property.value.mid(at + marker.size());
    }
    // simplified() turns every run of white space into one space and trims the ends; removing the
    // spaces then joins Base64 that was folded or written with inner blanks.
    encoded = encoded.simplified().replace(' ', QByteArray());
    if (encoded.size() > kPictureLimit / 3 * 4 + 4)
        return QByteArray();
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

// The decoded text of a property: quoted-printable undone, bytes read in the
// property's character set, line ends made "\n". Still escaped.
std::optional<QString> decodedText(const Property &property, bool version21, QString &why)
{
    // The transfer encoding is undone first, then the bytes are read in the character set, then
    // NUL and line ends are handled; charset decoding needs the raw bytes.
    const QByteArray encoding = property.firstParameterValue("ENCODING").trimmed().toUpper();
    QByteArray bytes = property.value;
    if (encoding == "QUOTED-PRINTABLE") {
        const std::optional<QByteArray> decoded = decodedQuotedPrintable(bytes);
        if (!decoded) {
            why = QStringLiteral("damaged quoted-printable text in %1").arg(QString::fromLatin1(property.name));
            return std::nullopt;
        }
        bytes = *decoded;
    } else if (!encoding.isEmpty() && encoding != "7BIT" && encoding != "8BIT") {
        why = QStringLiteral("encoding %1 is not supported for %2")
                  .arg(QString::fromLatin1(encoding), QString::fromLatin1(property.name));
        return std::nullopt;
    }

    const QByteArray charset = property.firstParameterValue("CHARSET").trimmed().toUpper();
    std::optional<QString> text;
    // A missing CHARSET means strict UTF-8; only a 2.1 card with no CHARSET falls back to
    // Windows-1252 when the bytes are not UTF-8.
    if (charset.isEmpty() || charset == "UTF-8" || charset == "UTF8") {
        text = stringWithData(bytes, StringEncoding::UTF8);
        // vCard 2.1 files without CHARSET are often in the writer's Windows
        // code page.
        if (!text && charset.isEmpty() && version21)
            text = fromWindows1252(bytes);
    } else if (charset == "US-ASCII" || charset == "ASCII") {
        text = stringWithData(bytes, StringEncoding::ASCII);
    } else if (charset == "ISO-8859-1" || charset == "ISO8859-1" || charset == "LATIN1" || charset == "ISO_8859-1") {
        // Latin-1 gives a character for every byte, so this branch never fails; ASCII above can.
        text = QString::fromLatin1(bytes);
    } else if (charset == "WINDOWS-1252" || charset == "CP1252") {
        text = fromWindows1252(bytes);
    } else {
        why = QStringLiteral("character set %1 is not supported").arg(QString::fromLatin1(charset));
        return std::nullopt;
    }
    if (!text) {
        why = QStringLiteral("%1 is not valid %2 text")
                  .arg(QString::fromLatin1(property.name),
                       charset.isEmpty() ? QStringLiteral("UTF-8") : QString::fromLatin1(charset));
        return std::nullopt;
    }
    // The raw data was already checked for NUL bytes, but quoted-printable "=00" can bring one in
    // again here.
    if (text->contains(QChar(0))) {
        why = QStringLiteral("%1 contains a NUL character").arg(QString::fromLatin1(property.name));
        return std::nullopt;
    }
    // CRLF must become LF before lone CR does; otherwise each CRLF would turn into two line
    // breaks.
    text->replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text->replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Undoes the escapes "\\", "\,", "\;" and "\n" (also "\N"); any other
// backslash is kept as written.
QString unescaped(const QString &text)
{
    // A backslash as the last character, or before any other character, is kept: "a\,b\x" becomes
    // "a,b\x".
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            result += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        if (next == QLatin1Char('n') || next == QLatin1Char('N')) {
            result += QLatin1Char('\n');
            ++i;
        } else if (next == QLatin1Char('\\') || next == QLatin1Char(',') || next == QLatin1Char(';')) {
            result += next;
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

// The components of a structured value (N, ADR, ORG), split at every ";"
// (or the separator given: "," for a list such as CATEGORIES) that is not
// escaped, each unescaped.
QStringList components(const QString &text, QChar separator = QLatin1Char(';'))
{
    // An escaped pair is copied whole, so an escaped separator never splits. Each part is then
    // unescaped: "Doe;John\;Jr;" gives "Doe", "John;Jr" and "". The empty text gives one empty
    // part.
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            current += c;
            current += text.at(++i);
        } else if (c == separator) {
            parts << unescaped(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts << unescaped(current);
    return parts;
}

QString component(const QStringList &parts, qsizetype index)
{
    // A part beyond the end is the empty text, so a short N or ADR value just leaves later fields
    // empty.
    return index < parts.size() ? parts.at(index).trimmed() : QString();
}

// ---------------------------------------------------------------- labels

struct LabelType {
    // Points at the label text, so the table compares against the label constants themselves.
    const QString *label;
    const char *types; // as written, comma-separated
};

const QList<LabelType> &labelTypes()
{
    // Order matters: labelForTypes takes the first entry whose types are all present, so the
    // two-type FAX entries must come before HOME and WORK. With HOME first, "HOME,FAX" would read
    // as home.
    static const QList<LabelType> table = {
        {&kABPhoneHomeFAXLabel, "HOME,FAX"},
        {&kABPhoneWorkFAXLabel, "WORK,FAX"},
        {&kABHomeLabel, "HOME"},
        {&kABWorkLabel, "WORK"},
        {&kABOtherLabel, "OTHER"},
        {&kABPhoneMobileLabel, "CELL"},
        {&kABPhoneMainLabel, "MAIN"},
        {&kABPhonePagerLabel, "PAGER"},
    };
    return table;
}

// Types that say what kind of value it is rather than whose it is.
bool isKindType(const QByteArray &type)
{
    // Exact, upper-case comparison against types that types() has already upper-cased.
    static const QList<QByteArray> kinds = {"PREF", "VOICE", "INTERNET", "X400", "DOM",   "INTL", "POSTAL", "PARCEL",
                                            "MSG",  "BBS",   "MODEM",    "ISDN", "VIDEO", "PCS",  "CAR"};
    return kinds.contains(type);
}

// For HOME, FAX and PREF this gives the home FAX label. Otherwise the first type that is a name
// and no kind is used lower case: X-ASSISTANT becomes "x-assistant". With no such type, PREF alone
// for example, the label is the Other label.
QString labelForTypes(const QList<QByteArray> &types)
{
    for (const LabelType &entry : labelTypes()) {
        const QList<QByteArray> wanted = QByteArray(entry.types).split(',');
        bool all = true;
        for (const QByteArray &type : wanted)
            all = all && types.contains(type);
        if (all)
            return *entry.label;
    }
    for (const QByteArray &type : types) {
        if (isName(type) && !isKindType(type))
            return QString::fromLatin1(type).toLower();
    }
    return kABOtherLabel;
}

// The inverse of labelForTypes: a table label gives its types, and a custom label is written as
// its own type. A custom "assistant" is written TYPE=assistant and reads back as "assistant". A
// label that is not a name, or that is a kind such as "pref", gives no types, since reading would
// take it as a kind and not as a label.
QByteArray typesForLabel(const QString &label)
{
    for (const LabelType &entry : labelTypes()) {
        if (*entry.label == label)
            return entry.types;
    }
    const QByteArray own = label.toLatin1();
    if (label.isEmpty() || own.size() != label.size() || !isName(own) || isKindType(own.toUpper()))
        return QByteArray();
    return own;
}

// ---------------------------------------------------------------- reading

// Why the card's texts do not fit a label (model/LabelTextLimits.h), or
// nothing: its name parts, organization and address parts are address
// lines, its job title, phone numbers, e-mail addresses and groups fields.
std::optional<QString> labelRefusal(const Person &person)
{
    using Kind = QVLabelTextKind;
    // Name parts and the organization are checked as address lines. The first refusal found wins,
    // in this order: name parts, job title, addresses, phone numbers, then e-mail addresses, then
    // groups.
    const std::pair<const char *, QString> nameParts[] = {
        {"title", person.title()},        {"first name", person.firstName()}, {"middle name", person.middleName()},
        {"last name", person.lastName()}, {"suffix", person.suffix()},        {"organization", person.organization()},
    };
    for (const auto &[what, text] : nameParts)
        if (std::optional<QString> refusal =
                labelTextRefusal(QStringLiteral("its %1").arg(QLatin1String(what)), text, Kind::AddressLines))
            return refusal;
    if (std::optional<QString> refusal =
            labelTextRefusal(QStringLiteral("its job title"), person.jobTitle(), Kind::Field))
        return refusal;
    const std::pair<QString, const char *> addressParts[] = {
        {kABAddressStreetKey, "street"}, {kABAddressCityKey, "city"},       {kABAddressStateKey, "state"},
        {kABAddressZIPKey, "ZIP code"},  {kABAddressCountryKey, "country"}, {kABAddressCountryCodeKey, "country code"},
    };
    // Addresses are numbered from 1 in the reason, in the order the card gave them.
    for (qsizetype index = 0; index < person.addresses().count(); ++index) {
        const QVariantMap address = person.addresses().valueAtIndex(index);
        for (const auto &[key, what] : addressParts)
            if (std::optional<QString> refusal =
                    labelTextRefusal(QStringLiteral("the %1 of its address %2").arg(QLatin1String(what)).arg(index + 1),
                                     address.value(key).toString(), Kind::AddressLines))
                return refusal;
    }
    for (const auto &[values, what] :
         {std::pair{&person.phones(), "phone number"}, std::pair{&person.emails(), "e-mail address"}}) {
        for (qsizetype index = 0; index < values->count(); ++index)
            if (std::optional<QString> refusal =
                    labelTextRefusal(QStringLiteral("its %1 %2").arg(QLatin1String(what)).arg(index + 1),
                                     values->valueAtIndex(index), Kind::Field))
                return refusal;
    }
    for (const QString &category : person.categories())
        if (std::optional<QString> refusal = labelTextRefusal(QStringLiteral("a group name"), category, Kind::Field))
            return refusal;
    return std::nullopt;
}

// The card's name for a reason: on one line, at most 40 characters.
QString cardName(const Person &person)
{
    // Falls back to the organization when the person has no composed name. A longer name becomes
    // 39 characters plus an ellipsis, so it is 40 at most.
    QString name = person.composedName().simplified();
    if (name.isEmpty())
        name = person.organization().simplified();
    if (name.size() > 40)
        name = name.left(39) + QChar(0x2026);
    return name.isEmpty() ? QStringLiteral("without a name") : QLatin1Char('"') + name + QLatin1Char('"');
}

bool hasUnpairedSurrogate(const QString &text)
{
    // A high surrogate followed by a low one is skipped as a pair; any other surrogate unit, lone
    // or reversed, makes the text invalid.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// Holds the state of one read: the card in progress, its properties, and the people finished so
// far. Nothing is reset between reads, so each read needs a fresh Reader, as
// peopleWithVCardRepresentation does.
class Reader
{
public:
    std::optional<QList<Person>> read(QByteArray data);
    // The message of the last failure; set by fail, or by handleLine for a bad line outside a
    // card.
    QString error;
    // Cards without UID / X-ABUID get this followed by ":" and the card's
    // position in the data as their id; when empty, a new identifier.
    QString uniqueIdBase;
    // Why each card that was left out was (see labelRefusal), in order.
    QStringList leftOut;

private:
    bool fail(qsizetype line, const QString &message)
    {
        error = line > 0 ? QStringLiteral("vCard line %1: %2").arg(line).arg(message) : message;
        return false;
    }
    bool parseProperty(const QByteArray &line, qsizetype lineNumber, Property &property);
    bool handleLine(const QByteArray &line, qsizetype lineNumber);
    bool finishCard(qsizetype endLine);

    // Only the cards that were kept; left-out cards are counted in m_cardCount but never stored
    // here.
    QList<Person> m_people;
    bool m_inCard = false;
    bool m_version21 = false; // the card being read has said VERSION:2.1
    qsizetype m_cardLine = 0;
    qsizetype m_cardCount = 0; // cards read, left out or not
    QList<Property> m_properties;
};

// "item1.ADR;TYPE=home,pref:;;1 Main St" gives group ITEM1, name ADR, one TYPE parameter with the
// value "home,pref" and the value ";;1 Main St". A parameter value may hold a colon if it is
// quoted.
bool Reader::parseProperty(const QByteArray &line, qsizetype lineNumber, Property &property)
{
    const qsizetype colon = colonOutsideQuotes(line);
    if (colon < 0)
        return fail(lineNumber, QStringLiteral("no \":\" between the property name and its value"));
    property.line = lineNumber;
    property.value = line.mid(colon + 1);

    const QList<QByteArray> parts = splitOutsideQuotes(line.left(colon), ';');
    QByteArray name = parts.first().trimmed();
    // The last dot divides group from name, so "a.b.TEL" leaves the group "a.b", which fails
    // isName.
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0) {
        property.group = name.left(dot).toUpper();
        name = name.mid(dot + 1);
        if (!isName(property.group))
            return fail(lineNumber,
                        QStringLiteral("bad property group \"%1\"").arg(QString::fromUtf8(property.group.left(40))));
    }
    if (!isName(name))
        return fail(lineNumber, QStringLiteral("bad property name \"%1\"").arg(QString::fromUtf8(name.left(40))));
    property.name = name.toUpper();

    // Empty segments such as the middle of ";;" are skipped rather than refused.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray text = parts.at(i).trimmed();
        if (text.isEmpty())
            continue;
        const qsizetype equals = text.indexOf('=');
        Parameter parameter;
        if (equals < 0) {
            // vCard 2.1 writes bare values: HOME;PREF;QUOTED-PRINTABLE.
            const QByteArray value = text.toUpper();
            // Only these bare words become ENCODING; every other bare word, PREF included, becomes
            // a TYPE value, which the preferred test in finishCard relies on.
            const bool isEncoding =
                value == "QUOTED-PRINTABLE" || value == "BASE64" || value == "B" || value == "7BIT" || value == "8BIT";
            parameter.name = isEncoding ? QByteArray("ENCODING") : QByteArray("TYPE");
            parameter.values << unquoted(text);
        } else {
            parameter.name = text.left(equals).trimmed().toUpper();
            if (!isName(parameter.name))
                return fail(
                    lineNumber,
                    QStringLiteral("bad parameter name \"%1\"").arg(QString::fromUtf8(parameter.name.left(40))));
            // A quoted comma stays inside one value: TYPE="home,pref" stores the single value
            // home,pref, which types() then splits at the comma.
            for (const QByteArray &value : splitOutsideQuotes(text.mid(equals + 1), ','))
                parameter.values << unquoted(value);
        }
        property.parameters << parameter;
    }
    return true;
}

bool Reader::handleLine(const QByteArray &line, qsizetype lineNumber)
{
    // Blank logical lines are ignored both inside and outside cards.
    if (line.trimmed().isEmpty())
        return true;
    Property property;
    // Outside a card a line that does not parse is reported as stray text, which says more than a
    // missing colon would.
    if (!parseProperty(line, lineNumber, property)) {
        if (!m_inCard)
            error = QStringLiteral("vCard line %1: text outside a card").arg(lineNumber);
        return false;
    }
    const bool isBegin = property.name == "BEGIN";
    const bool isEnd = property.name == "END";
    const QByteArray value = property.value.trimmed().toUpper();
    if (!m_inCard) {
        if (!isBegin || value != "VCARD")
            return fail(lineNumber, QStringLiteral("text outside a card (a card begins with BEGIN:VCARD)"));
        // Counts cards already finished, kept or left out, so the limit holds even when every card
        // is left out.
        if (m_cardCount >= kVCardMaximumCardCount)
            return fail(lineNumber, QStringLiteral("more than %1 cards").arg(kVCardMaximumCardCount));
        m_inCard = true;
        // Each card starts with 3.0 line folding until its own VERSION line has been handled, so a
        // previous 2.1 card cannot change how this one unfolds.
        m_version21 = false;
        m_cardLine = lineNumber;
        m_properties.clear();
        return true;
    }
    // A BEGIN inside a card, such as a nested card, fails the whole read.
    if (isBegin)
        return fail(lineNumber, QStringLiteral("BEGIN inside the card that begins on line %1").arg(m_cardLine));
    if (isEnd) {
        if (value != "VCARD")
            return fail(lineNumber,
                        QStringLiteral("END:%1 where END:VCARD was expected").arg(QString::fromUtf8(value.left(40))));
        // The card is closed before finishCard runs; if finishCard fails, the read stops anyway.
        m_inCard = false;
        return finishCard(lineNumber);
    }
    // The limit is checked before the property is stored, so a card holds at most that many
    // properties.
    if (m_properties.size() >= kVCardMaximumPropertyCount)
        return fail(lineNumber, QStringLiteral("card has more than %1 properties").arg(kVCardMaximumPropertyCount));
    // Only decides line folding in read. finishCard looks for the VERSION property again for
    // decoding and for the supported-version check.
    if (property.name == "VERSION")
        m_version21 = value == "2.1";
    m_properties << property;
    return true;
}

bool Reader::finishCard(qsizetype endLine)
{
    Q_UNUSED(endLine);
    const Property *versionProperty = nullptr;
    // The first VERSION property decides the version; a card with none, or with one other than 2.1
    // and 3.0, fails the whole read.
    for (const Property &property : std::as_const(m_properties)) {
        if (property.name == "VERSION") {
            versionProperty = &property;
            break;
        }
    }
    if (!versionProperty)
        return fail(m_cardLine, QStringLiteral("card has no VERSION"));
    const QByteArray version = versionProperty->value.trimmed();
    if (version != "2.1" && version != "3.0")
        return fail(versionProperty->line,
                    QStringLiteral("vCard version %1 is not supported").arg(QString::fromUtf8(version.left(20))));
    const bool version21 = version == "2.1";

    Person person;
    // The card starts with no id; every branch below sets one.
    person.setUniqueId(QString());
    QString fullName;
    QString uid;
    QString abuid;
    bool haveName = false;
    bool haveOrganization = false;
    bool haveJobTitle = false;

    // Addresses wait until every property is read, because the X-ABADR country code of a group may
    // come after its ADR, and the primary entry needs all entries.
    struct PendingAddress {
        QByteArray group;
        QVariantMap value;
        QString label;
        bool preferred;
    };
    QList<PendingAddress> addresses;
    // Country code by upper-case property group; a later X-ABADR for the same group replaces an
    // earlier one.
    QHash<QByteArray, QString> countryCodes;
    struct PendingText {
        QString value;
        QString label;
        bool preferred;
    };
    QList<PendingText> phones;
    QList<PendingText> emails;

    // Properties outside this list, and outside PHOTO, are never decoded, so an unsupported
    // character set on them does not fail the read.
    static const QList<QByteArray> used = {"N",     "FN",      "ORG", "TITLE",   "ADR",       "TEL",
                                           "EMAIL", "X-ABUID", "UID", "X-ABADR", "CATEGORIES"};
    QStringList categories;
    QByteArray imageData;
    for (const Property &property : std::as_const(m_properties)) {
        // The first PHOTO that yields bytes is kept; one that is a reference or does not decode
        // leaves room for a later PHOTO.
        if (property.name == "PHOTO") {
            if (imageData.isEmpty())
                imageData = photoData(property);
            continue;
        }
        if (!used.contains(property.name))
            continue;
        QString why;
        const std::optional<QString> text = decodedText(property, version21, why);
        // One undecodable property fails the whole read, not just this card.
        if (!text)
            return fail(property.line, why);
        const QList<QByteArray> types = property.types();
        // PREF counts as a TYPE value ("TYPE=pref" or a bare 2.1 "PREF") or as a parameter of its
        // own ("PREF=1").
        const bool preferred = types.contains("PREF") || property.hasParameter("PREF");

        // Only the first N counts. Its parts are family name, given name, additional names, prefix
        // and suffix, and the prefix goes into the title.
        if (property.name == "N" && !haveName) {
            haveName = true;
            const QStringList parts = components(*text);
            person.setValue(component(parts, 0), kABLastNameProperty);
            person.setValue(component(parts, 1), kABFirstNameProperty);
            person.setValue(component(parts, 2), kABMiddleNameProperty);
            person.setValue(component(parts, 3), kABTitleProperty);
            person.setValue(component(parts, 4), kABSuffixProperty);
        } else if (property.name == "FN" && fullName.isEmpty()) {
            fullName = unescaped(*text).trimmed();
        } else if (property.name == "ORG" && !haveOrganization) {
            haveOrganization = true;
            // Only the first ORG part, the organization name, is kept; unit parts are dropped.
            person.setValue(component(components(*text), 0), kABOrganizationProperty);
        } else if (property.name == "TITLE" && !haveJobTitle) {
            haveJobTitle = true;
            person.setValue(unescaped(*text).trimmed(), kABJobTitleProperty);
        } else if (property.name == "ADR") {
            // Post-office box; extended address; street; locality; region;
            // postal code; country. The extended address (apartment, suite)
            // goes above the street line, a post-office box below it.
            const QStringList parts = components(*text);
            QStringList streetLines;
            // "PO Box 5;Apt 2;1 Main St;Town;ST;12345;USA" gives the street "Apt 2\n1 Main St\nPO
            // Box 5"; empty parts add no line.
            for (const QString &line : {component(parts, 1), component(parts, 2), component(parts, 0)}) {
                if (!line.isEmpty())
                    streetLines << line;
            }
            QVariantMap value;
            // Empty parts are not inserted, so the map holds only keys with text.
            const auto put = [&value](const QString &key, const QString &part) {
                if (!part.isEmpty())
                    value.insert(key, part);
            };
            put(kABAddressStreetKey, streetLines.join(QLatin1Char('\n')));
            put(kABAddressCityKey, component(parts, 3));
            put(kABAddressStateKey, component(parts, 4));
            put(kABAddressZIPKey, component(parts, 5));
            put(kABAddressCountryKey, component(parts, 6));
            // The group is kept so that an X-ABADR of the same group can add its country code
            // later.
            addresses << PendingAddress{property.group, value, labelForTypes(types), preferred};
        } else if (property.name == "X-ABADR") {
            // An X-ABADR without a group cannot be tied to any address, so it is dropped.
            if (!property.group.isEmpty())
                countryCodes.insert(property.group, unescaped(*text).trimmed());
        } else if (property.name == "TEL" || property.name == "EMAIL") {
            const QString value = unescaped(*text).trimmed();
            // An empty TEL or EMAIL is dropped, so it never becomes an entry or the primary one.
            if (!value.isEmpty())
                (property.name == "TEL" ? phones : emails) << PendingText{value, labelForTypes(types), preferred};
        } else if (property.name == "X-ABUID" && abuid.isEmpty()) {
            abuid = unescaped(*text).trimmed();
        } else if (property.name == "UID" && uid.isEmpty()) {
            uid = unescaped(*text).trimmed();
        } else if (property.name == "CATEGORIES") {
            // Every CATEGORIES line adds to the list, comma-separated, each name once, in the
            // order first seen.
            for (const QString &category : components(*text, QLatin1Char(','))) {
                const QString name = category.trimmed();
                if (!name.isEmpty() && !categories.contains(name))
                    categories << name;
            }
        }
    }

    // A card that gives its name only as FN.
    if (person.composedName().isEmpty() && !fullName.isEmpty() && fullName != person.organization())
        person.setValue(fullName, kABFirstNameProperty);

    // This runs after the FN fallback, so the FN only fills the first name when N and the
    // organization leave no name. A company card whose FN repeats ORG stays nameless.
    person.setCategories(categories);
    person.setImageData(imageData);
    // X-ABUID wins over UID. A card with neither gets the base and its 0-based position:
    // m_cardCount is raised only below, so the third card with base "import" becomes "import:2".
    if (!abuid.isEmpty())
        person.setUniqueId(abuid);
    else if (!uid.isEmpty())
        person.setUniqueId(uid);
    else if (!uniqueIdBase.isEmpty())
        person.setUniqueId(uniqueIdBase + QLatin1Char(':') + QString::number(m_cardCount));
    else
        person.setUniqueId(newABIdentifier());

    // PREF marks the primary entry; without one the first entry is primary.
    const auto primaryIndex = [](const auto &entries) {
        // The first preferred entry, else the first; callers use it only on a non-empty list.
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).preferred)
                return i;
        }
        return qsizetype(0);
    };
    {
        // Entries are added in card order, so index i of the pending list is index i of the
        // multi-value when the primary identifier is chosen.
        ABMultiDictionaryValue multiValue;
        for (PendingAddress &address : addresses) {
            const QString code = countryCodes.value(address.group);
            // A code is attached only for a grouped address whose group has a non-empty X-ABADR.
            if (!address.group.isEmpty() && !code.isEmpty())
                address.value.insert(kABAddressCountryCodeKey, code);
            multiValue.addValue(address.value, address.label);
        }
        if (!addresses.isEmpty())
            multiValue.setPrimaryIdentifier(multiValue.identifierAtIndex(primaryIndex(addresses)));
        person.setAddresses(multiValue);
    }
    // Same primary rule as for addresses, for phone numbers and e-mail addresses.
    const auto multiValueOf = [&primaryIndex](const QList<PendingText> &entries) {
        ABMultiStringValue multiValue;
        for (const PendingText &entry : entries)
            multiValue.addValue(entry.value, entry.label);
        if (!entries.isEmpty())
            multiValue.setPrimaryIdentifier(multiValue.identifierAtIndex(primaryIndex(entries)));
        return multiValue;
    };
    person.setPhones(multiValueOf(phones));
    person.setEmails(multiValueOf(emails));

    // A card that holds more than a label can is left out whole, with the
    // reason; the other cards are read.
    ++m_cardCount;
    // Raised before the refusal test so left-out cards take a position and count toward the card
    // limit; the card number in the reason is 1-based.
    if (const std::optional<QString> refusal = labelRefusal(person)) {
        leftOut << QStringLiteral("vCard line %1: card %2 (%3) is left out: %4")
                       .arg(m_cardLine)
                       .arg(m_cardCount)
                       .arg(cardName(person), *refusal);
        // Leaving out a card is not a failure; reading goes on with the next card.
        return true;
    }
    m_people << person;
    return true;
}

std::optional<QList<Person>> Reader::read(QByteArray data)
{
    // Checked on the raw bytes before any conversion or line splitting.
    if (data.size() > kVCardMaximumDataSize) {
        fail(0, QStringLiteral("vCard data larger than %1 bytes").arg(kVCardMaximumDataSize));
        return std::nullopt;
    }
    // UTF-16 files (with their byte order mark) are read as the same text in
    // UTF-8; a UTF-8 byte order mark is dropped.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        // The text is turned back into UTF-8 so that the line joiner and parser below work on one
        // byte form for every file.
        const std::optional<QString> text = stringWithData(data, StringEncoding::UTF16);
        if (!text || hasUnpairedSurrogate(*text)) {
            fail(0, QStringLiteral("vCard data is not valid UTF-16 text"));
            return std::nullopt;
        }
        data = text->toUtf8();
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        data.remove(0, 3);
    }
    // A NUL byte anywhere fails the read before any line is split.
    if (data.contains('\0')) {
        fail(0, QStringLiteral("vCard data contains NUL bytes"));
        return std::nullopt;
    }

    // Physical lines (CRLF, LF or CR) joined into logical lines: a line that
    // begins with a space or a tab continues the one above, without that
    // character in vCard 3.0 and with it in a card that has said it is
    // vCard 2.1 (which folds only at white space, as RFC 822 does); a
    // quoted-printable value ending in "=" continues on the next line
    // whatever it begins with.
    LogicalLine logical;
    qsizetype logicalLine = 0;
    bool haveLogical = false;
    qsizetype lineCount = 0;
    qsizetype position = 0;
    // Each physical line ends at LF, CR or CRLF. A terminator at the very end adds no empty line,
    // because the loop stops when position reaches the size.
    while (position < data.size()) {
        qsizetype end = position;
        while (end < data.size() && data.at(end) != '\n' && data.at(end) != '\r')
            ++end;
        const QByteArrayView physical = QByteArrayView(data).sliced(position, end - position);
        // CR directly followed by LF is one line break: "A\r\nB" gives the lines A and B, not an
        // empty line between them.
        if (end < data.size() && data.at(end) == '\r' && end + 1 < data.size() && data.at(end + 1) == '\n')
            ++end;
        position = end + 1;
        // Counts physical lines, continuation lines included.
        if (++lineCount > kVCardMaximumLineCount) {
            fail(0, QStringLiteral("vCard data has more than %1 lines").arg(kVCardMaximumLineCount));
            return std::nullopt;
        }

        // A quoted-printable soft break wins over folding: the "=" is dropped and the next line is
        // joined whole, leading white space and all.
        if (haveLogical && logical.continuesAsQuotedPrintable()) {
            logical.chop(1);
            logical.append(physical);
            continue;
        }
        // Folding: 3.0 drops the one leading space or tab, 2.1 keeps it. The state used is that of
        // the lines already handled, so lines before a card's VERSION line unfold the 3.0 way.
        if (haveLogical && !physical.isEmpty() && (physical.front() == ' ' || physical.front() == '\t')) {
            logical.append(m_inCard && m_version21 ? physical : physical.sliced(1));
            continue;
        }
        // A logical line is handled only when the next one starts, so handleLine always runs one
        // logical line behind the physical line being read.
        if (haveLogical && !handleLine(logical.text(), logicalLine))
            return std::nullopt;
        // Copied, since the view points into data and the logical line grows by appending.
        logical.start(physical.toByteArray());
        // Errors name the first physical line of the logical line.
        logicalLine = lineCount;
        haveLogical = true;
    }
    // The last logical line has no successor to trigger it, so it is handled here.
    if (haveLogical && !handleLine(logical.text(), logicalLine))
        return std::nullopt;

    // An unclosed last card fails the whole read, even if earlier cards were read.
    if (m_inCard) {
        fail(m_cardLine, QStringLiteral("card is not closed by END:VCARD"));
        return std::nullopt;
    }
    // When every card was left out, their reasons joined by line breaks become the error.
    if (m_people.isEmpty()) {
        if (!leftOut.isEmpty())
            fail(0, leftOut.join(QLatin1Char('\n')));
        else
            fail(0, QStringLiteral("no vCard found (a card begins with BEGIN:VCARD)"));
        return std::nullopt;
    }
    return m_people;
}

// ---------------------------------------------------------------- writing

QByteArray escaped(const QString &text)
{
    // Line ends are made LF first, so CR and CRLF each become one "\n" escape.
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString result;
    result.reserve(normalized.size());
    // "Smith, Jr.; Esq." is written as "Smith\, Jr.\; Esq."; the result is UTF-8 for appendFolded.
    for (const QChar c : std::as_const(normalized)) {
        if (c == QLatin1Char('\\'))
            result += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            result += QLatin1String("\\n");
        else if (c == QLatin1Char(','))
            result += QLatin1String("\\,");
        else if (c == QLatin1Char(';'))
            result += QLatin1String("\\;");
        else
            result += c;
    }
    return result.toUtf8();
}

// One content line with CRLF, folded so that no line is longer than 75
// octets; a fold never falls inside a UTF-8 sequence.
void appendFolded(QByteArray &out, const QByteArray &line)
{
    // The first line carries up to 75 octets; each later line carries 74 after its leading space,
    // so every line is 75 octets at most.
    constexpr qsizetype kLimit = 75;
    qsizetype position = 0;
    bool first = true;
    // A do-while, so an empty line is still written once as a bare CRLF.
    do {
        const qsizetype room = first ? kLimit : kLimit - 1;
        // An 80-octet line gives 75 octets, then a space and the last 5 octets.
        qsizetype length = qMin(room, line.size() - position);
        if (position + length < line.size()) {
            // Backs off while the next byte is a UTF-8 continuation byte (10xxxxxx), so the fold
            // falls before a lead byte. Keeping length above 1 means each pass writes at least one
            // byte.
            while (length > 1 && (static_cast<unsigned char>(line.at(position + length)) & 0xC0) == 0x80)
                --length;
        }
        if (!first)
            out += ' ';
        out += line.mid(position, length);
        out += "\r\n";
        position += length;
        first = false;
    } while (position < line.size());
}

// Kind first, then label types, then PREF: a preferred work e-mail gives
// ";TYPE=INTERNET,WORK,PREF"; with nothing to say no parameter is written.
QByteArray typeParameter(const QByteArray &types, bool preferred, const QByteArray &kind = QByteArray())
{
    QList<QByteArray> all;
    if (!kind.isEmpty())
        all << kind;
    if (!types.isEmpty())
        all << types;
    if (preferred)
        all << "PREF";
    return all.isEmpty() ? QByteArray() : ";TYPE=" + all.join(',');
}

void appendCard(QByteArray &out, const Person &person)
{
    appendFolded(out, "BEGIN:VCARD");
    // Always written as 3.0, whatever version the card was read from.
    appendFolded(out, "VERSION:3.0");
    // N is written even when every part is empty.
    appendFolded(out,
                 "N:" + escaped(person.lastName()) + ';' + escaped(person.firstName()) + ';' +
                     escaped(person.middleName()) + ';' + escaped(person.title()) + ';' + escaped(person.suffix()));
    const QString name = person.composedName();
    // Falls back to the organization, matching the reading rule that keeps an FN equal to ORG out
    // of the first name.
    appendFolded(out, "FN:" + escaped(name.isEmpty() ? person.organization() : name));
    if (!person.organization().isEmpty())
        appendFolded(out, "ORG:" + escaped(person.organization()));
    if (!person.jobTitle().isEmpty())
        appendFolded(out, "TITLE:" + escaped(person.jobTitle()));

    int group = 0;
    const ABMultiDictionaryValue &addresses = person.addresses();
    for (qsizetype i = 0; i < addresses.count(); ++i) {
        const QVariantMap value = addresses.valueAtIndex(i);
        const QString code = value.value(kABAddressCountryCodeKey).toString();
        // Only addresses with a country code get an itemN group, numbered 1, 2, ... among those,
        // so each X-ABADR pairs with its own ADR.
        const QByteArray prefix = code.isEmpty() ? QByteArray() : "item" + QByteArray::number(++group) + '.';
        const bool preferred = addresses.identifierAtIndex(i) == addresses.primaryIdentifier();
        const auto part = [&value](const QString &key) { return escaped(value.value(key).toString()); };
        // PO box and extended address stay empty; every street line goes into the street part with
        // its line breaks escaped, and reading puts them back into the street.
        appendFolded(out,
                     prefix + "ADR" + typeParameter(typesForLabel(addresses.labelAtIndex(i)), preferred) + ":;;" +
                         part(kABAddressStreetKey) + ';' + part(kABAddressCityKey) + ';' + part(kABAddressStateKey) +
                         ';' + part(kABAddressZIPKey) + ';' + part(kABAddressCountryKey));
        if (!code.isEmpty())
            appendFolded(out, prefix + "X-ABADR:" + escaped(code));
    }
    const auto appendTexts = [&out](const ABMultiStringValue &values, const QByteArray &name, const QByteArray &kind) {
        for (qsizetype i = 0; i < values.count(); ++i) {
            const bool preferred = values.identifierAtIndex(i) == values.primaryIdentifier();
            appendFolded(out,
                         name + typeParameter(typesForLabel(values.labelAtIndex(i)), preferred, kind) + ':' +
                             escaped(values.valueAtIndex(i)));
        }
    };
    // Phone numbers get no kind type; e-mail addresses get INTERNET ahead of their label types.
    appendTexts(person.phones(), "TEL", QByteArray());
    appendTexts(person.emails(), "EMAIL", "INTERNET");
    if (!person.categories().isEmpty()) {
        QByteArray list;
        for (const QString &category : person.categories())
            list += (list.isEmpty() ? "" : ",") + escaped(category);
        appendFolded(out, "CATEGORIES:" + list);
    }
    // The id is written twice. Reading prefers X-ABUID, and both carry the same text.
    if (!person.uniqueId().isEmpty()) {
        appendFolded(out, "UID:" + escaped(person.uniqueId()));
        appendFolded(out, "X-ABUID:" + escaped(person.uniqueId()));
    }
    if (!person.imageData().isEmpty())
        appendFolded(out, "PHOTO;ENCODING=b:" + person.imageData().toBase64());
    appendFolded(out, "END:VCARD");
}

} // namespace

std::optional<QList<Person>> peopleWithVCardRepresentation(const QByteArray &data, QString *error,
                                                           const QString &uniqueIdBase, QStringList *leftOut)
{
    // A fresh Reader each call, since Reader keeps state from one read.
    Reader reader;
    reader.uniqueIdBase = uniqueIdBase;
    std::optional<QList<Person>> people = reader.read(data);
    if (!people && error)
        *error = reader.error;
    // On failure the left-out reasons are not returned; when every card was left out they are in
    // the error instead.
    if (leftOut)
        *leftOut = people ? reader.leftOut : QStringList();
    return people;
}

std::optional<Person> personWithVCardRepresentation(const QByteArray &data, QString *error)
{
    // Every card in the data is read and checked; all but the first are then dropped.
    const std::optional<QList<Person>> people = peopleWithVCardRepresentation(data, error);
    if (!people)
        return std::nullopt;
    // A successful read always holds at least one person, because read fails when no card is kept.
    return people->first();
}

QByteArray vCardRepresentation(const Person &person)
{
    QByteArray out;
    appendCard(out, person);
    return out;
}

QByteArray vCardRepresentation(const QList<Person> &people)
{
    QByteArray out;
    for (const Person &person : people)
        appendCard(out, person);
    return out;
}

std::optional<QByteArray> vCardFileData(const QString &path, QString *error)
{
    // Uses the same size limit that Reader::read applies, so a file that reads here is never
    // refused for size there.
    return readRegularFileAtMost(path, kVCardMaximumDataSize, error);
}

QImage vCardPicture(const QByteArray &imageData)
{
    QBuffer buffer;
    buffer.setData(imageData);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    // Caps the memory the decoder may allocate for the picture; a picture over the cap, or one
    // that does not decode, gives a null image.
    reader.setAllocationLimit(kVCardMaximumPictureAllocation);
    return reader.read();
}
