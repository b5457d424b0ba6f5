/*
 * Finds the print queues that can take Zebra labels and wraps one of them, by its queue name, for
 * raw job submission. allPrinters() runs the print system's queues through isZebraQueue().
 * defaultZebraPrinter() and zebraPrinterWithName() both end in initWithPrinterID(), which checks
 * once that the queue exists. After that, name(), modelNumber() and queueData() look the queue up
 * again on each call, so they report the queue as it is at that moment.
 */
#include "printing/thermal/QVZebraPrinter.h"

#include "platform/PrintSystem.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintQueueRoom.h"
#include "printing/QVPrintingDefaultsKeys.h"

#include <QRegularExpression>

bool QVZebraPrinter::isZebraQueue(const QString &makeAndModel)
{
    // A queue whose driver names Zebra, or a raw queue ("Local Raw Printer",
    // "Raw Queue"): how Zebra printers are usually set up on Linux, the
    // program's EPL2 going to the printer as it is.
    static const QRegularExpression raw(QStringLiteral("\\bRAW\\b"), QRegularExpression::CaseInsensitiveOption);
    // A null text (make and model unreadable) is refused outright. An empty text goes on to the
    // tests and fails both.
    if (makeAndModel.isNull())
        return false;
    return makeAndModel.toUpper().contains(QLatin1String("ZEBRA")) || raw.match(makeAndModel).hasMatch();
}

QList<QVariantMap> QVZebraPrinter::allPrinters()
{
    QList<QVariantMap> printers;
    const auto queues = printSystem()->queues();
    // When the queues can't be listed, the result is an empty list rather than a failure.
    if (!queues)
        return printers;
    for (const PrintQueue &queue : *queues) {
        if (!isZebraQueue(queue.makeAndModel))
            continue;
        // The name and the id are both the queue's name, so a description can be turned back into
        // a printer through initWithPrinterID().
        printers.append({{QVZebraPrinterNameKey, queue.name},
                         {QVZebraPrinterIDKey, queue.name},
                         {QVZebraPrinterModelKey, queue.makeAndModel}});
    }
    return printers;
}

std::optional<QVZebraPrinter> QVZebraPrinter::defaultZebraPrinter()
{
    const QString printerID = UserDefaults::standardUserDefaults().stringForKey(QVAdvancedZebraPathPrinterIDKey);
    // An unset default means no queue was chosen, and the print system is not asked.
    if (printerID.isEmpty())
        return std::nullopt;
    return initWithPrinterID(printerID);
}

std::optional<QVZebraPrinter> QVZebraPrinter::zebraPrinterWithName(const QString &name)
{
    // When several queues match, the first one in the print system's order wins.
    for (const QVariantMap &printer : allPrinters()) {
        if (printer.value(QVZebraPrinterNameKey).toString() == name)
            return initWithPrinterID(printer.value(QVZebraPrinterIDKey).toString());
    }
    return std::nullopt;
}

std::optional<QVZebraPrinter> QVZebraPrinter::initWithPrinterID(const QString &printerID)
{
    // The queue is checked only here. A queue removed later still leaves the object, which then
    // gives empty texts and failed jobs.
    if (printerID.isEmpty() || !printSystem()->queue(printerID))
        return std::nullopt;
    return QVZebraPrinter(printerID);
}

QString QVZebraPrinter::name() const
{
    const auto queue = printSystem()->queue(m_printerID);
    return queue ? queue->name : QString();
}

QString QVZebraPrinter::modelNumber() const
{
    const auto queue = printSystem()->queue(m_printerID);
    // An empty string rather than a null one, so callers can upper-case and search it directly.
    return queue && !queue->makeAndModel.isNull() ? queue->makeAndModel : QStringLiteral("");
}

int QVZebraPrinter::programmingLanguage() const
{
    // For example, "Zebra ZPL Label Printer" gives 1, while "Local Raw Printer" gives 0.
    return modelNumber().toUpper().contains(QLatin1String("ZPL")) ? 1 : 0;
}

bool QVZebraPrinter::queueData(const QByteArray &data, const QString &jobName, QString *error) const
{
    // Only a positive result from submitPrintJob counts as accepted; zero or less is a refusal.
    return submitPrintJob(m_printerID, data, PrintDocumentFormatRaw, jobName, QVariantMap(), error) > 0;
}
