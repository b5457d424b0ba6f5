/*
 * Holds the web-store state behind the window: the marketplaces and stores of the last store-list
 * reply, all stores' orders merged into one list, the selected stores and order rows, and counters
 * the window compares to decide what to rebuild. A refresh fetches the store list, then starts one
 * orders fetch per store id. Each reply handler removes its fetcher from the active set, and when
 * the set empties the sheet is hidden, failures are reported together and the refresh date is set.
 * A generation number captured per fetch drops replies of a superseded refresh, and weak pointers
 * keep callbacks from reaching a destroyed controller. The source list reads marketplaces and
 * stores through pointers into the controller's own vectors.
 */
#include "sources/QVWebStoreWindowController.h"

#include "platform/Dialogs.h"
#include "platform/GTMHTTPFetcher.h"
#include "services/QVRHOCommandCenter.h"
#include "sources/QVRHOWebStoreCommandCenter.h"
#include "sources/QVWebStoreOrders.h"

#include <QMenu>
#include <QTimer>

#include <algorithm>

using namespace QVWebStoreReply;

namespace {

// Held weakly, so openController() returns null once every owner has released the controller.
std::weak_ptr<QVWebStoreWindowController> &openControllerSlot()
{
    static std::weak_ptr<QVWebStoreWindowController> slot;
    return slot;
}

// Empty until setWebStoreWizardFactory is called, and showWebStoreManager does nothing while it is
// empty.
QVWebStoreWizardFactory &wizardFactorySlot()
{
    static QVWebStoreWizardFactory factory;
    return factory;
}

const QString kMarketplaceId = QStringLiteral("MarketplaceId");
const QString kOrderId = QStringLiteral("MarketplaceOrderId");
const QString kCreation = QStringLiteral("OrderCreationDatetime");

// The whole number a text starts with ("7 days" is 7); nothing when it
// starts with no digit.
std::optional<long long> leadingWholeNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype at = 0;
    // The sign is read before it is skipped, so "-3" gives -3 and "+5" gives 5.
    const bool negative = at < trimmed.size() && trimmed[at] == u'-';
    if (at < trimmed.size() && (trimmed[at] == u'-' || trimmed[at] == u'+'))
        ++at;
    const qsizetype first = at;
    long long value = 0;
    for (; at < trimmed.size() && trimmed[at] >= u'0' && trimmed[at] <= u'9'; ++at)
        value = value > 100000000 ? value : value * 10 + (trimmed[at].unicode() - u'0');
    // A bare sign or a leading letter gives nothing.
    if (at == first)
        return std::nullopt;
    return negative ? -value : value;
}

// Whether a fetch failed: a transport error, a reply too large, a redirect
// that was not followed, any HTTP status of 300 or more.
bool fetchFailed(const GTMHTTPFetcher &fetcher, const std::optional<GTMFetcherError> &error)
{
    return error.has_value() || fetcher.statusCode() >= 300;
}

// What the user reads of a failed fetch.
QString failureText(const GTMHTTPFetcher &fetcher, const std::optional<GTMFetcherError> &error)
{
    const int status = fetcher.statusCode();
    // An HTTP status of 400 or more wins over a transport error. For example, 404 reads "(HTTP
    // error 404: not found)". A 3xx status without an error falls to the last text.
    if (status >= 400)
        return QStringLiteral("The operation couldn\u2019t be completed. (HTTP error %1: %2)")
            .arg(status)
            .arg(localizedStringForStatusCode(status));
    if (error)
        return error->localizedDescription();
    return QStringLiteral("The web-store service gave no readable reply.");
}

} // namespace

void setWebStoreWizardFactory(QVWebStoreWizardFactory factory) { wizardFactorySlot() = std::move(factory); }
QVWebStoreWizardFactory webStoreWizardFactory() { return wizardFactorySlot(); }

