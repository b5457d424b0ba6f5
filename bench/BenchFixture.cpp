#include "BenchFixture.h"

#include "mailinglog/QVMailingLog.h"
#include "platform/BinaryPropertyListWriter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace bench {

void ensureApplication()
{
    if (QApplication::instance())
        return;
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tolvane_bench";
    static char *argv[] = {name, nullptr};
    // Kept to the end of the process: its threads outlive the statics.
    new QApplication(argc, argv);
}

QString runFolder()
{
    static QTemporaryDir folder;
    return folder.path();
}

QString outputFolder()
{
    const QByteArray folder = qgetenv("TOLVANE_BENCH_DIR");
    return folder.isEmpty() ? runFolder() : QString::fromLocal8Bit(folder);
}

void useRunSupportFolder()
{
    if (std::getenv("TOLVANE_SUPPORT_DIR"))
        return;
    static QTemporaryDir support;
    ::setenv("TOLVANE_SUPPORT_DIR", QFile::encodeName(support.path()).constData(), 1);
}

QString generatedLogFile(const QString &path, int entries, const std::function<QVariantMap(int)> &entryAt)
{
    static std::set<QString> made;
    if (made.count(path))
        return path;
    const std::optional<QByteArray> bytes =
        encodeBinaryPropertyListArray(entries, [&](qsizetype i) { return entryAt(int(i)); });
    QFile file(path);
    if (!bytes || !file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size())
        return QString();
    made.insert(path);
    return path;
}

std::unique_ptr<QVMailingLog> openLogCopy(const QString &source, const QString &path)
{
    QFile::remove(path);
    if (source.isEmpty() || !QFile::copy(source, path))
        return nullptr;
    // On disk before the clock runs, so that the log's own sync does not
    // also write the copy.
    QFile copied(path);
    if (copied.open(QIODevice::ReadOnly))
        ::fsync(copied.handle());
    std::unique_ptr<QVMailingLog> log = QVMailingLog::logWithPath(path);
    if (copied.isOpen())
        ::posix_fadvise(copied.handle(), 0, 0, POSIX_FADV_DONTNEED);
    return log;
}

} // namespace bench
