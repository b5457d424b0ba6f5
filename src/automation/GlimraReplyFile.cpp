#include "automation/GlimraReplyFile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool writeAll(int fd, const QByteArray &bytes, qint64 offset)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + written, size_t(bytes.size() - written), off_t(offset + written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// Writes the bytes to a new file beside the path (synced when asked) and
// renames it over the path; the new file's descriptor, or -1 (nothing left
// behind) when the path is no regular file or new name in an existing
// folder, or a step failed.
int replaceKeepingDescriptor(const QString &path, const QByteArray &bytes, bool sync)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat existing {};
    mode_t mode = 0644;
    if (::lstat(target.constData(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            return -1;
        mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        return -1;
    }
    const QFileInfo info(path);
    struct stat folder {};
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return -1;
    QByteArray temporary =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return -1;
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes, 0);
    if (ok && sync)
        ok = ::fsync(fd) == 0;
    if (ok)
        ok = ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        ::close(fd);
        ::unlink(temporary.constData());
        return -1;
    }
    return fd;
}

} // namespace

QVGlimraReplyFile::QVGlimraReplyFile(QString path, QByteArray head, QByteArray tail)
    : m_path(std::move(path)), m_head(std::move(head)), m_tail(std::move(tail))
{}

QVGlimraReplyFile::~QVGlimraReplyFile() { finish(); }

bool QVGlimraReplyFile::append(const QByteArray &element)
{
    if (m_failed)
        return false;
    if (m_fd < 0) {
        m_fd = replaceKeepingDescriptor(m_path, m_head + element + m_tail, false);
        m_failed = m_fd < 0;
        m_tailOffset = m_head.size() + element.size();
        return !m_failed;
    }
    // The element goes where the closing tag began; the tag follows it. The
    // file only grows, so nothing is left over past the new tag.
    if (!writeAll(m_fd, element + m_tail, m_tailOffset)) {
        m_failed = true;
        return false;
    }
    m_tailOffset += element.size();
    return true;
}

bool QVGlimraReplyFile::finish()
{
    if (m_fd < 0) {
        const bool nothingFailed = !m_failed;
        m_failed = true;
        return nothingFailed;
    }
    bool ok = ::fsync(m_fd) == 0;
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    m_failed = m_failed || !ok;
    // Nothing more is written after the end.
    const bool result = !m_failed;
    m_failed = true;
    return result;
}

bool QVGlimraReplyFile::writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    const int fd = replaceKeepingDescriptor(path, bytes, true);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}
