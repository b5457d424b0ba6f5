#pragma once
// What carries over from one mail piece to the next: the one list of every
// field that a Glimra document's package, a link ("newShipment",
// "newShipment2", "print"), a web-store order or a contact card can set on
// the main window's piece, each decided once.
//
// - Carried: the window keeps it from piece to piece until a package gives
//   another (the description, the mail class the user last chose, the return
//   address, the ship date and the settings a package writes into the user
//   defaults).
// - Document: carried from package to package within one document; the
//   document's end removes it, and a piece that starts a document or comes
//   alone (a link, a web-store order) starts without it (the cost centre and
//   the two rubber stamps).
// - Piece: names this piece alone (recipient, phone, e-mail, contents,
//   customs declaration, weight, reference, services, insured value, reply
//   postage, the web-store orders it serves): every road starts a new piece
//   without it, so that what a package leaves out is empty, never the last
//   piece's.
//
// Every road calls qvStartNewPiece() when it starts a piece; the package
// processing then sets what the package gives. docs/scripting.md says the
// same list in words.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QVMainWindowHost;

enum class QVPieceFieldScope { Carried, Document, Piece };

struct QVPieceField {
    // What the user knows it as, for messages and tests.
    QString name;
    // The shipment key; empty for the window's recipient phone and e-mail
    // fields and the retail-rates choice. `window` names what the window
    // clears itself (the recipient, whose status it shows; its phone and
    // e-mail fields) and what the piece holds outside its keys (whether it
    // is priced at retail rates).
    QString key;
    enum class Window { None, Recipient, RecipientPhone, RecipientEmail, RetailRates } window = Window::None;
    QVPieceFieldScope scope = QVPieceFieldScope::Piece;
    // What a new piece holds; an invalid value: the key is removed.
    QVariant fresh;
};

// The list, in the order a new piece is cleared.
const QList<QVPieceField> &qvPieceFields();

// Whether a piece starts a document (or comes alone) or follows a package of
// the same document.
enum class QVPieceStart { Alone, NextInDocument };

// Clears on the window what names one piece (and, for a piece that comes
// alone or starts a document, what belongs to one document).
void qvStartNewPiece(QVMainWindowHost &window, QVPieceStart start);
// The same for a road that sets only some fields (the "newShipment" link:
// its reference, cost centre and value, beside the recipient it starts
// itself): of the fields with these shipment keys, what names one piece or
// one document is cleared; the rest of the window is the user's.
void qvStartNewPiece(QVMainWindowHost &window, QVPieceStart start, const QStringList &keys);
