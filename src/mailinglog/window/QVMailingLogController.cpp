/*
 * Drives the mailing-log window. Log entries become table rows with the newest sorted entry on
 * top, and each row gets its cell text. The selection is kept across log changes, actions are
 * enabled by the selected entry, and that entry's commands run from here: tracking, status and
 * void changes, single and file-driven electronic refunds, archive and restore to property-list
 * files, and label-archive lookups. mailingLogWillChange snapshots the selected entry, its sorted
 * index and the log's display revision before the log changes. reloadTable, run on the did-change
 * notification, uses that snapshot to select a row again. Every selection change ends in
 * tableViewSelectionDidChange, which refreshes the preview text and the host's status menu.
 */
#include "mailinglog/window/QVMailingLogController.h"

#include "mailinglog/LogEntryTexts.h"
#include "mailinglog/QVMailingLogExportController.h"
#include "mailinglog/window/QVBatchTrackController.h"
#include "mailinglog/window/QVMailingLogWindowServices.h"
#include "model/QVLabelArchive.h"
#include "model/QVModelDefaultsKeys.h"
#include "model/QVShipment.h"
#include "model/StringAdditions.h"
#include "platform/ConsoleLines.h"
#include "platform/Decimal.h"
#include "platform/Dialogs.h"
#include "platform/GTMHTTPFetcher.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "rates/QVShipmentLabelFields.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClass.h"
#include "services/LabelServerXML.h"
#include "services/PurchaseSettlement.h"
#include "services/QVBRKLabelServerCommandCenter.h"
#include "services/QVServicesDefaultsKeys.h"
#include "services/QVShipmentRHOExtras.h"
#include "services/usps/QVUSPSCommandCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QtDebug>

namespace {

// Upper bound, in seconds, on how long before now a piece may have been printed and still be
// refunded electronically.
constexpr qint64 kRefundAgeSeconds = 2592000;

// One table column: the shipment dictionary key that supplies its value, and the header title
// shown for it.
struct Column {
    QString identifier;
    QString title;
};

// The list order is the default column order. Its size is what discardForeignColumnLayout compares
// a saved layout against, so adding or removing an entry here discards every saved layout once.
const QList<Column> &columns()
{
    static const QList<Column> list = {
        {QVShipmentDeliveryStatusKey, QStringLiteral("Status")},
        {QVShipmentPrintDateKey, QStringLiteral("Printed")},
        {QVShipmentToAddressKey, QStringLiteral("Recipient")},
        {QVUSPSShipmentRateClassKey, QStringLiteral("Class")},
        {QVUSPSShipmentPICKey, QStringLiteral("Tracking Number")},
        {QVShipmentPriceKey, QStringLiteral("Total")},
        {QVShipmentWeightNumberKey, QStringLiteral("Weight")},
        {QVUSPSShipmentConfirmationServiceKey, QStringLiteral("Services")},
        {QVShipmentDescriptionKey, QStringLiteral("Description")},
        {QVShipmentShipDateKey, QStringLiteral("Ship Date")},
        {QVShipmentInvoiceNumberKey, QStringLiteral("Invoice")},
        {QVShipmentCostCenterKey, QStringLiteral("Cost Center")},
        {QVUSPSShipmentPostageKey, QStringLiteral("Postage")},
        {QVUSPSShipmentInsurancePriceKey, QStringLiteral("Insurance")},
        {QVShipmentValueKey, QStringLiteral("Value")},
        {QVUSPSShipmentZoneKey, QStringLiteral("Zone")},
        {QVUSPSShipmentSizeKey, QStringLiteral("Size")},
        {QVUSPSShipmentCustomsBarcodeNumberKey, QStringLiteral("Customs Number")},
        {QVUSPSShipmentConfirmKey, QStringLiteral("Confirmation")},
        {QVUSPSShipmentRHOPieceCountKey, QStringLiteral("Piece")},
        {QVUSPSShipmentRHOBalanceKey, QStringLiteral("Balance")},
        {QVUSPSShipmentRHOWebStoreNameKey, QStringLiteral("Web Store")},
    };
    return list;
}

// A missing key yields an invalid QVariant, whose toString is empty, so callers test for absence
// with isEmpty.
QString text(const QVShipment &shipment, const QString &key) { return shipment.objectForKey(key).toString(); }

// The transaction type, read only when the postage-enabled flag is on.
QString enabledType(const QVShipment &shipment)
{
    if (!shipment.objectForKey(QVUSPSShipmentPostageEnabledKey).toBool())
        return {};
    return text(shipment, QVUSPSShipmentRHOTransactionTypeKey);
}

// The tracking id: the PIC, else the customs barcode number.
QString trackingID(const QVShipment &shipment)
{
    const QString pic = text(shipment, QVUSPSShipmentPICKey);
    return pic.isEmpty() ? text(shipment, QVUSPSShipmentCustomsBarcodeNumberKey) : pic;
}

// Removes every whitespace character, not just the ends: "AB 12 CD" becomes "AB12CD".
QString withoutWhiteSpace(QString value)
{
    static const QRegularExpression space(QStringLiteral("\\s"));
    return value.remove(space);
}

// A missing or non-numeric piece count gives 0. Refund code reads 0 as "no piece to refund".
qint64 pieceCount(const QVShipment &shipment)
{
    bool ok = false;
    const qint64 count = shipment.objectForKey(QVUSPSShipmentRHOPieceCountKey).toLongLong(&ok);
    return ok ? count : 0;
}

// A setting that is absent or only whitespace falls back to the built-in site.
QString siteSetting(const QString &key, const QString &builtIn)
{
    const QString value = UserDefaults::standardUserDefaults().stringForKey(key).trimmed();
    return value.isEmpty() ? builtIn : value;
}

// "https://<site><path>?<key>=<value>", the value percent-encoded. The site
// setting is a host or a host and port ("127.0.0.1:8443"), so the address is
// built as text (a URL's host alone takes no port).
QUrl pageURL(const QString &site, const QString &path, const QString &key, const QString &value)
{
    // In strict mode, text that does not parse as a URL gives an invalid QUrl rather than a
    // guessed one.
    return QUrl(
        QStringLiteral("https://%1%2?%3=%4").arg(site, path, key, QString::fromLatin1(QUrl::toPercentEncoding(value))),
        QUrl::StrictMode);
}

// One OK button, which is also the cancel answer, so every way of closing the alert ends the same
// way; the answer is ignored.
void showAlert(const QString &message, const QString &informative)
{
    Alert alert = alertWithText(message, informative);
    alert.buttons = {{QStringLiteral("OK"), 1}};
    alert.cancelAnswer = 1;
    runAlert(alert);
}

} // namespace

// A null argument selects the shared log. Members still test m_log before using it wherever they
// need it.
QVMailingLogController::QVMailingLogController(QVMailingLog *log) : m_log(log ? log : QVMailingLog::sharedMailingLog())
{}

QVMailingLogController::~QVMailingLogController() = default;

// ---- Columns -------------------------------------------------------------------

QStringList QVMailingLogController::columnIdentifiers()
{
    // Identifiers come out in columns() order, which is the table's default column order.
    QStringList list;
    for (const Column &column : columns())
        list << column.identifier;
    return list;
}

