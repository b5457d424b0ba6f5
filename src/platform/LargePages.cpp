#include "platform/LargePages.h"

#include <sys/mman.h>

#include <cstdint>

void adviseLargePages(const void *data, qsizetype size)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    if (!data || size < qsizetype(kLargePage))
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (begin + std::uintptr_t(size)) & ~(kLargePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

QByteArray largeUninitializedBuffer(qsizetype size)
{
    if (size <= 0)
        return QByteArray();
    QByteArray buffer(size, Qt::Uninitialized);
    adviseLargePages(buffer.constData(), size);
    return buffer;
}
