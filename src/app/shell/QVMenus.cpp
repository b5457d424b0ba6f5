/*
 * Builds the two menu bar trees as plain data from three small item builders, walks those trees
 * depth first, and keeps the table of action handlers and validators. mainMenu() and kivoMenu()
 * put together items, submenus and a shared separator, and both reuse the application, Edit and
 * print parts. kivoMenu() then rewrites the placeholder in its submenu titles and retitles its
 * first menu. The find and collect helpers share one pre-order walk, in which an item comes before
 * its submenu and the submenu before the item's later siblings. QVMenuActions::validate asks
 * whether a handler exists before it consults any validator, so an item with no handler never
 * reaches one.
 */
#include "app/shell/QVMenus.h"

#include <QStringList>

namespace {

// A plain item with no submenu, so hasSubmenu() is false. Items built without a tag all carry tag
// 0, and a lookup by action with tag 0 matches any of them.
QVMenuItem item(const QString &title, const QString &action, const QString &key = QString(), int tag = 0)
{
    QVMenuItem made;
    made.title = title;
    made.action = action;
    made.keyEquivalent = key;
    made.tag = tag;
    return made;
}

// A menu is an item with no action, so collectActions adds nothing for it and only walks its
// items. An empty item list gives an item whose hasSubmenu() is false.
QVMenuItem menu(const QString &title, const QList<QVMenuItem> &items, const QString &identifier = QString())
{
    QVMenuItem made;
    made.title = title;
    made.identifier = identifier;
    made.submenu = items;
    return made;
}

// Check items get no key equivalent and start unchecked. Their check mark is set later through
// checkOnlyItemWithTag or the model, and the tag picks which item that is.
QVMenuItem checkItem(const QString &title, const QString &action, int tag, const QString &identifier = QString())
{
    QVMenuItem made = item(title, action, QString(), tag);
    made.checkable = true;
    made.identifier = identifier;
    return made;
}

// Built once and copied into each list that uses it. Its action is empty, so collectActions skips
// it, and the separator test in findMenuItemWithAction keeps it out of action lookups.
const QVMenuItem kSeparator = QVMenuItem::separatorItem();

QVMenuItem editMenu()
{
    // Every call returns a new copy, so the Edit menus of the two bars are separate items in
    // separate trees.
    return menu(QStringLiteral("Edit"),
                {
                    item(QStringLiteral("Undo"), QStringLiteral("undo:"), QStringLiteral("Ctrl+Z")),
                    item(QStringLiteral("Redo"), QStringLiteral("redo:"), QStringLiteral("Ctrl+Shift+Z")),
                    kSeparator,
                    item(QStringLiteral("Cut"), QStringLiteral("cut:"), QStringLiteral("Ctrl+X")),
                    item(QStringLiteral("Copy"), QStringLiteral("copy:"), QStringLiteral("Ctrl+C")),
                    item(QStringLiteral("Paste"), QStringLiteral("paste:"), QStringLiteral("Ctrl+V")),
                    item(QStringLiteral("Select All"), QStringLiteral("selectAll:"), QStringLiteral("Ctrl+A")),
                });
}

// The application menu of both editions: only the About item's title and
// action differ.
QVMenuItem applicationMenu(const QString &title, const QString &name, const QString &aboutAction)
{
    // The title and the name differ for the main bar: there the title is "Tolvane" and the items
    // read "About Tolvane for Mac" and "Quit Tolvane for Mac". kivoMenu passes the placeholder for
    // both, so the items read "About kCFBundleNameKey" until the placeholder is replaced.
    return menu(title,
                {
                    item(QStringLiteral("About %1").arg(name), aboutAction),
                    item(QStringLiteral("Check for Updates…"), QStringLiteral("checkForUpdates:")),
                    kSeparator,
                    item(QStringLiteral("Preferences…"), QStringLiteral("showPreferences:"), QStringLiteral("Ctrl+,")),
                    kSeparator,
                    item(QStringLiteral("Acknowledgments"), QStringLiteral("showAcks:")),
                    kSeparator,
                    item(QStringLiteral("Quit %1").arg(name), QStringLiteral("terminate:"), QStringLiteral("Ctrl+Q")),
                });
}

// The print items that end the File menu of both editions.
QList<QVMenuItem> printItems()
{
    // Returned as a list rather than a menu so that each File menu can append it with + after its
    // own items and separator.
    return {
        item(QStringLiteral("Print"), QStringLiteral("printTheLabel:"), QStringLiteral("Ctrl+P")),
        item(QStringLiteral("Test Print"), QStringLiteral("testPrint:")),
        item(QStringLiteral("Print Selected"), QStringLiteral("printSelected:")),
        kSeparator,
        item(QStringLiteral("Printer Setup…"), QStringLiteral("showPrinterSetup:")),
    };
}

} // namespace

