/*
 * Builds the printer set-up window from its designer form and keeps it in step with a
 * QVPrinterSetupController: widget actions call controller methods, and the controller's
 * controlsChanged signal runs refresh, which rewrites the widgets from the controller's controls
 * snapshot. Widgets are written during refresh with their signals blocked, and the signals that
 * reach the controller fire only on user action, so a refresh never feeds back into the
 * controller. The label-printer, Zebra and envelope-size sheets are window-modal dialogs created
 * the first time the controller marks them open, then refilled, shown and hidden on each refresh.
 * Popups carry integer tags as item data, so choices are reported by tag, not by row, and the
 * lambdas hold the controller by reference, so it must outlive the window.
 */
#include "printing/setup/QVPrinterSetupWindow.h"

#include "platform/Bundle.h"
#include "printing/thermal/QVZebraPrinter.h"
#include "ui_PrinterSetup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The title of the customs forms' second choice: the form has settings of
// its own.
const QString kOwnSettingsTitle = QStringLiteral("Its Own Printer");

// Tabs are known by their identifiers "1", "2" in the order shown.
QString tabIdentifier(int index) { return QString::number(index + 1); }
// The inverse of tabIdentifier: "2" gives index 1, and an empty or non-numeric identifier reads as
// 0 and is clamped to the first tab.
int tabIndex(const QString &identifier) { return qMax(0, identifier.toInt() - 1); }

// Each title's tag is its position, so the envelope popups' tags line up with the word lists in
// envelopePictureName: feed Left, Center, Right are 0, 1, 2.
void setComboTags(QComboBox *popup, const QStringList &titles)
{
    const QSignalBlocker blocker(popup);
    popup->clear();
    for (int tag = 0; tag < titles.size(); ++tag)
        popup->addItem(titles.at(tag), tag);
}

void selectTag(QComboBox *popup, int tag)
{
    const QSignalBlocker blocker(popup);
    // A tag no item carries makes findData return -1, which leaves the popup with no current item.
    popup->setCurrentIndex(popup->findData(tag));
}

// Runs the action with the tag of the chosen item.
template <typename Action> void onTagChosen(QComboBox *popup, QObject *context, Action action)
{
    // activated fires only when the user picks an item, never on setCurrentIndex, so refreshes do
    // not call the action; the item's data is passed rather than its row, which separators would
    // shift.
    QObject::connect(popup, &QComboBox::activated, context,
                     [popup, action](int index) { action(popup->itemData(index).toInt()); });
}

void setText(QLineEdit *field, const QString &text)
{
    // Text that is already equal is left alone, so a field being typed in keeps its cursor and
    // selection when a refresh writes the same text back.
    if (field->text() != text) {
        const QSignalBlocker blocker(field);
        field->setText(text);
    }
}

void setValue(QSpinBox *box, int value)
{
    // Signals are blocked so valueChanged does not send the refreshed value back to the
    // controller; QSpinBox clamps the value to its range.
    const QSignalBlocker blocker(box);
    box->setValue(value);
}

void setChecked(QAbstractButton *button, bool on)
{
    const QSignalBlocker blocker(button);
    button->setChecked(on);
}

// Shows or hides a sheet as the controller says.
void showSheet(QDialog *sheet, bool open)
{
    // Visibility changes only when it differs from the controller's flag, so repeated refreshes do
    // not re-show an open sheet.
    if (open && !sheet->isVisible())
        sheet->show();
    else if (!open && sheet->isVisible())
        sheet->hide();
}

// The sheet is a child of the window, window-modal, and is hidden rather than deleted when closed,
// so its widgets are reused.
QDialog *makeSheet(QWidget *window, const QString &title)
{
    auto *sheet = new QDialog(window);
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    return sheet;
}

// A pop-up whose items change after the window was laid out keeps room for
// the longest of them. QComboBox computes its minimum size once, from the
// items it had then (none, as the window is built), and the grid lets it
// shrink to that: "Zebra Thermal Printer" showed as "Zebra Thermal P".
void keepRoomForEveryItem(QComboBox *popup)
{
    // The minimum width is reset only when it differs from the current size hint.
    if (popup->minimumWidth() != popup->sizeHint().width())
        popup->setMinimumWidth(popup->sizeHint().width());
}

} // namespace

