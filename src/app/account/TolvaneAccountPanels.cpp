/*
 * Builds and refreshes the account status panel, the buy-postage panel and the postage and date
 * correction sheets, on top of the sign-in panel and pass-phrase sheet of TolvanePanelsView. Each
 * window is made on first use and filled at once from the controller. From then on, its widgets
 * write user edits into the controller's state structs or call its actions, and stateChanged
 * copies that state back into every window already made. Writes made during a refresh run with
 * m_updating set, so the signals they raise are not sent back to the controller. Sheets open on
 * the window that windowFor names, and the buy panel runs as its own modal session.
 */
#include "app/account/TolvaneAccountPanels.h"

#include "platform/MainThreadWaits.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

// adjustSize comes first so that size() is the laid-out size. The window is then centred in the
// screen's available area, which leaves out task bars and docks. A window with no screen is only
// resized.
void centreWindowOnScreen(QWidget *window)
{
    window->adjustSize();
    if (const QScreen *screen = window->screen())
        window->setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(), screen->availableGeometry()));
}

namespace {

// Fills the pop-up with the titles and selects the index, without telling
// the controller.
void showItems(QComboBox *popUp, const QStringList &titles, int selected)
{
    // The pop-up is rebuilt only when its texts differ from the titles, so a refresh with the same
    // list leaves it alone. clear() emits currentIndexChanged with -1, which the callers' handlers
    // ignore.
    QStringList shown;
    for (int i = 0; i < popUp->count(); ++i)
        shown << popUp->itemText(i);
    if (shown != titles) {
        popUp->clear();
        popUp->addItems(titles);
    }
    // The index is kept in range: with three titles, a selected 5 shows item 2 and -1 shows item
    // 0; with no titles nothing is selected.
    popUp->setCurrentIndex(titles.isEmpty() ? -1 : qBound(0, selected, int(titles.size()) - 1));
}

} // namespace

TolvaneAccountPanelsView::TolvaneAccountPanelsView(TolvaneGUIController &controller, QWidget *parent)
    : TolvanePanelsView(controller, parent)
{}

// The sheets are listed first. When a panel is deleted, a sheet parented to it goes with it, its
// QPointer then reads null, and delete of nullptr does nothing.
TolvaneAccountPanelsView::~TolvaneAccountPanelsView()
{
    // One at a time: a sheet may sit on another of these windows.
    for (QPointer<QDialog> *dialog : {&m_postage, &m_date, &m_buy, &m_status})
        delete dialog->data();
}

void TolvaneAccountPanelsView::makeStatusPanel()
{
    // Not modal: the status panel stays open beside the other windows, and its buttons open the
    // buy panel and the pass-phrase sheet.
    m_status = new QDialog(parentWindow());
    m_status->setWindowTitle(QStringLiteral("Account Status"));
    m_status->setModal(false);
    // Captions and text share the fixed font, so each caption line sits level with its line of
    // status text.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The status text's lines, each beside its caption.
    m_statusCaptions =
        new QLabel(QStringLiteral("Account:\nBalance:\nPieces:\nLicensed in:\nStatus:\nAs of:\nModel:"), m_status);
    m_statusCaptions->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_statusCaptions->setFont(fixed);
    m_statusText = new QLabel(m_status);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_statusText->setFont(fixed);
    m_statusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusText->setMinimumWidth(220);
    auto *lines = new QHBoxLayout;
    lines->addWidget(m_statusCaptions);
    // Stretch 1 gives the status text all the extra width; the captions keep their own width.
    lines->addWidget(m_statusText, 1);
    auto *buy = new QPushButton(QStringLiteral("Buy Postage…"), m_status);
    auto *change = new QPushButton(QStringLiteral("Change Pass Phrase…"), m_status);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(change);
    buttons->addStretch();
    buttons->addWidget(buy);
    auto *layout = new QVBoxLayout(m_status);
    layout->addLayout(lines);
    layout->addStretch();
    layout->addLayout(buttons);
    connect(buy, &QPushButton::clicked, this, [this] { controller().showBuyPostagePanel(); });
    // AccountStatus names this panel, so windowFor places the pass-phrase sheet on it.
    connect(change, &QPushButton::clicked, this,
            [this] { controller().showChangePasswordPanel(TolvanePanelWindow::AccountStatus); });
}