QVMenuItem shipmentStatusMenu()
{
    // Binds to the shared constant, so all four items send the same action and only their tags, 0
    // to 3, tell the statuses apart.
    const QString &action = QVChangeShipmentStatusAction;
    return menu(QStringLiteral("Delivery Status"),
                {checkItem(QStringLiteral("Delivered"), action, 0), checkItem(QStringLiteral("Undelivered"), action, 1),
                 checkItem(QStringLiteral("Delivery Exception"), action, 2),
                 checkItem(QStringLiteral("Void"), action, 3)},
                QVShipmentStatusMenuIdentifier);
}

// The application menu must stay at index 0. kivoMenu relies on that position when it retitles its
// own bar, and the identifiers of the Mode menu, the Use Postage item and the Delivery Status
// submenu are what findMenuItem looks for.
QVMenuBarModel mainMenu()
{
    // A reference to the inline constant, which the arg() calls inside applicationMenu format into
    // the About and Quit titles.
    const QString &name = QVProductName;
    return {
        applicationMenu(QStringLiteral("Tolvane"), name, QStringLiteral("orderFrontStandardAboutPanel:")),
        menu(QStringLiteral("File"),
             QList<QVMenuItem>{
                 item(QStringLiteral("New Package"), QStringLiteral("newPackage:"), QStringLiteral("Ctrl+N")),
                 item(QStringLiteral("Import Addresses…"), QStringLiteral("importFlatFile:")),
                 item(QStringLiteral("Process XML File…"), QStringLiteral("openFileForXMLProcessing:")),
                 kSeparator,
                 item(QStringLiteral("Verify Address"), QStringLiteral("standardizeTextBoxAddress:")),
                 kSeparator,
             } + printItems()),
        editMenu(),
        // Their titles say Show or Hide as the window validates them.
        menu(QStringLiteral("View"),
             {
                 item(QStringLiteral("Show Status Bar"), QStringLiteral("toggleStatusBar:")),
                 item(QStringLiteral("Show Optional Details"), QStringLiteral("toggleOptionalView:")),
             }),
        menu(QStringLiteral("Mode"),
             {
                 checkItem(QStringLiteral("Labels and Envelopes"), QStringLiteral("showLabels:"), 0),
                 checkItem(QStringLiteral("Stamps"), QStringLiteral("showTessaro:"), 1),
             },
             QVModeMenuIdentifier),
        menu(QStringLiteral("Postage"),
             {
                 checkItem(QStringLiteral("Use Postage"), QStringLiteral("usePostageItemChosen:"), 0,
                           QVUsePostageMenuItemIdentifier),
                 kSeparator,
                 item(QStringLiteral("Buy Postage…"), QStringLiteral("showBuyPostagePanel:")),
                 item(QStringLiteral("Account Status…"), QStringLiteral("showAccountStatusPanel:")),
                 item(QStringLiteral("Refresh Account Status"), QStringLiteral("refreshTolvaneStatus:")),
                 item(QStringLiteral("Change Pass Phrase…"), QStringLiteral("showChangePasswordPanel:")),
                 item(QStringLiteral("Date Correction…"), QStringLiteral("showDateCorrectionPanel:")),
                 item(QStringLiteral("Set Up an Account…"), QStringLiteral("showTolvaneWizard:")),
                 kSeparator,
                 item(QStringLiteral("Your Account Online"), QStringLiteral("launchAccountOnTolvaneDotCom:")),
                 item(QStringLiteral("Online Transaction Log"), QStringLiteral("launchLogAtTolvaneDotCom:")),
                 item(QStringLiteral("Change Payment Method"), QStringLiteral("launchChangePaymentOnTolvaneDotCom:")),
                 item(QStringLiteral("Request a Refund"), QStringLiteral("launchRefundRequest:")),
                 item(QStringLiteral("Create a SCAN Form"), QStringLiteral("launchTolvaneScanFormCreation:")),
             }),
        menu(QStringLiteral("Log"),
             {
                 item(QStringLiteral("Mailing Log"), QStringLiteral("showPostageLog:"), QStringLiteral("Ctrl+L")),
                 item(QStringLiteral("Copy Confirmation Number"), QStringLiteral("copyConfirmationNumber:")),
                 shipmentStatusMenu(),
             }),
        menu(QStringLiteral("Tools"),
             {
                 item(QStringLiteral("Address Book"), QStringLiteral("launchAddressBook:")),
                 item(QStringLiteral("Address Drawer"), QStringLiteral("openAddressBook:")),
                 item(QStringLiteral("Add to Address Book"), QStringLiteral("addToAddressBook:")),
                 kSeparator,
                 item(QStringLiteral("Weigh"), QStringLiteral("weigh:")),
                 item(QStringLiteral("Scale Setup…"), QStringLiteral("showScaleSetup:")),
                 item(QStringLiteral("Tare Scale"), QStringLiteral("tareScale:")),
                 kSeparator,
                 item(QStringLiteral("Web Stores…"), QStringLiteral("showWebStores:")),
             }),
        menu(QStringLiteral("Help"),
             {
                 item(QStringLiteral("Tolvane Help"), QStringLiteral("launchHelp:"), QStringLiteral("F1")),
                 item(QStringLiteral("Mailpiece Size Guide"), QStringLiteral("showOverlay:")),
                 kSeparator,
                 item(QStringLiteral("USPS Service Commitments"),
                      QStringLiteral("launchUSPSExpressMailCommitmentsSiteForDate:andOriginZIP:andDestZIP:")),
                 item(QStringLiteral("USPS Mailpiece Dimensions"), QStringLiteral("launchUSPSMailpieceSizeChart:")),
                 item(QStringLiteral("USPS International Mail"), QStringLiteral("launchUSPSGlobalSite:")),
                 kSeparator,
                 item(QStringLiteral("Label Supply Store"), QStringLiteral("launchTolvaneSupplyStore:")),
                 item(QStringLiteral("Stamp Paper Supplies"), QStringLiteral("launchTessaroSupplyStore:")),
                 item(QStringLiteral("USPS Supplies"), QStringLiteral("launchUSPSSuppliesSite:")),
                 item(QStringLiteral("Insurance Information"), QStringLiteral("launchTolvaneInsuranceInformation:")),
                 item(QStringLiteral("Tolvane Shirt"), QStringLiteral("launchDravelSupplyStore:")),
                 kSeparator,
                 item(QStringLiteral("Live Chat"), QStringLiteral("launchChatLink:")),
                 item(QStringLiteral("Remote Support"), QStringLiteral("launchRemoteSupportConnection:")),
             }),
    };
}

