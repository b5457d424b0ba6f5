/*
 * Builds the sign-in panel and the change-pass-phrase sheet that every panels view shares, and the
 * account set-up wizard window. Both follow one pattern: a dialog is made when first asked for,
 * and each user edit copies the dialog's fields into the controller's state. stateChanged then
 * copies that state back, with m_updating set so the writes do not echo. Sheets are moved onto the
 * window that windowFor names, opened window-modal, and moved back to the parent when closed. The
 * sign-in panel runs as a modal session that stopModal ends with accept. The wizard redraws itself
 * from TolvaneWizardState and uses m_stopping to tell the user's closes from the controller's.
 */
#include "app/account/TolvaneAccountWindows.h"

#include "platform/Bundle.h"
#include "platform/MainThreadWaits.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

QLineEdit *field(QWidget *parent, bool secret = false)
{
    auto *edit = new QLineEdit(parent);
    // A secret field hides the typed text.
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

void setText(QLineEdit *edit, const QString &text)
{
    // setText moves the cursor to the end, so a refresh that brings back the text just typed would
    // otherwise disturb the field being edited.
    if (edit->text() != text)
        edit->setText(text);
}

// The widest a field grows to show its whole text (longer texts scroll).
constexpr int kMaximumFittedFieldWidth = 520;

// Widens the field so that its whole text shows (a server address is read
// at a glance, not scrolled), never below its usual width.
void fitFieldToText(QLineEdit *edit)
{
    const QFontMetrics metrics = edit->fontMetrics();
    // The frame and margins around the text of the usual width.
    const int chrome = edit->sizeHint().width() - metrics.horizontalAdvance(QLatin1Char('x')) * 17;
    // With a 300-pixel text, 12 pixels of chrome and a 7-pixel average character, the minimum
    // width becomes 319. A 600-pixel text is held at 520 and scrolls.
    const int wanted = metrics.horizontalAdvance(edit->text()) + chrome + metrics.averageCharWidth();
    edit->setMinimumWidth(qMin(wanted, kMaximumFittedFieldWidth));
}

} // namespace

// Only the controller reference and the parent are kept; no window is made until it is asked for.
TolvanePanelsView::TolvanePanelsView(TolvaneGUIController &controller, QWidget *parent)
    : m_controller(controller), m_parent(parent)
{}

// Made and filled on first call; the same dialog is returned after that.
QDialog *TolvanePanelsView::signInPanel()
{
    if (!m_signIn) {
        makeSignInPanel();
        updateSignInPanel();
    }
    return m_signIn;
}

QDialog *TolvanePanelsView::changeSheet()
{
    if (!m_change) {
        makeChangeSheet();
        updateChangeSheet();
    }
    return m_change;
}

