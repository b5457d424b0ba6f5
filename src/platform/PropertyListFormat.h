#pragma once
// What the property-list readers and writers of this folder share of the
// formats (internal to the platform library): the epoch and range of dates,
// and the big-endian numbers and 32-byte trailer of a binary list
// ("bplist00").
#include <QtGlobal>

#include <optional>

namespace plistformat {

// Milliseconds between 1970-01-01 and 2001-01-01, the epoch of property-list
// dates, and the range of dates kept (0001-01-01T00:00:00Z to
// 9999-12-31T23:59:59.999Z, the years an XML date's four digits can name).
constexpr qint64 kEpochMSecs = 978307200000LL;
constexpr qint64 kEarliestMSecs = -62135596800000LL;
constexpr qint64 kLatestMSecs = 253402300799999LL;

// The unsigned number in the size bytes at p, most significant first.
inline quint64 readBigEndian(const uchar *p, int size)
{
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

// A binary list's trailer: the sizes of an offset and an object reference,
// the number of objects, the root's object number and where the offset table
// starts.
struct Trailer {
    int offsetSize = 0;
    int refSize = 0;
    quint64 count = 0;
    quint64 top = 0;
    quint64 tableOffset = 0;
};

// The trailer of a binary list of size bytes, given its last 32 bytes, when
// it is sound: sizes of 1 to 8 bytes, at least one object with the root
// among them, and an offset for every object between the 8-byte header and
// the trailer. Nothing otherwise, and for a list shorter than a header and a
// trailer.
inline std::optional<Trailer> soundTrailer(const uchar *last32, quint64 size)
{
    if (size < 8 + 32)
        return std::nullopt;
    Trailer t;
    t.offsetSize = last32[6];
    t.refSize = last32[7];
    t.count = readBigEndian(last32 + 8, 8);
    t.top = readBigEndian(last32 + 16, 8);
    t.tableOffset = readBigEndian(last32 + 24, 8);
    const quint64 dataEnd = size - 32;
    if (t.offsetSize < 1 || t.offsetSize > 8 || t.refSize < 1 || t.refSize > 8 || t.count == 0 || t.top >= t.count ||
        t.tableOffset < 8 || t.tableOffset > dataEnd || t.count > (dataEnd - t.tableOffset) / quint64(t.offsetSize))
        return std::nullopt;
    return t;
}

} // namespace plistformat
