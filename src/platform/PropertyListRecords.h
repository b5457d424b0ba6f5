#pragma once
// Long lists of property-list dictionaries (the mailing log's entries) held
// compactly: the dictionaries read from one file are kept encoded, side by
// side in one shared block of bytes, with every key stored once for the
// whole list, and are turned into a QVariantMap only when one is asked for.
// About a tenth of the memory of a QVariantMap per entry.
//
// Which reader to call: readPropertyListRecords (below) for a long array of
// dictionaries that is kept or walked entry by entry; readPropertyList
// (PropertyList.h, over libplist) for any other list. readPropertyList checks
// the list, builds libplist's tree of every value and then a QVariant of
// each, so on thousands of entries it makes three passes and holds every
// value twice while it reads. readPropertyListRecords reads a binary list in
// one linear pass straight into the records; XML and damaged or unusual
// lists it passes to readPropertyList, so it answers what that answers and
// fails with its errors. Callers here: the mailing log (QVMailingLog) opens
// its file with it and counts a file's entries with
// binaryPropertyListArrayCount; the address-list import
// (readImportedAddressList) reads its stored list with it, making a map of
// one record at a time. Such lists are written by BinaryPropertyListWriter.h.
//
// A PropertyListRecord is one such dictionary, or a QVariantMap held as it is
// (a dictionary made in this session keeps its own value types: a Decimal, an
// int). toMap() answers exactly the map that readPropertyList gives for the
// dictionary read (QVariantMap of qint64, double, bool, QString, QByteArray,
// QDateTime in local time, QVariantList, QVariantMap), or the map held, or
// the map compacted (whose ints stay ints).
// Records are values: copies share the encoded bytes; a record is never
// changed, so records may be read on any thread.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class PropertyListRecordVisitor;

class PropertyListRecord
{
public:
    PropertyListRecord() = default;
    explicit PropertyListRecord(QVariantMap map) : m_map(std::move(map)) {}

    QVariantMap toMap() const;
    // The map of only those keys the record holds among the ones given, as
    // toMap() would answer them; the other values are not decoded.
    QVariantMap toMap(const QStringList &keys) const;
    // One value (a null QVariant when the key is missing), without making
    // the whole map.
    QVariant value(const QString &key) const;
    bool contains(const QString &key) const;
    // Whether both are the same record (copies of one), not merely equal.
    bool isSameRecord(const PropertyListRecord &other) const;
    // A number that tells a record held encoded from every other such
    // record alive at the same time (copies of one share it); 0 for a record
    // held as its map. A record that is gone may leave its number to a new
    // one: whoever keys anything by it keeps a copy of the record.
    quintptr identity() const;
    bool isCompact() const { return m_store != nullptr; }
    // Walks the values of a record held encoded, in the order toMap()
    // answers them, without making QVariants of them; false when the
    // visitor stopped the walk, or the record is held as its map.
    bool visit(PropertyListRecordVisitor &visitor) const;

    // The maps as records: those whose values are all of the kinds
    // readPropertyList answers, or ints, are encoded together in one block
    // (toMap() gives each back equal and of its kinds), any other is held as
    // its map.
    static QList<PropertyListRecord> compacted(const QList<QVariantMap> &maps);

    struct Store;

private:
    friend struct PropertyListRecordsReader;
    std::shared_ptr<const Store> m_store;
    quint32 m_offset = 0;
    quint32 m_size = 0;
    QVariantMap m_map;
};
// A record moves as its bytes (a shared pointer, two numbers and a map's
// one pointer): a long list of them grows and takes an entry in its middle
// without copying each record.
Q_DECLARE_TYPEINFO(PropertyListRecord, Q_RELOCATABLE_TYPE);

// What a walk over a record held encoded meets (PropertyListRecord::visit),
// for writers that turn records into another form. The record is a
// dictionary; a dictionary gives its keys first, in the order of its values
// (that of QVariantMap), then the values. Each call answers whether the walk
// goes on.
class PropertyListRecordVisitor
{
public:
    virtual ~PropertyListRecordVisitor() = default;
    virtual bool boolean(bool value) = 0;
    virtual bool integer(qint64 value) = 0;
    virtual bool real(double value) = 0;
    // Milliseconds from 1970-01-01 UTC.
    virtual bool date(qint64 msecsSinceEpoch) = 0;
    // A text of Latin-1 characters (one byte each).
    virtual bool latin1(const char *characters, qsizetype length) = 0;
    // A text of UTF-16 units, in the machine's order and not aligned.
    virtual bool utf16(const char *units, qsizetype length) = 0;
    virtual bool data(const char *bytes, qsizetype length) = 0;
    // An array of count values; they follow, then endArray().
    virtual bool beginArray(qsizetype count) = 0;
    virtual bool endArray() = 0;
    // A dictionary of pairs keys and values: key() for each, then each
    // value, then endDictionary().
    virtual bool beginDictionary(qsizetype pairs) = 0;
    virtual bool key(const QString &key) = 0;
    virtual bool endDictionary() = 0;
};

// The dictionaries of a property list (binary or XML) whose root is an array
// of dictionaries, as compact records. Nothing when the data is not a
// property list (error gives readPropertyList's text); an empty optional
// list inside when the root is not an array (notArray) or an item is not a
// dictionary (notDictionary), for the caller's own words.
struct PropertyListRecordsResult {
    std::optional<QList<PropertyListRecord>> records;
    bool notArray = false;
    bool notDictionary = false;
};
std::optional<PropertyListRecordsResult> readPropertyListRecords(const QByteArray &data, QString *error = nullptr);

// The number of items of the array at the root of a binary property list
// file, read from the file's last bytes and its top object only (not the
// whole file). Nothing when the file is not a binary property list whose root
// is an array, or cannot be read.
std::optional<qint64> binaryPropertyListArrayCount(const QString &path);
