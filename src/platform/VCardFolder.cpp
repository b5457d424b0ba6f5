/*
 * Finds the folder of vCard files, either from a user default or under the application support
 * directory, and lists, reads, writes and opens the cards in it. Names given by callers must pass
 * isPlainFileName, so they stay inside the folder. Reads are limited to regular files of at most
 * kMaximumCardFileSize. Writes go through QSaveFile and post the database-changed notification.
 * Listing the folder sets a single inotify watch on it, and readChanges drains the kernel's
 * events, then posts the externally-changed notification once for each batch.
 */
#include "platform/VCardFolder.h"

#include "platform/BoundedFileRead.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QUrl>

#include <sys/inotify.h>
#include <unistd.h>

VCardFolder &VCardFolder::sharedFolder()
{
    // Allocated once and never deleted, so it outlives every static destructor that runs at exit.
    static VCardFolder *folder = new VCardFolder;
    return *folder;
}

// The user default wins. Otherwise the default name under the support directory is used, and an
// earlier "Contacts" directory, if it is a real directory rather than a link, is renamed to it the
// first time the new name is missing. The folder is created if needed, and an empty string means
// it could not be.
QString VCardFolder::folderPath() const
{
    QString path = UserDefaults::standardUserDefaults().stringForKey(VCardFolderDefaultsKey);
    if (path.isEmpty()) {
        const QString support = applicationSupportDirectory();
        if (support.isEmpty())
            return QString();
        path = QDir(support).filePath(VCardFolderDefaultName);
        const QString earlier = QDir(support).filePath(QStringLiteral("Contacts"));
        if (!QFileInfo::exists(path) && QFileInfo(earlier).isDir() && !QFileInfo(earlier).isSymLink())
            QDir().rename(earlier, path);
    }
    if (!QDir().mkpath(path))
        return QString();
    return QDir(path).absolutePath();
}

QList<VCardFolder::CardFile> VCardFolder::cardFiles()
{
    QList<CardFile> files;
    const QString folder = folderPath();
    if (folder.isEmpty())
        return files;
    // Re-arming is cheap when the same folder is already watched, so each listing makes sure
    // changes will be reported.
    watch(folder);
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.vcf"), QStringLiteral("*.VCF")},
                                                             QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // The name filters may match other case mixes, so the suffix is checked again,
        // case-insensitively, along with the listed size.
        if (entry.suffix().compare(QLatin1String("vcf"), Qt::CaseInsensitive) != 0 ||
            entry.size() > kMaximumCardFileSize)
            continue;
        // Read only as a regular file within the limit: a name swapped for
        // a FIFO or a device since the listing never blocks the reader.
        if (const std::optional<QByteArray> data =
                readRegularFileAtMost(entry.absoluteFilePath(), kMaximumCardFileSize))
            files.append({entry.fileName(), *data});
    }
    return files;
}

