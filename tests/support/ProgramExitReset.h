#pragma once
// Forgets the stop a test asked for (ProgramExit.h) when the scope ends,
// however it ends (a failed assertion returns early too), so that the next
// test starts with the program not stopping.
#include "platform/ProgramExit.h"

namespace tolvane::test {

struct ProgramExitReset {
    ProgramExitReset() = default;
    ProgramExitReset(const ProgramExitReset &) = delete;
    ProgramExitReset &operator=(const ProgramExitReset &) = delete;
    ~ProgramExitReset() { resetProgramExitForTesting(); }
};

} // namespace tolvane::test
