// Writing the data's lock file again: only on a file system another
// computer can reach (told by its statfs type, an unknown one counting as a
// share); on a share the record is written again in place, whole, and a
// refresh that cannot write says so once on the console, and once again
// when it writes again.
#include "platform/LockFileRefresher.h"

#include "platform/LockHolder.h"

#include "ConsoleCapture.h"
#include "EventLoopWait.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using tolvane::test::ConsoleCapture;
using tolvane::test::fileBytes;
using tolvane::test::waitUntil;
using tolvane::test::writeFile;

TEST(LockFileRefresher, FileSystemsAnotherComputerCanReachAreShares)
{
    struct Case {
        const char *what;
        unsigned long type;
        bool shared;
    };
    const Case cases[] = {
        {"NFS", 0x6969, true},
        {"SMB", 0x517B, true},
        {"CIFS", 0xFF534D42, true},
        {"SMB2", 0xFE534D42, true},
        {"FUSE (sshfs, bindfs, GlusterFS)", 0x65735546, true},
        {"9p", 0x01021997, true},
        {"AFS", 0x5346414F, true},
        {"kAFS", 0x6B414653, true},
        {"Ceph", 0x00C36400, true},
        {"a type not known", 0x12345678, true},
        {"ext2/3/4", 0xEF53, false},
        {"XFS", 0x58465342, false},
        {"Btrfs", 0x9123683E, false},
        {"Btrfs, its type sign-extended", static_cast<unsigned long>(long(qint32(0x9123683E))), false},
        {"tmpfs", 0x01021994, false},
        {"F2FS", 0xF2F52010, false},
        {"overlayfs", 0x794C7630, false},
        {"ZFS", 0x2FC12FC1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fileSystemIsShared(c.type), c.shared) << c.what;
}

// A copy on a share whose lock file cannot be written (open for reading
// only here) says so once however often it tries; once the file it holds
// can be written (another descriptor put onto it, as a file made again
// is), it says once that it can, and writes its whole record again, cutting
// off what stood after it.
TEST(LockFileRefresher, ARefreshThatCannotWriteSaysSoOnceAndOnceAgainWhenItCan)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LockHolderTimes times;
    times.refreshMs = 10;
    setLockHolderTimesForTesting(times);
    setFileOnShareForTesting(true);
    const QString path = QDir(dir.path()).filePath(QStringLiteral("data.lock"));
    const QByteArray record = lockHolderRecord(thisLockHolder());
    ASSERT_TRUE(writeFile(path, record + "left over by another writer\n"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        const ConsoleCapture console;
        LockFileRefresher refresher;
        refresher.start(fd, path);
        ASSERT_TRUE(refresher.running());
        EXPECT_TRUE(waitUntil([&] { return refresher.tries() >= 5; }, 20000));
        const quint64 failed = refresher.tries();

        const int writable = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writable, 0);
        ASSERT_EQ(::dup3(writable, fd, O_CLOEXEC), fd);
        ::close(writable);
        std::optional<LockHolder> written;
        EXPECT_TRUE(waitUntil(
            [&] {
                written = lockHolderOf(fileBytes(path));
                return written && written->refreshes >= failed + 3;
            },
            20000));
        refresher.stop();

        const QStringList lines = console.lines();
        const QStringList cannot = lines.filter(QStringLiteral("cannot be written"));
        const QStringList again = lines.filter(QStringLiteral("can be written again"));
        ASSERT_EQ(cannot.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(cannot.first().contains(path)) << cannot.first().toStdString();
        EXPECT_TRUE(cannot.first().contains(qt_error_string(EBADF))) << cannot.first().toStdString();
        ASSERT_EQ(again.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_LT(lines.indexOf(cannot.first()), lines.indexOf(again.first()));
        EXPECT_TRUE(again.first().contains(path)) << again.first().toStdString();
    }
    const QByteArray bytes = fileBytes(path);
    const std::optional<LockHolder> last = lockHolderOf(bytes);
    ASSERT_TRUE(last) << bytes.constData();
    EXPECT_TRUE(last->sameProcess(thisLockHolder()));
    EXPECT_EQ(bytes.size(), record.size()) << "what stood after the record was kept";
    ::close(fd);
    setFileOnShareForTesting(std::nullopt);
    setLockHolderTimesForTesting(std::nullopt);
}