void TolvanePanelsView::makeSignInPanel()
{
    QWidget *parent = m_parent;
    m_signIn = new QDialog(parent);
    m_signIn->setWindowTitle(QStringLiteral("Postage Account"));
    // Application-modal: until the panel is closed, no other window of the program takes input.
    m_signIn->setWindowModality(Qt::ApplicationModal);
    auto *form = new QFormLayout;
    m_server = field(m_signIn);
    m_account = field(m_signIn);
    m_passPhrase = field(m_signIn, true);
    m_save = new QCheckBox(QStringLiteral("Remember pass phrase"), m_signIn);
    form->addRow(QStringLiteral("Postage server:"), m_server);
    form->addRow(QStringLiteral("Account number:"), m_account);
    form->addRow(QStringLiteral("Pass phrase:"), m_passPhrase);
    form->addRow(QString(), m_save);
    auto *lost = new QPushButton(QStringLiteral("Forgot Pass Phrase?"), m_signIn);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, m_signIn);
    auto *layout = new QVBoxLayout(m_signIn);
    layout->addLayout(form);
    layout->addWidget(lost);
    layout->addWidget(buttons);
    // Every edit copies all four fields, so the state always holds the panel's whole contents, not
    // only the field that changed.
    auto signInEdited = [this] {
        if (m_updating)
            return;
        TolvaneSignInPanel &state = m_controller.signInPanel();
        state.server = m_server->text();
        state.account = m_account->text();
        state.passPhrase = m_passPhrase->text();
        state.savePassPhrase = m_save->isChecked();
    };
    for (QLineEdit *edit : {m_server, m_account, m_passPhrase})
        connect(edit, &QLineEdit::textEdited, this, signInEdited);
    connect(m_save, &QCheckBox::toggled, this, signInEdited);
    // OK only calls the controller; the panel stays up until the controller ends the modal session
    // through stopModal.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { m_controller.initialSettingsOK(); });
    // The panel comes before the main window and its menus: Quit is its own
    // here (the quit role lets a wait for its request hold it, HttpClient.h).
    auto *quit = new QAction(QStringLiteral("Quit"), m_signIn);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit->setMenuRole(QAction::QuitRole);
    m_signIn->addAction(quit);
    connect(quit, &QAction::triggered, this, [this] { m_controller.quitFromSignInPanel(); });
    // SignIn names this panel, so windowFor places the reset sheet on it.
    connect(lost, &QPushButton::clicked, this,
            [this] { m_controller.showResetPasswordSheetOnSendersWindow(TolvanePanelWindow::SignIn); });
    // Escape and the window's close button reject the panel; the controller is told only while it
    // still counts the panel open.
    connect(m_signIn, &QDialog::rejected, this, [this] {
        if (m_controller.signInPanel().open)
            m_controller.windowWillClose(TolvanePanelWindow::SignIn);
    });
}

void TolvanePanelsView::makeChangeSheet()
{
    m_change = new QDialog(m_parent);
    m_change->setWindowTitle(QStringLiteral("Change Pass Phrase"));
    // Window-modal: the sheet blocks only the window it sits on, which openSheet sets.
    m_change->setWindowModality(Qt::WindowModal);
    m_forceText = new QLabel(QStringLiteral("Your pass phrase is still the one your account was opened with. Choose "
                                            "a pass phrase of your own before you go on."),
                             m_change);
    m_forceText->setWordWrap(true);
    auto *changeForm = new QFormLayout;
    m_current = field(m_change, true);
    m_new = field(m_change, true);
    m_confirmation = field(m_change, true);
    changeForm->addRow(QStringLiteral("Current pass phrase:"), m_current);
    changeForm->addRow(QStringLiteral("New pass phrase:"), m_new);
    changeForm->addRow(QStringLiteral("Confirm:"), m_confirmation);
    m_changeSave = new QCheckBox(QStringLiteral("Remember pass phrase"), m_change);
    changeForm->addRow(QString(), m_changeSave);
    auto *changeButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, m_change);
    auto *changeLayout = new QVBoxLayout(m_change);
    changeLayout->addWidget(m_forceText);
    changeLayout->addLayout(changeForm);
    changeLayout->addWidget(changeButtons);
    auto changeEdited = [this] {
        if (m_updating)
            return;
        TolvaneChangePassPhraseSheet &sheet = m_controller.changePassPhraseSheet();
        sheet.currentPassPhrase = m_current->text();
        sheet.newPassPhrase = m_new->text();
        sheet.confirmation = m_confirmation->text();
        sheet.savePassPhrase = m_changeSave->isChecked();
    };
    for (QLineEdit *edit : {m_current, m_new, m_confirmation})
        connect(edit, &QLineEdit::textEdited, this, changeEdited);
    connect(m_changeSave, &QCheckBox::toggled, this, changeEdited);
    // OK and Cancel only call the controller; the sheet hides once updateChangeSheet reads the
    // state as closed.
    connect(changeButtons, &QDialogButtonBox::accepted, this, [this] { m_controller.changePassword(); });
    connect(changeButtons, &QDialogButtonBox::rejected, this, [this] { m_controller.cancelChangePassword(); });
    // Escape ends the sheet as Cancel does.
    connect(m_change, &QDialog::rejected, this, [this] {
        if (m_controller.changePassPhraseSheet().open)
            m_controller.cancelChangePassword();
    });
}

