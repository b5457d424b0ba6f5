/*
 * MasterWindow is the Qt view over MasterController's MasterForm. build() makes one widget per
 * FormControl from kControls and lays them out in three columns plus disclosable sections, then
 * builds the toolbar from MasterToolbar and the address drawer. Edits go one way: a widget's
 * signal writes into the form (a pop-up selection, a check state, or a field's text through
 * m_commits), then edited() tells the controller and calls refresh(). refresh() copies the whole
 * form back into the widgets with m_refreshing set, which turns away the signals that copying
 * would send. commitEditing() pushes any field that still has the keyboard into the form before a
 * button, menu or toolbar item runs. Deferred work checks the weak pointer to m_alive, and the
 * destructor clears callbacks, so nothing reaches a destroyed window.
 */
#include "app/mainwindow/MasterWindow.h"

#include "app/mainwindow/MasterController.h"
#include "app/mainwindow/MasterMailpieceMenu.h"
#include "app/preferences/QVAddFavoriteSheet.h"
#include "app/preferences/QVFavorites.h"
#include "app/shell/QVAppDefaultsKeys.h"
#include "app/shell/QVMenus.h"
#include "app/shell/QVPrintingModes.h"
#include "app/preferences/QVShipmentFavorites.h"
#include "app/mainwindow/QVVCardWidgets.h"
#include "platform/PrintSystem.h"
#include "platform/ApplicationNotifications.h"
#include "platform/MainThreadWaits.h"
#include "platform/UserDefaults.h"
#include "printing/flow/QVPreviewPanel.h"
#include "services/QVRHOCommandCenter.h"
#include "sources/QVAddressBookController.h"
#include "sources/QVAddressBookHost.h"
#include "sources/QVAddressBookPanel.h"
#include "stamps/TessaroController.h"
#include "widgets/DKActionButton.h"
#include "widgets/MenuTitles.h"
#include "widgets/NamedPicture.h"
#include "widgets/QVFocusNotifyingComboBox.h"
#include "widgets/QVFocusNotifyingTextField.h"
#include "widgets/QVMeasurementFormatter.h"
#include "widgets/WidgetDialogs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// User-defaults key for the drawer's side. buildDrawer reads it ("left", anything else means
// right) and saveAddressDrawerState writes it.
const QString kAddressDrawerEdgeKey = QStringLiteral("addressDrawerEdge");
// User-defaults key for whether the drawer was open at the last quit.
const QString kOpenAddressDrawerKey = QStringLiteral("openAddressDrawer");
// The Web Stores overlay is offered up to this QVLastRunKey, shortly after the
// toolbar is made.
constexpr qint64 kLastRunOfferingWebStores = 359;
// Milliseconds to wait after the toolbar is built before the Web Store overlay is placed under its
// item.
constexpr int kWebStoreOverlayDelayMs = 10;
// The item role where fillPopUp stores each menu item's tag. refreshPopUp reads it back to match
// rows with mailpiece records.
constexpr int kTagRole = Qt::UserRole + 1;

// A pop-up that says when its list opens and closes.
class PopUpButton : public QComboBox
{
public:
    using QComboBox::QComboBox;
    // Runs before the list opens, so the menu can be changed or checked first (mail class, return
    // addresses, mailpiece width).
    std::function<void()> willPopUp;
    // Runs after the list has closed.
    std::function<void()> didEnd;

    void showPopup() override
    {
        if (willPopUp)
            willPopUp();
        QComboBox::showPopup();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        if (didEnd)
            didEnd();
    }
    // A title longer than the button ends in "…" (and shows whole as the
    // tool tip) rather than being cut in the middle of a word.
    void setElidesTitle(bool elides)
    {
        // Lets the button be narrower than its longest title: it needs room for only 12
        // characters, and paintEvent elides the rest.
        m_elides = elides;
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        setMinimumContentsLength(12);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!m_elides) {
            QComboBox::paintEvent(event);
            return;
        }
        // Draws the frame and arrow with the whole text still in the option, then draws the label
        // separately with the elided text.
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // The edit-field sub-rect is the room the label really gets, so the ellipsis falls at its
        // edge.
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        const QString whole = option.currentText;
        option.currentText = fontMetrics().elidedText(whole, Qt::ElideRight, field.width());
        // Sets the tooltip only when the title has changed, not on every paint.
        if (toolTip() != whole)
            setToolTip(whole);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

private:
    bool m_elides = false;
};

// The weight box, which says when its list has opened.
class WeightBox : public QVFocusNotifyingComboBox
{
public:
    using QVFocusNotifyingComboBox::QVFocusNotifyingComboBox;
    // Runs after the list has opened, because scrolling the list to a row has an effect only once
    // the view is shown.
    std::function<void()> didPopUp;

    void showPopup() override
    {
        QVFocusNotifyingComboBox::showPopup();
        if (didPopUp)
            didPopUp();
    }
};

// The controls of the form by kind, with their outlet names and titles.
enum class Kind { PopUp, Measure, Check, Edit, Label, Button };
// One row of the form's layout. name becomes the widget's object name. title is the row's caption,
// or a check box's or button's own text. A null title makes the control span both grid columns.
struct ControlEntry {
    FormControl control;
    const char *name;
    Kind kind;
    const char *title;
};

// Drives buildForm, connectControls and refresh, in this order. The weight box, spinner,
// destination box, drag view and disclosable sections are not listed here; they are built and
// refreshed separately.
const ControlEntry kControls[] = {
    {FormControl::PieceSize, "pieceSizePopup", Kind::PopUp, "Mailpiece:"},
    {FormControl::MailClass, "shippingClass", Kind::PopUp, "Mail Class:"},
    {FormControl::Confirmation, "shippingConfirmation", Kind::PopUp, "Confirmation:"},
    {FormControl::ShipDate, "shippingDate", Kind::PopUp, "Ship Date:"},
    {FormControl::Length, "rateLength", Kind::Measure, "Length:"},
    {FormControl::Height, "rateHeight", Kind::Measure, "Height:"},
    {FormControl::Thickness, "rateThickness", Kind::Measure, "Thickness:"},
    {FormControl::Nonrectangular, "rateNonrectangular", Kind::Check, "Nonrectangular"},
    {FormControl::Nonmachinable, "rateNonmachinable", Kind::Check, "Nonmachinable"},
    {FormControl::UseRetailRate, "rateUseRetailRate", Kind::Check, "Use retail rates"},
    {FormControl::HoldForPickup, "holdForPickupCheckbox", Kind::Check, "Hold for Pickup"},
    // The box fills the signature-required option of the Express options.
    {FormControl::ExpressWaiverOfSignature, "expressWaiverOfSignatureCheckbox", Kind::Check, "Signature Required"},
    {FormControl::ExpressSaturday, "expressSaturdayCheckbox", Kind::Check, "Saturday Delivery"},
    {FormControl::ExpressSunday, "expressSundayCheckbox", Kind::Check, "Sunday Delivery"},
    {FormControl::ExpressHoliday, "expressHolidayCheckbox", Kind::Check, "Holiday Delivery"},
    {FormControl::ExpressAMDelivery, "expressAMDeliveryCheckbox", Kind::Check, "10:30 AM Delivery"},
    {FormControl::ReplyPostage, "replyPostageButton", Kind::Check, "Reply Postage"},
    {FormControl::UseInsurance, "useInsurance", Kind::Check, "Insurance"},
    {FormControl::Value, "shipmentValue", Kind::Edit, "Value:"},
    {FormControl::Description, "shipmentDescription", Kind::Edit, "Description:"},
    {FormControl::ReferenceID, "shipmentReferenceID", Kind::Edit, "Reference:"},
    {FormControl::ToEmail, "toEmail", Kind::Edit, "E-mail:"},
    {FormControl::ToPhone, "toPhone", Kind::Edit, "Phone:"},
    {FormControl::MailingFromZIP, "mailingFromZIP", Kind::Edit, "Mailing from ZIP:"},
    {FormControl::RateZone, "rateZone", Kind::Label, "Zone:"},
    {FormControl::RateConfirmation, "rateConfirmation", Kind::Label, "Services:"},
    {FormControl::RateEstimated, "rateEstimated", Kind::Label, "Estimated delivery:"},
    {FormControl::CustomsSummary, "customsSummary", Kind::Label, "Customs:"},
    {FormControl::ToPhoneLabel, "toPhoneLabel", Kind::Label, nullptr},
    {FormControl::IntlViewTitle, "intlViewTitle", Kind::Label, nullptr},
    {FormControl::LastConfNumber, "lastConfNumber", Kind::Label, "Last number:"},
    {FormControl::ScaleStatus, "scaleStatusTextField", Kind::Label, nullptr},
    {FormControl::WeightLimit, "weightLimitText", Kind::Label, nullptr},
    {FormControl::CustomsFormButton, "customsFormButton", Kind::Button, "Customs Form…"},
    {FormControl::InsuranceAbout, "insuranceAboutTextField", Kind::Label, nullptr},
    {FormControl::VerifyButton, "verifyButton", Kind::Button, "Verify"},
    {FormControl::MainPDFButton, "mainPDFButton", Kind::Button, "PDF"},
    {FormControl::ToAddressStatus, "toAddressStatus", Kind::Label, nullptr},
    {FormControl::FromDisplay, "fromDisplayText", Kind::Label, nullptr},
    {FormControl::FromPopup, "fromPopup", Kind::PopUp, "From:"},
    {FormControl::StatusTextLine, "statusTextLine", Kind::Label, nullptr},
    {FormControl::MainPrintButton, "mainPrintButton", Kind::Button, "Print"},
    {FormControl::PreviewPrinterSummary, "previewPrinterSummary", Kind::Label, nullptr},
    {FormControl::PreviewPrinterOptions, "previewPrinterOptions", Kind::PopUp, nullptr},
    {FormControl::RatePostage, "ratePostage", Kind::Label, "Postage:"},
    {FormControl::RateSavings, "rateSavings", Kind::Label, "Savings:"},
    {FormControl::RateTotalPostage, "rateTotalPostage", Kind::Label, "Total:"},
    {FormControl::TolvaneBalance, "tolvaneBalance", Kind::Label, "Balance:"},
    {FormControl::TolvaneEndingBalance, "tolvaneEndingBalance", Kind::Label, "After printing:"},
    {FormControl::PreviewCurrentBalance, "previewCurrentBalance", Kind::Label, "Current balance:"},
    {FormControl::PreviewPostageDebitAmount, "previewPostageDebitAmount", Kind::Label, "Postage:"},
    {FormControl::PreviewEndingBalance, "previewEndingBalance", Kind::Label, "Ending balance:"},
    {FormControl::PostageState, "postageStateField", Kind::Label, nullptr},
};

// Linear search. Returns null for controls not in kControls, such as Weight. The title label then
// gets empty text, and addRows gives the control a title column.
const ControlEntry *specOf(FormControl control)
{
    for (const ControlEntry &entry : kControls)
        if (entry.control == control)
            return &entry;
    return nullptr;
}

// The four disclosable sections and their object names. refresh shows each one according to its
// form record.
const std::pair<FormControl, const char *> kDisclosables[] = {
    {FormControl::StatusTextView, "statusTextDisclosableView"},
    {FormControl::OptionalView, "optionalDisclosableView"},
    {FormControl::ExpressView, "expressDisclosableView"},
    {FormControl::IntlView, "intlDisclosableView"},
};