QString localizedStringForStatusCode(int status)
{
    // Built once on first use.
    static const QHash<int, QString> texts{
        {400, QStringLiteral("bad request")},
        {401, QStringLiteral("unauthorized")},
        {403, QStringLiteral("forbidden")},
        {404, QStringLiteral("not found")},
        {405, QStringLiteral("method not allowed")},
        {408, QStringLiteral("request timed out")},
        {500, QStringLiteral("internal server error")},
        {501, QStringLiteral("unimplemented")},
        {502, QStringLiteral("bad gateway")},
        {503, QStringLiteral("service unavailable")},
        {504, QStringLiteral("gateway timed out")},
    };
    if (texts.contains(status))
        return texts.value(status);
    // Unlisted codes fall back by class: 418 gives "client error" and 599 gives "server error".
    // The callers shown pass only codes of 400 and up.
    return status >= 500 ? QStringLiteral("server error") : QStringLiteral("client error");
}

// ---- Life -------------------------------------------------------------------------------------

QVWebStoreWindowController::QVWebStoreWindowController() = default;

// Stops requests still running. Their callbacks hold weak pointers and find no controller.
QVWebStoreWindowController::~QVWebStoreWindowController()
{
    for (const FetcherPtr &fetcher : m_activeFetchers)
        fetcher->stopFetching();
}

std::shared_ptr<QVWebStoreWindowController> QVWebStoreWindowController::make()
{
    std::shared_ptr<QVWebStoreWindowController> controller(new QVWebStoreWindowController());
    // Remembered weakly, so openController() finds this controller only while someone owns it.
    openControllerSlot() = controller;
    return controller;
}

std::shared_ptr<QVWebStoreWindowController> QVWebStoreWindowController::openController()
{
    return openControllerSlot().lock();
}

void QVWebStoreWindowController::changed()
{
    // With no handler, for example before a window exists, changes are stored without a repaint.
    if (m_changed)
        m_changed();
}

// ---- Selection and the arranged orders -----------------------------------------------------

QList<QVariantMap> QVWebStoreWindowController::arrangedOrders() const
{
    // An empty store selection lists every store's orders. Row numbers everywhere index this
    // arranged list, so any change to m_orders or the filter must bump m_ordersVersion.
    QList<QVariantMap> arranged;
    for (const QVariantMap &order : m_orders)
        if (m_selectedStoreIds.isEmpty() || m_selectedStoreIds.contains(order.value(QVWebStoreIdKey).toString()))
            arranged << order;
    // Newest first. The stable sort keeps orders with equal dates in arrival order.
    std::stable_sort(arranged.begin(), arranged.end(), [](const QVariantMap &a, const QVariantMap &b) {
        const QDateTime first = a.value(kCreation).toDateTime();
        const QDateTime second = b.value(kCreation).toDateTime();
        if (first.isValid() != second.isValid())
            return first.isValid(); // orders without a date sort last
        // When both dates are invalid this returns false, so those orders keep their relative
        // order at the end.
        return first.isValid() && first > second;
    });
    return arranged;
}

void QVWebStoreWindowController::setSelectedStoreIds(const QStringList &storeIds)
{
    // Repeating the same selection is a no-op, so the order selection survives the source list
    // re-reporting it.
    if (storeIds == m_selectedStoreIds)
        return;
    m_selectedStoreIds = storeIds;
    // Row numbers of the old arrangement mean nothing in the new one.
    m_selectedOrderRows.clear();
    ++m_ordersVersion;
    changed();
}

void QVWebStoreWindowController::setSelectedOrderRows(const QList<int> &rows)
{
    const int count = int(arrangedOrders().size());
    m_selectedOrderRows.clear();
    for (int row : rows)
        if (row >= 0 && row < count && !m_selectedOrderRows.contains(row))
            m_selectedOrderRows << row;
    std::sort(m_selectedOrderRows.begin(), m_selectedOrderRows.end());
}

QList<QVariantMap> QVWebStoreWindowController::selectedOrders() const
{
    const QList<QVariantMap> arranged = arrangedOrders();
    QList<QVariantMap> selected;
    for (int row : m_selectedOrderRows)
        if (row < arranged.size())
            selected << arranged[row];
    return selected;
}

// ---- Actions -------------------------------------------------------------------------------------

