#pragma once
// What the benchmarks of this folder share: the Qt application the windows
// need, the folders of a run, the support folder the program's own files go
// to, and the generated mailing logs and their opened copies. Every helper
// does its work before the clock runs; none of them is timed.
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

// The file at path holding a mailing log of that many entries, entryAt(0)
// to entryAt(entries - 1), as our writer writes the log; written once per
// run (a later call with the same path answers it at once). An empty path
// when it could not be written.
QString generatedLogFile(const QString &path, int entries, const std::function<QVariantMap(int)> &entryAt);

// A copy of the log file source at path (replacing what was there), synced
// to disk and opened as the mailing log; once read, the copy's pages leave
// the page cache, so that the first file the log writes finds free memory
// as a later one does rather than a page cache to shrink first. Nothing when
// source is empty or cannot be copied.
std::unique_ptr<QVMailingLog> openLogCopy(const QString &source, const QString &path);

} // namespace bench
