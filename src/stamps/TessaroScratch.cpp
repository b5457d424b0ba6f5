/*
 * Keeps each bought stamp as a binary property-list file in the scratch folder below the
 * application-support folder, and reads, orders, moves and removes those files. writeScratchFile
 * builds the dictionary and writes it durably under the response's piece count, numbering later
 * files with the same count. markLogEntriesWritten rereads files and rewrites only those whose
 * owed flag is set. readScratchFolder takes names from scratchFileNames and decodes each file's
 * bytes through scratchStampFromData. setAsideScratchFile and holdUnloggedScratchFile share
 * moveIntoFolder, which syncs both folders after the rename, and expireOldPostage walks the whole
 * Pellmark tree but deletes only old PDF files.
 */
#include "stamps/TessaroScratch.h"

#include "platform/DurableFile.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "services/QVRHOResponse.h"
#include "services/QVRHOStampIndiciumRequest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace tessaro {

namespace {

// Compared against QFileInfo::suffix, the text after the last dot, so "12 2.tolvanestamp" matches
// as well as "12.tolvanestamp".
const QString kScratchExtension = QStringLiteral("tolvanestamp");
const QString kLogEntryOwedKey = QStringLiteral("logEntryOwed");
const QString kIntentIDKey = QStringLiteral("intentID");
// 259200 is 3 × 24 × 3600 seconds, three days.
constexpr qint64 kPdfCopyLifetimeSeconds = 259200;
// 1 << 20 is 1,048,576 bytes; larger files are neither decoded nor rewritten.
constexpr qint64 kLargestScratchFile = 1 << 20;

// The piece count a scratch file's name begins with (0 when none).
quint64 leadingNumber(const QString &name)
{
    qsizetype digits = 0;
    // Only ASCII digits are counted, since isDigit also accepts other scripts' digits that
    // toULongLong would not parse.
    while (digits < name.size() && name[digits].isDigit() && name[digits].unicode() < 128)
        ++digits;
    // At most 19 digits are kept so the value fits in quint64; a name with no leading digit takes
    // an empty prefix, which converts to 0.
    return name.left(std::min<qsizetype>(digits, 19)).toULongLong();
}

bool isDirectory(const QString &path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

} // namespace

QString tessaroSubPath() { return QStringLiteral("Pellmark/"); }

QString pellmarkPath()
{
    const QString support = applicationSupportDirectory();
    if (support.isEmpty())
        return QString();
    // chopped(1) drops the slash that tessaroSubPath ends with, e.g. "…/support/Pellmark/" becomes
    // "…/support/Pellmark".
    return QDir(support).filePath(tessaroSubPath()).chopped(1);
}

QString scratchPath()
{
    const QString pellmark = pellmarkPath();
    // An empty parent stays empty, because QDir with an empty path would resolve "scratch" against
    // the current directory.
    return pellmark.isEmpty() ? QString() : QDir(pellmark).filePath(QStringLiteral("scratch"));
}

QString damagedScratchPath()
{
    const QString scratch = scratchPath();
    return scratch.isEmpty() ? QString() : QDir(scratch).filePath(QStringLiteral("damaged"));
}

QString unloggedScratchPath()
{
    const QString scratch = scratchPath();
    return scratch.isEmpty() ? QString() : QDir(scratch).filePath(QStringLiteral("unlogged"));
}

namespace {

// Makes the folder and the missing ones above it; false with the system's
// reason (a file in the way is named).
bool makeFolder(const QString &folder, QString *error)
{
    if (isDirectory(folder))
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    // The recursion stops at the root, whose absolutePath is itself.
    if (parent != folder && !makeFolder(parent, error))
        return false;
    // A failed mkdir still succeeds if a folder now exists, for example one made by another
    // process meanwhile.
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0 || isDirectory(folder))
        return true;
    // errno is saved at once, before later calls can overwrite it.
    const int failure = errno;
    if (error)
        *error = failure == EEXIST ? QStringLiteral("\"%1\" is a file, not a folder").arg(folder)
                                   : QStringLiteral("\"%1\": %2").arg(folder, qt_error_string(failure));
    return false;
}

} // namespace

