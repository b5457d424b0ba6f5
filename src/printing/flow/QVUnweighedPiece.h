#pragma once
// What the user is told of a piece that waits for its weight
// (model/QVShipmentAwaitsWeight.h): the print refuses it with this alert, and
// the web-store orders window tells it when an order gave no weight.
#include "model/QVShipment.h"

#include <QString>

// "Grace Hopper's order has no weight." for a piece that serves web-store
// orders, "The package to Grace Hopper has no weight." for any other (no
// name: "The order …", "The package …").
QString unweighedPieceMessage(const QVShipment &shipment);
inline const QString QVUnweighedPieceInformativeText =
    QStringLiteral("Weigh the package, or type its weight, before printing.");

// Why a Glimra package that gives no weight was not fully applied, in the
// words of the document's author (the package processing's failure reason).
// A road whose user never wrote a document (a web-store order) tells
// unweighedPieceMessage() instead.
inline const QString QVPackageUnweighedReason =
    QStringLiteral("The package gives no weight (WeightOz), and its postage depends on what it weighs. Give its "
                   "weight in ounces, or SCALEWEIGHT to read the scale.");
