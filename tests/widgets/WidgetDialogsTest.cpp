// WidgetDialogs: the Qt Widgets dialogs answer what the user did in them
// (message boxes with their buttons and suppression box, the save panel, the
// page set-up with its accessory), driven here as a user would, offscreen.
#include "widgets/WidgetDialogs.h"

#include "LocalHttpServer.h"
#include "platform/HttpClient.h"
#include "platform/MainThreadWaits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPageSetupDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace tolvane;

namespace {

// Calls `act` with the modal dialog once it is shown (polled from the event
// loop the dialog runs).
void whenModalShows(std::function<void(QWidget *)> act)
{
    // The dialog's own event loop starts only after the caller has entered the blocking call, so
    // this must be set up first and then polled from inside that loop every 10 ms.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act]() {
        QWidget *modal = QApplication::activeModalWidget();
        // Ticks before a visible modal widget exists do nothing.
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        // The timer is stopped so act runs only once. deleteLater defers the delete to the event
        // loop, so the timer does not go away while its own slot is still running.
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

// Returns the first button whose text matches exactly, or nullptr; callers dereference the result
// directly, so the title must exist.
QAbstractButton *buttonTitled(QWidget *dialog, const QString &title)
{
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// The answers are 1, 5 and 0, and cancelAnswer 0 matches "Not Now"; the tests expect the first
// button to be the default and "Not Now" to be the escape button.
Alert threeButtonAlert()
{
    Alert alert;
    alert.messageText = QStringLiteral("Your mailing log exceeds 2500 entries.");
    alert.informativeText = QStringLiteral("Choose Archive Log.");
    alert.buttons = {{QStringLiteral("Archive Log"), 1}, {QStringLiteral("Later"), 5}, {QStringLiteral("Not Now"), 0}};
    alert.cancelAnswer = 0;
    return alert;
}

class AccessoryThatWidensTheLeftMargin : public PageSetupAccessory
{
public:
    PrintInfo info;
    int calls = 0;
    PrintInfo accessoryPrintInfo() const override { return info; }
    // Keeps whatever info it is given but always forces leftMargin to 10, so a result with margin
    // 10 shows this accessory was asked last.
    void setAccessoryPrintInfo(const PrintInfo &printInfo) override
    {
        ++calls;
        info = printInfo;
        info.leftMargin = 10;
    }
};

} // namespace

TEST(WidgetDialogs, MessageBoxShowsTheAlertAndAnswersThePressedButton)
{
    struct Case {
        QString press;
        int answer;
    };
    for (const Case &c : {Case{QStringLiteral("Archive Log"), 1}, Case{QStringLiteral("Later"), 5},
                          Case{QStringLiteral("Not Now"), 0}}) {
        QString shownText, shownInformative;
        bool hadCheckBox = true;
        whenModalShows([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            shownInformative = box->informativeText();
            hadCheckBox = box->checkBox() != nullptr;
            EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Archive Log"));
            EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("Not Now"));
            buttonTitled(box, c.press)->click();
        });
        // Blocks until the button is clicked; the whenModalShows callback records what was shown
        // and presses c.press from inside this call.
        EXPECT_EQ(WidgetDialogs().runAlert(threeButtonAlert()), c.answer) << c.press.toStdString();
        EXPECT_EQ(shownText, QStringLiteral("Your mailing log exceeds 2500 entries."));
        EXPECT_EQ(shownInformative, QStringLiteral("Choose Archive Log."));
        EXPECT_FALSE(hadCheckBox);
    }
}

TEST(WidgetDialogs, AlertTextsAreShownAsTheyAreNeverAsMarkup)
{
    Alert alert;
    alert.messageText = QStringLiteral("<b>ACME & Co</b>");
    alert.informativeText = QStringLiteral("<img src=\"x\"> <a href=\"https://example.test\">1 Main St</a>");
    // The box is built and owned here without being run, so its labels can be examined directly.
    std::unique_ptr<QMessageBox> box(makeMessageBox(alert, nullptr));
    box->show();
    int labels = 0;
    for (QLabel *label : box->findChildren<QLabel *>()) {
        // Only the two labels carrying the alert's exact texts are counted; the box's other labels
        // are skipped.
        if (label->text() != alert.messageText && label->text() != alert.informativeText)
            continue;
        ++labels;
        // Plain text keeps "<b>", "&" and the link showing as typed.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(labels, 2);
    // For a look at an alert as the user sees it.
    EXPECT_TRUE(box->grab().save(QStringLiteral(TOLVANE_BINARY_DIR "/tests/widgets/alert.png")));
}

// A line kept whole (a folder's path on a line of its own) is not broken
// where the box would break it (at each "/"): the text is as wide as it;
// the other lines still wrap.
TEST(WidgetDialogs, ALineKeptWholeIsNotBroken)
{
    const QString path = QStringLiteral("/home/someone/.local/share/Tolvane/Tolvane/support");
    Alert alert = alertWithText(QStringLiteral("Already running."),
                                QStringLiteral("Tolvane for Mac is already running on this data, in another session or "
                                               "on another computer:\n\n%1\n\nYou may only run one copy at a time "
                                               "on it: quit the other copy first.")
                                    .arg(path));
    // The path is the one line the box must not break.
    alert.wholeLines = {path};
    std::unique_ptr<QMessageBox> box(makeMessageBox(alert, nullptr));
    box->show();
    // Lets the box lay itself out before its widths are measured.
    QApplication::processEvents();
    auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    const int pathWidth = informative->fontMetrics().horizontalAdvance(path);
    // A precondition rather than the check itself: on a narrow screen the path could not fit on
    // one line anyway.
    ASSERT_LT(pathWidth, box->screen()->availableGeometry().width() / 2) << "the path is too long for this screen";
    // The label is at least as wide as the path, so the path fits on a single line.
    EXPECT_GE(informative->contentsRect().width(), pathWidth);
    // The label is narrower than the whole informative text on one line, so the other lines must
    // still wrap.
    EXPECT_LT(informative->width(), informative->fontMetrics().horizontalAdvance(alert.informativeText))
        << "the other lines no longer wrap";
    EXPECT_TRUE(box->grab().save(QStringLiteral(TOLVANE_BINARY_DIR "/tests/widgets/alert-whole-line.png")));
}

// The lines of the label's text as the label lays them out at its width,
// without the characters that take no room.
QStringList linesAsShown(const QLabel &label)
{
    // Split on '\n' as the label does, each paragraph is laid out with word wrap at the label's
    // contents width. An empty paragraph, such as one between "\n\n", gives an empty line.
    QStringList lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    for (const QString &paragraph : label.text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, label.font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label.contentsRect().width());
            lines << paragraph.mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).trimmed();
        }
        layout.endLayout();
    }
    return lines;
}

