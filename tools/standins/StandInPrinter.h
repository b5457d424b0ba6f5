#pragma once
// The demo's printer: a private CUPS scheduler (the one the print tests
// start, tools/fakes/PrivateCupsd) with one queue, "Tolvane_PDF", made
// the scheduler's default. Its device is a loopback listener of this
// program; the PDF of every job it receives is written into a folder as
// "job-1.pdf", "job-2.pdf", ..., the numbers going on after the highest
// already there, so that a later run never overwrites a printed piece. The
// program started by the stand-ins reaches the scheduler through
// CUPS_SERVER (serverSocket()). When it stops, the jobs the scheduler still
// holds (one handed over by the program just before it ended) are printed
// first, for at most half a minute.
#include <QByteArray>
#include <QString>

#include <memory>

class StandInPrinter
{
public:
    StandInPrinter();
    ~StandInPrinter();
    StandInPrinter(const StandInPrinter &) = delete;
    StandInPrinter &operator=(const StandInPrinter &) = delete;

    // Before start(): the scheduler holds at most that many jobs that have
    // not ended and refuses more ("Too many active jobs"); 0 keeps its own
    // limit.
    void setMaxJobs(int count);

    // Starts the scheduler and the queue that writes into the folder; false
    // and the reason when that fails (no cupsd installed, for one).
    bool start(const QString &folder, QString *error);
    // The scheduler's unix socket, the value of CUPS_SERVER.
    QString serverSocket() const;
    static QString queueName();

    // The number after the highest "job-N.pdf" in the folder (1 when none).
    static int nextJobNumber(const QString &folder);
    // Writes the PDF as "job-<*number>.pdf" in the folder, never over an
    // existing file (the number is raised past every name taken); *number
    // ends after the name used. The path written, or empty on failure.
    static QString writeJob(const QString &folder, int *number, const QByteArray &pdf);

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};
