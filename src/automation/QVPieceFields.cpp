/*
 * Holds the one table of piece fields and the routine that resets the main window's shipment to a
 * new piece from it. qvPieceFields() builds the list once and hands it out by reference.
 * qvStartNewPiece() walks that list in order. It skips Carried fields and, for a piece that
 * follows another in the same document, Document fields. A non-empty key list narrows the walk
 * further. Fields with a window role are cleared through the window's own setters; the others get
 * their fresh value or lose their key.
 */
#include "automation/QVPieceFields.h"

#include "model/QVShipment.h"
#include "model/QVShipmentAwaitsWeight.h"
#include "platform/Decimal.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "rates/QVUSPSRateClassNames.h"

namespace qv_piece_fields {

using Scope = QVPieceFieldScope;
using Window = QVPieceField::Window;

// Builds a field that lives only in the shipment's keys (Window::None). Leaving out `fresh` gives
// an invalid QVariant, so qvStartNewPiece() removes the key instead of setting a value.
QVPieceField shipmentField(const char *name, const QString &key, Scope scope, const QVariant &fresh = QVariant())
{
    return QVPieceField{QString::fromLatin1(name), key, Window::None, scope, fresh};
}

} // namespace qv_piece_fields

// The list order is the order in which a new piece is cleared.
const QList<QVPieceField> &qvPieceFields()
{
    using namespace qv_piece_fields;
    // Initialised on the first call only; every later call returns this same list.
    static const QList<QVPieceField> fields = {
        // Carried from piece to piece: the window keeps them until a package
        // gives another.
        shipmentField("description", QVShipmentDescriptionKey, Scope::Carried),
        shipmentField("mail class", QVUSPSShipmentRateClassKey, Scope::Carried),
        shipmentField("return address", QVShipmentFromAddressKey, Scope::Carried),
        shipmentField("ship date", QVShipmentShipDateKey, Scope::Carried),
        // Within one document.
        shipmentField("cost centre", QVShipmentCostCenterKey, Scope::Document),
        shipmentField("rubber stamp 1", QVShipmentRubberStamp1Key, Scope::Document),
        shipmentField("rubber stamp 2", QVShipmentRubberStamp2Key, Scope::Document),
        // This piece alone. The recipient (the package puts its own address
        // into the destination box), the phone and the e-mail.
        QVPieceField{QStringLiteral("recipient"), QVShipmentToAddressKey, Window::Recipient, Scope::Piece, {}},
        QVPieceField{QStringLiteral("recipient phone"), QString(), Window::RecipientPhone, Scope::Piece,
                     QString(QLatin1String(""))},
        QVPieceField{QStringLiteral("recipient e-mail"), QString(), Window::RecipientEmail, Scope::Piece,
                     QString(QLatin1String(""))},
        // Its size and dimensions: a regular, rectangular piece until the
        // package says otherwise.
        shipmentField("size", QVUSPSShipmentSizeKey, Scope::Piece, QVUSPSRegularSize),
        shipmentField("rectangular", QVShipmentRectangularKey, Scope::Piece, true),
        shipmentField("length", QVShipmentLengthMeasurementKey, Scope::Piece, 0),
        shipmentField("width", QVShipmentWidthMeasurementKey, Scope::Piece, 0),
        shipmentField("height", QVShipmentHeightMeasurementKey, Scope::Piece, 0),
        // What it weighs and holds.
        shipmentField("weight", QVShipmentWeightNumberKey, Scope::Piece),
        shipmentField("weight unit", QVShipmentWeightUnitKey, Scope::Piece),
        shipmentField("awaits weight", QVShipmentAwaitsWeightKey, Scope::Piece),
        shipmentField("machinable", QVUSPSShipmentMachinableKey, Scope::Piece, true),
        shipmentField("country of origin", QVShipmentCountryOfOriginKey, Scope::Piece),
        // Its customs declaration.
        shipmentField("customs form", QVUSPSShipmentCustomsFormTypeKey, Scope::Piece, QVUSPSShipmentNoCustomsFormType),
        shipmentField("customs items", QVShipmentItemsKey, Scope::Piece),
        shipmentField("customs contents", QVUSPSShipmentCustomsFormContentTypeKey, Scope::Piece),
        shipmentField("customs contents text", QVUSPSShipmentCustomsFormContentTypeOtherDescriptionKey, Scope::Piece),
        shipmentField("customs comments", QVUSPSShipmentCustomsFormCommentsKey, Scope::Piece),
        shipmentField("customs signer", QVUSPSShipmentCustomsFormSendersNameKey, Scope::Piece),
        shipmentField("customs agreement", QVUSPSShipmentCustomsFormAgreementKey, Scope::Piece),
        shipmentField("customs licence number", QVUSPSShipmentCustomsLicenseNumberKey, Scope::Piece),
        shipmentField("customs certificate number", QVUSPSShipmentCustomsCertificateNumberKey, Scope::Piece),
        shipmentField("customs invoice number", QVUSPSShipmentCustomsInvoiceNumberKey, Scope::Piece),
        shipmentField("customs AES/ITN", QVUSPSShipmentCustomsAESITNKey, Scope::Piece),
        shipmentField("customs number", QVUSPSShipmentCustomsBarcodeNumberKey, Scope::Piece),
        // Its reference, services and value.
        shipmentField("reference", QVShipmentInvoiceNumberKey, Scope::Piece),
        shipmentField("services", QVUSPSShipmentOptionalServicesKey, Scope::Piece),
        shipmentField("insured value", QVShipmentValueKey, Scope::Piece, QVariant::fromValue(Decimal::zero())),
        shipmentField("reply postage", QVUSPSShipmentReplyPostageKey, Scope::Piece, false),
        // Retail rates asked for by a package (RetailIndicator): the next
        // piece is priced as a new piece is, unless it asks again.
        QVPieceField{QStringLiteral("retail rates"), QString(), Window::RetailRates, Scope::Piece, false},
        // The web-store orders it serves.
        shipmentField("web-store orders", QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey, Scope::Piece),
        shipmentField("web store", QVUSPSShipmentRHOWebStoreIdKey, Scope::Piece),
        shipmentField("web-store name", QVUSPSShipmentRHOWebStoreNameKey, Scope::Piece),
    };
    return fields;
}

