#include "app/shell/QVMenuBar.h"

#include "app/shell/QVMenus.h"
#include "platform/Bundle.h"
#include "platform/ProgramExit.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

QVMenuBar::QVMenuBar(QMenuBar *bar, QVMenuBarModel model, const QVMenuActions &actions, QObject *parent)
    : QObject(parent), m_bar(bar), m_model(std::move(model)), m_actions(actions)
{
    m_bar->clear();
    for (int i = 0; i < m_model.size(); ++i) {
        const QVMenuItem &top = m_model[i];
        QMenu *menu = m_bar->addMenu(top.title);
        // A menu's window carries its title, so that the desktop (and a
        // walk of the menus) can tell which menu is open.
        menu->setWindowTitle(top.title);
        if (!top.identifier.isEmpty())
            m_menus.insert(top.identifier, menu);
        addItems(menu, top.submenu, {i});
    }
    updateEnabledStates();
    updateCheckMarks();
}

void QVMenuBar::addItems(QMenu *menu, const QList<QVMenuItem> &items, const QList<int> &path)
{
    connect(menu, &QMenu::aboutToShow, this, &QVMenuBar::updateEnabledStates);
    for (int i = 0; i < items.size(); ++i) {
        const QVMenuItem &item = items[i];
        const QList<int> itemPath = path + QList<int>{i};
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        if (item.hasSubmenu()) {
            QMenu *submenu = menu->addMenu(item.title);
            submenu->setWindowTitle(item.title);
            if (!item.identifier.isEmpty())
                m_menus.insert(item.identifier, submenu);
            addItems(submenu, item.submenu, itemPath);
            continue;
        }
        QAction *action = menu->addAction(item.title);
        action->setShortcut(QKeySequence(item.keyEquivalent));
        action->setCheckable(item.checkable);
        if (item.title.startsWith(QLatin1String("Preferences")))
            action->setMenuRole(QAction::PreferencesRole);
        else if (item.action == QLatin1String("terminate:")) {
            action->setMenuRole(QAction::QuitRole);
            // The menu bar lies on the main window alone; Quit's keys quit
            // from whichever of the program's windows has the focus (the
            // mailing log window, the progress panel), as the one menu bar
            // of the design's desktop does.
            action->setShortcutContext(Qt::ApplicationShortcut);
        } else
            action->setMenuRole(QAction::NoRole);
        connect(action, &QAction::triggered, this, [this, itemPath] {
            if (const QVMenuItem *sent = itemAt(itemPath))
                m_actions.perform(*sent);
            // A check mark is the handler's to set; the toolkit's own toggle
            // is undone.
            updateCheckMarks();
        });
        m_items.append({action, itemPath});
    }
}

const QVMenuItem *QVMenuBar::itemAt(const QList<int> &path) const
{
    const QList<QVMenuItem> *level = &m_model;
    const QVMenuItem *item = nullptr;
    for (int index : path) {
        if (index < 0 || index >= level->size())
            return nullptr;
        item = &level->at(index);
        level = &item->submenu;
    }
    return item;
}

QAction *QVMenuBar::actionFor(const QString &action, std::optional<int> tag) const
{
    for (const auto &[qaction, path] : m_items) {
        const QVMenuItem *item = itemAt(path);
        if (item && item->action == action && (!tag || item->tag == *tag))
            return qaction;
    }
    return nullptr;
}

QMenu *QVMenuBar::menuFor(const QString &identifier) const { return m_menus.value(identifier); }

void QVMenuBar::updateEnabledStates()
{
    for (const auto &[qaction, path] : m_items) {
        const QVMenuItem *item = itemAt(path);
        if (!item)
            continue;
        const QVMenuItemValidation state = m_actions.validate(*item, m_model.at(path.first()).title);
        qaction->setEnabled(state.enabled);
        if (state.title)
            qaction->setText(*state.title);
    }
}

void QVMenuBar::updateCheckMarks()
{
    for (const auto &[qaction, path] : m_items) {
        if (const QVMenuItem *item = itemAt(path))
            qaction->setChecked(item->checkable && item->checked);
    }
}

