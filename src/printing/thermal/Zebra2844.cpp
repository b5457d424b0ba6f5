/*
 * Carries a byte stream to a Zebra printer by serial port, raw print queue or USB, retrying
 * through an alert, and identifies attached USB models from one table. kModels feeds
 * printerOfType(), productIds(), zebraNames() and printerAttributes(), so a row added there is
 * searched, listed and named at once. The row order decides which device is used when several are
 * attached. writeData() copies the stream, may capture it, picks the route once from the defaults,
 * then repeats send and alert until the stream is sent, cancelled or nobody can answer. Each send
 * helper logs its own failure and returns only a success flag.
 */
#include "printing/thermal/Zebra2844.h"

#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/ProgramExit.h"
#include "platform/SerialWriter.h"
#include "platform/UserDefaults.h"
#include "printing/PrintingServices.h"
#include "printing/QVPrintOperation.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/thermal/QVZebraPrinter.h"
#include "printing/thermal/ZebraUSBPipe.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QSaveFile>

const QString Zebra2844::retryMessageText =
    QStringLiteral("An error has occurred while printing to your Zebra printer. Please make sure your printer is "
                   "turned on and is connected to your computer.");
const QString Zebra2844::retryInformativeText = QStringLiteral(
    "Do you wish to try again? Printing again will attempt to reprint the current label. Canceling will abort the "
    "printing but your postage account has been charged and you will need to either reprint to a different printer "
    "or file a refund request.");

