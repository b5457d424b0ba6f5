/*
 * Small free helpers over bytes, variants, maps and dates, with no shared state. They cover hex
 * parsing, lowercase hex formatting and base-64 decoding through the string helpers. They also
 * cover Qt's SHA digests, null checks and look-ups on QVariantMap, a map merge where null values
 * act as removals, and strict date comparisons.
 */
#include "model/DataAdditions.h"

#include <algorithm>

#include "model/StringAdditions.h"

#include <QCryptographicHash>

#include <cctype>
#include <cwctype>

QByteArray dataWithBase64String(const QString &text, QString *error) { return decodeBase64(text, error); }

namespace {

bool isLeadingSpace(char16_t unit)
{
    // ASCII units go to isspace (through unsigned char); wider units go to iswspace.
    if (unit <= 127)
        return std::isspace(static_cast<unsigned char>(unit)) != 0;
    return std::iswspace(static_cast<wint_t>(unit)) != 0;
}

} // namespace

std::optional<QByteArray> dataWithHexString(const QString &text, QString *error)
{
    const qsizetype length = text.size();
    qsizetype i = 0;
    while (i < length && isLeadingSpace(text.at(i).unicode()))
        ++i;
    // The prefix is skipped only after leading white space, and only when both of its characters
    // are present. So "0x" alone parses to no bytes, while "0" parses to one byte.
    if (i + 1 < length && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X'))
        i += 2;

    const qsizetype digits = length - i;
    QByteArray bytes;
    // One byte per two digits, rounded up for an odd count.
    bytes.reserve((digits + 1) / 2);

    auto digitAt = [&](qsizetype position, int *value) {
        *value = hexDigitValue(text.at(position).unicode());
        if (*value < 0) {
            if (error) {
                *error = QStringLiteral("Attempt to interpret a string containing '%1' as a "
                                        "hexidecimal value")
                             .arg(text.at(position));
            }
            return false;
        }
        return true;
    };

    // With an odd count, the first digit alone forms the first byte: "abc" gives 0x0a, 0xbc.
    if (digits % 2 != 0) {
        int value;
        if (!digitAt(i, &value))
            return std::nullopt;
        bytes.append(char(value));
        ++i;
    }
    // Each remaining pair gives high * 16 + low, so "1f" gives 31.
    for (; i + 1 < length; i += 2) {
        int high;
        int low;
        if (!digitAt(i, &high) || !digitAt(i + 1, &low))
            return std::nullopt;
        bytes.append(char(high * 16 + low));
    }
    return bytes;
}

QString lowercaseHexStringWithPrefix(const QByteArray &data, const QString &prefix)
{
    // Never a null text, even for no prefix and no data.
    QString text(QLatin1String(""));
    // toHex writes lowercase digits, so {0x0a, 0xbc} with prefix "0x" gives "0x0abc".
    return text.append(prefix).append(QLatin1String(data.toHex()));
}

QString lowercaseHexString(const QByteArray &data) { return lowercaseHexStringWithPrefix(data, QStringLiteral("0x")); }

QString unadornedLowercaseHexString(const QByteArray &data) { return lowercaseHexStringWithPrefix(data, QString()); }

// Qt's own SHA-1 and SHA-256, which take the whole block (any length) and
// need no cryptography library loaded.
QByteArray rho_sha1Signature(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

QByteArray rho_sha256Signature(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// Only a variant holding std::nullptr_t counts here; an invalid QVariant does not, which is why
// the merge below tests both.
bool isNullObject(const QVariant &value) { return value.typeId() == QMetaType::Nullptr; }

QVariant objectForKey(const QVariantMap &dictionary, const QString &key, const QVariant &defaultObject)
{
    const auto it = dictionary.constFind(key);
    // The default is returned only for a missing key; a key present with a null value returns that
    // value.
    if (it == dictionary.constEnd())
        return defaultObject;
    return it.value();
}

std::optional<QString> keyForObjectEqualTo(const QVariantMap &dictionary, const QVariant &object)
{
    // QMap iterates in key order, so with duplicate values the lowest key is returned.
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        if (it.value() == object)
            return it.key();
    }
    return std::nullopt;
}

QVariantMap dictionaryByAddingObjectsFromDictionary(const QVariantMap &dictionary, const QVariantMap &other)
{
    // Added to nothing, a dictionary without null values is itself (shared,
    // not copied entry by entry: addresses are made this way at every re-price).
    if (dictionary.isEmpty() &&
        std::none_of(other.cbegin(), other.cend(), [](const QVariant &v) { return !v.isValid() || isNullObject(v); }))
        return other;
    QVariantMap result = dictionary;
    for (auto it = other.constBegin(); it != other.constEnd(); ++it) {
        // Invalid or null values remove keys: {"a":1,"b":2} merged with {"b":null,"c":3} gives
        // {"a":1,"c":3}.
        if (!it.value().isValid() || isNullObject(it.value()))
            result.remove(it.key());
        else
            result.insert(it.key(), it.value());
    }
    return result;
}

// Both comparisons are strict, so equal dates are neither after nor before each other.
bool isAfterDate(const QDateTime &date, const QDateTime &other) { return date > other; }

bool isBeforeDate(const QDateTime &date, const QDateTime &other) { return date < other; }
