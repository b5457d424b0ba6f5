// While a label is bought and printed, the progress panel shows over the main
// window with its spinner turning, and the program sets its text several
// times a piece (the request, the print, the mailing log, the account's
// status), each time about to block the event loop, so each text is painted
// at once (offscreen here).
//
// "PanelTexts/ours/label": the four texts of one label set on the shown
// panel, as the program sets them. "PanelTexts/whole_panel/label": the same
// texts with the whole panel painted at each of them (the spinner too), as
// the panel once did. bench/ratios.py prints ours against whole_panel.
#include "BenchFixture.h"

#include "app/shell/ShellWindows.h"

#include <QApplication>
#include <QChar>
#include <QMainWindow>

#include <benchmark/benchmark.h>

namespace {

using bench::ensureApplication;

QString withEllipsis(const char *text) { return QString::fromLatin1(text) + QChar(0x2026); }

void panelTexts(benchmark::State &state, bool wholePanel)
{
    ensureApplication();
    QMainWindow main;
    main.resize(900, 600);
    main.show();
    ProgressPanelWindow panel(&main);
    panel.setText(withEllipsis("Contacting the label server"));
    panel.centreOnScreen();
    panel.orderFront(false);
    panel.startSpinner();
    QApplication::processEvents();
    const QStringList texts = {withEllipsis("Contacting the label server"), withEllipsis("Printing"),
                               withEllipsis("Writing the mailing log"), withEllipsis("Refreshing the account status")};
    for (auto _ : state) {
        for (const QString &text : texts) {
            panel.setText(text);
            if (wholePanel)
                panel.repaint();
        }
    }
    state.SetItemsProcessed(state.iterations());
    panel.orderOut();
}

void BM_PanelTextsOurs(benchmark::State &state) { panelTexts(state, false); }
void BM_PanelTextsWholePanel(benchmark::State &state) { panelTexts(state, true); }

} // namespace

BENCHMARK(BM_PanelTextsOurs)->Name("PanelTexts/ours/label")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanelTextsWholePanel)->Name("PanelTexts/whole_panel/label")->Unit(benchmark::kMicrosecond);