// Skips setText when the text is the same. QLineEdit::setText also moves the cursor to the end and
// clears the modified flag.
void setTextIfChanged(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

// The pop-up's items from the menu: separators, disabled items, tags.
void fillPopUp(QComboBox *box, const FormMenu &menu)
{
    // Builds a fresh model parented to the box. QComboBox's delegate draws a row whose
    // AccessibleDescriptionRole is "separator" as a divider line. Disabled items get no flags, so
    // they can neither be chosen nor reached with the arrow keys.
    auto *model = new QStandardItemModel(box);
    for (const FormMenuItem &item : menu.items) {
        auto *row = new QStandardItem(item.title);
        if (item.separator) {
            row->setData(QStringLiteral("separator"), Qt::AccessibleDescriptionRole);
            row->setFlags(Qt::NoItemFlags);
        } else {
            row->setData(QVariant::fromValue(item.tag), kTagRole);
            row->setFlags(item.enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
        }
        model->appendRow(row);
    }
    // The combo box deletes the model it owned before.
    box->setModel(model);
}

// A label whose text never widens the window: a text longer than the room
// the layout gives is broken anywhere (a label number has no blanks) onto
// further lines, so the whole number stays readable.
class WrappingLabel : public QLabel
{
public:
    // Height-for-width lets the grid ask how tall the label must be at the width it gets.
    explicit WrappingLabel(QWidget *parent) : QLabel(parent)
    {
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QSize minimumSizeHint() const override
    {
        // The smallest width is four zeros, far below most texts, so the text alone never widens
        // the layout.
        return {fontMetrics().horizontalAdvance(QStringLiteral("0000")), fontMetrics().height()};
    }
    QSize sizeHint() const override { return {minimumSizeHint().width(), heightForWidth(width())}; }
    bool hasHeightForWidth() const override { return true; }
    // Height = the text's bounding height when wrapped anywhere within the content width (a box
    // 2^20 px tall is never the limit), but at least the reserved lines, plus margins. For
    // example, with 2 reserved lines and a 16-px line spacing, a one-line number still gets 32 px.
    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        const int room = std::max(1, width - margins.left() - margins.right());
        const int lines = fontMetrics().boundingRect(QRect(0, 0, room, 1 << 20), flags(), text()).height();
        return std::max(lines, m_reservedLines * fontMetrics().lineSpacing()) + margins.top() + margins.bottom();
    }
    // The label keeps room for this many lines whatever its text, so that a
    // text of up to as many lines changes nothing around it.
    void setReservedLines(int lines) { m_reservedLines = lines; }

protected:
    // Draws the text itself with the same flags used for measuring, so the drawn lines match the
    // height asked for. QLabel's own wrapping breaks only at word boundaries.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        painter.drawText(contentsRect(), flags(), text());
    }

public:
    // The row grows to the lines the text needs at the label's width.
    void fitHeight()
    {
        // Updates the minimum height only when it differs, so that resizeEvent, which calls this,
        // does not set off more layout passes.
        const int height = heightForWidth(width());
        if (minimumHeight() != height)
            setMinimumHeight(height);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fitHeight();
    }

private:
    // The label's alignment plus wrap-anywhere. The same value is used for measuring and for
    // drawing.
    int flags() const { return int(alignment()) | Qt::TextWrapAnywhere; }
    int m_reservedLines = 1;
};

// The label's text drawn with the alpha (1 opaque, 0 gone).
void showWithAlpha(QLabel *label, double alpha)
{
    // The colour comes from the application palette, not from the label's own, so repeated calls
    // set the alpha rather than multiply it. For example, 0.5 gives half-transparent text each
    // time.
    QPalette palette = label->palette();
    QColor color = QApplication::palette(label).color(QPalette::WindowText);
    color.setAlphaF(float(alpha));
    // No change means no palette update, so a refresh that repeats the alpha causes no repaint.
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Compares all four fields item by item. refreshPopUp uses it to keep a pop-up's model, and so its
// view, when the menu has not changed.
bool sameMenu(const FormMenu &a, const FormMenu &b)
{
    if (a.items.size() != b.items.size())
        return false;
    for (qsizetype i = 0; i < a.items.size(); ++i) {
        const FormMenuItem &x = a.items.at(i);
        const FormMenuItem &y = b.items.at(i);
        if (x.tag != y.tag || x.title != y.title || x.enabled != y.enabled || x.separator != y.separator)
            return false;
    }
    return true;
}

// Every group gets a QGridLayout, which addRows and buildForm cast its layout to.
QGroupBox *group(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    box->setLayout(new QGridLayout);
    return box;
}

// The application's window: the drawer's host passes the drawer's choices
// to the controller.
class WindowAddressBookHost : public QVAddressBookHost
{
public:
    // Forwards the address book's calls to the controller.
    explicit WindowAddressBookHost(MasterController &controller) : m_controller(controller) {}
    bool inBatchMode() override { return m_controller.inBatchMode(); }
    void newPackageWithAddressString(const QString &address, const QString &email, const QString &phone,
                                     const QString &description, const QString &referenceID, bool focus) override
    {
        m_controller.newPackageWithAddressString(address, email, phone, description, referenceID, focus);
    }
    void newPackageWithAddressString(const QString &address, const QString &email, const QString &phone,
                                     bool focus) override
    {
        // The shorter form passes no description and no reference ID.
        m_controller.newPackageWithAddressString(address, email, phone, std::nullopt, std::nullopt, focus);
    }
    void enterBatchPrintWithAddresses(const QList<QVAddress> &addresses) override
    {
        m_controller.enterBatchPrintWithAddresses(addresses);
    }

private:
    MasterController &m_controller;
};

// The return-address sheet (add or edit) over the controller's sheet
// state: what the controller holds is shown (load), what is typed goes back
// before each button's operation (store).
class ReturnAddressSheetDialog : public QDialog
{
public:
    ReturnAddressSheetDialog(MasterController &controller, std::function<void()> changed, QWidget *parent)
        : QDialog(parent), m_controller(controller), m_changed(std::move(changed))
    {
        setObjectName(QStringLiteral("addFromPanel"));
        setWindowTitle(QStringLiteral("Return Address"));
        // The note of a source whose address is not the sheet's (its text is
        // the controller's).
        m_warning = new QLabel(this);
        // Its text and visibility come from the controller's sheet state in load().
        m_warning->setObjectName(QStringLiteral("addFromTolvaneAccountWarning"));
        m_warning->setWordWrap(true);
        m_box = new QVFromAddressBox(this);
        m_box->setObjectName(QStringLiteral("addFromAddressBox"));
        m_box->setTitle(QStringLiteral("Drop a vCard here"));
        auto *fields = new QFormLayout(m_box);
        // One row per address field: the sheet member it shows, the edit's object name, the name
        // matched against the sheet's focus, and the caption.
        const struct {
            FormField ReturnAddressSheet::*field;
            const char *name;
            const char *focusName;
            const char *title;
        } entries[] = {
            {&ReturnAddressSheet::nickname, "addFromNickname", "nickname", "Nickname:"},
            {&ReturnAddressSheet::name, "addFromName", "name", "Name:"},
            {&ReturnAddressSheet::company, "addFromCompany", "company", "Company:"},
            {&ReturnAddressSheet::suiteApt, "addFromSuiteApt", "suiteApt", "Suite/Apt:"},
            {&ReturnAddressSheet::street, "addFromStreet", "street", "Street:"},
            {&ReturnAddressSheet::city, "addFromCity", "city", "City:"},
            {&ReturnAddressSheet::state, "addFromState", "state", "State:"},
            {&ReturnAddressSheet::zip, "addFromZIP", "zip", "ZIP:"},
            {&ReturnAddressSheet::phone, "addFromPhone", "phone", "Phone:"},
        };
        for (const auto &entry : entries) {
            auto *edit = new QLineEdit(m_box);
            edit->setObjectName(QString::fromLatin1(entry.name));
            fields->addRow(QString::fromLatin1(entry.title), edit);
            // The member pointer is kept so load and store can reach the same field of the
            // controller's sheet.
            m_fields.push_back({entry.field, QString::fromLatin1(entry.focusName), edit});
        }
        m_well = new QLabel(this);
        m_well->setObjectName(QStringLiteral("addFromImageWell"));
        m_well->setFixedSize(96, 96);
        m_well->setAlignment(Qt::AlignCenter);
        m_well->setFrameShape(QFrame::StyledPanel);
        auto *choose = new QPushButton(QStringLiteral("Choose…"), this);
        choose->setObjectName(QStringLiteral("addFromChooseImageButton"));
        m_none = new QPushButton(QStringLiteral("None"), this);
        m_none->setObjectName(QStringLiteral("addFromNoneImageButton"));
        m_standardize = new QPushButton(QStringLiteral("Standardize"), this);
        m_standardize->setObjectName(QStringLiteral("addFromStandardizeButton"));
        m_progress = new QProgressBar(this);
        m_progress->setObjectName(QStringLiteral("addFromProgress"));
        // A range of 0 to 0 makes the bar an indefinite busy indicator. Its visibility follows
        // progressRunning.
        m_progress->setRange(0, 0);
        m_progress->setTextVisible(false);
        m_progress->setMaximumSize(40, 12);
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
        m_ok = new QPushButton(QStringLiteral("OK"), this);
        m_ok->setObjectName(QStringLiteral("addFromOKButton"));
        m_ok->setDefault(true);

        auto *picture = new QVBoxLayout;
        picture->addWidget(m_well);
        picture->addWidget(choose);
        picture->addWidget(m_none);
        picture->addStretch(1);
        auto *middle = new QHBoxLayout;
        middle->addWidget(m_box, 1);
        middle->addLayout(picture);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(m_standardize);
        buttons->addWidget(m_progress);
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        buttons->addWidget(m_ok);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(m_warning);
        layout->addLayout(middle);
        layout->addLayout(buttons);

        connect(m_ok, &QPushButton::clicked, this, [this] {
            // The typed text goes to the controller first, so the OK check sees it. When the
            // controller declines, the sheet stays open and is loaded again to show the
            // controller's state, such as a warning or the field to fix.
            store();
            if (m_controller.okFromAddressSheet()) {
                m_changed();
                accept();
            } else {
                load();
            }
        });
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        // Standardize, Choose and None go through run(), so the typed text goes in before each one
        // and its result comes back out.
        connect(m_standardize, &QPushButton::clicked, this,
                [this] { run([this] { m_controller.standardizeFromAddress(); }); });
        connect(choose, &QPushButton::clicked, this,
                [this] { run([this] { m_controller.addFromBrowseForImages(); }); });
        connect(m_none, &QPushButton::clicked, this, [this] { run([this] { m_controller.addFromClearImage(); }); });
        load();
    }

    // The controller's sheet state to the widgets.
    void load()
    {
        // Each edit is set only when its text differs, so the caret is not moved. A disabled field
        // is also made read-only. The field named by the sheet's focus takes the keyboard.
        const ReturnAddressSheet &sheet = m_controller.returnAddressSheet();
        m_warning->setText(sheet.warningText);
        m_warning->setVisible(sheet.warningShown);
        for (const FieldEntry &entry : m_fields) {
            const FormField &field = sheet.*entry.field;
            if (entry.edit->text() != field.text)
                entry.edit->setText(field.text);
            entry.edit->setEnabled(field.enabled);
            entry.edit->setReadOnly(!field.enabled);
            if (sheet.focus == entry.focusName)
                entry.edit->setFocus();
        }
        // The picture is fitted into the 96 × 96 well with its aspect ratio kept; a null image
        // empties the well.
        m_well->setPixmap(sheet.image.isNull() ? QPixmap()
                                               : QPixmap::fromImage(sheet.image.scaled(
                                                     m_well->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        m_none->setEnabled(sheet.noneEnabled);
        m_standardize->setEnabled(sheet.standardizeEnabled);
        m_box->setAllowDrags(sheet.acceptsDrags);
        m_progress->setVisible(sheet.progressRunning);
        // The warning may have appeared or gone, so the dialog is sized again.
        adjustSize();
    }
    // What is typed to the controller's sheet state.
    void store()
    {
        // Writes back only the texts; the enabled flags and the other sheet state belong to the
        // controller.
        ReturnAddressSheet &sheet = m_controller.returnAddressSheet();
        for (const FieldEntry &entry : m_fields)
            (sheet.*entry.field).text = entry.edit->text();
    }

    void reject() override
    {
        // Runs for Cancel, Escape and the close button. The controller is told only while its
        // sheet is still open, and the window is refreshed after.
        if (m_controller.returnAddressSheetIsOpen()) {
            m_controller.cancelAddFromAddressSheet();
            m_changed();
        }
        QDialog::reject();
    }

private:
    struct FieldEntry {
        FormField ReturnAddressSheet::*field;
        QString focusName;
        QLineEdit *edit;
    };
    // Stores the typed text, runs the operation, then loads whatever it changed.
    void run(const std::function<void()> &operation)
    {
        store();
        operation();
        load();
    }

    MasterController &m_controller;
    std::function<void()> m_changed;
    QLabel *m_warning = nullptr;
    QVFromAddressBox *m_box = nullptr;
    std::vector<FieldEntry> m_fields;
    QLabel *m_well = nullptr;
    QPushButton *m_none = nullptr;
    QPushButton *m_standardize = nullptr;
    QPushButton *m_ok = nullptr;
    QProgressBar *m_progress = nullptr;
};

} // namespace

// ---- Construction ------------------------------------------------------------------

MasterWindow::MasterWindow(MasterController &controller, MasterWindowEnvironment environment, QWidget *parent)
    : QMainWindow(parent), m_controller(controller), m_env(std::move(environment)), m_toolbarModel(m_env.stampsEdition)
{
    // The widgets exist before the controller gets the view, because it may call back into the
    // view at once. refresh() then shows the form.
    build();
    m_controller.setView(this);
    refresh();
}

MasterWindow::MasterWindow(MasterControllerEnvironment controllerEnvironment, MasterWindowEnvironment environment,
                           QWidget *parent)
    : QMainWindow(parent), m_ownedController(std::make_unique<MasterController>(std::move(controllerEnvironment))),
      m_controller(*m_ownedController), m_env(std::move(environment)), m_toolbarModel(m_env.stampsEdition)
{
    build();
    // The layout's status line holds the template the controller fills.
    m_controller.form().setText(FormControl::StatusTextLine, QVMasterStatusLineTemplate);
    m_controller.setView(this);
    // A hook the controller calls to empty the drawer's table selection; it does nothing before
    // the panel is made.
    m_controller.hooks().deselectAddressBookTable = [this] {
        if (m_addressPanel)
            m_addressPanel->tableView()->clearSelection();
    };
    // After a batch: the last of the selected rows alone, so that its
    // address is the window's again.
    m_controller.hooks().reselectLastAddressBookRow = [this] {
        // A book not read yet has no selection.
        if (!m_addressBook || !m_addressBookAwake)
            return;
        // When several rows are selected, only the last is kept.
        const QList<qsizetype> rows = m_addressBook->selectedRows();
        if (!rows.isEmpty())
            m_addressBook->selectRow(rows.last());
    };
    // Runs after the view and hooks are in place, so what it starts can use them.
    m_controller.awakeFromNib();
    // The drawer's choices go to this window's controller.
    std::weak_ptr<int> alive = m_alive;
    // The provider may be called after this window is gone. It then finds the weak pointer expired
    // and returns null. Each call makes a new host over this window's controller.
    setAddressBookHostProvider([this, alive]() -> std::shared_ptr<QVAddressBookHost> {
        if (alive.expired())
            return nullptr;
        return std::make_shared<WindowAddressBookHost>(m_controller);
    });
    refresh();
}

// Colours the destination box's marked ranges red, without touching its
// text (extra selections); ranges beyond the text shown are cut to it.
static void markRanges(QTextEdit *view, const QList<MasterTextRange> &ranges)
{
    // The last position is characterCount() − 1, because the document counts a final paragraph
    // separator. For example, with "abc" the end is 3, and a range at 2 of length 5 is cut to
    // 2..3.
    QList<QTextEdit::ExtraSelection> marks;
    const int end = std::max(0, view->document()->characterCount() - 1);
    for (const MasterTextRange &range : ranges) {
        const int from = int(std::min<qsizetype>(range.start, end));
        const int to = int(std::min<qsizetype>(range.start + range.length, end));
        // A range that is empty, or lies wholly past the text, is skipped.
        if (to <= from)
            continue;
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(view->document());
        mark.cursor.setPosition(from);
        mark.cursor.setPosition(to, QTextCursor::KeepAnchor);
        mark.format.setForeground(Qt::red);
        marks.append(mark);
    }
    // Replaces all earlier marks; an empty list clears them.
    view->setExtraSelections(marks);
}

MasterWindow::~MasterWindow()
{
    // A field losing the focus now writes nothing.
    m_refreshing = true;
    // With m_refreshing set, the editingFinished this sends is turned away by the commit
    // connections.
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    // Only the window that owns its controller installed the provider, so only it removes it.
    if (m_ownedController)
        setAddressBookHostProvider({});
    // From here on the controller calls no view methods on this object.
    m_controller.setView(nullptr);
    // Dropping the observer tokens stops the notification callbacks, which capture this.
    m_observers.clear();
    // The children go after this object's members: none of their last
    // signals (a field losing the focus) may reach it.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
    // A pop-up whose list is open closes it while the children are hidden,
    // after this object is gone: its callbacks must not reach it.
    for (QComboBox *combo : findChildren<QComboBox *>()) {
        // These callbacks capture this and could run from a list closing during teardown.
        if (auto *box = dynamic_cast<PopUpButton *>(combo)) {
            box->willPopUp = nullptr;
            box->didEnd = nullptr;
        }
        if (auto *box = dynamic_cast<WeightBox *>(combo))
            box->didPopUp = nullptr;
    }
    // Both capture this; they are cleared because the drag view outlives the body of this
    // destructor.
    m_dragView->setDoubleClickAction({});
    m_dragView->setContextActions({});
    // The drawer's panel works on the address book this object owns: it
    // goes first.
    delete m_drawer;
    // The panel pointer goes with the drawer, its parent.
    m_drawer = nullptr;
    m_addressPanel = nullptr;
}

// buildForm must come first: connectControls needs its widgets, observe needs m_toAddress, and
// setupFavoritesMenu needs m_favoritesButton.
void MasterWindow::build()
{
    setObjectName(QStringLiteral("MasterWindow"));
    setWindowTitle(QStringLiteral("Tolvane"));
    buildForm();
    buildToolbar();
    buildDrawer();
    connectControls();
    observe();
    setupFavoritesMenu();
}

// Null for a control that has no widget.
QWidget *MasterWindow::widget(FormControl control) const
{
    const auto found = m_widgets.find(control);
    return found == m_widgets.end() ? nullptr : found->second.data();
}

void MasterWindow::buildForm()
{
    auto *form = new QWidget(this);
    form->setObjectName(QStringLiteral("MasterControl"));
    setCentralWidget(form);

    for (const ControlEntry &entry : kControls) {
        QWidget *widget = nullptr;
        switch (entry.kind) {
        case Kind::PopUp: {
            // Every pop-up is a PopUpButton. Only the four below get hooks or eliding.
            auto *box = new PopUpButton(form);
            if (entry.control == FormControl::PieceSize) {
                // The mailpiece pop-up draws its open list with pictures and descriptions. Its
                // width is set each time the list opens.
                box->setItemDelegate(new MailpieceMenuDelegate(box));
                box->willPopUp = [this] { mailpieceMenuWillPop(); };
                box->didEnd = [this] { mailpieceMenuDidEnd(); };
            } else if (entry.control == FormControl::PreviewPrinterOptions) {
                box->setElidesTitle(true);
            } else if (entry.control == FormControl::FromPopup) {
                // The return-address items are checked again each time the list opens.
                box->willPopUp = [this] { validateReturnAddressItems(); };
            } else if (entry.control == FormControl::MailClass) {
                // The controller may change the mail-class menu just before it opens and when it
                // closes, so the pop-up is refreshed both times.
                box->willPopUp = [this] {
                    m_controller.mailClassWillPopup();
                    refreshPopUp(FormControl::MailClass);
                };
                box->didEnd = [this] {
                    m_controller.mailClassMenuWillEnd();
                    refreshPopUp(FormControl::MailClass);
                };
            }
            widget = box;
            break;
        }
        case Kind::Measure: {
            auto *field = new QVFocusNotifyingTextField(form);
            // Measurement fields only accept text the measurement formatter allows.
            field->setValidator(new QVMeasurementFormatter(field));
            field->setMaximumWidth(80);
            widget = field;
            break;
        }
        case Kind::Check:
            widget = new QCheckBox(QString::fromUtf8(entry.title), form);
            break;
        case Kind::Edit:
            widget = new QVFocusNotifyingTextField(form);
            break;
        case Kind::Label: {
            // Only the last label number wraps anywhere. Every label can be selected with the
            // mouse, so its value can be copied.
            auto *label = entry.control == FormControl::LastConfNumber ? new WrappingLabel(form) : new QLabel(form);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            widget = label;
            break;
        }
        case Kind::Button:
            widget = new QPushButton(QString::fromUtf8(entry.title), form);
            break;
        }
        // The object name is the control's outlet name, and the map is what widget() looks up.
        widget->setObjectName(QString::fromLatin1(entry.name));
        m_widgets[entry.control] = widget;
    }
    // The PDF button offers the preview's PDF outputs.
    if (auto *pdf = qobject_cast<QPushButton *>(widget(FormControl::MainPDFButton))) {
        // Each item passes its output to runPDFLabel.
        auto *outputs = new QMenu(pdf);
        const std::pair<const char *, int> items[] = {{"Open PDF", tolvane::QVPreviewOutputOpen},
                                                      {"Save PDF…", tolvane::QVPreviewOutputSave},
                                                      {"Email PDF…", tolvane::QVPreviewOutputEmail}};
        for (const auto &[title, output] : items)
            connect(outputs->addAction(QString::fromUtf8(title)), &QAction::triggered, this,
                    [this, output = output] { runPDFLabel(output); });
        pdf->setMenu(outputs);
    }
    auto *weight = new WeightBox(form);
    weight->setObjectName(QStringLiteral("rateWeight"));
    // A long list opens with the chosen weight a few rows below its top.
    weight->didPopUp = [this, weight] {
        // The controller says which row should be the list's top row. With no answer, the list
        // opens as the combo box places it.
        if (const std::optional<qsizetype> top = m_controller.weightListScrollIndex())
            weight->view()->scrollTo(weight->model()->index(int(*top), weight->modelColumn()),
                                     QAbstractItemView::PositionAtTop);
    };
    // The weight can be typed. NoInsert keeps typed text out of the list, which stays the
    // controller's.
    weight->setEditable(true);
    weight->setInsertPolicy(QComboBox::NoInsert);
    m_widgets[FormControl::Weight] = weight;
    auto *spinner = new QProgressBar(form);
    spinner->setObjectName(QStringLiteral("serviceStandardsSpinner"));
    // Range 0..0 makes the bar an indefinite busy indicator; refresh shows it while the form's
    // spinner runs.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumSize(40, 12);
    m_widgets[FormControl::ServiceStandardsSpinner] = spinner;
    // The destination box is filtered and committed separately from kControls (connectControls,
    // eventFilter).
    m_toAddress = new QVAddressTextView(form);
    m_toAddress->setObjectName(QStringLiteral("toTextBoxEntry"));
    m_toAddress->setMinimumSize(260, 110);
    m_widgets[FormControl::ToAddress] = m_toAddress;
    m_dragView = new QVVCardDragSourceView(form);
    m_dragView->setObjectName(QStringLiteral("dragView"));
    m_dragView->setFixedSize(40, 40);
    m_dragView->setToolTip(QStringLiteral("Drag this card to save the address as a vCard"));
    m_widgets[FormControl::DragView] = m_dragView;

    const auto w = [this](FormControl control) { return widget(control); };
    // A new caption label from the table's title, or an empty one for controls with no entry.
    const auto title = [form](FormControl control) {
        const ControlEntry *entry = specOf(control);
        return new QLabel(entry && entry->title ? QString::fromUtf8(entry->title) : QString(), form);
    };
    // Rows of a grid: a title and its control.
    const auto addRows = [&](QGroupBox *box, std::initializer_list<FormControl> controls) {
        // Each control goes on the next row. Check boxes, buttons and untitled controls span both
        // columns; the rest get a right-aligned caption in column 0 and the control in column 1.
        auto *grid = static_cast<QGridLayout *>(box->layout());
        for (FormControl control : controls) {
            const int row = grid->rowCount();
            const ControlEntry *entry = specOf(control);
            if (entry && (entry->kind == Kind::Check || entry->kind == Kind::Button || !entry->title)) {
                grid->addWidget(w(control), row, 0, 1, 2);
            } else {
                grid->addWidget(title(control), row, 0, Qt::AlignRight);
                grid->addWidget(w(control), row, 1);
            }
        }
    };

    // Addresses.
    auto *toBox = group(QStringLiteral("To"), form);
    // The destination box spans the grid's two columns in row 0.
    auto *toGrid = static_cast<QGridLayout *>(toBox->layout());
    toGrid->addWidget(m_toAddress, 0, 0, 1, 2);
    // Under the box the card to drag and Verify, and under them the
    // address's status on the box's whole width: a long one (the reason a
    // piece cannot ship) takes a second line there rather than a narrow
    // column beside the button, and never widens the window.
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(m_dragView);
    statusRow->addStretch(1);
    statusRow->addWidget(w(FormControl::VerifyButton));
    toGrid->addLayout(statusRow, 1, 0, 1, 2);
    auto *status = static_cast<QLabel *>(w(FormControl::ToAddressStatus));
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    toGrid->addWidget(status, 2, 0, 1, 2);
    addRows(toBox, {FormControl::ToEmail, FormControl::ToPhone, FormControl::ToPhoneLabel});

    m_fromBox = new QVFromAddressBox(form);
    m_fromBox->setObjectName(QStringLiteral("fromAddressBox"));
    m_fromBox->setTitle(QStringLiteral("From"));
    auto *fromLayout = new QVBoxLayout(m_fromBox);
    fromLayout->addWidget(w(FormControl::FromPopup));
    fromLayout->addWidget(w(FormControl::FromDisplay));
    // Room for a few lines of return address, aligned at the top so short addresses do not float.
    static_cast<QLabel *>(w(FormControl::FromDisplay))->setMinimumHeight(60);
    static_cast<QLabel *>(w(FormControl::FromDisplay))->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The piece.
    auto *pieceBox = group(QStringLiteral("Mailpiece"), form);
    auto *pieceGrid = static_cast<QGridLayout *>(pieceBox->layout());
    // The favorites pull-down takes row 0, ahead of the rows addRows appends.
    m_favoritesButton = new DKActionButton(form);
    m_favoritesButton->setObjectName(QStringLiteral("favoritesButton"));
    m_favoritesButton->setToolTip(QStringLiteral("Favorites"));
    pieceGrid->addWidget(new QLabel(QStringLiteral("Favorites:"), form), 0, 0, Qt::AlignRight);
    pieceGrid->addWidget(m_favoritesButton, 0, 1, Qt::AlignLeft);
    addRows(pieceBox, {FormControl::PieceSize, FormControl::MailClass});
    // The weight box is not in kControls, so its row is added by hand. The limit line goes under
    // it in the control column.
    int row = pieceGrid->rowCount();
    pieceGrid->addWidget(new QLabel(QStringLiteral("Weight:"), form), row, 0, Qt::AlignRight);
    pieceGrid->addWidget(weight, row, 1);
    // Under the weight: the class's limit when the weight is above it.
    pieceGrid->addWidget(w(FormControl::WeightLimit), row + 1, 1);
    static_cast<QLabel *>(w(FormControl::WeightLimit))->setWordWrap(true);
    auto *dimensions = new QHBoxLayout;
    // Length, height and thickness share one row, each after its own caption.
    for (FormControl control : {FormControl::Length, FormControl::Height, FormControl::Thickness}) {
        dimensions->addWidget(title(control));
        dimensions->addWidget(w(control));
    }
    row = pieceGrid->rowCount();
    pieceGrid->addLayout(dimensions, row, 0, 1, 2);
    addRows(pieceBox,
            {FormControl::Nonrectangular, FormControl::Nonmachinable, FormControl::UseRetailRate, FormControl::ShipDate,
             FormControl::Confirmation, FormControl::HoldForPickup});

    // The disclosable sections.
    QHash<FormControl, QGroupBox *> sections;
    // Each section is registered under its control, so refresh can show or hide it by the form's
    // disclosable record.
    for (const auto &[control, name] : kDisclosables) {
        auto *section = group(QString(), form);
        section->setObjectName(QString::fromLatin1(name));
        m_widgets[control] = section;
        sections.insert(control, section);
    }
    sections[FormControl::ExpressView]->setTitle(QStringLiteral("Express Mail Options"));
    addRows(sections[FormControl::ExpressView],
            {FormControl::ExpressWaiverOfSignature, FormControl::ExpressSaturday, FormControl::ExpressSunday,
             FormControl::ExpressHoliday, FormControl::ExpressAMDelivery});
    sections[FormControl::IntlView]->setTitle(QStringLiteral("International"));
    addRows(sections[FormControl::IntlView],
            {FormControl::IntlViewTitle, FormControl::CustomsSummary, FormControl::CustomsFormButton});
    sections[FormControl::OptionalView]->setTitle(QStringLiteral("Options"));
    addRows(sections[FormControl::OptionalView],
            {FormControl::UseInsurance, FormControl::InsuranceAbout, FormControl::Value, FormControl::Description,
             FormControl::ReferenceID, FormControl::ReplyPostage, FormControl::MailingFromZIP});
    // The status section holds only the status line. It sits below the three columns, across the
    // full width.
    addRows(sections[FormControl::StatusTextView], {FormControl::StatusTextLine});

    // Postage and printing.
    auto *postageBox = group(QStringLiteral("Postage"), form);
    addRows(postageBox,
            {FormControl::PostageState, FormControl::RatePostage, FormControl::RateSavings,
             FormControl::RateTotalPostage, FormControl::RateZone, FormControl::RateConfirmation});
    auto *postageGrid = static_cast<QGridLayout *>(postageBox->layout());
    row = postageGrid->rowCount();
    // The estimated delivery shares its cell with the spinner, which takes only its fixed small
    // size.
    postageGrid->addWidget(title(FormControl::RateEstimated), row, 0, Qt::AlignRight);
    auto *estimate = new QHBoxLayout;
    estimate->addWidget(w(FormControl::RateEstimated), 1);
    estimate->addWidget(spinner);
    postageGrid->addLayout(estimate, row, 1);
    addRows(postageBox, {FormControl::TolvaneBalance, FormControl::TolvaneEndingBalance});
    // The last label number has the box's whole width, under its title, with
    // room for two lines: a label number (up to 34 digits) shows whole there
    // and the window keeps its size when one is shown.
    row = postageGrid->rowCount();
    // The caption spans both columns, left-aligned, on its own row above the number.
    postageGrid->addWidget(title(FormControl::LastConfNumber), row, 0, 1, 2, Qt::AlignLeft);
    auto *lastNumber = static_cast<WrappingLabel *>(w(FormControl::LastConfNumber));
    lastNumber->setReservedLines(2);
    // The usual tracking number, 22 digits, on one line whatever the
    // window's width; only a longer number goes on to a second line.
    lastNumber->setMinimumWidth(lastNumber->fontMetrics().horizontalAdvance(QString(22, QLatin1Char('0'))) + 2);
    lastNumber->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    postageGrid->addWidget(lastNumber, row + 1, 0, 1, 2);
    addRows(postageBox, {FormControl::ScaleStatus});

    auto *printBox = group(QStringLiteral("Print"), form);
    addRows(printBox,
            {FormControl::PreviewPrinterSummary, FormControl::PreviewPrinterOptions, FormControl::PreviewCurrentBalance,
             FormControl::PreviewPostageDebitAmount, FormControl::PreviewEndingBalance, FormControl::MainPDFButton,
             FormControl::MainPrintButton});
    static_cast<QLabel *>(w(FormControl::InsuranceAbout))->setWordWrap(true);
    // The print button is the form's default button.
    static_cast<QPushButton *>(w(FormControl::MainPrintButton))->setDefault(true);

    auto *left = new QVBoxLayout;
    left->addWidget(toBox);
    left->addWidget(m_fromBox);
    left->addWidget(sections[FormControl::IntlView]);
    left->addStretch(1);
    auto *middle = new QVBoxLayout;
    middle->addWidget(pieceBox);
    middle->addWidget(sections[FormControl::ExpressView]);
    middle->addWidget(sections[FormControl::OptionalView]);
    middle->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(postageBox);
    right->addWidget(printBox);
    right->addStretch(1);
    auto *columns = new QHBoxLayout;
    // Three columns with equal stretch: addresses and international, piece and options, postage
    // and print.
    columns->addLayout(left, 3);
    columns->addLayout(middle, 3);
    columns->addLayout(right, 3);
    auto *outer = new QVBoxLayout(form);
    outer->addLayout(columns, 1);
    outer->addWidget(sections[FormControl::StatusTextView]);
}

void MasterWindow::buildToolbar()
{
    m_toolbar = new QToolBar(this);
    // The object name is the edition's toolbar identifier.
    m_toolbar->setObjectName(m_toolbarModel.identifier());
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    m_toolbar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The saved items are loaded before the Web Store rule runs. The configuration is saved again
    // only when that rule added the item.
    m_toolbarModel.loadConfiguration(defaults);
    const QVariant lastRun = defaults.objectForKey(QVLastRunKey);
    // A missing last-run value is passed as nothing, not 0.
    if (m_toolbarModel.addWebStoreItemForLastRun(lastRun.isValid() ? std::optional<qint64>(lastRun.toLongLong())
                                                                   : std::nullopt))
        m_toolbarModel.saveConfiguration(defaults);
    if (m_toolbarModel.allowsUserCustomization()) {
        // Only the customisable edition gets the Customize Toolbar context menu; the other edition
        // blocks the context menu entirely.
        m_toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_toolbar, &QToolBar::customContextMenuRequested, this, [this](const QPoint &position) {
            QMenu menu(m_toolbar);
            menu.addAction(QStringLiteral("Customize Toolbar…"), this, [this] { customizeToolbar(); });
            menu.exec(m_toolbar->mapToGlobal(position));
        });
    } else {
        m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    }
    rebuildToolbar();
    // Users of early versions are shown the Web Stores overlay below its item.
    if (!m_toolbarModel.stampsEdition() && lastRun.isValid() && lastRun.toLongLong() <= kLastRunOfferingWebStores) {
        // Deferred so the toolbar is laid out and shown before the overlay looks for its item's
        // position. The weak pointer skips it if the window is gone by then.
        std::weak_ptr<int> alive = m_alive;
        QTimer::singleShot(kWebStoreOverlayDelayMs, this, [this, alive] {
            if (!alive.expired())
                showWebStoreOverlay();
        });
    }
    // The stamp window's mode is known once the event loop runs.
    if (m_toolbarModel.stampsEdition() && m_env.stampMode)
        QTimer::singleShot(0, this, [this] { updateQuickStamps(m_env.stampMode()); });
}

void MasterWindow::showWebStoreOverlay()
{
    // Nothing is shown without the environment's callback, the Web Store action, or a visible
    // widget for that action.
    if (!m_env.showWebStoreOverlay)
        return;
    QAction *item = m_toolbarActions.value(ToolbarItem::WebStore);
    QWidget *view = item ? m_toolbar->widgetForAction(item) : nullptr;
    if (!view || !view->isVisible())
        return;
    // The overlay gets the item's rect in global screen coordinates.
    m_env.showWebStoreOverlay(QRectF(QPointF(view->mapToGlobal(QPoint(0, 0))), QSizeF(view->size())));
}

void MasterWindow::rebuildToolbar()
{
    // m_toolbarActions holds only the actions this method made; they are deleted before the new
    // set is built.
    m_toolbar->clear();
    qDeleteAll(m_toolbarActions);
    m_toolbarActions.clear();
    for (const QString &identifier : m_toolbarModel.items()) {
        if (identifier == ToolbarItem::Separator) {
            m_toolbar->addSeparator();
            continue;
        }
        if (identifier == ToolbarItem::FlexibleSpace || identifier == ToolbarItem::Space) {
            // A space is a plain widget: the flexible one expands, the fixed one is 16 px wide.
            auto *space = new QWidget(m_toolbar);
            if (identifier == ToolbarItem::FlexibleSpace)
                space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            else
                space->setFixedWidth(16);
            m_toolbar->addWidget(space);
            continue;
        }
        const std::optional<ToolbarItemEntry> entry = m_toolbarModel.itemForIdentifier(identifier);
        // Identifiers with no item in this edition are skipped.
        if (!entry)
            continue;
        auto *action = new QAction(namedPictureIcon(entry->imageName), entry->label, this);
        action->setObjectName(identifier);
        action->setToolTip(entry->toolTip);
        // Selectable items are checkable, and the model's selected item starts checked.
        action->setCheckable(m_toolbarModel.selectableItemIdentifiers().contains(identifier));
        action->setChecked(identifier == m_toolbarModel.selectedItem());
        // The lambda keeps its own copy of the item entry.
        connect(action, &QAction::triggered, this, [this, item = *entry] { performToolbarItem(item); });
        m_toolbar->addAction(action);
        // A button-view item gets a flat tool button.
        if (entry->isButtonView)
            if (auto *button = qobject_cast<QToolButton *>(m_toolbar->widgetForAction(action)))
                button->setAutoRaise(true);
        m_toolbarActions.insert(identifier, action);
    }
    // New actions start with default icons and enabled states, so the mode look and validation run
    // after each rebuild.
    updateModeItem();
    validateToolbarItems();
}

void MasterWindow::validateToolbarItems(const std::optional<QString> &printingMode)
{
    ToolbarValidationState state;
    // The mode comes from the argument if given, else the environment's callback, else empty.
    // Empty counts as the standard mode.
    const QString mode = printingMode ? *printingMode : m_env.printingMode ? m_env.printingMode() : QString();
    state.standardPrintingMode = mode.isEmpty() || mode == QVStandardPrintingMode;
    // Without a scale callback the scale type is 0, so items that need a scale are disabled.
    state.scaleType = m_env.scaleType ? m_env.scaleType() : 0;
    for (auto it = m_toolbarActions.cbegin(); it != m_toolbarActions.cend(); ++it)
        it.value()->setEnabled(MasterToolbar::validateItem(it.key(), state));
}

void MasterWindow::updateModeItem(const std::optional<QString> &printingMode)
{
    // Only a toolbar that shows the mode item has anything to update.
    QAction *mode = m_toolbarActions.value(ToolbarItem::TessaroMode);
    if (!mode)
        return;
    // The same order as validateToolbarItems, except that a missing callback means the standard
    // mode. An empty mode is also treated as standard.
    const QString current = printingMode ? *printingMode
        : m_env.printingMode             ? m_env.printingMode()
                                         : QVStandardPrintingMode;
    if (const std::optional<MasterToolbar::ModeLook> look =
            MasterToolbar::modeLookForMode(current.isEmpty() ? QVStandardPrintingMode : current)) {
        mode->setIcon(namedPictureIcon(look->imageName));
        mode->setText(look->label);
    }
}

void MasterWindow::performToolbarItem(const ToolbarItemEntry &item)
{
    // Typed text goes into the form before any toolbar item runs.
    commitEditing();
    if (item.target == ToolbarTarget::Controller) {
        // Only these two controller actions are known here. Any other Controller target does
        // nothing but refresh.
        if (item.action == QLatin1String("newPackage:"))
            m_controller.newPackage();
        else if (item.action == QLatin1String("toggleAddressDrawer:"))
            toggleAddressDrawer();
        refresh();
        return;
    }
    // A stamp-window item with no stamp-window callback falls through to the application's
    // actions.
    if (item.target == ToolbarTarget::StampWindow && m_env.stampWindowAction) {
        m_env.stampWindowAction(item.action);
        return;
    }
    if (m_env.actions)
        m_env.actions->perform(item.action);
}

void MasterWindow::updateQuickStamps(int stampMode)
{
    if (!m_toolbarModel.stampsEdition())
        return;
    // When enabling Quick Stamps changes the item list, the toolbar is rebuilt. Otherwise only the
    // checked item is updated, so the toolbar is not rebuilt on each mode notification.
    const QStringList before = m_toolbarModel.items();
    m_toolbarModel.enableQuickStamps(stampMode);
    if (m_toolbarModel.items() != before) {
        rebuildToolbar();
        return;
    }
    for (auto it = m_toolbarActions.cbegin(); it != m_toolbarActions.cend(); ++it)
        if (it.value()->isCheckable())
            it.value()->setChecked(it.key() == m_toolbarModel.selectedItem());
}

bool MasterWindow::importAddressFile()
{
    // Waking makes the panel and reads the book. Without a book (a window that does not own its
    // controller) the import returns false.
    wakeAddressBook();
    if (!m_addressBook || !m_addressBook->importFile())
        return false;
    // The drawer opens on the list just imported.
    if (m_addressBook->isDrawerOpen() && m_drawer && m_drawer->isHidden())
        toggleAddressDrawer();
    return true;
}

void MasterWindow::runPDFLabel(int output)
{
    // The application's runPDFLabel: action takes a menu-item sender whose tag is the output. The
    // controller is called directly only when that action cannot run.
    commitEditing();
    QVMenuItem sender;
    sender.action = QStringLiteral("runPDFLabel:");
    sender.tag = output;
    if (m_env.actions && m_env.actions->canPerform(sender.action))
        m_env.actions->perform(sender);
    else
        m_controller.runPDFLabel(output);
}

void MasterWindow::printTheLabel()
{
    // The application's action is used when it can run, else the controller prints.
    if (m_env.actions && m_env.actions->canPerform(QStringLiteral("printTheLabel:")))
        m_env.actions->perform(QStringLiteral("printTheLabel:"));
    else
        m_controller.printTheLabel();
}

// ---- Favorites ---------------------------------------------------------------------------

QMenu *MasterWindow::favoritesMenu() const { return m_favoritesButton->menu(); }

// Null while no add-favorite sheet has been made.
QVAddFavoriteSheet *MasterWindow::addFavoriteSheet() const { return m_favoriteSheet; }

void MasterWindow::setupFavoritesMenu()
{
    // Rebuilt when the favorites change. The old menu's actions are first detached from the
    // window, then the old menu is deleted later.
    QMenu *old = m_favoritesButton->menu();
    auto *menu = new QMenu(m_favoritesButton);
    menu->setObjectName(QStringLiteral("favoritesMenu"));
    const QList<QVMenuItem> items = QVFavorites::menuItems(QVShipmentFavorites::allFavorites());
    // The first item is the pull-down's title slot.
    for (qsizetype i = 1; i < items.size(); ++i) {
        // Items start at 1, skipping the title slot; separators stay separators.
        const QVMenuItem &item = items.at(i);
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        // A nickname is shown as it was typed ("R&D Samples").
        QAction *action = menu->addAction(menuTitleForText(item.title));
        action->setData(item.tag);
        action->setObjectName(item.action);
        // Window-context shortcuts, so they work anywhere in this window.
        if (!item.keyEquivalent.isEmpty()) {
            action->setShortcut(QKeySequence(item.keyEquivalent));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        // Name and tag are copied into the lambda, since the items list goes out of scope.
        const QString name = item.action;
        const int tag = item.tag;
        connect(action, &QAction::triggered, this, [this, name, tag] {
            commitEditing();
            if (name == QLatin1String("chooseFavorite:")) {
                m_controller.chooseFavorite(tag);
                refresh();
            } else if (name == QLatin1String("addFavorite:")) {
                addFavorite();
            } else if (m_env.actions) {
                m_env.actions->perform(name);
            }
        });
    }
    // The key equivalents work while the menu is closed.
    addActions(menu->actions());
    // The new menu replaces the old one on the button before the old actions are removed.
    m_favoritesButton->setMenu(menu);
    if (old) {
        for (QAction *action : old->actions())
            removeAction(action);
        old->deleteLater();
    }
}

void MasterWindow::addFavorite()
{
    // At most one add-favorite sheet; a second request does nothing while one exists.
    if (m_favoriteSheet)
        return;
    commitEditing();
    // The sheet describes the settings the controller would save. Its OK asks the controller and
    // uses its answer.
    const QString description = m_controller.favoriteDescription(m_controller.favoriteSettingsToPull());
    m_favoriteSheet = new QVAddFavoriteSheet(
        description, [this](const QString &nickname) { return m_controller.okAddFavorite(nickname); }, this);
    m_favoriteSheet->open();
    m_favoriteSheet->nicknameField()->setFocus();
}

void MasterWindow::customizeToolbar()
{
    // Only the customisable edition can be customised; the other edition returns at once.
    if (!m_toolbarModel.allowsUserCustomization())
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Customize Toolbar"));
    auto *list = new QListWidget(&dialog);
    for (const QString &identifier : m_toolbarModel.allowedItemIdentifiers()) {
        const std::optional<ToolbarItemEntry> entry = m_toolbarModel.itemForIdentifier(identifier);
        if (!entry)
            continue;
        // Each allowed item is listed with its palette label and checked when shown now.
        auto *row = new QListWidgetItem(namedPictureIcon(entry->imageName), entry->paletteLabel, list);
        row->setData(Qt::UserRole, identifier);
        row->setCheckState(m_toolbarModel.items().contains(identifier) ? Qt::Checked : Qt::Unchecked);
    }
    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    bool restore = false;
    // Restore Defaults accepts the dialog and records the choice in a flag the code reads after
    // exec().
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, &dialog, [&] {
        restore = true;
        dialog.accept();
    });
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    // A wait of the main thread: work that arrives meanwhile waits for it.
    const MainThreadWait wait;
    // Cancel leaves the toolbar and its saved configuration as they were.
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (restore) {
        m_toolbarModel.setItems(m_toolbarModel.defaultItemIdentifiers());
    } else {
        // Items keep their places; newly checked ones go before the
        // flexible space's end, at the end.
        QStringList items;
        // Traced: current [A, FlexibleSpace, B] with B and C checked gives [FlexibleSpace, B, C].
        // A is unchecked and drops, the toolbar's own items (no entry) always stay, B keeps its
        // place, and C is added last.
        QStringList checked;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                checked.append(list->item(i)->data(Qt::UserRole).toString());
        for (const QString &item : m_toolbarModel.items())
            if (!m_toolbarModel.itemForIdentifier(item) || checked.contains(item))
                items.append(item);
        for (const QString &item : std::as_const(checked))
            if (!items.contains(item))
                items.append(item);
        m_toolbarModel.setItems(items);
    }
    // Saved and rebuilt in both cases: restore and edit.
    m_toolbarModel.saveConfiguration(UserDefaults::standardUserDefaults());
    rebuildToolbar();
}

void MasterWindow::buildDrawer()
{
    m_drawer = new QDockWidget(QStringLiteral("Addresses"), this);
    m_drawer->setObjectName(QStringLiteral("addressDrawer"));
    m_drawer->setFeatures(QDockWidget::DockWidgetClosable);
    // The book's panel (its chooser, search field and table) is made when
    // the drawer first opens or an import needs it, not with the window.
    if (m_ownedController) {
        // Only a window that owns its controller has an address book. Other windows show a
        // placeholder in the drawer.
        m_addressBook = std::make_unique<QVAddressBookController>();
    } else {
        auto *placeholder = new QLabel(QStringLiteral("No address book"), m_drawer);
        placeholder->setAlignment(Qt::AlignCenter);
        m_drawer->setWidget(placeholder);
    }
    const QString edge = UserDefaults::standardUserDefaults().stringForKey(kAddressDrawerEdgeKey).toLower();
    addDockWidget(edge == QLatin1String("left") ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea, m_drawer);
    // Open as it was left at the last quit.
    const bool open = UserDefaults::standardUserDefaults().boolForKey(kOpenAddressDrawerKey);
    // The panel is made before the drawer shows, so the drawer opens at the panel's size.
    if (open)
        makeAddressPanel();
    m_drawer->setVisible(open);
    connect(m_drawer, &QDockWidget::visibilityChanged, this, &MasterWindow::drawerVisibilityChanged);
    // The book chooser, the list and the listening start once the panel
    // shows the controller's changes; a closed drawer reads its book when it
    // first opens (an imported list of tens of thousands of addresses took
    // most of a second and a hundred megabytes before the window showed).
    if (open)
        wakeAddressBook();
    else
        connect(m_drawer, &QDockWidget::visibilityChanged, this, [this](bool visible) {
            // The connection stays after the first wake, but later calls to wakeAddressBook return
            // at once.
            if (visible)
                wakeAddressBook();
        });
}

void MasterWindow::makeAddressPanel()
{
    // The panel is made once, and only when there is a book.
    if (!m_addressBook || m_addressPanel)
        return;
    m_addressPanel = new QVAddressBookPanel(*m_addressBook, m_drawer);
    m_drawer->setWidget(m_addressPanel);
}

void MasterWindow::wakeAddressBook()
{
    // Runs once per window; later calls return.
    if (!m_addressBook || m_addressBookAwake)
        return;
    // The panel shows the book's changes (and beeps for it) from its first
    // reading on.
    makeAddressPanel();
    m_addressBookAwake = true;
    m_addressBook->awakeFromNib();
}

// Whether the drawer is open goes by the drawer alone, not by its window
// (which may be closed already when the application quits).
void MasterWindow::toggleAddressDrawer()
{
    // The width is recorded before opening, so closing can give back what the drawer took.
    if (m_drawer->isHidden()) {
        m_widthWithoutDrawer = width();
        // Made before the drawer shows, so that it opens at the panel's size.
        makeAddressPanel();
    }
    // Toggles the drawer: a hidden drawer shows, a shown one hides.
    m_drawer->setVisible(m_drawer->isHidden());
}

void MasterWindow::drawerVisibilityChanged(bool visible)
{
    // Only closing changes the width, and never while maximised or full screen.
    if (visible || isMaximized() || isFullScreen())
        return;
    // The window grew to take the drawer; closed, it gives that width back
    // (never below what its controls need).
    int target = m_widthWithoutDrawer;
    // With no recorded width, the target is the current width minus the drawer and its separator.
    // For example, 1200 − 300 − 4 = 896 px.
    if (target <= 0)
        target =
            width() - m_drawer->width() - style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    m_widthWithoutDrawer = 0;
    // Deferred until the layout has settled after the close. It checks again that the drawer is
    // still hidden, and only ever shrinks the window, never below its minimum size hint.
    QTimer::singleShot(0, this, [this, target] {
        if (m_drawer->isHidden() && !isMaximized() && !isFullScreen() && target < width())
            resize(std::max(target, minimumSizeHint().width()), height());
    });
}

void MasterWindow::saveAddressDrawerState()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Saved when the application terminates; buildDrawer reads both values at the next start.
    defaults.setBool(!m_drawer->isHidden(), kOpenAddressDrawerKey);
    defaults.setString(dockWidgetArea(m_drawer) == Qt::LeftDockWidgetArea ? QStringLiteral("left")
                                                                          : QStringLiteral("right"),
                       kAddressDrawerEdgeKey);
}

// ---- The return-address pop-up's fixed items ---------------------------------------------

bool MasterWindow::performReturnAddressItem(qsizetype tag)
{
    // The four fixed items run their own operations and return true. Any other tag is a
    // return-address source and returns false.
    switch (tag) {
    case MasterController::AddReturnAddressTag:
        // The controller sets up the sheet state first; the sheet then shows that state.
        m_controller.runAddFromAddressSheet();
        showReturnAddressSheet();
        break;
    case MasterController::EditReturnAddressTag:
        m_controller.runEditFromAddressSheet();
        showReturnAddressSheet();
        break;
    case MasterController::DeleteReturnAddressTag:
        m_controller.deleteFromAddress();
        break;
    case MasterController::ClearReturnAddressesTag:
        m_controller.clearFromList();
        break;
    default:
        return false;
    }
    refresh();
    return true;
}

// Null while no return-address sheet is open.
QDialog *MasterWindow::returnAddressSheet() const { return m_returnAddressSheet; }

// At most one sheet: it is shown only while the controller has one open and none is shown yet.
// refresh calls this each time, so a sheet the controller opened on its own appears too.
void MasterWindow::showReturnAddressSheet()
{
    // Editing the own card opens the address book instead of a sheet.
    if (!m_controller.returnAddressSheetIsOpen() || m_returnAddressSheet)
        return;
    // Any change the sheet makes refreshes this window.
    auto *sheet = new ReturnAddressSheetDialog(
        m_controller, [this] { refresh(); }, this);
    // Window-modal and deleted on close.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // A sheet that has ended no longer stands over the window (what it lets
    // go on, a print, finds the window free), though it is deleted later.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Cleared only if this sheet is still the current one.
        if (m_returnAddressSheet == sheet)
            m_returnAddressSheet = nullptr;
    });
    m_returnAddressSheet = sheet;
    sheet->open();
}

