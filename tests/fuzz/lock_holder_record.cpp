// The data's lock file's record over any bytes a file on a share may hold
// (written by another computer's copy, or by anything else): a record read
// names a computer and a process, and is read again as the same holder once
// written back.
#include "FuzzSupport.h"
#include "platform/LockHolder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<LockHolder> holder = lockHolderOf(bytes);
    if (!holder)
        return 0;
    if (holder->process <= 0)
        std::abort();
    // Written back, the same holder; a computer or boot with a line break
    // cannot be written as one line, and is no holder a copy writes.
    if (holder->computer.contains(QLatin1Char('\n')) || holder->boot.contains(QLatin1Char('\n')))
        std::abort();
    const std::optional<LockHolder> again = lockHolderOf(lockHolderRecord(*holder));
    if (!again || !again->sameProcess(*holder) || again->refreshes != holder->refreshes)
        std::abort();
    return 0;
}
