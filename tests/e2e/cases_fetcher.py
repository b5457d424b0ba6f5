"""The asynchronous fetches as a seller meets them in the Web Stores window:
a web-store reply that redirects the request to another server (which the
fetcher refuses, the request carrying the account's secrets) is reported
as the failure it is, never as an account without stores, and keeps
nothing stale. The redirects are armed on the stand-in web-store service
through its control road."""
import urllib.parse

from cases_webstore import open_web_stores
from cases_webstore2 import REFRESH_ITEM, alert_window, click, click_order_row, completions, mark_shipped
from session import Failure, wait_for

# Another server: a port of the loopback address where nothing listens.
ELSEWHERE = "https://127.0.0.1:1/WebStoreService/WebStoreService.svc/rest/"


def redirect_next(session, operation):
    location = urllib.parse.quote(ELSEWHERE + operation, safe="")
    session.control("/standins/control/fault?service=webstore&fault=redirect&operation=%s&location=%s" %
                    (operation, location), "POST")


def answer_alert(session, name, key="Return"):
    """Waits for the program's alert, pictures it and closes it with the
    key."""
    alert = wait_for("the alert of " + name, lambda: alert_window(session), 20)
    session.screenshot_window(alert, "fetcher-" + name)
    session.keys(alert, key)
    wait_for("the alert to close", lambda: not alert_window(session), 10)


def case_fetcher_refused_redirect(session):
    """The store list redirected to another server as the window opens: an
    alert says why, and the window shows no list and not the splash of an
    account without stores. Refresh then lists the stores; the store list
    redirected again leaves that list as it was (an order is still there to
    mark shipped), and a store's orders redirected are reported by an alert
    after the refresh, whose date is cleared."""
    main = session.sign_in()
    redirect_next(session, "GetWebStoreList")
    click(session, main, (493, 52))  # the main window's Web Stores item
    stores = session.wait_window("^Web Stores", 20)
    answer_alert(session, "store-list-redirected")
    session.screenshot_window(stores, "fetcher-window-after-refused-list")
    if completions(session):
        raise Failure("a refused store list completed an order")

    # A refresh that is not redirected lists the stores (and warns of the
    # authorization that expires within a week, once). The warning is
    # cancelled: its default button, Manage Stores, would open the store
    # manager's page, which shows late on a busy machine and can come over
    # the window just as Refresh is clicked, taking the click.
    click(session, stores, REFRESH_ITEM)
    answer_alert(session, "authorization-warning", "Escape")
    session.screenshot_window(stores, "fetcher-listed")

    redirect_next(session, "GetWebStoreList")
    click(session, stores, REFRESH_ITEM)
    answer_alert(session, "store-list-redirected-again")
    session.screenshot_window(stores, "fetcher-list-kept")

    redirect_next(session, "GetSellerTransactions")
    click(session, stores, REFRESH_ITEM)
    answer_alert(session, "orders-redirected")
    session.screenshot_window(stores, "fetcher-orders-refused")

    # The store whose orders came still lists them: the first row is one
    # of its orders, which Mark as Shipped completes.
    click_order_row(session, stores, 0)
    mark_shipped(session, stores)
    wait_for("the service to complete an order", lambda: completions(session), 20)
