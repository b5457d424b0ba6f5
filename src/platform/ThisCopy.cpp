#include "platform/ThisCopy.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <mutex>

#include <unistd.h>

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

struct ProcessStatus {
    bool found = false;
    char state = 0;
    qint64 start = 0;
};

ProcessStatus statusOf(qint64 process)
{
    ProcessStatus status;
    const QByteArray stat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(process));
    // The fields after the command's name, which stands in parentheses and
    // may hold anything: the state is the 3rd field, the start the 22nd.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return status;
    const QList<QByteArray> fields = stat.mid(end + 1).simplified().split(' ');
    status.found = !fields.isEmpty() && !fields.at(0).isEmpty();
    status.state = status.found ? fields.at(0).at(0) : 0;
    status.start = fields.size() > 19 ? fields.at(19).toLongLong() : 0;
    return status;
}

} // namespace

CopyIdentity thisCopy()
{
    // Made again in a process forked since (its own id and start).
    static std::mutex made;
    static CopyIdentity copy;
    const std::lock_guard<std::mutex> lock(made);
    if (copy.process != ::getpid()) {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            copy.computer = oneLine(QString::fromLocal8Bit(host));
        copy.boot = oneLine(QString::fromLatin1(readSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id"))));
        copy.process = ::getpid();
        copy.processStart = statusOf(copy.process).start;
    }
#ifdef TOLVANE_TEST_HOOKS
    const QString computer = qEnvironmentVariable("TOLVANE_TEST_COMPUTER_NAME");
    if (!computer.isEmpty()) {
        CopyIdentity other = copy;
        other.computer = oneLine(computer);
        return other;
    }
#endif
    return copy;
}

bool copyProcessRuns(qint64 process, qint64 processStart)
{
    if (process <= 0)
        return false;
    const ProcessStatus status = statusOf(process);
    if (!status.found)
        // No such process, or one whose status may not be read here (a
        // /proc that hides other users' processes): asked of the system.
        return ::kill(pid_t(process), 0) == 0 || errno == EPERM;
    if (status.state == 'Z' || status.state == 'X' || status.state == 'x')
        return false;
    return status.start == 0 || processStart == 0 || status.start == processStart;
}
