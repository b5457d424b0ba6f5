/*
 * Keeps the state of a stamp-printing window that has two modes: sheets, where each of 24 or 25
 * cells holds its own stamp value, and rolls, where one stamp request is printed a chosen number
 * of times. The constructor starts the timers, and windowDidLoad must then run once to fill the
 * layout, the class menu, the 25 stored stamps, the mode and the notification observers. Changes
 * to the mailpiece, the class or the selection go through the catalogue to get stamp requests, and
 * then call updatePreview, which always ends in updatePricing against the balance of the host's
 * last status response. The reference-ID row and the status bar change the content size. A
 * repricing timer resets the catalogue once the newer rate year takes effect.
 */
#include "stamps/TessaroController.h"

#include "model/NumericFormatters.h"
#include "model/StringAdditions.h"
#include "model/TemplateSubstitution.h"
#include "platform/Bundle.h"
#include "platform/Dialogs.h"
#include "platform/UserDefaults.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "rates/QVUSPSRateClass.h"
#include "services/ChargeGate.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOResponse.h"
#include "services/QVServicesDefaultsKeys.h"
#include "stamps/TessaroScratch.h"
#include "stamps/TessaroTags.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace {

// The upper bound of the print count. setSheetCount, sheetCountUp and controlTextDidChange all
// clamp to it.
constexpr int kMaximumSheetCount = 99;
// The repricing timer waits at most a day at a time (a timer's interval
// cannot reach months ahead); each firing checks the date again.
constexpr qint64 kLongestRepricingWait = 24 * 60 * 60 * 1000;

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// The amount over a stamp cell: two decimals without a leading zero (".49",
// "1.15").
QString cellAmountString(const Decimal &postage)
{
    // Strips only a leading "0.", so 0.49 shows as ".49" while 1.15 and "-0.49" keep their text.
    QString text = twoDigitDollarFormatter().stringFromNumber(postage);
    if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    return text;
}

// The leading integer of a typed text, as a text field's integer value reads
// it ("12abc" is 12, "abc" 0); beyond the int range it saturates.
qint64 leadingInteger(const QString &text)
{
    // Only one leading sign is read. For example, "+12abc" gives 12, "-7" gives -7, and "" or
    // "abc" gives 0.
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == QLatin1Char('-') || trimmed[i] == QLatin1Char('+')))
        negative = trimmed[i++] == QLatin1Char('-');
    qint64 value = 0;
    // The check below 128 keeps only ASCII digits, because isDigit also accepts digits of other
    // scripts. The magnitude is capped at INT_MAX after each digit, so a long run of digits never
    // overflows, and a negative value saturates at -INT_MAX.
    for (; i < trimmed.size() && trimmed[i].isDigit() && trimmed[i].unicode() < 128; ++i)
        value = std::min<qint64>(value * 10 + (trimmed[i].unicode() - '0'), std::numeric_limits<int>::max());
    return negative ? -value : value;
}

// False when there is no status response yet.
bool isZPMAccount(const std::shared_ptr<QVRHOResponse> &status) { return status && status->isZPMAccount(); }

} // namespace

// A null host is replaced by a default TessaroHost, so m_host is never null. The clock goes to the
// catalogue, and every now() below reads it.
TessaroController::TessaroController(std::shared_ptr<TessaroHost> host, TessaroCatalogue::Clock clock)
    : m_host(host ? std::move(host) : std::make_shared<TessaroHost>()), m_catalogue(std::move(clock))
{
    // Room for the 25 stamps that windowDidLoad stores, which is the largest sheet.
    m_stamps.reserve(25);
    m_repricingTimer.setSingleShot(true);
    QObject::connect(&m_repricingTimer, &QTimer::timeout, [this] { repricingTimerFired(); });
    // Fills m_numbers before the window loads, using the current reference-ID flag.
    renumberViews();
    // PDF copies of printed stamps are removed when three days old: now and
    // once a day.
    tessaro::expireOldPostage();
    m_expiryTimer.setInterval(24 * 3600 * 1000);
    QObject::connect(&m_expiryTimer, &QTimer::timeout, [] { tessaro::expireOldPostage(); });
    m_expiryTimer.start();
}

TessaroController::~TessaroController() = default;

// ---- Set-up ----------------------------------------------------------------------

