#pragma once
// The mailing log's entries of stamps, and the stamps no entry covers yet.
//
// A stamp run writes one entry (transaction "Tessaro") for the stamps it
// bought, after the last one: their number, their postage, the account,
// device and balance of the newest reply, and the piece counts of the
// stamps themselves (QVUSPSShipmentRHOTessaroPieceCountsKey of
// services/PurchaseSettlement.h). A stamp is covered by an entry that lists
// its piece count, or that carries it as its own piece count (a stamp the
// settlement found). An entry written before the list existed covers the
// stamps it was written for when everything it says of them agrees: the
// device and balance of its newest stamp, their number and their postage
// (device and balance alone match any later entry written at that balance).
//
// The stamps that owe an entry are those of the scratch folder whose file
// says so (TessaroScratch.h) and those of the unlogged folder (printed while
// the log refused them). logStampsNoEntryCovers() gives those that no entry
// covers one entry, and marks or removes the files of all of them. It runs
// at every account status (the purchase settlement's keeper), when the
// stamp window offers recovery and after a print; never while a stamp run of
// this process is under way (StampRunUnderWay), since that run writes its
// own entry at its end.
//
// Main thread only.
#include "platform/Decimal.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class QVRHOResponse;

namespace tessaro {

// The entry of the stamps bought (piece counts in buying order; the newest
// reply's account, device and balance), dated now.
QVariantMap stampsLogEntry(const QList<quint32> &pieceCounts, const Decimal &total, const QVRHOResponse &newest,
                           const std::optional<QString> &referenceID);

// What logStampsNoEntryCovers() did.
struct UnloggedStampsOutcome {
    // The stamps that needed an entry of their own now, and their postage.
    int count = 0;
    Decimal total = Decimal::zero();
    // The entry was written (or none was needed).
    bool written = true;
    // The entry written or refused (empty when none was needed).
    QVariantMap entry;
};

// Logs the stamps that owe an entry and no entry covers (see above); does
// nothing while a stamp run is under way.
UnloggedStampsOutcome logStampsNoEntryCovers();

// Held while a stamp run of this process buys stamps and writes their
// entry.
class StampRunUnderWay
{
public:
    StampRunUnderWay();
    ~StampRunUnderWay();
    StampRunUnderWay(const StampRunUnderWay &) = delete;
    StampRunUnderWay &operator=(const StampRunUnderWay &) = delete;

    static bool active();
};

} // namespace tessaro
