/*
 * Builds USPS Web Tools requests from the bundle template list "USPSAPI". Each entry holds a
 * request body, a wrapper, a limit and reply settings. apiWithAPI fills one body per variable set
 * between "<%" and "%>", joins the bodies and wraps them. requestDataForUserID later fills the
 * credentials into that text and form-encodes it as "API=...&XML=...". The key-path helpers read
 * and write nested QVariantMaps. The list is cached process-wide, and tests can replace it.
 */
#include "services/usps/QVUSPSAPI.h"

#include "model/StringAdditions.h"
#include "model/TemplateSubstitution.h"
#include "model/XMLDocument.h"
#include "platform/Bundle.h"
#include "services/QVXMLUtilities.h"

#include <QtDebug>

namespace {

const QString kStart = QStringLiteral("<%");
const QString kEnd = QStringLiteral("%>");

// Same order as the other clients: missing wins, then the override, then the cached resource. A
// failed load is retried silently on every call.
struct TemplateList {
    std::optional<QVariantMap> loaded;
    std::optional<QVariantMap> overridden;
    bool missingForTesting = false;
};

TemplateList &templateList()
{
    static TemplateList list;
    return list;
}

// A value as the text that goes into the template.
QString filledValue(const QVariant &value)
{
    // Markup goes in as XML and only its ampersands become %26. Any other value is text-escaped by
    // uspsTextValue first, then every ampersand in the result, including any the escaping adds,
    // becomes %26. An invalid or null value gives an empty string.
    if (value.metaType() == QMetaType::fromType<QVUSPSMarkup>())
        return value.value<QVUSPSMarkup>().xml.replace(QLatin1Char('&'), QStringLiteral("%26"));
    QString text;
    if (value.typeId() == QMetaType::QString)
        text = value.toString();
    else if (value.isValid() && value.typeId() != QMetaType::Nullptr)
        text = qv_descriptionOfValue(value);
    return uspsTextValue(text).replace(QLatin1Char('&'), QStringLiteral("%26"));
}

QVariantMap filledDictionary(const QVariantMap &variables)
{
    QVariantMap filled;
    for (auto entry = variables.cbegin(); entry != variables.cend(); ++entry)
        filled.insert(entry.key(), filledValue(entry.value()));
    return filled;
}

// '%' counts as safe so the %25 and %26 escapes made by filledValue pass through unchanged.
bool isFormSafe(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '%';
}

QByteArray formEscaped(const QByteArray &bytes)
{
    QByteArray escaped;
    escaped.reserve(bytes.size() * 3 / 2);
    for (char c : bytes) {
        if (isFormSafe(c)) {
            escaped.append(c);
        } else {
            escaped.append(percentEscape(static_cast<unsigned char>(c)));
        }
    }
    return escaped;
}

} // namespace

// Upper-case hex: 0x20 gives "%20" and 0xE9 gives "%E9".
QByteArray percentEscape(unsigned char byte)
{
    static const char hex[] = "0123456789ABCDEF";
    const char escape[] = {'%', hex[byte >> 4], hex[byte & 0xF]};
    return QByteArray(escape, sizeof escape);
}

// Literal percent signs are escaped first, so they cannot read as escapes later: "50%" becomes
// "50%25".
QString uspsTextValue(const QString &text)
{
    QString safe = text;
    safe.replace(QLatin1Char('%'), QStringLiteral("%25"));
    return QVXMLUtilities::stringByXMLSpecialChars(safe);
}

// "request.limit" reads map["request"]["limit"]. A missing step, or a step that is not a map,
// gives an invalid QVariant.
QVariant uspsValueForKeyPath(const QVariantMap &dictionary, const QString &keyPath)
{
    const QStringList steps = keyPath.split(QLatin1Char('.'));
    QVariant current = dictionary;
    for (const QString &step : steps) {
        if (current.typeId() != QMetaType::QVariantMap)
            return QVariant();
        const QVariantMap map = current.toMap();
        const auto found = map.constFind(step);
        if (found == map.cend())
            return QVariant();
        current = *found;
    }
    return current;
}

// Intermediate maps are created as needed, and a non-map value at a step becomes an empty map. The
// inner map is a copy, so it is written back after the recursive set.
void uspsSetValueForKeyPath(QVariantMap &dictionary, const QString &keyPath, const QVariant &value)
{
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        dictionary.insert(keyPath, value);
        return;
    }
    const QString first = keyPath.left(dot);
    QVariantMap inner = dictionary.value(first).toMap();
    uspsSetValueForKeyPath(inner, keyPath.mid(dot + 1), value);
    dictionary.insert(first, inner);
}