QString QVMailingLogController::columnTitle(const QString &identifier)
{
    // An unknown identifier gets an empty title.
    for (const Column &column : columns())
        if (column.identifier == identifier)
            return column.title;
    return {};
}

// A saved layout is dropped only when it is a list whose length differs from the current column
// count; any other stored type is left alone. Returns true only when it removed something.
bool QVMailingLogController::discardForeignColumnLayout()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QVariant saved = defaults.objectForKey(QVMailingLogTableColumnsDefaultsKey);
    if (saved.typeId() != QMetaType::QVariantList && saved.typeId() != QMetaType::QStringList)
        return false;
    if (saved.toList().size() == columns().size())
        return false;
    defaults.removeObjectForKey(QVMailingLogTableColumnsDefaultsKey);
    return true;
}

// ---- Set-up --------------------------------------------------------------------

void QVMailingLogController::windowDidLoad()
{
    // Runs before the first row is shown, so a stale layout never reaches the table.
    discardForeignColumnLayout();
    if (m_log) {
        // Starts on the top row, which is the last sorted entry, or with no selection when the log
        // is empty.
        m_selectedRow.reset();
        if (numberOfRows() > 0)
            m_selectedRow = 0;
        m_wantsFront = true;
        // Builds the preview and status menu for the initial selection before the observers are
        // added.
        tableViewSelectionDidChange();
        // The lambdas capture this, so the observer tokens are held in members for as long as the
        // controller lives.
        m_willChange = NotificationCenter::defaultCenter().addObserver(
            QVMailingLogWillChangeNotification, NotificationObject(m_log),
            [this](const Notification &) { mailingLogWillChange(); });
        m_didChange = NotificationCenter::defaultCenter().addObserver(
            QVMailingLogDidChangeNotification, NotificationObject(m_log),
            [this](const Notification &) { mailingLogChanged(); });
    }
    // Runs even without a log, so the count label then reads zero items.
    updateLogCount();
}

// ---- Table ---------------------------------------------------------------------

qsizetype QVMailingLogController::numberOfRows() const { return m_log ? m_log->itemsInDisplayLog() : 0; }

// Rows run opposite to the sorted order: with 5 entries, row 0 maps to sorted index 4 and row 4 to
// sorted index 0. An out-of-range row gives null.
std::shared_ptr<QVShipment> QVMailingLogController::shipmentAtRow(qsizetype row) const
{
    const qsizetype count = numberOfRows();
    if (row < 0 || row >= count)
        return nullptr;
    return m_log->shipmentAtSortedIndex(count - 1 - row);
}

// The status column shows an image name rather than the stored status text; every other column
// goes through objectValueForShipment.
QVariant QVMailingLogController::objectValue(const QString &column, qsizetype row) const
{
    const std::shared_ptr<QVShipment> shipment = shipmentAtRow(row);
    if (!shipment)
        return {};
    if (column == QVShipmentDeliveryStatusKey)
        return statusImageName(*shipment);
    return objectValueForShipment(*shipment, column);
}

// Weights are tested in tenths of an ounce first. 35 gives "3.5 oz", and a whole multiple of 160
// gives pounds (320 gives "2 lb"). Anything else falls back to the stored number and unit, or to
// empty text when no number is stored.
QString QVMailingLogController::weightText(const QVShipment &shipment)
{
    const int tenths = weightInTenthOunces(shipment);
    if (tenths == 35)
        return QStringLiteral("3.5 oz");
    if (tenths > 0 && tenths % 160 == 0)
        return QStringLiteral("%1 lb").arg(tenths / 160);
    const QVariant number = shipment.objectForKey(QVShipmentWeightNumberKey);
    if (number.isNull() || !number.isValid())
        return {};
    return QStringLiteral("%1 %2").arg(number.toString(), text(shipment, QVShipmentWeightUnitKey));
}

// The transaction type is read directly here, not through enabledType. Correction and purchase
// entries show "purchase" even when postage-enabled is off. That test comes before the void flag,
// and void comes before the delivery status.
QString QVMailingLogController::statusImageName(const QVShipment &shipment)
{
    const QString storedType = text(shipment, QVUSPSShipmentRHOTransactionTypeKey);
    if (storedType == QVUSPSShipmentRHOCorrectionTransaction || storedType == QVUSPSShipmentRHOPurchaseTransaction)
        return QStringLiteral("purchase");
    if (shipment.objectForKey(QVShipmentVoidKey).toBool())
        return QStringLiteral("voided");
    const QString status = text(shipment, QVShipmentDeliveryStatusKey);
    if (status == QVShipmentUndeliveredStatus)
        return QStringLiteral("undelivered");
    if (status == QVShipmentDeliveredStatus)
        return QStringLiteral("delivered");
    if (status == QVShipmentDeliveryExceptionStatus)
        return QStringLiteral("deliveryexception");
    return QStringLiteral("empty");
}

