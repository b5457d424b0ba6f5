#pragma once
// Our own writer of binary property lists ("bplist00"), made for large lists
// such as the mailing log: it goes from Qt values straight to bytes in time
// linear in the number of values, without building an intermediate tree.
//
// Which writer to call: this one for a long array of dictionaries, the
// general one (writeBinaryPropertyList in PropertyList.h, over libplist) for
// everything else. libplist's writer first builds a tree node for every value
// and then serializes the tree: cheap enough for preferences, print
// settings, archives and the journal, but on thousands of entries it takes
// more time and memory than this writer, and after an append it writes the
// whole list again, where BinaryPropertyListArrayImage encodes only the new
// entries. It also writes XML, which this writer does not. Callers here:
//   - the mailing log (QVMailingLog): the whole log with
//     encodeBinaryPropertyListArray, appends with BinaryPropertyListArrayImage,
//     the entries of a span of days (archived or exported) with
//     encodeBinaryPropertyList;
//   - the address-list import (QVAddressBookImportController): the stored
//     list, its entries asked for one at a time.
// What it writes is read back by either reader: readPropertyListRecords
// (PropertyListRecords.h) for long lists, readPropertyList for any list.
// bench/MailingLogBench.cpp times both writers on the same log entries
// ("LogWrite/ours" and "LogWrite/libplist").
//
// It takes the same values as writeBinaryPropertyList (PropertyList.h) and
// refuses the same ones with the same error texts; its output is read back by
// readPropertyList and by any other reader of the format. Strings, numbers,
// dates, booleans and data that occur more than once are stored once and
// referred to (keys repeated in every entry cost one object); a string is
// stored as ASCII when it is, else as UTF-16 (big-endian). Integers take the
// fewest bytes of 1, 2, 4 or 8 (a negative one always 8); reals and dates are
// 8-byte doubles, a date in seconds from 2001-01-01.
#include "platform/PropertyListRecords.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The binary property list of any value the property-list layer can store.
std::optional<QByteArray> encodeBinaryPropertyList(const QVariant &value, QString *error = nullptr);
// The binary property list of an array of dictionaries, written from the list
// as it is (no copy of it into a QVariantList).
std::optional<QByteArray> encodeBinaryPropertyListArray(const QList<QVariantMap> &entries, QString *error = nullptr);

// The same for an array of count dictionaries asked for one at a time
// (entryAt(0) to entryAt(count - 1)), for lists kept in another form.
std::optional<QByteArray> encodeBinaryPropertyListArray(qsizetype count,
                                                        const std::function<QVariantMap(qsizetype)> &entryAt,
                                                        QString *error = nullptr);

// The same for records (PropertyListRecords.h), written from the form they
// are held in: a record held encoded is never made into a map. The bytes
// are those written for the records' maps.
std::optional<QByteArray> encodeBinaryPropertyListArray(const QList<PropertyListRecord> &records,
                                                        QString *error = nullptr);

// A binary property list whose root is an array, with the dictionaries
// added at the end of that array: the bytes of the list up to its array are
// kept as they are and only the added entries are encoded (their strings
// and numbers are stored anew, not shared with the objects before them).
// For a list laid out as this writer lays it out (the root array is its last
// object, its offset table follows) and whose object references keep their
// size; for any other nothing is answered and error is left empty, and the
// caller encodes the whole list. An entry that cannot be stored gives
// nothing with the error text of encodeBinaryPropertyList.
std::optional<QByteArray> appendToBinaryPropertyListArray(const QByteArray &list, const QList<QVariantMap> &entries,
                                                          QString *error = nullptr);

// A binary property list whose root is an array of dictionaries, held so
// that entries appended to the array cost what they encode to: the bytes of
// the list it was made from are kept as they are (shared, never copied),
// what is appended goes into buffers of its own, and parts() answers the
// whole list as a few parts to be written one after the other. The bytes
// are those appendToBinaryPropertyListArray gives, append after append.
class BinaryPropertyListArrayImage
{
public:
    BinaryPropertyListArrayImage(BinaryPropertyListArrayImage &&) noexcept;
    BinaryPropertyListArrayImage &operator=(BinaryPropertyListArrayImage &&) noexcept;
    ~BinaryPropertyListArrayImage();

    // Over a list laid out as appendToBinaryPropertyListArray takes it;
    // nothing for any other. Looks at every object's offset once. The list
    // may be a view (QByteArray::fromRawData) of bytes that `storage` holds:
    // the image then keeps storage for as long as it uses them.
    static std::optional<BinaryPropertyListArrayImage> fromList(const QByteArray &list,
                                                                std::shared_ptr<const void> storage = {});
    // Adds the entries at the end of the array. False, leaving the image as
    // it was: with error empty when the list must be written anew (its
    // object references would grow), else with the error text of
    // encodeBinaryPropertyList.
    bool append(const QList<QVariantMap> &entries, QString *error = nullptr);
    // The list, in parts valid until the next append.
    QList<QByteArrayView> parts() const;
    // The same parts joined.
    QByteArray bytes() const;
    qint64 entryCount() const;

private:
    BinaryPropertyListArrayImage();
    struct State;
    std::unique_ptr<State> m_state;
};

// Writes an array of dictionaries again and again as it grows at its end, as
// the mailing log does: what was encoded for the entries seen before is
// kept, so writing the array after an entry was appended costs that entry
// and a copy of bytes, not the encoding of every entry. An entry is known by
// identity (the same shared dictionary, not an equal one), so where the list
// was changed, replaced, shortened or reordered it is encoded afresh from the
// first entry that is not the one encoded before. The bytes are those
// encodeBinaryPropertyListArray writes for the same list.
class BinaryPropertyListArrayWriter
{
public:
    BinaryPropertyListArrayWriter();
    ~BinaryPropertyListArrayWriter();
    BinaryPropertyListArrayWriter(const BinaryPropertyListArrayWriter &) = delete;
    BinaryPropertyListArrayWriter &operator=(const BinaryPropertyListArrayWriter &) = delete;

    std::optional<QByteArray> encode(const QList<QVariantMap> &entries, QString *error = nullptr);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