void TessaroController::windowDidLoad(const TessaroLayout &layout, bool scratchFilesWaiting)
{
    // m_layout must be set before updateStatusTextLine and layOutForMode, which both read it.
    m_layout = layout;
    m_makerEdition = defaults().boolForKey(QVKivoStampsVersionDefaultsKey);
    m_showReferenceID = layout.referenceIDShown;

    // Runs once per load. After that, the repricing timer reschedules itself.
    scheduleRepricing();

    // The status bar is never shown in the maker edition, whatever the stored preference.
    m_statusBarShown = !m_makerEdition && defaults().boolForKey(ShowStatusBarOnMasterControlDefaultsKey);
    m_contentSize = layout.contentSize;
    m_tabViewSize = layout.tabViewSize;
    updateStatusTextLine();

    // Letters of 1 oz. on every position.
    m_mailpieceTag = tessaro::FirstClassLetter;
    // Starts on the first-class letter menu. The custom-amount item is added only outside the
    // maker edition.
    m_classItems = classMenus().value(tessaro::FirstClassLetter);
    if (!m_makerEdition)
        addCustomOptionsToMenu(m_classItems);
    // If the one-ounce tag is not in the menu, no item is selected, and tagOfSelectedClassItem
    // then gives 0 for the request below.
    selectClassTag(tessaro::FirstClassLetterOneOunceTag);
    // Clears both stored selections, the one for 25-cell sheets and the one for 24-cell sheets.
    for (QSet<int> &selection : m_selections)
        selection.clear();
    m_stamps.clear();
    // The same request fills all 25 positions. A 24-cell sheet uses the first 24 and ignores the
    // last.
    const TessaroStamp letter = m_catalogue.requestForTag(tagOfSelectedClassItem());
    for (int i = 0; i < 25; ++i)
        m_stamps.append(letter);

    // Stamps bought and not printed wait in the scratch folder: the window
    // offers to print them once it is up.
    m_recoveryMode = scratchFilesWaiting || !tessaro::scratchFileNames().isEmpty();
    // With a zero delay, recovery runs after windowDidLoad returns. Using the repricing timer as
    // the context drops the call if the controller is destroyed first.
    if (m_recoveryMode)
        QTimer::singleShot(0, &m_repricingTimer, [this] { doRecovery(); });

    // A stored mode other than sheets or rolls opens on sheets.
    const qint64 storedMode = defaults().integerForKey(TessaroModeDefaultsKey);
    // For example, a stored 0 or any unknown value opens on sheets. setCurrentMode skips its
    // warnings only when the current mode is NoMode.
    setCurrentMode(storedMode == RollMode ? RollMode : SheetMode);

    if (m_makerEdition) {
        // The maker edition always hides the reference-ID row and does not observe the defaults.
        setReferenceIDIsShown(false, false);
    } else {
        // Remembered so that userDefaultsDidChange reacts only to a change of this one preference.
        m_referenceIDDefault = defaults().boolForKey(EnableTessaroReferenceIDDefaultsKey);
        setReferenceIDIsShown(m_referenceIDDefault, false);
        m_defaultsObserver = NotificationCenter::defaultCenter().addObserver(
            NSUserDefaultsDidChangeNotification, [this](const Notification &) { userDefaultsDidChange(); });
    }

    updatePreview();
    renumberViews();
    // A new status response refreshes the status line and the balance-based pricing.
    m_statusObserver = NotificationCenter::defaultCenter().addObserver(
        QVRHOLastValidStatusResponseDidChange, [this](const Notification &) { tolvaneStatusDidChange(); });
    m_loaded = true;
}

// The defaults notification arrives for every key. Comparing with the remembered value ignores
// changes to other keys and repeated posts.
void TessaroController::userDefaultsDidChange()
{
    // Only a change of the preference itself shows or hides the row.
    const bool enabled = defaults().boolForKey(EnableTessaroReferenceIDDefaultsKey);
    if (enabled == m_referenceIDDefault)
        return;
    m_referenceIDDefault = enabled;
    setReferenceIDIsShown(enabled, true);
}

// ---- Help --------------------------------------------------------------------------

