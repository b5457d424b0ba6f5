#pragma once
// The country rules file that the stand-in vendor sends over the account
// information road ("GetCountryRules"): every country of the program's own
// country file, with its code and name, and for six of them (Canada, Mexico,
// the United Kingdom, Germany, Japan and Australia) classes, price groups,
// weight and size limits and services that are the stand-in's OWN demo
// values, not the Postal Service's. The other countries keep every field 0
// (no class offered). The text is the vendor's wire format: one country a
// line, 50 TAB-separated fields, '%' lines comments (the file says in them
// whose values it holds).
//
// The label server prices international pieces from the same rows, so the
// program and the stand-in agree on a country's group.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace standins {

// The version the vendor gives its file ("ServerVersion"); a client that
// holds this version or a later one is up to date. The file of version 1
// held no demo values.
constexpr int kCountryFileVersion = 2;

// The file's text (built once). Empty when the program's country file
// cannot be read.
QByteArray countryFileText();

// The 50 fields of a country's line (field n at index n - 1), by its
// two-letter code in any case; nothing for a code the file lacks.
std::optional<QStringList> countryFields(const QString &code);

// A country's rules for one international class, read from its line.
struct ClassRules {
    int group = 0;          // 0: the class is not offered
    int maxTenthsOunce = 0; // the weight limit of the shape, tenths of an ounce
    int maxLength = 0;      // inches (0: none given)
    int maxLengthGirth = 0; // inches (0: none given)
};
// mailClass is the label server's name ("PriorityMailInternational",
// "ExpressMailInternational", "FirstClassMailInternational"), container its
// container type ("FlatRateEnvelope", "Parcel", ...). Nothing for another
// class or an unknown country.
std::optional<ClassRules> classRules(const QString &code, const QString &mailClass, const QString &container);

} // namespace standins
