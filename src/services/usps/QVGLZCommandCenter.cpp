/*
 * Turns a typed, multi-line United States address into a standardised QVAddress through the
 * address-correction service. standardizedAddressWithString cleans the text, splits it into lines,
 * finds the typed ZIP code and any military (APO, FPO, DPO) last line, and peels off a name and
 * company line. It fills the bundle request template from GLZAPI with the remaining lines and the
 * account, then sends one GET. addressFromReply parses the XML reply through the template's
 * response map, then applies the typed name, company, military lines and checks, and the
 * capitalisation. The templates are cached in one process-wide list shared by GLZAPI and
 * setGLZAPIForTesting.
 */
#include "services/usps/QVGLZCommandCenter.h"

#include "model/QVCountry.h"
#include "model/StringAdditions.h"
#include "model/TemplateSubstitution.h"
#include "model/XMLConversion.h"
#include "model/XMLDocument.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "services/QVRHOLabelServerCommandCenter.h"
#include "services/QVServicesDefaultsKeys.h"
#include "services/usps/QVUSPSAPI.h"
#include "services/usps/QVUSPSCommandCenter.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QtDebug>

#include <stdexcept>

namespace {

// GLZAPI checks these in this order: missingForTesting wins, then overridden, then the cached
// resource. `loaded` stays empty until the resource parses as a map.
struct GLZTemplates {
    std::optional<QVariantMap> loaded;
    std::optional<QVariantMap> overridden;
    bool missingForTesting = false;
};

// A function-local static: one list per process, created on first use.
GLZTemplates &templates()
{
    static GLZTemplates list;
    return list;
}

// Neither alphanumeric, nor white space or a line break, nor punctuation;
// and the no-break space.
bool isBadCharacter(QChar c)
{
    // QChar::isSpace counts the no-break space as white space, so it has to be caught before the
    // general test. Line breaks count as space and survive.
    if (c == QChar(0x00A0))
        return true;
    return !(c.isLetterOrNumber() || c.isSpace() || c.isPunct());
}

// ASCII digits and the hyphen only, so "63301-1234" consists wholly of ZIP characters.
bool isZIPCharacter(QChar c) { return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-'); }

// Trims from both ends while the predicate holds. When every character qualifies the result is
// empty, which callers use as a "consists wholly of" test. Example: trimming non-ZIP characters
// from "MO 63301" gives "63301".
template <typename Keep> QString trimmedWhile(const QString &text, Keep keepTrimming)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && keepTrimming(text[begin]))
        ++begin;
    while (end > begin && keepTrimming(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Covers the Unicode line terminators as well as CR and LF, so text from any platform splits into
// lines.
bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Each line is simplified (inner runs of white space become one space, and the ends are trimmed)
// and blank lines are dropped. So "A\r\n\r\nB" gives ["A", "B"], with no empty entries from CR-LF
// pairs.
QStringList linesOf(const QString &text)
{
    QStringList lines;
    QString current;
    for (QChar c : text) {
        if (isLineTerminator(c)) {
            lines << current;
            current.clear();
        } else {
            current += c;
        }
    }
    lines << current;
    QStringList kept;
    for (const QString &line : lines) {
        const QString simplified = line.simplified();
        if (!simplified.isEmpty())
            kept << simplified;
    }
    return kept;
}

// Every character but the unreserved ones escaped, as a query value.
QString queryValue(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// The request text made into a URL query: characters that may not stand in
// a URL are escaped; "&", "=", "/", "?" and the escapes of the values stay.
QString urlEscaped(const QString &text)
{
    // '%' is kept so the escapes queryValue already made pass unchanged. '&', '=' and '?' are kept
    // so the template's own query separators stay. Every other byte becomes %XX.
    static const QByteArray kept = "-._~!$&'()*+,;=:@/?%";
    QString escaped;
    // Works on UTF-8 bytes, so a non-ASCII character becomes one escape per byte.
    for (char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            kept.contains(c)) {
            escaped += QLatin1Char(c);
        } else {
            escaped += QLatin1String(percentEscape(byte));
        }
    }
    return escaped;
}

// The typographic apostrophes and quotes are mapped to their ASCII forms before dataValue makes
// the bytes. Those bytes are read back as Latin-1.
QString plainASCII(const QString &line)
{
    QString text = line;
    text.replace(QChar(0x2019), QLatin1Char('\'')).replace(QChar(0x2018), QLatin1Char('\''));
    text.replace(QChar(0x201C), QLatin1Char('"')).replace(QChar(0x201D), QLatin1Char('"'));
    return QString::fromLatin1(dataValue(text));
}

void setAddressProperty(QVAddress &address, const QString &property, const QString &value)
{
    // Built once. A known property name goes to its setter, any other non-empty name goes to
    // setObject under that name, and an empty name is dropped.
    static const QHash<QString, void (QVAddress::*)(const QString &)> setters = {
        {QStringLiteral("name"), &QVAddress::setName},
        {QStringLiteral("firstName"), &QVAddress::setFirstName},
        {QStringLiteral("lastName"), &QVAddress::setLastName},
        {QStringLiteral("company"), &QVAddress::setCompany},
        {QStringLiteral("suiteApt"), &QVAddress::setSuiteApt},
        {QStringLiteral("street"), &QVAddress::setStreet},
        {QStringLiteral("city"), &QVAddress::setCity},
        {QStringLiteral("state"), &QVAddress::setState},
        {QStringLiteral("ZIP5"), &QVAddress::setZIP5},
        {QStringLiteral("ZIP4"), &QVAddress::setZIP4},
        {QStringLiteral("ZIP2"), &QVAddress::setZIP2},
        {QStringLiteral("country"), &QVAddress::setCountry},
        {QStringLiteral("phone"), &QVAddress::setPhone},
        {QStringLiteral("email"), &QVAddress::setEmail},
        {QStringLiteral("residentialIndicator"), &QVAddress::setResidentialIndicator},
        {QStringLiteral("USPSCarrierRoute"), &QVAddress::setUSPSCarrierRoute},
    };
    const auto setter = setters.constFind(property);
    if (setter != setters.cend())
        (address.**setter)(value);
    else if (!property.isEmpty())
        address.setObject(value, property);
}

// Repairs words that the mixed-case pass spoils. The direction words match only between spaces, so
// a trailing "Nw" is handled by the expression below. Example: "100 Main St Nw" becomes "100 Main
// St NW".
QString tidiedStreet(const QString &street)
{
    QString text = street.trimmed();
    for (const auto &[from, to] : {std::pair{"Lenfant", "L'Enfant"},
                                   {"Usps", "USPS"},
                                   {"Po Box", "PO Box"},
                                   {"Pmb ", "PMB "},
                                   {" Sw ", " SW "},
                                   {" Se ", " SE "},
                                   {" Nw ", " NW "},
                                   {" Ne ", " NE "},
                                   {"Us ", "US "}})
        text.replace(QLatin1String(from), QLatin1String(to));
    // Only at the start. Replacing two characters keeps the space: "Rr 2 Box 5" becomes "RR 2 Box
    // 5".
    if (text.startsWith(QLatin1String("Rr ")))
        text.replace(0, 2, QStringLiteral("RR"));
    // Matches only "S" or "N" followed by a lower-case "e" or "w" at the very end. Only the final
    // letter is raised.
    static const QRegularExpression direction(QStringLiteral("\\s[SN][ew]$"));
    if (direction.match(text).hasMatch())
        text[text.size() - 1] = text[text.size() - 1].toUpper();
    return text;
}

} // namespace

// What the typed text gave besides the lines that are sent.
struct QVGLZCommandCenter::Typed {
    // The last of these lines holds the city, state and ZIP code.
    QStringList lines; // the lines left after name and company
    bool military = false;
    QString militaryCity;
    // The typed ZIP parts, kept to compare with, or to restore over, what the reply gives.
    QString zip5;
    QString zip4;
    QString name;
    QString company;
};

// Words come from single-space splits, so empty words from doubled spaces are kept and the join
// restores the original spacing.
QString betterCapitalizedString(const QString &text)
{
    QStringList words = capitalizedWords(text).split(QLatin1Char(' '));
    for (QString &word : words) {
        if (!word.isEmpty() && word.front().isDigit())
            word = word.toLower();
    }
    return words.join(QLatin1Char(' '));
}

// Returns nothing when the text holds no '<'. Script and style blocks go first so their contents
// never become text. Tags become spaces so neighbouring words don't merge. "&amp;" is decoded last
// so that "&amp;lt;" ends as "&lt;" rather than "<".
std::optional<QString> plainTextOfHTML(const QByteArray &html)
{
    QString text = QString::fromUtf8(html);
    if (!text.contains(QLatin1Char('<')))
        return std::nullopt;
    static const QRegularExpression hidden(QStringLiteral("<(script|style)\\b[^>]*>.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    text.remove(hidden).remove(comment).replace(tag, QStringLiteral(" "));
    for (const auto &[entity, character] : {std::pair{"&lt;", "<"},
                                            {"&gt;", ">"},
                                            {"&quot;", "\""},
                                            {"&apos;", "'"},
                                            {"&#39;", "'"},
                                            {"&nbsp;", " "},
                                            {"&amp;", "&"}})
        text.replace(QLatin1String(entity), QLatin1String(character));
    return text.simplified();
}

QVGLZCommandCenter::QVGLZCommandCenter()
{
    // The placeholders of the account: both are replaced before every
    // request, so they never reach the service.
    setPath(QVGLZPath);
    setUseridAndPassword(QStringLiteral("tolvane"), QStringLiteral("x"));
    takeLogFlagsFromDefaults(QVGLZLoggingDefaultsKey);
}

// Loads the resource once. A failed load leaves `loaded` empty and logs a warning, so the next
// call tries again.
std::optional<QVariantMap> QVGLZCommandCenter::GLZAPI()
{
    GLZTemplates &list = templates();
    if (list.missingForTesting)
        return std::nullopt;
    if (list.overridden)
        return list.overridden;
    if (!list.loaded) {
        const auto plist = Bundle::propertyListForResource(QStringLiteral("GLZAPI"));
        if (plist && plist->typeId() == QMetaType::QVariantMap)
            list.loaded = plist->toMap();
        else
            qWarning().noquote() << QStringLiteral("couldn't load the GLZAPI");
    }
    return list.loaded;
}

// An empty dictionary with `missing` false returns GLZAPI to the resource.
void QVGLZCommandCenter::setGLZAPIForTesting(const std::optional<QVariantMap> &dictionary, bool missing)
{
    templates().overridden = dictionary;
    templates().missingForTesting = missing;
}

// Always asks for upper case. The standardised address's property list is then applied onto the
// given address.
bool QVGLZCommandCenter::standardizeAddress(QVAddress &address)
{
    const auto standardized = standardizedAddressWithString(address.formattedAddressWithoutName(), true);
    if (!standardized)
        return false;
    address.setValuesForKeysWithDictionary(standardized->plist());
    return true;
}

std::optional<QVAddress> QVGLZCommandCenter::standardizedAddressWithString(const QString &text, bool uppercase)
{
    // Clears the previous call's error, so an empty text fails without a stale error.
    setLastError(QString(), QString());
    if (text.isEmpty())
        return std::nullopt;
    const auto api = GLZAPI();
    if (!api) {
        setLastErrorDescription(QStringLiteral("couldn't load the GLZAPI"));
        return std::nullopt;
    }
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The userid and password are rewritten before every request from the bundle version and the
    // account default. The constructor's values serve only until then.
    setUserid(QStringLiteral("%1 (%2)").arg(Bundle::version(), Bundle::bundleVersion()));
    setPassword(defaults.stringForKey(QVRHOUserDefaultsKey));
    setUsesSSL(true);
    // When the default is empty, the base's current server stays. It is used only by the v1 route.
    const QString configuredServer = defaults.stringForKey(QVGLZServerAddressDefaultsKey);
    if (!configuredServer.isEmpty())
        setServer(configuredServer);

    // The lines.
    QString cleaned = text;
    // Stray characters become spaces before splitting. Line breaks count as space, so the line
    // structure survives.
    for (QChar &c : cleaned) {
        if (isBadCharacter(c))
            c = QLatin1Char(' ');
    }
    if (uppercase)
        cleaned = cleaned.toUpper();
    Typed typed;
    QStringList lines = linesOf(cleaned);
    // A last line naming the USA is dropped, so the city, state and ZIP line becomes last. When
    // that leaves no lines, nothing is sent.
    if (!lines.isEmpty() && QVCountry::isCountryStringUSA(lines.last()))
        lines.removeLast();
    if (lines.isEmpty())
        return std::nullopt;

    // ZIP and military detection.
    const QString last = lines.last();
    QString zipText;
    // With reformatting, the ZIP code is taken only when the last line consists wholly of ZIP
    // characters ("63301-1234"). That line is then joined to the one before it. Otherwise zipText
    // stays empty, and military detection is not done in this branch.
    if (defaults.boolForKey(QVReformatZIPDefaultsKey)) {
        if (trimmedWhile(last, isZIPCharacter).isEmpty()) {
            lines.removeLast();
            if (lines.isEmpty())
                lines << last;
            else
                lines.last() += QLatin1Char(' ') + last;
            zipText = last;
        }
    } else {
        // The ZIP is the last line with non-ZIP characters trimmed from both ends: "ST LOUIS MO
        // 63301-1234" gives "63301-1234". The line counts as military when it starts with APO, FPO
        // or DPO.
        zipText = trimmedWhile(last, [](QChar c) { return !isZIPCharacter(c); });
        typed.military = QStringList{QStringLiteral("APO"), QStringLiteral("FPO"), QStringLiteral("DPO")}.contains(
            last.toUpper().trimmed().left(3));
    }
    // A short ZIP is padded with leading zeros, and the padded form is also written into the last
    // line so the request carries it. Example: "HOLTSVILLE NY 501" becomes "HOLTSVILLE NY 00501".
    if (zipText.size() <= 4) {
        const QString padded = zipText.rightJustified(5, QLatin1Char('0'));
        if (!zipText.isEmpty())
            lines.last().replace(zipText, padded);
        zipText = padded;
    }
    // The first word of the last line with non-letters trimmed, and only when the line has at
    // least two words: "APO AE 09012" gives "APO".
    if (typed.military) {
        const QStringList words = last.split(QLatin1Char(' '));
        if (words.size() >= 2)
            typed.militaryCity = trimmedWhile(words.first(), [](QChar c) { return !c.isLetter(); });
    }
    // Six or more characters: the first five are the ZIP5, and with nine or more the rest, trimmed
    // of non-digits, is the ZIP4. So "63301-1234" gives "63301" and "1234". Six to eight
    // characters give a ZIP5 only.
    if (zipText.size() >= 6) {
        typed.zip5 = zipText.left(5);
        if (zipText.size() >= 9)
            typed.zip4 = trimmedWhile(zipText.mid(5), [](QChar c) { return !c.isDigit(); });
    } else {
        typed.zip5 = zipText;
    }

    // Name and company.
    if (lines.size() == 3 && !lines.first().contains(QRegularExpression(QStringLiteral("\\d")))) {
        typed.name = lines.takeFirst();
    } else if (lines.size() >= 4) {
        typed.name = lines.takeFirst();
        if (lines.size() >= 4)
            typed.company = lines.takeFirst();
    }
    typed.lines = lines;

    // The request.
    QVariantMap placeholders;
    // Walks backwards, so the last line fills ADDRESS3 and earlier lines fill ADDRESS2 down to
    // ADDRESS0. Lines before the last four are not sent. With three lines, ADDRESS0 is not set.
    int number = 3;
    for (auto line = lines.crbegin(); line != lines.crend() && number >= 0; ++line, --number)
        placeholders.insert(QStringLiteral("ADDRESS%1").arg(number), queryValue(plainASCII(*line)));
    placeholders.insert(QStringLiteral("USER"), queryValue(userid()));
    placeholders.insert(QStringLiteral("SERIAL"), queryValue(password()));
    const bool v1 = defaults.boolForKey(QVGLZUseV1DefaultsKey);
    // The v1 default picks the template. A missing entry yields an empty template.
    const QString requestTemplate =
        uspsValueForKeyPath(*api, v1 ? QStringLiteral("ZIP1.request") : QStringLiteral("ZIP1.request2")).toString();
    const QString request = stringByReplacingKeysInDictionary(requestTemplate, placeholders, QStringLiteral("<%"),
                                                              QStringLiteral("%>"), true);
    log(QStringLiteral("Request: ") + request);

    // v1 uses this client's server, and v2 uses the label-server client's host. With no host the
    // request fails with code -1 and nothing is sent.
    QString host = v1 ? server() : QVRHOLabelServerCommandCenter::commandCenter()->server();
    if (host.isEmpty()) {
        setLastError(
            QStringLiteral("-1"),
            v1 ? QStringLiteral("No address-correction server is set (user default \"%1\").")
                     .arg(QVGLZServerAddressDefaultsKey)
               : QStringLiteral("No label server is set (user default \"%1\").").arg(QVLabelServiceServerDefaultsKey));
        return std::nullopt;
    }
    // usingSSL was set to true above, so the v1 route also uses https here.
    const QString url = v1 ? QStringLiteral("http%1://%2%3?%4")
                                 .arg(usingSSL() ? QStringLiteral("s") : QString(), host, path(), urlEscaped(request))
                           : QStringLiteral("https://%1%2?%3").arg(host, QVGLZServicePath, urlEscaped(request));
    log(QStringLiteral("URL: ") + url);

    // The vendor headers only: the postage account's pass phrase is for the
    // postage server alone.
    QVHeaderDictionary headers =
        QVRHOLabelServerCommandCenter::commandCenter()->additionalHeaderDictionaryForShipment(nullptr);
    headers.remove(QStringLiteral("Tolvane-Account-Passphrase"));
    // StrictMode parsing of the assembled URL. No reply means nothing is returned.
    const auto reply = getURL(QUrl(url, QUrl::StrictMode), headers);
    if (!reply)
        return std::nullopt;
    return addressFromReply(*reply, uppercase, typed);
}

// With an empty Typed, none of the military, name, company or ZIP steps below apply.
std::optional<QVAddress> QVGLZCommandCenter::addressFromReply(const QByteArray &reply, bool uppercase)
{
    return addressFromReply(reply, uppercase, Typed{});
}

std::optional<QVAddress> QVGLZCommandCenter::addressFromReply(const QByteArray &reply, bool uppercase,
                                                              const Typed &typed)
{
    setLastError(QString(), QString());
    const auto api = GLZAPI();
    if (!api) {
        setLastErrorDescription(QStringLiteral("couldn't load the GLZAPI"));
        return std::nullopt;
    }
    QString text = QString::fromLatin1(reply);
    // Every ampersand is escaped before parsing, so a bare one in a value such as "AT&T" does not
    // break the XML parse.
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    if (text.isEmpty()) {
        setLastErrorDescription(QStringLiteral("Addrelle response was empty."));
        return std::nullopt;
    }
    QVariantMap plist;
    // The parser reports malformed text by throwing. The reply and the reason are logged, and the
    // reason becomes the error description.
    try {
        plist = rho_propertyListFromXMLFormat(text.toLatin1());
    } catch (const std::exception &exception) {
        const QString reason = QString::fromUtf8(exception.what());
        qInfo().noquote() << QStringLiteral("GLZ replied with: %1").arg(text);
        qInfo().noquote() << QStringLiteral("Error: %1").arg(reason);
        setLastErrorDescription(reason);
        return std::nullopt;
    }
    // Without this element the reply is often an error page, so its plain text is used as the
    // description. `text` has its ampersands already escaped.
    const QVariant element = plist.value(QStringLiteral("Addrelle_Response"));
    if (element.typeId() != QMetaType::QVariantMap) {
        // A page without text says nothing: the reply itself is shown then.
        const auto page = plainTextOfHTML(reply);
        setLastErrorDescription(page && !page->isEmpty() ? *page : text);
        return std::nullopt;
    }
    const QVariantMap response = element.toMap();
    log(qv_descriptionOfValue(response));
    // The return code stays as lastErrorCode even on success. A code missing from
    // "returnCodeValues" gets an empty description.
    const QString code = uspsReplyText(response.value(QStringLiteral("ReturnCode")));
    setLastError(code, uspsValueForKeyPath(*api, QStringLiteral("returnCodeValues")).toMap().value(code).toString());

    QVAddress address;
    // Maps a reply element to an address property. String values are percent-decoded and, in
    // mixed-case mode, lowered and recapitalised. Elements missing from the reply are skipped, so
    // those properties keep what they had.
    const QVariantMap responseMap = uspsValueForKeyPath(*api, QStringLiteral("ZIP1.responseMap")).toMap();
    for (auto pair = responseMap.cbegin(); pair != responseMap.cend(); ++pair) {
        const QVariant value = response.value(pair.key());
        if (!value.isValid())
            continue;
        QString property;
        if (value.typeId() == QMetaType::QString) {
            property = QUrl::fromPercentEncoding(value.toString().toUtf8());
            if (!uppercase)
                property = betterCapitalizedString(property.toLower());
        } else {
            property = uspsReplyText(value);
        }
        setAddressProperty(address, pair.value().toString(), property);
    }

    // Fallback when the city or state is missing: the last line is split from the right. "SAINT
    // LOUIS MO 63301" gives ZIP5 "63301", state "MO" and city "SAINT LOUIS". It needs at least
    // three words.
    const QVariant lastLine = response.value(QStringLiteral("AddrLineLast"));
    if ((address.city().isEmpty() || address.state().isEmpty()) && lastLine.typeId() == QMetaType::QString) {
        QStringList words = lastLine.toString().split(QLatin1Char(' '));
        if (words.size() >= 3) {
            address.setZIP5(words.takeLast());
            address.setState(words.takeLast());
            const QString city = words.join(QLatin1Char(' '));
            address.setCity(uppercase ? city : capitalizedWords(city.toLower()));
        }
    }

    // The typed lines except the last go, in order, to suiteApt, street and company, padded with
    // empty strings. A lone first line moves from suiteApt to street. The city, state and ZIP5
    // then come from the USPS client's lookup of the typed ZIP5, and the code becomes 31.
    if (typed.military && !typed.lines.isEmpty() &&
        UserDefaults::standardUserDefaults().boolForKey(QVPreserveDomesticAddressLinesForAPODefaultsKey)) {
        QStringList kept = typed.lines.mid(0, typed.lines.size() - 1);
        while (kept.size() < 3)
            kept << QStringLiteral("");
        address.setSuiteApt(kept[0]);
        address.setStreet(kept[1]);
        address.setCompany(kept[2]);
        if (address.street().isEmpty()) {
            address.setStreet(address.suiteApt());
            address.setSuiteApt(QString(QLatin1String("")));
        }
        if (!typed.zip5.isEmpty()) {
            if (const auto found = QVUSPSCommandCenter::commandCenter()->cityAndStateForZIP(typed.zip5)) {
                address.setCity(uspsReplyText(found->value(QStringLiteral("City"))));
                address.setState(uspsReplyText(found->value(QStringLiteral("State"))));
                address.setZIP5(uspsReplyText(found->value(QStringLiteral("Zip5"))));
                if (!typed.zip4.isEmpty())
                    address.setZIP4(typed.zip4);
                setLastErrorCode(QStringLiteral("31"));
            }
        }
    }

    // The typed name and company replace what the reply or the preserved lines gave.
    if (!typed.name.isEmpty())
        address.setName(typed.name);
    if (!typed.company.isEmpty())
        address.setCompany(typed.company);

    // Both checks set code -1. When both fail, the city message replaces the ZIP message.
    if (typed.military && UserDefaults::standardUserDefaults().boolForKey(QVErrorOnZIPMismatchDefaultsKey)) {
        if (!typed.zip5.isEmpty() && typed.zip5 != address.ZIP5()) {
            const QString mismatch = QStringLiteral("ZIP code mismatch: %1 vs %2")
                                         .arg(typed.zip5, uspsReplyText(response.value(QStringLiteral("ZIP5"))));
            log(mismatch);
            setLastError(QStringLiteral("-1"), mismatch);
        }
        if (!typed.militaryCity.isEmpty() && typed.militaryCity.compare(address.city(), Qt::CaseInsensitive) != 0) {
            const QString mismatch = QStringLiteral("City mismatch: %1 vs %2").arg(typed.militaryCity, address.city());
            log(mismatch);
            setLastError(QStringLiteral("-1"), mismatch);
        }
    }

    // Mixed-case mode only: the street is tidied, and the state and a military city such as "APO"
    // are raised to upper case.
    address.setCountry(QStringLiteral("United States"));
    if (!uppercase) {
        address.setStreet(tidiedStreet(address.street()));
        if (typed.military)
            address.setCity(address.city().toUpper());
        address.setState(address.state().toUpper());
    }
    return address;
}