QString TessaroController::mailpieceHelpPath()
{
    // Searches the resource folders in order and returns the first existing file. It gives an
    // empty string when no folder has the page.
    const QString page = QStringLiteral("WebHelp/About_Postage_Rates.htm");
    for (const QString &folder : Bundle::resourceSearchPaths()) {
        const QFileInfo file(QDir(folder).filePath(page));
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return QString();
}

// Returns false outside the maker edition or when the page is missing. Otherwise it returns the
// host's launch result.
bool TessaroController::kivoStampsMailpieceHelp()
{
    if (!m_makerEdition)
        return false;
    const QString path = mailpieceHelpPath();
    if (path.isEmpty()) {
        qWarning().noquote() << QStringLiteral("The help page on postage rates is missing from this installation.");
        return false;
    }
    return m_host->launchURL(QUrl::fromLocalFile(path));
}

// ---- Modes and sheets --------------------------------------------------------------

bool TessaroController::setCurrentMode(int mode)
{
    const int current = m_mode;
    // When the mode is unchanged, nothing is stored or laid out again: only the switcher segment
    // and the title are refreshed, and the result is still true.
    if (mode != current) {
        // Sheets get "Blank" and a separator at the top. The selected index moves by 2 so that it
        // still points at the same item, for example 1 becomes 3.
        if (mode == SheetMode) {
            if (current == NoMode || current == RollMode) {
                m_classItems.insert(0, TessaroMenuItem{QStringLiteral("Blank"), tessaro::BlankTag, 0, false});
                m_classItems.insert(1, TessaroMenuItem::separator(tessaro::BlankSeparatorTag));
                if (m_classIndex >= 0)
                    m_classIndex += 2;
            }
            // Warns only when the user switches modes, not on the first setting from NoMode, and
            // only in the maker edition for an account that is not ZPM. Any answer other than 1
            // opens the supply store.
            if (current != NoMode && m_makerEdition && !isZPMAccount(m_host->lastValidStatusResponse())) {
                if (m_host->infoAlertForKey(QStringLiteral("kivoStampsSheetWarning"), QStringLiteral("OK"),
                                            QStringLiteral("Supply Store"), true) != 1)
                    m_host->launchTessaroSupplyStore();
            }
        } else if (mode == RollMode) {
            // Without a printer, the first setting falls back to sheets through a recursive call
            // and reports false. A later switch shows the alert and stays in the current mode.
            if (!m_host->printerAvailable()) {
                if (current == NoMode) {
                    setCurrentMode(SheetMode);
                    return false;
                }
                // An empty version leaves out the parenthesis. For example, "4.2" adds " (version
                // 4.2 or later)".
                const QString version = QVPrinterSetupController::minimumDriverVersion();
                Alert alert = alertWithText(
                    QStringLiteral("Kivo printer unavailable."),
                    QStringLiteral("This function requires a Kivo Tagwright and the latest Kivo driver software%1. "
                                   "Please make sure that the printer can be used from other applications, then "
                                   "try again.")
                        .arg(version.isEmpty() ? QString() : QStringLiteral(" (version %1 or later)").arg(version)));
                // The only button, OK, is also the cancel answer. When dialogs() gives nothing, no
                // alert is shown.
                alert.buttons = {{QStringLiteral("OK"), 1}};
                alert.cancelAnswer = 1;
                if (const auto shown = dialogs())
                    shown->runAlert(alert);
                return false;
            }
            // Leaving sheets removes the Blank items and finds the selected item again by value.
            // If Blank itself was selected, indexOf gives -1, so nothing is selected.
            if (current == NoMode || current == SheetMode) {
                const TessaroMenuItem selected = m_classIndex >= 0 && m_classIndex < m_classItems.size()
                    ? m_classItems[m_classIndex]
                    : TessaroMenuItem{};
                const bool hadSelection = m_classIndex >= 0;
                m_classItems.removeIf([](const TessaroMenuItem &item) {
                    return item.tag == tessaro::BlankTag || item.tag == tessaro::BlankSeparatorTag;
                });
                m_classIndex = hadSelection ? int(m_classItems.indexOf(selected)) : -1;
            }
            // Unlike the sheet warning, this one is for ZPM accounts and is not limited to the
            // maker edition.
            if (current != NoMode && isZPMAccount(m_host->lastValidStatusResponse())) {
                if (m_host->infoAlertForKey(QStringLiteral("kivoStampsRollsWarning"), QStringLiteral("OK"),
                                            QStringLiteral("Supply Store"), true) != 1)
                    m_host->launchTessaroSupplyStore();
            }
        } else {
            // An unknown mode changes nothing and reports false.
            return false;
        }
        // m_mode must be updated before layOutForMode and updatePreview, which branch on it.
        defaults().setInteger(mode, TessaroModeDefaultsKey);
        m_mode = mode;
        layOutForMode();
        updatePreview();
        // The menu item names the other mode, which is the one it would switch to.
        if (m_makerEdition)
            m_host->setKivoStampsModeMenuItemTitle(
                QStringLiteral("Switch to %1")
                    .arg(m_mode == SheetMode ? QStringLiteral("Label Rolls") : QStringLiteral("Stamp Sheets")));
        // The new mode travels as a shared int in the notification object.
        NotificationCenter::defaultCenter().post(TessaroPrintingModeDidChangeNotification,
                                                 NotificationObject(std::make_shared<int>(m_mode)));
    }
    // Segment 1 is rolls and 0 is sheets. Any other mode keeps the segment as it was.
    m_switcherSegment = mode == RollMode ? 1 : (mode == SheetMode ? 0 : m_switcherSegment);
    updateWindowTitle();
    return true;
}

void TessaroController::layOutForMode()
{
    const QSizeF big = m_layout.contentSize;
    // The layout's content height includes the status bar, so its height is subtracted only while
    // the bar is hidden.
    const double statusBar = m_statusBarShown ? 0 : m_layout.statusBarHeight;
    if (m_mode == RollMode) {
        m_selectedTab = QStringLiteral("kivo");
        syncPopupWithKIVOStamp();
        updateKivoPopups();
        m_countCaption = QStringLiteral("Select the number of stamps to print");
        // For example, a height of 500, a hidden bar of 20 and a hidden reference-ID row of R
        // gives 500 − R − 20. The tab view loses the postage-and-account box width plus 10.
        m_contentSize = QSizeF(big.width(), big.height() - (m_showReferenceID ? 0 : ReferenceIDRowHeight) - statusBar);
        m_tabViewSize = QSizeF(big.width() - m_layout.postageAndAccountBoxWidth - 10, m_layout.tabViewSize.height());
        updatePrintButtons();
    } else {
        m_contentSize = QSizeF(big.width(), big.height() - statusBar);
        m_tabViewSize = m_layout.tabViewSize;
        m_countCaption = QStringLiteral("Select the number of sheets to print");
        updatePrintButtons();
        // Leaving rolls always returns to the 24-cell sheet. setCurrentSheetType redoes the change
        // because the selected tab is still the roll tab.
        setCurrentSheetType(Sheet24);
    }
}

void TessaroController::setCurrentSheetType(int type)
{
    // Acts only in sheet mode and only for the two sheet types. Choosing the type already shown on
    // a sheet tab does nothing, so that selection survives.
    if (m_mode == SheetMode && (type == Sheet25 || type == Sheet24) &&
        !(type == m_sheetType && m_selectedTab != QLatin1String("kivo"))) {
        m_sheetType = type;
        m_selectedTab = type == Sheet24 ? QStringLiteral("sheet2000") : QStringLiteral("sheet");
        defaults().setInteger(type, TessaroSheetTypeDefaultsKey);
        // Clears only the selection of the new type. The other type keeps its own.
        currentSelection().clear();
        selectionChanged();
        updatePreview();
    }
}

// The number of cells for a sheet type, or 0 for any other value.
int TessaroController::stampsForSheetType(int type)
{
    switch (type) {
    case Sheet25:
        return 25;
    case Sheet24:
        return 24;
    default:
        return 0;
    }
}

// ---- Pop-ups -----------------------------------------------------------------------

int TessaroController::tagOfSelectedClassItem() const
{
    // Gives 0 when no item is selected or the index is out of range.
    return m_classIndex >= 0 && m_classIndex < m_classItems.size() ? m_classItems[m_classIndex].tag : 0;
}

bool TessaroController::validateMenuItem(const TessaroMenuItem &item) const
{
    // Whether a class item is valid depends on whether the window is in roll mode.
    return TessaroCatalogue::validateClassMenuItem(item.tag, m_mode == RollMode);
}

void TessaroController::addCustomOptionsToMenu(QList<TessaroMenuItem> &items) const
{
    // The maker edition never offers a custom amount.
    if (m_makerEdition)
        return;
    items.append(TessaroMenuItem::separator(tessaro::MenuSeparatorTag));
    items.append(TessaroMenuItem{QStringLiteral("Make Your Own") + horizontalEllipsisString(), tessaro::CustomAmountTag,
                                 0, false});
}

// Clears the selection to -1, so the caller must select an item afterwards. Blank items are added
// only when withBlank is true, which is the case for sheets.
void TessaroController::rebuildClassMenu(int mailpieceTag, bool withBlank)
{
    m_mailpieceTag = mailpieceTag;
    m_classItems.clear();
    if (withBlank) {
        m_classItems.append(TessaroMenuItem{QStringLiteral("Blank"), tessaro::BlankTag, 0, false});
        m_classItems.append(TessaroMenuItem::separator(tessaro::BlankSeparatorTag));
    }
    m_classItems.append(classMenus().value(mailpieceTag));
    addCustomOptionsToMenu(m_classItems);
    m_classIndex = -1;
}

void TessaroController::selectClassTag(int tag)
{
    // Selects the first matching item that is not a separator, or -1 when the tag is not listed.
    m_classIndex = -1;
    for (qsizetype i = 0; i < m_classItems.size(); ++i)
        if (!m_classItems[i].isSeparator && m_classItems[i].tag == tag) {
            m_classIndex = int(i);
            return;
        }
}

void TessaroController::changedMailpiece(int mailpieceTag)
{
    // Tags outside the mailpiece range are ignored, and nothing changes.
    if (mailpieceTag < tessaro::FirstMailpieceTag || mailpieceTag > tessaro::LastMailpieceTag)
        return;
    TessaroStamp reference;
    if (m_mode == RollMode) {
        reference = m_kivoStampRequest;
    } else {
        // In sheet mode the reference is the highest selected cell, or the last cell of the sheet
        // when nothing is selected, because selectedCells is sorted and then falls back to all
        // cells.
        const QList<int> cells = selectedCells();
        if (!cells.isEmpty() && cells.last() < m_stamps.size())
            reference = m_stamps[cells.last()];
    }
    // Without a reference the weight is 0, and the search below stops at once.
    const quint32 weight = reference ? reference->weightInOunces() : 0;

    rebuildClassMenu(mailpieceTag, m_mode == SheetMode);
    int remembered = -1;
    // Keeps the weight and mail class of the reference in the new menu. A 4-ounce letter-size
    // request never matches, so a 4-ounce piece lands on a larger size.
    for (qsizetype i = 0; i < m_classItems.size() && reference; ++i) {
        const TessaroMenuItem &item = m_classItems[i];
        if (item.isSeparator)
            continue;
        const TessaroStamp request = m_catalogue.requestForTag(item.tag);
        if (request && request->weightInOunces() == weight && request->mailClass() == reference->mailClass() &&
            !(weight == 4 && request->size() == QVUSPSLetterSize)) {
            remembered = int(i);
            break;
        }
    }
    // The fallback is index 3 in sheets and 1 in rolls, which is the same entry of the mailpiece's
    // own menu, since sheets have two extra Blank items in front. An index beyond the menu gives
    // no selection.
    m_classIndex = remembered >= 0 ? remembered : (m_mode == SheetMode ? 3 : 1);
    if (m_classIndex >= m_classItems.size())
        m_classIndex = -1;
    changedClass(m_classIndex >= 0 ? m_classItems[m_classIndex] : TessaroMenuItem{});
}

void TessaroController::chooseClassIndex(int index)
{
    // Out-of-range indices and separators are ignored.
    if (index < 0 || index >= m_classItems.size() || m_classItems[index].isSeparator)
        return;
    m_classIndex = index;
    changedClass(m_classItems[index]);
}

void TessaroController::changedClass(const TessaroMenuItem &item)
{
    int tag = item.tag;
    // Tags 1 to 14 are header tags. The catalogue turns them into class tags before the lookup.
    if (tag >= 1 && tag <= 14)
        tag = TessaroCatalogue::classTagForHeaderTag(tag);
    if (tag == tessaro::CustomAmountTag) {
        // The custom amount opens its panel and leaves the stamps as they are.
        runCustomAmountPanel();
        return;
    }
    // A tag without an entry (an international value the engine could not
    // price) makes blank positions, never keeps the old stamp.
    const TessaroStamp request = m_catalogue.requestForTag(tag);
    if (m_mode == RollMode) {
        setKivoStampRequest(request);
    } else {
        // Applies to the selected cells, or to every cell of the sheet when none is selected.
        for (int cell : selectedCells())
            if (cell < m_stamps.size())
                m_stamps[cell] = request;
    }
    updatePreview();
}

void TessaroController::setMailpieceToTag(int mailpieceTag, int classTag)
{
    // A negative tag skips that step. The mailpiece comes first, so the class is then looked up in
    // the rebuilt menu.
    if (mailpieceTag >= 0)
        changedMailpiece(mailpieceTag);
    if (classTag >= 0) {
        // This is the index after changedMailpiece, and it is restored when the class tag is Blank
        // or cannot be priced.
        const int previous = m_classIndex;
        selectClassTag(classTag);
        if (m_classIndex >= 0) {
            changedClass(m_classItems[m_classIndex]);
            return;
        }
        // A table value that no menu lists (Priority Mail by weight, which
        // the guide and the choice sheet offer) is chosen with no item
        // selected; any other tag leaves the pop-up alone.
        if (classTag != tessaro::BlankTag && m_catalogue.requestForTag(classTag)) {
            changedClass(TessaroMenuItem{QString(), classTag, 0, false});
            return;
        }
        m_classIndex = previous;
    }
}

void TessaroController::rateUp()
{
    // Starting from -1, the search begins at index 0.
    const int last = int(m_classItems.size()) - 1;
    if (last < 0 || m_classIndex >= last)
        return;
    int target = last;
    // Moves to the next item that is not a separator and is valid in this mode. When none
    // qualifies, the last item is chosen.
    for (int i = m_classIndex + 1; i <= last; ++i)
        if (!m_classItems[i].isSeparator && validateMenuItem(m_classItems[i])) {
            target = i;
            break;
        }
    m_classIndex = target;
    changedClass(m_classItems[target]);
}

void TessaroController::rateDown()
{
    // Does nothing at the top of the menu or when nothing is selected.
    if (m_classIndex <= 0 || m_classItems.isEmpty())
        return;
    int target = 0;
    // Moves to the previous valid item that is not a separator, or to index 0 when none qualifies.
    for (int i = m_classIndex - 1; i >= 0; --i)
        if (!m_classItems[i].isSeparator && validateMenuItem(m_classItems[i])) {
            target = i;
            break;
        }
    m_classIndex = target;
    changedClass(m_classItems[target]);
}

void TessaroController::resetTessaro()
{
    m_catalogue.reset();
    // Rebuilds the menu for the current mailpiece, or for the first-class letter when there is
    // none. This prices the selected positions again with the reset catalogue.
    changedMailpiece(m_mailpieceTag ? m_mailpieceTag : int(tessaro::FirstClassLetter));
}

void TessaroController::updatePreview()
{
    // In NoMode, only the pricing is refreshed.
    if (m_mode == RollMode)
        updateKIVOPreview();
    else if (m_mode == SheetMode)
        updateSheetPreview();
    updatePricing();
}

// ---- Sheet ---------------------------------------------------------------------------

QSet<int> &TessaroController::currentSelection() { return m_selections[m_sheetType == Sheet24 ? 1 : 0]; }

// Sheet24 uses the second set and any other type the first, so each sheet type keeps its own
// selection.
const QSet<int> &TessaroController::currentSelection() const { return m_selections[m_sheetType == Sheet24 ? 1 : 0]; }

QList<int> TessaroController::selectedCellIndices() const
{
    QList<int> cells = currentSelection().values();
    // QSet order is not defined. Sorting makes the last element the highest cell, which
    // changedMailpiece relies on.
    std::sort(cells.begin(), cells.end());
    return cells;
}

QList<int> TessaroController::selectedCells() const
{
    // An empty selection stands for the whole sheet, for example cells 0 to 23 for a 24-cell
    // sheet.
    QList<int> cells = selectedCellIndices();
    if (cells.isEmpty())
        for (int i = 0; i < stampsForCurrentSheetType(); ++i)
            cells.append(i);
    return cells;
}

void TessaroController::setSelectedCells(const QList<int> &cells)
{
    QSet<int> &selection = currentSelection();
    selection.clear();
    // Cells outside the current sheet are dropped, and duplicates collapse in the set.
    for (int cell : cells)
        if (cell >= 0 && cell < stampsForCurrentSheetType())
            selection.insert(cell);
    selectionChanged();
}

void TessaroController::rightClickedCell(int cell)
{
    // Right-clicking an unselected cell selects only that cell. Right-clicking a cell that is
    // already selected keeps the selection, so the menu applies to all of it.
    if (cell >= 0 && cell < stampsForCurrentSheetType() && !currentSelection().contains(cell)) {
        currentSelection().clear();
        currentSelection().insert(cell);
    }
    selectionChanged();
}

void TessaroController::selectAll()
{
    if (m_mode != SheetMode)
        return;
    QList<int> all;
    for (int i = 0; i < stampsForCurrentSheetType(); ++i)
        all.append(i);
    setSelectedCells(all);
}

// An empty selection means the whole sheet for the pop-ups and for class changes.
void TessaroController::clickedSheet() { setSelectedCells({}); }

void TessaroController::selectionChanged()
{
    // The pop-ups show the value of the selected stamps, or of the whole
    // sheet when nothing is selected (a choice then applies to every cell).
    QSet<int> keys;
    // Cells past the stored stamps count as blank by being passed as null.
    for (int cell : selectedCells())
        keys.insert(m_catalogue.keyForStamp(cell < m_stamps.size() ? m_stamps[cell] : nullptr));
    // Different values in the selection leave no mailpiece and no class selected.
    if (keys.size() > 1) {
        m_mailpieceTag = 0;
        m_classIndex = -1;
    } else {
        // The key set is empty only when the sheet type has no cells.
        const int tag = keys.isEmpty() ? tessaro::BlankTag : *keys.cbegin();
        const int mailpiece = m_catalogue.mailpieceForClassTag(tag);
        if (mailpiece != m_mailpieceTag)
            rebuildClassMenu(mailpiece, true);
        selectClassTag(tag);
    }
    // Counts only the explicitly selected cells. For example, "0 stamps selected." shows while the
    // pop-ups describe the whole sheet, and one cell reads "1 stamp selected.".
    const qsizetype count = currentSelection().size();
    m_sheetStampsSelected =
        QStringLiteral("%1 stamp%2 selected.").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

Decimal TessaroController::sheetPrice() const
{
    Decimal total = Decimal::zero();
    // Sums only the cells of the current sheet type. Blank positions add nothing.
    for (int i = 0; i < stampsForCurrentSheetType() && i < m_stamps.size(); ++i)
        if (m_stamps[i])
            total += m_stamps[i]->postage();
    return total;
}

void TessaroController::updateSheetPreview()
{
    m_cellAmounts.clear();
    int count = 0;
    for (int i = 0; i < stampsForCurrentSheetType() && i < m_stamps.size(); ++i) {
        const TessaroStamp &stamp = m_stamps[i];
        // A blank cell shows an empty amount.
        m_cellAmounts.append(stamp ? cellAmountString(stamp->postage()) : QString());
        count += stamp ? 1 : 0;
    }
    m_sheetStampsSummary = QStringLiteral("%1 stamp%2, %3 total.")
                               .arg(count)
                               .arg(count == 1 ? QString() : QStringLiteral("s"))
                               .arg(TessaroCatalogue::postageString(sheetPrice()));
}

void TessaroController::setDrawDollarOverlay(bool on)
{
    m_drawDollarOverlay = on;
    updatePreview();
}

// ---- Roll ----------------------------------------------------------------------------

void TessaroController::setKivoStampRequest(const TessaroStamp &request) { m_kivoStampRequest = request; }

void TessaroController::syncPopupWithKIVOStamp()
{
    if (!m_kivoStampRequest) {
        int tag = tagOfSelectedClassItem();
        if (tag == tessaro::BlankTag || tag > 1000)
            tag = tessaro::FirstClassLetterOneOunceTag;
        m_kivoStampRequest = m_catalogue.requestForTag(tag);
    }
    const int tag = m_catalogue.keyForStamp(m_kivoStampRequest);
    const int mailpiece = m_catalogue.mailpieceForClassTag(tag);
    if (mailpiece != m_mailpieceTag)
        rebuildClassMenu(mailpiece, false);
    selectClassTag(tag);
}

void TessaroController::updateKIVOPreview()
{
    const TessaroStamp &stamp = m_kivoStampRequest;
    m_kivoZIP = stamp ? stamp->mailedFromZIP5String() : QString();
    m_kivoDollarAmount = stamp ? stamp->postageString() : QString();
    m_kivoMailClass = stamp ? stamp->mailClassDisplayString() : QString();
    const auto status = m_host->lastValidStatusResponse();
    m_kivoDeviceID = status ? status->meterID() : QStringLiteral("SAMPLE");
    m_kivoRateClassification = stamp ? stamp->rateClassificationString() : QString();
}

// ---- Pricing and count -----------------------------------------------------------------

std::optional<Decimal> TessaroController::pricePerPrint() const
{
    if (m_mode == RollMode)
        return m_kivoStampRequest ? m_kivoStampRequest->postage() : Decimal::zero();
    if (m_mode == SheetMode)
        return sheetPrice();
    return std::nullopt;
}

Decimal TessaroController::printOpTotalPrice() const
{
    // For example, a sheet costing 11.76 printed 3 times gives 35.28. NoMode counts as zero.
    return pricePerPrint().value_or(Decimal::zero()) * Decimal(m_sheetCount);
}

QString TessaroController::prettyDollarString(const Decimal &amount)
{
    QString digits = twoDigitDollarFormatter().stringFromNumber(amount);
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    // Inserts a comma every three digits to the left of the point. For example, "1234567.50" gets
    // commas at 4 and 1, giving "$1,234,567.50", and "-12.00" gives "-$12.00".
    for (qsizetype i = (point < 0 ? digits.size() : point) - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return (negative ? QStringLiteral("-$") : QStringLiteral("$")) + digits;
}

QString TessaroController::prettyPrintOpTotalPrice() const { return prettyDollarString(printOpTotalPrice()); }

void TessaroController::updatePricing()
{
    const auto status = m_host->lastValidStatusResponse();
    const Decimal balance = status ? status->balanceDecimalNumber() : Decimal::zero();
    // Stamps that wait to be printed were paid when they were bought.
    const Decimal perPrint = m_recoveryMode ? Decimal::zero() : pricePerPrint().value_or(Decimal::zero());
    const Decimal total = m_recoveryMode ? Decimal::zero() : printOpTotalPrice();
    // A zero balance, which includes having no status response, shows a zero ending balance
    // instead of a negative one. For example, 50.00 − 35.28 gives 14.72.
    const Decimal ending = balance.isZero() ? Decimal::zero() : balance - total;
    m_sheetValue = prettyDollarString(perPrint);
    m_sheetTotal = prettyDollarString(total);
    m_sheetBalance = prettyDollarString(balance);
    m_sheetEndingBalance = prettyDollarString(ending);
}

void TessaroController::setSheetCount(int count)
{
    // For example, 0 becomes 1 and 150 becomes 99. The text field is rewritten to match the count.
    m_sheetCount = std::clamp(count, 1, kMaximumSheetCount);
    m_sheetCountText = QString::number(m_sheetCount);
    updatePricing();
}

void TessaroController::sheetCountUp()
{
    // Stops at 99.
    if (m_sheetCount <= kMaximumSheetCount - 1)
        setSheetCount(m_sheetCount + 1);
}

void TessaroController::sheetCountDown()
{
    // Stops at 1.
    if (m_sheetCount > 1)
        setSheetCount(m_sheetCount - 1);
}

void TessaroController::sheetCountChanged(int stepperValue) { setSheetCount(stepperValue); }

void TessaroController::controlTextDidChange(const QString &text)
{
    const qint64 typed = leadingInteger(text);
    // Below 1 shows 1 and above 99 shows 99 (the stepper's range); a count
    // within it keeps the text as typed.
    if (typed < 1 || typed > kMaximumSheetCount) {
        setSheetCount(typed < 1 ? 1 : kMaximumSheetCount);
        return;
    }
    m_sheetCount = int(typed);
    m_sheetCountText = text;
    updatePricing();
}

// ---- Reference ID, status, title, buttons -------------------------------------------------

void TessaroController::setReferenceIDIsShown(bool show, bool animate)
{
    (void)animate;
    // Only roll mode resizes, and only on a real change, by one row height. The animate flag has
    // no effect.
    if (m_mode == RollMode && show != m_showReferenceID)
        m_contentSize.setHeight(m_contentSize.height() + (show ? ReferenceIDRowHeight : -ReferenceIDRowHeight));
    m_showReferenceID = show;
    renumberViews();
    // Hiding the row drops the current reference ID.
    if (!show)
        m_currentReferenceID.reset();
}

void TessaroController::toggleReferenceID() { setReferenceIDIsShown(!m_showReferenceID, true); }

void TessaroController::setCurrentReferenceID(const std::optional<QString> &referenceID)
{
    m_currentReferenceID = referenceID;
}

void TessaroController::renumberViews()
{
    // The fifth label reads "5" only while the reference-ID row is shown. Otherwise it repeats
    // "4".
    m_numbers = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                 m_showReferenceID ? QStringLiteral("5") : QStringLiteral("4")};
}

QStringList TessaroController::costCenters() { return {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}; }

void TessaroController::toggleStatusBar()
{
    // Stores the new state and changes the content height by the bar's height, in either mode.
    m_statusBarShown = !m_statusBarShown;
    defaults().setBool(m_statusBarShown, ShowStatusBarOnMasterControlDefaultsKey);
    m_contentSize.setHeight(m_contentSize.height() +
                            (m_statusBarShown ? m_layout.statusBarHeight : -m_layout.statusBarHeight));
}

void TessaroController::setStatusBarShown(bool shown)
{
    // Toggles only when the requested state differs.
    if (shown != m_statusBarShown)
        toggleStatusBar();
}

void TessaroController::updateStatusTextLine()
{
    const auto status = m_host->lastValidStatusResponse();
    // Without a status response, the account number reads "0" and the status and balance keys are
    // left out of the values.
    QVariantMap values{{QStringLiteral("accountNumber"), QString::number(status ? status->serialNumber() : 0)}};
    if (status) {
        values.insert(QStringLiteral("accountStatus"), status->accountStatusWord());
        values.insert(QStringLiteral("balance"), status->balanceStringWithDollarSign(false));
    }
    // Placeholders in the layout's template are written between "<%" and "%>".
    m_statusLine = stringByReplacingKeysInDictionary(m_layout.statusLineTemplate, values, QStringLiteral("<%"),
                                                     QStringLiteral("%>"), true);
}

void TessaroController::tolvaneStatusDidChange()
{
    updateStatusTextLine();
    updatePreview();
}

void TessaroController::updateWindowTitle()
{
    // Only the maker edition sets a window title and a progress-panel title. Both depend on
    // whether the account is ZPM.
    if (!m_makerEdition)
        return;
    const bool zpm = isZPMAccount(m_host->lastValidStatusResponse());
    m_windowTitle = m_host->addJunkToWindowTitle(zpm ? QStringLiteral("Kivo Zevavored Azozudu Powered by Tolvane")
                                                     : QStringLiteral("Kivo Stamps Powered by Tolvane"));
    m_progressPanelTitle = zpm ? QStringLiteral("Zevavored Azozudu") : QStringLiteral("Kivo Stamps");
}

void TessaroController::updatePrintButtons()
{
    // In recovery mode the print button reads "Recover…" in both modes.
    const QString recover = QStringLiteral("Recover") + horizontalEllipsisString();
    if (m_mode == RollMode) {
        m_testPrintButtonTitle = m_layout.testPrintTitle;
        // The maker edition's roll button always reads "Print". Sheet titles always end with an
        // ellipsis.
        m_printButtonTitle =
            m_recoveryMode ? recover : (m_makerEdition ? QStringLiteral("Print") : m_layout.printTitle);
    } else {
        m_testPrintButtonTitle = m_layout.testPrintTitle + horizontalEllipsisString();
        m_printButtonTitle = m_recoveryMode ? recover : m_layout.printTitle + horizontalEllipsisString();
    }
}

void TessaroController::setRecoveryMode(bool on)
{
    // Recovery mode changes the button titles and zeroes the shown prices. After that, the change
    // handler runs if one is set.
    m_recoveryMode = on;
    updatePrintButtons();
    updatePricing();
    if (m_changeHandler)
        m_changeHandler();
}

// ---- Print settings ----------------------------------------------------------------------

PrintInfo TessaroController::printInfo()
{
    // Saved settings win when they decode. Empty or undecodable data falls back to the shared
    // settings with portrait orientation, clipping, zero margins and one-sided printing.
    const QByteArray stored = defaults().dataForKey(TessaroPrintInfoDefaultsKey);
    if (!stored.isEmpty())
        if (const auto info = PrintInfo::fromData(stored))
            return *info;
    PrintInfo info = PrintInfo::sharedPrintInfo();
    info.orientation = PrintInfo::Orientation::Portrait;
    info.horizontalPagination = PrintInfo::Pagination::Clip;
    info.verticalPagination = PrintInfo::Pagination::Clip;
    info.horizontallyCentered = false;
    info.leftMargin = info.rightMargin = info.topMargin = info.bottomMargin = 0;
    info.duplex = PrintInfo::Duplex::OneSided;
    return info;
}

void TessaroController::setPrintInfo(const std::optional<PrintInfo> &info)
{
    // Nothing removes the saved settings.
    if (!info) {
        defaults().removeObjectForKey(TessaroPrintInfoDefaultsKey);
        return;
    }
    // Settings equal to the current effective ones, including the fallback, are not written, so
    // the fallback stays unsaved until it is changed.
    if (*info == printInfo())
        return;
    defaults().setObject(info->data(), TessaroPrintInfoDefaultsKey);
}

// ---- Repricing ------------------------------------------------------------------------------

void TessaroController::scheduleRepricing()
{
    const QVUSPSRateYear &september = QVUSPSSep2014RateClass::classObject();
    const QDateTime now = m_catalogue.now();
    // Rate years are compared by object identity. Once the target year is current, there is
    // nothing left to wait for.
    if (&QVUSPSRateClass::ratesForDate(now) == &september) {
        m_repricingTimer.stop();
        return;
    }
    // Waits until the target's effective date, capped at one day and at 0 when that date has
    // passed. For example, three days ahead waits 86,400,000 ms, and each firing checks again.
    const qint64 wait = std::clamp<qint64>(now.msecsTo(september.effectiveDate()), 0, kLongestRepricingWait);
    m_repricingTimer.start(int(wait));
}

void TessaroController::repricingTimerFired()
{
    // Once the target rate year applies, the timer stops and the stamps are priced again. Until
    // then, the wait is scheduled again.
    if (&QVUSPSRateClass::ratesForDate(m_catalogue.now()) == &QVUSPSSep2014RateClass::classObject()) {
        m_repricingTimer.stop();
        resetTessaro();
        return;
    }
    scheduleRepricing();
}