TolvanePanelsView::~TolvanePanelsView()
{
    // The sheet may sit on the sign-in panel: it goes first.
    delete m_change.data();
    delete m_signIn.data();
}

// Keyed by the enum's integer value; setting a window again for the same value replaces the
// earlier one.
void TolvanePanelsView::setWindow(TolvanePanelWindow which, QWidget *window) { m_windows.insert(int(which), window); }

// Falls back in order: SignIn makes and returns the sign-in panel, then comes a window set with
// setWindow, then the active window, then the parent. With nothing registered for Wizard and no
// active window, the parent is returned.
QWidget *TolvanePanelsView::windowFor(TolvanePanelWindow which) const
{
    if (which == TolvanePanelWindow::SignIn)
        return const_cast<TolvanePanelsView *>(this)->signInPanel();
    if (QWidget *window = m_windows.value(int(which)))
        return window;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return m_parent;
}

void TolvanePanelsView::openSheet(QDialog *sheet, QWidget *window)
{
    // The window flags are passed again because setParent otherwise resets them, and the sheet
    // would become a child widget inside the window.
    if (sheet->parentWidget() != window)
        sheet->setParent(window, sheet->windowFlags());
    sheet->setWindowModality(Qt::WindowModal);
    // open returns at once, unlike exec, so the caller goes on while the sheet shows.
    sheet->open();
}

void TolvanePanelsView::closeSheet(QDialog *sheet)
{
    // Moving the sheet back to the parent keeps it alive when the window it sat on is deleted,
    // since Qt deletes children with their parent.
    sheet->hide();
    if (sheet->parentWidget() != m_parent)
        sheet->setParent(m_parent, sheet->windowFlags());
}

void TolvanePanelsView::runModal(TolvanePanelWindow panel)
{
    if (panel == TolvanePanelWindow::SignIn) {
        // The panel is made first so that stateChanged, which refreshes only made windows, fills
        // it. The focus is set after the fields have their text.
        signInPanel();
        stateChanged();
        focusFieldToType();
        // A wait of the main thread: work that arrives meanwhile waits for it.
        const MainThreadWait wait;
        // exec returns when stopModal accepts the panel or the user rejects it.
        signInPanel()->exec();
    }
}