void TolvaneAccountPanelsView::makeBuyPanel()
{
    m_buy = new QDialog(parentWindow());
    m_buy->setWindowTitle(QStringLiteral("Buy Postage"));
    // Application-modal: while the panel is open, it blocks input to every other window.
    m_buy->setWindowModality(Qt::ApplicationModal);
    m_balance = new QLabel(m_buy);
    m_paymentType = new QLabel(m_buy);
    m_paymentType->setWordWrap(true);
    m_amount = new QComboBox(m_buy);
    m_buyButton = new QPushButton(m_buy);
    // Default, so Return presses the buy button.
    m_buyButton->setDefault(true);
    m_partner = new QCheckBox(QStringLiteral("Buy for the partner label service"), m_buy);
    auto *amountRow = new QHBoxLayout;
    amountRow->addWidget(m_amount, 1);
    amountRow->addWidget(m_buyButton);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Current balance:"), m_balance);
    form->addRow(QStringLiteral("Amount:"), amountRow);
    form->addRow(QString(), m_partner);
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, m_buy);
    auto *layout = new QVBoxLayout(m_buy);
    layout->addLayout(form);
    layout->addWidget(m_paymentType);
    layout->addWidget(close);
    // index -1 comes from clear() in showItems, and m_updating is set while updateBuyPanel writes
    // the state's own selection; neither reaches the controller.
    connect(m_amount, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_updating && index >= 0)
            controller().buyPanel().selectedAmount = index;
    });
    connect(m_partner, &QCheckBox::toggled, this, [this](bool on) {
        if (m_updating)
            return;
        // The state is set before toggleBriskoOne runs, so that call sees the new value.
        controller().buyPanel().partnerBoxOn = on;
        controller().toggleBriskoOne();
    });
    connect(m_buyButton, &QPushButton::clicked, this, [this] { controller().buyPostage(); });
    // The panel holds the input of every other window while it is open (the
    // menu bar's Quit among it): Quit is its own here too. The stop closes
    // the panel, and a purchase under way ends first (the quit role lets its
    // wait hold the stop, HttpClient.h).
    auto *quit = new QAction(QStringLiteral("Quit"), m_buy);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit->setMenuRole(QAction::QuitRole);
    m_buy->addAction(quit);
    connect(quit, &QAction::triggered, this, [this] { controller().quitFromBuyPanel(); });
    connect(close, &QDialogButtonBox::rejected, m_buy, &QDialog::reject);
    // Close and Escape reject the dialog, and the controller hears of it only while its state
    // still counts the panel open. stopModal ends the panel with accept, so this does not run
    // then.
    connect(m_buy, &QDialog::rejected, this, [this] {
        if (controller().buyPanel().open)
            controller().windowWillClose(TolvanePanelWindow::BuyPostage);
    });
}