// The same structure as the main bar, with fewer menus and no identifiers. Every title that should
// show the program's name holds the placeholder until the two steps at the end of this function.
QVMenuBarModel kivoMenu(const QString &bundleName)
{
    // A copy of the placeholder: arg() turns "%1 Help" into "kCFBundleNameKey Help", which the
    // replacement then rewrites. With a bundle name of "Kivo", that title becomes "Kivo Help".
    const QString name = QVBundleNamePlaceholder;
    QVMenuBarModel bar{
        applicationMenu(name, name, QStringLiteral("orderKIVOAboutPanel:")),
        menu(QStringLiteral("File"),
             QList<QVMenuItem>{
                 item(QStringLiteral("Quick Stamps…"), QStringLiteral("showKIVOQuickStamps:")),
                 item(QStringLiteral("Sheets or Rolls"), QStringLiteral("swapMode:")),
                 kSeparator,
             } + printItems()),
        editMenu(),
        menu(QStringLiteral("Postage"),
             {
                 item(QStringLiteral("Buy Postage…"), QStringLiteral("showBuyPostagePanel:")),
                 item(QStringLiteral("Account Status…"), QStringLiteral("showAccountStatusPanel:")),
                 item(QStringLiteral("Refresh Account Status"), QStringLiteral("refreshTolvaneStatus:")),
                 item(QStringLiteral("Change Pass Phrase…"), QStringLiteral("showChangePasswordPanel:")),
                 item(QStringLiteral("Set Up an Account…"), QStringLiteral("showTolvaneWizard:")),
                 kSeparator,
                 item(QStringLiteral("Your Account Online"), QStringLiteral("launchAccountOnTolvaneDotCom:")),
                 item(QStringLiteral("Online Transaction Log"), QStringLiteral("launchLogAtTolvaneDotCom:")),
             }),
        menu(QStringLiteral("Log"),
             {item(QStringLiteral("Mailing Log"), QStringLiteral("showPostageLog:"), QStringLiteral("Ctrl+L"))}),
        menu(QStringLiteral("Tools"),
             {item(QStringLiteral("Weigh"), QStringLiteral("weigh:")),
              item(QStringLiteral("Scale Setup…"), QStringLiteral("showScaleSetup:")),
              item(QStringLiteral("Tare Scale"), QStringLiteral("tareScale:"))}),
        menu(QStringLiteral("Help"),
             {
                 item(QStringLiteral("%1 Help").arg(name), QStringLiteral("launchHelp:"), QStringLiteral("F1")),
                 item(QStringLiteral("Stamp Paper Supplies"), QStringLiteral("launchTessaroSupplyStore:")),
                 item(QStringLiteral("Live Chat"), QStringLiteral("launchChatLink:")),
             }),
    };
    // This rewrites only the titles below the top level, so bar[0].title is still the placeholder
    // afterwards. The next assignment covers it.
    replaceBundleNamePlaceholder(bar, bundleName);
    // The application menu is titled with the program's name, as the
    // platform titles it whatever the menu says.
    bar[0].title = bundleName;
    // The placeholder no longer appears in any title of the returned bar, at any depth.
    return bar;
}

