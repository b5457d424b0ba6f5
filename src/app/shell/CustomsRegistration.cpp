/*
 * Implements the customs sheet's services and its runner. The dialog host asks its controller
 * function for the main window's controller on every summary request. It closes any visible dialog
 * that holds a declaration view, and reads the signing name from the postage server's last valid
 * status. The form services ask the shared USPS client for sample CN22 and CP72 forms in
 * certification form and report only whether a number came back. registerCustomsServices installs
 * both, and unregisterCustomsServices sets both to null.
 */
#include "app/shell/CustomsRegistration.h"

#include "app/mainwindow/MasterController.h"
#include "app/shell/ShellWindows.h"
#include "printing/customs/QVCustomsDialogView.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOResponse.h"
#include "services/usps/QVUSPSCommandCenter.h"
#include "widgets/QVDoubleClickActionImageView.h"

#include <QApplication>
#include <QDialog>
#include <QVBoxLayout>

namespace {

class MainWindowCustomsHost final : public QVCustomsDialogHost
{
public:
    explicit MainWindowCustomsHost(std::function<MasterController *()> controller) : m_controller(std::move(controller))
    {}

    // The sheet edits the window's current shipment, whose summary the
    // controller shows.
    void serviceSummary(const QVShipment &) override
    {
        // The function is asked each time, so a summary asked for while it answers null, or when
        // the function is empty, does nothing.
        if (MasterController *controller = m_controller ? m_controller() : nullptr)
            controller->serviceSummary();
    }

    // Ends the open customs sheet (a window-modal dialog around the
    // declaration view), whoever runs it.
    void closeSheet() override
    {
        // Scans every top-level widget instead of keeping the sheet, so a sheet opened by any
        // caller is ended; hidden dialogs are skipped.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(window);
            if (!dialog || !dialog->isVisible())
                continue;
            if (auto *view = dialog->findChild<tolvane::QVCustomsDialogView *>())
                ::closeSheet(view);
        }
    }

    QString accountHolderName() override
    {
        const auto status = QVRHOCommandCenter::commandCenter()->lastValidStatusResponse();
        // Without a valid status reply yet, the name is empty.
        return status ? status->name() : QString();
    }

private:
    std::function<MasterController *()> m_controller;
};

class USPSCustomsFormServices final : public QVCustomsFormServices
{
public:
    bool sampleCN22Form(const QVShipment &shipment) override
    {
        // The returned image is dropped; success is only whether a form number was answered.
        std::optional<QVUSPSImage> form;
        return QVUSPSCommandCenter::commandCenter()
            ->cn22CustomsFormNumberAndLabel(&form, nullptr, shipment, true)
            .has_value();
    }
    bool sampleCP72Form(const QVShipment &shipment) override
    {
        QList<QVUSPSImage> pages;
        return QVUSPSCommandCenter::commandCenter()
            ->cp72CustomsFormNumberAndLabels(&pages, nullptr, shipment, true)
            .has_value();
    }
};

} // namespace

std::shared_ptr<QVCustomsDialogHost> makeCustomsDialogHost(std::function<MasterController *()> mainController)
{
    return std::make_shared<MainWindowCustomsHost>(std::move(mainController));
}

std::shared_ptr<QVCustomsFormServices> makeUSPSCustomsFormServices()
{
    return std::make_shared<USPSCustomsFormServices>();
}

void registerCustomsServices(std::function<MasterController *()> mainController)
{
    setCustomsDialogHost(makeCustomsDialogHost(std::move(mainController)));
    setCustomsFormServices(makeUSPSCustomsFormServices());
}

void unregisterCustomsServices()
{
    setCustomsDialogHost(nullptr);
    setCustomsFormServices(nullptr);
}

void runCustomsSheet(QWidget *parent, std::shared_ptr<QVShipment> shipment, std::function<void()> didEnd)
{
    auto *sheet = new QDialog(parent);
    sheet->setWindowTitle(QStringLiteral("Customs Declaration"));
    // Without a parent the sheet blocks every window of the program.
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new tolvane::QVCustomsDialogView(
        std::make_shared<tolvane::QVCustomsDialogController>(std::move(shipment)), sheet));
    QObject::connect(sheet, &QDialog::finished, sheet, [sheet, didEnd = std::move(didEnd)] {
        // Deferred deletion, because finished is emitted from inside the dialog; didEnd runs once
        // per finish.
        sheet->deleteLater();
        if (didEnd)
            didEnd();
    });
    // Over the window as the program's other windows open, below its menu
    // bar and toolbar (centred on it, the taller declaration would cover
    // them).
    if (parent) {
        // Sized first so the placement uses the dialog's real height.
        sheet->adjustSize();
        SecondaryWindowKeeper::placeOverWindow(sheet, parent->window());
    }
    // open() returns at once, unlike exec(); the result arrives through finished.
    sheet->open();
}
