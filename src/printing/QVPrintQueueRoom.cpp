/*
 * Wraps the print system's job submission so that a queue refusing a job only because it is full
 * is waited for rather than failing at once. When the first submission returns a job or any other
 * refusal, the function answers straight away. Otherwise the progress panel shows a wait message,
 * and the job is offered again after each main-thread wait until the queue takes it or the program
 * is asked to stop. Afterwards the panel is put back as it was.
 */
#include "printing/QVPrintQueueRoom.h"

#include "model/StringAdditions.h"
#include "platform/HttpClient.h"
#include "platform/PrintSystem.h"
#include "platform/ProgramExit.h"
#include "printing/flow/QVPrintFlowServices.h"

#include <QDebug>
#include <QElapsedTimer>

#include <optional>

namespace {

// What the progress panel says while the job waits for the queue.
QString printQueueRoomWaitText(const QString &queueName)
{
    // The wait drops the user's input but for the Quit command's keys: the
    // panel says that this is the way out, and what it leaves.
    return withEllipsis(QStringLiteral("The print queue %1 is full. Waiting for room").arg(queueName)) +
        QStringLiteral("\n\nTo stop waiting, choose Quit (Ctrl+Q): the job is not printed, and what was paid for "
                       "stays in the mailing log.");
}

} // namespace

int submitPrintJob(const QString &queueName, const QByteArray &document, const QString &documentFormat,
                   const QString &jobTitle, const QVariantMap &options, QString *error)
{
    const std::shared_ptr<PrintSystem> system = printSystem();
    QString reason;
    // This starts as Refused, not QueueFull, so the wait is entered only when the print system
    // reports QueueFull.
    PrintJobRefusal refusal = PrintJobRefusal::Refused;
    int job = system->submitJob(queueName, document, documentFormat, jobTitle, options, &reason, &refusal);
    // A taken job (an id above 0) and every refusal other than QueueFull return here with the
    // print system's own reason.
    if (job > 0 || refusal != PrintJobRefusal::QueueFull) {
        if (error)
            *error = reason;
        return job;
    }

    qInfo().noquote() << QStringLiteral("The print queue %1 is full: the job \"%2\" waits until the queue takes "
                                        "it. %3")
                             .arg(queueName, jobTitle, reason);
    const std::shared_ptr<QVPrintFlowHost> host = printFlowHost();
    // The text shown before the wait is kept so it can be put back afterwards. When nothing was
    // shown, the panel is hidden again instead.
    const std::optional<QString> shown = host->progressText();
    host->setProgressTextString(printQueueRoomWaitText(queueName));
    while (refusal == PrintJobRefusal::QueueFull && !programExitRequested()) {
        // The timer restarts each round, so each new offer comes about PrintQueueRoomRetryMs after
        // the previous one. The predicate also ends the wait early on a stop request.
        QElapsedTimer waited;
        waited.start();
        waitOnMainThreadWithoutInput(
            [&waited] { return waited.hasExpired(PrintQueueRoomRetryMs) || programExitRequested(); },
            PrintQueueRoomRetryMs);
        // This is checked again after the wait so that a stop requested during it is not followed
        // by one more submission.
        if (programExitRequested())
            break;
        job = system->submitJob(queueName, document, documentFormat, jobTitle, options, &reason, &refusal);
        if (job > 0)
            break;
    }
    if (shown)
        host->setProgressTextString(*shown);
    else
        host->hideProgressPanel();
    if (job > 0)
        return job;
    // A refusal that is still QueueFull here means the loop ended on a stop request. Any other
    // refusal keeps the print system's reason unchanged.
    if (refusal == PrintJobRefusal::QueueFull)
        reason = QStringLiteral("The print queue %1 was full, and the program was asked to stop before the queue "
                                "took the job. %2")
                     .arg(queueName, reason);
    if (error)
        *error = reason;
    return 0;
}