// ---- Edits to the controller -------------------------------------------------------------

void MasterWindow::connectControls()
{
    // The lambdas below hold the controller's form by reference.
    MasterForm &form = m_controller.form();
    for (const ControlEntry &entry : kControls) {
        QWidget *w = widget(entry.control);
        const FormControl control = entry.control;
        switch (entry.kind) {
        case Kind::PopUp: {
            auto *box = static_cast<QComboBox *>(w);
            // activated comes only from the user, not from setCurrentIndex. The m_refreshing check
            // also turns away what a refresh might set off.
            connect(box, &QComboBox::activated, this, [this, control, &form](int index) {
                if (m_refreshing)
                    return;
                commitEditing();
                if (control == FormControl::FromPopup) {
                    // The fixed items run their own operations; the chosen
                    // source stays selected.
                    const FormMenu &menu = form.popUp(control).menu;
                    // A fixed item's operation runs and the selection is left alone. Choosing a
                    // source selects it and tells the controller.
                    if (index >= 0 && index < menu.items.size() && performReturnAddressItem(menu.items.at(index).tag))
                        return;
                    form.popUp(control).selectItemAtIndex(index);
                    m_controller.fromAddressAction(index);
                    refresh();
                } else {
                    // Other pop-ups store the chosen index, then go through edited().
                    form.popUp(control).selectItemAtIndex(index);
                    edited(control);
                }
            });
            break;
        }
        case Kind::Measure:
        case Kind::Edit: {
            auto *field = static_cast<QLineEdit *>(w);
            const bool measure = entry.kind == Kind::Measure;
            // One commit per field, run on editingFinished and from commitEditing. An unchanged
            // text returns early, so leaving a field untouched does not tell the controller.
            m_commits[control] = [this, field, control, measure, &form] {
                // A length goes in as the number its text stands for (12"
                // and 6+2" are lengths); a text that is none goes as typed.
                QString text = field->text();
                // Taken in: the window's own value may replace it from now.
                field->setModified(false);
                // A measurement the formatter reads goes in as its number's string; anything it
                // cannot read goes in as typed.
                if (measure)
                    if (const std::optional<Decimal> value = QVMeasurementFormatter::objectValueForString(text))
                        text = value->toString();
                if (form.text(control) == text)
                    return;
                form.setText(control, text);
                edited(control);
            };
            // Skipped during a refresh, when focus changes caused by refreshing could end editing.
            connect(field, &QLineEdit::editingFinished, this, [this, control] {
                if (!m_refreshing)
                    m_commits[control]();
            });
            break;
        }
        case Kind::Check:
            // clicked fires only for the user's click. A field being typed in is committed before
            // the check box's change.
            connect(static_cast<QCheckBox *>(w), &QCheckBox::clicked, this, [this, control, &form](bool on) {
                commitEditing();
                form.checkBox(control).on = on;
                edited(control);
            });
            break;
        case Kind::Button:
            connect(static_cast<QPushButton *>(w), &QPushButton::clicked, this, [this, control] {
                // A typed field is committed before the button's operation, and the window is
                // refreshed after it.
                commitEditing();
                if (control == FormControl::CustomsFormButton)
                    m_controller.showCustomsFormSheet();
                else if (control == FormControl::MainPrintButton)
                    printTheLabel();
                else if (control == FormControl::VerifyButton)
                    m_controller.standardizeTextBoxAddress();
                refresh();
            });
            break;
        case Kind::Label:
            break;
        }
    }

    auto *weight = static_cast<QComboBox *>(widget(FormControl::Weight));
    // Typed weight goes in only when it differs from the form's text.
    m_commits[FormControl::Weight] = [this, weight, &form] {
        if (form.weight().text == weight->currentText())
            return;
        form.weight().text = weight->currentText();
        edited(FormControl::Weight);
    };
    connect(weight->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (!m_refreshing)
            m_commits[FormControl::Weight]();
    });
    // Choosing from the list stores both the index and the item's text.
    connect(weight, &QComboBox::activated, this, [this, weight, &form](int index) {
        if (m_refreshing)
            return;
        form.weight().selectedIndex = index;
        form.weight().text = weight->itemText(index);
        edited(FormControl::Weight);
    });

    // Skipped while the box shows the batch help, whose text is not an address. Otherwise the
    // box's plain text becomes the form's, and the controller is told.
    m_commits[FormControl::ToAddress] = [this, &form] {
        if (m_showingBatchHelp || form.text(FormControl::ToAddress) == m_toAddress->toPlainText())
            return;
        form.setText(FormControl::ToAddress, m_toAddress->toPlainText());
        m_controller.textDidChange();
    };
    // Runs on every change to the text: the text goes in at once, and the over-length ranges are
    // marked again.
    connect(m_toAddress, &QTextEdit::textChanged, this, [this] {
        if (!m_refreshing) {
            m_commits[FormControl::ToAddress]();
            markRanges(m_toAddress, m_controller.characterCountWarningRanges());
        }
    });
    // The box's own filter handles its focus and its Tab and Return keys. The application-wide
    // filter sees every key before the focused widget does.
    m_toAddress->installEventFilter(this);
    // Key-downs anywhere in the window pass the window first.
    qApp->installEventFilter(this);

    auto *addToBook = new QAction(QStringLiteral("Add to Address Book"), this);
    // Both actions tell the controller; only adding to the book changes what the window shows.
    connect(addToBook, &QAction::triggered, this, [this] {
        m_controller.addToAddressBook();
        refresh();
    });
    auto *map = new QAction(QStringLiteral("Map with Google Maps"), this);
    connect(map, &QAction::triggered, this, [this] { m_controller.mapIt(); });
    m_dragView->setContextActions({addToBook, map});
    // A double click on the card goes to the controller, and the window is refreshed.
    m_dragView->setDoubleClickAction([this] {
        m_controller.dragViewDoubleClicked();
        refresh();
    });
}