bool makeScratchFolder()
{
    const QString scratch = scratchPath();
    // mkpath alone is not trusted; the result is checked to be a directory.
    return !scratch.isEmpty() && QDir().mkpath(scratch) && isDirectory(scratch);
}

QString writeScratchFile(const QVRHOStampIndiciumRequest &request, const QVRHOResponse &response, QString *error,
                         ScratchLogEntry logEntry, const QString &intentID)
{
    const QString folder = scratchPath();
    QString why;
    if (folder.isEmpty() || !makeFolder(folder, &why)) {
        // why stays empty when there is no application-support folder, so the shorter message is
        // used.
        if (error)
            *error = why.isEmpty() ? QStringLiteral("The folder for unprinted stamps cannot be made.")
                                   : QStringLiteral("The folder for unprinted stamps cannot be made: %1.").arg(why);
        return QString();
    }
    QVariantMap archive{{QStringLiteral("version"), ScratchFormatVersion},
                        {QStringLiteral("request"), request.encodeWithCoder()},
                        {QStringLiteral("theResponse"), response.encodeWithCoder()},
                        {kLogEntryOwedKey, logEntry == ScratchLogEntry::Owed}};
    if (!intentID.isEmpty())
        archive.insert(kIntentIDKey, intentID);
    // The encoder's reason, if any, is passed straight to *error.
    const std::optional<QByteArray> data = writeBinaryPropertyList(archive, error);
    if (!data)
        return QString();

    const QString base = QString::number(response.piececount());
    QString path = QDir(folder).filePath(base + QLatin1Char('.') + kScratchExtension);
    // For piece count 12 with "12.tolvanestamp" present, the next names tried are "12
    // 2.tolvanestamp", "12 3.tolvanestamp", and so on until one is free.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(kScratchExtension));
    return writeFileDurably(path, *data, error) ? path : QString();
}

bool markLogEntriesWritten(const QStringList &paths)
{
    bool all = true;
    for (const QString &path : paths) {
        QFile file(path);
        // An unopenable or oversized file counts as a failure but does not stop the remaining
        // paths.
        if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestScratchFile) {
            all = false;
            continue;
        }
        const std::optional<QVariant> root = readPropertyList(file.readAll());
        file.close();
        if (!root || root->typeId() != QMetaType::QVariantMap) {
            all = false;
            continue;
        }
        QVariantMap archive = root->toMap();
        // Files without the key or already false are left untouched and are not failures.
        if (!archive.value(kLogEntryOwedKey).toBool())
            continue;
        archive.insert(kLogEntryOwedKey, false);
        const std::optional<QByteArray> data = writeBinaryPropertyList(archive);
        if (!data || !writeFileDurably(path, *data, nullptr))
            all = false;
    }
    return all;
}

QStringList scratchFileNames(const QString &folder)
{
    if (!isDirectory(folder))
        return {};
    QStringList names;
    // Hidden is included so dot-files with the extension are listed too.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        if (entry.suffix() == kScratchExtension)
            names << entry.fileName();
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const quint64 x = leadingNumber(a), y = leadingNumber(b);
        // Numeric order puts "9.tolvanestamp" before "10.tolvanestamp", which plain text order
        // would reverse; equal counts fall back to comparing names.
        return x != y ? x < y : a < b;
    });
    return names;
}

