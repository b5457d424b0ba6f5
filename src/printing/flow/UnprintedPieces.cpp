/*
 * Builds, keeps and later tells the notices of paid pieces whose print failed while the program
 * was stopping. unprintedPieceNotice turns a shipment and the error text into one line.
 * keepUnprintedPieceNotice appends that line to a string list in the user defaults and writes it
 * to the console. tellUnprintedPieces shows every kept line in one alert and then removes the
 * list. The list lives only in the user defaults, so each call reads it afresh.
 */
#include "printing/flow/UnprintedPieces.h"

#include "model/QVShipment.h"
#include "platform/Dialogs.h"
#include "platform/ProgramExit.h"
#include "platform/UserDefaults.h"

#include <QDebug>

QString unprintedPieceNotice(const QVShipment &shipment, const QString &why)
{
    const QString pic = shipment.objectForKey(QVUSPSShipmentPICKey).toString();
    // The PIC is preferred; the confirmation number is used only when the PIC is empty, and with
    // neither the notice opens with "A piece".
    const QString number = pic.isEmpty() ? shipment.objectForKey(QVUSPSShipmentConfirmKey).toString() : pic;
    const QString name = shipment.toAddress().name().simplified();
    QString piece = number.isEmpty() ? QStringLiteral("A piece") : QStringLiteral("Piece %1").arg(number);
    if (!name.isEmpty())
        piece += QStringLiteral(" to %1").arg(name);
    // The print-again sentence is cut because the start-up alert says it once for all pieces, and
    // simplified() closes the gap it leaves: "Paper jam. You can print it again from the mailing
    // log." gives "Piece <number> to <name>: Paper jam."
    return QStringLiteral("%1: %2").arg(piece, QString(why).remove(QVPrintAgainFromLogSentence).simplified());
}

void keepUnprintedPieceNotice(const QString &notice)
{
    QStringList kept = unprintedPieceNotices();
    kept.append(notice);
    UserDefaults::standardUserDefaults().setObject(kept, QVUnprintedPaidPiecesKey);
    // Written out at once, since the program is already on its way to ending.
    UserDefaults::standardUserDefaults().synchronize();
    qWarning().noquote() << QStringLiteral("A paid piece was not printed before Tolvane ended. %1 It is in the "
                                           "mailing log, to be printed again from there; the next start says so too.")
                                .arg(notice);
}

QStringList unprintedPieceNotices()
{
    return UserDefaults::standardUserDefaults().stringArrayForKey(QVUnprintedPaidPiecesKey);
}

void tellUnprintedPieces()
{
    const QStringList kept = unprintedPieceNotices();
    // In automation or during another stop the notices stay kept, so a later start can still tell
    // them.
    if (kept.isEmpty() || isAutomationMode() || programExitRequested())
        return;
    // One kept notice picks the singular wording; two or more give "2 pieces you paid for…" with
    // "them" and "They are".
    const bool one = kept.size() == 1;
    Alert alert = alertWithText(
        one ? QStringLiteral("A piece you paid for was not printed.")
            : QStringLiteral("%1 pieces you paid for were not printed.").arg(kept.size()),
        QStringLiteral("Tolvane was asked to quit after the postage was bought, and %1 could not be printed before "
                       "it ended. %2 in the mailing log: select %3 there and print %3 again.\n\n%4")
            .arg(one ? QStringLiteral("the piece") : QStringLiteral("the pieces"),
                 one ? QStringLiteral("It is") : QStringLiteral("They are"),
                 one ? QStringLiteral("it") : QStringLiteral("them"), kept.join(QStringLiteral("\n\n"))));
    runAlert(alert);
    // Told: forgotten (a start that ends before, by a kill or a crash, tells
    // them again).
    UserDefaults::standardUserDefaults().removeObjectForKey(QVUnprintedPaidPiecesKey);
    UserDefaults::standardUserDefaults().synchronize();
}
