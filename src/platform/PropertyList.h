#pragma once
// Binary and XML property lists, converted to and from QVariant.
//
// Which reader and writer to call. This header is the general one, built on
// libplist: call it unless the list is a long array of dictionaries.
//   readPropertyList / readPropertyListFile read either format: a check of
//     the structure, then libplist's tree of the whole list, then a QVariant
//     of each value (three passes, each value held twice while it reads).
//     The bundle's lists, preferences and favourites, print settings,
//     archived values, the label archive, customs-form copies, the
//     purchase journal, stamp scratch files, the mailing log's pending
//     entries and restored selections, and every XML list are read with it.
//   writePropertyList (writeBinaryPropertyList, writeXmlPropertyList,
//     writePropertyListFile) goes from QVariant to libplist's tree and then
//     to bytes. It is the only writer of XML, and writes every binary list
//     but the two below.
// For a long array of dictionaries (thousands of entries) the same binary
// format has a second reader and a second writer, which go between bytes and
// values in one linear pass without libplist's tree:
//   readPropertyListRecords (PropertyListRecords.h) reads such a list into
//     compact records, about a tenth of the memory of maps. The mailing log
//     opens its file with it and the address-list import reads its stored
//     list with it. What it does not read itself (XML, a damaged or unusual
//     list) it passes to readPropertyList, so it fails with the errors here.
//   encodeBinaryPropertyList*, BinaryPropertyListArrayWriter and
//     BinaryPropertyListArrayImage (BinaryPropertyListWriter.h) write such a
//     list in time linear in its values, and write it again after an append
//     at the cost of the appended entries. The mailing log and the
//     address-list import write with them. They take and refuse the same
//     values as writeBinaryPropertyList, with the same error texts.
// Either reader reads what either writer writes. bench/MailingLogBench.cpp
// times the two writers on the same 10,000 log entries ("LogWrite").
//
// The values, in either format:
//   dictionary <-> QVariantMap (a QVariantHash is written as a dictionary too)
//   array      <-> QVariantList (a QStringList is written as an array too)
//   string     <-> QString
//   integer    <-> qint64 (any Qt integer type is written; unsigned values
//                  above the signed 64-bit range are refused)
//   real       <-> double (float is written as a real; -0.0 keeps its sign)
//   boolean    <-> bool
//   date       <-> QDateTime (read back in local time; XML carries whole
//                  seconds, binary keeps milliseconds); every date from
//                  0001-01-01T00:00:00Z to 9999-12-31T23:59:59.999Z is read
//                  and written in both formats, a list holding a date
//                  outside that range is refused whole
//   data       <-> QByteArray
//   A Decimal is written as its text (a string), the stored form of amounts.
//
// Reading never trusts its input: truncated, damaged, cyclic or absurdly
// nested data gives no value and an error text; nothing crashes. Writing
// refuses values a property list cannot hold (a null QVariant, other types,
// text with a NUL character, and in XML text with control characters that
// XML 1.0 cannot carry) with an error text, rather than storing them altered.
#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

enum class PropertyListFormat {
    Binary,
    Xml,
};

// Containers nested deeper than this are refused when reading and writing.
inline constexpr int kPropertyListMaxDepth = 512;

std::optional<QVariant> readPropertyList(const QByteArray &data, QString *error = nullptr,
                                         PropertyListFormat *format = nullptr);

std::optional<QByteArray> writePropertyList(const QVariant &value, PropertyListFormat format, QString *error = nullptr);
std::optional<QByteArray> writeBinaryPropertyList(const QVariant &value, QString *error = nullptr);
std::optional<QByteArray> writeXmlPropertyList(const QVariant &value, QString *error = nullptr);

std::optional<QVariant> readPropertyListFile(const QString &path, QString *error = nullptr,
                                             PropertyListFormat *format = nullptr);
// Writes the whole file or nothing: the old file stays until the new one is
// complete (QSaveFile).
bool writePropertyListFile(const QString &path, const QVariant &value, PropertyListFormat format,
                           QString *error = nullptr);