bool QVWebStoreWindowController::validateAction(const QString &action) const
{
    // Mark as Shipped needs exactly one order and Ship needs at least one. Every other action,
    // Cancel included, is always allowed.
    if (action == QLatin1String("markAsShipped:"))
        return m_selectedOrderRows.size() == 1;
    if (action == QLatin1String("shipFromWebStore:"))
        return !m_selectedOrderRows.isEmpty();
    return true;
}

bool QVWebStoreWindowController::performAction(const QString &action)
{
    // The check also covers double clicks, so a double click with nothing selected ships nothing.
    if (!validateAction(action))
        return false;
    if (action == QLatin1String("refreshWebStores:"))
        refreshWebStores();
    else if (action == QLatin1String("shipFromWebStore:"))
        shipFromWebStore();
    else if (action == QLatin1String("markAsShipped:"))
        markAsShipped();
    else if (action == QLatin1String("showWebStoreManager:"))
        showWebStoreManager();
    else if (action == QLatin1String("cancelActiveFetch:"))
        cancelActiveFetch();
    else
        return false;
    return true;
}

void QVWebStoreWindowController::windowDidLoad()
{
    std::weak_ptr<QVWebStoreWindowController> weak = weak_from_this();
    // Deferred to the event loop so that the window's constructor, which calls this, finishes
    // first. The weak pointer skips the refresh if the controller is gone.
    QTimer::singleShot(0, [weak] {
        if (const auto controller = weak.lock())
            controller->refreshWebStores();
    });
}

// ---- Fetches -------------------------------------------------------------------------------------

void QVWebStoreWindowController::startFetch(const FetcherPtr &fetcher, const QString &ordersStoreId)
{
    // Registered before the fetch begins, so the reply handler's takeFetcher finds it.
    m_activeFetchers.insert(fetcher);
    std::weak_ptr<QVWebStoreWindowController> weak = weak_from_this();
    // Captured so that a reply of an older refresh can be told apart from a reply of the current
    // one.
    const quint64 generation = m_refreshGeneration;
    fetcher->beginFetch([weak, generation, ordersStoreId](GTMHTTPFetcher &done, const QByteArray &data,
                                                          const std::optional<GTMFetcherError> &error) {
        const auto controller = weak.lock();
        if (!controller || generation != controller->m_refreshGeneration)
            return; // a later refresh replaced this one
        // An empty store id marks the store-list fetch.
        if (!ordersStoreId.isEmpty())
            controller->ordersArrived(done, data, error, ordersStoreId);
        else
            controller->storeListArrived(done, data, error);
    });
}

// Matches by address. Returns false when the fetcher was already dropped, for example by
// hideProgressSheet.
bool QVWebStoreWindowController::takeFetcher(GTMHTTPFetcher &fetcher)
{
    for (auto it = m_activeFetchers.begin(); it != m_activeFetchers.end(); ++it) {
        if (it->get() == &fetcher) {
            m_activeFetchers.erase(it);
            return true;
        }
    }
    return false;
}

void QVWebStoreWindowController::showProgressSheet()
{
    m_progressShowing = true;
    changed();
}

void QVWebStoreWindowController::hideProgressSheet()
{
    // Forgets every active fetcher: hiding the sheet ends the refresh's bookkeeping, so later
    // emptiness checks see none.
    m_activeFetchers.clear();
    m_progressShowing = false;
    changed();
}

void QVWebStoreWindowController::stopAllFetches()
{
    // Iterates over a copy, so a fetcher leaving the set during stopFetching does not disturb the
    // loop.
    const std::set<FetcherPtr> running = m_activeFetchers;
    for (const FetcherPtr &fetcher : running)
        fetcher->stopFetching();
}

void QVWebStoreWindowController::cancelActiveFetch()
{
    stopAllFetches();
    hideProgressSheet();
}

void QVWebStoreWindowController::refreshWebStores()
{
    // The older refresh's fetches end here and their replies are dropped.
    stopAllFetches();
    m_activeFetchers.clear();
    // Callbacks of every older fetch now return early, because their captured generation differs.
    ++m_refreshGeneration;
    // Failures of an older refresh are not reported with this one.
    m_orderFailures.clear();
    const auto client = QVRHOWebStoreCommandCenter::commandCenter();
    const std::optional<HttpRequest> request = client->webStoreListRequest();
    if (!request) {
        // A setting is missing: nothing is sent, and the lists stay.
        hideProgressSheet();
        ::runAlert(alertWithText(client->lastErrorDescription(), QString()));
        return;
    }
    auto fetcher = GTMHTTPFetcher::fetcherWithRequest(*request);
    // Refresh fetches do not retry, unlike the mark-as-shipped request.
    fetcher->setRetryEnabled(false);
    startFetch(fetcher);
    showProgressSheet();
}