// A path in an alert's text (a lock file's, quoted within a sentence; a
// folder's after a colon) reads whole on one line, where the box would
// break it at "/" and "-"; the text around it still wraps, and the alert
// is known by its texts as given.
TEST(WidgetDialogs, APathInTheTextReadsWhole)
{
    const QString lock = QStringLiteral("/tmp/tolvane-e2e-k2x9/run/support/mailinglog-journal.plist.lock");
    const QString folder = QStringLiteral("/home/someone/.local/share/Tolvane/Tolvane/support-moved");
    const struct {
        const char *name;
        QString path;
        QString text;
    } cases[] = {
        {"quoted in a sentence", lock,
         QStringLiteral("The purchase could not be recorded before buying, so nothing was bought: Another program "
                        "kept writing the purchase journal for more than 15 seconds (it holds its lock \"%1\"), and "
                        "the program stopped waiting for it.")
             .arg(lock)},
        {"after a colon", folder,
         QStringLiteral("The data folder was moved or replaced while Tolvane ran, so nothing more is charged: %1. "
                        "Quit Tolvane and open it again.")
             .arg(folder)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Alert alert = alertWithText(QStringLiteral("The purchase was not made."), c.text);
        std::unique_ptr<QMessageBox> box(makeMessageBox(alert, nullptr));
        box->show();
        QApplication::processEvents();
        auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(informative, nullptr);
        // A precondition only: a path wider than half the screen could not stay on one line.
        ASSERT_LT(informative->fontMetrics().horizontalAdvance(c.path), box->screen()->availableGeometry().width() / 2)
            << "the path is too long for this screen";
        const QStringList lines = linesAsShown(*informative);
        // At least one laid-out line must contain the whole path.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(c.path); }))
            << lines.join(QLatin1Char('|')).toStdString();
        // More than two lines means the sentence around the path still wraps.
        EXPECT_GT(lines.size(), 2) << "the text around the path no longer wraps";
        // With the 0x2060 characters removed, the label's text equals the text given, so the alert
        // is still known by its texts as given.
        EXPECT_EQ(QString(informative->text()).remove(QChar(0x2060)), c.text);
        EXPECT_TRUE(
            box->grab().save(QStringLiteral(TOLVANE_BINARY_DIR "/tests/widgets/alert-path-%1.png")
                                 .arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')))));
    }
}

TEST(WidgetDialogs, TheIconFollowsTheAlertStyle)
{
    const std::pair<Alert::Style, QMessageBox::Icon> cases[] = {
        {Alert::Style::Warning, QMessageBox::Warning},
        {Alert::Style::Informational, QMessageBox::Information},
    };
    // Each alert style maps to its own message box icon: Warning to Warning, Informational to
    // Information.
    for (const auto &[style, icon] : cases) {
        Alert alert = alertWithText(QStringLiteral("Postage Purchase Complete"), QString());
        alert.style = style;
        std::unique_ptr<QMessageBox> box(makeMessageBox(alert, nullptr));
        EXPECT_EQ(box->icon(), icon) << int(style);
    }
    // An alert is a warning unless its maker says otherwise.
    EXPECT_EQ(alertWithText(QStringLiteral("x"), QStringLiteral("y")).style, Alert::Style::Warning);
}

TEST(WidgetDialogs, SuppressionBoxStateIsAnswered)
{
    for (const bool check : {true, false}) {
        Alert alert = threeButtonAlert();
        alert.showsSuppressionButton = true;
        QString boxTitle;
        whenModalShows([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            // The suppression box exists only because showsSuppressionButton is set.
            ASSERT_NE(box->checkBox(), nullptr);
            boxTitle = box->checkBox()->text();
            box->checkBox()->setChecked(check);
            buttonTitled(box, QStringLiteral("Not Now"))->click();
        });
        const AlertOutcome outcome = WidgetDialogs().runAlertWithSuppression(alert);
        EXPECT_EQ(outcome.answer, 0);
        // The check box state is reported separately from the answer, which stays 0 for "Not Now"
        // either way.
        EXPECT_EQ(outcome.suppressionChecked, check);
        EXPECT_EQ(boxTitle, QStringLiteral("Do not show this message again"));
    }
}

TEST(WidgetDialogs, AlertWithoutButtonsHasOneOkAndEscapeCancels)
{
    Alert alert;
    alert.messageText = QStringLiteral("Done.");
    // With no buttons given, the box adds a single OK that answers 1.
    alert.cancelAnswer = -1;
    whenModalShows([](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        EXPECT_EQ(box->buttons().size(), 1);
        buttonTitled(box, QStringLiteral("OK"))->click();
    });
    EXPECT_EQ(WidgetDialogs().runAlert(alert), 1);

    whenModalShows([](QWidget *modal) { modal->close(); });
    // Closing the box, rather than pressing a button, answers with the escape button's answer: 0
    // for "Not Now".
    EXPECT_EQ(WidgetDialogs().runAlert(threeButtonAlert()), 0); // closed: the escape button's answer
}

// No alert is taller than its screen's free area: a long informative text
// scrolls inside the alert, whose buttons stay on the screen; an alert
// that fits shows its text as ever, without a scroll area. As run
// (runAlert) and as a sheet of a window (makeMessageBox, shown) alike.
TEST(WidgetDialogs, AnAlertFitsItsScreenAndALongTextScrollsInIt)
{
    QStringList notices;
    // 120 notices, each index zero-padded to 6 digits (i = 7 gives "...000007"), joined by blank
    // lines: far taller than any screen.
    for (int i = 0; i < 120; ++i)
        notices << QStringLiteral("Piece 9400111899223197%1 to Ada Lovelace: The postage was bought and the piece "
                                  "logged, but the queue refused the job.")
                       .arg(i, 6, 10, QLatin1Char('0'));
    const struct {
        const char *name;
        QString informative;
        bool scrolls;
    } cases[] = {
        {"a short text", QStringLiteral("The piece is in the mailing log."), false},
        {"a long text", notices.join(QStringLiteral("\n\n")), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Alert alert = alertWithText(QStringLiteral("Pieces you paid for were not printed."), c.informative);
        alert.buttons = {{QStringLiteral("OK"), 1}, {QStringLiteral("Cancel"), 0}};
        // The same checks are run on the box as run (runAlert) and on the box shown as a sheet.
        const auto check = [&c](QMessageBox *box) {
            const QRect free = box->screen()->availableGeometry();
            // The whole frame, title bar included, must lie inside the screen's free area.
            EXPECT_TRUE(free.contains(box->frameGeometry()))
                << box->frameGeometry().height() << " in " << free.height();
            for (QAbstractButton *button : box->buttons()) {
                EXPECT_TRUE(button->isVisible());
                EXPECT_TRUE(free.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                    << button->text().toStdString();
            }
            auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
            ASSERT_TRUE(informative);
            EXPECT_EQ(informative->text(), c.informative);
            QScrollArea *scroller = nullptr;
            // Walks up from the label to the box and keeps the first QScrollArea it meets.
            for (QWidget *up = informative->parentWidget(); up && up != box; up = up->parentWidget())
                scroller = scroller ? scroller : qobject_cast<QScrollArea *>(up);
            EXPECT_EQ(scroller != nullptr, c.scrolls);
            if (scroller) {
                // A positive maximum shows the text really is taller than its viewport.
                EXPECT_GT(scroller->verticalScrollBar()->maximum(), 0);
                // The text wraps beside the scroll bar, never under it.
                EXPECT_LE(informative->width(), scroller->viewport()->width());
                EXPECT_TRUE(box->rect().contains(QRect(scroller->mapTo(box, QPoint(0, 0)), scroller->size())));
            }
        };
        whenModalShows([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_TRUE(box);
            check(box);
            buttonTitled(box, QStringLiteral("OK"))->click();
        });
        EXPECT_EQ(WidgetDialogs().runAlert(alert), 1);

        QWidget window;
        window.resize(600, 400);
        window.show();
        std::unique_ptr<QMessageBox> sheet(makeMessageBox(alert, &window));
        // Window-modal and only shown, not run, so the check follows processEvents instead of a
        // whenModalShows callback.
        sheet->setWindowModality(Qt::WindowModal);
        sheet->show();
        QApplication::processEvents();
        check(sheet.get());
    }
}

TEST(WidgetDialogs, SavePanelAnswersTheChosenPathWithItsExtension)
{
    QTemporaryDir folder;
    const QString typed = folder.filePath(QStringLiteral("Mailing Log"));
    QString shownTitle;
    whenModalShows([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        shownTitle = dialog->windowTitle();
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // The suggested name from the panel's setup fills the name field.
        EXPECT_EQ(name->text(), QStringLiteral("Log.xml")); // the suggested name
        dialog->setDirectory(folder.path());
        name->setText(QStringLiteral("Mailing Log"));
        static_cast<QDialog *>(dialog)->accept();
    });
    const auto path = WidgetDialogs().runSavePanel(
        {QStringLiteral("Export Log"), QStringLiteral("Log.xml"), {QStringLiteral("xml"), QStringLiteral("txt")}});
    ASSERT_TRUE(path.has_value());
    // "Mailing Log" has no extension, so the first allowed one, xml, is added.
    EXPECT_EQ(*path, typed + QStringLiteral(".xml"));
    EXPECT_EQ(shownTitle, QStringLiteral("Export Log"));

    whenModalShows([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
    // Rejecting the panel gives nullopt rather than a path.
    EXPECT_EQ(WidgetDialogs().runSavePanel({QStringLiteral("Export"), QStringLiteral("a.xml"), {}}), std::nullopt);
}

TEST(WidgetDialogs, SavePanelExtensionRule)
{
    const QStringList xml{QStringLiteral("xml"), QStringLiteral("txt")};
    EXPECT_EQ(savePanelPathWithExtension(QStringLiteral("/a/log"), xml), QStringLiteral("/a/log.xml"));
    // An allowed extension is kept as typed, whatever its case.
    EXPECT_EQ(savePanelPathWithExtension(QStringLiteral("/a/log.TXT"), xml), QStringLiteral("/a/log.TXT"));
    // An extension that is not allowed stays, and the first allowed one is added after it.
    EXPECT_EQ(savePanelPathWithExtension(QStringLiteral("/a/log.csv"), xml), QStringLiteral("/a/log.csv.xml"));
    // With no allowed extensions, the path is returned unchanged.
    EXPECT_EQ(savePanelPathWithExtension(QStringLiteral("/a/log"), {}), QStringLiteral("/a/log"));
}

TEST(WidgetDialogs, PageSetupGoesThroughTheAccessoryAndCancelChangesNothing)
{
    PrintInfo info;
    AccessoryThatWidensTheLeftMargin accessory;
    whenModalShows([](QWidget *modal) {
        ASSERT_NE(qobject_cast<QPageSetupDialog *>(modal), nullptr);
        qobject_cast<QDialog *>(modal)->accept();
    });
    const auto chosen = WidgetDialogs().runPageSetup(info, &accessory);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_DOUBLE_EQ(chosen->leftMargin, 10); // the accessory had the last word
    // The paper size comes from the default PrintInfo passed in.
    EXPECT_EQ(chosen->paperSize, QSizeF(612, 792));
    // The accessory is given the info twice in one accepted run; its margin of 10 is what the
    // result keeps.
    EXPECT_EQ(accessory.calls, 2);

    whenModalShows([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
    // A rejected panel gives nullopt, without an accessory as well.
    EXPECT_EQ(WidgetDialogs().runPageSetup(info, nullptr), std::nullopt);
}

TEST(WidgetDialogs, PrintPanelOffersThePrinterOnlyAndCancelChangesNothing)
{
    PrintInfo info;
    info.leftMargin = 18;
    for (const bool print : {true, false}) {
        bool wasPrintDialog = false;
        bool offersRangeOrPaper = true;
        whenModalShows([&](QWidget *modal) {
            auto *dialog = qobject_cast<QPrintDialog *>(modal);
            wasPrintDialog = dialog != nullptr;
            if (!dialog) {
                // Any other dialog is closed so runPrintPanel returns; wasPrintDialog then stays
                // false.
                modal->close();
                return;
            }
            // Any one of page range, page size or print-to-file counts as offering more than the
            // printer.
            offersRangeOrPaper = dialog->testOption(QAbstractPrintDialog::PrintPageRange) ||
                dialog->testOption(QAbstractPrintDialog::PrintShowPageSize) ||
                dialog->testOption(QAbstractPrintDialog::PrintToFile);
            if (print)
                dialog->accept();
            else
                dialog->reject();
        });
        const std::optional<PrintInfo> chosen = WidgetDialogs().runPrintPanel(info, nullptr);
        EXPECT_TRUE(wasPrintDialog);
        EXPECT_FALSE(offersRangeOrPaper);
        EXPECT_EQ(chosen.has_value(), print);
        if (chosen) {
            // The paper and margins stay the caller's.
            EXPECT_EQ(chosen->paperSize, QSizeF(612, 792));
            EXPECT_DOUBLE_EQ(chosen->leftMargin, 18);
        }
    }
}

TEST(WidgetDialogs, OpenPanelChoicesFollowTheSelectedFile)
{
    OpenPanelWithChoices panel;
    panel.panel.title = QStringLiteral("Import");
    panel.choices = {{QStringLiteral("Format:"), {QStringLiteral("Tab"), QStringLiteral("Comma")}, 0},
                     {QStringLiteral("First row:"), {QStringLiteral("Titles"), QStringLiteral("Address")}, 1}};
    QStringList selected;
    panel.selectionDidChange = [&selected](const QString &path, QList<PanelChoice> &choices) {
        selected << path;
        // Selects "Comma" for a .csv file and "Tab" for anything else; the second choice is never
        // touched.
        choices[0].selected = path.endsWith(QStringLiteral(".csv")) ? 1 : 0;
    };
    std::unique_ptr<QFileDialog> dialog(makeOpenPanelWithChoices(panel, nullptr));
    EXPECT_EQ(choicesOf(*dialog, panel.choices)[0].selected, 0);
    // Before any selection, each choice shows the index given in panel.choices.
    EXPECT_EQ(choicesOf(*dialog, panel.choices)[1].selected, 1);
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == "First row:"; }));

    // Emitting currentChanged stands for the user selecting a file and runs selectionDidChange.
    Q_EMIT dialog->currentChanged(QStringLiteral("/tmp/people.csv"));
    EXPECT_EQ(selected, QStringList{"/tmp/people.csv"});
    EXPECT_EQ(choicesOf(*dialog, panel.choices)[0].selected, 1);
    // "First row:" keeps its 1, since the callback changes only the first choice.
    EXPECT_EQ(choicesOf(*dialog, panel.choices)[1].selected, 1);
    Q_EMIT dialog->currentChanged(QStringLiteral("/tmp/people.txt"));
    EXPECT_EQ(choicesOf(*dialog, panel.choices)[0].selected, 0);
}

namespace {

// A window that counts the keys it is given.
class KeyCountingWindow : public QWidget
{
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        ++keys;
        // Counts every key that reaches the window, then passes it on as usual.
        QWidget::keyPressEvent(event);
    }
};

} // namespace

// An alert opened 0.1 s into a one-second server request is answered with a
// key (the window that was open when the wait began takes none meanwhile),
// and the request still returns with its reply at about one second.
TEST(WidgetDialogs, AnAlertOpenedDuringAServerWaitIsAnsweredAndTheRequestReturns)
{
    // ::runAlert below goes through the widget dialogs registered here; setDialogs(nullptr) clears
    // this at the end.
    registerWidgetDialogs();
    tolvane::test::LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    tolvane::test::ScriptedReply late = tolvane::test::ScriptedReply::text(200, "late");
    // The reply comes after one second, long after the alert opens at 100 ms.
    late.delayMilliseconds = 1000;
    server.setReply("/late", late);
    KeyCountingWindow main;
    main.show();
    // HTTP waits now run the event loop, so the 100 ms timer and the alert both fire while the
    // request is pending.
    setHttpRequestsWaitInEventLoop(true);

    QElapsedTimer clock;
    clock.start();
    int answer = -1;
    qint64 answeredAt = -1;
    bool alertWasAWait = false;
    QTimer::singleShot(100, [&] {
        Alert alert = alertWithText(QStringLiteral("A new version of Tolvane is available."), QString());
        alert.buttons = {{QStringLiteral("Open Download Page"), 1}, {QStringLiteral("Later"), 0}};
        alert.cancelAnswer = 0;
        whenModalShows([&](QWidget *modal) {
            // Two waits are expected: the HTTP request's and the alert's.
            alertWasAWait = mainThreadWaitCount() == 2;
            QKeyEvent toMain(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QCoreApplication::sendEvent(&main, &toMain);
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Escape answers the cancel answer, 0.
            QCoreApplication::sendEvent(modal, &escape);
        });
        answer = ::runAlert(alert);
        answeredAt = clock.elapsed();
    });
    HttpRequest request;
    request.url = QUrl(server.url(QStringLiteral("/late")));
    HttpError error;
    // Blocks for about a second, with the alert opened, answered and closed inside this call.
    const std::optional<HttpResponse> response = sendHttpRequest(request, &error);
    const qint64 returnedAt = clock.elapsed();
    setHttpRequestsWaitInEventLoop(false);
    // Global state is reset before any ASSERT, which would return early and leave it set for later
    // tests.
    setDialogs(nullptr);

    ASSERT_TRUE(response) << qPrintable(error.description);
    EXPECT_EQ(response->body, QByteArray("late"));
    EXPECT_EQ(answer, 0) << "Escape answers the cancel button";
    EXPECT_TRUE(alertWasAWait);
    EXPECT_GT(answeredAt, 0);
    EXPECT_LT(answeredAt, 1000) << "the alert was answered before the reply came";
    // 950 rather than 1000 leaves room for timer imprecision.
    EXPECT_GE(returnedAt, 950);
    EXPECT_EQ(main.keys, 0) << "the window open before the wait took no input";
    QKeyEvent after(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&main, &after);
    // Once the wait is over, the same window takes keys again.
    EXPECT_EQ(main.keys, 1);
}

// An alert shown without waiting returns at once and holds nothing (not
// modal); a stop closes the alerts that wait for a person with their cancel
// answer.
TEST(WidgetDialogs, AnAlertShownWithoutWaitingHoldsNothingAndAStopClosesTheWaitingOnes)
{
    WidgetDialogs dialogs;
    dialogs.showAlertWithoutWaiting(
        alertWithText(QStringLiteral("Error parsing XML"), QStringLiteral("Couldn't process XML.")));
    QMessageBox *shown = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(window);
        if (box && box->isVisible() && box->text() == QStringLiteral("Error parsing XML"))
            shown = box;
    }
    ASSERT_NE(shown, nullptr);
    // Shown without waiting means not modal, so no active modal widget exists.
    EXPECT_FALSE(shown->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    Alert question = alertWithText(QStringLiteral("Print the postage?"), QString());
    question.buttons = {{QStringLiteral("Print"), 1}, {QStringLiteral("Cancel"), 0}};
    question.cancelAnswer = 0;
    int closed = -1;
    // Runs inside the question's own loop; only the waiting question counts as closed, not the
    // non-modal alert.
    whenModalShows([&closed](QWidget *) { closed = closeDialogsWaitingForAPerson(); });
    // The stop closes the question with its cancel answer, 0.
    EXPECT_EQ(dialogs.runAlert(question), 0);
    EXPECT_EQ(closed, 1) << "only the waiting alert is closed";
    EXPECT_TRUE(shown->isVisible());
    shown->close();
}

// The same alert shown without waiting again while the first is open (a
// second refused document) brings that one forward instead of opening
// another; another alert, or the same one once the first was closed, opens
// a window of its own.
TEST(WidgetDialogs, TheSameAlertShownWithoutWaitingAgainOpensNoSecondWindow)
{
    // Collects the visible top-level message boxes whose main text is the one given.
    const auto open = [](const QString &text) {
        QList<QMessageBox *> found;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(window);
            if (box && box->isVisible() && box->text() == text)
                found << box;
        }
        return found;
    };
    WidgetDialogs dialogs;
    // Also one whose text names a path (shown kept whole, known by the text
    // as given).
    for (const QString &text : {QStringLiteral("Couldn't process XML."),
                                QStringLiteral("Couldn't process \"/tmp/orders/order-1002.xml\".")}) {
        SCOPED_TRACE(text.toStdString());
        const Alert refused = alertWithText(QStringLiteral("Error parsing XML"), text);
        // Three calls with the same alert leave one window.
        for (int time = 0; time < 3; ++time)
            dialogs.showAlertWithoutWaiting(refused);
        ASSERT_EQ(open(refused.messageText).size(), 1);
        dialogs.showAlertWithoutWaiting(alertWithText(QStringLiteral("Another alert"), QString()));
        ASSERT_EQ(open(QStringLiteral("Another alert")).size(), 1);
        open(QStringLiteral("Another alert")).first()->close();
        open(refused.messageText).first()->close();
        // Lets the closings finish in the event loop before the same alert is shown again.
        QApplication::processEvents();
        dialogs.showAlertWithoutWaiting(refused);
        // Once the first window was closed, the same alert opens a window of its own again.
        ASSERT_EQ(open(refused.messageText).size(), 1);
        open(refused.messageText).first()->close();
        QApplication::processEvents();
    }
}