namespace {

// One USB model: its product id under vendorId, its display name, and whether it speaks ZPL
// (otherwise EPL).
struct ZebraModel {
    int productId;
    const char *name;
    bool zpl;
};

// In the order the models are looked for.
constexpr ZebraModel kModels[] = {
    {9, "LP2844", false},    {6, "LP2844", false},    {10, "TLP2844", false}, {68, "S4M", false},
    {40, "TLP2844-Z", true}, {27, "LP2348", false},   {8, "LP2348a", false},  {98, "ZP500", true},
    {25, "TLP3842", false},  {77, "ZP450", true},     {132, "GX420d", true},  {128, "GK420d", true},
    {129, "GK420t", true},   {140, "ZTCZP450", true},
};

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// QSaveFile replaces the target only on commit(), so a failed write leaves any earlier file
// untouched. A failure is only logged and never stops the print. Two captures in the same second
// share a name, and the later one replaces the earlier.
void writeCaptureFile(const QByteArray &data)
{
    const QString folder = applicationSupportDirectory();
    if (folder.isEmpty())
        return;
    QSaveFile file(QDir(folder).filePath(Zebra2844::captureFileName(QDateTime::currentDateTimeUtc())));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        qWarning("The Zebra output could not be kept in %s: %s", qPrintable(file.fileName()),
                 qPrintable(file.errorString()));
}

bool sendBySerial(const QByteArray &data)
{
    // The path must still be listed by serialPortList(); otherwise the port is not opened at all.
    // writeData()'s rescan refreshes that list before a retry.
    const QString path = defaults().stringForKey(QVZebraSerialPathKey);
    if (path.isEmpty() || !serialPortList()->objectWithBSDPath(path))
        return false;
    // An open failure reports the open result, and a short write reports how far it got.
    // result.ok() alone decides success.
    const SerialWriteResult result = writeToSerialDevice(path, data);
    if (result.status == SerialWriteResult::Status::OpenFailed)
        qWarning("Could not open device: %d", result.openResult);
    else if (!result.ok())
        qWarning("Writing to %s failed after %lld of %lld bytes: %s", qPrintable(path), result.bytesWritten,
                 qint64(data.size()), qPrintable(result.errorText));
    return result.ok();
}

// Fails when no default queue exists or the job is refused. The error text is only logged.
bool sendToQueue(const QByteArray &data)
{
    const auto printer = QVZebraPrinter::defaultZebraPrinter();
    if (!printer) {
        qWarning("No Zebra print queue is set up.");
        return false;
    }
    QString error;
    if (!printer->queueData(data, QVLabelPrintJobTitle, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

bool sendByUSB(const QByteArray &data)
{
    // The first attached model in table order; dealWithDevice() does the transfer.
    std::unique_ptr<UsbDevice> device = Zebra2844::printer();
    if (!device)
        return false;
    return dealWithDevice(*device, data);
}

} // namespace

// For example, a moment 90 seconds after the reference gives "lastlabel-90.epl2"; earlier moments
// give negative numbers.
QString Zebra2844::captureFileName(const QDateTime &when)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return QStringLiteral("lastlabel-%1.epl2").arg(reference.secsTo(when));
}

ZebraWriteOutcome Zebra2844::writeData(const QByteArray &data)
{
    if (data.isEmpty()) {
        qWarning("An empty stream was not sent to the Zebra printer.");
        return ZebraWriteOutcome::Failed;
    }
    const QByteArray stream = data; // the caller's bytes may change while the alert runs
    if (defaults().boolForKey(QStringLiteral("captureZebraOutput")))
        writeCaptureFile(stream);

    // The route is fixed before the loop: serial wins over the queue when both are set, and
    // defaults changed while the alert is up don't switch it.
    const bool serial = defaults().boolForKey(QVZebraUseSerialKey);
    const bool queue = !serial && defaults().boolForKey(QVAdvancedZebraPathKey);
    for (;;) {
        bool sent;
        if (serial)
            sent = sendBySerial(stream);
        else if (queue)
            sent = sendToQueue(stream);
        else
            sent = sendByUSB(stream);
        if (sent)
            return ZebraWriteOutcome::Sent;

        Alert alert;
        alert.messageText = retryMessageText;
        alert.informativeText = retryInformativeText;
        alert.buttons = {{QStringLiteral("Print Again"), printAgainAnswer}, {QStringLiteral("Cancel"), cancelAnswer}};
        alert.cancelAnswer = cancelAnswer;
        // Nobody answers the alert in automation, nor once the program is
        // stopping (its cancel answer is no one's choice): the label failed.
        if (isAutomationMode() || programExitRequested()) {
            runAlert(alert);
            return ZebraWriteOutcome::Failed;
        }
        // Any answer other than printAgainAnswer, cancelAnswer included, ends as Cancelled.
        if (runAlert(alert) != printAgainAnswer)
            return ZebraWriteOutcome::Cancelled;
        // So that sendBySerial()'s lookup sees ports attached or re-attached while the alert was
        // up.
        if (serial)
            serialPortList()->rescan();
    }
}

bool Zebra2844::printerAvailable()
{
    // With serial chosen there is no fallback. With advancedZebraPath but no default queue, an
    // attached USB model still counts.
    if (defaults().boolForKey(QVZebraUseSerialKey)) {
        const QString path = defaults().stringForKey(QVZebraSerialPathKey);
        return !path.isEmpty() && serialPortList()->objectWithBSDPath(path).has_value();
    }
    if (defaults().boolForKey(QVAdvancedZebraPathKey) && QVZebraPrinter::defaultZebraPrinter())
        return true;
    return printer() != nullptr;
}

std::unique_ptr<UsbDevice> Zebra2844::printer() { return printerOfType(nullptr); }

std::unique_ptr<UsbDevice> Zebra2844::printerOfType(int *productId)
{
    const std::shared_ptr<UsbTransport> transport = usbTransport();
    for (const ZebraModel &model : kModels) {
        // The first model found wins. For example, with ids 9 and 77 both attached, id 9 is
        // returned because its row comes first.
        if (std::unique_ptr<UsbDevice> device = transport->findDevice(vendorId, model.productId)) {
            if (productId)
                *productId = model.productId;
            return device;
        }
    }
    // 0 reports that no model is attached.
    if (productId)
        *productId = 0;
    return nullptr;
}

const QList<int> &Zebra2844::productIds()
{
    // Built from kModels on the first call and kept, in search order.
    static const QList<int> ids = [] {
        QList<int> list;
        for (const ZebraModel &model : kModels)
            list << model.productId;
        return list;
    }();
    return ids;
}

const QMap<int, QString> &Zebra2844::zebraNames()
{
    // Keyed and sorted by product id, not in search order.
    static const QMap<int, QString> names = [] {
        QMap<int, QString> map;
        for (const ZebraModel &model : kModels)
            map.insert(model.productId, QString::fromLatin1(model.name));
        return map;
    }();
    return names;
}

std::optional<QVariantMap> Zebra2844::printerAttributes()
{
    // printerOfType() fills in the id, and the table scan finds its flag. For example, id 77 gives
    // "ZPL" and "ZP450".
    int productId = 0;
    if (!printerOfType(&productId))
        return std::nullopt;
    bool zpl = false;
    for (const ZebraModel &model : kModels) {
        if (model.productId == productId)
            zpl = model.zpl;
    }
    return QVariantMap{{QStringLiteral("programmingLanguage"), zpl ? QStringLiteral("ZPL") : QStringLiteral("EPL")},
                       {QStringLiteral("name"), zebraNames().value(productId)}};
}