void QVWebStoreWindowController::storeListArrived(GTMHTTPFetcher &fetcher, const QByteArray &data,
                                                  const std::optional<GTMFetcherError> &error)
{
    // Taken first, so the set holds only the fetches still out.
    takeFetcher(fetcher);
    // A failed fetch is a failure whatever its body says: a well-formed page
    // of a proxy, of the service's own error or of a redirect that was not
    // followed must not replace the list (read as one, it lists no store).
    const std::optional<QVariantMap> reply = fetchFailed(fetcher, error) ? std::nullopt : dictionaryFromData(data);
    if (!reply) {
        stopAllFetches();
        hideProgressSheet();
        ::runAlert(alertWithText(failureText(fetcher, error), QString()));
        return;
    }
    // An empty message means the reply carries no fault.
    const QString fault = faultMessage(*reply);
    if (!fault.isEmpty()) {
        stopAllFetches();
        hideProgressSheet();
        ::runAlert(alertWithText(fault, QString()));
        return;
    }

    // Clearing invalidates every item pointer the source list holds. The ++m_storeListVersion
    // below makes the window reload the list in the same update.
    m_marketplaces.clear();
    m_webStores.clear();
    QStringList marketplaceIds;
    for (const QVariant &entry : webStoreListItems(*reply)) {
        const QVariantMap item = entry.toMap();
        // Items of one marketplace make one group: the group lists every
        // store of that marketplace, so a second group would list them again.
        const QVariantMap marketplace = item.value(QStringLiteral("Marketplace")).toMap();
        const QString marketplaceId = marketplace.value(kMarketplaceId).toString();
        // For example, items A/store1, B/store2, A/store3 give the marketplaces [A, B] and the
        // stores 1, 2, 3, and storesOfMarketplace(A) yields 1 and 3.
        if (!marketplaceIds.contains(marketplaceId)) {
            marketplaceIds << marketplaceId;
            m_marketplaces.push_back(marketplace);
        }
        for (const QVariant &store : webStoresOfItem(item))
            m_webStores.push_back(store.toMap());
    }
    // The new orders replies refill the list, each appending its store's orders.
    m_orders.clear();
    m_selectedOrderRows.clear();
    // The source list reloads without a selection: the table shows every
    // store's orders.
    m_selectedStoreIds.clear();
    ++m_ordersVersion;
    ++m_storeListVersion;

    // An account with no store shows the splash and has no refresh date.
    if (!m_webStores.empty()) {
        m_splashShowing = false;
    } else {
        hideProgressSheet();
        m_lastRefreshDate = QDateTime();
        m_splashShowing = true;
    }
    const auto client = QVRHOWebStoreCommandCenter::commandCenter();
    for (const QVariantMap &store : m_webStores) {
        const QString storeId = store.value(QVWebStoreIdKey).toString();
        // A store without an id gets no orders fetch and never counts as failed.
        if (storeId.isEmpty())
            continue;
        const std::optional<HttpRequest> request = client->ordersRequestForStore(storeId);
        if (!request) {
            // A setting went missing since the list was asked for: no store
            // is asked, and the refresh ends here.
            stopAllFetches();
            hideProgressSheet();
            ::runAlert(alertWithText(client->lastErrorDescription(), QString()));
            return;
        }
        auto ordersFetcher = GTMHTTPFetcher::fetcherWithRequest(*request);
        ordersFetcher->setRetryEnabled(false);
        startFetch(ordersFetcher, storeId);
    }
    // The m_progressShowing check skips this when the no-store branch already hid the sheet.
    if (m_activeFetchers.empty() && m_progressShowing) {
        // Stores without ids: the refresh is complete.
        hideProgressSheet();
        // Stores exist here only when none of them had an id.
        m_lastRefreshDate = m_webStores.empty() ? QDateTime() : now();
    }
    changed();
}

