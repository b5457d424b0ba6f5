/*
 * Routes every alert, panel and dialog request to the Dialogs implementation held in the service
 * slot, after whyNotShown() checks for automation mode or a requested stop. When either holds, the
 * request is only logged and answers a cancel: the alert's cancel answer, an unchecked suppression
 * box, or an empty optional. Otherwise a MainThreadWait lives for the whole modal call, except for
 * showAlertWithoutWaiting(), which returns at once. The automation flag is a function-local
 * atomic, so any thread may set or read it.
 */
#include "platform/Dialogs.h"

#include "platform/MainThreadWaits.h"
#include "platform/ProgramExit.h"
#include "platform/ServiceSlot.h"

#include <QDebug>
#include <QFileInfo>

#include <atomic>
#include <memory>

namespace {

// Logs the reason and both texts on one warning line; it is the only trace left of an alert that
// was not shown.
void logAlert(const Alert &alert, const char *why)
{
    qWarning().noquote() << QStringLiteral("Alert not shown (%1): %2 %3")
                                .arg(QLatin1String(why), alert.messageText, alert.informativeText);
}

// Without a display nobody can answer: the alert gives up.
class ConsoleDialogs final : public Dialogs
{
public:
    int runAlert(const Alert &alert) override
    {
        logAlert(alert, "no dialogs registered");
        // An alert whose cancel answer was never set answers 0 here.
        return alert.cancelAnswer;
    }
};

using Slot = ServiceSlot<Dialogs, ConsoleDialogs>;

// Why nothing may be shown now: automation mode, or a stop asked for;
// nothing when a person may be asked.
const char *whyNotShown()
{
    if (isAutomationMode())
        return "automation";
    if (programExitRequested())
        return "quitting";
    return nullptr;
}

std::atomic<bool> &automationFlag()
{
    // Built on first use, so setAutomationMode() works even before any other static of this file
    // exists.
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace

Alert alertWithText(const QString &messageText, const QString &informativeText)
{
    Alert alert;
    alert.messageText = messageText;
    alert.informativeText = informativeText;
    return alert;
}

void setDialogs(std::shared_ptr<Dialogs> dialogs) { Slot::shared().registered = std::move(dialogs); }

std::shared_ptr<Dialogs> dialogs() { return Slot::shared().current(); }

void setAutomationMode(bool on) { automationFlag() = on; }

bool isAutomationMode() { return automationFlag(); }

void Dialogs::showAlertWithoutWaiting(const Alert &alert) { logAlert(alert, "not waited for"); }

int runAlert(const Alert &alert)
{
    if (const char *why = whyNotShown()) {
        logAlert(alert, why);
        return alert.cancelAnswer;
    }
    // Held until runAlert() returns, so work arriving meanwhile is held until the user answers.
    const MainThreadWait wait;
    return dialogs()->runAlert(alert);
}

// Tests the registered pointer rather than current(), so the ConsoleDialogs fallback never counts
// as able to show an alert.
bool alertCanBeShown() { return !whyNotShown() && Slot::shared().registered != nullptr; }

void showAlertWithoutWaiting(const Alert &alert)
{
    if (const char *why = whyNotShown()) {
        logAlert(alert, why);
        return;
    }
    // No MainThreadWait here: the implementation returns without waiting for an answer.
    dialogs()->showAlertWithoutWaiting(alert);
}

AlertOutcome runAlertWithSuppression(const Alert &alert)
{
    if (const char *why = whyNotShown()) {
        logAlert(alert, why);
        return {alert.cancelAnswer, false};
    }
    const MainThreadWait wait;
    return dialogs()->runAlertWithSuppression(alert);
}

std::optional<PrintInfo> runPageSetup(const PrintInfo &printInfo, PageSetupAccessory *accessory)
{
    if (const char *why = whyNotShown()) {
        qWarning("Page set-up not shown (%s).", why);
        return std::nullopt;
    }
    const MainThreadWait wait;
    return dialogs()->runPageSetup(printInfo, accessory);
}

std::optional<PrintInfo> runPrintPanel(const PrintInfo &printInfo, PageSetupAccessory *accessory)
{
    if (const char *why = whyNotShown()) {
        qWarning("Print panel not shown (%s).", why);
        return std::nullopt;
    }
    const MainThreadWait wait;
    return dialogs()->runPrintPanel(printInfo, accessory);
}

std::optional<QString> runSavePanel(const SavePanel &panel)
{
    if (const char *why = whyNotShown()) {
        qWarning("Save panel \"%s\" not shown (%s).", qUtf8Printable(panel.title), why);
        return std::nullopt;
    }
    const MainThreadWait wait;
    return dialogs()->runSavePanel(panel);
}

std::optional<QString> runOpenPanel(const OpenPanel &panel)
{
    if (const char *why = whyNotShown()) {
        qWarning("Open panel \"%s\" not shown (%s).", qUtf8Printable(panel.title), why);
        return std::nullopt;
    }
    const MainThreadWait wait;
    return dialogs()->runOpenPanel(panel);
}

std::optional<OpenPanelResult> runOpenPanelWithChoices(const OpenPanelWithChoices &panel)
{
    if (const char *why = whyNotShown()) {
        qWarning("Open panel \"%s\" not shown (%s).", qUtf8Printable(panel.panel.title), why);
        return std::nullopt;
    }
    // The file the panel answers is told to selectionDidChange too when it
    // was not the last one the panel told (a path typed into the panel, or
    // one chosen without a selection), so that the choices that follow the
    // file (an address list's format) follow it whichever way it was chosen.
    OpenPanelWithChoices shown = panel;
    // Shared so that every copy the implementation makes of the wrapped callback records into the
    // one optional checked after the panel closes.
    auto told = std::make_shared<std::optional<QString>>();
    if (panel.selectionDidChange) {
        shown.selectionDidChange = [told, changed = panel.selectionDidChange](const QString &path,
                                                                              QList<PanelChoice> &choices) {
            *told = path;
            changed(path, choices);
        };
    }
    std::optional<OpenPanelResult> result;
    {
        // The inner scope ends the wait before selectionDidChange runs again below.
        const MainThreadWait wait;
        result = dialogs()->runOpenPanelWithChoices(shown);
    }
    // If the panel last told "/a/x.csv" but the user typed "/a/y.csv", the paths differ, so the
    // callback runs once more on the answered file. The choices it updates are those returned in
    // result. QFileInfo comparison lets two spellings of the same file count as equal.
    if (result && panel.selectionDidChange && (!*told || QFileInfo(**told) != QFileInfo(result->path)))
        panel.selectionDidChange(result->path, result->choices);
    return result;
}