void MasterWindow::observe()
{
    // Each token is kept in m_observers; the destructor clears them.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The typed address goes in before the card's person is applied, so the controller starts from
    // the box's latest text.
    m_observers.push_back(center.addObserver(
        QVAddressTextViewDidReadvCardNotification, m_toAddress, [this](const Notification &notification) {
            const Person person = notification.userInfo.value(QVAddressTextViewPersonKey).value<Person>();
            m_commits[FormControl::ToAddress]();
            m_controller.vCardDrag(person);
            refresh();
        }));
    m_observers.push_back(
        center.addObserver(QVFromAddressBoxDidReadvCardNotification, [this](const Notification &notification) {
            if (const auto vCard = notification.object.shared<const QByteArray>()) {
                auto *sheet = static_cast<ReturnAddressSheetDialog *>(m_returnAddressSheet.data());
                if (sheet)
                    sheet->store();
                m_controller.addFromVCardDrag(*vCard);
                if (sheet)
                    sheet->load();
                refresh();
            }
        }));
    // The drawer's open state and side are saved as the application quits.
    m_observers.push_back(center.addObserver(NSApplicationWillTerminateNotification,
                                             [this](const Notification &) { saveAddressDrawerState(); }));
    // The new mode comes with the notification: the delegate learns it only
    // after the switch is announced.
    m_observers.push_back(
        center.addObserver(QVPrintingModeDidChangeNotification, [this](const Notification &notification) {
            // No mode in the notification means the environment's callback is used.
            std::optional<QString> mode;
            if (const auto posted = notification.object.shared<QString>())
                mode = *posted;
            updateModeItem(mode);
            validateToolbarItems(mode);
        }));
    m_observers.push_back(center.addObserver(QVShipmentFavoritesDidChangeNotification,
                                             [this](const Notification &) { setupFavoritesMenu(); }));
    // A purchase, a refund or a refresh brings a new status: the controller
    // puts its balance into the form, and the window shows the form again.
    m_observers.push_back(center.addObserver(QVRHOLastValidStatusResponseDidChange,
                                             [this](const Notification &) { setNeedsWindowUpdate(); }));
    // The start's print system has answered: the controller has put the
    // printer's name into the form.
    m_observers.push_back(center.addObserver(PrintSystemDefaultPrinterKnownNotification,
                                             [this](const Notification &) { setNeedsWindowUpdate(); }));
    // Only the stamps edition follows the stamp window's mode.
    if (m_toolbarModel.stampsEdition())
        m_observers.push_back(
            center.addObserver(TessaroPrintingModeDidChangeNotification, [this](const Notification &notification) {
                if (const auto mode = notification.object.shared<int>())
                    updateQuickStamps(*mode);
            }));
}

