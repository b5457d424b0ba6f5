#pragma once
// Paid pieces that did not print because the program was stopping.
//
// Once a stop is asked for (platform/ProgramExit.h) no alert is shown: a
// piece whose postage was bought before the stop still prints, but when its
// print fails the alert that would say so is only written to the console,
// and a person who started the program from the desktop never reads it. Its
// notice ("Piece <number> to <name>: <why>") is said on the console and kept
// in the user defaults (QVUnprintedPaidPiecesKey, a list of texts); the next
// start tells every kept notice in one alert, once the main window shows:
// each piece is in the mailing log, to be printed again from there. The
// notices are forgotten once the alert was shown (they are kept while no
// alert can be shown: automation mode, or a stop again).
//
// Main thread only.
#include <QString>
#include <QStringList>

class QVShipment;

// The user default of the kept notices.
inline const QString QVUnprintedPaidPiecesKey = QStringLiteral("unprintedPaidPieces");

// Where a paid piece that did not print prints again, as its alert says it.
// The next start's alert says it once for all the pieces it tells, so their
// notices leave it out.
inline const QString QVPrintAgainFromLogSentence = QStringLiteral("You can print it again from the mailing log.");

// The notice of the paid piece whose print failed (why: the printing
// error's text, told without QVPrintAgainFromLogSentence).
QString unprintedPieceNotice(const QVShipment &shipment, const QString &why);

// Keeps the notice for the next start and says it on the console.
void keepUnprintedPieceNotice(const QString &notice);
QStringList unprintedPieceNotices();

// Shows the kept notices in one alert, then forgets them; nothing when there
// are none or no alert can be shown now.
void tellUnprintedPieces();
