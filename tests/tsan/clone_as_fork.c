// Preloaded into the tests of make test-tsan (LD_PRELOAD). GCC 12's
// ThreadSanitizer intercepts clone() as a fork and runs its after-fork code
// in the new process; Qt 6.4's QProcess starts programs with
// clone(CLONE_VM | CLONE_VFORK | CLONE_PIDFD), whose new process shares the
// caller's memory, so that code (which, when other threads run, turns off
// the checks and the ordering of the calling thread and marks the process
// as forked) runs on the test's own state. Here such a clone is made a
// fork(), ThreadSanitizer's fork interceptor sees it as one, and the pidfd
// the caller asked for is opened for the child; ThreadSanitizer treats
// vfork() the same way. Every other clone() goes on unchanged.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list ap;
    va_start(ap, arg);
    pid_t *parent_tid = va_arg(ap, pid_t *);
    void *tls = va_arg(ap, void *);
    pid_t *child_tid = va_arg(ap, pid_t *);
    va_end(ap);
    const int vforkLike = CLONE_VM | CLONE_VFORK;
    const int threadLike =
        CLONE_THREAD | CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_SETTID | CLONE_CHILD_CLEARTID;
    if ((flags & vforkLike) == vforkLike && !(flags & threadLike)) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(fn(arg));
        if (pid > 0 && (flags & CLONE_PIDFD)) {
            const int fd = (int)syscall(SYS_pidfd_open, pid, 0);
            if (fd < 0)
                return -1;
            *(int *)parent_tid = fd;
        }
        return pid;
    }
    typedef int (*CloneFunction)(int (*)(void *), void *, int, void *, ...);
    static CloneFunction next;
    if (!next)
        next = (CloneFunction)dlsym(RTLD_NEXT, "clone");
    return next(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
