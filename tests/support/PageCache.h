#pragma once
// What of a file lies in the page cache, for tests of files written past it.
#include "platform/LargePages.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace tolvane::test {

// Whether files in the folder are written past the page cache from a
// large-page buffer: its file system takes such writes and the system gives
// large pages.
inline bool takesDirectWrites(const QString &folder)
{
    const PageAlignedBuffer probe = largePageAlignedBuffer(1);
    if (reinterpret_cast<std::uintptr_t>(probe.data) % (std::uintptr_t(2) << 20) != 0)
        return false;
    const QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral("probe")));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_DIRECT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(name.constData());
    }
    return fd >= 0;
}

// How many of the file's pages in [from, to) are in the page cache.
inline qsizetype cachedPages(const QString &path, qsizetype from, qsizetype to)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const qsizetype page = ::sysconf(_SC_PAGESIZE);
    const qsizetype size = ::lseek(fd, 0, SEEK_END);
    void *map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return -1;
    std::vector<unsigned char> resident(size_t((size + page - 1) / page));
    qsizetype cached = -1;
    if (::mincore(map, size_t(size), resident.data()) == 0) {
        cached = 0;
        for (qsizetype i = from / page; i < (to + page - 1) / page; ++i)
            cached += resident[size_t(i)] & 1;
    }
    ::munmap(map, size_t(size));
    return cached;
}

} // namespace tolvane::test