// Column rules are tested in order, and the first match returns. Columns without a rule return
// their raw stored value.
QVariant QVMailingLogController::objectValueForShipment(const QVShipment &shipment, const QString &column)
{
    // Empty unless postage-enabled is on, so every type-based rule below applies only to such
    // entries.
    const QString type = enabledType(shipment);
    if (column == QVShipmentToAddressKey) {
        // Purchase entries have no recipient. Reply postage shows the from address because that is
        // where the piece is addressed.
        if (type == QVUSPSShipmentRHOPurchaseTransaction)
            return QString();
        return shipment.isReplyPostage() ? shipment.fromAddress().formattedAddressOnOneLine()
                                         : shipment.toAddress().formattedAddressOnOneLine();
    }
    if (column == QVShipmentDescriptionKey) {
        if (type == QVUSPSShipmentRHOTessaroTransaction) {
            // The plural "s" is added only from 2 upward: 1 gives "1 … Print", 3 gives "3 …
            // Prints".
            const qint64 count = shipment.objectForKey(QVUSPSShipmentRHOTessaroCountKey).toLongLong();
            return QStringLiteral("%1 Zevavored Azozudu Print%2")
                .arg(count)
                .arg(count >= 2 ? QStringLiteral("s") : QString());
        }
        return text(shipment, QVShipmentDescriptionKey);
    }
    if (column == QVUSPSShipmentRateClassKey) {
        // Any enabled transaction type other than stamp shows the type itself as its class; the
        // Tessaro type gets a fixed display text instead.
        if (!type.isEmpty() && type != QVUSPSShipmentRHOStampTransaction)
            return type == QVUSPSShipmentRHOTessaroTransaction ? QStringLiteral("Zevavored Azozudu") : type;
        const QString rateClass = text(shipment, QVUSPSShipmentRateClassKey);
        if (!shipment.isDomestic())
            return QVUSPSIntlRateClass::casualNameForRateClassName(rateClass);
        // The display names are the same in every rate year.
        const QString name = QVUSPSRateClass::casualNameForRateClassName(rateClass);
        // The "Reply " prefix is added only when a display name was found, so an unknown class
        // stays empty.
        return shipment.isReplyPostage() && !name.isEmpty() ? QStringLiteral("Reply ") + name : name;
    }
    if (column == QVUSPSShipmentPICKey) {
        // A label whose request got no reply holds no number: the label
        // server never said which it was.
        if (text(shipment, QVShipmentDeliveryStatusKey) == PurchaseOutcomeUnknownStatus &&
            text(shipment, QVUSPSShipmentPICKey).isEmpty() &&
            text(shipment, QVUSPSShipmentCustomsBarcodeNumberKey).isEmpty())
            return QStringLiteral("Not known");
        // A void (refunded) piece keeps showing its number: the row still
        // stands for that piece, as its details do.
        if (!isTrackableUsingUSPS(shipment)) {
            // A piece that is untrackable and not void shows no number.
            if (!shipment.objectForKey(QVShipmentVoidKey).toBool())
                return QString();
            // The void flag is dropped from a copy so it alone does not hide the number. A piece
            // untrackable for another reason still shows nothing.
            QVShipment unvoided(shipment.dictionary());
            unvoided.mutableDictionary().remove(QVShipmentVoidKey);
            if (!isTrackableUsingUSPS(unvoided))
                return QString();
        }
        const QString pic = text(shipment, QVUSPSShipmentPICKey);
        // The PIC is shown in its log formatting; the customs barcode number is used only when
        // there is no PIC.
        if (!pic.isEmpty())
            return uspsLogPIC(pic);
        return text(shipment, QVUSPSShipmentCustomsBarcodeNumberKey);
    }
    if (column == QVShipmentPriceKey)
        return QVariant::fromValue(shipment.totalPrice());
    if (column == QVUSPSShipmentConfirmationServiceKey) {
        QStringList names;
        const QVariant confirmation = shipment.objectForKey(QVUSPSShipmentConfirmationServiceKey);
        // The confirmation service counts only when it is stored as a string, and optional
        // services only when they are a list. Non-matching types are skipped rather than
        // converted.
        if (confirmation.typeId() == QMetaType::QString)
            names << QVUSPSRateClass::casualNameForServiceName(confirmation.toString());
        const QVariant optional = shipment.objectForKey(QVUSPSShipmentOptionalServicesKey);
        if (optional.typeId() == QMetaType::QVariantList || optional.typeId() == QMetaType::QStringList)
            for (const QVariant &service : optional.toList())
                names << QVUSPSRateClass::casualNameForServiceName(service.toString());
        // Services without a display name map to empty strings and are dropped before joining, so
        // there are no ", ," gaps.
        names.removeAll(QString());
        return names.join(QStringLiteral(", "));
    }
    if (column == QVShipmentWeightNumberKey)
        return weightText(shipment);
    const QVariant value = shipment.objectForKey(column);
    // An absent key shows as an empty string rather than an invalid value.
    return value.isValid() ? value : QVariant(QString());
}

// ---- Selection -------------------------------------------------------------------

void QVMailingLogController::selectRow(std::optional<qsizetype> row)
{
    // From here on, reloadTable follows the selected entry instead of keeping the row position.
    m_selectionChangedManually = true;
    // A row out of range clears the selection instead of keeping the old one.
    if (row && (*row < 0 || *row >= numberOfRows()))
        row.reset();
    m_selectedRow = row;
    tableViewSelectionDidChange();
}

qsizetype QVMailingLogController::mailingLogIndexForCurrentlySelectedRow() const
{
    const qsizetype count = numberOfRows();
    // Converts the display row back to a sorted index. With no selection it returns count, which
    // is out of range, so highlightRow later selects nothing.
    return m_selectedRow ? count - 1 - *m_selectedRow : count;
}

std::shared_ptr<QVShipment> QVMailingLogController::shipmentAtCurrentlySelectedRow() const
{
    return m_selectedRow ? shipmentAtRow(*m_selectedRow) : nullptr;
}

void QVMailingLogController::highlightRow(quint64 displayIndex, bool makeFirstResponder)
{
    const qsizetype count = numberOfRows();
    // displayIndex is a sorted index, not a row. One at or past the count leaves the selection
    // unchanged.
    if (displayIndex >= quint64(count))
        return;
    // With 5 entries, sorted index 1 becomes row 3.
    m_selectedRow = count - 1 - qsizetype(displayIndex);
    if (makeFirstResponder)
        m_wantsFront = true;
}

// Reads and clears the front request, so each request is answered only once.
bool QVMailingLogController::takeWantsFront()
{
    const bool wants = m_wantsFront;
    m_wantsFront = false;
    return wants;
}

void QVMailingLogController::tableViewSelectionDidChange()
{
    const std::shared_ptr<QVShipment> shipment = shipmentAtCurrentlySelectedRow();
    // No selection gives an empty preview. The status menu is updated in both cases.
    m_previewText = shipment ? alignedEntryText(logEntryText(*shipment)) : QString();
    updateStatusMenu();
}

QString QVMailingLogController::alignedEntryText(const QString &entryText)
{
    // The entry's text pads each label with as many tabs as a proportional
    // font needs; the details pane shows it in a fixed-width font, where the
    // same tabs leave short labels ("Account:", "Type:", "Balance:") one stop
    // right of the others. Its values all start in one column: the widest
    // label's width and two spaces. A line that starts with tabs continues
    // the value above it (an address's further lines).
    QStringList lines = entryText.split(QLatin1Char('\n'));
    // Example: with "Type:\t\tX" (tab at 5) and "Recipient:\tY" (tab at 10), column becomes 10 and
    // then 12. "Type:" is padded to 12 characters and followed by "X". A continuation line "\t\tZ"
    // is not counted (tab 0), but it is padded to 12 spaces, so Z lines up under the values.
    qsizetype column = 0;
    for (const QString &line : std::as_const(lines)) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0)
            column = std::max(column, tab);
    }
    // No labelled line at all returns the text unchanged, tabs included.
    if (column == 0)
        return entryText;
    column += 2;
    for (QString &line : lines) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Lines without a tab, such as headings, are kept as they are.
        if (tab < 0)
            continue;
        qsizetype end = tab;
        // Every tab in the first run is swallowed; tabs later in the line stay.
        while (end < line.size() && line.at(end) == QLatin1Char('\t'))
            ++end;
        line = line.left(tab).leftJustified(column, QLatin1Char(' ')) + line.mid(end);
    }
    return lines.join(QLatin1Char('\n'));
}

void QVMailingLogController::updateLogCount()
{
    const qsizetype count = numberOfRows();
    // Only counts above one take the plural: "3 items."
    m_logCountText = QStringLiteral("%1 item%2.").arg(count).arg(count > 1 ? QStringLiteral("s") : QString());
}

void QVMailingLogController::updateStatusMenu()
{
    // Starts with no tag, so an entry without a known status, or no selection, shows no checked
    // item.
    m_statusMenuTag.reset();
    if (const std::shared_ptr<QVShipment> shipment = shipmentAtCurrentlySelectedRow()) {
        const QString status = text(*shipment, QVShipmentDeliveryStatusKey);
        // Void wins over the delivery status. A voided delivered piece shows the void item.
        if (shipment->objectForKey(QVShipmentVoidKey).toBool())
            m_statusMenuTag = VoidTag;
        else if (status == QVShipmentDeliveredStatus)
            m_statusMenuTag = DeliveredTag;
        else if (status == QVShipmentUndeliveredStatus)
            m_statusMenuTag = UndeliveredTag;
        else if (status == QVShipmentDeliveryExceptionStatus)
            m_statusMenuTag = DeliveryExceptionTag;
    }
    // The host receives the state even when it is empty, which clears any earlier check mark.
    printFlowHost()->setShipmentStatusMenuState(m_statusMenuTag);
}

