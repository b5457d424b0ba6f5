// A label's or a form's PDF is checked, before Qt Pdf reads it, for a page
// tree that leads back into itself; the check runs after the postage was
// bought, so it must take no longer than reading the document itself.
//
// "PdfCheck/ours/<input>": the check (one pass over the file).
// "PdfCheck/whole_read/<input>": Qt Pdf reading the same file whole through
// the program's reader plug-in, which the program does next.
// Inputs: "objects40000", a plain 2.9 MB document of 40,000 objects and its
// cross-reference table; "xref80000", a crafted 1.6 MB file that is one
// cross-reference table of 80,000 entries. bench/ratios.py holds the check
// to a fraction of the read.
#include "BenchFixture.h"
#include "PdfTestFiles.h"

#include "printing/customs/PdfDocumentReader.h"
#include "printing/customs/PdfPageTree.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

// The crafted file is one table of 80,000 entries, each naming the same
// place; the plain one a document of one page.
QByteArray pdfOfInput(bool crafted)
{
    return crafted ? tolvane::test::pdfOfOneTableAtOnePlace("xref", 80000, {})
                   : tolvane::test::pdfOfManyObjects(40000, "3 0 R");
}

void BM_PdfCheckOurs(benchmark::State &state, bool crafted)
{
    const QByteArray pdf = pdfOfInput(crafted);
    for (auto _ : state)
        benchmark::DoNotOptimize(tolvane::pdfPageTreeLeadsBackIntoItself(pdf));
    state.SetBytesProcessed(qint64(state.iterations()) * pdf.size());
}

void BM_PdfCheckWholeRead(benchmark::State &state, bool crafted)
{
    bench::ensureApplication();
    const QString path = QDir(bench::runFolder())
                             .filePath(crafted ? QStringLiteral("xref80000.pdf") : QStringLiteral("objects40000.pdf"));
    QFile file(path);
    const QByteArray pdf = pdfOfInput(crafted);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.flush()) {
        state.SkipWithError("the document could not be written");
        return;
    }
    file.close();
    QString error;
    if (!tolvane::makePdfDocumentReader(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    for (auto _ : state) {
        const std::unique_ptr<tolvane::PdfDocumentReader> reader = tolvane::makePdfDocumentReader();
        benchmark::DoNotOptimize(reader->load(path));
    }
    state.SetBytesProcessed(qint64(state.iterations()) * pdf.size());
}

} // namespace

BENCHMARK_CAPTURE(BM_PdfCheckOurs, objects, false)->Name("PdfCheck/ours/objects40000")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PdfCheckWholeRead, objects, false)
    ->Name("PdfCheck/whole_read/objects40000")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PdfCheckOurs, crafted, true)->Name("PdfCheck/ours/xref80000")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PdfCheckWholeRead, crafted, true)
    ->Name("PdfCheck/whole_read/xref80000")
    ->Unit(benchmark::kMillisecond);
