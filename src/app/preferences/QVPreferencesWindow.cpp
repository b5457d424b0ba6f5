/*
 * Builds the preferences window's widgets over a QVPreferencesController and keeps them in step
 * with it. Every pane is built once in the constructor and kept in m_panes. switchToPane swaps the
 * central widget and sizes the window through the controller's frameForPaneSwitch. Each control
 * sends user changes straight to the controller, and it also registers a refresher closure in
 * m_refreshers that reads the controller's shown state back into the control. The controller's
 * stateChanged runs all refreshers, so controls follow changes made anywhere. The Favorites pane
 * shows QVFavoritesTableModel, deletes through QVFavorites and describes the first selected
 * favorite with the describe function.
 */
#include "app/preferences/QVPreferencesWindow.h"

#include "app/preferences/QVFavorites.h"
#include "app/preferences/QVFavoritesTableModel.h"
#include "app/preferences/QVPreferencesController.h"
#include "app/preferences/QVShipmentFavorites.h"
#include "app/shell/QVAppDefaultsKeys.h"
#include "automation/QVAutomationDefaultsKeys.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "services/QVServicesDefaultsKeys.h"
#include "sources/QVAddressBookController.h"
#include "widgets/NamedPicture.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>

#include <utility>

namespace {

using Pane = QVPreferencesController::Pane;
using AddressFont = QVPreferencesController::AddressFont;

// A body text edit that reports when editing ends.
class EndEditingTextEdit : public QPlainTextEdit
{
public:
    // Called on every focus loss, whether or not the text changed; the email pane stores the body
    // from it.
    std::function<void()> editingEnded;

protected:
    void focusOutEvent(QFocusEvent *event) override
    {
        // The base handler runs first; the callback follows on each focus loss.
        QPlainTextEdit::focusOutEvent(event);
        if (editingEnded)
            editingEnded();
    }
};

// The return-address image well: shows the stored image and takes an
// image (or one image file) dropped on it.
class ImageWell : public QLabel
{
public:
    // Receives only non-null images, because dropEvent stops at a null one.
    std::function<void(const QImage &)> imageDropped;