void QVMailingLogController::mailingLogWillChange()
{
    // This snapshot must be taken before the log changes. Afterwards the selected row may point at
    // another entry.
    m_selectedShipment = shipmentAtCurrentlySelectedRow();
    m_selectedIndex = quint64(mailingLogIndexForCurrentlySelectedRow());
    // The revision lets displayIndexOfSelectedShipment check that only one insertion happened
    // since this point.
    m_revisionAtWillChange = m_log ? m_log->displayRevision() : 0;
}

void QVMailingLogController::mailingLogChanged() { reloadTable(); }

// Callers must have a log and a remembered shipment. Without a single matching insertion, the
// entry is searched for again in the log.
quint64 QVMailingLogController::displayIndexOfSelectedShipment() const
{
    const std::optional<QVMailingLog::DisplayInsertion> insertion = m_log->lastDisplayInsertion();
    // The fast path is used only when the last insertion spans exactly from the remembered
    // revision to the current one.
    if (!insertion || insertion->from != m_revisionAtWillChange || insertion->to != m_log->displayRevision())
        return m_log->sortedIndexForShipment(m_selectedShipment.get());
    // One entry came into the display since the change began (a piece
    // appended): the remembered entry is one further on when the new one
    // went before it, unless the new one equals it.
    if (!insertion->index)
        return m_selectedIndex;
    // Example: the remembered entry sat at sorted index 3. An insertion at 5 leaves it at 3; one
    // at 1 moves it to 4, unless the entry added at 1 equals it, in which case 1 is returned.
    const auto at = quint64(*insertion->index);
    if (at > m_selectedIndex)
        return m_selectedIndex;
    const std::shared_ptr<QVShipment> added = m_log->shipmentAtSortedIndex(*insertion->index);
    return added && added->isEqualToShipment(*m_selectedShipment) ? at : m_selectedIndex + 1;
}

void QVMailingLogController::reloadTable()
{
    // Without a log there is nothing to reselect, and the reload handler is not called.
    if (!m_log)
        return;
    // Until the user selected a row or filtered, the remembered display
    // index is kept; from then on the entry itself is followed.
    quint64 index = m_selectedIndex;
    // A search that finds nothing keeps the remembered index rather than clearing the selection.
    if (m_selectionChangedManually && m_selectedShipment) {
        const quint64 found = displayIndexOfSelectedShipment();
        if (found != QVMailingLogNotFound)
            index = found;
    }
    // Clearing first means an index now out of range ends with no selection instead of a stale
    // row.
    m_selectedRow.reset();
    // false: a reload must not pull the table to the front.
    highlightRow(index, false);
    tableViewSelectionDidChange();
    updateLogCount();
    // The handler, when set, redraws the table after the selection is settled.
    if (m_reloadHandler)
        m_reloadHandler();
}

// ---- Enabling ----------------------------------------------------------------------

bool QVMailingLogController::validateAction(Action action) const
{
    // The type is enabledType, so type tests below only see transactions on entries with
    // postage-enabled on.
    const std::shared_ptr<QVShipment> entry = shipmentAtCurrentlySelectedRow();
    const QString type = entry ? enabledType(*entry) : QString();
    switch (action) {
    case Action::Details:
        return entry != nullptr;
    case Action::CheckStatus:
        // Tracking is offered when either tracking path accepts the entry.
        return entry && (isTrackableUsingUSPS(*entry) || isTrackableUsingTolvane(*entry));
    case Action::DateCorrect:
    case Action::PostageCorrect:
        // Corrections need postage-enabled on and are not offered for purchase transactions.
        return entry && entry->objectForKey(QVUSPSShipmentPostageEnabledKey).toBool() &&
            type != QVUSPSShipmentRHOPurchaseTransaction;
    case Action::PrintMailingRecord:
        return entry && !trackingID(*entry).isEmpty();
    case Action::ElectronicRefund:
        return entry && isEligbileForRefund(*entry);
    case Action::Reprint:
        return entry && isEligbileForReprint(*entry);
    case Action::BatchTrack:
        // Batch tracking works on the whole log, so it needs no selection.
        return m_log != nullptr;
    case Action::ChangeShipmentStatus:
    case Action::DuplicateShipment:
    case Action::EmailNotification:
        return entry && type != QVUSPSShipmentRHOPurchaseTransaction;
    case Action::MarkShipmentAsVoid:
    case Action::Other:
        return true;
    }
    return true;
}

// ---- Searching and sorting -------------------------------------------------------------

void QVMailingLogController::filter(const QString &filterText)
{
    if (!m_log)
        return;
    // Filtering changes which entries are shown, so the entry is followed from now on. The
    // snapshot is taken before the log filters.
    m_selectionChangedManually = true;
    mailingLogWillChange();
    m_log->filterWithString(filterText);
}

void QVMailingLogController::windowDidClose()
{
    // Closing the window clears the log's stored search texts.
    if (m_log)
        m_log->forgetSearchTexts();
}

bool QVMailingLogController::findName(const QString &name)
{
    if (name.isEmpty() || !m_log)
        return false;
    // The log keeps where the last match was, so repeated calls step through the matches.
    const quint64 index = m_log->findNextMatchingName(name);
    if (index == QVMailingLogNotFound)
        return false;
    // Uses the default of makeFirstResponder, so the table may ask to come to the front.
    highlightRow(index);
    tableViewSelectionDidChange();
    return true;
}

void QVMailingLogController::sortByColumn(const QString &column)
{
    if (!m_log)
        return;
    // Held as a shared pointer, so the entry can be found again after the sort reorders the log.
    const std::shared_ptr<QVShipment> selected = shipmentAtCurrentlySelectedRow();
    // Sorting posts a change; the entry is found again below.
    const bool manual = m_selectionChangedManually;
    // Set only during the sort, so a reload that the sort triggers follows the entry. It is then
    // restored, so sorting alone does not change later reload behaviour.
    m_selectionChangedManually = true;
    mailingLogWillChange();
    m_log->sortUsingShipmentKey(column);
    m_selectionChangedManually = manual;
    if (selected) {
        // The entry is found again after sorting and its new sorted index selected. If it is not
        // found, whatever selection the reload left stays.
        const quint64 index = m_log->sortedIndexForShipment(selected.get());
        if (index != QVMailingLogNotFound) {
            m_selectedRow.reset();
            highlightRow(index, false);
        }
    }
    tableViewSelectionDidChange();
    if (m_reloadHandler)
        m_reloadHandler();
}

void QVMailingLogController::doubleClickHeader(const QString &column)
{
    if (!m_log)
        return;
    // Unlike sortByColumn, this does not set the manual flag, so the reload keeps the remembered
    // position unless the user already changed the selection.
    mailingLogWillChange();
    m_log->sortUsingShipmentKey(column);
}

// ---- Entry actions ---------------------------------------------------------------------

