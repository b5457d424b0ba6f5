/*
 * Runs the batch tracking window: on Track it collects, newest first, the pieces of the log
 * shipped within the chosen days that still need tracking, asks USPS about them a batch at a time,
 * and writes each reply's delivery status back into the log. Each step of a run is a zero-delay
 * timer, so the window stays live between requests and results. processQueue sends a batch,
 * requestFinished reads the reply into a result queue, and processResultQueue stores one result
 * per step before going back to processQueue. stopWork ends a run and advances the run number, so
 * leftover steps or fetch replies of that run do nothing. Every visible change is reported through
 * the changed callback.
 */
#include "mailinglog/window/QVBatchTrackController.h"

#include "mailinglog/QVMailingLog.h"
#include "mailinglog/window/QVMailingLogWindowServices.h"
#include "model/StringAdditions.h"
#include "model/XMLConversion.h"
#include "platform/Dialogs.h"
#include "platform/GTMHTTPFetcher.h"
#include "rates/QVShipmentUSPS.h"
#include "services/usps/QVUSPSCommandCenter.h"

#include <QPointer>
#include <QTimer>
#include <QtDebug>

namespace {}

// Without a log given, the shared log is used; that can be nothing when its file cannot be read,
// and startWork then does nothing.
QVBatchTrackController::QVBatchTrackController(QVMailingLog *log) : m_log(log ? log : QVMailingLog::sharedMailingLog())
{}

QVBatchTrackController::~QVBatchTrackController()
{
    // The callback is dropped first so that the changed() in stopWork reaches no caller while the
    // controller is being destroyed.
    m_changed = nullptr;
    stopWork();
}

void QVBatchTrackController::changed()
{
    if (m_changed)
        m_changed();
}

// ---- The window --------------------------------------------------------------------

void QVBatchTrackController::windowDidLoad(const QDateTime &now)
{
    m_windowOpen = true;
    m_buttonTitle = trackButtonTitle();
    // Each opening starts from the last thirty days, whatever was chosen before.
    m_rangeChoice = LastThirtyDays;
    rangeChange(now);
}

void QVBatchTrackController::windowDidBecomeKey(const QDateTime &now)
{
    // The first activation follows windowDidLoad, which already set the range; later ones move a
    // thirty-day range up to the new now.
    if (m_becameKeyBefore)
        rangeChange(now);
    m_becameKeyBefore = true;
    m_progressText.clear();
    changed();
}

void QVBatchTrackController::windowWillClose()
{
    stopWork();
    m_windowOpen = false;
    changed();
}

void QVBatchTrackController::setRangeChoice(int choice, const QDateTime &now)
{
    // Any choice but DateRange counts as the last thirty days.
    m_rangeChoice = choice == DateRange ? DateRange : LastThirtyDays;
    rangeChange(now);
}

void QVBatchTrackController::rangeChange(const QDateTime &now)
{
    // Example: now on 31 March gives 1 March to 31 March. A chosen date range keeps its dates;
    // only a missing end becomes now.
    if (m_rangeChoice == LastThirtyDays) {
        m_beginDate = now.addDays(-30);
        m_endDate = now;
    } else if (!m_endDate.isValid()) {
        m_endDate = now;
    }
    changed();
}

// ---- The run -------------------------------------------------------------------------

void QVBatchTrackController::trackCancel(const QDateTime &now)
{
    // One button both starts and stops: while a run works it stops it, otherwise the range is
    // brought up to now and a run starts.
    if (m_working) {
        stopWork();
        return;
    }
    rangeChange(now);
    startWork();
}

// Runs the step from the event loop; it is dropped when the controller is gone, the run ended, or
// a new run began (m_run advanced by stopWork), so a stopped run's queued steps never touch the
// next run.
void QVBatchTrackController::schedule(void (QVBatchTrackController::*step)())
{
    const quint64 run = m_run;
    QPointer<QVBatchTrackController> self(this);
    QTimer::singleShot(0, this, [self, run, step]() {
        if (self && self->m_working && self->m_run == run)
            (self.data()->*step)();
    });
}

