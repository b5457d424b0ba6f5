// writeFileDurably: the whole file or nothing, synced, renamed over the old
// one; a file of any size reads back exactly as written.
#include "platform/DurableFile.h"
#include "platform/LargePages.h"
#include "platform/MainThreadWaits.h"
#include "platform/ProgramExit.h"
#include "PageCache.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

namespace {

// Another process that holds a writer's turn (the lock file's flock) from
// its start until it is let go.
class OtherWriter
{
public:
    explicit OtherWriter(const QString &lockFile)
    {
        const QByteArray name = QFile::encodeName(lockFile);
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            const int fd = ::open(name.constData(), O_RDWR | O_CREAT, 0644);
            char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(go[0], &c, 1); // until the test lets go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char c = 'n';
        m_holding = ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
        m_go = go[1];
    }
    ~OtherWriter() { letGo(); }
    bool holding() const { return m_holding; }
    // Ends the process, and its lock with it.
    void letGo()
    {
        if (m_go < 0)
            return;
        ::close(m_go);
        m_go = -1;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
    bool m_holding = false;
};

// What the progress panel was told during the waits of the scope, and what
// it does when a wait starts.
class WaitShowerScope
{
public:
    explicit WaitShowerScope(std::function<void()> onShow = {})
    {
        setFileWriteTurnWaitShower([this, onShow = std::move(onShow)](const QString &text) {
            shown << text;
            if (onShow)
                onShow();
            return std::function<void()>([this] { ++hidden; });
        });
    }
    ~WaitShowerScope()
    {
        setFileWriteTurnWaitShower(nullptr);
        setFileWriteTurnWaitForTesting(-1);
        resetProgramExitForTesting();
        reopenAfterCurrentWaitForTesting();
        QCoreApplication::processEvents();
    }
    QStringList shown;
    int hidden = 0;
};

} // namespace

// Something that is not a regular file at the lock's path is refused at
// once, with the reason, and never opened in a way that waits (a FIFO
// opened for reading waits for a writer that never comes).
TEST(FileWriteTurnTest, NoRegularFileAtTheLockIsRefusedAtOnceWithTheReason)
{
    QTemporaryDir dir(QStringLiteral("/tmp/turn-XXXXXX")); // a socket's path must be short
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char *name;
        std::function<bool(const QByteArray &)> make;
        const char *said;
    } cases[] = {
        {"fifo", [](const QByteArray &at) { return ::mkfifo(at.constData(), 0644) == 0; }, "FIFO"},
        {"socket",
         [](const QByteArray &at) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, at.constData(), sizeof address.sun_path - 1);
             const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         },
         "socket"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(c.make(QFile::encodeName(FileWriteTurn::lockPath(file))));
        WaitShowerScope panel;
        const FileWriteTurn turn(file, {QStringLiteral("the mailing log"), QString()});
        EXPECT_TRUE(turn.refused());
        EXPECT_FALSE(turn.held());
        EXPECT_EQ(turn.refusal(), FileWriteTurnRefusal::NotARegularFile);
        EXPECT_TRUE(turn.reason().contains(FileWriteTurn::lockPath(file))) << turn.reason().toStdString();
        EXPECT_TRUE(turn.reason().contains(QLatin1String(c.said))) << turn.reason().toStdString();
        EXPECT_TRUE(panel.shown.isEmpty()) << "nothing was waited for";
    }
}

// A turn another process holds is waited for, with the progress panel
// saying so, up to the bound (a short one here): past it, the turn is
// refused with the reason, and the panel is taken down.
TEST(FileWriteTurnTest, ATurnHeldPastTheBoundIsRefusedAndTheWaitWasShown)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("mailinglog.plist"));
    OtherWriter other(FileWriteTurn::lockPath(file));
    ASSERT_TRUE(other.holding());
    WaitShowerScope panel;
    setFileWriteTurnWaitForTesting(200);
    const FileWriteTurn turn(file, {QStringLiteral("the mailing log"), QStringLiteral("the entry waits")});
    EXPECT_TRUE(turn.refused());
    EXPECT_EQ(turn.refusal(), FileWriteTurnRefusal::HeldByAnother);
    EXPECT_TRUE(turn.reason().contains(QLatin1String("the mailing log"))) << turn.reason().toStdString();
    ASSERT_EQ(panel.shown.size(), 1);
    EXPECT_TRUE(panel.shown.first().contains(QLatin1String("waits for another program writing the mailing log")))
        << panel.shown.first().toStdString();
    EXPECT_TRUE(panel.shown.first().contains(QLatin1String("Quit"))) << panel.shown.first().toStdString();
    EXPECT_EQ(panel.hidden, 1);

    // A stop asked before the wait (a write at the program's end): the
    // panel offers no Quit, which was chosen already, and says the program
    // ends after the wait.
    requestProgramExit(0);
    const FileWriteTurn atTheEnd(file, {QStringLiteral("the mailing log"), QStringLiteral("the entry waits")});
    resetProgramExitForTesting();
    EXPECT_TRUE(atTheEnd.refused());
    ASSERT_EQ(panel.shown.size(), 2);
    EXPECT_FALSE(panel.shown.last().contains(QLatin1String("Quit"))) << panel.shown.last().toStdString();
    EXPECT_TRUE(panel.shown.last().contains(QLatin1String("was asked to stop"))) << panel.shown.last().toStdString();
    EXPECT_EQ(panel.hidden, 2);
}

// The wait ends with the turn once the other writer lets go, or without it
// once the program is asked to stop (Quit): either happens while the main
// thread's loop turns in the wait (here from the panel's showing).
TEST(FileWriteTurnTest, TheWaitEndsWithTheTurnWhenLetGoAndWithoutItOnAStop)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("mailinglog-journal.plist"));
    {
        SCOPED_TRACE("let go");
        OtherWriter other(FileWriteTurn::lockPath(file));
        ASSERT_TRUE(other.holding());
        bool inTheWait = false;
        WaitShowerScope panel([&] {
            QTimer::singleShot(0, [&] {
                inTheWait = mainThreadIsWaiting();
                other.letGo();
            });
        });
        const FileWriteTurn turn(file, {QStringLiteral("the purchase journal"), QStringLiteral("nothing is bought")});
        EXPECT_FALSE(turn.refused()) << turn.reason().toStdString();
        EXPECT_TRUE(turn.held());
        EXPECT_TRUE(inTheWait) << "the wait is one of the main thread's";
        EXPECT_EQ(panel.shown.size(), 1);
        EXPECT_EQ(panel.hidden, 1);
        // Held now: another writer's try fails.
        const int fd = ::open(QFile::encodeName(FileWriteTurn::lockPath(file)).constData(), O_RDONLY);
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
    {
        SCOPED_TRACE("stop");
        OtherWriter other(FileWriteTurn::lockPath(file));
        ASSERT_TRUE(other.holding());
        WaitShowerScope panel([] { QTimer::singleShot(0, [] { requestProgramExit(0); }); });
        const FileWriteTurn turn(file, {QStringLiteral("the purchase journal"), QStringLiteral("nothing is bought")});
        EXPECT_TRUE(turn.refused());
        EXPECT_EQ(turn.refusal(), FileWriteTurnRefusal::Stopped);
        EXPECT_TRUE(turn.reason().contains(QLatin1String("stop"))) << turn.reason().toStdString();
        EXPECT_EQ(panel.hidden, 1);
    }
}
