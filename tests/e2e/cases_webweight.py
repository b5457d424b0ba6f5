"""A web-store order that gives no weight: after Ada's 16 oz parcel was
printed, Grace's order without a weight shows no weight and no price, is
told in the seller's words and is not printed until the seller types its
weight; nothing is logged or charged meanwhile."""
from cases_labels import whole_pdf
from cases_logmenus import settled_picture
from cases_logverify import type_weight
from cases_roads import picture, state, unchanged
from cases_waits import logged_once
from cases_webstore import SHIP_ITEM, open_web_stores
from cases_webstore2 import add_orders, alert_window, click, click_order_row, completions, order_xml
from session import Failure, wait_for

def shipped(session, main, stores, row, name):
    """The order of that row shipped to the main window: returns once the
    window shows a settled picture other than the one before."""
    with open(session.screenshot_window(main, name + "-before"), "rb") as f:
        before = f.read()
    click_order_row(session, stores, row)
    click(session, stores, SHIP_ITEM)

    def redrawn():
        return settled_picture(session, main, name) != before

    wait_for("the main window to show " + name, redrawn, 30)


def told_without_weight(session, name):
    """The alert about Grace's order, kept as NAME.png to be looked at (its
    words are the unit tests'), answered."""
    alert = wait_for("the alert about Grace's order", lambda: alert_window(session), 30)
    wait_for("the alert to be drawn", lambda: picture(session, alert, name)[1] >= 16, 10)
    session.keys(alert, "Return")
    wait_for("the alert to close", lambda: not alert_window(session), 10)


def case_webstore_order_without_weight_waits_to_be_weighed(session):
    """Ada's 16 oz Priority Mail parcel is shipped from the web store and
    printed at 16 oz. Grace's First-Class Mail order, which gives no weight,
    is shipped next (a piece never priced at a weight nobody gave: neither
    Ada's nor the class's lightest step):
    an alert in the seller's words says it has no weight (no element
    names), and Print is refused with the same alert: nothing printed,
    logged or charged. Her weight typed (8 oz), the piece prints at it and
    is logged and charged once, at the vendor's amount."""
    main = session.sign_in()
    add_orders(session, "DEMO-1",
               order_xml("W-ADA", "2014-03-01T10:00:00Z", "Ada Lovelace", "16", reference="REF-ADA"),
               order_xml("W-GRACE", "2014-03-02T10:00:00Z", "Grace Hopper", None, reference="REF-GRACE",
                         mail_class="First-Class Mail"))
    stores = open_web_stores(session, main)
    # Grace's order is the newest (the first row, before and after Ada's
    # leaves the list), Ada's the second.
    shipped(session, main, stores, 1, "webweight-ada")
    pieces = len(session.account()["pieces"])
    session.keys(main, "ctrl+p")
    wait_for("Ada's piece in the log", lambda: len(session.mailing_log()) == 1, 30)
    logged_once(session, pieces, 0, "Ada's order")
    # The queue writes Ada's PDF after the log entry: it is there, whole,
    # before what Grace's print must not change is taken.
    whole_pdf(session, 1)
    entry = session.mailing_log()[0]
    if (entry.get("QVShipmentWeightNumberKey"), entry.get("QVShipmentWeightUnitKey")) not in (("1", "lb"), ("16", "oz")):
        raise Failure("Ada's piece was logged at %r %r" %
                      (entry.get("QVShipmentWeightNumberKey"), entry.get("QVShipmentWeightUnitKey")))

    # Ada's order leaves the list once the service completed it; a click
    # while the list is rebuilt selects nothing (and Ship does nothing), so
    # the row is chosen again until the order is shipped.
    wait_for("the service to complete Ada's order", lambda: ("DEMO-1", "W-ADA") in completions(session), 20)
    stores = session.wait_window("^Web Stores", 10)
    for attempt in range(3):
        click_order_row(session, stores, 0)  # W-GRACE
        click(session, stores, SHIP_ITEM)
        try:
            wait_for("the alert about Grace's order", lambda: alert_window(session), 10)
            break
        except Failure:
            if attempt == 2:
                raise
    told_without_weight(session, "webweight-grace-shipped")
    settled_picture(session, main, "webweight-grace-unweighed")

    before = state(session)
    session.keys(main, "ctrl+p")
    told_without_weight(session, "webweight-grace-print-refused")
    unchanged(session, before, "Print of Grace's order without a weight")

    type_weight(session, main, "8")
    settled_picture(session, main, "webweight-grace-weighed")
    session.keys(main, "ctrl+p")
    wait_for("Grace's piece in the log", lambda: len(session.mailing_log()) == 2, 30)
    logged_once(session, pieces + 1, 1, "Grace's order, weighed")
    grace = session.mailing_log()[1]
    if grace.get("QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey") != ["W-GRACE"]:
        raise Failure("the second piece names the orders %r" % grace.get("QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey"))
    weight = (grace.get("QVShipmentWeightNumberKey"), grace.get("QVShipmentWeightUnitKey"))
    if weight != ("8", "oz"):
        raise Failure("Grace's piece was logged at %r, not the 8 oz typed" % (weight,))
