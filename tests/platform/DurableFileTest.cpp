// writeFileDurably: the whole file or nothing, synced, renamed over the old
// one; a file of any size reads back exactly as written.
#include "platform/DurableFile.h"
#include "platform/LargePages.h"
#include "PageCache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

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

// Parts of the given sizes (each a pattern of its own seed, counted on
// from `seed`), appended to `bytes` (which keeps them) and to `parts` and
// `whole` (their views and the file they make).
void appendPatternParts(const QList<qsizetype> &sizes, int &seed, QList<QByteArray> &bytes,
                        QList<QByteArrayView> &parts, QByteArray &whole)
{
    const qsizetype from = bytes.size();
    for (const qsizetype size : sizes) {
        bytes.append(pattern(size, ++seed));
        whole += bytes.last();
    }
    for (qsizetype i = from; i < bytes.size(); ++i)
        parts.append(bytes.at(i));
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
    // Small, around a megabyte, a size of whole blocks, and parts of
    // several megabytes.
    const QList<Case> cases = {
        {"small", {10, 0, 300}},
        {"just below a megabyte", {(1 << 20) - 1}},
        {"a megabyte and one byte", {1 << 20, 1}},
        {"whole blocks", {4096 * 300}},
        {"parts of several megabytes", {3 << 20, 5, (2 << 20) + 77, 0, 4095, 4097}},
    };
    ASSERT_TRUE(writeFileDurably(path, QByteArray("old")));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    int seed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> bytes;
        QList<QByteArrayView> parts;
        QByteArray whole;
        appendPatternParts(c.parts, seed, bytes, parts, whole);
        QString error;
        ASSERT_TRUE(writeFileDurably(path, parts, &error)) << error.toStdString();
        EXPECT_EQ(readAll(path), whole);
        EXPECT_EQ(QFile::permissions(path),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // Nothing left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("log.plist")});
    }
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

namespace {

// The files this process holds open that were removed (a replaced file not
// yet closed), under the folder.
QStringList heldRemovedFiles(const QString &folder)
{
    QStringList held;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(folder) && target.endsWith(QStringLiteral(" (deleted)")))
            held.append(target);
    }
    return held;
}

} // namespace

// A large replaced file is closed beside the writer, never kept: once the
// releasing has finished nothing replaced is held, small and large files read
// back as written, and a replacement after the finish still closes the old
// file.
TEST(DurableFileTest, AReplacedLargeFileIsReleasedAndNoneIsKeptOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QDir(dir.path()).canonicalPath();
    const QString path = QDir(folder).filePath(QStringLiteral("log.plist"));
    const qsizetype sizes[] = {100, 3 << 20, 4 << 20, 200, 2 << 20};
    int seed = 10;
    for (const qsizetype size : sizes) {
        const QByteArray bytes = pattern(size, ++seed);
        ASSERT_TRUE(writeFileDurably(path, bytes));
        EXPECT_EQ(readAll(path), bytes);
    }
    finishReleasingReplacedFiles();
    EXPECT_EQ(heldRemovedFiles(folder), QStringList());

    const QByteArray last = pattern(3 << 20, 99);
    ASSERT_TRUE(writeFileDurably(path, last));
    ASSERT_TRUE(writeFileDurably(path, pattern(10, 100)));
    EXPECT_EQ(heldRemovedFiles(folder), QStringList());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("log.plist")});
}

// A large first part that starts on a page boundary is written past the page
// cache in its whole blocks; the file reads back exactly as written whatever
// the sizes, and the rest of the file is written as usual.
TEST(DurableFileTest, AnAlignedLargeFirstPartIsWrittenPastTheCacheAndReadsBackWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("log.plist"));
    if (!tolvane::test::takesDirectWrites(dir.path()))
        GTEST_SKIP() << "the file system of " << dir.path().toStdString()
                     << " takes no writes past the cache, or no large pages are given";
    struct Case {
        const char *name;
        qsizetype first;
        QList<qsizetype> rest;
    };
    const QList<Case> cases = {
        {"whole blocks and nothing after", 1 << 20, {}},
        {"a block's part left over", (3 << 20) + 123, {7, 0, 5000}},
        {"whole blocks then parts", 4096 * 700, {1, (1 << 20) + 3}},
    };
    int seed = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PageAlignedBuffer aligned = largePageAlignedBuffer(c.first);
        const QByteArray first = pattern(c.first, ++seed);
        std::memcpy(aligned.data, first.constData(), size_t(c.first));
        QList<QByteArray> rest;
        QList<QByteArrayView> parts{QByteArrayView(aligned.data, c.first)};
        QByteArray whole = first;
        appendPatternParts(c.rest, seed, rest, parts, whole);
        QString error;
        ASSERT_TRUE(writeFileDurably(path, parts, &error)) << error.toStdString();
        // The whole blocks of the first part went past the cache; what came
        // after them was written through it.
        const qsizetype blocks = c.first & ~qsizetype(4095);
        EXPECT_EQ(tolvane::test::cachedPages(path, 0, blocks), 0);
        if (whole.size() > blocks) {
            EXPECT_GT(tolvane::test::cachedPages(path, blocks, whole.size()), 0);
        }
        EXPECT_EQ(readAll(path), whole);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("log.plist")});
    }
    // The same bytes a byte further on in memory go through the cache.
    PageAlignedBuffer aligned = largePageAlignedBuffer((2 << 20) + 1);
    const QByteArray bytes = pattern(2 << 20, 77);
    std::memcpy(aligned.data + 1, bytes.constData(), size_t(bytes.size()));
    ASSERT_TRUE(writeFileDurably(path, QList<QByteArrayView>{QByteArrayView(aligned.data + 1, bytes.size())}));
    EXPECT_GT(tolvane::test::cachedPages(path, 0, bytes.size()), 0);
    EXPECT_EQ(readAll(path), bytes);
}