std::optional<int> QVMailingLogController::details()
{
    const std::shared_ptr<QVShipment> entry = shipmentAtCurrentlySelectedRow();
    if (!entry)
        return std::nullopt;
    // An open details window whose shipment compares equal to the selection is reused rather than
    // opened twice. Its id is returned.
    for (auto it = m_logEntryWindows.cbegin(); it != m_logEntryWindows.cend(); ++it)
        if (*it.value() == *entry)
            return it.key();
    // Ids come from a counter that only increases, so a closed window's id is not handed out
    // again.
    const int window = m_nextWindow++;
    m_logEntryWindows.insert(window, entry);
    return window;
}

void QVMailingLogController::detailsWindowClosed(int window) { m_logEntryWindows.remove(window); }

// An unknown or closed id gives null.
std::shared_ptr<QVShipment> QVMailingLogController::detailsShipment(int window) const
{
    return m_logEntryWindows.value(window);
}

void QVMailingLogController::emailNotification()
{
    if (const std::shared_ptr<QVShipment> entry = shipmentAtCurrentlySelectedRow())
        sendEmailNotification(*entry);
}

void QVMailingLogController::duplicateShipment()
{
    const std::shared_ptr<QVShipment> entry = shipmentAtCurrentlySelectedRow();
    if (!entry)
        return;
    // The copy is made by the main window, from the recipient's address, email and phone only.
    const std::shared_ptr<QVMainWindowHost> mainWindow = mainWindowHost();
    if (!mainWindow) {
        qWarning().noquote() << "The main window is not there to take the duplicate.";
        return;
    }
    const QVAddress to = entry->toAddress();
    mainWindow->newPackageWithAddressString(to.formattedAddress(), to.email(), to.phone(), true);
    mainWindow->showMasterWindow();
}

void QVMailingLogController::dateCorrect() { printFlowHost()->showDateCorrectionSheet(); }

void QVMailingLogController::postageCorrect()
{
    if (const std::shared_ptr<QVShipment> entry = shipmentAtCurrentlySelectedRow())
        printFlowHost()->showPostageCorrectionSheetForShipment(*entry);
}

// Created on first use and bound to the log held at that moment.
QVMailingLogExportController &QVMailingLogController::exportController()
{
    if (!m_exportController)
        m_exportController = std::make_unique<QVMailingLogExportController>(m_log);
    return *m_exportController;
}

// Created lazily like the export controller and shares the same log.
QVBatchTrackController &QVMailingLogController::batchTrackController()
{
    if (!m_batchTrackController)
        m_batchTrackController = std::make_unique<QVBatchTrackController>(m_log);
    return *m_batchTrackController;
}

// ---- Archive and restore ------------------------------------------------------------------

void QVMailingLogController::prepareArchive(const QDateTime &now)
{
    // Proposes a range. It starts at midnight of the oldest entry's date, or of today when there
    // are no entries.
    const std::optional<QDateTime> oldest = m_log ? m_log->oldestDate() : std::nullopt;
    m_archiveBegin = QDateTime(oldest ? oldest->date() : now.date(), QTime(0, 0));
    // The end is two months back from now. If that falls before the begin date, the end is now
    // instead. For a log whose oldest entry is three weeks old, the range is from that day's
    // midnight to now.
    QDateTime end = now.addMonths(-2);
    if (end.date() < m_archiveBegin.date())
        end = now;
    m_archiveEnd = end;
}

void QVMailingLogController::setArchiveDates(const QDateTime &begin, const QDateTime &end)
{
    m_archiveBegin = begin;
    m_archiveEnd = end;
}

bool QVMailingLogController::archive()
{
    if (!m_log)
        return false;
    SavePanel panel;
    panel.title = QStringLiteral("Archive Mailing Log");
    panel.allowedExtensions = {QStringLiteral("plist")};
    // A cancelled panel returns false without touching the log.
    const std::optional<QString> path = runSavePanel(panel);
    if (!path)
        return false;
    const std::shared_ptr<QVPrintFlowHost> host = printFlowHost();
    host->setProgressTextString(QStringLiteral("Archiving Mailing Log") + horizontalEllipsisString());
    QString error;
    // The first pass, with the flag false, only produces the archive's bytes. The log is rewritten
    // by the second pass, which runs only after the file is committed.
    const std::optional<QByteArray> data = m_log->dataValueWithBeginDate(m_archiveBegin, m_archiveEnd, false, &error);
    bool written = false;
    if (data) {
        QSaveFile file(*path);
        // QSaveFile writes to a temporary file and replaces the target only on commit. A short
        // write skips the commit, so an existing file at the path stays unchanged.
        written = file.open(QIODevice::WriteOnly) && file.write(*data) == data->size() && file.commit();
        if (!written)
            error = file.errorString();
    }
    host->hideProgressPanel();
    // The second pass reuses error, so its message is the one shown when it fails.
    if (written && m_log->dataValueWithBeginDate(m_archiveBegin, m_archiveEnd, true, &error))
        return true;
    if (written) {
        // The archive file is there but the log could not be rewritten: the
        // entries stay in the log and the file is a copy.
        showAlert(QStringLiteral("The mailing log could not be saved."), error);
        return false;
    }
    showAlert(QStringLiteral("The archive could not be written."), error);
    return false;
}

bool QVMailingLogController::restoreLog()
{
    if (!m_log)
        return false;
    OpenPanelWithChoices panel;
    panel.panel.allowedExtensions = {QStringLiteral("plist")};
    panel.choices = {PanelChoice{QStringLiteral("Restore"),
                                 {QStringLiteral("Add to the current log"), QStringLiteral("Replace the current log")},
                                 0}};
    const std::optional<OpenPanelResult> result = runOpenPanelWithChoices(panel);
    if (!result)
        return false;
    // "Add to the current log" (choice 0), or a result without choices, prepends the archive. Only
    // choice 1 replaces the log.
    const bool prepend = result->choices.isEmpty() || result->choices.first().selected == 0;
    QFile file(result->path);
    QString error;
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    // Checks both open failure and a read error. An empty file passes and goes on to
    // restoreFromData.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        // Nothing is known of the file's content: say why it was not read.
        showAlert(QStringLiteral("Restore Failed."),
                  QStringLiteral("The file \u201c%1\u201d could not be read: %2.")
                      .arg(QFileInfo(result->path).fileName(), file.errorString()));
        return false;
    }
    bool notSaved = false;
    // notSaved tells a log-write failure apart from data that is not an archive, and each gets its
    // own alert.
    if (m_log->restoreFromData(data, prepend, &error, &notSaved))
        return true;
    if (notSaved) {
        // The file is an archive; the log's own file refused the change.
        showAlert(QStringLiteral("The mailing log could not be saved."),
                  QStringLiteral("Its file could not be written (%1). Nothing was restored; the mailing log is as "
                                 "it was.")
                      .arg(error));
        return false;
    }
    showAlert(QStringLiteral("Restore Failed."),
              QStringLiteral("The file you selected is not a valid mailing log file. Please select a file created "
                             "via the Archive command. Log files that have been exported to text files cannot be "
                             "restored using this method."));
    return false;
}

// ---- Tracking ------------------------------------------------------------------------------

QUrl QVMailingLogController::uspsTrackingPageURL(const QString &trackingNumber)
{
    // The site comes from user defaults or the built-in host. The PIC is formatted for the log,
    // then every space is removed, so the query holds one unbroken number.
    return pageURL(siteSetting(QVUSPSTrackingSiteDefaultsKey, QVUSPSTrackingSiteBuiltIn),
                   QStringLiteral("/go/TrackConfirmAction"), QStringLiteral("qtc_tLabels1"),
                   withoutWhiteSpace(uspsLogPIC(trackingNumber)));
}