void MasterWindow::edited(FormControl control)
{
    // The recipient's e-mail and phone go into the destination as it stands:
    // the address check, which passes over an unchanged address, would
    // leave them behind.
    if (control == FormControl::ToEmail || control == FormControl::ToPhone)
        m_controller.saveDownEmailAndPhone();
    else
        m_controller.packagePropertiesChanged(control);
    // Every user edit ends in a refresh, so every control shows the controller's result.
    refresh();
}

void MasterWindow::commitEditing()
{
    // Without a focused widget there is nothing to commit.
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    // The commit of the control that has the keyboard runs. For the weight box that is its own
    // line edit, a child, which is why ancestry is checked.
    for (const auto &[control, commit] : m_commits) {
        QWidget *w = widget(control);
        if (w && (focus == w || w->isAncestorOf(focus)))
            commit();
    }
}

// Either a message sheet or the return-address sheet counts.
bool MasterWindow::hasAttachedSheet() const { return m_sheet != nullptr || m_returnAddressSheet != nullptr; }

void MasterWindow::setNeedsWindowUpdate()
{
    // Calls are combined: any number before the event loop runs give one windowDidUpdate and one
    // refresh.
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    std::weak_ptr<int> alive = m_alive;
    QTimer::singleShot(0, this, [this, alive] {
        if (alive.expired())
            return;
        // Cleared before the work, so an update asked for during it is scheduled again.
        m_updateScheduled = false;
        m_controller.windowDidUpdate();
        refresh();
    });
}

