#pragma once
// Buffers of many megabytes that are filled once (the mailing log and its
// entries read at start-up) ask the system for large pages before they are
// first written: each small page costs a fault when it is first touched, and
// on a virtual machine those faults are most of the time spent filling the
// buffer. Only advice: where large pages are off or the range is too short,
// nothing changes.
#include <QByteArray>

// Advises large pages for the whole 2 MB pages inside [data, data + size).
void adviseLargePages(const void *data, qsizetype size);

// A buffer of `size` bytes, not yet written, advised as above (empty when
// size is not positive).
QByteArray largeUninitializedBuffer(qsizetype size);
