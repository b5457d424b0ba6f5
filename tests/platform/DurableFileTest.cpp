// writeFileDurably: the whole file or nothing, synced, renamed over the old
// one; a large file that replaces another goes to the disk without filling
// the page cache, and reads back exactly as written.
#include "platform/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes that differ from one position to the next, so that a part written
// twice, left out or moved shows.
QByteArray pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

// How many of the file's pages are in the page cache; nothing when that
// cannot be told.
std::optional<qsizetype> cachedPages(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    ::fstat(fd, &info);
    void *map = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return std::nullopt;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(size_t((info.st_size + page - 1) / page));
    const bool known = ::mincore(map, size_t(info.st_size), resident.data()) == 0;
    ::munmap(map, size_t(info.st_size));
    if (!known)
        return std::nullopt;
    qsizetype count = 0;
    for (const unsigned char flags : resident)
        count += flags & 1;
    return count;
}

// Whether the folder's file system takes files opened past the page cache.
bool takesDirectWrites(const QString &folder)
{
    const QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral("probe")));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_DIRECT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(name.constData());
    return true;
}

} // namespace

TEST(DurableFileTest, ReplacesAFileWithTheWholeNewContentOfAnySizeAndItsPermissions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("log.plist"));
    struct Case {
        const char *name;
        QList<qsizetype> parts;
    };
    // Small, just below and above the size written past the page cache, a
    // size of whole blocks, and parts across the writes' buffer.
    const QList<Case> cases = {
        {"small", {10, 0, 300}},
        {"just below a megabyte", {(1 << 20) - 1}},
        {"a megabyte and one byte", {1 << 20, 1}},
        {"whole blocks", {4096 * 300}},
        {"parts across the buffer", {3 << 20, 5, (2 << 20) + 77, 0, 4095, 4097}},
    };
    ASSERT_TRUE(writeFileDurably(path, QByteArray("old")));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    int seed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> bytes;
        QList<QByteArrayView> parts;
        QByteArray whole;
        for (const qsizetype size : c.parts) {
            bytes.append(pattern(size, ++seed));
            whole += bytes.last();
        }
        for (const QByteArray &part : bytes)
            parts.append(part);
        QString error;
        ASSERT_TRUE(writeFileDurably(path, parts, &error)) << error.toStdString();
        EXPECT_EQ(readAll(path), whole);
        EXPECT_EQ(QFile::permissions(path),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // Nothing left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("log.plist")});
    }
}

TEST(DurableFileTest, ALargeFileIsSyncedThenItsFolderAndLeavesThePageCacheFree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (!takesDirectWrites(dir.path()))
        GTEST_SKIP() << "the file system of the temporary folder is written through its cache only";
    const QString path = QDir(dir.path()).filePath(QStringLiteral("log.plist"));
    ASSERT_TRUE(writeFileDurably(path, pattern(8 << 20, 1)));
    QList<std::pair<QString, bool>> synced;
    setSyncObserverForTesting([&](const QString &at, bool isFolder) { synced.append({at, isFolder}); });
    const QByteArray next = pattern((8 << 20) + 123, 2);
    QString error;
    const bool written = writeFileDurably(path, next, &error);
    setSyncObserverForTesting(nullptr);
    ASSERT_TRUE(written) << error.toStdString();
    const QList<std::pair<QString, bool>> expected = {{path, false}, {dir.path(), true}};
    EXPECT_EQ(synced, expected);
    // Written past the cache: none of the new file's 2,049 pages is there
    // until it is read.
    const std::optional<qsizetype> cached = cachedPages(path);
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, 0);
    EXPECT_EQ(readAll(path), next);
}

TEST(DurableFileTest, AFileThatCannotBeWrittenLeavesTheOldOneAndSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("log.plist"));
    const QByteArray old = pattern(2 << 20, 3);
    ASSERT_TRUE(writeFileDurably(path, old));
    // A folder that takes no new file.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (::access(QFile::encodeName(dir.path()).constData(), W_OK) == 0) {
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "running as a user whom folder permissions do not stop";
    }
    QString error;
    const bool written = writeFileDurably(path, pattern(3 << 20, 4), &error);
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("log.plist")});
}
