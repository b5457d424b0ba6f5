#include "platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QtDebug>

#include <atomic>

#include <sys/stat.h>

namespace {

struct ClaimedFolder {
    bool claimed = false;
    dev_t device = 0;
    ino_t inode = 0;
    QString path;
    // Read by the log reader's thread too (dataFolderStillAtPath).
    std::atomic<bool> lost = false;
    std::function<void(const QString &)> handler;
};

ClaimedFolder &claimed()
{
    static ClaimedFolder folder;
    return folder;
}

} // namespace

void recordClaimedDataFolder(int fd, const QString &path)
{
    ClaimedFolder &folder = claimed();
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        folder.claimed = false;
        return;
    }
    folder.claimed = true;
    folder.device = status.st_dev;
    folder.inode = status.st_ino;
    folder.path = path;
    folder.lost = false;
}

void forgetClaimedDataFolder()
{
    ClaimedFolder &folder = claimed();
    // A loss stays until the process ends: what the program writes on its
    // way out goes nowhere either.
    if (folder.lost)
        return;
    folder.claimed = false;
    folder.lost = false;
    folder.path.clear();
}

bool dataFolderClaimed() { return claimed().claimed; }

QString claimedDataFolderPath() { return claimed().claimed ? claimed().path : QString(); }

bool dataFolderStillAtPath()
{
    const ClaimedFolder &folder = claimed();
    if (!folder.claimed)
        return true;
    if (folder.lost)
        return false;
    // stat, not lstat: a symbolic link that names the locked folder still
    // names it; a folder gone, a file or another folder at the path does not.
    struct stat status {};
    if (::stat(QFile::encodeName(folder.path).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_dev == folder.device && status.st_ino == folder.inode;
}

bool dataFolderIsHeld(QString *error)
{
    ClaimedFolder &folder = claimed();
    if (dataFolderStillAtPath())
        return true;
    if (error)
        *error = dataFolderLostText();
    if (!folder.lost) {
        folder.lost = true;
        qWarning().noquote() << dataFolderLostText();
        if (folder.handler)
            folder.handler(folder.path);
    }
    return false;
}

bool dataFolderLost() { return claimed().lost; }

QString dataFolderLostText()
{
    return QStringLiteral("The data folder was moved or replaced while Tolvane ran, so nothing was charged or "
                          "written: %1. Quit Tolvane and open it again.")
        .arg(QDir::toNativeSeparators(claimed().path));
}

void setDataFolderLostHandler(std::function<void(const QString &folder)> handler)
{
    claimed().handler = std::move(handler);
}

void resetDataFolderForTesting()
{
    ClaimedFolder &folder = claimed();
    folder.lost = false;
    forgetClaimedDataFolder();
    folder.handler = nullptr;
}