QUrl QVMailingLogController::vendorStatusPageURL(const QString &confirmationNumber)
{
    // Same construction as the tracking page, with the vendor site, a different path and a PIC
    // query key.
    return pageURL(siteSetting(QVRHOWebSiteDefaultsKey, QVRHOWebSiteBuiltIn), QStringLiteral("/Status/"),
                   QStringLiteral("PIC"), withoutWhiteSpace(uspsLogPIC(confirmationNumber)));
}

void QVMailingLogController::checkStatus()
{
    const std::shared_ptr<QVShipment> entry = shipmentAtCurrentlySelectedRow();
    if (!entry)
        return;
    const std::shared_ptr<QVPrintFlowHost> host = printFlowHost();
    // The PIC, or the customs number. When both are empty, only the vendor page is possible.
    const QString id = trackingID(*entry);
    if (id.isEmpty()) {
        const QString confirmation = text(*entry, QVUSPSShipmentConfirmKey);
        // Without a tracking number, only an entry trackable by the vendor and holding a
        // confirmation number opens a page; otherwise nothing happens.
        if (isTrackableUsingTolvane(*entry) && !confirmation.isEmpty())
            host->launchURL(vendorStatusPageURL(confirmation));
        return;
    }

    const std::shared_ptr<QVMailingLogWindowServices> services = mailingLogWindowServices();
    host->setProgressTextString(QStringLiteral("Waiting For Response") + horizontalEllipsisString());
    QString message;
    // Blocks for the reply while the progress panel shows.
    const std::optional<QVariantMap> reply = services->trackResponseForID(id);
    const QVariantMap trackInfo = reply
        ? reply->value(QStringLiteral("TrackResponse")).toMap().value(QStringLiteral("TrackInfo")).toMap()
        : QVariantMap();
    // An error in the reply shows its number and description, separated by a blank line.
    if (reply && trackInfo.contains(QStringLiteral("Error"))) {
        const QVariantMap error = trackInfo.value(QStringLiteral("Error")).toMap();
        message = QStringLiteral("%1\n\n%2")
                      .arg(error.value(QStringLiteral("Number")).toString(),
                           error.value(QStringLiteral("Description")).toString());
    } else if (reply && !trackInfo.isEmpty()) {
        const QVariant summary = trackInfo.value(QStringLiteral("TrackSummary"));
        // The summary is either a dictionary holding an Event or plain text; both become the
        // message.
        message = summary.typeId() == QMetaType::QVariantMap ? summary.toMap().value(QStringLiteral("Event")).toString()
                                                             : summary.toString();
        const QString stored = text(*entry, QVShipmentDeliveryStatusKey);
        // Delivered entries are not asked again. For the others, a second, detailed request
        // decides whether the stored status changes.
        if (stored != QVShipmentDeliveredStatus) {
            const std::optional<QVariantMap> detailed = services->trackFieldResponseForID(id);
            const QVariantMap detailedInfo = detailed
                ? detailed->value(QStringLiteral("TrackResponse")).toMap().value(QStringLiteral("TrackInfo")).toMap()
                : QVariantMap();
            if (!detailedInfo.isEmpty() && !detailedInfo.contains(QStringLiteral("Error"))) {
                const QString event = detailedInfo.value(QStringLiteral("TrackSummary"))
                                          .toMap()
                                          .value(QStringLiteral("Event"))
                                          .toString();
                const QString status = QVUSPSCommandCenter::deliveryStatusForTrackEvent(event);
                // The log is written only when the mapped status differs. The change goes through
                // replaceOrTell, which alerts if the log cannot be saved.
                if (status != stored) {
                    const std::shared_ptr<QVShipment> changed = entry->copy();
                    changed->setObject(status, QVShipmentDeliveryStatusKey);
                    replaceOrTell(*entry, *changed);
                }
            }
        }
    } else if (!reply) {
        // Only a missing reply uses the client's last error description.
        message = services->uspsLastErrorDescription();
    }
    // The results never show as an empty alert, and a reply without the
    // number's tracking information never as the client's last error
    // (another request's).
    if (message.trimmed().isEmpty())
        message = reply ? QStringLiteral("The USPS reply holds no tracking information for %1.").arg(id)
                        : QStringLiteral("The USPS tracking service gave no answer.");
    // The panel stays up through both requests and closes before any alert.
    host->hideProgressPanel();
    // Selects the row whose PIC matches the id, since the replace above may have moved the entry.
    if (const std::optional<qsizetype> index = m_log->sortedIndexForPIC(id))
        highlightRow(quint64(*index));
    tableViewSelectionDidChange();

    Alert alert = alertWithText(QStringLiteral("Track/Confirm Results"), message);
    alert.buttons = {{QStringLiteral("OK"), 1}, {QStringLiteral("Track/Confirm in Browser"), 0}};
    alert.cancelAnswer = 1;
    // Answer 0 is the browser button. OK is 1 and also the cancel answer.
    if (runAlert(alert) == 0)
        host->launchURL(uspsTrackingPageURL(id));
}

// ---- Status and void --------------------------------------------------------------------------

bool QVMailingLogController::replaceOrTell(const QVShipment &oldShipment, const QVShipment &newShipment)
{
    // Returns the log's result. On failure the user is told, and the entry is unchanged.
    if (m_log->replaceShipment(oldShipment, newShipment))
        return true;
    showAlert(QStringLiteral("The mailing log could not be saved."),
              QStringLiteral("The change to the entry was not stored. Check that the support folder can be written "
                             "and try again."));
    return false;
}

void QVMailingLogController::changeShipmentStatus(int tag)
{
    const std::shared_ptr<QVShipment> entry = shipmentAtCurrentlySelectedRow();
    if (!entry)
        return;
    // Changes go to a copy, so the original stays the key the log uses to find the entry.
    const std::shared_ptr<QVShipment> changed = entry->copy();
    switch (tag) {
    // Each delivery status also clears void, so choosing a status un-voids the piece.
    case DeliveredTag:
        changed->setObject(QVShipmentDeliveredStatus, QVShipmentDeliveryStatusKey);
        changed->setObject(false, QVShipmentVoidKey);
        break;
    case UndeliveredTag:
        changed->setObject(QVShipmentUndeliveredStatus, QVShipmentDeliveryStatusKey);
        changed->setObject(false, QVShipmentVoidKey);
        break;
    case DeliveryExceptionTag:
        changed->setObject(QVShipmentDeliveryExceptionStatus, QVShipmentDeliveryStatusKey);
        changed->setObject(false, QVShipmentVoidKey);
        break;
    case VoidTag:
        // Void keeps the stored delivery status; only the flag changes.
        changed->setObject(true, QVShipmentVoidKey);
        break;
    default:
        // Any other tag clears void and leaves the status as it was.
        changed->setObject(false, QVShipmentVoidKey);
        break;
    }
    replaceOrTell(*entry, *changed);
}

void QVMailingLogController::markShipmentAsVoid()
{
    if (const std::shared_ptr<QVShipment> entry = shipmentAtCurrentlySelectedRow())
        setVoidStatus(!entry->objectForKey(QVShipmentVoidKey).toBool(), *entry);
}