void QVBatchTrackController::startWork()
{
    // Nothing happens while a run works or without a log.
    if (m_working || !m_log)
        return;
    m_working = true;
    m_buttonTitle = QStringLiteral("Stop");
    m_buttonEnabled = false;
    m_progress = Progress{true, true, 0, double(m_log->itemsInLog()), 0};
    m_progressText = QStringLiteral("Collecting shipments") + horizontalEllipsisString();
    m_requested.clear();
    m_queue.clear();
    m_resultQueue.clear();
    changed();

    const QDate beginDay = m_beginDate.date();
    const QDate endDay = m_endDate.date();
    // Walked newest first, so recent pieces are asked about before old ones; every tenth index
    // reports how far the walk got. Example: with 25 entries, index 19 reports 5 and index 9
    // reports 15.
    for (qsizetype index = m_log->itemsInLog() - 1; index >= 0; --index) {
        const std::shared_ptr<QVShipment> entry = m_log->shipmentAtIndex(index);
        if ((index + 1) % 10 == 0) {
            m_progress.value = double(m_log->itemsInLog() - 1 - index);
            changed();
        }
        if (!entry)
            continue;
        const QDate shipDay = entry->shipCalendarDate().date();
        // Only calendar days count, both ends inclusive: the time of day of the begin and end
        // dates is ignored.
        if (!shipDay.isValid() || shipDay < beginDay || shipDay > endDay)
            continue;
        // The PIC is the number tracked; a piece without one falls back to its customs barcode
        // number.
        QString id = entry->objectForKey(QVUSPSShipmentPICKey).toString();
        if (id.isEmpty())
            id = entry->objectForKey(QVUSPSShipmentCustomsBarcodeNumberKey).toString();
        if (id.isEmpty() || !isTrackableUsingUSPS(*entry))
            continue;
        if (entry->objectForKey(QVShipmentDeliveryStatusKey).toString() == QVShipmentDeliveredStatus)
            continue;
        // Each number is asked for once.
        if (m_requested.contains(id))
            continue;
        m_requested.insert(id);
        m_queue.append(id);
    }

    // With nothing to ask for, the user is told and the run ends without any request.
    if (m_queue.isEmpty()) {
        Alert alert = alertWithText(QStringLiteral("No shipments in that range."),
                                    QStringLiteral("There are no shipments to track/confirm in the specified date "
                                                   "range."));
        alert.buttons = {{QStringLiteral("OK"), 1}};
        alert.cancelAnswer = 1;
        runAlert(alert);
        stopWork();
        return;
    }
    // From here progress counts the queued numbers, and the button is enabled so the run can be
    // stopped.
    m_progress = Progress{false, true, 0, double(m_queue.size()), 0};
    m_buttonEnabled = true;
    changed();
    schedule(&QVBatchTrackController::processQueue);
}

void QVBatchTrackController::processQueue()
{
    // All batches were answered: the run ends and the window is marked closed.
    if (m_queue.isEmpty()) {
        stopWork();
        m_windowOpen = false;
        changed();
        return;
    }
    m_progressText = QStringLiteral("Talking to USPS servers") + horizontalEllipsisString();
    // At most MaximumIDsPerRequest numbers go in one request; the rest wait until this batch's
    // results are stored.
    const QStringList batch = m_queue.mid(0, MaximumIDsPerRequest);
    m_queue.remove(0, batch.size());
    changed();

    const HttpRequest request = mailingLogWindowServices()->trackFieldRequestForIDs(batch);
    // A request that could not be built ends the run, showing only the stopped text.
    if (!request.url.isValid() || request.url.isEmpty() || (request.method == "POST" && request.body.isEmpty())) {
        qWarning().noquote() << "couldn't create URLConnection";
        stopWork();
        return;
    }
    m_currentConnection = GTMHTTPFetcher::fetcherWithRequest(request);
    // The tracking request is built with cookies off: a web store's cookie
    // never goes to the USPS servers.
    m_currentConnection->setCookieStorageMethod(kGTMHTTPFetcherCookieStorageMethodNone);
    const quint64 run = m_run;
    QPointer<QVBatchTrackController> self(this);
    // The reply is ignored when the controller is gone or the run it belongs to was stopped or
    // replaced.
    m_currentConnection->beginFetch(
        [self, run](GTMHTTPFetcher &, const QByteArray &data, const std::optional<GTMFetcherError> &error) {
            if (!self || !self->m_working || self->m_run != run)
                return;
            self->requestFinished(data, error ? error->localizedDescription() : QString());
        });
}

void QVBatchTrackController::fail(const QString &reason)
{
    // stopWork sets its stopped text first; the reason then replaces it.
    stopWork();
    m_progressText = reason;
    changed();
}

