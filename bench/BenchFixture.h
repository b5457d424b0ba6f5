#pragma once
// What the benchmarks of this folder share: the Qt application the windows
// need, the folders of a run, the support folder the program's own files go
// to, the entries of generated mailing logs, the logs' files and their
// copies, opened or put in place. Every helper does its work before the
// clock runs; none of them is timed.
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QVMailingLog;

namespace bench {

// The application that widgets and windows need; one for the whole run,
// offscreen unless QT_QPA_PLATFORM says otherwise.
void ensureApplication();

// A temporary folder for the whole run, removed at its end.
QString runFolder();

// Where generated files that the scripts of bench/ read go: TOLVANE_BENCH_DIR
// when it names a folder (make bench), else runFolder().
QString outputFolder();

// Points TOLVANE_SUPPORT_DIR at a folder of the run (kept to its end) unless
// the environment already names one, so that the program's own files never
// go to the user's support folder.
void useRunSupportFolder();

// What an entry of loggedLabel() holds beside what every one has: its
// invoice INV-<number>, its addressee Pat <number> in Dover, DE 19901, its
// price, weight, Priority Mail class, tracking number and print date.
struct LabelFields {
    // Every addressee at 12 Oak Lane, rather than at one of 997 numbers.
    bool oneStreet = false;
    // Seconds from one entry's print date to the next, from 1 January 2014.
    int secondsApart = 300;
    // Its delivery status (not delivered).
    bool deliveryStatus = true;
    // The account's balance after the label, as the log records it.
    bool balance = false;
    // The addressee's company and e-mail address, and a description.
    bool details = false;
};

// Entry number of a generated mailing log, as the program logs a label.
QVariantMap loggedLabel(int number, const LabelFields &fields = {});

// Entries 0 to count - 1 of a generated log as the log keeps them (each
// loggedLabel() made into a shipment and back).
QList<QVariantMap> loggedLabels(int count, const LabelFields &fields = {});

// The writer that lays out a generated log's file: ours, as the program
// writes its log, or libplist's, as a log another writer made is laid out.
enum class LogLayout { Ours, Libplist };

// The file at path holding a generated log of that many entries
// (loggedLabels()), laid out by layout; written once per run (a later call
// with the same path answers it at once). An empty path when it could not
// be written.
QString generatedLogFile(const QString &path, int entries, const LabelFields &fields = {},
                         LogLayout layout = LogLayout::Ours);

// The run folder's generated log of that many entries with the fields every
// loggedLabel() has by default, laid out by layout; shared by the benchmarks
// that read such a log.
QString labelLogFile(int entries, LogLayout layout = LogLayout::Ours);

// The file source copied to path (replacing what was there) and synced to
// disk, so that a later sync of the file does not also write the copy. False
// when source is empty or the copy could not be made.
bool placeCopy(const QString &source, const QString &path);

// A copy of the log file source at path (placeCopy()) opened as the mailing
// log; once read, the copy's pages leave the page cache, so that the first
// file the log writes finds free memory as a later one does rather than a
// page cache to shrink first. Nothing when source is empty or cannot be
// copied.
std::unique_ptr<QVMailingLog> openLogCopy(const QString &source, const QString &path);

} // namespace bench