bool QVMailingLogController::setVoidStatus(bool flag, const QVShipment &shipment)
{
    const std::shared_ptr<QVShipment> changed = shipment.copy();
    changed->setObject(flag, QVShipmentVoidKey);
    const bool stored = replaceOrTell(shipment, *changed);
    // The web-store sale is reverted whenever a web-store order is voided. The returned value
    // reports only whether the log kept the change.
    if (flag && isTolvaneWebStoreOrder(shipment))
        revertSales(shipment);
    return stored;
}

void QVMailingLogController::revertSales(const QVShipment &shipment)
{
    QString why;
    const std::optional<HttpRequest> request = mailingLogWindowServices()->revertSalesRequest(
        text(shipment, QVUSPSShipmentRHOWebStoreIdKey), trackingID(shipment), &why);
    // Without a request, the reason goes to the console and the void is kept.
    if (!request) {
        // As with a failed fetch, the void stands and the console says why
        // the store was not told.
        qWarning().noquote()
            << QStringLiteral("The web store's sale of %1 was not reverted: %2").arg(trackingID(shipment), why);
        return;
    }
    const std::shared_ptr<GTMHTTPFetcher> fetcher = GTMHTTPFetcher::fetcherWithRequest(*request);
    // The fetch is asynchronous and retried. Its result changes nothing in the log.
    fetcher->setRetryEnabled(true);
    fetcher->beginFetch([](GTMHTTPFetcher &, const QByteArray &data, const std::optional<GTMFetcherError> &error) {
        if (error)
            qWarning().noquote() << error->localizedDescription();
        // The reply body is printed, pretty-formatted as XML, only when the debug-info default is
        // on and the body parses as XML.
        if (!data.isEmpty() && UserDefaults::standardUserDefaults().boolForKey(QVLogDebugInfoDefaultsKey)) {
            if (const std::optional<QVXMLDocument> document = QVXMLDocument::fromData(data))
                writeConsoleDocument(qv_prettyXMLString(*document));
        }
    });
}

// ---- Refunds -------------------------------------------------------------------------------------

bool QVMailingLogController::isEligbileForRefund(const QVShipment &shipment, const QDateTime &now)
{
    (void)now;
    // Void pieces are never refundable. Pieces shipped by BriskoOne are refundable whatever their
    // piece count or type.
    if (shipment.objectForKey(QVShipmentVoidKey).toBool())
        return false;
    if (wasShippedBriskoOne(shipment))
        return true;
    if (pieceCount(shipment) == 0)
        return false;
    // The transaction type is read directly, not through enabledType, and only stamp transactions
    // qualify.
    return text(shipment, QVUSPSShipmentRHOTransactionTypeKey) == QVUSPSShipmentRHOStampTransaction;
}

bool QVMailingLogController::isEligibleForElectronicRefund(const QVShipment &shipment, const QDateTime &now)
{
    if (!isEligbileForRefund(shipment, now))
        return false;
    // BriskoOne pieces skip both the number and the age checks below.
    if (wasShippedBriskoOne(shipment))
        return true;
    // Needs a PIC, a confirmation number, or international discount eligibility.
    if (text(shipment, QVUSPSShipmentPICKey).isEmpty() && text(shipment, QVUSPSShipmentConfirmKey).isEmpty() &&
        !isEligibleForIntlDiscount(shipment))
        return false;
    const QDateTime printed = shipment.objectForKey(QVShipmentPrintDateKey).toDateTime();
    // secsTo is negative for a print in the past. Printed 1000 seconds ago gives -1000, which
    // passes while it stays at or above -kRefundAgeSeconds. A missing or invalid print date fails.
    return printed.isValid() && now.secsTo(printed) >= -kRefundAgeSeconds;
}

void QVMailingLogController::electronicRefund(const QDateTime &now)
{
    const std::shared_ptr<QVShipment> entry = shipmentAtCurrentlySelectedRow();
    if (!entry)
        return;
    // A piece the log marks void was refunded (or voided) already: asking
    // again, here or on the refund page, would ask for its postage twice.
    if (entry->objectForKey(QVShipmentVoidKey).toBool()) {
        showAlert(QStringLiteral("This piece has already been refunded."),
                  QStringLiteral("The mailing log marks this piece void, so its refund is not requested again."));
        return;
    }
    const std::shared_ptr<QVPrintFlowHost> host = printFlowHost();
    // Pieces that cannot be refunded electronically are sent to the host's refund request instead
    // of failing.
    if (!isEligibleForElectronicRefund(*entry, now)) {
        host->launchRefundRequest();
        return;
    }
    const QString extra = isTolvaneWebStoreOrder(*entry)
        ? QStringLiteral("\n\nThis order will also be marked as unshipped in %1.")
              .arg(text(*entry, QVUSPSShipmentRHOWebStoreNameKey))
        : QString();
    Alert confirm = alertWithText(
        QStringLiteral("Electronic Refund Request"),
        QStringLiteral("Electronic Refund Requests should ONLY be used when an item fails to print correctly or will "
                       "be destroyed and NOT mailed.\n\nYou must be absolutely certain that you do not mail the item "
                       "flagged for refund.\n\nThe filing of false, fictitious or fraudulent refund requests for the "
                       "return of U.S. postage is punishable under the criminal laws of the United States. 18 U.S.C. "
                       "\u00A71001") +
            extra);
    confirm.buttons = {{QStringLiteral("Process Refund"), 1}, {QStringLiteral("Cancel"), 0}};
    confirm.cancelAnswer = 0;
    // Only "Process Refund" (1) goes on. Cancel and closing the alert both give 0.
    if (runAlert(confirm) != 1)
        return;

    // Taken before the void is stored, so the piece can be selected again after the log changes.
    const quint64 displayIndex = m_log->sortedIndexForShipment(entry.get());
    const QString number = trackingID(*entry);
    const std::shared_ptr<QVMailingLogWindowServices> services = mailingLogWindowServices();
    if (wasShippedBriskoOne(*entry)) {
        const std::optional<QVXMLDocument> reply = services->electronicRefundTrackingNumber(number);
        if (!reply) {
            showAlert(QStringLiteral("Could not complete transaction."),
                      services->labelServerLastErrorDescription(true));
            return;
        }
        // Approval requires IsApproved to be exactly "YES". Any other value shows the reply's
        // ErrorMsg as the alert title.
        if (qv_stringForAnyPrefixXPath(*reply, QStringLiteral("//*:IsApproved")) != QLatin1String("YES")) {
            showAlert(qv_stringForAnyPrefixXPath(*reply, QStringLiteral("//*:ErrorMsg")), QString());
            return;
        }
    } else {
        // The piece-count path compares RefundStatus after upper-casing, so "approved" also
        // passes. A missing reply uses the label server's last error.
        const std::optional<QVXMLDocument> reply = services->electronicRefundPieceCount(unsigned(pieceCount(*entry)));
        const QString status =
            reply ? qv_stringForAnyPrefixXPath(*reply, QStringLiteral("//*:RefundStatus")).toUpper() : QString();
        if (status != QLatin1String("APPROVED")) {
            const QString message = reply
                ? qv_stringForAnyPrefixXPath(*reply, QStringLiteral("//*:RefundStatusMessage"))
                : services->labelServerLastErrorDescription(false);
            Alert refused = alertWithText(QStringLiteral("Could not complete transaction."), message);
            refused.buttons = {{QStringLiteral("OK"), 1}, {QStringLiteral("Refund in Browser"), 0}};
            refused.cancelAnswer = 1;
            // Answer 0 opens the refund request in the host, as an alternative to the refused
            // electronic request.
            if (runAlert(refused) == 0)
                host->launchRefundRequest();
            return;
        }
    }
    // The void is stored only after approval, and it also reverts a web-store sale.
    setVoidStatus(true, *entry);
    showAlert(QStringLiteral("Electronic Refund Request Accepted"),
              QStringLiteral("Your electronic refund request has been accepted. The postage for this item will be "
                             "refunded to your postage account two weeks after the original printing date."));
    // Only the sorted index captured before the void is used to reselect.
    if (displayIndex != QVMailingLogNotFound) {
        highlightRow(displayIndex);
        tableViewSelectionDidChange();
    }
}