// Refreshes, then repaints the control at once rather than waiting for the next paint event.
void MasterWindow::displayNow(FormControl control)
{
    refresh();
    if (QWidget *w = widget(control))
        w->repaint();
}

void MasterWindow::sheetDidBegin()
{
    // Nothing is shown when the controller has no attached sheet.
    const Alert *alert = m_controller.attachedSheet();
    if (!alert)
        return;
    QMessageBox *box = tolvane::makeMessageBox(*alert, this);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The alert is copied, so the answer can be worked out even if the controller's alert changes
    // before the box finishes.
    const Alert shown = *alert;
    m_sheet = box;
    connect(box, &QMessageBox::finished, this, [this, box, shown] {
        // The answer is taken from the clicked button. m_sheet is cleared before endSheet, so the
        // controller sees no attached sheet while it handles the answer.
        const int answer = tolvane::answerOfClickedButton(*box, shown);
        m_sheet = nullptr;
        m_controller.endSheet(answer);
        refresh();
    });
    box->open();
}

bool MasterWindow::event(QEvent *event)
{
    // Only presses and releases of Alt and Control themselves are passed on. Alt maps to the
    // option mask and Control to the command mask, from the modifiers the event carries.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Alt || key->key() == Qt::Key_Control) {
            quint32 flags = 0;
            if (key->modifiers() & Qt::AltModifier)
                flags |= QVOptionKeyMask;
            if (key->modifiers() & Qt::ControlModifier)
                flags |= QVCommandKeyMask;
            m_controller.myFlagsChanged(flags);
            refresh();
        }
    }
    return QMainWindow::event(event);
}

