// The data folder a copy locked: the path still names it only while the
// folder there is that folder (renamed away, removed, replaced by a copy
// renamed over it: no longer); once lost, the program is told once, the
// folder is never made again by its path and answers no support folder, even
// should the folder come back; and a claim records the folder it locked.
#include "platform/DataFolder.h"
#include "platform/DurableFile.h"
#include "platform/LockHolder.h"

#include "RuntimeDir.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Whether a lock on the file at the path can be taken by another open file
// description (as another copy would); let go at once.
bool lockableByAnother(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return taken;
}

// A support folder "support" in a temporary parent, named by
// TOLVANE_SUPPORT_DIR and locked as a claim locks it (recorded).
class DataFolderTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_parent.isValid());
        m_old = qgetenv("TOLVANE_SUPPORT_DIR");
        ASSERT_TRUE(QDir(m_parent.path()).mkdir(QStringLiteral("support")));
        QFile marker(QDir(folder()).filePath(QStringLiteral("mailinglog.plist")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("the log");
        marker.close();
        qputenv("TOLVANE_SUPPORT_DIR", QFile::encodeName(folder()));
        resetDataFolderForTesting();
        m_fd = ::open(QFile::encodeName(folder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(m_fd, 0);
        recordClaimedDataFolder(m_fd, applicationSupportLocation());
        setDataFolderLostHandler([this](const QString &path) { m_told << path; });
    }
    void TearDown() override
    {
        resetDataFolderForTesting();
        if (m_fd >= 0)
            ::close(m_fd);
        qputenv("TOLVANE_SUPPORT_DIR", m_old);
    }
    QString folder() const { return QDir(m_parent.path()).filePath(QStringLiteral("support")); }
    QString beside(const QString &name) const { return QDir(m_parent.path()).filePath(name); }
    // The fixture torn down, everything in the parent removed, and set up
    // again: a case of a table starts as a test does.
    void startAfresh()
    {
        TearDown();
        for (const QString &entry : QDir(m_parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QFileInfo(beside(entry)).isDir() ? (void)QDir(beside(entry)).removeRecursively()
                                             : (void)QFile::remove(beside(entry));
        m_told.clear();
        SetUp();
    }
    // The data's lock file of that name in the folder made, locked and
    // recorded as a claim records it; its descriptor in `fd`.
    void claimDataLockFile(const QString &name, int *fd)
    {
        const QByteArray path = QFile::encodeName(QDir(folder()).filePath(name));
        *fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(*fd, 0);
        ASSERT_EQ(::flock(*fd, LOCK_EX | LOCK_NB), 0);
        recordClaimedDataLockFile(*fd, name);
    }

    QTemporaryDir m_parent;
    QByteArray m_old;
    int m_fd = -1;
    QStringList m_told;
};

TEST_F(DataFolderTest, OnlyTheFolderLockedIsHeld)
{
    const struct {
        const char *name;
        std::function<void(DataFolderTest &)> change;
        bool held;
    } cases[] = {
        {"the same folder", [](DataFolderTest &) {}, true},
        {"a file written in it",
         [](DataFolderTest &t) {
             QFile file(QDir(t.folder()).filePath(QStringLiteral("other")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         true},
        {"renamed away", [](DataFolderTest &t) { ASSERT_TRUE(QDir().rename(t.folder(), t.beside("moved"))); }, false},
        {"removed", [](DataFolderTest &t) { ASSERT_TRUE(QDir(t.folder()).removeRecursively()); }, false},
        {"renamed away and a new folder made at the path",
         [](DataFolderTest &t) {
             ASSERT_TRUE(QDir().rename(t.folder(), t.beside("moved")));
             ASSERT_TRUE(QDir().mkdir(t.folder()));
         },
         false},
        {"replaced by a copy made beside and renamed over it",
         [](DataFolderTest &t) {
             ASSERT_TRUE(QDir().mkdir(t.beside("restore")));
             ASSERT_TRUE(QFile::copy(QDir(t.folder()).filePath(QStringLiteral("mailinglog.plist")),
                                     QDir(t.beside("restore")).filePath(QStringLiteral("mailinglog.plist"))));
             // rename(2) replaces only an empty folder: the tool moves the
             // original aside first.
             ASSERT_TRUE(QDir().rename(t.folder(), t.beside("old")));
             ASSERT_TRUE(QDir().rename(t.beside("restore"), t.folder()));
         },
         false},
        {"a file at the path",
         [](DataFolderTest &t) {
             ASSERT_TRUE(QDir().rename(t.folder(), t.beside("moved")));
             QFile file(t.folder());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        c.change(*this);
        EXPECT_EQ(dataFolderStillAtPath(), c.held);
        QString why;
        EXPECT_EQ(dataFolderIsHeld(&why), c.held);
        EXPECT_EQ(dataFolderLost(), !c.held);
        if (c.held) {
            EXPECT_TRUE(why.isEmpty());
            EXPECT_TRUE(m_told.isEmpty());
            EXPECT_EQ(applicationSupportDirectory(), folder());
            continue;
        }
        EXPECT_EQ(why, dataFolderLostText());
        EXPECT_TRUE(why.contains(QStringLiteral("moved or replaced"))) << why.toStdString();
        EXPECT_TRUE(why.contains(folder())) << why.toStdString();
        EXPECT_EQ(m_told, QStringList{folder()});
        // The support folder is not answered, nor made again by its path.
        const bool existed = QFileInfo::exists(folder());
        EXPECT_TRUE(applicationSupportDirectory().isEmpty());
        EXPECT_EQ(QFileInfo::exists(folder()), existed);
        // Told once.
        EXPECT_FALSE(dataFolderIsHeld());
        EXPECT_EQ(m_told.size(), 1);
    }
}

// A loss stays: the folder put back is still not written to, and letting go
// of the claim does not forget it (what is written on the way out goes
// nowhere either).
TEST_F(DataFolderTest, ALossStaysEvenWhenTheFolderComesBack)
{
    ASSERT_TRUE(QDir().rename(folder(), beside("moved")));
    EXPECT_FALSE(dataFolderIsHeld());
    ASSERT_TRUE(QDir().rename(beside("moved"), folder()));
    EXPECT_FALSE(dataFolderStillAtPath());
    EXPECT_FALSE(dataFolderIsHeld());
    forgetClaimedDataFolder();
    EXPECT_TRUE(applicationSupportDirectory().isEmpty());
    EXPECT_EQ(m_told.size(), 1);
}

// What was written in the held folder after the loss is told with it, the
// folder's new place said once: the log's own note only where no sentence
// of a paid piece says where it is logged.
TEST_F(DataFolderTest, WhatWasWrittenAfterALossNamesTheHeldFolderOnce)
{
    const QString moved = beside("moved");
    ASSERT_TRUE(QDir().rename(folder(), moved));
    EXPECT_FALSE(dataFolderIsHeld());
    const QString logged = QStringLiteral("What was paid until then is logged in the mailing log of the folder "
                                          "Tolvane held, now at %1.")
                               .arg(moved);
    noteLoggedAfterDataFolderLoss();
    EXPECT_TRUE(dataFolderLostAdvice().startsWith(logged)) << dataFolderLostAdvice().toStdString();
    const QString piece = QStringLiteral("The postage for piece 9400100000000000000000 was charged and the piece is "
                                         "logged in the mailing log of the folder Tolvane held, now at %1.")
                              .arg(moved);
    noteWrittenAfterDataFolderLoss(piece);
    EXPECT_EQ(dataFolderLostAdvice(), piece + QStringLiteral(" Quit Tolvane and open it again."));
    EXPECT_EQ(dataFolderLostText().count(moved), 1) << dataFolderLostText().toStdString();
}

// Without a claim every folder counts as held, and a missing support folder
// is made as before.
TEST_F(DataFolderTest, WithoutAClaimTheFolderIsMadeAsBefore)
{
    forgetClaimedDataFolder();
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    EXPECT_TRUE(dataFolderIsHeld());
    EXPECT_EQ(applicationSupportDirectory(), folder());
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_TRUE(m_told.isEmpty());
}

// The claim records the folder it locked; ending the copy forgets it.
TEST_F(DataFolderTest, TheClaimRecordsTheFolderItLocked)
{
    resetDataFolderForTesting();
    tolvane::test::RuntimeDirScope runtime;
    {
        SingleInstance copy(QStringLiteral("tolvane-test-datafolder"));
        ASSERT_EQ(copy.claim(), SingleInstance::Result::Listening) << copy.errorString().toStdString();
        EXPECT_TRUE(dataFolderClaimed());
        EXPECT_EQ(claimedDataFolderPath(), folder());
        EXPECT_TRUE(dataFolderIsHeld());
        ASSERT_TRUE(QDir().rename(folder(), beside("moved")));
        ASSERT_TRUE(QDir().mkdir(folder()));
        EXPECT_FALSE(dataFolderStillAtPath());
        ASSERT_TRUE(QDir().rmdir(folder()));
        ASSERT_TRUE(QDir().rename(beside("moved"), folder()));
        EXPECT_TRUE(dataFolderStillAtPath());
    }
    EXPECT_FALSE(dataFolderClaimed());
}

// The data's lock file, the lock a computer sharing the folder sees, removed
// or replaced while the copy runs: made and locked again at the next write,
// before another computer's copy can take it; one that another copy made and
// locked first means the data is no longer this copy's alone.
TEST_F(DataFolderTest, ADataLockFileRemovedOrReplacedIsLockedAgainUnlessAnotherCopyHasIt)
{
    const QString name = QStringLiteral("data.lock");
    const QByteArray path = QFile::encodeName(QDir(folder()).filePath(name));
    const struct {
        const char *name;
        bool anotherCopyLocksTheNewFile;
        bool held;
    } cases[] = {
        {"removed, nobody took it", false, true},
        {"removed, another copy made and locked its own", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        int ours = -1;
        ASSERT_NO_FATAL_FAILURE(claimDataLockFile(name, &ours));
        EXPECT_TRUE(dataFolderIsHeld());
        EXPECT_FALSE(lockableByAnother(path));

        ASSERT_EQ(::unlink(path.constData()), 0);
        int theirs = -1;
        if (c.anotherCopyLocksTheNewFile) {
            theirs = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(theirs, 0);
            ASSERT_EQ(::flock(theirs, LOCK_EX | LOCK_NB), 0);
            // Naming itself, as every copy's file does (one naming nobody
            // would be made again).
            LockHolder copy;
            copy.computer = QStringLiteral("mailroom-2");
            copy.boot = QStringLiteral("9d1c0a52-0000-4000-8000-000000000002");
            copy.process = 4242;
            copy.processStart = 1;
            const QByteArray record = lockHolderRecord(copy);
            ASSERT_EQ(::write(theirs, record.constData(), record.size()), record.size());
        }
        EXPECT_EQ(dataFolderIsHeld(), c.held);
        EXPECT_EQ(m_told.size(), c.held ? 0 : 1);
        // Told as another computer's copy, not as a moved folder.
        EXPECT_EQ(dataFolderTakenByAnotherCopy(), !c.held);
        if (!c.held) {
            EXPECT_TRUE(dataFolderLostText().contains(QStringLiteral("on mailroom-2")))
                << dataFolderLostText().toStdString();
            EXPECT_FALSE(dataFolderLostText().contains(QStringLiteral("moved"))) << dataFolderLostText().toStdString();
        }
        if (c.held) {
            // The new file at the name is locked by this copy.
            EXPECT_TRUE(QFileInfo::exists(QString::fromLocal8Bit(path)));
            EXPECT_FALSE(lockableByAnother(path));
            EXPECT_TRUE(dataFolderIsHeld());
        }
        if (theirs >= 0)
            ::close(theirs);
        ::close(ours);
    }
}

// How many descriptors of this process name the file at the path, or a file
// removed from it.
int descriptorsNaming(const QByteArray &path)
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd"))
                                    .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        char target[4096];
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/self/fd/") + entry);
        const ssize_t length = ::readlink(link.constData(), target, sizeof(target) - 1);
        if (length <= 0)
            continue;
        const QByteArray named(target, int(length));
        count += named == path || named == path + " (deleted)";
    }
    return count;
}

// The data's lock file removed again and again (a sync tool rewriting it):
// each new file is locked through the one descriptor the claim recorded,
// which lets go of the removed one: 200 removals leave one descriptor on
// it, not 200, and the file at the name is the one locked.
TEST_F(DataFolderTest, ALockFileMadeAgainAndAgainKeepsOneDescriptor)
{
    const QString name = QStringLiteral("data.lock");
    const QByteArray path = QFile::encodeName(QDir(folder()).filePath(name));
    int ours = -1;
    ASSERT_NO_FATAL_FAILURE(claimDataLockFile(name, &ours));
    const QByteArray named = QFile::encodeName(QDir(QFileInfo(folder()).canonicalFilePath()).filePath(name));
    for (int removal = 0; removal < 200; ++removal) {
        ASSERT_EQ(::unlink(path.constData()), 0);
        ASSERT_TRUE(dataLockFileIsHeld()) << "removal " << removal;
    }
    EXPECT_EQ(descriptorsNaming(named), 1);
    EXPECT_FALSE(lockableByAnother(path));
    EXPECT_TRUE(m_told.isEmpty());
    ::close(ours);
}

// A program that only asks whether a copy runs (tolvanetool of another
// session, a second start) may make the removed lock file again and hold it
// shared for a moment: the look waits it out and locks the file; an asker
// is never another copy, not even one that holds it past that wait (the
// next look takes it).
TEST_F(DataFolderTest, AnAskerHoldingTheLockFileMadeAgainIsNeverAnotherCopy)
{
    const QString name = QStringLiteral("data.lock");
    const QByteArray path = QFile::encodeName(QDir(folder()).filePath(name));
    int ours = -1;
    ASSERT_NO_FATAL_FAILURE(claimDataLockFile(name, &ours));
    const auto askerMakesItAgain = [&path] {
        const int asker = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(asker, 0);
        EXPECT_EQ(::flock(asker, LOCK_SH | LOCK_NB), 0);
        return asker;
    };

    ASSERT_EQ(::unlink(path.constData()), 0);
    const int brief = askerMakesItAgain();
    std::thread lettingGo([brief] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(brief);
    });
    EXPECT_TRUE(dataLockFileIsHeld());
    lettingGo.join();
    EXPECT_TRUE(m_told.isEmpty());
    EXPECT_FALSE(lockableByAnother(path));

    ASSERT_EQ(::unlink(path.constData()), 0);
    const int lingering = askerMakesItAgain();
    EXPECT_TRUE(dataLockFileIsHeld());
    EXPECT_TRUE(dataFolderIsHeld());
    EXPECT_TRUE(m_told.isEmpty());
    ::close(lingering);
    EXPECT_TRUE(dataLockFileIsHeld());
    EXPECT_FALSE(lockableByAnother(path));
    EXPECT_TRUE(m_told.isEmpty());
    ::close(ours);
}

// The files of the data folder are written through the descriptor of the
// folder locked: a folder renamed away and another made at its path (or a
// copy renamed over it) between the look and the write, even between the new
// file's writing and its rename, leaves the file, its writer's turn and the
// folder's sync in the folder locked; files elsewhere are written by path.
TEST_F(DataFolderTest, TheDataFolderIsWrittenThroughItsDescriptorWhereverItWent)
{
    const QString file = QDir(folder()).filePath(QStringLiteral("mailinglog.plist"));
    const QString moved = beside(QStringLiteral("moved"));
    const struct {
        const char *name;
        bool duringTheWrite; // else before it
    } cases[] = {{"between the look and the write", false}, {"between the file's writing and its rename", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        ASSERT_TRUE(dataFolderIsHeld());
        ASSERT_TRUE(writtenInHeldDataFolder(file));
        EXPECT_FALSE(writtenInHeldDataFolder(beside(QStringLiteral("elsewhere.plist"))));
        const auto replace = [&] {
            ASSERT_TRUE(QDir().rename(folder(), moved));
            ASSERT_TRUE(QDir().mkdir(folder()));
        };
        QStringList syncedFolders;
        setSyncObserverForTesting([&](const QString &path, bool isFolder) {
            if (isFolder)
                syncedFolders << path;
        });
        QString error;
        bool ok = false;
        {
            // The writer's turn too: its lock file beside the file locked.
            if (!c.duringTheWrite)
                replace();
            const FileWriteTurn turn(file);
            EXPECT_FALSE(turn.refused());
            EXPECT_TRUE(turn.held());
            ok = writeFileDurably(
                file, {QByteArrayView("the new log")}, &error, nullptr,
                [&] {
                    if (c.duringTheWrite)
                        replace();
                    return true;
                },
                nullptr);
        }
        setSyncObserverForTesting(nullptr);
        EXPECT_TRUE(ok) << error.toStdString();
        QFile written(QDir(moved).filePath(QStringLiteral("mailinglog.plist")));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("the new log"));
        EXPECT_TRUE(QFileInfo::exists(QDir(moved).filePath(QStringLiteral("mailinglog.plist.lock"))));
        // No temporary file left, nothing at the path.
        EXPECT_EQ(QDir(moved).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("mailinglog.plist"), QStringLiteral("mailinglog.plist.lock")}));
        EXPECT_TRUE(QDir(folder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        EXPECT_EQ(syncedFolders, QStringList{applicationSupportLocation()});
        // Read back through the descriptor, and removed through it.
        EXPECT_TRUE(dataFileExists(file));
        const int fd = openDataFile(file, O_RDONLY);
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            ::close(fd);
        EXPECT_EQ(heldDataFolderLocation(), QDir(moved).absolutePath());
        EXPECT_TRUE(removeDataFile(file));
        EXPECT_FALSE(QFileInfo::exists(QDir(moved).filePath(QStringLiteral("mailinglog.plist"))));
        ASSERT_TRUE(QDir().rmdir(folder()));
        ASSERT_TRUE(QDir().rename(moved, folder()));
    }
}

} // namespace
