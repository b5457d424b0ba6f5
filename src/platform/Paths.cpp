#include "platform/Paths.h"

#include "platform/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QThread>
#include <QtGlobal>

QString applicationSupportLocation()
{
    QString path = qEnvironmentVariable("TOLVANE_SUPPORT_DIR");
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return path.isEmpty() ? QString() : QDir::cleanPath(QDir(path).absolutePath());
}

QString applicationSupportDirectory()
{
    const QString path = applicationSupportLocation();
    if (path.isEmpty()) {
        qWarning("No application-support folder is known.");
        return QString();
    }
    // Once this copy claimed its folder, the folder is never made again by
    // its path: a folder missing or another one there is the one locked
    // moved, removed or replaced (DataFolder.h), and nothing is written.
    // The loss is told from the main thread only.
    if (dataFolderClaimed() && path == claimedDataFolderPath()) {
        const QCoreApplication *application = QCoreApplication::instance();
        const bool mainThread = application && QThread::currentThread() == application->thread();
        return (mainThread ? dataFolderIsHeld() : dataFolderStillAtPath()) ? path : QString();
    }
    if (!QDir().mkpath(path)) {
        qWarning("The application-support folder %s could not be created.", qPrintable(path));
        return QString();
    }
    return path;
}