void QVBatchTrackController::requestFinished(const QByteArray &data, const QString &error)
{
    m_currentConnection.reset();
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    // Three failures end the run with their text: a transport error, a reply that is not a
    // readable property list, and a reply-wide Error.
    const std::optional<QVariantMap> reply = rho_propertyListFromXMLFormatNoExceptions(data);
    if (!reply) {
        fail(QStringLiteral("The USPS reply could not be read."));
        return;
    }
    if (reply->contains(QStringLiteral("Error"))) {
        const QVariantMap replyError = reply->value(QStringLiteral("Error")).toMap();
        qWarning().noquote() << replyError;
        fail(replyError.value(QStringLiteral("Description")).toString());
        return;
    }
    const QVariant trackInfo = reply->value(QStringLiteral("TrackResponse")).toMap().value(QStringLiteral("TrackInfo"));
    QList<QVariantMap> results;
    // A reply for one number holds TrackInfo as one dictionary, for several as a list; both become
    // a list.
    if (trackInfo.typeId() == QMetaType::QVariantMap)
        results << trackInfo.toMap();
    else
        for (const QVariant &result : trackInfo.toList())
            results << result.toMap();
    m_resultQueue.clear();
    // Reversed so that takeLast handles the results in reply order: [A, B, C] is queued as [C, B,
    // A] and A comes first.
    for (auto it = results.crbegin(); it != results.crend(); ++it)
        m_resultQueue << *it;
    schedule(&QVBatchTrackController::processResultQueue);
}

void QVBatchTrackController::processResultQueue()
{
    if (m_resultQueue.isEmpty()) {
        schedule(&QVBatchTrackController::processQueue);
        return;
    }
    const QVariantMap result = m_resultQueue.takeLast();
    const QString id = result.value(QStringLiteral("ID")).toString();
    // Only numbers this run asked for, in results without their own Error, change the log; other
    // results still count towards progress below.
    if (m_requested.contains(id) && !result.contains(QStringLiteral("Error"))) {
        const QString event =
            result.value(QStringLiteral("TrackSummary")).toMap().value(QStringLiteral("Event")).toString();
        // The entry is looked up now: the log may have been archived or
        // restored since the run began.
        if (const std::optional<qsizetype> index = m_log->indexForPIC(id)) {
            if (const std::shared_ptr<QVShipment> entry = m_log->shipmentAtIndex(*index)) {
                // The entry is changed on a copy and replaced whole, so the log writes its file as
                // for any replacement.
                const std::shared_ptr<QVShipment> changedEntry = entry->copy();
                changedEntry->setObject(QVUSPSCommandCenter::deliveryStatusForTrackEvent(event),
                                        QVShipmentDeliveryStatusKey);
                if (!m_log->replaceShipmentInLogAtIndex(*index, *changedEntry)) {
                    // A run whose statuses the log's file refuses does not
                    // go on to close the window as if it had stored them.
                    fail(QStringLiteral("The mailing log could not be saved: the delivery statuses were not "
                                        "stored."));
                    return;
                }
            }
        }
    }
    // Every result counts, stored or not; the text sets it against the distinct numbers asked for,
    // e.g. Processing 3 of 12.
    m_progress.determinate = true;
    m_progress.value += 1;
    ++m_shipmentsProcessed;
    m_progressText = QStringLiteral("Processing %1 of %2%3")
                         .arg(m_shipmentsProcessed)
                         .arg(m_requested.size())
                         .arg(horizontalEllipsisString());
    changed();
    // One result per step, so the window stays responsive between entries.
    schedule(&QVBatchTrackController::processResultQueue);
}

void QVBatchTrackController::stopWork()
{
    // Only a working run is torn down: the fetch stops, the queues empty, and m_run advances so
    // that late timers and replies of this run are ignored.
    if (m_working) {
        if (m_currentConnection)
            m_currentConnection->stopFetching();
        m_currentConnection.reset();
        m_requested.clear();
        m_queue.clear();
        m_resultQueue.clear();
        m_buttonTitle = trackButtonTitle();
        m_buttonEnabled = true;
        m_progressText = QStringLiteral("Stopped.");
        m_progress.animating = false;
        m_progress.value = 0;
        ++m_run;
    }
    m_working = false;
    // Counted per run, so the next run's progress text starts again from one.
    m_shipmentsProcessed = 0;
    changed();
}
