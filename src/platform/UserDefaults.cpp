/*
 * Keeps user defaults in an INI settings file. Every value is written as the text "tag:payload",
 * so its type survives a format that otherwise stores text. encodeUserDefaultValue and
 * decodeUserDefaultValue do that conversion, and objectForKey decodes stored text, falls back to
 * registered defaults and caches each answer until the next change. The typed getters coerce that
 * answer, mostly in the manner described for leadingInteger. Each write locks the mutex, writes
 * and syncs the file, drops the cache and bumps a change counter shared by all instances, then
 * posts a change notification after the lock is released.
 */
#include "platform/UserDefaults.h"

#include "platform/Bundle.h"
#include "platform/Decimal.h"
#include "platform/NotificationCenter.h"
#include "platform/VariantKinds.h"

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// A fixed stream version, so bytes written under one Qt release stay readable under a later one.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

const QString kBool = QStringLiteral("bool");
const QString kInt = QStringLiteral("int");
const QString kReal = QStringLiteral("real");
const QString kString = QStringLiteral("string");
const QString kData = QStringLiteral("data");
const QString kDate = QStringLiteral("date");
const QString kDecimal = QStringLiteral("decimal");
const QString kVariant = QStringLiteral("variant");

// For example tagged(kInt, "42") gives "int:42"; decoding splits at the first colon, so payloads
// may hold colons.
QString tagged(const QString &tag, const QString &payload) { return tag + QLatin1Char(':') + payload; }

// The leading integer of a text, as NSString's integerValue reads it: white
// space, an optional sign, digits; 0 when there are none.
qint64 leadingInteger(const QString &text)
{
    const QByteArray latin = text.trimmed().toLatin1();
    const char *begin = latin.constData();
    const char *end = begin + latin.size();
    // from_chars accepts '-' but not '+', so a plus sign is stepped over by hand.
    if (begin != end && *begin == '+')
        ++begin;
    qint64 value = 0;
    const auto result = std::from_chars(begin, end, value);
    // Out-of-range digits clamp by sign: "-99999999999999999999" gives the qint64 minimum. Text
    // after the digits is ignored, so "12abc" gives 12.
    if (result.ec == std::errc::result_out_of_range)
        return (begin != end && *begin == '-') ? std::numeric_limits<qint64>::min()
                                               : std::numeric_limits<qint64>::max();
    return result.ec == std::errc() ? value : 0;
}

// Reads the leading number of a text in the same way, so "3.5kg" gives 3.5. Any from_chars error,
// including a value out of range, gives 0.0.
double leadingDouble(const QString &text)
{
    const QByteArray latin = text.trimmed().toLatin1();
    const char *begin = latin.constData();
    const char *end = begin + latin.size();
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() ? value : 0.0;
}

} // namespace

// An empty result means the value cannot be kept, and setObject then refuses it. The checks run in
// order, and the first one that matches picks the tag.
QString encodeUserDefaultValue(const QVariant &value)
{
    if (!value.isValid())
        return QString();
    if (isDecimalVariant(value))
        return tagged(kDecimal, value.value<Decimal>().toString());
    if (value.metaType().id() == QMetaType::Bool)
        return tagged(kBool, value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    if (isIntegerVariant(value)) {
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        // The int tag is read back as a signed 64-bit number, so an unsigned value above the
        // qint64 maximum, such as 2^63, is refused rather than wrapped.
        if (!ok ||
            (value.metaType().id() == QMetaType::ULongLong &&
             value.toULongLong() > quint64(std::numeric_limits<qint64>::max())))
            return QString();
        return tagged(kInt, QString::number(n));
    }
    if (isRealVariant(value))
        return tagged(kReal, QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
    if (value.metaType().id() == QMetaType::QString)
        return tagged(kString, value.toString());
    if (value.metaType().id() == QMetaType::QByteArray)
        return tagged(kData, QString::fromLatin1(value.toByteArray().toBase64()));
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime when = value.toDateTime();
        if (!when.isValid())
            return QString();
        // Stored in UTC with milliseconds; decoding turns it back into local time.
        return tagged(kDate, when.toUTC().toString(Qt::ISODateWithMs));
    }
    // Lists, dictionaries and anything else Qt can stream keep their exact
    // types through QDataStream.
    if (!value.metaType().hasRegisteredDataStreamOperators() && value.metaType().id() >= QMetaType::User)
        return QString();
    // Streamed as a whole QVariant, so its type id travels with the bytes; any stream error means
    // the value is not kept.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << value;
    if (out.status() != QDataStream::Ok)
        return QString();
    return tagged(kVariant, QString::fromLatin1(bytes.toBase64()));
}

// Text without a colon, or one that starts with a colon, comes back as a string. A known tag with
// a payload that does not parse also falls through, so "int:x" stays the string "int:x" while
// "int:42" gives qint64 42.
QVariant decodeUserDefaultValue(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return QVariant(text);
    const QString tag = text.left(colon);
    const QString payload = text.mid(colon + 1);
    if (tag == kString)
        return QVariant(payload);
    if (tag == kBool) {
        if (payload == QLatin1String("true"))
            return QVariant(true);
        if (payload == QLatin1String("false"))
            return QVariant(false);
    } else if (tag == kInt) {
        bool ok = false;
        const qint64 n = payload.toLongLong(&ok);
        if (ok)
            return QVariant(n);
    } else if (tag == kReal) {
        bool ok = false;
        const double d = payload.toDouble(&ok);
        if (ok)
            return QVariant(d);
    } else if (tag == kData) {
        const auto decoded =
            QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return QVariant(decoded.decoded);
    } else if (tag == kDate) {
        const QDateTime when = QDateTime::fromString(payload, Qt::ISODateWithMs);
        if (when.isValid())
            return QVariant(when.toLocalTime());
    } else if (tag == kDecimal) {
        // The payload is handed to Decimal::fromString without any check here, so this tag always
        // yields a Decimal.
        return QVariant::fromValue(Decimal::fromString(payload));
    } else if (tag == kVariant) {
        QMetaType::fromType<Decimal>().id(); // known by name before streaming in
        const auto decoded =
            QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            QDataStream in(decoded.decoded);
            in.setVersion(kStreamVersion);
            QVariant value;
            in >> value;
            // An invalid QVariant or a stream error is treated like an unknown tag.
            if (in.status() == QDataStream::Ok && value.isValid())
                return value;
        }
    }
    // Not one of ours (or damaged): the text as it stands.
    return QVariant(text);
}