// Separators are inserted as separator items without data, and disabled items are disabled through
// the popup's QStandardItemModel. The first item whose data equals selectedTag becomes current;
// with no match the index is -1 and a placeholder, if set, is shown. Example: an envelope menu
// whose selected tag belongs to a deleted size shows no current item.
void fillPopup(QComboBox *popup, const QList<QVSetupMenuItem> &items, int selectedTag)
{
    const QSignalBlocker blocker(popup);
    popup->clear();
    auto *model = qobject_cast<QStandardItemModel *>(popup->model());
    for (const QVSetupMenuItem &item : items) {
        if (item.separator) {
            popup->insertSeparator(popup->count());
            continue;
        }
        popup->addItem(item.title, item.tag);
        if (model && !item.enabled)
            model->item(popup->count() - 1)->setEnabled(false);
    }
    int selected = -1;
    for (int index = 0; index < popup->count() && selected < 0; ++index) {
        // Separators carry no valid data, so their tag of 0 can never be matched here.
        if (popup->itemData(index).isValid() && popup->itemData(index).toInt() == selectedTag)
            selected = index;
    }
    popup->setCurrentIndex(selected);
}

// Widgets of the three sheets, created together with their sheet in refreshSheets; each group
// stays null until its sheet is first opened.
struct QVPrinterSetupWindow::Sheets {
    // The label-printer tools.
    QDialog *kivo = nullptr;
    QLabel *kivoTitle = nullptr;
    QComboBox *kivoQueue = nullptr;
    QComboBox *kivoRoll = nullptr;
    QComboBox *kivoDensity = nullptr;

    // The Zebra tools.
    QDialog *zebra = nullptr;
    QTabWidget *connection = nullptr;
    QTableWidget *serialTable = nullptr;
    QComboBox *zebraQueue = nullptr;
    QCheckBox *useQueue = nullptr;
    QSpinBox *darkness = nullptr;
    QSpinBox *speed = nullptr;
    QRadioButton *bottomFirst = nullptr;
    QRadioButton *topFirst = nullptr;
    QLineEdit *command = nullptr;

    // The envelope size.
    QDialog *size = nullptr;
    QLineEdit *sizeName = nullptr;
    QLineEdit *sizeHeight = nullptr;
    QLineEdit *sizeWidth = nullptr;
};