// An empty map or list, and an invalid value, give an empty string. Other values give their
// description.
QString uspsReplyText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QVariantMap:
        return value.toMap().isEmpty() ? QString() : qv_descriptionOfValue(value);
    case QMetaType::QVariantList:
        return value.toList().isEmpty() ? QString() : qv_descriptionOfValue(value);
    default:
        return value.isValid() ? qv_descriptionOfValue(value) : QString();
    }
}

std::optional<QVariantMap> QVUSPSAPI::APIDictionary()
{
    TemplateList &list = templateList();
    if (list.missingForTesting)
        return std::nullopt;
    if (list.overridden)
        return list.overridden;
    if (!list.loaded) {
        const auto plist = Bundle::propertyListForResource(QStringLiteral("USPSAPI"));
        if (plist && plist->typeId() == QMetaType::QVariantMap)
            list.loaded = plist->toMap();
    }
    return list.loaded;
}

void QVUSPSAPI::setAPIDictionaryForTesting(const std::optional<QVariantMap> &dictionary, bool missing)
{
    templateList().overridden = dictionary;
    templateList().missingForTesting = missing;
}

// A missing "request.limit" reads as 0, so any non-empty list is then refused. Example: with limit
// 5, six variable sets return nothing. Each set fills its own copy of the body, and the joined
// bodies fill the wrapper's "body".
std::optional<QVUSPSAPI> QVUSPSAPI::apiWithAPI(const QString &api, const QList<QVariantMap> &replacementVariableArray)
{
    const auto list = APIDictionary();
    const QVariant entry = list ? list->value(api) : QVariant();
    if (entry.typeId() != QMetaType::QVariantMap) {
        qInfo().noquote() << QStringLiteral(" no api by that name");
        return std::nullopt;
    }
    const QVariantMap entryMap = entry.toMap();
    const qint64 limit = uspsValueForKeyPath(entryMap, QStringLiteral("request.limit")).toLongLong();
    if (replacementVariableArray.size() > limit) {
        qInfo().noquote() << QStringLiteral("too many API body requests for %1").arg(api);
        return std::nullopt;
    }
    const QString bodyTemplate = uspsValueForKeyPath(entryMap, QStringLiteral("request.body")).toString();
    QString bodies;
    for (const QVariantMap &variables : replacementVariableArray)
        bodies += stringByReplacingKeysInDictionary(bodyTemplate, filledDictionary(variables), kStart, kEnd, true);
    const QString wrapper = uspsValueForKeyPath(entryMap, QStringLiteral("request.wrapper")).toString();
    const QString xml =
        stringByReplacingKeysInDictionary(wrapper, {{QStringLiteral("body"), bodies}}, kStart, kEnd, false);
    return QVUSPSAPI(api, xml);
}

std::optional<QVUSPSAPI> QVUSPSAPI::apiWithAPI(const QString &api, const QVariantMap &replacementVariables)
{
    return apiWithAPI(api, QList<QVariantMap>{replacementVariables});
}

// Reads the current list on each call, so a test override made after construction takes effect.
QVariant QVUSPSAPI::entryValue(const QString &keyPath) const
{
    const auto list = APIDictionary();
    if (!list)
        return QVariant();
    return uspsValueForKeyPath(list->value(m_api).toMap(), keyPath);
}

qint64 QVUSPSAPI::limit() const { return entryValue(QStringLiteral("request.limit")).toLongLong(); }

QString QVUSPSAPI::responseStartString() const { return entryValue(QStringLiteral("responseStart")).toString(); }

// The setting may be a string, read by boolValue, or a boolean.
bool QVUSPSAPI::isSecure() const
{
    const QVariant secure = entryValue(QStringLiteral("isSecure"));
    return secure.typeId() == QMetaType::QString ? boolValue(secure.toString()) : secure.toBool();
}

// The "TrackV2Field" entry is its own template but is sent under the name "TrackV2".
QString QVUSPSAPI::wireName(const QString &api)
{
    return api == QLatin1String("TrackV2Field") ? QStringLiteral("TrackV2") : api;
}

// The credentials are escaped like any other value. They are written into m_requestString itself,
// so later calls find those placeholders already filled. The "API=" and "&XML=" separators are
// added outside the form escaping.
QByteArray QVUSPSAPI::requestDataForUserID(const QString &userid, const QString &password)
{
    const QVariantMap credentials =
        filledDictionary({{QStringLiteral("userid"), userid}, {QStringLiteral("password"), password}});
    m_requestString = stringByReplacingKeysInDictionary(m_requestString, credentials, kStart, kEnd, true);
    return "API=" + formEscaped(wireName(m_api).toUtf8()) + "&XML=" + formEscaped(dataValue(m_requestString));
}
