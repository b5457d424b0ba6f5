// Importing an address-list file as the user does it: the import controller
// answered by a dialogs stand-in that chooses the generated file and its
// options, then reads, decodes, splits, converts and stores it (the stored
// list written whole to the support folder, as in the program).
//
// "AddressImportCsv/ours/<rows>": a comma-separated file of 10,000 and
// 100,000 rows, with quoted fields that hold commas, doubled quotes and line
// breaks, blank lines, CR LF breaks, domestic and international rows.
// "AddressImportTab/ours/<rows>": the same addresses tab-delimited.
// Goal for both: 100,000 rows at most eleven times 10,000 (bench/ratios.py
// prints the ratios).
//
// "AddressImportMemory/ours/30000": the memory of a 30,000-row tab-delimited
// import, the heap kept as the program keeps it (large blocks stay until the
// release a few seconds after the import): the resident memory the import
// left in the process ("held_kb"), what the release gives back to the system
// ("given_back_kb") and what stays after it ("kept_kb"). Goal: the release
// gives back at least 4 MB (bench/ratios.py prints it).
#include "BenchFixture.h"

#include "platform/Dialogs.h"
#include "platform/HeapRetention.h"
#include "sources/QVAddressBookImportController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <map>
#include <memory>

namespace {

// Answers the open panel with one file and the options of the run.
class ChoosingDialogs : public Dialogs
{
public:
    ChoosingDialogs(QString path, int format) : m_path(std::move(path)), m_format(format) {}

    int runAlert(const Alert &alert) override
    {
        alerts.append(alert.messageText + QLatin1Char(' ') + alert.informativeText);
        return 0;
    }

    std::optional<OpenPanelResult> runOpenPanelWithChoices(const OpenPanelWithChoices &panel) override
    {
        QList<PanelChoice> choices = panel.choices;
        if (panel.selectionDidChange)
            panel.selectionDidChange(m_path, choices);
        choices[0].selected = m_format == QVAddressBookImportController::CommaSeparated ? 1 : 0;
        choices[1].selected = 0; // replace the stored list
        choices[2].selected = 0; // the first row holds column titles
        return OpenPanelResult{m_path, choices};
    }