QVPrinterSetupWindow::QVPrinterSetupWindow(QVPrinterSetupController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_ui(std::make_unique<Ui::PrinterSetup>()),
      m_sheets(std::make_unique<Sheets>())
{
    // The form is set up before the connections, which need its widgets, and the controller's
    // signals are connected before askPrintSystem so later answers reach refresh.
    m_ui->setupUi(this);
    connectPrinterTab();
    connectEnvelopeTab();
    connect(&m_controller, &QVPrinterSetupController::controlsChanged, this, &QVPrinterSetupWindow::refresh);
    // Showing, raising and activating together brings an already open window to the front as well
    // as opening a hidden one.
    connect(&m_controller, &QVPrinterSetupController::windowShouldShow, this, [this] {
        show();
        raise();
        activateWindow();
    });
    // The window shows at once from the stored settings; the printer lists
    // fill when the print system has answered.
    m_controller.askPrintSystem();
    refresh();
}

QVPrinterSetupWindow::~QVPrinterSetupWindow() = default;

// Spontaneous show events come from the window system, such as restoring a minimised window; only
// a show called by the program runs windowWillOpen.
void QVPrinterSetupWindow::showEvent(QShowEvent *event)
{
    // The window is made once and hidden when closed: a queue made while it
    // was closed shows as it opens again.
    if (!event->spontaneous())
        m_controller.windowWillOpen();
    QWidget::showEvent(event);
}

void QVPrinterSetupWindow::keyPressEvent(QKeyEvent *event)
{
    // The window is a plain QWidget, so the Cancel key (Escape) is handled here; the accepted
    // event goes no further.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Created on first use with the shared controller and never deleted, so it lives until the program
// ends; the static is initialised only once.
QVPrinterSetupWindow &QVPrinterSetupWindow::sharedWindow()
{
    static QVPrinterSetupWindow *window = new QVPrinterSetupWindow(*QVPrinterSetupController::sharedController());
    return *window;
}

// These return null until the controller has opened the sheet once.
QDialog *QVPrinterSetupWindow::kivoToolsSheet() const { return m_sheets->kivo; }
QDialog *QVPrinterSetupWindow::zebraToolsSheet() const { return m_sheets->zebra; }
QDialog *QVPrinterSetupWindow::envelopeSizeSheet() const { return m_sheets->size; }

// Every button is connected through clicked, which setChecked does not emit, so refresh can check
// radio buttons without calling the controller back.
void QVPrinterSetupWindow::connectPrinterTab()
{
    Ui::PrinterSetup &ui = *m_ui;
    QVPrinterSetupController &c = m_controller;
    using Choice = QVPrinterSetupController::PrinterTypeChoice;

    connect(ui.tabs, &QTabWidget::currentChanged, this, [&c](int index) { c.selectTab(tabIdentifier(index)); });
    // The group makes the three type buttons exclusive; refresh lifts this while it sets them.
    auto *types = new QButtonGroup(this);
    types->addButton(ui.plainPaperRadio, 0);
    types->addButton(ui.kivoRadio, 1);
    types->addButton(ui.zebraRadio, 2);
    connect(ui.plainPaperRadio, &QRadioButton::clicked, this, [&c] { c.setPrinterType(Choice::PlainPaper); });
    connect(ui.kivoRadio, &QRadioButton::clicked, this, [&c] { c.setPrinterType(Choice::LabelPrinter); });
    connect(ui.zebraRadio, &QRadioButton::clicked, this, [&c] { c.setPrinterType(Choice::Zebra); });
    connect(ui.kivoToolsButton, &QPushButton::clicked, this, [&c] { c.showKivoTools(); });
    connect(ui.zebraToolsButton, &QPushButton::clicked, this, [&c] { c.showZebraTools(); });

    auto *stocks = new QButtonGroup(this);
    const QList<QRadioButton *> stockButtons = {ui.stock0, ui.stock1, ui.stock2, ui.stock3, ui.stock4};
    // Each stock button's tag is its position, 0 to 4, in the same order as the stock labels
    // refresh fills.
    for (int tag = 0; tag < stockButtons.size(); ++tag) {
        stocks->addButton(stockButtons.at(tag), tag);
        connect(stockButtons.at(tag), &QRadioButton::clicked, this, [&c, tag] { c.chooseStock(tag); });
    }
    connect(ui.useKivoForEnvelopes, &QCheckBox::clicked, this, [&c](bool on) { c.setUseKIVOForEnvelopes(on); });

    // One row per print purpose: its print-setup, page-layout and reset buttons, bound to that
    // purpose's print-info key.
    const struct {
        QPushButton *printSetup, *pageLayout, *reset;
        QString purpose;
    } purposes[] = {
        {ui.plainPaperPrintSetupButton, ui.plainPaperPageLayoutButton, ui.plainPaperResetButton,
         QVPlainPaperPrintInfoKey},
        {ui.envelopePrintSetupButton, ui.envelopePageLayoutButton, ui.envelopeResetButton, QVEnvelopePrintInfoKey},
        {ui.recordPrintSetupButton, ui.recordPageLayoutButton, ui.recordResetButton, QVMailingRecordPaperInfoKey},
        {ui.fcmiPrintSetupButton, ui.fcmiPageLayoutButton, ui.fcmiResetButton, QVFCMIPrintInfoKey},
        {ui.gemPrintSetupButton, ui.gemPageLayoutButton, ui.gemResetButton, QVGEMPrintInfoKey},
    };
    for (const auto &p : purposes) {
        // The purpose is copied into each lambda, so the lambdas do not refer to the table after
        // this method returns.
        const QString purpose = p.purpose;
        connect(p.printSetup, &QPushButton::clicked, this, [&c, purpose] { c.runPrintSetup(purpose); });
        connect(p.pageLayout, &QPushButton::clicked, this, [&c, purpose] { c.runPageLayout(purpose); });
        connect(p.reset, &QPushButton::clicked, this, [&c, purpose] { c.resetPrintInfo(purpose); });
    }
    // Tag 0 is the first choice and tag 1 "Its Own Printer", the order refresh fills these popups
    // in.
    onTagChosen(ui.fcmiChoice, this, [&c](int tag) { c.setFCMIChoice(tag); });
    onTagChosen(ui.form2976AChoice, this, [&c](int tag) { c.set2976AChoice(tag); });
}

void QVPrinterSetupWindow::connectEnvelopeTab()
{
    Ui::PrinterSetup &ui = *m_ui;
    QVPrinterSetupController &c = m_controller;
    // Tags are positions, matching the word lists in envelopePictureName, for example direction 0
    // "Left edge" gives "lef".
    setComboTags(ui.feedPopup, {tr("Left"), tr("Center"), tr("Right")});
    setComboTags(ui.directionPopup, {tr("Left edge"), tr("Right edge")});
    setComboTags(ui.facingPopup, {tr("Up"), tr("Down")});
    setComboTags(ui.trayPopup, {tr("Top"), tr("Front")});
    onTagChosen(ui.feedPopup, this, [&c](int tag) { c.setEnvelopeFeed(tag); });
    onTagChosen(ui.directionPopup, this, [&c](int tag) { c.setEnvelopeDirection(tag); });
    onTagChosen(ui.facingPopup, this, [&c](int tag) { c.setEnvelopeFacing(tag); });
    onTagChosen(ui.trayPopup, this, [&c](int tag) { c.setEnvelopeTrayLocation(tag); });
    onTagChosen(ui.envelopeSizePopup, this, [&c](int tag) { c.chooseEnvelopeMenuItem(tag); });
    onTagChosen(ui.postcardSizePopup, this, [&c](int tag) { c.choosePostcardSize(tag); });
    connect(ui.printReturnAddressCheck, &QCheckBox::clicked, this,
            [&c](bool on) { c.setEnvelopePrintReturnAddress(on); });
    connect(ui.alignPostageLeftCheck, &QCheckBox::clicked, this, [&c](bool on) { c.setEnvelopeAlignPostageLeft(on); });
    connect(ui.giantRotateCheck, &QCheckBox::clicked, this, [&c](bool on) { c.setEnvelopeGiantRotate(on); });
}

// Rewrites the window from one controls snapshot, then refreshes the sheets; writes are
// signal-blocked so nothing goes back to the controller.
void QVPrinterSetupWindow::refresh()
{
    Ui::PrinterSetup &ui = *m_ui;
    const QVPrinterSetupControls &s = m_controller.controls();
    {
        // Blocked so that moving to the controller's tab does not call selectTab again.
        const QSignalBlocker blocker(ui.tabs);
        ui.tabs->setCurrentIndex(tabIndex(s.selectedTab));
    }

    // The printer type.
    const QList<QRadioButton *> types = {ui.plainPaperRadio, ui.kivoRadio, ui.zebraRadio};
    // Exclusivity is turned off so all three buttons can be unchecked when printerChoice matches
    // none of them, for example -1; an exclusive group will not uncheck its checked button.
    types.first()->group()->setExclusive(false);
    for (int choice = 0; choice < types.size(); ++choice)
        setChecked(types.at(choice), choice == s.printerChoice);
    types.first()->group()->setExclusive(true);
    for (QPushButton *button : {ui.plainPaperPrintSetupButton, ui.plainPaperPageLayoutButton, ui.plainPaperResetButton})
        button->setEnabled(s.plainPaperButtonsEnabled);
    ui.kivoToolsButton->setEnabled(s.kivoToolsEnabled);
    ui.zebraToolsButton->setEnabled(s.zebraToolsEnabled);
    ui.plainPaperQueue->setText(s.plainPaperQueueName);
    ui.printSystemNote->setText(s.printSystemNote);

    // The label stocks.
    const QList<QRadioButton *> stocks = {ui.stock0, ui.stock1, ui.stock2, ui.stock3, ui.stock4};
    const QList<QLabel *> stockPrinters = {ui.stockPrinter0, ui.stockPrinter1, ui.stockPrinter2, ui.stockPrinter3,
                                           ui.stockPrinter4};
    // A stock with no printer name gets an empty label, since value returns an empty string for a
    // missing index.
    for (int tag = 0; tag < stocks.size(); ++tag) {
        setChecked(stocks.at(tag), tag == s.stockTag);
        stocks.at(tag)->setEnabled(s.stockChoiceEnabled);
        stockPrinters.at(tag)->setText(s.stockPrinterNames.value(tag));
        stockPrinters.at(tag)->setEnabled(s.stockChoiceEnabled);
    }
    setChecked(ui.useKivoForEnvelopes, s.useKIVOForEnvelopes);
    ui.useKivoForEnvelopes->setEnabled(s.useKIVOForEnvelopesEnabled);

    // The other purposes and the customs forms.
    ui.envelopeQueue->setText(s.envelopeQueueName);
    ui.recordQueue->setText(s.mailingRecordQueueName);
    // Refilled on every refresh because the first choice's title comes from the controls.
    fillPopup(ui.fcmiChoice, {{s.fcmiFirstChoiceTitle, 0}, {kOwnSettingsTitle, 1}}, s.fcmiChoiceTag);
    keepRoomForEveryItem(ui.fcmiChoice);
    ui.fcmiQueue->setText(s.fcmiQueueName);
    for (QPushButton *button : {ui.fcmiPrintSetupButton, ui.fcmiPageLayoutButton, ui.fcmiResetButton})
        button->setEnabled(s.fcmiButtonsEnabled);
    // Here the first choice can also be disabled by the controller.
    fillPopup(ui.form2976AChoice,
              {{s.form2976AFirstChoiceTitle, 0, s.form2976AFirstChoiceEnabled}, {kOwnSettingsTitle, 1}},
              s.form2976AChoiceTag);
    keepRoomForEveryItem(ui.form2976AChoice);
    ui.gemQueue->setText(s.gemQueueName);
    for (QPushButton *button : {ui.gemPrintSetupButton, ui.gemPageLayoutButton, ui.gemResetButton})
        button->setEnabled(s.form2976AButtonsEnabled);

    // The envelope tab.
    fillPopup(ui.envelopeSizePopup, s.envelopeMenu, s.selectedEnvelopeTag);
    fillPopup(ui.postcardSizePopup, s.postcardMenu, s.selectedPostcardTag);
    setChecked(ui.printReturnAddressCheck, s.envelopePrintReturnAddress);
    setChecked(ui.alignPostageLeftCheck, s.envelopeAlignPostageLeft);
    setChecked(ui.giantRotateCheck, s.envelopeGiantRotate);
    selectTag(ui.feedPopup, s.envelopeFeed);
    selectTag(ui.directionPopup, s.envelopeDirection);
    selectTag(ui.facingPopup, s.envelopeFacing);
    selectTag(ui.trayPopup, s.envelopeTrayLocation);
    // Looks for the picture name plus ".png" among the resources; when none loads the name itself
    // is shown as text. The picture is scaled to the label's minimum size with its aspect ratio
    // kept.
    const QString picture = Bundle::pathForResource(s.envelopePictureName, QStringLiteral("png"));
    const QPixmap pixmap(picture);
    if (pixmap.isNull())
        ui.envelopePicture->setText(s.envelopePictureName);
    else
        ui.envelopePicture->setPixmap(
            pixmap.scaled(ui.envelopePicture->minimumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui.envelopePicture->setToolTip(s.envelopePictureName);

    refreshSheets();
}

// Each sheet is built the first time its open flag is seen, then synced on every refresh whether
// open or not; hide and show follow the flags.
void QVPrinterSetupWindow::refreshSheets()
{
    Sheets &w = *m_sheets;
    QVPrinterSetupController &c = m_controller;
    const QVPrinterSetupControls &s = c.controls();

    if (s.kivoTools.open && !w.kivo) {
        w.kivo = makeSheet(this, tr("Label Printer Settings"));
        auto *form = new QFormLayout(w.kivo);
        w.kivoTitle = new QLabel(w.kivo);
        form->addRow(w.kivoTitle);
        w.kivoQueue = new QComboBox(w.kivo);
        w.kivoQueue->setPlaceholderText(tr("No printer"));
        w.kivoRoll = new QComboBox(w.kivo);
        w.kivoDensity = new QComboBox(w.kivo);
        form->addRow(tr("Printer:"), w.kivoQueue);
        form->addRow(tr("Roll:"), w.kivoRoll);
        form->addRow(tr("Density:"), w.kivoDensity);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, w.kivo);
        form->addRow(buttons);
        // The queue's text is sent, not a tag, since the controller keeps the selected queue by
        // name.
        connect(w.kivoQueue, &QComboBox::activated, this,
                [&c, queue = w.kivoQueue](int index) { c.kivoToolsChooseQueue(queue->itemText(index)); });
        // The row index is sent as the roll's index; refresh renumbers the roll tags by position
        // so row and tag agree.
        connect(w.kivoRoll, &QComboBox::activated, this, [&c](int index) { c.kivoToolsChooseRoll(index); });
        onTagChosen(w.kivoDensity, this, [&c](int tag) { c.kivoToolsChooseDensity(tag); });
        // OK goes through kivoToolsOK, which closes the sheet itself; Cancel runs refresh directly
        // so the sheet hides at once.
        connect(buttons, &QDialogButtonBox::accepted, this, [&c] { c.kivoToolsOK(); });
        connect(buttons, &QDialogButtonBox::rejected, this, [this, &c] {
            c.kivoToolsCancel();
            refresh();
        });
    }
    if (w.kivo) {
        w.kivoTitle->setText(s.kivoTools.title);
        QList<QVSetupMenuItem> queues;
        for (int index = 0; index < s.kivoTools.queues.size(); ++index)
            queues.append({s.kivoTools.queues.at(index), index});
        // Queues are tagged by position and the selected one is found by name; a stored queue not
        // in the list gives -1 and the "No printer" placeholder.
        fillPopup(w.kivoQueue, queues, int(s.kivoTools.queues.indexOf(s.kivoTools.selectedQueue)));
        QList<QVSetupMenuItem> rolls = s.kivoTools.rollItems;
        for (int index = 0; index < rolls.size(); ++index)
            rolls[index].tag = index;
        fillPopup(w.kivoRoll, rolls, s.kivoTools.selectedRollIndex);
        // Disabled for a single-roll queue, whose only item is the disabled "Main Roll".
        w.kivoRoll->setEnabled(!rolls.isEmpty() && rolls.first().enabled);
        fillPopup(w.kivoDensity, s.kivoTools.densityItems, s.kivoTools.selectedDensityTag);
        showSheet(w.kivo, s.kivoTools.open);
    }

    if (s.zebraToolsSheetOpen && !w.zebra) {
        w.zebra = makeSheet(this, tr("Zebra Printer Settings"));
        auto *layout = new QVBoxLayout(w.zebra);
        w.connection = new QTabWidget(w.zebra);
        // The page has no parent until addTab makes the tab widget its owner.
        auto *serial = new QWidget;
        auto *serialLayout = new QVBoxLayout(serial);
        w.serialTable = new QTableWidget(0, 2, serial);
        w.serialTable->setHorizontalHeaderLabels({tr("Name"), tr("Path")});
        w.serialTable->setSelectionBehavior(QAbstractItemView::SelectRows);
        w.serialTable->setSelectionMode(QAbstractItemView::SingleSelection);
        w.serialTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
        w.serialTable->horizontalHeader()->setStretchLastSection(true);
        w.serialTable->verticalHeader()->hide();
        serialLayout->addWidget(w.serialTable);
        auto *serialButtons = new QHBoxLayout;
        auto *refreshPorts = new QPushButton(tr("Refresh"), serial);
        auto *testPort = new QPushButton(tr("Test"), serial);
        serialButtons->addWidget(refreshPorts);
        serialButtons->addStretch();
        serialButtons->addWidget(testPort);
        serialLayout->addLayout(serialButtons);
        w.connection->addTab(serial, tr("Serial Port"));

        auto *queue = new QWidget;
        auto *queueLayout = new QFormLayout(queue);
        w.zebraQueue = new QComboBox(queue);
        w.zebraQueue->setPlaceholderText(tr("No printer"));
        queueLayout->addRow(tr("Print queue:"), w.zebraQueue);
        w.useQueue = new QCheckBox(tr("Print labels through this queue"), queue);
        queueLayout->addRow(w.useQueue);
        auto *queueButtons = new QHBoxLayout;
        auto *refreshQueues = new QPushButton(tr("Refresh"), queue);
        auto *addPrinter = new QPushButton(tr("Add Printer…"), queue);
        queueButtons->addWidget(refreshQueues);
        queueButtons->addWidget(addPrinter);
        queueLayout->addRow(queueButtons);
        w.connection->addTab(queue, tr("Print Queue"));
        layout->addWidget(w.connection);

        auto *settings = new QFormLayout;
        w.darkness = new QSpinBox(w.zebra);
        // Darkness 0 to 15 and speed 1 to 6; a stored value outside these is clamped for display
        // without being written back, and a non-numeric one reads as 0.
        w.darkness->setRange(0, 15);
        w.speed = new QSpinBox(w.zebra);
        w.speed->setRange(1, 6);
        settings->addRow(tr("Darkness:"), w.darkness);
        settings->addRow(tr("Speed:"), w.speed);
        auto *orientation = new QHBoxLayout;
        w.bottomFirst = new QRadioButton(tr("Bottom first"), w.zebra);
        w.topFirst = new QRadioButton(tr("Top first"), w.zebra);
        auto *orientationGroup = new QButtonGroup(w.zebra);
        orientationGroup->addButton(w.bottomFirst, 0);
        orientationGroup->addButton(w.topFirst, 1);
        orientation->addWidget(w.bottomFirst);
        orientation->addWidget(w.topFirst);
        settings->addRow(tr("Orientation:"), orientation);
        auto *commandRow = new QHBoxLayout;
        w.command = new QLineEdit(w.zebra);
        auto *send = new QPushButton(tr("Send"), w.zebra);
        commandRow->addWidget(w.command);
        commandRow->addWidget(send);
        settings->addRow(tr("Command:"), commandRow);
        layout->addLayout(settings);
        auto *tools = new QHBoxLayout;
        auto *configuration = new QPushButton(tr("Print Configuration"), w.zebra);
        auto *download = new QPushButton(tr("Download File…"), w.zebra);
        auto *done = new QPushButton(tr("Done"), w.zebra);
        done->setDefault(true);
        tools->addWidget(configuration);
        tools->addWidget(download);
        tools->addStretch();
        tools->addWidget(done);
        layout->addLayout(tools);

        // Tab index 0 becomes "1", the serial tab, and index 1 "2", the print-queue tab.
        connect(w.connection, &QTabWidget::currentChanged, this,
                [&c](int index) { c.selectZebraConnectionTab(tabIdentifier(index)); });
        connect(w.serialTable, &QTableWidget::cellClicked, this, [&c](int row, int) { c.chooseSerialPort(row); });
        connect(refreshPorts, &QPushButton::clicked, this, [&c] { c.refreshPortList(); });
        connect(testPort, &QPushButton::clicked, this, [&c] { c.testPort(); });
        // The item's data holds the printer ID while its text shows the name, so the ID is what
        // gets stored.
        connect(w.zebraQueue, &QComboBox::activated, this,
                [this, &c](int index) { c.setZebraPrinterName(m_sheets->zebraQueue->itemData(index).toString()); });
        connect(w.useQueue, &QCheckBox::clicked, this, [&c](bool on) { c.setAdvancedZebraPath(on); });
        connect(refreshQueues, &QPushButton::clicked, this, [&c] { c.refreshZebraList(); });
        connect(addPrinter, &QPushButton::clicked, this, [&c] { c.launchPrinterAdd(); });
        // valueChanged fires on each step or typed digit, and each one is stored.
        connect(w.darkness, &QSpinBox::valueChanged, this,
                [&c](int value) { c.setZebraDarkness(QString::number(value)); });
        connect(w.speed, &QSpinBox::valueChanged, this, [&c](int value) { c.setZebraSpeed(QString::number(value)); });
        connect(orientationGroup, &QButtonGroup::idClicked, this, [&c](int tag) { c.setZebraOrientation(tag); });
        connect(w.command, &QLineEdit::textEdited, this, [&c](const QString &text) { c.setZebraCommand(text); });
        connect(w.command, &QLineEdit::returnPressed, this, [&c] { c.sendZebraCommand(); });
        connect(send, &QPushButton::clicked, this, [&c] { c.sendZebraCommand(); });
        connect(configuration, &QPushButton::clicked, this, [&c] { c.printZebraConfiguration(); });
        connect(download, &QPushButton::clicked, this, [&c] { c.downloadFileToZebraPrinter(); });
        // Done closes the sheet through the controller, then refreshes so it hides.
        connect(done, &QPushButton::clicked, this, [this, &c] {
            c.closeZebraToolsSheet();
            refresh();
        });
    }
    if (w.zebra) {
        {
            const QSignalBlocker blocker(w.connection);
            w.connection->setCurrentIndex(tabIndex(s.zebraConnectionTab));
        }
        {
            const QSignalBlocker blocker(w.serialTable);
            // Rows are refilled on every refresh; setItem gives the new items to the table and
            // drops any item it replaces.
            w.serialTable->setRowCount(int(s.serialPortRows.size()));
            for (int row = 0; row < s.serialPortRows.size(); ++row) {
                w.serialTable->setItem(row, 0, new QTableWidgetItem(s.serialPortRows.at(row).name));
                w.serialTable->setItem(row, 1, new QTableWidgetItem(s.serialPortRows.at(row).bsdPath));
            }
            // The selection is cleared first so that a row of -1 leaves nothing selected.
            w.serialTable->clearSelection();
            if (s.selectedSerialRow >= 0)
                w.serialTable->selectRow(s.selectedSerialRow);
        }
        {
            const QSignalBlocker blocker(w.zebraQueue);
            w.zebraQueue->clear();
            for (const QVariantMap &queue : s.zebraPrinters)
                w.zebraQueue->addItem(queue.value(QVZebraPrinterNameKey).toString(), queue.value(QVZebraPrinterIDKey));
            // The current item is found by printer ID; an unknown ID shows the "No printer"
            // placeholder.
            w.zebraQueue->setCurrentIndex(w.zebraQueue->findData(s.zebraPrinterName));
        }
        setChecked(w.useQueue, s.advancedZebraPath);
        setValue(w.darkness, s.zebraDarkness.toInt());
        setValue(w.speed, s.zebraSpeed.toInt());
        setChecked(w.bottomFirst, s.zebraOrientationTag == 0);
        setChecked(w.topFirst, s.zebraOrientationTag == 1);
        setText(w.command, s.zebraCommand);
        showSheet(w.zebra, s.zebraToolsSheetOpen);
    }

    if (s.sizeSheet.open && !w.size) {
        w.size = makeSheet(this, tr("Envelope Size"));
        auto *form = new QFormLayout(w.size);
        w.sizeName = new QLineEdit(w.size);
        w.sizeHeight = new QLineEdit(w.size);
        w.sizeWidth = new QLineEdit(w.size);
        form->addRow(tr("Nickname:"), w.sizeName);
        form->addRow(tr("Height (inches):"), w.sizeHeight);
        form->addRow(tr("Width (inches):"), w.sizeWidth);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, w.size);
        form->addRow(buttons);
        connect(w.sizeName, &QLineEdit::textEdited, this, [&c](const QString &text) { c.setSizeSheetName(text); });
        connect(w.sizeHeight, &QLineEdit::textEdited, this, [&c](const QString &text) { c.setSizeSheetHeight(text); });
        connect(w.sizeWidth, &QLineEdit::textEdited, this, [&c](const QString &text) { c.setSizeSheetWidth(text); });
        // sizeSheetOK can fail and leave the sheet open; refresh runs either way, hiding the sheet
        // only once the controller has closed it.
        connect(buttons, &QDialogButtonBox::accepted, this, [this, &c] {
            c.sizeSheetOK();
            refresh();
        });
        connect(buttons, &QDialogButtonBox::rejected, this, [this, &c] {
            c.sizeSheetCancel();
            refresh();
        });
    }
    if (w.size) {
        // Computed before showSheet, since afterwards the sheet is already visible. Focus moves
        // only when the sheet newly appears, so a refresh while typing keeps the focus where it
        // is; a focusField of "height" picks the height field and anything else the name field.
        const bool opening = s.sizeSheet.open && !w.size->isVisible();
        setText(w.sizeName, s.sizeSheet.name);
        setText(w.sizeHeight, s.sizeSheet.height);
        setText(w.sizeWidth, s.sizeSheet.width);
        showSheet(w.size, s.sizeSheet.open);
        if (opening)
            (s.sizeSheet.focusField == QLatin1String("height") ? w.sizeHeight : w.sizeName)->setFocus();
    }
}