UserDefaults &UserDefaults::standardUserDefaults()
{
    // One instance for the program, kept in an INI file in the user's scope.
    static UserDefaults defaults(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                             QStringLiteral("Tolvane"), QStringLiteral("Tolvane")));
    return defaults;
}

// Empties the file, the registered defaults and the cache under the lock; no change notification
// is posted.
void UserDefaults::resetStandardUserDefaults()
{
    UserDefaults &defaults = standardUserDefaults();
    std::lock_guard lock(defaults.m_mutex);
    defaults.m_settings->clear();
    defaults.m_settings->sync();
    defaults.m_registered.clear();
    defaults.forgetAnswers();
}

UserDefaults::UserDefaults(const QString &filePath)
    : UserDefaults(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{}

UserDefaults::UserDefaults(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings)) {}

// Flushes any pending settings to disk before the QSettings object goes away.
UserDefaults::~UserDefaults()
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
}

QString UserDefaults::filePath() const
{
    std::lock_guard lock(m_mutex);
    return m_settings->fileName();
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    {
        std::lock_guard lock(m_mutex);
        // A key registered again takes the newer value; keys absent from this call keep their
        // earlier ones.
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            m_registered.insert(it.key(), it.value());
        forgetAnswers();
    }
    // Posted after the lock is released, so observers that read defaults in response run without
    // it held.
    postChange();
}

bool UserDefaults::registerBundleDefaults(QString *error)
{
    const std::optional<QVariant> list = Bundle::propertyListForResource(QStringLiteral("QVDefaults"), error);
    if (!list)
        return false;
    // Only a dictionary at the top level is accepted; the error text is written only when a
    // pointer was given.
    if (list->metaType().id() != QMetaType::QVariantMap) {
        if (error)
            *error = QStringLiteral("The resource “QVDefaults.plist” is not a dictionary.");
        return false;
    }
    registerDefaults(list->toMap());
    return true;
}

QVariantMap UserDefaults::registeredDefaults() const
{
    std::lock_guard lock(m_mutex);
    return m_registered;
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    // Answers are cached under the key even when no value was found, so repeated misses also skip
    // QSettings until forgetAnswers.
    const auto known = m_answers.constFind(key);
    if (known != m_answers.cend())
        return *known;
    QVariant answer;
    // An empty key never reaches QSettings and so can only match a registered default.
    if (!key.isEmpty() && m_settings->contains(key)) {
        const QVariant stored = m_settings->value(key);
        // Only string values carry tags. Anything else QSettings returns is used as it stands.
        answer = stored.metaType().id() == QMetaType::QString ? decodeUserDefaultValue(stored.toString()) : stored;
    } else {
        answer = m_registered.value(key);
    }
    m_answers.insert(key, answer);
    return answer;
}

// Strings follow the rule below: "  -007" loses its sign and zeros and reads "7", so true; "000"
// becomes empty, so false; "yes" is true; "0x1" leaves "x1", so false.
bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    if (isIntegerVariant(v))
        return v.toLongLong() != 0;
    if (isRealVariant(v))
        return v.toDouble() != 0.0;
    if (isDecimalVariant(v))
        return !v.value<Decimal>().isZero() && !v.value<Decimal>().isNaN();
    if (v.metaType().id() == QMetaType::QString) {
        QString text = v.toString().trimmed();
        if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
            text.remove(0, 1);
        while (text.startsWith(QLatin1Char('0')))
            text.remove(0, 1);
        if (text.isEmpty())
            return false;
        const QChar c = text.at(0);
        return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t') ||
            (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
    }
    return false;
}

