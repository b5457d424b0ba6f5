#pragma once
// Reading the values of a Glimra document: the document converter gives an
// attribute and a text-only child element alike as a string, so every value
// here is read as text (trimmed, as element text is), and keywords ("YES",
// "NO", "TRUE", class and size names) compare ignoring case. A value of any
// other kind (an element with attributes or children) is no text. Fields are
// named by the table of GlimraFieldNames.h.
#include "automation/GlimraFieldNames.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Equal when a case-insensitive comparison finds no difference.
bool qv_isCaseInsensitiveEqualToString(const QString &text, const QString &keyword);

// The trimmed text of the entry, or nothing when it is absent or not text.
std::optional<QString> glimraText(const QVariantMap &map, const QString &key);
// The entry's text equals the keyword ignoring case; a missing value never
// equals a keyword.
bool glimraIs(const QVariantMap &map, const QString &key, const QString &keyword);
// The same for a field of the table.
inline std::optional<QString> glimraText(const QVariantMap &map, GlimraField field)
{
    return glimraText(map, glimraName(field));
}
inline bool glimraIs(const QVariantMap &map, GlimraField field, const QString &keyword)
{
    return glimraIs(map, glimraName(field), keyword);
}

// The package entries of a document's root (the "Glimra" dictionary), in
// order: one package is a list of one.
QVariantList glimraPackages(const QVariantMap &root);
// The package with the entries of its service dictionaries joined to it,
// replacing entries of the same name: "Services", then
// "ExpressMailDeliveryOptions", then "PriorityMailExpressDeliveryOptions",
// each as the ones before it left the package (a dictionary that one brings
// is joined too).
QVariantMap glimraPackageWithServices(QVariantMap package);
// Whether the root asks for a purchase: a "Purchase" dictionary whose
// "Amount" is text (its packages are then not carried out).
bool glimraIsPurchase(const QVariantMap &root);
// Whether the document's root puts it in test mode: "Test" given, not null
// and not "NO" (any case; an empty text is test mode). A test document
// prints its pieces as tests and buys nothing.
bool glimraIsTestDocument(const QVariantMap &root);

// The text with every character other than the decimal digits and "."
// removed ("$1,234.56" gives "1234.56").
QString removeCrapFromBalanceString(const QString &text);

// The upper-cased text for the keyword tables, by the rules of the root
// locale: "ıntlfirst" gives "INTLFIRST" as "intlfirst" does.
QString glimraUpper(const QString &text);

// A whole number of the text that fits an int, or nothing ("1e20" does not).
std::optional<int> glimraInteger(const QString &text);