// Checks the name and suffix like cardFiles does, but sets no watch.
std::optional<VCardFolder::CardFile> VCardFolder::cardFile(const QString &fileName)
{
    const QString folder = folderPath();
    if (folder.isEmpty() || !isPlainFileName(fileName) ||
        QFileInfo(fileName).suffix().compare(QLatin1String("vcf"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const std::optional<QByteArray> data = readRegularFileAtMost(QDir(folder).filePath(fileName), kMaximumCardFileSize);
    if (!data)
        return std::nullopt;
    return CardFile{fileName, *data};
}

QString VCardFolder::meCardFileName() const
{
    return UserDefaults::standardUserDefaults().stringForKey(VCardFolderMeCardDefaultsKey);
}

// Rejects empty names, "." and "..", both kinds of slash and NUL, so "../x.vcf" fails while
// "a..b.vcf" passes.
bool VCardFolder::isPlainFileName(const QString &fileName)
{
    return !fileName.isEmpty() && fileName != QLatin1String(".") && fileName != QLatin1String("..") &&
        !fileName.contains(QLatin1Char('/')) && !fileName.contains(QLatin1Char('\\')) && !fileName.contains(QChar(0));
}

// Slashes, backslashes and control characters become '-', and leading dots are removed so the name
// is never hidden: "a/b" gives "a-b" and "..x" gives "x".
QString VCardFolder::safeFileName(const QString &name)
{
    QString safe;
    for (const QChar c : name) {
        const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control;
        safe += unsafe ? QLatin1Char('-') : c;
    }
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    return safe;
}

// For "Ann", when "Ann.vcf" and "Ann 2.vcf" exist, the result is "Ann 3.vcf". A blank or
// all-unsafe name falls back to "Card", and the base is cut to 200 characters before any number is
// added.
QString VCardFolder::proposedFileName(const QString &name) const
{
    QString base = safeFileName(name.trimmed()).trimmed();
    if (base.isEmpty())
        base = QStringLiteral("Card");
    base = base.left(200);
    const QDir folder(folderPath());
    QString candidate = base + QStringLiteral(".vcf");
    for (int n = 2; folder.exists(candidate); ++n)
        candidate = QStringLiteral("%1 %2.vcf").arg(base).arg(n);
    return candidate;
}

bool VCardFolder::writeCardFile(const QString &fileName, const QByteArray &data, QString *error)
{
    const QString folder = folderPath();
    if (folder.isEmpty() || !isPlainFileName(fileName)) {
        if (error)
            *error = QStringLiteral("\u201c%1\u201d is not a file name of the address book folder.").arg(fileName);
        return false;
    }
    // QSaveFile writes a temporary file and replaces the target only on commit, so a failed write
    // leaves the old card whole.
    QSaveFile file(QDir(folder).filePath(fileName));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    NotificationCenter::defaultCenter().post(kABDatabaseChangedNotification);
    return true;
}

bool VCardFolder::openCardFile(const QString &fileName)
{
    const QString folder = folderPath();
    if (folder.isEmpty() || !isPlainFileName(fileName))
        return false;
    const QString path = QDir(folder).filePath(fileName);
    if (!QFileInfo(path).isFile())
        return false;
    return openUrl(QUrl::fromLocalFile(path));
}

// The notifier is made once; a later call with another folder moves the single watch there.
void VCardFolder::watch(const QString &folder)
{
    // One kernel watch on the folder sees its files added, removed, renamed
    // and written in place (a watch per file did the same for each of
    // thousands of cards, and Qt's watcher adds each in time that grows with
    // those it holds).
    if (m_inotify < 0) {
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotify < 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(m_inotify, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readChanges(); });
    }
    if (m_watched == folder && m_watch >= 0)
        return;
    if (m_watch >= 0)
        ::inotify_rm_watch(m_inotify, m_watch);
    constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    m_watch = ::inotify_add_watch(m_inotify, QFile::encodeName(folder).constData(), kChanges);
    // A failed add leaves no watched folder, so the next listing tries again.
    m_watched = m_watch >= 0 ? folder : QString();
}

// The descriptor is non-blocking, so read returns -1 once the queue is empty and the loop ends.
void VCardFolder::readChanges()
{
    // Every event waiting is read; one notification for them all.
    alignas(struct inotify_event) char buffer[16 * 1024];
    bool changed = false;
    for (;;) {
        const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            // An IN_IGNORED event alone, sent when a watch goes away, is not a change to the
            // cards.
            if (event->wd == m_watch && !(event->mask & IN_IGNORED))
                changed = true;
            if (event->wd == m_watch && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
                // The folder itself went: watched again when next read.
                m_watch = -1;
                m_watched.clear();
            }
            // Each record is a fixed header followed by len bytes of name, so the next record
            // starts after both.
            at += ssize_t(sizeof(struct inotify_event)) + ssize_t(event->len);
        }
    }
    if (changed)
        folderChanged();
}

// The notification has no sender, unlike the one writeCardFile posts for its own writes.
void VCardFolder::folderChanged()
{
    NotificationCenter::defaultCenter().post(kABDatabaseChangedExternallyNotification);
}