std::optional<QStringList> QVMailingLogController::refundFileLines(const QByteArray &data)
{
    // Stateless, strict UTF-8: any invalid byte sequence makes the whole file rejected (nullopt).
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString textValue = decoder(data);
    if (decoder.hasError())
        return std::nullopt;
    // "\r\n" is tried first, so it counts as one break. Example: "A\r\nB\n\n" splits to A, B, "",
    // and the trailing empties are removed below, leaving A and B.
    static const QRegularExpression terminator(QStringLiteral("\r\n|[\n\r\u2028\u2029\u0085]"));
    // Lines are not trimmed, so a number with stray spaces is looked up with them.
    QStringList lines = textValue.split(terminator);
    // Blank lines at the end name no piece (an editor's final break, or a
    // "\r\n" cut after its "\r").
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void QVMailingLogController::importFlatPICFileForRefunding()
{
    if (!m_log)
        return;
    const std::optional<QString> path = runOpenPanel(OpenPanel{});
    if (!path)
        return;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        showAlert(QStringLiteral("The refund file could not be read."), file.errorString());
        return;
    }
    const std::optional<QStringList> lines = refundFileLines(file.readAll());
    if (!lines) {
        showAlert(QStringLiteral("The refund file could not be read."),
                  QStringLiteral("The file is not UTF-8 text with one tracking number a line."));
        return;
    }

    // Each piece once: lines that find no entry, repeat a piece, name a void
    // piece or one without a piece count are left out before asking.
    QList<qsizetype> pieces;
    QSet<qsizetype> seen;
    int notFound = 0;
    int skipped = 0;
    for (const QString &line : *lines) {
        if (line.isEmpty())
            continue;
        // indexForPIC gives a log index, not a sorted index, so entries are read with
        // shipmentAtIndex.
        const std::optional<qsizetype> index = m_log->indexForPIC(line);
        if (!index) {
            ++notFound;
            continue;
        }
        // The index is marked seen before the void and piece-count checks, so a repeated void
        // piece counts as skipped only once.
        if (seen.contains(*index))
            continue;
        seen.insert(*index);
        const std::shared_ptr<QVShipment> entry = m_log->shipmentAtIndex(*index);
        if (!entry || entry->objectForKey(QVShipmentVoidKey).toBool() || pieceCount(*entry) == 0) {
            ++skipped;
            continue;
        }
        pieces.append(*index);
    }

    int refunded = 0;
    QStringList refusals;
    // With no piece left, no confirmation is asked and the summary is shown directly.
    if (!pieces.isEmpty()) {
        Alert ask = alertWithText(
            QStringLiteral("Refund Postage"),
            QStringLiteral("Ask the postage server to refund %1 piece%2 from the file \"%3\"? Each refunded piece is "
                           "marked void in the mailing log.")
                .arg(pieces.size())
                .arg(pieces.size() > 1 ? QStringLiteral("s") : QString())
                .arg(QFileInfo(*path).fileName()));
        ask.buttons = {{QStringLiteral("Process Refund"), 1}, {QStringLiteral("Cancel"), 0}};
        ask.cancelAnswer = 0;
        // Cancelling returns without the summary, and nothing was refunded.
        if (runAlert(ask) != 1)
            return;
        const std::shared_ptr<QVMailingLogWindowServices> services = mailingLogWindowServices();
        for (const qsizetype index : pieces) {
            // Entries are read again by index; an index that no longer yields an entry is passed
            // over and counted nowhere.
            const std::shared_ptr<QVShipment> entry = m_log->shipmentAtIndex(index);
            if (!entry)
                continue;
            // Each piece is a separate request carrying its own piece count. A refusal leaves that
            // piece un-voided and the loop goes on.
            const QVPostageRefundOutcome outcome = services->postageElectronicRefund(pieceCount(*entry));
            const QString name = uspsLogPIC(trackingID(*entry));
            if (!outcome.accepted) {
                refusals << QStringLiteral("%1: %2").arg(
                    name,
                    outcome.message.isEmpty() ? QStringLiteral("no answer from the postage server") : outcome.message);
                continue;
            }
            ++refunded;
            setVoidStatus(true, *entry);
        }
        // The server credited the refunded pieces: the balance every window
        // shows (and the next print's balance check) is asked anew.
        if (refunded > 0)
            services->refreshPostageStatus();
    }

    // The summary always lists all four tallies, zeros included, with each refusal indented under
    // its count.
    QStringList summary;
    summary << QStringLiteral("Refunded: %1").arg(refunded);
    summary << QStringLiteral("Refused: %1").arg(refusals.size());
    for (const QString &refusal : refusals)
        summary << QStringLiteral("  ") + refusal;
    summary << QStringLiteral("Not found in the log: %1").arg(notFound);
    summary << QStringLiteral("Void or without a piece count: %1").arg(skipped);
    showAlert(QStringLiteral("Refund File"), summary.join(QLatin1Char('\n')));
}

// ---- Label archive ---------------------------------------------------------------------------------

std::optional<QString> QVMailingLogController::fileURLforPersistentShipment(const QVShipment &shipment)
{
    const std::optional<QString> name = labelArchiveFileName(shipment);
    // The name must be a plain file name: not empty, not starting with '.' (which also rules out
    // "." and ".."), and without '/' or NUL. The result therefore always names a file directly
    // inside the archive folder.
    if (!name || name->isEmpty() || name->startsWith(QLatin1Char('.')) || name->contains(QLatin1Char('/')) ||
        name->contains(QChar(0)))
        return std::nullopt;
    const QString folder = printFlowHost()->labelArchiveFolder();
    // No configured archive folder means no path.
    if (folder.isEmpty())
        return std::nullopt;
    // Returns a file path, joined with the folder.
    return QDir(folder).filePath(*name);
}

std::optional<QVariantMap> QVMailingLogController::dictionaryForPersistentShipment(const QVShipment &shipment)
{
    const std::optional<QString> path = fileURLforPersistentShipment(shipment);
    if (!path)
        return std::nullopt;
    const std::optional<QVariant> plist = readPropertyListFile(*path);
    // A file that cannot be read, or whose root is not a dictionary, gives nullopt.
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return plist->toMap();
}
