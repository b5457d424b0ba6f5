#pragma once
// Processes that do the same thing at the same moment: copies of the
// program writing one file at once.
#include <QList>

#include <cerrno>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace tolvane::test {

// Forks that many processes, lets them go together and waits for them;
// each runs body with its number (from 0) and ends with its answer as its
// exit status. True when every one ended with 0.
inline bool runProcessesAtOnce(int processes, const std::function<int(int)> &body)
{
    int start[2];
    if (::pipe(start) != 0)
        return false;
    QList<pid_t> children;
    for (int n = 0; n < processes; ++n) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(start[1]);
            // Let go when the parent closes its end of the pipe.
            char go = 0;
            while (::read(start[0], &go, 1) < 0 && errno == EINTR) {}
            ::_exit(body(n));
        }
        if (child > 0)
            children.append(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    bool succeeded = children.size() == processes;
    for (const pid_t child : std::as_const(children)) {
        int status = 0;
        const bool ended = ::waitpid(child, &status, 0) == child;
        succeeded = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 && succeeded;
    }
    return succeeded;
}

} // namespace tolvane::test