QVariantMap QVWebStoreWindowController::orderRecord(const QVariantMap &order, const QString &storeId)
{
    // A copy of the reply's order, plus the fields the table, filter, badges and details read.
    QVariantMap record = order;
    record.insert(QVWebStoreIdKey, storeId);
    record.insert(QStringLiteral("QVOrderTitle"), webStoreOrderTitle(order));
    record.insert(QStringLiteral("QVOrderDescription"), rho_webStoreOrderDescription(order));
    // A text the reader refuses gives an invalid date: the order stays
    // listed and sorts last.
    record.insert(kCreation, m_dateFormatter.dateFromString(order.value(kCreation).toString()));
    return record;
}

void QVWebStoreWindowController::ordersArrived(GTMHTTPFetcher &fetcher, const QByteArray &data,
                                               const std::optional<GTMFetcherError> &error, const QString &storeId)
{
    takeFetcher(fetcher);
    // An empty body counts as a failure, like a failed fetch or an unreadable reply.
    std::optional<QVariantMap> reply =
        data.isEmpty() || fetchFailed(fetcher, error) ? std::nullopt : dictionaryFromData(data);
    // A service fault lists no order: the store's orders were not loaded.
    const QString fault = reply ? faultMessage(*reply) : QString();
    // Dropping the reply sends a faulted store to the failure branch with the fault's text.
    if (!fault.isEmpty())
        reply.reset();
    if (reply) {
        const QVariant days = valueForKeyPath(*reply, QStringLiteral("GetSellerTransactions.TokenExpiresInDays"));
        // Any count up to 7 warns, including 0 and negatives. A value that does not start with a
        // number gives no warning.
        const std::optional<long long> dayCount = leadingWholeNumber(days.toString());
        if (dayCount && *dayCount <= 7) {
            m_expiringTokens << QStringLiteral("The authorization with %1 for %2 will expire in %3 days.")
                                    .arg(stringForKeyPath(*reply,
                                                          QStringLiteral("GetSellerTransactions.MarketplaceName")),
                                         stringForKeyPath(*reply, QStringLiteral("GetSellerTransactions.WebStoreName")),
                                         QString::number(*dayCount));
        }
        // Records are tagged with the store id the reply names, not the one asked for. Badges,
        // filtering and removal match on it.
        const QString replyStoreId = stringForKeyPath(*reply, QStringLiteral("GetSellerTransactions.WebStoreId"));
        for (const QVariant &order : webStoreOrders(*reply))
            m_orders << orderRecord(order.toMap(), replyStoreId);
        // Appended in arrival order. arrangedOrders() does the sorting.
        ++m_ordersVersion;
    } else {
        // Falls back to the id. When stores share the id, the last one with a non-empty Name wins.
        QString name = storeId;
        for (const QVariantMap &store : m_webStores) {
            if (store.value(QVWebStoreIdKey).toString() == storeId &&
                !store.value(QStringLiteral("Name")).toString().isEmpty())
                name = store.value(QStringLiteral("Name")).toString();
        }
        // Each failure reads "name: reason". They are joined once the last fetch ends.
        m_orderFailures << QStringLiteral("%1: %2").arg(name, fault.isEmpty() ? failureText(fetcher, error) : fault);
    }
    // Only the reply that empties the set finishes the refresh.
    if (m_activeFetchers.empty()) {
        hideProgressSheet();
        if (!m_orderFailures.isEmpty()) {
            // What the table lists is not every order of the account: no
            // date says it was refreshed.
            m_lastRefreshDate = QDateTime();
            // Signalled before the modal alert, so the window shows the partial orders behind it.
            changed();
            // The list is emptied before the alert runs, so a refresh started during the alert
            // does not report these failures again.
            const QStringList failures = std::exchange(m_orderFailures, {});
            ::runAlert(
                alertWithText(failures.size() == 1
                                  ? QStringLiteral("The orders of one store could not be loaded.")
                                  : QStringLiteral("The orders of %1 stores could not be loaded.").arg(failures.size()),
                              failures.join(QStringLiteral("\n\n"))));
        } else if (reply) {
            m_lastRefreshDate = now();
        }
        // Runs at the end of every refresh, whether or not it failed.
        showExpiryAlertIfDue();
    }
    // Every orders reply, not only the last, asks for the focus once.
    ++m_ordersTableFocusRequests; // the orders table takes the keyboard
    changed();
}