namespace {

// QString::replace rewrites every occurrence in the title, matching case, and the recursion
// reaches submenus at any depth.
void replaceInItems(QList<QVMenuItem> &items, const QString &bundleName)
{
    for (QVMenuItem &entry : items) {
        entry.title.replace(QVBundleNamePlaceholder, bundleName);
        replaceInItems(entry.submenu, bundleName);
    }
}

// A pre-order search: each item is tested before its submenu, and its submenu before its later
// siblings, so the first match in menu order wins. The returned pointer points into the list it
// was found in and stays meaningful only while that list is not changed.
template <typename Match> QVMenuItem *findIn(QList<QVMenuItem> &items, const Match &match)
{
    for (QVMenuItem &entry : items) {
        if (match(entry))
            return &entry;
        // A match inside an earlier submenu wins over a later sibling. The Log menu's nested
        // Delivery Status items are found before anything in Tools.
        if (QVMenuItem *found = findIn(entry.submenu, match))
            return found;
    }
    return nullptr;
}

// Actions are kept in order of first appearance. A repeated action, such as changeShipmentStatus:
// on four items, is listed once, and empty actions from menus and separators are skipped.
void collectActions(const QList<QVMenuItem> &items, QStringList &actions)
{
    for (const QVMenuItem &entry : items) {
        if (!entry.action.isEmpty() && !actions.contains(entry.action))
            actions.append(entry.action);
        collectActions(entry.submenu, actions);
    }
}

} // namespace

