/*
 * Maps anonymous buffers and asks the kernel for large pages over them. The advice only ever
 * covers whole large pages inside the given range. A mapping's start is moved up to a large page
 * boundary only while the system's transparent huge page setting is not "never".
 * largePageAlignedBuffer maps the size plus one large page, unmaps the head before the boundary
 * and gives the rest to a shared_ptr whose deleter unmaps it. Where MADV_HUGEPAGE is not defined,
 * advising does nothing.
 */
#include "platform/LargePages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

void adviseLargePages(const void *data, qsizetype size)
{
#ifdef MADV_HUGEPAGE
    if (!data || size < qsizetype(LargePageSize))
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // The start is rounded up and the end down to 2 MiB. With begin 0x1F0000 and size 0x500000,
    // first is 0x200000 and last is 0x600000, so 4 MiB are advised.
    const std::uintptr_t first = (begin + LargePageSize - 1) & ~(LargePageSize - 1);
    const std::uintptr_t last = (begin + std::uintptr_t(size)) & ~(LargePageSize - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

namespace {

// Whether the system gives large pages where a program asks for them.
bool largePagesGiven()
{
    // Read once per process; the static's initialization is thread-safe. The file marks the active
    // mode in brackets, and an unreadable file counts as not given.
    static const bool given = [] {
        char text[64] = {};
        const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // One byte is kept back so the zero-filled array stays terminated for strstr.
        const ssize_t read = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        return read > 0 && std::strstr(text, "[never]") == nullptr;
    }();
    return given;
}

} // namespace

PageAlignedBuffer largePageAlignedBuffer(qsizetype size)
{
    PageAlignedBuffer buffer;
    if (size <= 0)
        return buffer;
    // Room for the boundary, where large pages are given: what lies before
    // it is given back at once.
    const std::size_t room = largePagesGiven() ? LargePageSize : 0;
    const std::size_t length = std::size_t(size) + room;
    void *mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return buffer;
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    // If mmap returns 0x100000 with room 2 MiB, aligned is 0x200000 and the 1 MiB before it is
    // unmapped.
    const std::uintptr_t aligned = room == 0 ? begin : (begin + LargePageSize - 1) & ~(LargePageSize - 1);
    if (aligned > begin)
        ::munmap(mapped, aligned - begin);
    // Everything from aligned to the mapping's end, so the deleter unmaps exactly what is left.
    const std::size_t kept = length - (aligned - begin);
    buffer.data = reinterpret_cast<char *>(aligned);
    buffer.size = size;
    buffer.storage =
        std::shared_ptr<const void>(buffer.data, [kept](const void *at) { ::munmap(const_cast<void *>(at), kept); });
    if (room != 0)
        adviseLargePages(buffer.data, size);
    return buffer;
}
