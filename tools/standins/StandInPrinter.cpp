#include "StandInPrinter.h"

#include "PrivateCupsd.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace {

// How long the printer goes on printing the jobs it holds once it is asked
// to stop.
constexpr int kFinishJobsMs = 30000;

const QRegularExpression &jobFileName()
{
    static const QRegularExpression name(QStringLiteral("^job-([1-9][0-9]{0,8})\\.pdf$"));
    return name;
}

} // namespace

int StandInPrinter::nextJobNumber(const QString &folder)
{
    int highest = 0;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        const QRegularExpressionMatch match = jobFileName().match(name);
        if (match.hasMatch())
            highest = std::max(highest, match.captured(1).toInt());
    }
    return highest + 1;
}

QString StandInPrinter::writeJob(const QString &folder, int *number, const QByteArray &pdf)
{
    // A file of that name (another run's piece, or one put there by hand)
    // is never replaced: the next number is taken.
    for (int tries = 0; tries < 1000; ++tries) {
        const QString path = QDir(folder).filePath(QStringLiteral("job-%1.pdf").arg((*number)++));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.write(pdf) == pdf.size() && file.flush())
                return path;
            return QString();
        }
        if (!file.exists())
            return QString(); // the folder cannot be written at all
    }
    return QString();
}

struct StandInPrinter::Parts {
    LoopbackPrinter device;
    PrivateCupsd scheduler;
    QTimer collector;
    qsizetype written = 0;
    int nextNumber = 1;
    QString folder;
    bool started = false;

    // Writes the jobs that arrived since the last look, numbered after the
    // pieces already in the folder (an earlier run's are kept).
    void collect()
    {
        const QList<QByteArray> jobs = device.received();
        for (; written < jobs.size(); ++written)
            writeJob(folder, &nextNumber, jobs[written]);
    }
};

StandInPrinter::StandInPrinter() : m(std::make_unique<Parts>()) {}

StandInPrinter::~StandInPrinter()
{
    // A job the program handed over just before it ended is printed, as a
    // printer's queue goes on after the program is gone: the scheduler is
    // given a while to send the jobs it holds to the device, and the device
    // to take them, before the jobs it took are written.
    if (m->started) {
        if (!m->scheduler.waitForUnfinishedJobs(kFinishJobsMs))
            qWarning("The demo's printer stops with jobs it could not print within %d s.", kFinishJobsMs / 1000);
        const int completed = m->scheduler.completedJobCount();
        if (completed > 0)
            m->device.waitForJobs(completed, 5000);
    }
    m->collect();
}

void StandInPrinter::setMaxJobs(int count) { m->scheduler.setMaxJobs(count); }

QString StandInPrinter::queueName() { return QStringLiteral("Tolvane_PDF"); }

QString StandInPrinter::serverSocket() const { return m->scheduler.socketPath(); }

bool StandInPrinter::start(const QString &folder, QString *error)
{
    m->folder = folder;
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    m->nextNumber = nextJobNumber(folder);
    if (!m->device.isListening()) {
        *error = QStringLiteral("the queue's loopback device could not listen");
        return false;
    }
    if (!m->scheduler.start(error) ||
        !m->scheduler.addQueue(queueName(), QStringLiteral("Tolvane PDF Folder"),
                               QStringLiteral("socket://127.0.0.1:%1").arg(m->device.port()), error))
        return false;
    QProcess lpadmin;
    lpadmin.setProcessChannelMode(QProcess::MergedChannels);
    lpadmin.start(QStringLiteral("/usr/sbin/lpadmin"),
                  {QStringLiteral("-h"), serverSocket(), QStringLiteral("-d"), queueName()});
    if (!lpadmin.waitForFinished(20000) || lpadmin.exitStatus() != QProcess::NormalExit || lpadmin.exitCode() != 0) {
        *error = QStringLiteral("lpadmin could not make the queue the default: ") +
            QString::fromLocal8Bit(lpadmin.readAll());
        return false;
    }
    QObject::connect(&m->collector, &QTimer::timeout, [parts = m.get()] { parts->collect(); });
    m->collector.start(500);
    m->started = true;
    return true;
}
