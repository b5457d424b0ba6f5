#pragma once
// A piece that waits for its weight. The shipment key is true on a piece
// whose postage goes by weight and that came without one (a web-store order
// or a package that gives none): the main window shows no weight for it and
// stores none, pricing gives it no price, and the print refuses it until the
// user weighs it or types its weight, which removes the key. A piece of its
// own (automation/QVPieceFields.h): every new piece starts without it, so it
// never reaches a printed piece or the log.
#include <QString>

class QVShipment;

extern const QString QVShipmentAwaitsWeightKey;

// Whether the shipment holds the key as true.
bool awaitsWeight(const QVShipment &shipment);
