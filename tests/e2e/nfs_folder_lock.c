// Preloaded into the program by a walk (LD_PRELOAD): an exclusive lock on a
// folder is refused with EBADF, as the Linux NFS client refuses it on a
// folder open read-only (it grants an exclusive lock only on a file open for
// writing); every other lock is the C library's.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>

int flock(int fd, int operation)
{
    static int (*real)(int, int);
    if (!real) {
        void *symbol = dlsym(RTLD_NEXT, "flock");
        memcpy(&real, &symbol, sizeof real);
    }
    struct stat status;
    if ((operation & LOCK_EX) && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EBADF;
        return -1;
    }
    return real(fd, operation);
}