namespace {

bool hasSlot(const QObject *object, const char *slot)
{
    return object->metaObject()->indexOfMethod(
               QMetaObject::normalizedSignature((QByteArray(slot) + "()").constData())) >= 0;
}

bool isMenu(const QWidget *widget)
{
    return qobject_cast<const QMenuBar *>(widget) || qobject_cast<const QMenu *>(widget);
}

// The last widget other than a menu that had the keyboard.
QPointer<QWidget> &focusOutsideMenus()
{
    static QPointer<QWidget> widget;
    return widget;
}

void followFocusOutsideMenus()
{
    static bool following = false;
    if (following || !qApp)
        return;
    following = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget *, QWidget *now) {
        if (now && !isMenu(now))
            focusOutsideMenus() = now;
    });
}

// The widget that has the keyboard for the edit items: the focused one, or,
// while the menu bar or a menu has it (reached with the keys), the one that
// gets it back as the menus close.
QWidget *editFocus()
{
    QWidget *focused = QApplication::focusWidget();
    return focused && isMenu(focused) ? focusOutsideMenus().data() : focused;
}

// The widget an edit goes to: the focused widget when it has a slot of that
// name, else the text field that edits in its place (an editable combo box
// or a spin box has the focus for its text field); nullptr when neither.
QWidget *editTarget(const char *slot)
{
    QWidget *focused = editFocus();
    if (!focused)
        return nullptr;
    if (hasSlot(focused, slot))
        return focused;
    const QList<QLineEdit *> fields = focused->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly);
    const auto field = std::find_if(fields.cbegin(), fields.cend(),
                                    [focused](const QLineEdit *edit) { return edit->focusProxy() == focused; });
    return field != fields.cend() && hasSlot(*field, slot) ? *field : nullptr;
}

bool isReadOnlyText(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return plain->isReadOnly();
    return false;
}

// Whether the edit can act on what has the focus: something there takes
// it; a text that cannot be changed is only copied and selected; a list or
// table selects all only where it takes several rows (the mailing log's
// table takes one).
bool editCanAct(const char *slot)
{
    const QWidget *target = editTarget(slot);
    if (!target)
        return false;
    const QByteArray edit(slot);
    if (edit == "selectAll") {
        if (const auto *view = qobject_cast<const QAbstractItemView *>(target)) {
            const QAbstractItemView::SelectionMode mode = view->selectionMode();
            return mode == QAbstractItemView::MultiSelection || mode == QAbstractItemView::ExtendedSelection ||
                mode == QAbstractItemView::ContiguousSelection;
        }
        return true;
    }
    return edit == "copy" || !isReadOnlyText(target);
}

void sendToFocusedWidget(const char *slot)
{
    if (QWidget *target = editTarget(slot))
        QMetaObject::invokeMethod(target, slot);
}

} // namespace

void registerStandardActions(QVMenuActions &actions)
{
    followFocusOutsideMenus();
    const QList<QPair<QString, const char *>> edits{
        {QStringLiteral("undo:"), "undo"},   {QStringLiteral("redo:"), "redo"},
        {QStringLiteral("cut:"), "cut"},     {QStringLiteral("copy:"), "copy"},
        {QStringLiteral("paste:"), "paste"}, {QStringLiteral("selectAll:"), "selectAll"},
    };
    for (const auto &edit : edits) {
        const char *slot = edit.second;
        actions.setHandler(edit.first, [slot](const QVMenuItem &) { sendToFocusedWidget(slot); });
        // An item that cannot act where the focus is (the log's table, a
        // button) is greyed.
        actions.setActionValidator(edit.first, [slot](const QVMenuItem &, const QString &) {
            return QVMenuItemValidation{editCanAct(slot), std::nullopt};
        });
    }
    actions.setHandler(QStringLiteral("orderFrontStandardAboutPanel:"), [](const QVMenuItem &) {
        QMessageBox::about(
            QApplication::activeWindow(), QStringLiteral("About %1").arg(Bundle::bundleName()),
            QStringLiteral("%1 %2 (%3)").arg(QVProductName, Bundle::shortVersionString(), Bundle::bundleVersion()));
    });
    actions.setHandler(QStringLiteral("terminate:"), [](const QVMenuItem &) { requestProgramExit(0); });
}