// Starts at the submenus, so top-level titles are never rewritten.
void replaceBundleNamePlaceholder(QVMenuBarModel &menu, const QString &bundleName)
{
    for (QVMenuItem &top : menu)
        replaceInItems(top.submenu, bundleName);
}

// Identifiers are compared exactly, and the first match in depth-first order is returned.
QVMenuItem *findMenuItem(QVMenuBarModel &menu, const QString &identifier)
{
    return findIn(menu, [&](const QVMenuItem &entry) { return entry.identifier == identifier; });
}

// With no tag, any item with the action matches. With a tag, the tag must be equal as well:
// "changeShipmentStatus:" with tag 2 finds "Delivery Exception".
QVMenuItem *findMenuItemWithAction(QVMenuBarModel &menu, const QString &action, std::optional<int> tag)
{
    return findIn(menu, [&](const QVMenuItem &entry) {
        // Separators are excluded explicitly, although their action is empty.
        return entry.action == action && (!tag || entry.tag == *tag) && !entry.separator;
    });
}

// Walks the top-level menus too, in the order of the bar.
QStringList menuActions(const QVMenuBarModel &menu)
{
    QStringList actions;
    collectActions(menu, actions);
    return actions;
}

// Sets the check mark of every direct child and does not look into nested submenus. With tag 1 on
// the mode menu, Stamps becomes checked and Labels and Envelopes unchecked. With no tag, every
// child is unchecked. Separators are never checked, and two children with the same tag would both
// be checked.
void checkOnlyItemWithTag(QVMenuItem &menu, std::optional<int> tag)
{
    for (QVMenuItem &entry : menu.submenu)
        entry.checked = tag && !entry.separator && entry.tag == *tag;
}

// QMap::insert replaces the handler already stored for the action, so each action has at most one.
void QVMenuActions::setHandler(const QString &action, Handler handler)
{
    m_handlers.insert(action, std::move(handler));
}

void QVMenuActions::removeHandler(const QString &action) { m_handlers.remove(action); }

// Having a handler is the only test here. Validators are not consulted.
bool QVMenuActions::canPerform(const QString &action) const { return m_handlers.contains(action); }

// The order of the checks sets precedence. An action with no handler is disabled with its title
// kept, whatever any validator would say. A per-action validator is asked instead of the general
// one, and with neither the item is enabled with its title kept.
QVMenuItemValidation QVMenuActions::validate(const QVMenuItem &item, const QString &menuTitle) const
{
    if (!canPerform(item.action))
        return {false, std::nullopt};
    if (const auto own = m_actionValidators.constFind(item.action); own != m_actionValidators.cend())
        return (*own)(item, menuTitle);
    return m_validator ? m_validator(item, menuTitle) : QVMenuItemValidation{};
}

// An empty std::function removes the per-action validator, so the general validator answers for
// that action again.
void QVMenuActions::setActionValidator(const QString &action, Validator validator)
{
    if (validator)
        m_actionValidators.insert(action, std::move(validator));
    else
        m_actionValidators.remove(action);
}

// The handler is looked up by the item's action and receives the whole item, so it can read the
// tag and title.
bool QVMenuActions::perform(const QVMenuItem &item) const
{
    const auto handler = m_handlers.constFind(item.action);
    if (handler == m_handlers.cend())
        return false;
    (*handler)(item);
    return true;
}

// The synthetic sender has tag 0 and an empty title. A handler that branches on the tag treats
// this call as tag 0.
bool QVMenuActions::perform(const QString &action) const
{
    QVMenuItem sender;
    sender.action = action;
    return perform(sender);
}
