#pragma once
// Web-store orders as the orders window shows them and as they become the
// main window's shipment. Plain functions over an order record: one
// "WebStoreOrder" of a GetSellerTransactions reply (QVRHOWebStoreCommandCenter.h)
// as nested dictionaries, lists normalised by the reader there.
//
// Shipping orders: the selected orders (in the orders table's order) become
// one package dictionary in the vocabulary of the Glimra automation's
// "Package" element, carried out by the automation's processPackage; the
// shipment then records which orders it serves (order ids, store id, store
// name) so that the print flow reports them as shipped.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <variant>

// ---- Display ------------------------------------------------------------------
// The item titles joined with ", ", each preceded by "<quantity>x " unless its
// quantity is "1" (or missing).
QString webStoreOrderTitle(const QVariantMap &order);
// The order's detail text: label, tabs and value per line (items, address,
// buyer, order number and date, weight, reference). The order date is read
// as the text received.
QString rho_webStoreOrderDescription(const QVariantMap &order);
// "2 lb" for 32, "12 oz" for 12, "0 oz" for 0: whole pounds when the ounces
// are above 0 and a multiple of 16.
QString webStoreOrderWeightText(const QString &weightOunces);

// ---- Service codes ---------------------------------------------------------------
// The map's value for the code reduced to its letters, upper-cased; empty
// when the code is not a string or not in the map.
QString valueInMap(const QVariantMap &map, const QVariant &code);
QString automationMailClassFromUspsMailClass(const QVariant &code);
QString automationMailpieceFromPackageType(const QVariant &code);

// ---- Orders to a shipment -------------------------------------------------------
// The key of an order's (and a web store's) web-store id in the service's
// replies.
inline const QString QVWebStoreIdKey = QStringLiteral("WebStoreId");
inline const QString QVWebStoreCannotShipTogetherMessage = QStringLiteral("These orders cannot be shipped together.");
inline const QString QVWebStoreAddressMismatchText =
    QStringLiteral("The shipping addresses of the selected orders must be identical.");
inline const QString QVWebStoreStoreMismatchText =
    QStringLiteral("The web store of the selected orders must be identical.");

// An order without a country whose state and ZIP Code are not those of a
// United States address: its destination is not known.
inline const QString QVWebStoreCannotShipMessage = QStringLiteral("Order %1 cannot be shipped.");
inline const QString QVWebStoreNoCountryText =
    QStringLiteral("The order's address has no country, and its state and ZIP Code are not those of a United "
                   "States address. Add the country to the order in your web store, then refresh the web stores.");
// A package the automation did not fully apply (its reason follows).
inline const QString QVWebStoreNotFullyAppliedMessage =
    QStringLiteral("Order %1 was not fully applied to the shipment.");
// The piece the order made has no price (its reason follows).
inline const QString QVWebStoreNoPriceText =
    QStringLiteral("Tolvane knows no price for this piece, so it cannot be mailed with postage from Tolvane. Choose "
                   "another mail class, mailpiece or weight.");
inline const QString QVWebStoreCheckBeforePrintingText =
    QStringLiteral("The shipment stays linked to the order. Check the piece in the main window before printing.");

struct QVWebStoreShipment {
    QVariantMap package;
    QStringList marketplaceOrderIds; // every selected order, in order
    QString webStoreId;              // of the last selected order
    QString webStoreName;            // of that store in the store list
};

struct QVWebStoreShipmentRefusal {
    QString messageText;
    QString informativeText;
};

// The package and shipment properties for the selected orders (at least
// one), or the refusal of a selection whose addresses or stores differ
// (addresses are checked first), or of an order without a country that is
// not a United States address (a United States state and ZIP Code make an
// order without a country domestic). The package always carries
// "Description" and "ReferenceID" (empty when the order has none), so that
// the piece never keeps an earlier order's; it carries "WeightOz" only when
// the order's weight is a number of ounces above zero (an order without
// one, with zero or with an unreadable text gives the piece no weight: it
// waits for the seller to weigh it). `webStores` is the store list
// ("WebStoreId", "Name").
std::variant<QVWebStoreShipment, QVWebStoreShipmentRefusal> webStoreShipmentForOrders(const QList<QVariantMap> &orders,
                                                                                      const QVariantList &webStores);

// Hands the package to the automation and records the orders on the main
// window's shipment (properties QVUSPSShipmentRHOWebStore*Key), then brings
// the main window to the front. The orders are recorded even when the
// automation refused part of the package: the main window then shows this
// order's address, so a later print must report these orders and no
// earlier ones; the description and reference are set from the package,
// and one alert names the order and the automation's reason, led by the
// main window's refusal of the address (which the window tells in no sheet
// of its own meanwhile); an order that gave no weight is told in the
// seller's words ("Grace Hopper's order has no weight.", what to do), its
// piece showing no weight and no price. False when the package was refused or there is no
// main window.
bool processWebStoreShipment(const QVWebStoreShipment &shipment);
