/*
 * Builds the domestic 2976-A on the international controller. The constructor loads the
 * "Domestic2976A" form through the base's no-layout constructor and windowDidLoad. The factory
 * fills the form from a shipment and picks the page pictures by rate class. The override of
 * setStringsWithDictionary adds the domestic placeholders and then hands the map to the base. The
 * factory's order matters: the shipment is set before the values are filled, because the override
 * reads shipment() when setValuesWithShipment reaches it.
 */
#include "printing/customs/QVDomestic2976ALabelController.h"

#include "barcodes/imaging/QVCode128View.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/customs/QVIntl2976AView.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSRateClassNames.h"

#include "ui_Domestic2976A.h"

namespace tolvane {

namespace {
constexpr double kModuleHeight = 0.5;
constexpr double kModuleWidth = 0.013;
} // namespace

// The base is built with NoLayout, so only this form is loaded and the "Intl2976A" form is not.
// The loop runs after windowDidLoad, which has already set the module height. It reapplies that
// height and adds the narrower module width.
QVDomestic2976ALabelController::QVDomestic2976ALabelController() : QVIntl2976ALabelController(NoLayout())
{
    auto view = std::make_unique<QVIntl2976AView>();
    Ui::Domestic2976A form;
    form.setupUi(view.get());
    const Outlets outlets = outletsOf(form, view.get());
    windowDidLoad(std::move(view), outlets);
    for (QVCode128View *barcode : {outlets.barcode1, outlets.barcode2}) {
        barcode->setModuleHeight(kModuleHeight);
        barcode->setModuleWidth(kModuleWidth);
    }
}

// A function-local static, built once on the first call. A rate class that is not in the map gives
// an invalid QVariant, so setStringsWithDictionary adds no "mailClass".
const QVariantMap &QVDomestic2976ALabelController::mailClassMap()
{
    static const QVariantMap map = {
        {QVUSPSFirstClassMail, QStringLiteral("First-Class")}, {QVUSPSMediaMail, QStringLiteral("Media Mail")},
        {QVUSPSParcelPost, QStringLiteral("Parcel Post")},     {QVUSPSParcelSelect, QStringLiteral("Parcel Select")},
        {QVUSPSLibraryMail, QStringLiteral("Library Mail")},
    };
    return map;
}

std::unique_ptr<QVDomestic2976ALabelController>
QVDomestic2976ALabelController::domestic2976AControllerWithShipment(std::shared_ptr<QVShipment> shipment)
{
    auto controller = std::make_unique<QVDomestic2976ALabelController>();
    // Without a shipment the form is loaded but left unfilled, with no page pictures.
    if (!shipment)
        return controller;
    // This must come before setValuesWithShipment, because the setStringsWithDictionary override
    // reads shipment() to add the electronic-service texts.
    controller->setShipment(shipment);
    controller->setValuesWithShipment(*shipment);
    controller->setToAddressString(shipment->toAddress().formattedAddress());
    // Unlike the international factory, no "\nUS" line is added to the return address.
    controller->setFromAddressString(shipment->fromAddress().formattedAddress());
    // For example, Priority Mail gives "pm-cp72-1-outline" and "pm-cp72-2-outline", and Media Mail
    // gives "generic-cp72-1-outline" and so on. No instructions page is added, whatever the user
    // defaults say.
    const QString prefix = shipmentText(*shipment, QVUSPSShipmentRateClassKey) == QVUSPSPriorityMail
        ? QStringLiteral("pm-cp72-")
        : QStringLiteral("generic-cp72-");
    const QList<QVLayoutImage> pages = {QVLayoutImage::named(prefix + QStringLiteral("1-outline")),
                                        QVLayoutImage::named(prefix + QStringLiteral("2-outline"))};
    QVIntl2976AView *view = controller->formView();
    view->setPrintSendersCopy(UserDefaults::standardUserDefaults().boolForKey(QVPrintCustomsSendersCopyKey));
    view->setImageArray(pages);
    view->showFormPage(1);
    return controller;
}

void QVDomestic2976ALabelController::setStringsWithDictionary(const QVariantMap &values)
{
    // The map is copied because values is const. Keys inserted here replace those from
    // valuesForShipment, so the certificate lines overwrite the item descriptions of rows 3 to 5.
    QVariantMap copy = values;
    if (const std::shared_ptr<QVShipment> piece = shipment()) {
        copy.insert(QStringLiteral("eServiceText"), eServiceTextString(*piece));
        copy.insert(QStringLiteral("electronicRateText"), electronicRateApprovedString(*piece));
        const QVariant mailClass = mailClassMap().value(shipmentText(*piece, QVUSPSShipmentRateClassKey));
        if (mailClass.isValid())
            copy.insert(QStringLiteral("mailClass"), mailClass);
    }
    // Only whether the stored path is non-empty is tested; the path itself is not used here.
    if (!UserDefaults::standardUserDefaults().stringForKey(QVCP72OverlayImagePathKey).isEmpty()) {
        copy.insert(QStringLiteral("description3"),
                    QStringLiteral("Certified to be a bona fide gift, items for personal use"));
        copy.insert(QStringLiteral("description4"),
                    QStringLiteral("and not for resale of US Government personnel and"));
        copy.insert(QStringLiteral("description5"), QStringLiteral("dependents, or for Official Use."));
    }
    QVIntl2976ALabelController::setStringsWithDictionary(copy);
}

} // namespace tolvane
