/*
 * Builds the stamp window's widgets from the designer form and keeps them in step with
 * TessaroController, which holds the window's state. Each user action goes through act, which
 * hands the change to the controller and then calls refresh. refresh copies every value back from
 * the controller into the widgets with m_refreshing set, so the signals widgets raise while being
 * set do not reach the controller again. Change handlers on the controller and its weighing object
 * call refresh for changes that start outside the view. showCompanions, run at the end of each
 * refresh, opens the quick print panel, the custom amount view and the choice sheet when the
 * controller asks for them.
 */
#include "stamps/TessaroView.h"

#include "stamps/QVMatrix.h"
#include "stamps/QVStampImageCell.h"
#include "stamps/TessaroCompanionViews.h"
#include "stamps/TessaroCustomAmounts.h"
#include "stamps/TessaroGuide.h"
#include "stamps/TessaroMailpiecePopUp.h"
#include "stamps/TessaroTags.h"
#include "stamps/TessaroWeigh.h"

#include "ui_Tessaro.h"

#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStandardItemModel>

TessaroView::TessaroView(TessaroController &controller, bool scratchFilesWaiting, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_form(std::make_unique<Ui::Tessaro>())
{
    m_form->setupUi(this);
    // These designer positions are read before the first refresh moves or resizes anything;
    // refresh always works from these originals, so the shifts never add up.
    m_reviewTop = m_form->reviewView->y();
    m_boxHeight = m_form->postageAndAccountBox->height();
    m_referenceRowHeight = m_form->referenceIDView->height();

    // Both matrices exist at all times: refresh fills the 4×6 one (24 cells) when the sheet type
    // is Sheet24 and the 5×5 one (25 cells) otherwise.
    m_stampMatrix = new QVMatrix(5, 5, false, QSizeF(84, 70), m_form->stampMatrixHolder);
    m_stamp2000Matrix = new QVMatrix(4, 6, true, QSizeF(70, 58), m_form->stamp2000MatrixHolder);
    m_stampMatrix->setObjectName(QStringLiteral("stampMatrix"));
    m_stamp2000Matrix->setObjectName(QStringLiteral("stamp2000Matrix"));

    // Each tag from first to last becomes an item whose data is the tag; refresh and the activated
    // handler find mailpieces by this data, not by row.
    for (int tag = tessaro::FirstMailpieceTag; tag <= tessaro::LastMailpieceTag; ++tag)
        m_form->mailpiecePopup->addMailpiece(tag, mailpieceTitle(tag), mailpieceRichTitle(tag),
                                             mailpiecePicture(tag, TessaroMailpiecePopUp::LargePictureSize));

    for (QVMatrix *matrix : {m_stampMatrix, m_stamp2000Matrix}) {
        connect(matrix, &QVMatrix::selectionChanged, this,
                [this](const QList<int> &cells) { act([&] { m_controller.setSelectedCells(cells); }); });
        // The controller learns of the cell and the view refreshes before the class menu opens at
        // the click.
        connect(matrix, &QVMatrix::rightClicked, this, [this](int cell, const QPoint &globalPosition) {
            act([&] { m_controller.rightClickedCell(cell); });
            showClassMenu(globalPosition);
        });
    }
    connect(m_form->mailpiecePopup, &QComboBox::activated, this, [this](int index) {
        act([&] { m_controller.changedMailpiece(m_form->mailpiecePopup->itemData(index).toInt()); });
    });
    connect(m_form->sheetRatePopup, &QComboBox::activated, this,
            [this](int index) { act([&] { m_controller.chooseClassIndex(index); }); });
    connect(m_form->sheetCountField, &QLineEdit::textEdited, this,
            [this](const QString &text) { act([&] { m_controller.controlTextDidChange(text); }); });
    // valueChanged also fires when refresh calls setValue; act's guard drops that call.
    connect(m_form->sheetCountStepper, &QSpinBox::valueChanged, this,
            [this](int value) { act([&] { m_controller.sheetCountChanged(value); }); });
    connect(m_form->referenceIDField, &QLineEdit::textEdited, this, [this](const QString &text) {
        act([&] { m_controller.setCurrentReferenceID(text.isEmpty() ? std::nullopt : std::optional(text)); });
    });
    // The image cell's overlay flag is set outside act, so it also follows the box when refresh
    // checks or unchecks it; only the controller call is skipped then.
    connect(m_form->showSheetStampAmountCheckbox, &QCheckBox::toggled, this, [this](bool on) {
        QVStampImageCell::setDrawDollarOverlay(on);
        act([&] { m_controller.setDrawDollarOverlay(on); });
    });
    connect(m_form->sheetType24Button, &QRadioButton::clicked, this,
            [this] { act([&] { m_controller.setCurrentSheetType(TessaroController::Sheet24); }); });
    connect(m_form->sheetType25Button, &QRadioButton::clicked, this,
            [this] { act([&] { m_controller.setCurrentSheetType(TessaroController::Sheet25); }); });
    connect(m_form->selectAllButton, &QPushButton::clicked, this, [this] { act([&] { m_controller.selectAll(); }); });
    // The callback holds a QPointer, so a choice made on the guide page after the view is gone
    // does nothing.
    connect(m_form->guideMeButton, &QPushButton::clicked, this, [this] {
        // The page's choice changes the stamp window from outside the view.
        showGuideMeWindow(&m_controller, [view = QPointer<TessaroView>(this)] {
            if (view && !view->m_refreshing)
                view->refresh();
        });
    });
    connect(m_form->mailpieceHelpButton, &QToolButton::clicked, this,
            [this] { act([&] { m_controller.kivoStampsMailpieceHelp(); }); });
    connect(m_form->switcherSheetsButton, &QPushButton::clicked, this,
            [this] { act([&] { m_controller.setCurrentMode(TessaroController::SheetMode); }); });
    connect(m_form->switcherRollsButton, &QPushButton::clicked, this,
            [this] { act([&] { m_controller.chooseKIVO(); }); });
    connect(m_form->printLiveSheetButton, &QPushButton::clicked, this, [this] {
        // The signal carries false for a live print and true for a sample print, and it is sent
        // before the controller prints.
        emit printRequested(false);
        act([&] { m_controller.printSheet(TessaroPrintSender::PrintButton); });
    });
    connect(m_form->printSampleSheetButton, &QPushButton::clicked, this, [this] {
        emit printRequested(true);
        act([&] { m_controller.printSheet(TessaroPrintSender::TestPrintButton); });
    });
    // Without a label printer the pop-up says so instead of showing blank.
    m_form->kivoPrinterPopup->setPlaceholderText(tr("No printer"));
    connect(m_form->kivoPrinterPopup, &QComboBox::activated, this, [this](int index) {
        act([&] { m_controller.kivoPrinterChanged(m_form->kivoPrinterPopup->itemText(index)); });
    });
    connect(m_form->kivoTrayPopup, &QComboBox::activated, this,
            [this](int index) { act([&] { m_controller.kivoTrayChanged(m_form->kivoTrayPopup->itemText(index)); }); });
    connect(m_form->weighButton, &QPushButton::clicked, this, [this] {
        emit weighRequested();
        act([&] { m_controller.tessaroWeigh(); });
    });
    // The status line fades on timers, outside any action.
    m_controller.weighing().setChangeHandler([this] {
        if (!m_refreshing)
            refresh();
    });
    // So does the recovery of paid stamps, offered once the window is up.
    m_controller.setChangeHandler([this] {
        if (!m_refreshing)
            refresh();
    });

    // The layout is read before the first refresh, while the status line and the print buttons
    // still hold the form's texts, which refresh then overwrites with the controller's.
    m_controller.windowDidLoad(layoutFromForm(), scratchFilesWaiting);
    refresh();
}

TessaroView::~TessaroView()
{
    // Both handlers capture this; clearing them keeps the controller and the weighing object from
    // calling refresh on a destroyed view.
    m_controller.weighing().setChangeHandler({});
    m_controller.setChangeHandler({});
}

QComboBox *TessaroView::mailpiecePopup() const { return m_form->mailpiecePopup; }

QComboBox *TessaroView::sheetRatePopup() const { return m_form->sheetRatePopup; }

template <class Action> void TessaroView::act(Action action)
{
    // During refresh the action is dropped, so signals raised by refresh's own setters never reach
    // the controller.
    if (m_refreshing)
        return;
    // Every action is followed by a full refresh, so the widgets show whatever the controller made
    // of it.
    action();
    refresh();
}

TessaroLayout TessaroView::layoutFromForm() const
{
    // A snapshot of the form's sizes and texts as they stand, handed to the controller when the
    // window loads.
    TessaroLayout layout;
    layout.contentSize = size();
    layout.tabViewSize = m_form->tabView->size();
    layout.statusBarHeight = m_form->statusTextDisclosableView->height();
    layout.postageAndAccountBoxWidth = m_form->postageAndAccountBox->width();
    layout.statusLineTemplate = m_form->statusTextLine->text();
    layout.printTitle = m_form->printLiveSheetButton->text();
    layout.testPrintTitle = m_form->printSampleSheetButton->text();
    layout.referenceIDShown = !m_form->referenceIDView->isHidden();
    return layout;
}

QString TessaroView::mailpieceTitle(int tag)
{
    // An unknown tag gives an empty title, and mailpieceRichTitle then returns empty markup too.
    switch (tag) {
    case tessaro::Postcard:
        return tr("Postcard");
    case tessaro::FirstClassLetter:
        return tr("First-Class Letter");
    case tessaro::FirstClassFlat:
        return tr("First-Class Large Envelope");
    case tessaro::FirstClassParcel:
        return tr("First-Class Package");
    case tessaro::PriorityMailEnvelope:
        return tr("Priority Mail Flat Rate Envelope");
    case tessaro::PriorityMailBox:
        return tr("Priority Mail Medium Flat Rate Box");
    case tessaro::PriorityMailLargeBox:
        return tr("Priority Mail Large Flat Rate Box");
    case tessaro::PriorityMailSmallBox:
        return tr("Priority Mail Small Flat Rate Box");
    default:
        return QString();
    }
}

QString TessaroView::mailpieceRichTitle(int tag)
{
    QString detail;
    switch (tag) {
    case tessaro::Postcard:
        detail = tr("Domestic and international postcards");
        break;
    case tessaro::FirstClassLetter:
        detail = tr("Letters up to 3.5 oz.");
        break;
    case tessaro::FirstClassFlat:
        detail = tr("Large envelopes (flats) up to 13 oz.");
        break;
    case tessaro::FirstClassParcel:
        detail = tr("Packages up to 13 oz.");
        break;
    // Every tag not listed, which includes the Priority Mail flat-rate pieces, gets this detail.
    default:
        detail = tr("One price for any weight");
        break;
    }
    const QString title = mailpieceTitle(tag);
    // An unknown tag gives empty markup even though a detail was set.
    if (title.isEmpty())
        return QString();
    // Both parts are HTML-escaped before insertion, so translated text cannot add markup of its
    // own.
    return QStringLiteral("<b>%1</b><br/><span style=\"color:#606060\">%2</span>")
        .arg(title.toHtmlEscaped(), detail.toHtmlEscaped());
}

QImage TessaroView::mailpiecePicture(int tag, int size)
{
    // A small drawing of the piece: its outline in proportion, envelopes with
    // a flap, boxes with a lid line; Priority Mail pieces in blue.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // The image starts fully transparent, so only the outline and its lines show.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // Both tests rely on the order of the tag values: each tag from PriorityMailEnvelope up is
    // drawn as Priority Mail, and each tag from PriorityMailBox up, plus FirstClassParcel, is
    // drawn as a box.
    const bool priority = tag >= tessaro::PriorityMailEnvelope;
    const bool box = tag >= tessaro::PriorityMailBox || tag == tessaro::FirstClassParcel;
    QRectF outline;
    switch (tag) {
    case tessaro::Postcard:
        // Rectangles are fractions of the picture size; at 64 pixels the postcard sits at 9.6,
        // 19.2 and measures 44.8 by 28.8.
        outline = QRectF(0.15 * s, 0.3 * s, 0.7 * s, 0.45 * s);
        break;
    case tessaro::FirstClassLetter:
        outline = QRectF(0.05 * s, 0.28 * s, 0.9 * s, 0.45 * s);
        break;
    case tessaro::FirstClassFlat:
    case tessaro::PriorityMailEnvelope:
        outline = QRectF(0.12 * s, 0.12 * s, 0.76 * s, 0.76 * s);
        break;
    case tessaro::PriorityMailSmallBox:
        outline = QRectF(0.2 * s, 0.35 * s, 0.6 * s, 0.4 * s);
        break;
    case tessaro::PriorityMailLargeBox:
        outline = QRectF(0.05 * s, 0.1 * s, 0.9 * s, 0.8 * s);
        break;
    // Tags not listed above, such as FirstClassParcel and PriorityMailBox, get this middle-sized
    // outline.
    default:
        outline = QRectF(0.1 * s, 0.2 * s, 0.8 * s, 0.6 * s);
        break;
    }
    // The pen is a sixteenth of the size but never under one pixel: 32 gives 2, 8 gives 1.
    painter.setPen(QPen(priority ? QColor(20, 60, 140) : QColor(90, 90, 90), std::max(1.0, s / 16)));
    painter.setBrush(box ? QColor(205, 170, 120) : QColor(250, 250, 250));
    // The Priority fill replaces the box fill, so Priority boxes are light blue with a lid line.
    if (priority)
        painter.setBrush(QColor(235, 240, 250));
    painter.drawRect(outline);
    if (box) {
        // The lid line runs across at 30% of the outline's height.
        painter.drawLine(QPointF(outline.left(), outline.top() + outline.height() * 0.3),
                         QPointF(outline.right(), outline.top() + outline.height() * 0.3));
    } else if (tag != tessaro::Postcard) {
        painter.drawLine(outline.topLeft(), outline.center());
        painter.drawLine(outline.topRight(), outline.center());
    }
    return image;
}

void TessaroView::fillClassPopup()
{
    QComboBox *popUp = m_form->sheetRatePopup;
    // The pop-up is rebuilt on every refresh, since the controller's items and their enabled
    // states can change.
    popUp->clear();
    const QList<TessaroMenuItem> &items = m_controller.classMenuItems();
    for (const TessaroMenuItem &item : items) {
        if (item.isSeparator) {
            // Separators take a row too, so a row index equals an index into classMenuItems, which
            // chooseClassIndex and selectedClassIndex rely on.
            popUp->insertSeparator(popUp->count());
            continue;
        }
        // Four spaces per indentation level, so level 2 adds eight.
        popUp->addItem(QString(item.indentationLevel * 4, QLatin1Char(' ')) + item.title, item.tag);
        // Disabling and bolding go through the standard item model; with any other model the rows
        // stay enabled and plain.
        if (auto *model = qobject_cast<QStandardItemModel *>(popUp->model())) {
            QStandardItem *row = model->item(popUp->count() - 1);
            if (!m_controller.validateMenuItem(item))
                row->setFlags(row->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            // Top-level items with tags 1 through 16 are shown in bold.
            if (item.indentationLevel == 0 && item.tag >= 1 && item.tag <= 16) {
                QFont font = popUp->font();
                font.setBold(true);
                row->setFont(font);
            }
        }
    }
    popUp->setCurrentIndex(m_controller.selectedClassIndex());
}

void TessaroView::showClassMenu(const QPoint &globalPosition)
{
    // The menu is built anew from the controller's items each time and is destroyed when this
    // method returns.
    QMenu menu(this);
    const QList<TessaroMenuItem> &items = m_controller.classMenuItems();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].isSeparator) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(items[i].title);
        action->setEnabled(m_controller.validateMenuItem(items[i]));
        action->setCheckable(true);
        // The loop index counts separators just as the combo box rows do, so it compares directly
        // with selectedClassIndex.
        action->setChecked(i == m_controller.selectedClassIndex());
        connect(action, &QAction::triggered, this, [this, i] { act([&] { m_controller.chooseClassIndex(int(i)); }); });
    }
    // A null position skips showing the menu.
    if (!globalPosition.isNull())
        menu.exec(globalPosition);
}

