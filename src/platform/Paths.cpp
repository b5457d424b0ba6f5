#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>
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
    if (!QDir().mkpath(path)) {
        qWarning("The application-support folder %s could not be created.", qPrintable(path));
        return QString();
    }
    return path;
}
