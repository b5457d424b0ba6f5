// A job for a print queue that is only full (printing/QVPrintQueueRoom.h):
// it waits, one of the main thread's waits, and is offered again until the
// queue takes it, the progress panel saying so and how to stop waiting, and
// then showing what it showed before (or hiding again); a stop of the
// program ends the wait with the reason and prints nothing; a queue that
// refuses the job, also for the user's print quota, is answered at once,
// without a wait.
#include "PrintingTestSupport.h"

#include "platform/MainThreadWaits.h"
#include "platform/ProgramExit.h"
#include "printing/QVPrintQueueRoom.h"
#include "printing/flow/QVPrintFlowServices.h"

#include <QCoreApplication>
#include <QTimer>

#include <optional>

namespace {

const QString kFullText = QStringLiteral("The print queue pdf is full. Waiting for room\u2026");

// The texts the panel showed, the wait's text cut to its first line; the
// wait's text says how to leave the wait.
QStringList shownTexts(const QStringList &texts)
{
    QStringList shown;
    for (const QString &text : texts) {
        if (text.startsWith(kFullText)) {
            EXPECT_TRUE(text.contains(QStringLiteral("choose Quit (Ctrl+Q)"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("not printed"))) << text.toStdString();
        }
        shown << text.section(QLatin1Char('\n'), 0, 0);
    }
    return shown;
}

// The progress panel as the program's host keeps it: its text while shown.
class PanelHost final : public QVPrintFlowHost
{
public:
    std::optional<QString> panel;
    QStringList texts;

    void setProgressTextString(const QString &text) override
    {
        texts << text;
        panel = text;
    }
    void hideProgressPanel() override
    {
        texts << QStringLiteral("(hidden)");
        panel.reset();
    }
    std::optional<QString> progressText() override { return panel; }
    bool isAutomation() override { return false; }
};

class PrintQueueRoomTest : public PrintingTest
{
protected:
    void SetUp() override
    {
        PrintingTest::SetUp();
        printers->add(QStringLiteral("pdf"), QStringLiteral("PDF"));
        setPrintFlowHost(host);
    }
    void TearDown() override
    {
        setPrintFlowHost(nullptr);
        resetProgramExitForTesting();
        PrintingTest::TearDown();
    }

    std::shared_ptr<PanelHost> host = std::make_shared<PanelHost>();
};

} // namespace

TEST_F(PrintQueueRoomTest, AFullQueueIsWaitedForUntilItTakesTheJob)
{
    const struct {
        const char *name;
        std::optional<QString> panelBefore;
        int fullFor;
        QStringList texts;
    } cases[] = {
        {"panel shown", QStringLiteral("Printing\u2026"), 2, {kFullText, QStringLiteral("Printing\u2026")}},
        {"panel hidden", std::nullopt, 1, {kFullText, QStringLiteral("(hidden)")}},
        {"room at once", QStringLiteral("Printing\u2026"), 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        printers->jobs.clear();
        printers->fullRefusals = 0;
        printers->fullFor = c.fullFor;
        host->panel = c.panelBefore;
        host->texts.clear();
        // What the event loop delivers during the wait sees a wait under way.
        std::optional<int> waitsSeen;
        const QObject scope;
        QTimer::singleShot(0, &scope, [&waitsSeen] { waitsSeen = mainThreadWaitCount(); });

        QString error;
        const int job = submitPrintJob(QStringLiteral("pdf"), "%PDF-1.4", PrintDocumentFormatPDF,
                                       QStringLiteral("Tolvane Label"), {}, &error);
        EXPECT_GT(job, 0) << error.toStdString();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(printers->jobs.size(), 1);
        EXPECT_EQ(printers->jobs.first().document, QByteArray("%PDF-1.4"));
        EXPECT_EQ(printers->fullRefusals, c.fullFor);
        EXPECT_EQ(shownTexts(host->texts), c.texts);
        EXPECT_EQ(host->panel, c.panelBefore);
        if (c.fullFor > 0) {
            ASSERT_TRUE(waitsSeen);
            EXPECT_GT(*waitsSeen, 0);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(mainThreadWaitCount(), 0);
    }
}

TEST_F(PrintQueueRoomTest, AStopEndsTheWaitAndNothingPrints)
{
    printers->fullFor = 1000;
    host->panel = QStringLiteral("Printing\u2026");
    const QObject scope;
    QTimer::singleShot(50, &scope, [] { requestProgramExit(0); });
    QString error;
    EXPECT_EQ(submitPrintJob(QStringLiteral("pdf"), "%PDF-1.4", PrintDocumentFormatPDF, QStringLiteral("Tolvane Label"),
                             {}, &error),
              0);
    EXPECT_TRUE(printers->jobs.isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("was full, and the program was asked to stop"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("Too many active jobs."))) << error.toStdString();
    EXPECT_EQ(shownTexts(host->texts), (QStringList{kFullText, QStringLiteral("Printing\u2026")}));
    // Once stopping, a full queue is not waited for at all.
    const int asked = printers->fullRefusals;
    EXPECT_EQ(submitPrintJob(QStringLiteral("pdf"), "%PDF-1.4", PrintDocumentFormatPDF, QStringLiteral("Tolvane Label"),
                             {}, &error),
              0);
    EXPECT_EQ(printers->fullRefusals, asked + 1);
    EXPECT_TRUE(error.contains(QStringLiteral("asked to stop"))) << error.toStdString();
}

TEST_F(PrintQueueRoomTest, ARefusingOrMissingQueueIsAnsweredAtOnce)
{
    printers->refusing << QStringLiteral("pdf");
    for (const QString &queue : {QStringLiteral("pdf"), QStringLiteral("missing")}) {
        SCOPED_TRACE(queue.toStdString());
        QString error;
        EXPECT_EQ(
            submitPrintJob(queue, "%PDF-1.4", PrintDocumentFormatPDF, QStringLiteral("Tolvane Label"), {}, &error), 0);
        EXPECT_EQ(error, QStringLiteral("refused"));
    }
    EXPECT_TRUE(host->texts.isEmpty());
    EXPECT_TRUE(printers->jobs.isEmpty());
}

// A queue that stops being full to refuse the job for the user's print
// quota ends the wait at once: jobs that end make no room for it.
TEST_F(PrintQueueRoomTest, AQuotaRefusalEndsTheWaitWithItsReason)
{
    printers->fullFor = 1;
    printers->overQuota << QStringLiteral("pdf");
    host->panel = QStringLiteral("Printing\u2026");
    QString error;
    EXPECT_EQ(submitPrintJob(QStringLiteral("pdf"), "%PDF-1.4", PrintDocumentFormatPDF, QStringLiteral("Tolvane Label"),
                             {}, &error),
              0);
    EXPECT_EQ(error, QStringLiteral("you have used up your print quota"));
    EXPECT_EQ(printers->fullRefusals, 1);
    EXPECT_TRUE(printers->jobs.isEmpty());
    EXPECT_EQ(shownTexts(host->texts), (QStringList{kFullText, QStringLiteral("Printing\u2026")}));
    EXPECT_EQ(mainThreadWaitCount(), 0);
}