void TessaroView::refresh()
{
    // The flag stays set while all values are copied so act ignores the widgets' signals; it is
    // cleared before showCompanions, whose callbacks refresh again.
    m_refreshing = true;
    TessaroController &c = m_controller;
    const bool rolls = c.currentMode() == TessaroController::RollMode;

    // The window is fixed to the controller's content size on every refresh.
    setFixedSize(c.contentSize().toSize());
    m_form->switcherSheetsButton->setVisible(c.modeSwitcherShown());
    m_form->switcherRollsButton->setVisible(c.modeSwitcherShown());
    m_form->switcherSheetsButton->setChecked(c.switcherSegment() == 0);
    m_form->switcherRollsButton->setChecked(c.switcherSegment() == 1);

    const QString tab = c.selectedTab();
    // Any tab name other than kivo or sheet2000 shows the sheet tab.
    m_form->tabView->setCurrentWidget(tab == QLatin1String("kivo")            ? m_form->kivo
                                          : tab == QLatin1String("sheet2000") ? m_form->sheet2000
                                                                              : m_form->sheet);
    m_form->tabView->resize(c.tabViewSize().toSize());

    // The help button takes the pop-up's right end where it is shown.
    const bool help = c.mailpieceHelpShown();
    m_form->mailpieceHelpButton->setVisible(help);
    // Example: pop-up at x 20, help button at x 300 with right edge 321: shown, the width is 300 −
    // 4 − 20 = 276; hidden, it is 321 + 1 − 20 = 302.
    m_form->mailpiecePopup->resize(help ? m_form->mailpieceHelpButton->x() - 4 - m_form->mailpiecePopup->x()
                                        : m_form->mailpieceHelpButton->geometry().right() + 1 -
                                           m_form->mailpiecePopup->x(),
                                   m_form->mailpiecePopup->height());
    // The item is found by its tag data; a tag with no item gives −1, which clears the selection.
    m_form->mailpiecePopup->setCurrentIndex(m_form->mailpiecePopup->findData(c.selectedMailpiece()));
    fillClassPopup();

    m_form->numberOfPrintsField->setText(c.countCaption());
    // The text is rewritten only when it differs, so the user's typing, cursor and selection stay
    // while the controller agrees with them.
    if (m_form->sheetCountField->text() != c.sheetCountText())
        m_form->sheetCountField->setText(c.sheetCountText());
    m_form->sheetCountStepper->setValue(c.sheetCount());

    m_form->referenceIDView->setVisible(c.showReferenceID());
    // Example: a 24-pixel row with a review top of 200: when hidden, the review moves to 176 and
    // the box loses 24 pixels.
    const int rowSpace = c.showReferenceID() ? 0 : m_referenceRowHeight;
    m_form->reviewView->move(m_form->reviewView->x(), m_reviewTop - rowSpace);
    m_form->postageAndAccountBox->resize(m_form->postageAndAccountBox->width(), m_boxHeight - rowSpace);
    // The field is cleared only when the controller holds no reference, so text it has accepted
    // stays as typed.
    if (!c.currentReferenceID() && !m_form->referenceIDField->text().isEmpty())
        m_form->referenceIDField->clear();
    const std::array<QString, 5> numbers = c.numberTexts();
    // The five number views take the controller's five texts in order.
    TessaroNumberView *views[] = {m_form->number1View, m_form->number2View, m_form->number3View, m_form->number4View,
                                  m_form->number5View};
    for (int i = 0; i < 5; ++i)
        views[i]->setNumberToDisplay(numbers[size_t(i)]);

    m_form->sheetValueLabel->setText(rolls ? tr("Postage per stamp:") : tr("Postage per sheet:"));
    m_form->sheetValue->setText(c.sheetValue());
    m_form->sheetTotal->setText(c.sheetTotal());
    m_form->sheetBalance->setText(c.sheetBalance());
    m_form->sheetEndingBalance->setText(c.sheetEndingBalance());
    m_form->showSheetStampAmountCheckbox->setVisible(!rolls);
    m_form->showSheetStampAmountCheckbox->setEnabled(c.amountCheckboxEnabled());
    m_form->showSheetStampAmountCheckbox->setChecked(c.drawDollarOverlay());
    m_form->weighButton->setVisible(c.weighButtonShown());
    m_form->scaleStatusField->setVisible(c.weighButtonShown());
    m_form->printLiveSheetButton->setText(c.printButtonTitle());
    m_form->printSampleSheetButton->setText(c.testPrintButtonTitle());

    m_form->sheetBox->setVisible(c.sheetBoxShown());
    m_form->selectAllButton->setVisible(c.selectAllShown());
    m_form->sheetType24Button->setChecked(c.currentSheetType() == TessaroController::Sheet24);
    m_form->sheetType25Button->setChecked(c.currentSheetType() == TessaroController::Sheet25);
    m_form->sheetStampsSelected->setVisible(!rolls);
    m_form->sheetStampsSummary->setVisible(!rolls);
    m_form->sheetStampsSelected->setText(c.sheetStampsSelected());
    m_form->sheetStampsSummary->setText(c.sheetStampsSummary());

    // Only the matrix for the current sheet type receives amounts and a selection.
    QVMatrix *matrix = c.currentSheetType() == TessaroController::Sheet24 ? m_stamp2000Matrix : m_stampMatrix;
    matrix->setCellAmounts(c.cellAmounts());
    matrix->setSelectedCells(c.selectedCellIndices());

    // The dollar sign is added only to a nonempty amount.
    m_form->kivoDollarAmount->setText(c.kivoDollarAmount().isEmpty() ? QString()
                                                                     : QLatin1Char('$') + c.kivoDollarAmount());
    m_form->kivoMailClass->setText(c.kivoMailClass());
    m_form->kivoZIP->setText(c.kivoZIP());
    m_form->kivoDeviceID->setText(c.kivoDeviceID());
    // The printer pop-up is rebuilt only when its titles differ from the controller's in count or
    // at any position, so an unchanged list keeps its items; the tray pop-up below is rebuilt on
    // every refresh.
    if (m_form->kivoPrinterPopup->count() != c.kivoPrinterItems().size() || [&] {
            for (int i = 0; i < m_form->kivoPrinterPopup->count(); ++i)
                if (m_form->kivoPrinterPopup->itemText(i) != c.kivoPrinterItems()[i])
                    return true;
            return false;
        }()) {
        m_form->kivoPrinterPopup->clear();
        m_form->kivoPrinterPopup->addItems(c.kivoPrinterItems());
    }
    m_form->kivoPrinterPopup->setCurrentIndex(c.kivoPrinterIndex());
    m_form->kivoTrayPopup->clear();
    m_form->kivoTrayPopup->addItems(c.kivoTrayItems());
    m_form->kivoTrayPopup->setCurrentText(c.kivoTrayTitle());
    m_form->kivoTrayPopup->setEnabled(c.kivoTrayEnabled());

    m_form->statusTextDisclosableView->setVisible(c.statusBarShown());
    // The status bar is pinned to the bottom: a content height of 400 and a bar height of 22 give
    // y 378.
    m_form->statusTextDisclosableView->move(
        0, int(c.contentSize().height()) - m_form->statusTextDisclosableView->height());
    m_form->statusTextLine->setText(c.statusLine());

    TessaroWeighing &weighing = c.weighing();
    QPalette palette = m_form->scaleStatusField->palette();
    QColor text = palette.color(QPalette::WindowText);
    // The weighing object's alpha lets the scale status fade as its timers lower the alpha and
    // call the change handler.
    text.setAlphaF(float(weighing.scaleStatusAlpha()));
    palette.setColor(QPalette::WindowText, text);
    m_form->scaleStatusField->setPalette(palette);
    m_form->scaleStatusField->setText(weighing.scaleStatusString());
    m_refreshing = false;
    showCompanions();
}