void TolvaneAccountPanelsView::makePostageCorrectionSheet()
{
    m_postage = new QDialog(parentWindow());
    m_postage->setWindowTitle(QStringLiteral("Postage Correction"));
    auto *text = new QLabel(QStringLiteral("Print additional postage for the selected piece."), m_postage);
    m_correctionAmount = new QLineEdit(m_postage);
    m_correctionAmount->setAlignment(Qt::AlignRight);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Correction amount:"), m_correctionAmount);
    auto *buttons = new QDialogButtonBox(m_postage);
    QPushButton *print = buttons->addButton(QStringLiteral("Print"), QDialogButtonBox::AcceptRole);
    QPushButton *test = buttons->addButton(QStringLiteral("Test Print"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    print->setDefault(true);
    auto *layout = new QVBoxLayout(m_postage);
    layout->addWidget(text);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // textEdited comes only from typing, not from setText, so the refresh in
    // updatePostageCorrectionSheet never feeds back here.
    connect(m_correctionAmount, &QLineEdit::textEdited, this,
            [this](const QString &typed) { controller().postageCorrectionSheet().amount = typed; });
    connect(print, &QPushButton::clicked, this, [this] { controller().printPostageCorrection(false); });
    connect(test, &QPushButton::clicked, this, [this] { controller().printPostageCorrection(true); });
    // Cancel only asks the controller to close; the sheet itself hides in
    // updatePostageCorrectionSheet once the state reads closed.
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { controller().closePostageCorrectionSheet(); });
    // Escape rejects the dialog directly; the open check skips the call when the controller has
    // already closed the sheet.
    connect(m_postage, &QDialog::rejected, this, [this] {
        if (controller().postageCorrectionSheet().open)
            controller().closePostageCorrectionSheet();
    });
}

void TolvaneAccountPanelsView::makeDateCorrectionSheet()
{
    m_date = new QDialog(parentWindow());
    m_date->setWindowTitle(QStringLiteral("Date Correction"));
    auto *text =
        new QLabel(QStringLiteral("Print a new mailing date for a piece that was not mailed on its date."), m_date);
    text->setWordWrap(true);
    m_day = new QComboBox(m_date);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("New mailing date:"), m_day);
    auto *buttons = new QDialogButtonBox(m_date);
    QPushButton *print = buttons->addButton(QStringLiteral("Print"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    print->setDefault(true);
    auto *layout = new QVBoxLayout(m_date);
    layout->addWidget(text);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Same guards as the buy panel's amount pop-up: -1 from clear(), and the refresh's own writes.
    connect(m_day, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_updating && index >= 0)
            controller().dateCorrectionSheet().selectedDay = index;
    });
    connect(print, &QPushButton::clicked, this, [this] { controller().printDateCorrection(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { controller().closeDateCorrectionSheet(); });
    connect(m_date, &QDialog::rejected, this, [this] {
        if (controller().dateCorrectionSheet().open)
            controller().closeDateCorrectionSheet();
    });
}

// Made on first call and filled from the controller before it is returned, so a caller never gets
// an empty window; later calls return the same dialog.
QDialog *TolvaneAccountPanelsView::statusPanel()
{
    if (!m_status) {
        makeStatusPanel();
        updateStatusPanel();
    }
    return m_status;
}

QDialog *TolvaneAccountPanelsView::buyPanel()
{
    if (!m_buy) {
        makeBuyPanel();
        updateBuyPanel();
    }
    return m_buy;
}

QDialog *TolvaneAccountPanelsView::postageCorrectionSheet()
{
    if (!m_postage) {
        makePostageCorrectionSheet();
        updatePostageCorrectionSheet();
    }
    return m_postage;
}

QDialog *TolvaneAccountPanelsView::dateCorrectionSheet()
{
    if (!m_date) {
        makeDateCorrectionSheet();
        updateDateCorrectionSheet();
    }
    return m_date;
}

// Only making a missing panel changes the object, hence the const_cast. Any other window goes to
// the base: the sign-in panel, a window set with setWindow, the active window, or the parent.
QWidget *TolvaneAccountPanelsView::windowFor(TolvanePanelWindow which) const
{
    // A sheet for a panel goes on that panel, made for it if need be.
    auto *self = const_cast<TolvaneAccountPanelsView *>(this);
    if (which == TolvanePanelWindow::AccountStatus)
        return self->statusPanel();
    if (which == TolvanePanelWindow::BuyPostage)
        return self->buyPanel();
    return TolvanePanelsView::windowFor(which);
}

void TolvaneAccountPanelsView::runModal(TolvanePanelWindow panel)
{
    // The base runs only the sign-in panel; other values do nothing there.
    if (panel != TolvanePanelWindow::BuyPostage) {
        TolvanePanelsView::runModal(panel);
        return;
    }
    // stateChanged refreshes every made window before the panel shows. The visibility check keeps
    // a second exec from nesting inside a session already running.
    stateChanged();
    if (!buyPanel()->isVisible()) {
        // A wait of the main thread: work that arrives meanwhile waits for it.
        const MainThreadWait wait;
        m_buy->exec();
    }
}

void TolvaneAccountPanelsView::stopModal(TolvanePanelWindow panel)
{
    // accept ends the exec in runModal without emitting rejected, so windowWillClose is not sent
    // for a stop the controller asked for. A panel never made needs nothing.
    if (panel == TolvanePanelWindow::BuyPostage) {
        if (m_buy && m_buy->isVisible())
            m_buy->accept();
        return;
    }
    TolvanePanelsView::stopModal(panel);
}

void TolvaneAccountPanelsView::showStatusPanel(bool center)
{
    stateChanged();
    if (center)
        centreWindowOnScreen(statusPanel());
    // show on a panel already open does nothing, so raise and activateWindow bring it to the
    // front.
    statusPanel()->show();
    m_status->raise();
    m_status->activateWindow();
}

void TolvaneAccountPanelsView::stateChanged()
{
    // The base refreshes the sign-in panel and the pass-phrase sheet first.
    TolvanePanelsView::stateChanged();
    if (m_status)
        updateStatusPanel();
    if (m_buy)
        updateBuyPanel();
    // A sheet the controller opens is made then.
    if (m_postage || controller().postageCorrectionSheet().open)
        postageCorrectionSheet();
    if (m_postage)
        updatePostageCorrectionSheet();
    if (m_date || controller().dateCorrectionSheet().open)
        dateCorrectionSheet();
    if (m_date)
        updateDateCorrectionSheet();
}

void TolvaneAccountPanelsView::updateStatusPanel()
{
    // std::exchange keeps the earlier flag, so a refresh nested inside another puts back true
    // rather than clearing it.
    const bool updating = std::exchange(m_updating, true);
    // The lines end with a line feed each; "Status not loaded" has no
    // captions.
    QString status = controller().statusText();
    // A trailing line feed marks the captioned form. It is chopped so no empty last line shows,
    // and the captions appear; text without one shows alone.
    const bool lines = status.endsWith(QLatin1Char('\n'));
    if (lines)
        status.chop(1);
    m_statusText->setText(status);
    m_statusCaptions->setVisible(lines);
    m_updating = updating;
}

void TolvaneAccountPanelsView::updateBuyPanel()
{
    const bool updating = std::exchange(m_updating, true);
    const TolvaneBuyPanel &buy = controller().buyPanel();
    m_balance->setText(buy.balance);
    m_paymentType->setText(buy.paymentType);
    // An empty payment type hides its label, leaving no blank row.
    m_paymentType->setVisible(!buy.paymentType.isEmpty());
    m_buyButton->setText(buy.buyButtonTitle);
    showItems(m_amount, buy.amountTitles, buy.selectedAmount);
    m_partner->setVisible(buy.partnerBoxVisible);
    // setChecked and the pop-up's index change raise signals here; the m_updating guards in
    // makeBuyPanel drop them.
    m_partner->setChecked(buy.partnerBoxOn);
    m_updating = updating;
}

void TolvaneAccountPanelsView::updatePostageCorrectionSheet()
{
    const bool updating = std::exchange(m_updating, true);
    const TolvanePostageCorrectionSheet &postage = controller().postageCorrectionSheet();
    // The text is written only on change, so a refresh after a keystroke leaves the cursor where
    // the user is typing.
    if (m_correctionAmount->text() != postage.amount)
        m_correctionAmount->setText(postage.amount);
    // Opening selects the whole amount and focuses it, so the first thing typed replaces it.
    // Closing hides the sheet and moves it back to the parent window.
    if (postage.open && !m_postage->isVisible()) {
        openSheet(m_postage, windowFor(postage.window));
        m_correctionAmount->selectAll();
        m_correctionAmount->setFocus();
    } else if (!postage.open && m_postage->isVisible()) {
        closeSheet(m_postage);
    }
    m_updating = updating;
}

void TolvaneAccountPanelsView::updateDateCorrectionSheet()
{
    const bool updating = std::exchange(m_updating, true);
    const TolvaneDateCorrectionSheet &date = controller().dateCorrectionSheet();
    // The day list is refreshed before the sheet opens, so it shows the current days when it
    // appears.
    showItems(m_day, date.dayTitles, date.selectedDay);
    if (date.open && !m_date->isVisible())
        openSheet(m_date, windowFor(date.window));
    else if (!date.open && m_date->isVisible())
        closeSheet(m_date);
    m_updating = updating;
}
