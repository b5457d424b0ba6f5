// The reply file of a Glimra document ("OutputFile") as a document grows:
// each package's element is added to the file after the package, and the
// file is a complete reply after every one. bench/ratios.py prints the
// 10,000 / 1,000 ratio of each family against its goal.
//
// "OutputFile/ours/<packages>": documents of 1,000 and 10,000 packages, each
// refused at once for want of a main window, so that the time is the
// document's own: the element, the reply so far, the file.
// "OutputFilePrinted/ours/<packages>": a test-mode document (it buys
// nothing) of 1,000 and 10,000 packages sent as text, as the tool and the
// socket send it, each package applied to the automation tests' main window
// and printed as a test there, its success written to the file.
#include "AutomationFakes.h"
#include "BenchFixture.h"

#include "automation/QVGlimraAutomation.h"

#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>
#include <benchmark/benchmark.h>

namespace {

QVariantMap documentOf(int packages, const QString &outputPath)
{
    QVariantList list;
    for (int i = 0; i < packages; ++i)
        list << QVariantMap{{QStringLiteral("ID"), QStringLiteral("order-%1").arg(i)},
                            {QStringLiteral("MailClass"), QStringLiteral("PRIORITY")},
                            {QStringLiteral("WeightOz"), QStringLiteral("12")},
                            {QStringLiteral("ReferenceID"), QStringLiteral("INV-%1").arg(i, 6, 10, QLatin1Char('0'))},
                            {QStringLiteral("Description"), QStringLiteral("Two paperback books and a bookmark")}};
    return {{QStringLiteral("Glimra"),
             QVariantMap{{QStringLiteral("Prompt"), QStringLiteral("NO")},
                         {QStringLiteral("OutputFile"), outputPath},
                         {QStringLiteral("Package"), list}}}};
}

void OutputFile_ours(benchmark::State &state)
{
    QTemporaryDir dir;
    // The program's own folders are looked up for every document; here they
    // lie in a temporary folder of the run.
    bench::useRunSupportFolder();
    const QString output = dir.filePath(QStringLiteral("reply.xml"));
    const QVariantMap document = documentOf(int(state.range(0)), output);
    QVGlimraAutomation automation(QVPackageEnvironment{}, QVAutomationAccount{});
    for (auto _ : state)
        benchmark::DoNotOptimize(automation.processXMLCommandDictionary(document));
    state.counters["bytes"] = double(QFile(output).size());
}

// A test-mode document of `packages` ordinary domestic packages, as text.
QString printedDocument(int packages, const QString &outputPath)
{
    QString text = QStringLiteral("<Glimra Prompt=\"NO\" Test=\"YES\" OutputFile=\"%1\">").arg(outputPath);
    for (int i = 0; i < packages; ++i)
        text += QStringLiteral("<Package ID=\"order-%1\" MailClass=\"FIRST\" WeightOz=\"2\" "
                               "ReferenceID=\"INV-%2\" Description=\"Two paperback books and a bookmark\" "
                               "ToAddress=\"Ann Lee\n1 Main St\nSpringfield IL 62701\"/>")
                    .arg(i)
                    .arg(i, 6, 10, QLatin1Char('0'));
    return text + QStringLiteral("</Glimra>");
}

void OutputFilePrinted_ours(benchmark::State &state)
{
    QTemporaryDir dir;
    bench::useRunSupportFolder();
    const QString output = dir.filePath(QStringLiteral("reply.xml"));
    const int packages = int(state.range(0));
    const QString document = printedDocument(packages, output);
    tolvane::test::AutomationWorld world;
    // The rate tables this build may lack are named on the console for every
    // package; the console is not what is timed.
    const QtMessageHandler console =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    for (auto _ : state) {
        const std::optional<QString> reply = world.automation->processXML(document);
        benchmark::DoNotOptimize(reply);
        state.PauseTiming();
        // What the window records of each package is the fake's, not the
        // program's.
        if (world.window->prints.size() != packages)
            state.SkipWithError("not every package was printed");
        world.window->calls.clear();
        world.window->prints.clear();
        world.window->usePostageAtPrint.clear();
        state.ResumeTiming();
    }
    qInstallMessageHandler(console);
    state.counters["bytes"] = double(QFile(output).size());
    if (QFile(output).size() == 0)
        state.SkipWithError("the OutputFile was not written");
}

} // namespace

BENCHMARK(OutputFilePrinted_ours)->Name("OutputFilePrinted/ours")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(OutputFile_ours)->Name("OutputFile/ours")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
