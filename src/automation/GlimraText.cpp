/*
 * Reads entries of a converted Glimra document as trimmed text, treating any entry that is not a
 * string as absent. The keyword tests, package list, purchase and test checks all build on that
 * one reader. The other helpers work on text alone: they strip a balance down to digits,
 * upper-case keywords and parse whole numbers.
 */
#include "automation/GlimraText.h"

#include <QLocale>

#include <cmath>

bool qv_isCaseInsensitiveEqualToString(const QString &text, const QString &keyword)
{
    return text.compare(keyword, Qt::CaseInsensitive) == 0;
}

std::optional<QString> glimraText(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    // A present entry that is not a string (a dictionary or list made from an element with
    // attributes or children) answers nothing, as an absent one does.
    if (it == map.cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString().trimmed();
}

bool glimraIs(const QVariantMap &map, const QString &key, const QString &keyword)
{
    const std::optional<QString> text = glimraText(map, key);
    return text && qv_isCaseInsensitiveEqualToString(*text, keyword);
}

QVariantList glimraPackages(const QVariantMap &root)
{
    const QVariant entry = root.value(glimraName(GlimraField::Package));
    if (entry.typeId() == QMetaType::QVariantList)
        return entry.toList();
    // A lone package arrives as a dictionary rather than a list, and is wrapped so callers always
    // get a list.
    if (entry.isValid() && !entry.isNull())
        return {entry};
    return {};
}

QVariantMap glimraPackageWithServices(QVariantMap package)
{
    using F = GlimraField;
    // A later dictionary's entries overwrite earlier ones, and a dictionary brought by "Services"
    // is found by the later lookups.
    for (const GlimraField name : {F::Services, F::ExpressMailDeliveryOptions, F::PriorityMailExpressDeliveryOptions}) {
        const QVariant entry = package.value(glimraName(name));
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap services = entry.toMap();
        for (auto it = services.cbegin(); it != services.cend(); ++it)
            package.insert(it.key(), it.value());
    }
    return package;
}

bool glimraIsPurchase(const QVariantMap &root)
{
    const QVariant entry = root.value(glimraName(GlimraField::Purchase));
    return entry.typeId() == QMetaType::QVariantMap && glimraText(entry.toMap(), GlimraField::Amount);
}

bool glimraIsTestDocument(const QVariantMap &root)
{
    const QVariant test = root.value(glimraName(GlimraField::Test));
    // An empty text is not "NO", so it is test mode; a non-text value also counts, since glimraIs
    // never matches it.
    return test.isValid() && !test.isNull() && !glimraIs(root, GlimraField::Test, QStringLiteral("NO"));
}

QString removeCrapFromBalanceString(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            result += c;
    }
    return result;
}

QString glimraUpper(const QString &text)
{
    // The dotless i upper-cases to a plain I; the root locale's rules keep
    // every other letter as toUpper() does.
    return QLocale::c().toUpper(text);
}

std::optional<int> glimraInteger(const QString &text)
{
    bool ok = false;
    // toInt refuses overflow, decimals and exponents, so "2147483648" gives nothing.
    const int value = text.trimmed().toInt(&ok);
    if (ok)
        return value;
    return std::nullopt;
}
