/*
 * Keeps freed large blocks in the glibc heap and hands free heap memory back after a quiet spell:
 * the thresholds are set once, and each call restarts one shared single-shot timer whose timeout
 * runs malloc_trim.
 */
#include "platform/HeapRetention.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void retainLargeBlocksInHeap()
{
#if defined(__GLIBC__)
    static std::once_flag thresholds;
    std::call_once(thresholds, [] {
        // Setting either fixes both: glibc then stops moving them by itself.
        mallopt(M_MMAP_THRESHOLD, int(kHeapRetainedBlock));
        mallopt(M_TRIM_THRESHOLD, int(kHeapRetainedTop));
    });
#endif
}

void releaseFreeHeapWhenIdle(std::chrono::milliseconds after)
{
#if defined(__GLIBC__)
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    static QPointer<QTimer> release;
    if (!release) {
        release = new QTimer(app);
        release->setSingleShot(true);
        QObject::connect(release, &QTimer::timeout, [] { malloc_trim(0); });
    }
    // Restarting pushes the trim back, so a run of pages trims once, after the last.
    release->start(after);
#else
    (void)after;
#endif
}
