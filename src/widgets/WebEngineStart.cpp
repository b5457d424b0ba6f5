/*
 * Predicts whether Qt WebEngine will refuse to start by gathering this process's conditions and
 * turning them into one alert text. currentWebEngineStartConditions collects the conditions, the
 * one-argument webEngineStartProblem checks them in a fixed order, and the no-argument form keeps
 * its answer for the process. While a testing override is set, it replaces the gathered conditions
 * in both and bypasses the kept answer.
 */
#include "widgets/WebEngineStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

#include <cerrno>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::optional<WebEngineStartConditions> &conditionsForTesting()
{
    static std::optional<WebEngineStartConditions> conditions;
    return conditions;
}

bool sandboxDisabled()
{
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return true;
    QStringList flags;
    // The variable replaces the program's arguments rather than adding to them; the arguments skip
    // the program name, and with no application object only the variable can give flags.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    else if (QCoreApplication::instance())
        flags = QCoreApplication::arguments().mid(1);
    return flags.contains(QLatin1String("--no-sandbox"));
}

// Whether a child of this process may make the namespaces of the engine's
// sandbox (the child does nothing else and ends at once).
bool userNamespacesAllowed()
{
    const pid_t child = ::fork();
    if (child < 0)
        return true; // nothing known: the engine is let try
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    // The wait is retried on EINTR; any other failure leaves the answer unknown, so the engine is
    // let try.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return true;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

QString webEngineStartProblem(const WebEngineStartConditions &conditions)
{
    if (conditions.helperProgram.isEmpty())
        return QStringLiteral("The web engine's helper program QtWebEngineProcess is not installed (looked for in "
                              "%1). Install the Qt WebEngine package of your system.")
            .arg(conditions.helperSearched);
    // A missing helper is reported even with the sandbox off, while an off sandbox hides both the
    // root and the namespace problems.
    if (conditions.sandboxDisabled)
        return QString();
    if (conditions.root)
        return QStringLiteral("Tolvane runs as root (the superuser), and its web engine does not run as root with "
                              "its sandbox on. Start Tolvane as an ordinary user.");
    if (!conditions.userNamespaces)
        return QStringLiteral("The web engine's sandbox cannot start: this system does not let programs make the "
                              "user namespaces it is made of.");
    return QString();
}

WebEngineStartConditions currentWebEngineStartConditions()
{
    if (conditionsForTesting())
        return *conditionsForTesting();
    WebEngineStartConditions conditions;
    conditions.root = ::geteuid() == 0;
    conditions.sandboxDisabled = sandboxDisabled();
    // Root or an off sandbox makes the namespace answer moot; the || stops before
    // userNamespacesAllowed, so no child process is started then.
    conditions.userNamespaces = conditions.root || conditions.sandboxDisabled || userNamespacesAllowed();
    const QString name = QStringLiteral("QtWebEngineProcess");
    QStringList candidates;
    // Set but empty counts as unset; a set path is the only candidate, with no fallback to the
    // default folders.
    if (qEnvironmentVariableIsSet("QTWEBENGINEPROCESS_PATH") &&
        !qEnvironmentVariableIsEmpty("QTWEBENGINEPROCESS_PATH")) {
        candidates << qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    } else {
        candidates << QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)).filePath(name);
        if (QCoreApplication::instance())
            candidates << QDir(QCoreApplication::applicationDirPath()).filePath(name);
    }
    for (const QString &candidate : std::as_const(candidates)) {
        if (QFileInfo::exists(candidate)) {
            conditions.helperProgram = candidate;
            break;
        }
    }
    conditions.helperSearched = candidates.join(QStringLiteral(", "));
    return conditions;
}

QString webEngineStartProblem()
{
    if (conditionsForTesting())
        return webEngineStartProblem(*conditionsForTesting());
    // Found on the first call made without an override, then kept even after an override is set
    // and cleared again.
    static const QString problem = webEngineStartProblem(currentWebEngineStartConditions());
    return problem;
}

void setWebEngineStartConditionsForTesting(std::optional<WebEngineStartConditions> conditions)
{
    conditionsForTesting() = std::move(conditions);
}
