/*
 * Reads a shipment's stored customs items and picks its customs form type from the rate class and
 * size. customsFormTypeOfClass makes the choice, and requiresCustomsForm turns it into a yes or
 * no.
 */
#include "printing/customs/QVCustomsItems.h"

#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClassNames.h"

#include <QVariantList>

QList<QVariantMap> customsItemList(const QVShipment &shipment)
{
    QList<QVariantMap> items;
    const QVariant stored = shipment.objectForKey(QVShipmentItemsKey);
    // A stored value that is not a list gives an empty item list instead of failing.
    if (stored.typeId() != QMetaType::QVariantList)
        return items;
    for (const QVariant &item : stored.toList())
        items.append(item.toMap());
    return items;
}

Decimal customsTotalValue(const QVShipment &shipment) { return customsValue(shipment); }

std::optional<QString> customsFormTypeOfClass(const QVShipment &shipment)
{
    const QString name = shipmentText(shipment, QVUSPSShipmentRateClassKey);
    const QString size = shipmentText(shipment, QVUSPSShipmentSizeKey);
    if (name == QVUSPSIntlExpressMailIntl)
        return QVUSPSShipment2976AEMICustomsFormType;
    // First-Class Mail International postcards and letters skip this branch and fall through to
    // the domestic check below.
    if (name == QVUSPSIntlFirstClassMailIntl && size != QVUSPSPostcardSize && size != QVUSPSLetterSize)
        return UserDefaults::standardUserDefaults().boolForKey(QVNoCustomsOnFCMIKey)
            ? QVUSPSShipmentNoCustomsFormType
            : QVUSPSShipment2976FCMICustomsFormType;
    if (name == QVUSPSIntlPriorityMailIntl)
        return QVUSPSIntlRateClass::PMIsizesFor2976().contains(size) ? QVUSPSShipment2976PMICustomsFormType
                                                                     : QVUSPSShipment2976APMICustomsFormType;
    // Any other class gets the generic 2976 only when domestic integrated forms apply; otherwise
    // there is no form type at all.
    if (isEligibleForDomesticIntegratedCustomsForms(shipment))
        return QVUSPSShipment2976CustomsFormType;
    return std::nullopt;
}

bool requiresCustomsForm(const QVShipment &shipment)
{
    const std::optional<QString> formType = customsFormTypeOfClass(shipment);
    // Both no form type and the explicit no-form type answer false.
    return formType && *formType != QVUSPSShipmentNoCustomsFormType;
}