void QVWebStoreWindowController::showExpiryAlertIfDue()
{
    if (m_expiringTokens.isEmpty())
        return;
    const QDateTime current = now();
    // At most one alert per 86400 seconds, one day.
    if (m_lastExpireAlertDate.isValid() && m_lastExpireAlertDate.secsTo(current) < 86400)
        return; // the warnings wait for the next alert
    m_lastExpireAlertDate = current;
    Alert alert = alertWithText(QVWebStoreExpiringMessage,
                                m_expiringTokens.join(QStringLiteral("\n\n")) +
                                    QStringLiteral("\n\nYou can re-authorize at any time."));
    // Manage Stores answers 1 and Cancel answers 0, which is also the cancel answer.
    alert.buttons = {{QVWebStoreManageStoresTitle, 1}, {QStringLiteral("Cancel"), 0}};
    alert.cancelAnswer = 0;
    const int answer = ::runAlert(alert);
    // Cleared whatever the answer, so the same warnings are not shown again until a reply adds
    // them.
    m_expiringTokens.clear();
    if (answer == 1)
        showWebStoreManager();
}

// ---- Orders ------------------------------------------------------------------------------------------

void QVWebStoreWindowController::removeOrderWithId(const QString &marketplaceOrderId, const QString &webStoreId)
{
    const auto before = m_orders.size();
    // An empty store id removes that order number from every store.
    m_orders.removeIf([&](const QVariantMap &order) {
        return order.value(kOrderId).toString() == marketplaceOrderId &&
            (webStoreId.isEmpty() || order.value(QVWebStoreIdKey).toString() == webStoreId);
    });
    // Rows and version change only when something was removed. The handler runs either way.
    if (m_orders.size() != before) {
        m_selectedOrderRows.clear();
        ++m_ordersVersion;
    }
    changed();
}

void QVWebStoreWindowController::shipFromWebStore()
{
    const QList<QVariantMap> selected = selectedOrders();
    if (selected.isEmpty())
        return;
    // The stores are passed as a QVariantList of their maps.
    QVariantList stores;
    for (const QVariantMap &store : m_webStores)
        stores << store;
    // Gives either a refusal, shown as an alert, or a shipment for the print flow.
    const auto result = webStoreShipmentForOrders(selected, stores);
    if (const auto *refusal = std::get_if<QVWebStoreShipmentRefusal>(&result)) {
        ::runAlert(alertWithText(refusal->messageText, refusal->informativeText));
        return;
    }
    processWebStoreShipment(std::get<QVWebStoreShipment>(result));
}

void QVWebStoreWindowController::markAsShipped()
{
    const QList<QVariantMap> selected = selectedOrders();
    if (selected.size() != 1)
        return;
    const QVariantMap order = selected.first();
    const QString orderId = order.value(kOrderId).toString();
    const QString storeId = order.value(QVWebStoreIdKey).toString();
    Alert alert = alertWithText(
        QStringLiteral("Mark Order As Shipped"),
        QStringLiteral("You have chosen to mark order %1 to %2 as shipped. You can optionally choose to include a "
                       "tracking number to attach the order as well.")
            .arg(orderId, valueForKeyPath(order, QStringLiteral("ToAddress.Name")).toString()));
    alert.buttons = {{QStringLiteral("Mark As Shipped"), 1}, {QStringLiteral("Cancel"), 0}};
    alert.cancelAnswer = 0;
    std::optional<QString> trackingNumber;
    // The window's prompt returns nothing on Cancel. The plain alert has no field, so accepting it
    // sends an empty number.
    if (m_trackingPrompt)
        trackingNumber = m_trackingPrompt(alert);
    else if (::runAlert(alert) == 1)
        trackingNumber = QString();
    if (!trackingNumber)
        return;

    const auto client = QVRHOWebStoreCommandCenter::commandCenter();
    const std::optional<HttpRequest> request =
        client->completeSalesRequestForStore(storeId, orderId, trackingNumber->trimmed());
    if (!request) {
        // Nothing is sent and the order stays open.
        ::runAlert(alertWithText(QStringLiteral("Order %1 could not be marked as shipped.").arg(orderId),
                                 client->lastErrorDescription()));
        return;
    }
    auto fetcher = GTMHTTPFetcher::fetcherWithRequest(*request);
    // Unlike the refresh fetches, this request retries.
    fetcher->setRetryEnabled(true);
    std::weak_ptr<QVWebStoreWindowController> weak = weak_from_this();
    // Kept out of m_activeFetchers and not tied to a generation, so Cancel and refreshes do not
    // stop it.
    fetcher->beginFetch([weak, orderId, storeId](GTMHTTPFetcher &done, const QByteArray &data,
                                                 const std::optional<GTMFetcherError> &error) {
        if (const auto controller = weak.lock())
            controller->completeSalesArrived(orderId, storeId, done.statusCode(), data, error);
    });
}