std::optional<ScratchStamp> scratchStampFromData(const QByteArray &data)
{
    const std::optional<QVariant> root = readPropertyList(data);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap archive = root->toMap();
    // Files of earlier builds carry no version; a later format is not
    // guessed at.
    if (archive.contains(QStringLiteral("version"))) {
        const QVariant version = archive.value(QStringLiteral("version"));
        bool isNumber = false;
        const qlonglong number = version.toLongLong(&isNumber);
        // A string is rejected explicitly because toLongLong would also convert text such as "1";
        // any number outside 1 through ScratchFormatVersion is refused.
        if (version.typeId() == QMetaType::QString || !isNumber || number < 1 || number > ScratchFormatVersion)
            return std::nullopt;
    }
    const QVariant request = archive.value(QStringLiteral("request"));
    const QVariant response = archive.value(QStringLiteral("theResponse"));
    // Both must be dictionaries before the decoders are given them.
    if (request.typeId() != QMetaType::QVariantMap || response.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    ScratchStamp stamp;
    stamp.request = QVRHOStampIndiciumRequest::initWithCoder(request.toMap());
    stamp.response = QVRHOResponse::initWithCoder(response.toMap());
    if (!stamp.request || !stamp.response)
        return std::nullopt;
    const QVariant owed = archive.value(kLogEntryOwedKey);
    // Only a true boolean counts; a number or text under the key reads as owing nothing.
    stamp.logEntryOwed = owed.typeId() == QMetaType::Bool && owed.toBool();
    const QVariant intent = archive.value(kIntentIDKey);
    // An intent that is not text is ignored, leaving intentID empty.
    if (intent.typeId() == QMetaType::QString)
        stamp.intentID = intent.toString();
    return stamp;
}

QList<ScratchStamp> readScratchFolder(const QString &folder, QStringList *unreadable)
{
    QList<ScratchStamp> stamps;
    for (const QString &name : scratchFileNames(folder)) {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        // A scratch file is a few kilobytes; anything far larger is no stamp.
        std::optional<ScratchStamp> stamp;
        // The size is checked before opening; a missing file reports size 0 and then fails to
        // open, so it lands in *unreadable.
        if (file.size() <= kLargestScratchFile && file.open(QIODevice::ReadOnly))
            stamp = scratchStampFromData(file.readAll());
        if (stamp) {
            // The path is set here because scratchStampFromData sees only bytes.
            stamp->path = path;
            stamps.append(*stamp);
        } else if (unreadable) {
            unreadable->append(path);
        }
    }
    return stamps;
}

namespace {

// Moves the file into the folder (made when missing) under its own name, or
// "<name> 2", "<name> 3", ... when that is taken; the new path or empty.
QString moveIntoFolder(const QString &path, const QString &folder)
{
    const QFileInfo source(path);
    // Fails without moving when the source is gone or the folder cannot be made.
    if (folder.isEmpty() || !source.exists() || !QDir().mkpath(folder) || !isDirectory(folder))
        return QString();
    const QString base = source.completeBaseName();
    // For "12 2.tolvanestamp" the base is "12 2" and the suffix ".tolvanestamp", so a clash gives
    // "12 2 2.tolvanestamp".
    const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
    QString target = QDir(folder).filePath(source.fileName());
    // A dangling symbolic link fails exists() but still holds the name, so it is also skipped.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = QDir(folder).filePath(QStringLiteral("%1 %2%3").arg(base).arg(n).arg(suffix));
    // On failure the file stays at its old path and empty is returned.
    if (!QFile::rename(path, target))
        return QString();
    // Both folders' entries changed: keep the move on disk.
    syncFolder(folder);
    syncFolder(source.absolutePath());
    return target;
}

} // namespace

QString setAsideScratchFile(const QString &path) { return moveIntoFolder(path, damagedScratchPath()); }

QString holdUnloggedScratchFile(const QString &path) { return moveIntoFolder(path, unloggedScratchPath()); }

bool removeScratchFiles(const QStringList &paths)
{
    bool all = true;
    for (const QString &path : paths)
        if (QFileInfo::exists(path) && !QFile::remove(path))
            all = false;
    return all;
}

bool removeScratchFolder()
{
    const QString scratch = scratchPath();
    if (scratch.isEmpty())
        return false;
    // This also deletes the damaged and unlogged folders, which lie inside scratch.
    return QDir(scratch).removeRecursively();
}

int expireOldPostage(const QDateTime &now)
{
    const QString pellmark = pellmarkPath();
    if (!isDirectory(pellmark))
        return 0;
    int removed = 0;
    QDirIterator walk(pellmark, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        // Symbolic links are skipped, and so are files of any other suffix, including scratch
        // files in the subfolders.
        if (entry.suffix() != QLatin1String("pdf") || entry.isSymLink())
            continue;
        // secsTo is positive for past times: a file modified 259,201 seconds before now is
        // removed, one exactly three days old is kept; failed removals are not counted.
        if (entry.lastModified().secsTo(now) > kPdfCopyLifetimeSeconds && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

} // namespace tessaro
