#pragma once
// Buffers of many megabytes that are filled once (the mailing log and its
// entries read at start-up) ask the system for large pages before they are
// first written: each small page costs a fault when it is first touched, and
// on a virtual machine those faults are most of the time spent filling the
// buffer. Only advice: where large pages are off or the range is too short,
// nothing changes.
#include <QByteArray>

#include <memory>

#include <cstdint>

// The size of a large page (and the boundary large pages start on).
inline constexpr std::uintptr_t LargePageSize = std::uintptr_t(2) << 20;

// Advises large pages for the whole large pages inside [data, data + size).
void adviseLargePages(const void *data, qsizetype size);

// A buffer of `size` bytes, not yet written, of memory mapped for it alone.
// Where the system gives large pages, its first byte lies on a large page's
// boundary and it is advised as above before it is first touched (so that
// a file read into it can be written back past the page cache,
// DurableFile.h: a device takes large pages in few pieces); elsewhere it
// starts on a page. `storage` holds the memory for as long as it or a copy
// of it is kept; `data` is where the bytes go (a view of them is
// QByteArray::fromRawData(data, n)). Empty when size is not positive or no
// memory is left.
struct PageAlignedBuffer {
    std::shared_ptr<const void> storage;
    char *data = nullptr;
    qsizetype size = 0;
};
PageAlignedBuffer largePageAlignedBuffer(qsizetype size);