// Whether the window has child windows above it (overlays: visible tool
// windows it owns, a floating address drawer aside).
static bool hasChildWindows(const QWidget *window)
{
    // Looks only at direct children: a visible tool window counts, a floating dock widget does
    // not.
    for (const QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() && child->isVisible() && child->windowType() == Qt::Tool &&
            !qobject_cast<const QDockWidget *>(child))
            return true;
    }
    return false;
}

bool MasterWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The first key-down or left mouse-down of the process in this window.
    const bool keyDown = event->type() == QEvent::KeyPress;
    const bool leftMouseDown =
        event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    // The filter is application-wide, so only events whose widget belongs to this window count.
    if ((keyDown || leftMouseDown) && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this)
        m_controller.windowEventSeen(hasChildWindows(this));
    // The window's own keys (Command-arrows, Command-P) before any control
    // of the window takes them; the others go on as usual.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // A key the controller takes is consumed and never reaches the focused control.
        if (m_controller.windowKeyDown(key->key(), key->modifiers())) {
            refresh();
            return true;
        }
    }
    if (event->type() == QEvent::FocusIn && watched == widget(FormControl::Weight) && !m_refreshing) {
        // The weight box takes the keyboard: the controller reads what it
        // shows, and its whole text is selected once the focus has settled.
        auto *weight = static_cast<QComboBox *>(watched);
        // The controller reads what the box shows as it takes focus; the text is selected only
        // after the focus change has finished.
        m_controller.form().weight().text = weight->currentText();
        m_controller.selectRateWeight();
        refresh();
        QTimer::singleShot(0, weight->lineEdit(), &QLineEdit::selectAll);
    }
    if (watched == m_toAddress) {
        if (event->type() == QEvent::FocusIn) {
            // Focus in the destination box makes it the form's first responder.
            m_controller.form().makeFirstResponder(FormControl::ToAddress);
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            MasterController::TextCommand command = MasterController::TextCommand::Other;
            // Tab, and Return or Enter without Shift, go to the controller. Shift+Return and all
            // other keys go to the box as usual.
            if (key->key() == Qt::Key_Tab)
                command = MasterController::TextCommand::InsertTab;
            else if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                     !(key->modifiers() & Qt::ShiftModifier))
                command = MasterController::TextCommand::InsertNewline;
            if (command != MasterController::TextCommand::Other) {
                m_commits[FormControl::ToAddress]();
                QTextCursor cursor = m_toAddress->textCursor();
                // The selection as start and length. A plain caret at 10 gives {10, 0}.
                const MasterTextRange selection{cursor.selectionStart(),
                                                cursor.selectionEnd() - cursor.selectionStart()};
                // When the controller takes the command, the key is consumed. Otherwise the box
                // handles it itself.
                if (m_controller.doCommandBySelector(command, selection)) {
                    // The box makes the same edit, keeping its caret (after
                    // the break) and its undo.
                    if (command == MasterController::TextCommand::InsertNewline && !m_showingBatchHelp &&
                        !m_toAddress->isReadOnly()) {
                        // The inserted line break does not commit or mark again through
                        // textChanged, because m_refreshing is set. The refresh just after brings
                        // the form up to date.
                        m_refreshing = true;
                        cursor.insertText(QStringLiteral("\n"));
                        m_toAddress->setTextCursor(cursor);
                        m_refreshing = false;
                    }
                    refresh();
                    return true;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- The form to the widgets ---------------------------------------------------------------

void MasterWindow::refreshPopUp(FormControl control)
{
    // Controls that are not combo boxes are ignored.
    auto *box = qobject_cast<QComboBox *>(widget(control));
    if (!box)
        return;
    const FormPopUp &popUp = m_controller.form().popUp(control);
    // Signals are blocked, so neither rebuilding the model nor setting the index sends activated.
    const QSignalBlocker blocker(box);
    const auto shown = m_shownMenus.find(control);
    // The model is rebuilt only when the menu differs from the one last shown, so an unchanged
    // menu keeps its view and scroll position.
    if (shown == m_shownMenus.end() || !sameMenu(shown->second, popUp.menu)) {
        fillPopUp(box, popUp.menu);
        m_shownMenus[control] = popUp.menu;
        if (control == FormControl::PieceSize) {
            // Only the mailpiece pop-up gets pictures and descriptions, taken from the records
            // keyed by tag.
            const QMap<qsizetype, MailpieceMenuInfo> info = mailpieceMenuInfo(popUp.menu);
            auto *model = static_cast<QStandardItemModel *>(box->model());
            auto *list = qobject_cast<QListView *>(box->view());
            for (int row = 0; row < model->rowCount(); ++row) {
                QStandardItem *item = model->item(row);
                // Separators store no tag and are skipped.
                if (!item->data(kTagRole).isValid())
                    continue;
                const auto found = info.find(item->data(kTagRole).value<qsizetype>());
                if (found == info.end()) {
                    // A size the picture menu has no entry for (the large
                    // package of the balloon price, titled "Package" as the
                    // package is) is not one of the choices: neither a
                    // second "Package" in the open list nor a step of the
                    // arrow keys. A piece of that size still shows its
                    // title when closed.
                    item->setFlags(Qt::NoItemFlags);
                    if (list)
                        list->setRowHidden(row, true);
                    continue;
                }
                // The small picture is the closed button's icon. The large picture and description
                // feed the delegate's roles.
                item->setIcon(QIcon(QPixmap::fromImage(found->smallImage)));
                item->setData(found->largeImage, MailpieceMenuDelegate::LargeImageRole);
                item->setData(found->attributedTitle, MailpieceMenuDelegate::DescriptionRole);
            }
            box->setIconSize(QSize(16, 16));
        }
    }
    // fillPopUp sets flags from the item's own enabled flag only, so the controller's checks are
    // applied after every refresh too.
    if (control == FormControl::FromPopup)
        validateReturnAddressItems();
    // A selected index of −1 leaves the pop-up with no current item.
    box->setCurrentIndex(int(popUp.selectedIndex));
    box->setEnabled(popUp.enabled);
}

void MasterWindow::validateReturnAddressItems()
{
    auto *box = qobject_cast<QComboBox *>(widget(FormControl::FromPopup));
    // Nothing happens unless the pop-up's model is a standard item model, as fillPopUp makes it.
    auto *model = box ? qobject_cast<QStandardItemModel *>(box->model()) : nullptr;
    if (!model)
        return;
    const FormMenu &menu = m_controller.form().popUp(FormControl::FromPopup).menu;
    // Rows and menu items are matched by index, up to the shorter of the two.
    for (int row = 0; row < model->rowCount() && row < menu.items.size(); ++row) {
        const FormMenuItem &item = menu.items.at(row);
        if (item.separator)
            continue;
        MasterMenuItem asked;
        asked.title = item.title;
        asked.menuTitle = menu.title;
        asked.inReturnAddressPopUp = true;
        // An item is enabled only when both its own flag and the controller's check allow it.
        const bool enabled = item.enabled && m_controller.validateMenuItem(asked).enabled;
        model->item(row)->setFlags(enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
    }
}

void MasterWindow::refresh()
{
    // A refresh started inside another one (from a signal it caused) does nothing.
    if (m_refreshing)
        return;
    // The return-address sheet that the controller opened on its own (the
    // print's "Edit Address") shows as the pop-up's sheet does.
    showReturnAddressSheet();
    // Set after the sheet check, and cleared only at the end of this method.
    m_refreshing = true;
    const MasterForm &form = m_controller.form();
    for (const ControlEntry &entry : kControls) {
        QWidget *w = widget(entry.control);
        if (!w)
            continue;
        switch (entry.kind) {
        case Kind::PopUp:
            refreshPopUp(entry.control);
            break;
        case Kind::Measure:
        case Kind::Edit: {
            auto *field = static_cast<QLineEdit *>(w);
            const FormField &state = form.field(entry.control);
            // A field being typed in keeps its text until it is committed;
            // one that has the keyboard with nothing typed since shows the
            // piece's value (New Label empties it, so that leaving it later
            // does not put the last piece's text back).
            if (!field->hasFocus() || !field->isModified())
                setTextIfChanged(field, state.text);
            // Placeholder, enabled and visible are applied even while the field is being typed in.
            field->setPlaceholderText(state.placeholder);
            field->setEnabled(state.enabled);
            field->setVisible(state.visible);
            break;
        }
        case Kind::Check: {
            auto *box = static_cast<QCheckBox *>(w);
            const FormCheckBox &state = form.checkBox(entry.control);
            // Setting the state emits no toggled or stateChanged while signals are blocked.
            const QSignalBlocker blocker(box);
            box->setChecked(state.on);
            box->setEnabled(state.enabled);
            // The insurance box's title carries the fee.
            if (entry.control == FormControl::UseInsurance) {
                // The insurance box's title comes from its field's text. An empty text keeps the
                // title the box already has.
                const QString &title = form.field(entry.control).text;
                if (!title.isEmpty() && box->text() != title)
                    box->setText(title);
            }
            box->setVisible(state.visible);
            break;
        }
        case Kind::Label: {
            const FormField &state = form.field(entry.control);
            auto *label = static_cast<QLabel *>(w);
            // A wrapping label is fitted to its new text only when the text changes.
            if (label->text() != state.text) {
                label->setText(state.text);
                if (auto *wrapping = dynamic_cast<WrappingLabel *>(label))
                    wrapping->fitHeight();
            }
            label->setEnabled(state.enabled);
            // The scale status is never hidden by the form: it is drawn with the controller's
            // alpha.
            if (entry.control != FormControl::ScaleStatus)
                label->setVisible(state.visible);
            else
                showWithAlpha(label, m_controller.scaleStatusAlpha());
            break;
        }
        case Kind::Button: {
            const FormField &state = form.field(entry.control);
            auto *button = static_cast<QPushButton *>(w);
            // An empty form text keeps the button's existing title.
            if (!state.text.isEmpty())
                button->setText(state.text);
            button->setEnabled(state.enabled);
            button->setVisible(state.visible);
            break;
        }
        }
    }

    auto *weight = static_cast<QComboBox *>(widget(FormControl::Weight));
    {
        // Signals are blocked so that setting the list, index and text does not look like the
        // user's choice.
        const QSignalBlocker blocker(weight);
        const FormComboBox &state = form.weight();
        QStringList shown;
        for (int i = 0; i < weight->count(); ++i)
            shown.append(weight->itemText(i));
        // The list is replaced only when its values differ, so an unchanged list keeps its view.
        if (shown != state.values) {
            weight->clear();
            weight->addItems(state.values);
        }
        // A visibleItems of 0 keeps the box's own row count.
        if (state.visibleItems > 0)
            weight->setMaxVisibleItems(state.visibleItems);
        // While the weight is being typed, its index and text are left alone.
        if (!weight->lineEdit()->hasFocus()) {
            weight->setCurrentIndex(int(state.selectedIndex));
            if (weight->currentText() != state.text)
                weight->setEditText(state.text);
        }
        weight->setEnabled(state.enabled);
    }

    // Runs before the address is set, so m_showingBatchHelp is current for the lines below.
    refreshBatchHelp();
    // A text from outside (a link, a card, an order) may be megabytes long:
    // the box shows no more than an address can be, and lays out no more.
    constexpr qsizetype kMaximumShownAddressCharacters = 4096;
    // Only the first 4096 characters of the form's text are shown.
    const QString toText = form.text(FormControl::ToAddress).left(kMaximumShownAddressCharacters);
    // The box's text is replaced only when it differs, and never while the help is shown.
    if (!m_showingBatchHelp && m_toAddress->toPlainText() != toText)
        m_toAddress->setPlainText(toText);
    // A disabled destination field makes the box read-only.
    m_toAddress->setReadOnly(!form.field(FormControl::ToAddress).enabled);
    if (m_showingBatchHelp)
        m_toAddress->setTextInteractionFlags(Qt::NoTextInteraction);
    // No marks over the batch help.
    markRanges(m_toAddress, m_showingBatchHelp ? QList<MasterTextRange>() : m_controller.characterCountWarningRanges());
    m_dragView->setDragEnabled(form.field(FormControl::DragView).enabled);
    // The card is handed to the drag view only when it has changed.
    if (m_dragView->vCard() != m_controller.dragViewVCard())
        m_dragView->setVCard(m_controller.dragViewVCard());

    for (const auto &[control, name] : kDisclosables) {
        (void)name;
        if (QWidget *w = widget(control))
            w->setVisible(form.disclosable(control).shown);
    }
    // The spinner shows exactly while the form says it runs.
    widget(FormControl::ServiceStandardsSpinner)->setVisible(form.spinner().running);
    // The toolbar's enabled states follow each refresh.
    validateToolbarItems();
    m_refreshing = false;
}

void MasterWindow::refreshBatchHelp()
{
    // Acts only when batch mode has changed since the last call.
    const bool batch = m_controller.inBatchMode();
    if (batch == m_showingBatchHelp)
        return;
    m_showingBatchHelp = batch;
    // In batch mode the destination box shows the help, neither selectable
    // nor scrolled; afterwards the address comes back (refresh).
    if (batch)
        m_toAddress->setHtml(MasterController::batchHelpHTML());
    // The help has no scroll bar; it comes back when batch mode ends.
    m_toAddress->setVerticalScrollBarPolicy(batch ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void MasterWindow::mailpieceMenuWillPop()
{
    // The open list is as wide as its pictures and descriptions.
    auto *box = static_cast<QComboBox *>(widget(FormControl::PieceSize));
    // The open list is at least as wide as the delegate's size for the current row, or row 0 when
    // none is current. For a described row that is 390 px.
    const QStyleOptionViewItem option;
    box->view()->setMinimumWidth(
        box->itemDelegate()->sizeHint(option, box->model()->index(qMax(0, box->currentIndex()), 0)).width());
    m_mailpieceMenuOpen = true;
}

// The flag is cleared when the mailpiece list closes.
void MasterWindow::mailpieceMenuDidEnd() { m_mailpieceMenuOpen = false; }