void QVWebStoreWindowController::completeSalesArrived(const QString &orderId, const QString &storeId, int status,
                                                      const QByteArray &data,
                                                      const std::optional<GTMFetcherError> &error)
{
    // Checks run in order: a fault in the body, then an HTTP status of 400 or more, then a
    // transport error. A reply with none of these counts as shipped.
    const std::optional<QVariantMap> reply = dictionaryFromData(data);
    QString problem;
    if (reply && !faultMessage(*reply).isEmpty())
        problem = faultMessage(*reply);
    else if (status >= 400)
        problem = QStringLiteral("HTTP error %1: %2").arg(status).arg(localizedStringForStatusCode(status));
    else if (error)
        problem = error->localizedDescription();
    if (problem.isEmpty()) {
        removeOrderWithId(orderId, storeId); // another store's order of that number stays
        return;
    }
    ::runAlert(alertWithText(QStringLiteral("Order %1 could not be marked as shipped.").arg(orderId), problem));
}

void QVWebStoreWindowController::showWebStoreManager()
{
    // At most one wizard: a second request raises the open one.
    if (m_wizard) {
        m_wizard->showWindow();
        return;
    }
    // No URL is available until the postage account's status has arrived.
    const std::optional<QUrl> url = QVRHOCommandCenter::commandCenter()->webStoreWizardURL();
    if (!url) {
        ::runAlert(alertWithText(QStringLiteral("The Web Store Manager cannot be opened."),
                                 QStringLiteral("The status of your postage account has not been received yet. "
                                                "Please try again when the account is connected.")));
        return;
    }
    const QVWebStoreWizardFactory factory = webStoreWizardFactory();
    if (!factory)
        return; // never handed to another program: the URL signs the user in
    std::weak_ptr<QVWebStoreWindowController> weak = weak_from_this();
    // The callback refreshes the store list and schedules the wizard's release on the next
    // event-loop turn, rather than resetting m_wizard while the wizard's own code runs.
    m_wizard = factory(*url, [weak] {
        const auto controller = weak.lock();
        if (!controller)
            return;
        // Let the wizard go after its window's close has run.
        QTimer::singleShot(0, [weak] {
            if (const auto later = weak.lock())
                later->m_wizard.reset();
        });
        controller->refreshWebStores();
    });
    // The factory may return no wizard, and then nothing is shown.
    if (m_wizard)
        m_wizard->showWindow();
}

// ---- The source list ---------------------------------------------------------------------------

bool QVWebStoreWindowController::isMarketplace(PXSourceListItem item) const
{
    // Items are pointers into m_marketplaces or m_webStores. A pointer into the first vector marks
    // a marketplace.
    for (const QVariantMap &marketplace : m_marketplaces)
        if (&marketplace == item)
            return true;
    return false;
}