void TolvanePanelsView::focusFieldToType()
{
    // The cursor goes to the first field still empty: with the server and
    // the account number filled in, the pass phrase, which is typed at once
    // (one already there, a kept one that was refused, is typed over).
    QLineEdit *field = m_passPhrase;
    // With the server filled and the account empty, the account field gets the cursor. With all
    // three filled, the pass phrase is focused and selected.
    for (QLineEdit *edit : {m_server, m_account, m_passPhrase}) {
        if (edit->text().isEmpty()) {
            field = edit;
            break;
        }
    }
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void TolvanePanelsView::stopModal(TolvanePanelWindow panel)
{
    // accept ends the exec in runModal without the rejected signal, so the controller is not told
    // of a close it asked for. A panel never made or already hidden needs nothing.
    if (panel == TolvanePanelWindow::SignIn && m_signIn && m_signIn->isVisible())
        m_signIn->accept();
}

void TolvanePanelsView::stateChanged()
{
    // Only made windows are refreshed.
    if (m_signIn)
        updateSignInPanel();
    // The sheet is made when the controller opens it.
    if (m_change || m_controller.changePassPhraseSheet().open)
        changeSheet();
    if (m_change)
        updateChangeSheet();
}

void TolvanePanelsView::updateSignInPanel()
{
    // std::exchange keeps the earlier flag, so a nested refresh puts back what it found.
    const bool updating = std::exchange(m_updating, true);
    const TolvaneSignInPanel &signIn = m_controller.signInPanel();
    setText(m_server, signIn.server);
    // Run after setText so the width follows the new server address.
    fitFieldToText(m_server);
    setText(m_account, signIn.account);
    setText(m_passPhrase, signIn.passPhrase);
    m_save->setChecked(signIn.savePassPhrase);
    m_updating = updating;
}

void TolvanePanelsView::updateChangeSheet()
{
    const bool updating = std::exchange(m_updating, true);
    const TolvaneChangePassPhraseSheet &sheet = m_controller.changePassPhraseSheet();
    m_forceText->setVisible(sheet.forceTextShown);
    setText(m_current, sheet.currentPassPhrase);
    setText(m_new, sheet.newPassPhrase);
    setText(m_confirmation, sheet.confirmation);
    m_changeSave->setChecked(sheet.savePassPhrase);
    // Opening puts the cursor in the current pass phrase; closing hides the sheet and gives it
    // back to the parent.
    if (sheet.open && !m_change->isVisible()) {
        openSheet(m_change, windowFor(sheet.window));
        m_current->setFocus();
    } else if (!sheet.open && m_change->isVisible()) {
        closeSheet(m_change);
    }
    m_updating = updating;
}

// The two set-up steps live in a stack: index 0 holds the sign-in fields, and index 1 holds the
// account summary and the zero-balance prompt.
TolvaneWizardWindow::TolvaneWizardWindow(TolvaneWizardController &controller, QWidget *parent)
    : QDialog(parent), m_controller(controller)
{
    setWindowModality(Qt::ApplicationModal);
    m_picture = new QLabel(this);
    m_welcome = new QLabel(this);
    m_intro = new QLabel(this);
    m_intro->setWordWrap(true);
    m_steps = new QStackedWidget(this);

    auto *step1 = new QWidget(m_steps);
    auto *form = new QFormLayout(step1);
    m_server = field(step1);
    m_account = field(step1);
    m_passPhrase = field(step1, true);
    m_save = new QCheckBox(QStringLiteral("Remember pass phrase"), step1);
    auto *defaultServer = new QPushButton(QStringLiteral("Default"), step1);
    auto *serverRow = new QHBoxLayout;
    serverRow->addWidget(m_server);
    serverRow->addWidget(defaultServer);
    auto *signUp = new QPushButton(QStringLiteral("Sign Up for an Account…"), step1);
    form->addRow(m_intro);
    form->addRow(QStringLiteral("Postage server:"), serverRow);
    form->addRow(QStringLiteral("Account number:"), m_account);
    form->addRow(QStringLiteral("Pass phrase:"), m_passPhrase);
    form->addRow(QString(), m_save);
    form->addRow(QString(), signUp);
    m_steps->addWidget(step1);

    auto *step2 = new QWidget(m_steps);
    auto *step2Layout = new QVBoxLayout(step2);
    m_accountText = new QLabel(step2);
    m_zeroBalanceText =
        new QLabel(QStringLiteral("Your postage balance is zero. Buy postage before you print."), step2);
    m_zeroBalanceButton = new QPushButton(QStringLiteral("Buy Postage…"), step2);
    auto *zeroBalanceRow = new QHBoxLayout;
    zeroBalanceRow->addWidget(m_zeroBalanceButton);
    zeroBalanceRow->addStretch();
    step2Layout->addWidget(m_accountText);
    step2Layout->addWidget(m_zeroBalanceText);
    step2Layout->addLayout(zeroBalanceRow);
    step2Layout->addStretch();
    m_steps->addWidget(step2);

    m_back = new QPushButton(QStringLiteral("Back"), this);
    m_next = new QPushButton(this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Return goes on (Next, then Finish): it would otherwise press the first
    // button made, "Default", and put back the default postage server.
    m_next->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    auto *side = new QHBoxLayout;
    side->addWidget(m_picture);
    auto *main = new QVBoxLayout;
    main->addWidget(m_welcome);
    main->addWidget(m_steps);
    side->addLayout(main);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(side);
    layout->addLayout(buttons);

    // Runs on textEdited, which only typing emits, and on toggled; each call copies all four
    // fields into the wizard state.
    auto edited = [this] {
        TolvaneWizardState &state = m_controller.state();
        state.postageServer = m_server->text();
        state.accountNumber = m_account->text();
        state.passPhrase = m_passPhrase->text();
        state.savePassPhrase = m_save->isChecked();
    };
    for (QLineEdit *edit : {m_server, m_account, m_passPhrase})
        connect(edit, &QLineEdit::textEdited, this, edited);
    connect(m_save, &QCheckBox::toggled, this, edited);
    connect(defaultServer, &QPushButton::clicked, this, [this] { m_controller.defaultServer(); });
    connect(signUp, &QPushButton::clicked, this, [this] { m_controller.launchTolvane(); });
    connect(m_zeroBalanceButton, &QPushButton::clicked, this, [this] { m_controller.buyPostage(); });
    connect(m_next, &QPushButton::clicked, this, [this] { m_controller.next(); });
    connect(m_back, &QPushButton::clicked, this, [this] { m_controller.back(); });
    // Cancel closes the window as the close button does, so the controller hears of it through
    // closeEvent or reject.
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
}

void TolvaneWizardWindow::stateChanged()
{
    const TolvaneWizardState &state = m_controller.state();
    setWindowTitle(state.windowTitle);
    m_welcome->setText(state.welcomeText);
    m_intro->setText(state.introText);
    // An empty image name gives no picture. Otherwise the PNG is looked up among the resources,
    // and a path not found also leaves the picture blank.
    const QString picture = state.backgroundImage.isEmpty()
        ? QString()
        : Bundle::pathForResource(state.backgroundImage, QStringLiteral("png"));
    m_picture->setPixmap(picture.isEmpty() ? QPixmap() : QPixmap(picture));
    setText(m_server, state.postageServer);
    fitFieldToText(m_server);
    setText(m_account, state.accountNumber);
    setText(m_passPhrase, state.passPhrase);
    m_save->setChecked(state.savePassPhrase);
    m_accountText->setText(state.accountText);
    // The zero-balance prompt shows only on step 2, whatever zeroBalanceShown says on any other
    // step.
    m_zeroBalanceText->setVisible(state.zeroBalanceShown && state.step == 2);
    m_zeroBalanceButton->setVisible(state.zeroBalanceShown && state.step == 2);
    // Steps count from 1 and the stack from 0: step 2 shows index 1, and a step of 0 or 5 is held
    // at index 0 or 1.
    m_steps->setCurrentIndex(qBound(0, state.step - 1, m_steps->count() - 1));
    m_back->setEnabled(state.backEnabled);
    m_cancel->setEnabled(state.cancelEnabled);
    m_next->setText(state.nextTitle);
    // Next stays disabled while progress runs; Back and Cancel follow their own flags.
    m_next->setEnabled(!state.progressRunning);
}

void TolvaneWizardWindow::stopModal()
{
    // The flag is set before accept so that closeEvent and reject do not report back a close the
    // controller asked for.
    m_stopping = true;
    if (isVisible())
        accept();
}

void TolvaneWizardWindow::closeEvent(QCloseEvent *event)
{
    // The title-bar close button lands here; the controller is told unless stopModal started the
    // close.
    if (!m_stopping)
        m_controller.windowWillClose();
    event->accept();
    QDialog::closeEvent(event);
}

void TolvaneWizardWindow::reject()
{
    // Escape lands here, with the same check as closeEvent.
    if (!m_stopping)
        m_controller.windowWillClose();
    QDialog::reject();
}
