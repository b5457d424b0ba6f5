// The reply file of a Glimra document ("OutputFile") as a document grows:
// each package's element is added to the file after the package, and the
// file is a complete reply after every one. Documents of 1,000 and 10,000
// packages (each refused at once for want of a main window, so that the
// time is the document's own: the element, the reply so far, the file);
// bench/ratios.py prints the 10,000 / 1,000 ratio against its goal.
#include "automation/QVGlimraAutomation.h"

#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>
#include <benchmark/benchmark.h>

#include <cstdlib>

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
    // lie in the temporary folder.
    if (!std::getenv("TOLVANE_SUPPORT_DIR"))
        ::setenv("TOLVANE_SUPPORT_DIR", QFile::encodeName(dir.filePath(QStringLiteral("support"))).constData(), 1);
    const QString output = dir.filePath(QStringLiteral("reply.xml"));
    const QVariantMap document = documentOf(int(state.range(0)), output);
    QVGlimraAutomation automation(QVPackageEnvironment{}, QVAutomationAccount{});
    for (auto _ : state)
        benchmark::DoNotOptimize(automation.processXMLCommandDictionary(document));
    state.counters["bytes"] = double(QFile(output).size());
}

} // namespace

BENCHMARK(OutputFile_ours)->Name("OutputFile/ours")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
