#pragma once
// Submitting a job to a print queue that may be only full.
//
// A scheduler takes a limited number of jobs that have not ended (CUPS's
// MaxJobs, "Too many active jobs", or a queue's own limit): a long batch or
// Glimra document can meet it while the printer works through what it was
// given. Such a queue is not refused for good. submitPrintJob() submits the
// job as PrintSystem::submitJob() does and, while the queue is only full
// (PrintJobRefusal::QueueFull), waits for it to take the job:
//   - the progress panel says that the queue is full, that the job waits
//     for it and that Quit ends the wait (the console says so once, with
//     the queue's words);
//   - the job is offered again every PrintQueueRoomRetryMs;
//   - the wait is one of the main thread's waits, the user's input dropped
//     as behind a server's request (platform/HttpClient.h,
//     waitOnMainThreadWithoutInput);
//   - a stop of the program (Quit, a signal; ProgramExit.h) ends the wait:
//     the job is not printed, and the error says why.
// Afterwards the panel shows the text it showed before the wait, or is
// hidden again when it was hidden. Any other refusal answers at once, as
// the print system does: a queue that refuses the job for the user's print
// quota (PrintJobRefusal::Quota) is not waited for, since jobs that end
// make no room for it.
#include <QByteArray>
#include <QString>
#include <QVariantMap>

// How often a full queue is offered the job again.
inline constexpr int PrintQueueRoomRetryMs = 1000;

// The job's id (above 0), or 0 with the reason in *error.
int submitPrintJob(const QString &queueName, const QByteArray &document, const QString &documentFormat,
                   const QString &jobTitle, const QVariantMap &options, QString *error);
