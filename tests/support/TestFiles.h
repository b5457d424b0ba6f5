#pragma once
// Files as the tests read and write them whole, and the layout of a binary
// property list as the tests look into it.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace tolvane::test {

// The file's bytes; empty where it cannot be read.
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the file anew with the bytes; false where any of it was not
// written.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Where the root object of a binary property list starts: the trailer's
// offset-table position and root object number, read big-endian.
inline qsizetype binaryPropertyListRootOffset(const QByteArray &bytes)
{
    const auto number = [&](qsizetype at, int size) {
        quint64 v = 0;
        for (int i = 0; i < size; ++i)
            v = (v << 8) | uchar(bytes.at(at + i));
        return qsizetype(v);
    };
    const qsizetype trailer = bytes.size() - 32;
    const int offsetSize = uchar(bytes.at(trailer + 6));
    return number(number(trailer + 24, 8) + number(trailer + 16, 8) * offsetSize, offsetSize);
}

} // namespace tolvane::test