    ImageWell()
    {
        setAcceptDrops(true);
        // showImage scales into this size less 8 on each side, keeping the aspect ratio: a 300x150
        // image fits into 112x72 as 112x56.
        setFixedSize(120, 80);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
        setFrameShadow(QFrame::Sunken);
    }
    void showImage(const QImage &image)
    {
        // A null image (none stored or unreadable) shows the prompt instead. QLabel::setText
        // replaces any pixmap shown before.
        if (image.isNull()) {
            setText(QStringLiteral("Drop an image here"));
            return;
        }
        setPixmap(
            QPixmap::fromImage(image.scaled(size() - QSize(8, 8), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    // Image data on the clipboard-style payload wins. Otherwise only exactly one local-file URL is
    // loaded. Anything else, or a file QImage cannot read, yields a null image.
    static QImage imageIn(const QMimeData &data)
    {
        if (data.hasImage())
            return qvariant_cast<QImage>(data.imageData());
        if (data.hasUrls() && data.urls().size() == 1 && data.urls().first().isLocalFile())
            return QImage(data.urls().first().toLocalFile());
        return QImage();
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // Entry accepts any single URL without checking that it is a local image; dropEvent does
        // the real check through imageIn.
        if (event->mimeData()->hasImage() || (event->mimeData()->hasUrls() && event->mimeData()->urls().size() == 1))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        const QImage image = imageIn(*event->mimeData());
        // The drop is left unaccepted when nothing readable was dropped or no receiver is set.
        if (image.isNull() || !imageDropped)
            return;
        event->acceptProposedAction();
        imageDropped(image);
    }
};

// The post-print script's field: the script's file name, and the whole
// stored path while the field has the keyboard, where the user may edit it
// (what was typed is taken when editing ends; see makeAdvancedPane).
class ScriptField : public QLineEdit
{
public:
    // Both are called on every focus change and by showStored, so they must be set before the
    // field can get focus or be refreshed; makeAdvancedPane sets both.
    std::function<QString()> storedPath;
    std::function<QString()> storedName;

    // The stored script again, unless the user is typing here.
    void showStored()
    {
        // While the user is typing here (focused and modified), a refresh from elsewhere leaves
        // the text alone instead of overwriting the edit.
        if (hasFocus() && isModified())
            return;
        setText(hasFocus() ? storedPath() : storedName());
    }

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        // On entry the full path replaces the name, so the user edits the whole path; text with
        // pending edits is kept.
        if (!isModified())
            setText(storedPath());
        QLineEdit::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        // The base handler runs first, so the editingFinished handler of makeAdvancedPane can take
        // a typed path and clear the modified flag before the check below decides whether to show
        // the file name.
        QLineEdit::focusOutEvent(event);
        if (!isModified())
            setText(storedName());
    }
};

} // namespace

QVPreferencesWindow::QVPreferencesWindow(std::shared_ptr<QVPreferencesController> controller,
                                         std::function<QString(const QVariantMap &)> describe, QWidget *parent)
    : QMainWindow(parent), m_controller(std::move(controller)), m_describe(std::move(describe))
{
    m_toolbar = addToolBar(QStringLiteral("Mailing Log Toolbar Identifier"));
    m_toolbar->setObjectName(QStringLiteral("Mailing Log Toolbar Identifier"));
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto *group = new QActionGroup(this);
    // One checkable action per toolbar item goes into an action group. Only General starts
    // checked, because the window opens on it. Each action switches to its own pane.
    for (const QVPreferencesController::PaneItem &item : QVPreferencesController::toolbarItems()) {
        QAction *action = m_toolbar->addAction(namedPictureIcon(item.imageName), item.label);
        action->setObjectName(item.identifier);
        action->setToolTip(item.label);
        action->setCheckable(true);
        action->setChecked(item.pane == Pane::General);
        group->addAction(action);
        const Pane pane = item.pane;
        connect(action, &QAction::triggered, this, [this, pane] { switchToPane(pane); });
    }
    // Every pane is built before the first refresh() below, because each make function appends the
    // refreshers that refresh() runs. Panes not yet shown are held only in m_panes.
    m_panes.insert(int(Pane::General), makeGeneralPane());
    m_panes.insert(int(Pane::Shipment), makeShipmentPane());
    m_panes.insert(int(Pane::Mailpiece), makeMailpiecePane());
    m_panes.insert(int(Pane::Email), makeEmailPane());
    m_panes.insert(int(Pane::AddressBook), makeAddressPane());
    m_panes.insert(int(Pane::Favorites), makeFavoritesPane());
    m_panes.insert(int(Pane::Advanced), makeAdvancedPane());
    m_panes.insert(int(Pane::Date), makeDatePane());
    for (QWidget *pane : std::as_const(m_panes))
        pane->adjustSize();
    setWindowTitle(QVPreferencesController::itemForPane(Pane::General).windowTitle);
    setCentralWidget(m_panes.value(int(Pane::General)));
    // Set before the first refresh; from then on every change the controller reports re-reads all
    // controls.
    m_controller->stateChanged = [this] { refresh(); };
    refresh();
}

QWidget *QVPreferencesWindow::paneWidget(Pane pane) const { return m_panes.value(int(pane)); }

void QVPreferencesWindow::switchToPane(Pane pane)
{
    QWidget *view = m_panes.value(int(pane));
    // An unknown pane, or the one already shown, changes nothing, not even the controller's
    // current pane.
    if (!view || view == centralWidget())
        return;
    m_controller->switchToPane(pane);
    // Clearing focus first ends any edit in the outgoing pane. The email body's focus-out stores
    // its text, and the script field's editingFinished takes a typed path, both before the pane
    // leaves the window.
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    // setCentralWidget deletes the widget it replaces, so the old pane is taken out first. It is
    // then reparented to the window and hidden, which keeps it for later switches.
    QWidget *current = takeCentralWidget();
    // The old pane's height is the content height that frameForPaneSwitch swaps for the new
    // view's. It is 0 when there was no central widget.
    const int currentHeight = current ? current->height() : 0;
    if (current)
        current->setParent(this), current->hide();
    // A narrow pane keeps the window as wide as its toolbar.
    QSize wanted = view->sizeHint();
    // For example, a 300x120 pane under a toolbar whose hint is 520 wide asks for 520x120.
    wanted.setWidth(qMax(wanted.width(), m_toolbar->sizeHint().width()));
    // The frame is computed from the geometry before the new pane is set, while the window still
    // has the old content height.
    const QRect frame = QVPreferencesController::frameForPaneSwitch(geometry(), currentHeight, wanted);
    setCentralWidget(view);
    view->show();
    setGeometry(frame);
    setWindowTitle(QVPreferencesController::itemForPane(pane).windowTitle);
    // Each action's check follows whether its object name, set from the item identifier in the
    // constructor, equals the new pane's identifier.
    for (QAction *action : m_toolbar->actions())
        action->setChecked(action->objectName() == QVPreferencesController::itemForPane(pane).identifier);
    // On the Favorites pane the keyboard goes to the table, so its keys, such as delete, act
    // without a click first.
    if (pane == Pane::Favorites)
        m_favoritesTable->setFocus();
}

void QVPreferencesWindow::refresh()
{
    // Refreshers run in the order the panes registered them; each copies one part of the
    // controller's current state into its control.
    for (const auto &refresher : std::as_const(m_refreshers))
        refresher();
}

namespace {

QCheckBox *checkBox(QVPreferencesController &controller, QList<std::function<void()>> &refreshers, const QString &title,
                    const QString &key)
{
    auto *box = new QCheckBox(title);
    // clicked is emitted only for user clicks, not for setChecked, so a refresh never writes back
    // to the defaults. The controller is captured by reference and must outlive the box.
    QObject::connect(box, &QCheckBox::clicked, box, [&controller, key](bool on) { controller.setCheckBox(key, on); });
    refreshers.append([box, &controller, key] { box->setChecked(controller.checkBox(key)); });
    return box;
}

QWidget *radioGroup(QVPreferencesController &controller, QList<std::function<void()>> &refreshers, const QString &key,
                    const QList<QPair<QString, int>> &choices)
{
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *group = new QButtonGroup(holder);
    // Each button's id in the group is its tag, which setTag receives and tag() is matched
    // against.
    for (const auto &[title, tag] : choices) {
        auto *button = new QRadioButton(title);
        group->addButton(button, tag);
        layout->addWidget(button);
    }
    QObject::connect(group, &QButtonGroup::idClicked, holder,
                     [&controller, key](int tag) { controller.setTag(key, tag); });
    refreshers.append([group, &controller, key] {
        // A stored tag with no button leaves the buttons as they were.
        if (QAbstractButton *button = group->button(controller.tag(key)))
            button->setChecked(true);
    });
    return holder;
}

} // namespace

QWidget *QVPreferencesWindow::makeGeneralPane()
{
    auto *pane = new QWidget;
    auto *layout = new QFormLayout(pane);
    QVPreferencesController &c = *m_controller;
    layout->addRow(checkBox(c, m_refreshers, QStringLiteral("Buy postage"), QVUsePostageDefaultsKey));
    layout->addRow(checkBox(c, m_refreshers, QStringLiteral("Hide the postage amount (stealth)"), QVUseStealthKey));
    layout->addRow(checkBox(c, m_refreshers, QStringLiteral("Show service standards"), QVUseServiceStandardsKey));
    layout->addRow(
        checkBox(c, m_refreshers, QStringLiteral("Rename processed XML files"), QVRenameProcessedXMLFilesKey));
    layout->addRow(checkBox(c, m_refreshers, QStringLiteral("Preview before printing"), QVPreviewOnPrintKey));
    // The controller stores tag 1 as "usps" and any other tag as "tolvane", and shows 1 only for
    // "usps".
    layout->addRow(QStringLiteral("Confirmation numbers from:"),
                   radioGroup(c, m_refreshers, QVConfirmationServicesServerDefaultsKey,
                              {{QStringLiteral("Tolvane"), 0}, {QStringLiteral("USPS"), 1}}));
    // The Date and Advanced panes have no toolbar item, so these buttons are the way to reach them
    // from General.
    auto *more = new QHBoxLayout;
    auto *dates = new QPushButton(QStringLiteral("Ship Date Warnings…"));
    dates->setObjectName(QStringLiteral("dateViewButton"));
    connect(dates, &QPushButton::clicked, this, [this] { switchToPane(Pane::Date); });
    auto *advanced = new QPushButton(QStringLiteral("Advanced…"));
    advanced->setObjectName(QStringLiteral("advancedViewButton"));
    connect(advanced, &QPushButton::clicked, this, [this] { switchToPane(Pane::Advanced); });
    more->addWidget(dates);
    more->addWidget(advanced);
    more->addStretch(1);
    layout->addRow(more);
    return pane;
}

QWidget *QVPreferencesWindow::makeShipmentPane()
{
    auto *pane = new QWidget;
    auto *layout = new QFormLayout(pane);
    QVPreferencesController &c = *m_controller;
    const QList<QPair<QString, QString>> boxes = {
        {QStringLiteral("Clear customs after printing"), QVClearCustomsAfterPrintKey},
        {QStringLiteral("Clear the destination address after printing"), QVClearDestinationAddressAfterPrintKey},
        {QStringLiteral("Clear insurance after printing"), QVClearInsuranceAfterPrintKey},
        {QStringLiteral("Clear dimensions after printing"), QVClearDimensionsAfterPrintKey},
        {QStringLiteral("Copy the confirmation number after printing"), QVCopyConfirmationNumberAfterPrintKey},
        {QStringLiteral("Prepare an e-mail notification after printing"), QVPrepareEmailAfterPrintKey},
        {QStringLiteral("Clear the description on a new shipment"), QStringLiteral("clearDescriptionOnNewShipment")},
    };
    for (const auto &[title, key] : boxes)
        layout->addRow(checkBox(c, m_refreshers, title, key));
    // Shared by both weight groups: tag 1 stores pounds (YES) and tag 0 ounces.
    const QList<QPair<QString, int>> units = {{QStringLiteral("Ounces"), 0}, {QStringLiteral("Pounds"), 1}};
    layout->addRow(QStringLiteral("First-Class weight in:"),
                   radioGroup(c, m_refreshers, QVUsePoundsForFirstClassDefaultsKey, units));
    layout->addRow(QStringLiteral("Other classes' weight in:"),
                   radioGroup(c, m_refreshers, QVUsePoundsForOtherClassesDefaultsKey, units));
    // For ZIP codes and addresses, tag 0 stores YES, which is the opposite of the weight groups.
    layout->addRow(QStringLiteral("ZIP codes:"),
                   radioGroup(c, m_refreshers, QVReformatZIPDefaultsKey,
                              {{QStringLiteral("Reformat"), 0}, {QStringLiteral("Leave as typed"), 1}}));
    layout->addRow(QStringLiteral("Addresses:"),
                   radioGroup(c, m_refreshers, QVUppercaseAddressesDefaultsKey,
                              {{QStringLiteral("Upper case"), 0}, {QStringLiteral("As typed"), 1}}));
    return pane;
}

QWidget *QVPreferencesWindow::makeMailpiecePane()
{
    auto *pane = new QWidget;
    auto *layout = new QFormLayout(pane);
    for (const AddressFont which : {AddressFont::ToAddress, AddressFont::FromAddress}) {
        auto *name = new QLineEdit;
        name->setReadOnly(true);
        auto *fontButton = new QPushButton(QStringLiteral("Font…"));
        auto *colorButton = new QPushButton(QStringLiteral("Colour…"));
        auto *row = new QHBoxLayout;
        row->addWidget(name);
        row->addWidget(fontButton);
        row->addWidget(colorButton);
        layout->addRow(which == AddressFont::ToAddress ? QStringLiteral("Delivery address:")
                                                       : QStringLiteral("Return address:"),
                       row);
        connect(fontButton, &QPushButton::clicked, this, [this, which] {
            bool ok = false;
            // The dialog starts from the controller's current font. A cancel (ok false) changes
            // nothing.
            const QFont font = QFontDialog::getFont(&ok, m_controller->font(which), this);
            if (ok)
                m_controller->changeFont(which, font);
        });
        connect(colorButton, &QPushButton::clicked, this, [this, which] {
            // QColorDialog returns an invalid colour on cancel, which is skipped.
            const QColor color = QColorDialog::getColor(m_controller->color(which), this);
            if (color.isValid())
                m_controller->changeColor(which, color);
        });
        // Only the font name is refreshed; both dialogs read the current font and colour from the
        // controller each time they open.
        m_refreshers.append([this, name, which] { name->setText(m_controller->fontName(which)); });
    }
    for (const bool top : {true, false}) {
        auto *popup = new QComboBox;
        popup->addItems(QVPreferencesController::customFieldItems());
        layout->addRow(top ? QStringLiteral("Top custom field:") : QStringLiteral("Bottom custom field:"), popup);
        // activated fires only for user choices, and it sends the item's title, not its index.
        connect(popup, &QComboBox::activated, this,
                [this, popup, top](int index) { m_controller->changeCustomField(top, popup->itemText(index)); });
        // A stored title that is not among the items leaves the selection as it was, because the
        // pop-up is not editable.
        m_refreshers.append([this, popup, top] { popup->setCurrentText(m_controller->customField(top)); });
    }
    auto *spacing = new QDoubleSpinBox;
    spacing->setObjectName(QVToAddressLineSpacingDefaultsKey);
    spacing->setRange(0, 20);
    spacing->setSingleStep(0.5);
    spacing->setDecimals(1);
    spacing->setSuffix(QStringLiteral(" pt"));
    // The spacing is read once here and no refresher is added, so a change made elsewhere does not
    // show until the window is rebuilt. It is stored only when editing finishes (Return or focus
    // loss), not on each arrow step.
    spacing->setValue(m_controller->toAddressLineSpacing());
    layout->addRow(QStringLiteral("Delivery address line spacing:"), spacing);
    connect(spacing, &QDoubleSpinBox::editingFinished, this,
            [this, spacing] { m_controller->changeToAddressLineSpacing(spacing->value()); });
    layout->addRow(checkBox(*m_controller, m_refreshers, QStringLiteral("Print a return-address image"),
                            QVUseFromAddressImageKey));
    auto *well = new ImageWell;
    well->setObjectName(QStringLiteral("returnAddressGraphicWell"));
    // imageDrop's result is not used: a refused image shows nothing new until a refresh reads the
    // stored one.
    well->imageDropped = [this](const QImage &image) { m_controller->imageDrop(image); };
    auto *image = new QPushButton(QStringLiteral("Choose Image…"));
    connect(image, &QPushButton::clicked, this, [this] { m_controller->browseForImages(); });
    auto *imageRow = new QHBoxLayout;
    imageRow->addWidget(well);
    imageRow->addWidget(image, 0, Qt::AlignBottom);
    imageRow->addStretch(1);
    layout->addRow(imageRow);
    // Each refresh reloads the stored image, so a successful drop or a browse shows up through
    // stateChanged.
    m_refreshers.append([this, well] { well->showImage(m_controller->returnAddressImage()); });
    auto *reset = new QPushButton(QStringLiteral("Reset Fonts and Colours"));
    connect(reset, &QPushButton::clicked, this, [this] { m_controller->resetToDefaults(); });
    layout->addRow(reset);
    return pane;
}

QWidget *QVPreferencesWindow::makeEmailPane()
{
    auto *pane = new QWidget;
    auto *layout = new QFormLayout(pane);
    auto *subject = new QLineEdit;
    auto *body = new EndEditingTextEdit;
    layout->addRow(QStringLiteral("Subject:"), subject);
    layout->addRow(QStringLiteral("Message:"), body);
    // textEdited fires only for typing, not for setText, so the subject is stored on each
    // keystroke without looping through the refresher.
    connect(subject, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller->emailSubjectChanged(text); });
    // The body is stored only when editing ends, through the focus-out callback.
    body->editingEnded = [this, body] { m_controller->emailBodyDidEndEditing(body->toPlainText()); };
    m_refreshers.append([this, subject, body] {
        // Focused fields are skipped, so a refresh triggered by the user's own edit does not reset
        // the text and the cursor.
        if (!subject->hasFocus())
            subject->setText(m_controller->emailSubject());
        if (!body->hasFocus())
            body->setPlainText(m_controller->emailBody());
    });
    return pane;
}

QWidget *QVPreferencesWindow::makeAdvancedPane()
{
    auto *pane = new QWidget;
    auto *layout = new QFormLayout(pane);
    auto *script = new ScriptField;
    script->setObjectName(QStringLiteral("scriptField"));
    script->setPlaceholderText(QStringLiteral("Path of the script"));
    script->storedPath = [this] { return m_controller->scriptPath(); };
    script->storedName = [this] { return m_controller->scriptName(); };
    auto *choose = new QPushButton(QStringLiteral("Choose…"));
    auto *row = new QHBoxLayout;
    row->addWidget(script);
    row->addWidget(choose);
    layout->addRow(QStringLiteral("After printing run:"), row);
    // A path typed in is taken as a chosen one is (Return, or the keyboard
    // going elsewhere); one that cannot be run is refused with its alert and
    // the field shows the stored script again.
    connect(script, &QLineEdit::editingFinished, this, [this, script] {
        // Return or a focus loss with nothing typed takes nothing.
        if (!script->isModified())
            return;
        // The flag is cleared before the path is taken, so showStored replaces the typed text with
        // the stored script whether the path was accepted or refused. An empty or unchanged path
        // gives no alert.
        script->setModified(false);
        m_controller->takeTypedScriptPath(script->text());
        script->showStored();
    });
    connect(choose, &QPushButton::clicked, this, [this] { m_controller->chooseScriptFile(); });
    layout->addRow(checkBox(*m_controller, m_refreshers, QStringLiteral("Run the script after printing"),
                            QVUseScriptPostProcessKey));
    // showStored keeps text the user is still typing and otherwise shows the name or, while
    // focused, the path.
    m_refreshers.append([script] { script->showStored(); });
    auto *reset = new QPushButton(QStringLiteral("Reset Reminder Alerts"));
    connect(reset, &QPushButton::clicked, this, [this] { m_controller->resetReminderAlerts(); });
    layout->addRow(QStringLiteral("Reminders:"), reset);
    return pane;
}

QWidget *QVPreferencesWindow::makeDatePane()
{
    auto *pane = new QWidget;
    auto *layout = new QFormLayout(pane);
    QVPreferencesController &c = *m_controller;
    layout->addRow(new QLabel(QStringLiteral("Before printing, ask when the ship date falls on:")));
    layout->addRow(checkBox(c, m_refreshers, QStringLiteral("a Sunday"), QVSundayWarningKey));
    layout->addRow(checkBox(c, m_refreshers, QStringLiteral("a Saturday"), QVSaturdayWarningKey));
    layout->addRow(checkBox(c, m_refreshers, QStringLiteral("a USPS holiday"), QVHolidayWarningKey));
    return pane;
}

QWidget *QVPreferencesWindow::makeAddressPane()
{
    auto *pane = new QWidget;
    auto *layout = new QFormLayout(pane);
    QVPreferencesController &c = *m_controller;
    auto *labels = new QComboBox;
    // Each item carries its tag as data. 99 ("All") makes the controller remove the key.
    for (const auto &[title, tag] : QList<QPair<QString, int>>{{QStringLiteral("Home"), 0},
                                                               {QStringLiteral("Work"), 1},
                                                               {QStringLiteral("Other"), 2},
                                                               {QStringLiteral("All"), 99}})
        labels->addItem(title, tag);
    layout->addRow(QStringLiteral("Addresses labelled:"), labels);
    connect(labels, &QComboBox::activated, this, [this, labels](int index) {
        m_controller->setTag(QVABLabelFilterDefaultsKey, labels->itemData(index).toInt());
    });
    m_refreshers.append([this, labels] {
        // The item is found by its data. A stored text that the controller leaves as an unknown
        // tag finds no item (-1), and the selection stays.
        const int index = labels->findData(m_controller->tag(QVABLabelFilterDefaultsKey));
        if (index >= 0)
            labels->setCurrentIndex(index);
    });
    layout->addRow(checkBox(c, m_refreshers, QStringLiteral("Sort imported addresses by name"),
                            QStringLiteral("sortImportedFileByName")));
    layout->addRow(QStringLiteral("Display:"),
                   radioGroup(c, m_refreshers, QVABDisplayOrderDefaultsKey,
                              {{QStringLiteral("First Last"), 0}, {QStringLiteral("Last, First"), 1}}));
    // Here the index itself is the tag, so the items must stay in this order: 0 first name, 1 last
    // name.
    auto *sort = new QComboBox;
    sort->addItem(QStringLiteral("First name"), 0);
    sort->addItem(QStringLiteral("Last name"), 1);
    layout->addRow(QStringLiteral("Sort by:"), sort);
    connect(sort, &QComboBox::activated, this,
            [this](int index) { m_controller->setTag(QVABSortOrderDefaultsKey, index); });
    m_refreshers.append([this, sort] { sort->setCurrentIndex(m_controller->tag(QVABSortOrderDefaultsKey)); });
    return pane;
}

QWidget *QVPreferencesWindow::makeFavoritesPane()
{
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    m_favoritesModel = new QVFavoritesTableModel(pane);
    m_favoritesTable = new QVFavoritesTableView;
    m_favoritesTable->setModel(m_favoritesModel);
    // Disabled until rows are selected; favoritesSelectionChanged enables it.
    m_favoritesDelete = new QPushButton(QStringLiteral("−"));
    m_favoritesDelete->setObjectName(QStringLiteral("favoritesDeleteButton"));
    m_favoritesDelete->setEnabled(false);
    m_favoritesDescription = new QLabel;
    m_favoritesDescription->setObjectName(QStringLiteral("favoritesDescription"));
    m_favoritesDescription->setWordWrap(true);
    layout->addWidget(m_favoritesTable);
    layout->addWidget(m_favoritesDelete, 0, Qt::AlignLeft);
    layout->addWidget(m_favoritesDescription);
    // Sends the selected rows' numbers, in selection order, to QVFavorites; both the delete key
    // and the button use this. With no selection the list is empty.
    const auto deleteSelected = [this] {
        QList<int> rows;
        const QModelIndexList selected = m_favoritesTable->selectionModel()->selectedRows();
        for (const QModelIndex &index : selected)
            rows.append(index.row());
        QVFavorites::deleteFavorites(rows);
    };
    m_favoritesTable->deleteRequested = deleteSelected;
    connect(m_favoritesDelete, &QPushButton::clicked, this, deleteSelected);
    // Selection changes and edits of shown data both update the delete button and the description.
    connect(m_favoritesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { favoritesSelectionChanged(); });
    connect(m_favoritesModel, &QAbstractItemModel::dataChanged, this, [this] { favoritesSelectionChanged(); });
    // A change of the list (a rename, a deletion, a move, or one made in the
    // main window) keeps the selected rows that are still there, as the
    // table had them, and the keyboard in the table when it was there (the
    // rename's editor goes with the old rows): a favorite just renamed can
    // be deleted at once with the delete key.
    connect(m_favoritesModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Rows and focus are recorded before the reset, because the reset clears the selection and
        // removes a rename editor.
        m_keptFavoriteRows.clear();
        const QModelIndexList selected = m_favoritesTable->selectionModel()->selectedRows();
        for (const QModelIndex &index : selected)
            m_keptFavoriteRows.append(index.row());
        const QWidget *focused = QApplication::focusWidget();
        // Focus in a child of the table, such as the rename editor, counts as the table having it.
        m_favoritesTableHadFocus = focused && (focused == m_favoritesTable || m_favoritesTable->isAncestorOf(focused));
    });
    connect(m_favoritesModel, &QAbstractItemModel::modelReset, this, [this] {
        QItemSelection kept;
        // Row numbers are kept, not favorites: with rows 2 and 4 kept and four rows left (0–3),
        // only row 2 is selected again.
        for (const int row : std::as_const(m_keptFavoriteRows)) {
            if (row < m_favoritesModel->rowCount())
                kept.select(m_favoritesModel->index(row, 0), m_favoritesModel->index(row, 0));
        }
        // ClearAndSelect with Rows selects whole rows and drops whatever the reset left selected.
        m_favoritesTable->selectionModel()->select(kept,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // exchange clears the flag, so a later reset made without focus in the table does not take
        // the keyboard.
        if (std::exchange(m_favoritesTableHadFocus, false))
            m_favoritesTable->setFocus();
        // Called directly, because the selection model clears itself on a reset without signals,
        // and selecting nothing into an empty selection emits none either.
        favoritesSelectionChanged();
    });
    return pane;
}

void QVPreferencesWindow::favoritesSelectionChanged()
{
    // The button follows whether any row is selected.
    const QModelIndexList selected = m_favoritesTable->selectionModel()->selectedRows();
    m_favoritesDelete->setEnabled(!selected.isEmpty());
    const QVariantList favorites = QVShipmentFavorites::allFavorites();
    // The favorites list is read anew each time. An empty selection, a row past the list's end or
    // no describe function leaves the label empty.
    if (selected.isEmpty() || selected.first().row() >= favorites.size() || !m_describe) {
        m_favoritesDescription->clear();
        return;
    }
    // Only the first selected row is described. Its favorite map's QVFavoriteShipmentKey entry
    // holds the settings passed to describe.
    m_favoritesDescription->setText(
        m_describe(favorites.at(selected.first().row()).toMap().value(QVFavoriteShipmentKey).toMap()));
}