void TessaroView::showQuickPrintPanel()
{
    // Going through act makes the panel appear in the refresh that follows, through
    // showCompanions.
    act([&] { m_controller.showQuickPrintPanel(); });
}

void TessaroView::showCompanions()
{
    // Each companion gets this callback and calls it to refresh the view after changing something.
    const auto done = [this] { refresh(); };
    // The panel is created once, when the controller first reports it visible; after that it is
    // only refreshed.
    if (m_controller.quickPrintPanelVisible() && !m_quickPrintPanel)
        m_quickPrintPanel = new TessaroQuickPrintPanel(m_controller, done, this);
    if (m_quickPrintPanel)
        m_quickPrintPanel->refresh();
    if (m_controller.customAmountPanel().isShown() && !m_customAmountView) {
        auto *view = new TessaroCustomAmountView(m_controller.customAmountPanel(), done, this);
        // The view deletes itself on close; a new one is made only while m_customAmountView is
        // null and the controller reports the panel shown.
        view->setAttribute(Qt::WA_DeleteOnClose);
        m_customAmountView = view;
        view->open();
    }
    // A choice sheet from the weighing object opens a view only when none is held, in the same way
    // as the custom amount view.
    if (const auto sheet = m_controller.weighing().choiceSheet(); sheet && !m_choiceSheetView) {
        auto *view = new TessaroDecisionTreeView(sheet, done, this);
        view->setAttribute(Qt::WA_DeleteOnClose);
        m_choiceSheetView = view;
        view->open();
    }
}