std::vector<const QVariantMap *> QVWebStoreWindowController::storesOfMarketplace(const QVariantMap &marketplace) const
{
    std::vector<const QVariantMap *> stores;
    // Stores join their marketplace by the MarketplaceId value each store map carries.
    const QString id = marketplace.value(kMarketplaceId).toString();
    for (const QVariantMap &store : m_webStores)
        if (store.value(kMarketplaceId).toString() == id)
            stores.push_back(&store);
    return stores;
}

int QVWebStoreWindowController::orderCountOfStore(const QString &storeId) const
{
    return int(std::count_if(m_orders.cbegin(), m_orders.cend(), [&](const QVariantMap &order) {
        return order.value(QVWebStoreIdKey).toString() == storeId;
    }));
}

int QVWebStoreWindowController::sourceListNumberOfChildrenOfItem(PXSourceList &, PXSourceListItem item)
{
    // A null item is the root, whose children are the marketplaces.
    if (!item)
        return int(m_marketplaces.size());
    return isMarketplace(item) ? int(storesOfMarketplace(*static_cast<const QVariantMap *>(item)).size()) : 0;
}

PXSourceListItem QVWebStoreWindowController::sourceListChildOfItem(PXSourceList &, int index, PXSourceListItem item)
{
    // The pointers stay valid until storeListArrived clears the vectors, and the window reloads
    // the list right after that.
    if (!item)
        return index >= 0 && size_t(index) < m_marketplaces.size() ? &m_marketplaces[size_t(index)] : nullptr;
    const auto stores = storesOfMarketplace(*static_cast<const QVariantMap *>(item));
    return index >= 0 && size_t(index) < stores.size() ? stores[size_t(index)] : nullptr;
}

bool QVWebStoreWindowController::sourceListIsItemExpandable(PXSourceList &, PXSourceListItem item)
{
    return isMarketplace(item);
}

QVariant QVWebStoreWindowController::sourceListObjectValueForItem(PXSourceList &, PXSourceListItem item)
{
    // Both marketplaces and stores show their Name value.
    return item ? static_cast<const QVariantMap *>(item)->value(QStringLiteral("Name")) : QVariant();
}

bool QVWebStoreWindowController::sourceListItemHasBadge(PXSourceList &list, PXSourceListItem item)
{
    // Only stores with at least one listed order show a badge.
    return sourceListBadgeValueForItem(list, item) > 0;
}

qint64 QVWebStoreWindowController::sourceListBadgeValueForItem(PXSourceList &, PXSourceListItem item)
{
    if (!item || isMarketplace(item))
        return 0;
    // For example, a store with 3 orders in m_orders shows 3, whatever stores are selected.
    return orderCountOfStore(static_cast<const QVariantMap *>(item)->value(QVWebStoreIdKey).toString());
}

bool QVWebStoreWindowController::sourceListIsGroupAlwaysExpanded(PXSourceList &, PXSourceListItem item)
{
    // Marketplace groups cannot be collapsed.
    return isMarketplace(item);
}

QMenu *QVWebStoreWindowController::sourceListMenuForEvent(PXSourceList &, QContextMenuEvent *, PXSourceListItem)
{
    // Built once and owned by the controller. The same menu is returned for every item and event.
    if (!m_storeMenu) {
        m_storeMenu = std::make_unique<QMenu>();
        std::weak_ptr<QVWebStoreWindowController> weak = weak_from_this();
        m_storeMenu->addAction(QVWebStoreManageStoresTitle, [weak] {
            if (const auto controller = weak.lock())
                controller->showWebStoreManager();
        });
    }
    return m_storeMenu.get();
}

void QVWebStoreWindowController::sourceListSelectionDidChange(const Notification &notification)
{
    // The notification's object must be a PXSourceList, or the call is ignored.
    PXSourceList *list = notification.object.get<PXSourceList>();
    if (!list)
        return;
    QStringList storeIds;
    for (int row : list->selectedRowIndexes()) {
        const PXSourceListItem item = list->itemAtRow(row);
        // Marketplace rows are skipped, so selecting only group headers lists every store's
        // orders.
        if (item && !isMarketplace(item))
            storeIds << static_cast<const QVariantMap *>(item)->value(QVWebStoreIdKey).toString();
    }
    // Repeating the same store ids leaves the order selection as it was.
    setSelectedStoreIds(storeIds);
}