// An empty key list means no filtering: every Piece field is cleared, and every Document field is
// too unless the piece is NextInDocument.
void qvStartNewPiece(QVMainWindowHost &window, QVPieceStart start) { qvStartNewPiece(window, start, {}); }

void qvStartNewPiece(QVMainWindowHost &window, QVPieceStart start, const QStringList &keys)
{
    using namespace qv_piece_fields;
    // Read before the loop, because the loop resets "reply postage" to false. Without this, the
    // check after the loop could not tell that the last piece used reply postage.
    const bool wasReply = window.currentShipmentPropertyForKey(QVUSPSShipmentReplyPostageKey).toBool();
    for (const QVPieceField &field : qvPieceFields()) {
        // Example: with NextInDocument, the cost centre and both rubber stamps keep their values;
        // with Alone they are cleared along with the Piece fields. Carried fields are never
        // touched here.
        if (field.scope == Scope::Carried || (field.scope == Scope::Document && start == QVPieceStart::NextInDocument))
            continue;
        // Example: with keys {QVShipmentInvoiceNumberKey}, only the reference is cleared. Fields
        // whose key is empty (phone, e-mail, retail rates) match no list of real shipment keys, so
        // a filtered call leaves them as they are.
        if (!keys.isEmpty() && !keys.contains(field.key))
            continue;
        // Window-role fields end their iteration with `continue`, so their `fresh` value is never
        // applied. The phone and e-mail are emptied through the window's setters instead.
        switch (field.window) {
        case Window::Recipient:
            window.setToAddress(QVAddress());
            continue;
        case Window::RecipientPhone:
            window.setToPhoneNumberString(QStringLiteral(""));
            continue;
        case Window::RecipientEmail:
            window.setToEmailAddressString(QStringLiteral(""));
            continue;
        // Retail pricing is held on the shipment object rather than under a key. When the window
        // has no current shipment, nothing is reset.
        case Window::RetailRates:
            if (const std::shared_ptr<QVShipment> shipment = window.currentShipment())
                shipment->setForcedRetailRates(false);
            continue;
        case Window::None:
            break;
        }
        // Example: "size" becomes the regular size, "length" becomes 0 and "insured value" becomes
        // a zero Decimal. Fields without a fresh value, such as "weight" or "services", have their
        // key removed.
        if (field.fresh.isValid())
            window.setCurrentShipmentProperty(field.fresh, field.key);
        else
            window.removeCurrentShipmentPropertyForKey(field.key);
    }
    // The return address was the recipient's for reply postage: it is the
    // sender's again.
    if (wasReply && (keys.isEmpty() || keys.contains(QVUSPSShipmentReplyPostageKey)))
        window.updateFromAddress();
}