    QStringList alerts;

private:
    QString m_path;
    int m_format;
};

// The row's fields; every seventh address is abroad, and some fields carry
// what a spreadsheet quotes.
QStringList addressFields(int i)
{
    const bool abroad = i % 7 == 3;
    return {
        QStringLiteral("Pat %1").arg(i),
        i % 5 == 0 ? QString() : QStringLiteral("Oak, Elm & \"Sons\" %1").arg(i % 300),
        i % 4 == 0 ? QStringLiteral("Suite %1").arg(i % 50) : QString(),
        i % 11 == 0 ? QStringLiteral("%1 Oak Lane\nBuilding B").arg(i % 997)
                    : QStringLiteral("%1 Oak Lane").arg(i % 997),
        abroad ? QStringLiteral("Leeds") : QStringLiteral("Dover"),
        abroad ? QString() : QStringLiteral("DE"),
        abroad ? QStringLiteral("LS1 4AP") : QStringLiteral("19901-%1").arg(i % 10000, 4, 10, QLatin1Char('0')),
        abroad ? QStringLiteral("United Kingdom") : QStringLiteral("USA"),
        QStringLiteral("302-555-%1").arg(i % 10000, 4, 10, QLatin1Char('0')),
        QStringLiteral("pat%1@example.com").arg(i),
        QStringLiteral("Order %1, two items").arg(i),
        QStringLiteral("R-%1").arg(i),
    };
}

QString csvField(const QString &field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n')))
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The generated file of that many addresses (and a title row) in the format,
// written once per run.
QString addressFile(int format, int rows)
{
    static std::map<std::pair<int, int>, QString> made;
    if (const auto it = made.find({format, rows}); it != made.end())
        return it->second;
    const bool csv = format == QVAddressBookImportController::CommaSeparated;
    QByteArray bytes = csv
        ? "Name,Company,Suite,Street,City,State,ZIP,Country,Phone,E-mail,Description,Reference\r\n"
        : "Name\tCompany\tSuite\tStreet\tCity\tState\tZIP\tCountry\tPhone\tE-mail\tDescription\tRef\n";
    for (int i = 0; i < rows; ++i) {
        QStringList fields = addressFields(i);
        if (csv) {
            for (QString &field : fields)
                field = csvField(field);
            bytes += fields.join(QStringLiteral(", ")).toUtf8();
            bytes += i % 13 == 0 ? "\r\n\r\n" : "\r\n";
        } else {
            for (QString &field : fields)
                field.replace(QLatin1Char('\n'), QLatin1Char(' '));
            bytes += fields.join(QLatin1Char('\t')).toUtf8();
            bytes += '\n';
        }
    }
    const QString path =
        QDir(bench::runFolder()).filePath(QStringLiteral("addresses-%1.%2").arg(rows).arg(csv ? "csv" : "txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    made.emplace(std::pair{format, rows}, path);
    return path;
}

void importAddresses(benchmark::State &state, int format)
{
    bench::useRunSupportFolder();
    const QString path = addressFile(format, int(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("the address file could not be generated");
        return;
    }
    const auto dialogs = std::make_shared<ChoosingDialogs>(path, format);
    setDialogs(dialogs);
    QVAddressBookImportController controller;
    for (auto _ : state) {
        // The program gives the heap's free memory back to the system a
        // few seconds after each import: every import starts on a heap as
        // that leaves it, at every size alike.
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
        if (!controller.import()) {
            setDialogs(nullptr);
            state.SkipWithError(
                ("the import failed: " + dialogs->alerts.join(QLatin1Char('\n'))).toStdString().c_str());
            return;
        }
    }
    setDialogs(nullptr);
    // The title row is not imported: every address is stored.
    const std::optional<QVariantList> stored = readImportedAddressList();
    if (!stored || stored->size() != state.range(0)) {
        state.SkipWithError("the stored list does not hold every address");
        return;
    }
    state.counters["stored_bytes"] = double(QFileInfo(QVAddressBookImportController::filePath()).size());
}

// The resident memory of the process, in kB.
double residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(::sysconf(_SC_PAGESIZE)) / 1024.0 : 0;
}

void AddressImportMemory(benchmark::State &state)
{
    bench::useRunSupportFolder();
    // As the program keeps the heap: large blocks stay in it until the
    // release a few seconds after the import.
    retainLargeBlocksInHeap();
    const QString path = addressFile(QVAddressBookImportController::TabDelimited, int(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("the address file could not be generated");
        return;
    }
    const auto dialogs = std::make_shared<ChoosingDialogs>(path, QVAddressBookImportController::TabDelimited);
    setDialogs(dialogs);
    double held = 0, kept = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = residentKb();
        QVAddressBookImportController controller;
        if (!controller.import()) {
            setDialogs(nullptr);
            state.SkipWithError("the import failed");
            return;
        }
        const double imported = residentKb();
        // What the program's release after the import gives back.
        malloc_trim(0);
        const double released = residentKb();
        held = imported - before;
        kept = released - before;
    }
    setDialogs(nullptr);
    state.counters["held_kb"] = held;
    state.counters["given_back_kb"] = held - kept;
    state.counters["kept_kb"] = kept;
}

void AddressImportCsv(benchmark::State &state)
{
    importAddresses(state, QVAddressBookImportController::CommaSeparated);
}
void AddressImportTab(benchmark::State &state) { importAddresses(state, QVAddressBookImportController::TabDelimited); }

} // namespace

BENCHMARK(AddressImportCsv)->Name("AddressImportCsv/ours")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(AddressImportTab)->Name("AddressImportTab/ours")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(AddressImportMemory)
    ->Name("AddressImportMemory/ours")
    ->Arg(30000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