// Reals truncate toward zero (2.9 gives 2, -2.9 gives -2) and clamp at about ±9.22e18; NaN and
// infinities give 0. Strings use leadingInteger and any other type gives 0.
qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (isIntegerVariant(v))
        return v.toLongLong();
    if (isRealVariant(v)) {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return 0;
        // 9.2233720368547758e18 is 2^63, the first double beyond the qint64 range.
        if (d >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    if (isDecimalVariant(v))
        return v.value<Decimal>().toInt64().value_or(0);
    if (v.metaType().id() == QMetaType::QString)
        return leadingInteger(v.toString());
    return 0;
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    if (isIntegerVariant(v) || isRealVariant(v))
        return v.toDouble();
    if (isDecimalVariant(v)) {
        const double d = v.value<Decimal>().toDouble();
        // A NaN decimal reads as 0.0, like other values that cannot be read.
        return std::isnan(d) ? 0.0 : d;
    }
    if (v.metaType().id() == QMetaType::QString)
        return leadingDouble(v.toString());
    return 0.0;
}

// Bools become "1" or "0"; lists, dictionaries, data and dates give an empty string.
QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isIntegerVariant(v))
        return QString::number(v.toLongLong());
    if (isRealVariant(v))
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (isDecimalVariant(v))
        return v.value<Decimal>().toString();
    return QString();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    // A string list is turned into a list of QVariant strings.
    if (v.metaType().id() == QMetaType::QVariantList || v.metaType().id() == QMetaType::QStringList)
        return v.toList();
    return QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QVariantMap)
        return v.toMap();
    // A hash is copied into a map, which orders the keys.
    if (v.metaType().id() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = v.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return QVariantMap();
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QByteArray)
        return v.toByteArray();
    return QByteArray();
}

// All or nothing: one non-string item in a QVariantList gives an empty list, not the strings
// before it.
QStringList UserDefaults::stringArrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QStringList)
        return v.toStringList();
    if (v.metaType().id() != QMetaType::QVariantList)
        return QStringList();
    QStringList strings;
    for (const QVariant &item : v.toList()) {
        if (item.metaType().id() != QMetaType::QString)
            return QStringList();
        strings << item.toString();
    }
    return strings;
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (key.isEmpty()) {
        qWarning("A user default without a key was not stored.");
        return;
    }
    // An invalid value means removal: setObject(QVariant(), "k") acts like
    // removeObjectForKey("k").
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    const QString encoded = encodeUserDefaultValue(value);
    if (encoded.isEmpty()) {
        qWarning("The user default %s was not stored: a value of type %s cannot be kept.", qPrintable(key),
                 value.metaType().name());
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // A value stored already as it is: the file is not written again
        // (each write replaces the whole file and waits for the disk; the
        // start stores several values unchanged).
        // Only while the file holds what was stored last: after a write
        // that failed, the same value is written again.
        const QVariant stored = m_settings->value(key);
        if (m_settings->status() != QSettings::NoError || stored.typeId() != QMetaType::QString ||
            stored.toString() != encoded) {
            m_settings->setValue(key, encoded);
            m_settings->sync();
        }
        // Answers are dropped and the change is posted even when the stored text was unchanged, so
        // changeCount still moves.
        forgetAnswers();
    }
    postChange();
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    if (key.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_settings->remove(key);
        m_settings->sync();
        forgetAnswers();
    }
    postChange();
}

// Registered defaults first, then each stored key decoded through objectForKey, so stored values
// replace registered ones of the same name.
QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QVariantMap all = registeredDefaults();
    for (const QString &key : storedKeys())
        all.insert(key, objectForKey(key));
    return all;
}

QStringList UserDefaults::storedKeys() const
{
    std::lock_guard lock(m_mutex);
    return m_settings->allKeys();
}

// Drops cached answers because the sync may have read in changes made to the file from outside;
// true only when QSettings reports no error.
bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
    forgetAnswers();
    return m_settings->status() == QSettings::NoError;
}

namespace {
// Shared by every UserDefaults object, so a change to any of them moves it. It starts at 1, so a
// remembered count of 0 never matches.
std::atomic<quint64> g_defaultsChanges{1};
} // namespace

quint64 UserDefaults::changeCount() { return g_defaultsChanges.load(std::memory_order_acquire); }

// Every shown caller holds m_mutex here. Each call bumps the counter once, whether or not anything
// was cached.
void UserDefaults::forgetAnswers() const
{
    m_answers.clear();
    g_defaultsChanges.fetch_add(1, std::memory_order_acq_rel);
}

// The notification carries this object as its sender.
void UserDefaults::postChange() { NotificationCenter::defaultCenter().post(NSUserDefaultsDidChangeNotification, this); }
