// Favorites: the store over "favorites.plist" (an XML property list that
// plistlib reads; an unreadable file is kept aside, never overwritten), the
// menu's key equivalents, the add sheet's nickname checks, applying a
// favorite (earlier international classes brought to the current ones, a
// favorite of the wrong kind refused), the description, and the pane's
// delete and drag reordering; the pane keeps its selection across a change
// of the list.
#include "app/preferences/QVFavorites.h"
#include "app/preferences/QVFavoritesTableModel.h"
#include "app/preferences/QVPreferencesController.h"
#include "app/preferences/QVPreferencesWindow.h"
#include "app/preferences/QVShipmentFavorites.h"
#include "model/QVAddress.h"
#include "model/QVShipment.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClass.h"
#include "rates/QVUSPSRateClassNames.h"

#include "ConsoleCapture.h"
#include "RecordingDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// Builds one stored favorite as a map of nickname and shipment settings, the shape setFavorites
// takes and allFavorites returns.
QVariantMap favorite(const QString &nickname, const QVariantMap &settings = {})
{
    return {{QVFavoriteNicknameKey, nickname}, {QVFavoriteShipmentKey, settings}};
}

// Reads the nicknames back from the store in order, so the checks see what the store holds rather
// than what was passed in.
QStringList nicknames()
{
    QStringList names;
    for (const QVariant &entry : QVShipmentFavorites::allFavorites())
        names.append(entry.toMap().value(QVFavoriteNicknameKey).toString());
    return names;
}

// Host double for applying favorites: it records each property set on its shipment and counts
// standardisations and repricings; a test chooses whether the address box's text differs and
// whether standardising clears that.
class FakeFavoritesHost final : public QVFavoritesHost
{
public:
    std::shared_ptr<QVShipment> shipment = std::make_shared<QVShipment>();
    bool differs = false;
    // When false, standardizeTextBoxAddress leaves differs set, which models a standardisation
    // that does not make the text match.
    bool standardizeFixes = true;
    int standardizations = 0;
    int pricings = 0;
    QVariantMap properties;
    QString estimatedDelivery;

    std::shared_ptr<QVShipment> currentShipment() override { return shipment; }
    bool toAddressTextDiffers() override { return differs; }
    void standardizeTextBoxAddress() override
    {
        ++standardizations;
        if (standardizeFixes)
            differs = false;
    }
    // The property is recorded and also written into the shipment, so checks can read either.
    void setCurrentShipmentProperty(const QVariant &value, const QString &key) override
    {
        properties.insert(key, value);
        shipment->setObject(value, key);
    }
    void updatePricing() override { ++pricings; }
    void updateServiceStandards() override {}
    void setEstimatedDelivery(const QString &text) override { estimatedDelivery = text; }

    // Replaces the whole to-address with one holding only the country, which is all the domestic
    // or international check here needs.
    void deliverTo(const QString &country)
    {
        shipment->setObject(QVariantMap{{QVAddressCountryKey, country}}, QVShipmentToAddressKey);
    }
};

class FavoritesTest : public ::testing::Test
{
protected:
    // Each test starts from fresh defaults, no favorites file and an empty cache; without the
    // cache reset the store could keep favorites loaded by an earlier test.
    void SetUp() override
    {
        UserDefaults::resetStandardUserDefaults();
        QFile::remove(QVShipmentFavorites::favoritesPath());
        QVShipmentFavorites::resetCacheForTesting();
    }
    void TearDown() override
    {
        // Removes every file starting with "favorites" in the store's directory, which also clears
        // the copies set aside by the unreadable-file test.
        QDir support(QFileInfo(QVShipmentFavorites::favoritesPath()).path());
        for (const QString &name : support.entryList({QStringLiteral("favorites*")}))
            support.remove(name);
        QVShipmentFavorites::resetCacheForTesting();
        UserDefaults::resetStandardUserDefaults();
    }

    // Stores five favorites named "1" to "5"; a failed ASSERT inside this helper returns from the
    // helper only, and the calling test goes on.
    void storeFive()
    {
        QVariantList list;
        for (int i = 1; i <= 5; ++i)
            list.append(favorite(QString::number(i)));
        ASSERT_TRUE(QVShipmentFavorites::setFavorites(list));
    }

    DialogsScope dialogs;
};

// One write posts the change notification once and leaves a file that starts with an XML
// declaration; when python3 is installed, plistlib loads it and reads back the nickname, rate
// class and weight under these exact key names.
TEST_F(FavoritesTest, TheFileIsAnXmlPropertyListThatPlistlibReads)
{
    int posts = 0;
    auto observer = NotificationCenter::defaultCenter().addObserver(QVShipmentFavoritesDidChangeNotification,
                                                                    [&](const Notification &) { ++posts; });
    ASSERT_TRUE(QVShipmentFavorites::setFavorites(
        {favorite(QStringLiteral("Box"),
                  {{QVUSPSShipmentRateClassKey, QVUSPSPriorityMail}, {QVShipmentWeightNumberKey, qint64(2)}})}));
    EXPECT_EQ(posts, 1);
    QFile file(QVShipmentFavorites::favoritesPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("<?xml"));
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // The skip comes after the in-process checks, so those still run without python3.
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QProcess plistlib;
    plistlib.start(python,
                   {QStringLiteral("-c"),
                    QStringLiteral("import plistlib,sys; l=plistlib.load(open(sys.argv[1],'rb')); "
                                   "print(l[0]['nickname'], l[0]['shipment']['QVUSPSShipmentRateClassKey'], "
                                   "l[0]['shipment']['QVShipmentWeightNumberKey'])"),
                    QVShipmentFavorites::favoritesPath()});
    ASSERT_TRUE(plistlib.waitForFinished(30000));
    EXPECT_EQ(plistlib.exitCode(), 0) << plistlib.readAllStandardError().toStdString();
    EXPECT_EQ(plistlib.readAllStandardOutput().trimmed(), QByteArray("Box QVUSPSPriorityMail 2"));
}

// Three damaged files: one cut off inside an element, one whose root is a dictionary, one whose
// array holds a string instead of a dictionary; each reads as no favorites, and the next add keeps
// the old file under a new name before writing.
TEST_F(FavoritesTest, AnUnreadableFileIsKeptAsideBeforeTheNextWrite)
{
    const QByteArray damaged[] = {
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>nick",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
    };
    // n counts rounds from 1: the first copy set aside gets the plain name, and the second and
    // third get "-2" and "-3" because the earlier copies are still in the directory.
    int n = 0;
    for (const QByteArray &data : damaged) {
        ++n;
        // The cache is reset each round so the store reads the damaged file instead of the list
        // written in the round before.
        QVShipmentFavorites::resetCacheForTesting();
        QFile file(QVShipmentFavorites::favoritesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        EXPECT_TRUE(QVShipmentFavorites::allFavorites().isEmpty());
        ASSERT_TRUE(QVFavorites::addFavorite(QStringLiteral("New"), {}));
        EXPECT_EQ(nicknames(), QStringList{QStringLiteral("New")});
        // lastSetAsidePath names the copy made by the add just done; its bytes must equal the
        // damaged data unchanged.
        const QString aside = QVShipmentFavorites::lastSetAsidePath();
        ASSERT_FALSE(aside.isEmpty());
        // Each one under a name of its own: none replaces an earlier one.
        EXPECT_EQ(QFileInfo(aside).fileName(),
                  n == 1 ? QStringLiteral("favorites.unreadable.plist")
                         : QStringLiteral("favorites.unreadable-%1.plist").arg(n));
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), data);
        // Only the current file is removed before the next round; the copies set aside stay, which
        // forces the numbered names.
        QFile::remove(QVShipmentFavorites::favoritesPath());
    }
}

// With nine favorites the menu holds an item with an empty title, the nine favorites, a separator
// and the add and edit items: 1 + 9 + 1 + 2 = 13. Only the first eight get Ctrl+Alt+1 to
// Ctrl+Alt+8; the ninth has no key but keeps tag 8, its index in the list. An empty list gives the
// three fixed items.
TEST_F(FavoritesTest, MenuKeysAndNicknameChecks)
{
    QVariantList list;
    for (int i = 0; i < 9; ++i)
        list.append(favorite(QStringLiteral("F%1").arg(i)));
    const QList<QVMenuItem> items = QVFavorites::menuItems(list);
    ASSERT_EQ(items.size(), 1 + 9 + 1 + 2);
    EXPECT_TRUE(items.first().title.isEmpty());
    EXPECT_EQ(items.at(1).keyEquivalent, QStringLiteral("Ctrl+Alt+1"));
    EXPECT_EQ(items.at(8).keyEquivalent, QStringLiteral("Ctrl+Alt+8"));
    EXPECT_TRUE(items.at(9).keyEquivalent.isEmpty());
    EXPECT_EQ(items.at(9).tag, 8);
    EXPECT_TRUE(items.at(10).separator);
    EXPECT_EQ(items.at(11).action, QStringLiteral("addFavorite:"));
    EXPECT_EQ(items.at(12).action, QStringLiteral("editFavorites:"));
    EXPECT_EQ(QVFavorites::menuItems({}).size(), 3);

    // An empty nickname is refused with "Empty Nickname" and an exact repeat with "Duplicate
    // Nickname", while "gifts" after "Gifts" is accepted, so the duplicate check is
    // case-sensitive.
    EXPECT_FALSE(QVFavorites::addFavorite(QString(), {}));
    EXPECT_EQ(dialogs->alerts.last().messageText, QStringLiteral("Empty Nickname"));
    EXPECT_TRUE(QVFavorites::addFavorite(QStringLiteral("Gifts"), {}));
    EXPECT_FALSE(QVFavorites::addFavorite(QStringLiteral("Gifts"), {}));
    EXPECT_EQ(dialogs->alerts.last().messageText, QStringLiteral("Duplicate Nickname"));
    EXPECT_TRUE(QVFavorites::addFavorite(QStringLiteral("gifts"), {}));
    EXPECT_EQ(nicknames(), (QStringList{QStringLiteral("Gifts"), QStringLiteral("gifts")}));
}

// Each stored international class is applied as its current one; where the case gives a form, the
// customs form type is replaced by it, otherwise the stored form is kept. A current class passes
// through unchanged.
TEST_F(FavoritesTest, ApplyingBringsEarlierClassesToTheCurrentOnes)
{
    struct Case {
        QString stored;
        QString applied;
        QString form; // empty: unchanged
    };
    const Case cases[] = {
        {QVUSPSIntlAirMBag, QVUSPSIntlMBag, QString()},
        {QVUSPSIntlGlobalExpressMail, QVUSPSIntlExpressMailIntl, QVUSPSShipment2976AEMICustomsFormType},
        {QVUSPSIntlAirParcelPost, QVUSPSIntlPriorityMailIntl, QVUSPSShipment2976APMICustomsFormType},
        {QVUSPSIntlAerogramme, QVUSPSIntlFirstClassMailIntl, QVUSPSShipment2976FCMICustomsFormType},
        {QVUSPSIntlPriorityMailIntl, QVUSPSIntlPriorityMailIntl, QString()},
    };
    for (const Case &c : cases) {
        const QVariantMap settings{{QVUSPSShipmentRateClassKey, c.stored},
                                   {QVUSPSShipmentCustomsFormTypeKey, QStringLiteral("stored form")},
                                   {QVUSPSShipmentCustomsFormContentTypeKey, QStringLiteral("Gift")}};
        ASSERT_TRUE(QVShipmentFavorites::setFavorites({favorite(QStringLiteral("Old"), settings)}));
        FakeFavoritesHost host;
        // Canada makes the address international, which matches every class stored in these cases.
        host.deliverTo(QStringLiteral("Canada"));
        ASSERT_TRUE(QVFavorites::chooseFavorite(host, 0));
        EXPECT_EQ(host.shipment->objectForKey(QVUSPSShipmentRateClassKey).toString(), c.applied);
        EXPECT_EQ(host.shipment->objectForKey(QVUSPSShipmentCustomsFormTypeKey).toString(),
                  c.form.isEmpty() ? QStringLiteral("stored form") : c.form);
        // In every case applying leaves "--" as the estimated delivery.
        EXPECT_EQ(host.estimatedDelivery, QStringLiteral("--"));
    }
}

// An international favorite on a domestic address and a domestic one on an international address
// are refused with alerts; a favorite is applied only once the address box's text matches its
// standardised address.
TEST_F(FavoritesTest, AFavoriteOfTheWrongKindOrAnUnstandardisedAddressIsNotApplied)
{
    ASSERT_TRUE(QVShipmentFavorites::setFavorites(
        {favorite(QStringLiteral("Intl"), {{QVUSPSShipmentRateClassKey, QVUSPSIntlPriorityMailIntl}}),
         favorite(QStringLiteral("Home"),
                  {{QVUSPSShipmentRateClassKey, QVUSPSPriorityMail},
                   {QVUSPSShipmentConfirmationServiceKey, QStringLiteral("conf")}})}));
    FakeFavoritesHost host;
    host.deliverTo(QStringLiteral("United States"));
    EXPECT_FALSE(QVFavorites::chooseFavorite(host, 0));
    EXPECT_EQ(dialogs->alerts.last().informativeText,
              QStringLiteral("You have selected an international favorite on a domestic address."));
    // The refused favorite left no rate class on the shipment.
    EXPECT_FALSE(host.shipment->objectForKey(QVUSPSShipmentRateClassKey).isValid());

    host.deliverTo(QStringLiteral("Canada"));
    EXPECT_FALSE(QVFavorites::chooseFavorite(host, 1));
    EXPECT_EQ(dialogs->alerts.last().informativeText,
              QStringLiteral("You have selected a domestic favorite on an international address."));

    // The address box's text is standardised first; when it stays different
    // nothing is applied.
    host.deliverTo(QStringLiteral("United States"));
    // With the text differing and standardising failing, chooseFavorite standardises exactly once
    // and then refuses.
    host.differs = true;
    host.standardizeFixes = false;
    EXPECT_FALSE(QVFavorites::chooseFavorite(host, 1));
    EXPECT_EQ(host.standardizations, 1);
    host.standardizeFixes = true;
    // Once standardising clears the difference, the same favorite applies.
    EXPECT_TRUE(QVFavorites::chooseFavorite(host, 1));
    EXPECT_EQ(host.shipment->objectForKey(QVUSPSShipmentRateClassKey).toString(), QVUSPSPriorityMail);
    // Without services the confirmation becomes the default and the shipment
    // is re-priced.
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(QVConfirmationServiceDefaultsKey),
              QStringLiteral("conf"));
    EXPECT_EQ(host.pricings, 1);
    // Index 2 is past the two stored favorites and is refused.
    EXPECT_FALSE(QVFavorites::chooseFavorite(host, 2));
}

// The parts are joined with commas and end with a period. Stored dimensions are divided by 100 and
// shown with one decimal, height, length, width: 600, 1200 and 1000 become 6.0" x 12.0" x 10.0";
// rectangular false gives "Nonrectangular".
TEST_F(FavoritesTest, TheDescriptionListsSizeClassWeightDimensionsAndServices)
{
    const QVariantMap settings{
        {QVUSPSShipmentSizeKey, QVUSPSRegularSize},
        {QVUSPSShipmentRateClassKey, QVUSPSPriorityMail},
        {QVShipmentWeightNumberKey, QStringLiteral("2")},
        {QVShipmentWeightUnitKey, QStringLiteral("lb")},
        {QVShipmentHeightMeasurementKey, 600},
        {QVShipmentLengthMeasurementKey, 1200},
        {QVShipmentWidthMeasurementKey, 1000},
        {QVShipmentRectangularKey, false},
        {QVUSPSShipmentOptionalServicesKey, QVariantList{QVUSPSCertifiedMailService}},
    };
    // The expected text uses the same casual-name lookups; the asserts stop an empty name from
    // hiding a missing part.
    const QString size = QVUSPSRateClass::casualNameForMailpieceSize(QVUSPSRegularSize);
    const QString rateClass = QVUSPSRateClass::casualNameForRateClassName(QVUSPSPriorityMail);
    const QString service = QVUSPSRateClass::casualNameForServiceName(QVUSPSCertifiedMailService);
    ASSERT_FALSE(size.isEmpty());
    ASSERT_FALSE(rateClass.isEmpty());
    ASSERT_FALSE(service.isEmpty());
    EXPECT_EQ(
        QVFavorites::descriptionFromSettings(settings, false),
        QStringLiteral("%1, %2, 2 lb, 6.0\" x 12.0\" x 10.0\", Nonrectangular, %3.").arg(size, rateClass, service));
    // A dimension of 0 leaves the dimensions out.
    QVariantMap flat = settings;
    flat.insert(QVShipmentWidthMeasurementKey, 0);
    EXPECT_FALSE(QVFavorites::descriptionFromSettings(flat, false).contains(QStringLiteral(" x ")));
}

TEST_F(FavoritesTest, DeletingAndDraggingInThePane)
{
    // Answer 0 to the confirmation keeps everything and returns false; answer 1 deletes. Rows 1
    // and 3 are favorites "2" and "4", leaving 1, 3, 5. The alert gives the count for several and
    // the nickname for one; an empty selection returns false.
    storeFive();
    dialogs->answers = {0};
    EXPECT_FALSE(QVFavorites::deleteFavorites({1, 3}));
    EXPECT_EQ(nicknames().size(), 5);
    dialogs->answers = {1};
    EXPECT_TRUE(QVFavorites::deleteFavorites({1, 3}));
    EXPECT_EQ(dialogs->alerts.last().informativeText, QStringLiteral("You will lose the 2 favorites selected."));
    EXPECT_EQ(nicknames(), (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5")}));
    dialogs->answers = {1};
    EXPECT_TRUE(QVFavorites::deleteFavorites({0}));
    EXPECT_EQ(dialogs->alerts.last().informativeText, QStringLiteral("You will lose the favorite named 1."));
    EXPECT_FALSE(QVFavorites::deleteFavorites({}));

    ASSERT_TRUE(QVShipmentFavorites::setFavorites({favorite(QStringLiteral("0")), favorite(QStringLiteral("1")),
                                                   favorite(QStringLiteral("2")), favorite(QStringLiteral("3"))}));
    QVFavoritesTableModel model;
    ASSERT_EQ(model.rowCount(), 4);
    // Row 0 ("0") is dragged and dropped at row 3, before "3"; it lands at index 2 because the row
    // is taken out first, giving 1, 2, 0, 3.
    std::unique_ptr<QMimeData> drag(model.mimeData({model.index(0)}));
    ASSERT_TRUE(drag->hasFormat(QVFavoritesDragType));
    // Dropped between rows 2 and 3.
    model.dropMimeData(drag.get(), Qt::MoveAction, 3, 0, QModelIndex());
    EXPECT_EQ(nicknames(),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("3")}));
    // The table followed the change; renaming goes through the store.
    EXPECT_EQ(model.data(model.index(2)).toString(), QStringLiteral("0"));
    // setData writes the nickname through the store, as nicknames() reads it back.
    EXPECT_TRUE(model.setData(model.index(2), QStringLiteral("zero")));
    EXPECT_EQ(nicknames().at(2), QStringLiteral("zero"));
    // A negative drop row counts as 0; drag data that is no row list is refused.
    EXPECT_EQ(QVFavorites::destinationRowForDrop(3, -1), 0);
    EXPECT_FALSE(QVFavorites::rowsFromDragData("garbage"));
}

// The pane's table asks to delete on Backspace or Delete with a selection
// and no modifier held; other keys and held modifiers pass on.
TEST_F(FavoritesTest, TheTablesDeleteKeys)
{
    storeFive();
    QVFavoritesTableModel model;
    QVFavoritesTableView table;
    table.setModel(&model);
    int requests = 0;
    // The table's callback is counted here instead of deleting anything.
    table.deleteRequested = [&] { ++requests; };
    auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&table, &event);
    };
    press(Qt::Key_Delete, Qt::NoModifier); // nothing selected
    EXPECT_EQ(requests, 0);
    table.selectRow(1);
    // Each entry gives the running total after its press: Backspace or Delete alone adds one;
    // Shift, Control or Alt held adds none; X never counts; the keypad modifier still counts, so a
    // keypad Delete acts as a plain one.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int requests; // counted after this press
    } presses[] = {
        {Qt::Key_Backspace, Qt::NoModifier, 1},  {Qt::Key_Delete, Qt::NoModifier, 2},
        {Qt::Key_Delete, Qt::ShiftModifier, 2},  {Qt::Key_Backspace, Qt::ControlModifier, 2},
        {Qt::Key_Delete, Qt::AltModifier, 2},    {Qt::Key_X, Qt::NoModifier, 2},
        {Qt::Key_Delete, Qt::KeypadModifier, 3},
    };
    for (const auto &p : presses) {
        press(p.key, p.modifiers);
        EXPECT_EQ(requests, p.requests) << p.key << " " << int(p.modifiers);
    }
}

// The pane as a user works it: a favorite just renamed in its row's editor
// is still selected and described (and the table closes that editor without
// a warning), the keyboard is back in the table, and
// the delete key there deletes it; deleting the last row leaves nothing
// selected.
TEST_F(FavoritesTest, ThePaneKeepsTheSelectionAcrossARenameAndDeletesFromTheKeys)
{
    // Each favorite's weight equals its nickname, so the described weight shows which favorite is
    // selected.
    QVariantList five;
    for (int i = 1; i <= 5; ++i)
        five.append(favorite(QString::number(i), {{QVShipmentWeightNumberKey, QString::number(i)}}));
    ASSERT_TRUE(QVShipmentFavorites::setFavorites(five));
    // The description function prints "weighs" and the weight, so the description label tells
    // which favorite the pane describes.
    QVPreferencesWindow window(
        std::make_shared<QVPreferencesController>(UserDefaults::standardUserDefaults()),
        [](const QVariantMap &settings) {
            return QStringLiteral("weighs %1").arg(settings.value(QVShipmentWeightNumberKey).toString());
        });
    window.show();
    window.switchToPane(QVPreferencesController::Pane::Favorites);
    QVFavoritesTableView *table = window.favoritesTable();
    auto *remove = window.findChild<QPushButton *>(QStringLiteral("favoritesDeleteButton"));
    auto *description = window.findChild<QLabel *>(QStringLiteral("favoritesDescription"));
    ASSERT_TRUE(remove && description);
    const auto selectedRows = [table] {
        QList<int> rows;
        for (const QModelIndex &index : table->selectionModel()->selectedRows())
            rows.append(index.row());
        return rows;
    };
    // A key goes where the keyboard is.
    const auto press = [](Qt::Key key) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(focused, &event);
    };
    const auto pressDelete = [&press] { press(Qt::Key_Delete); };
    // The window is made active and the table focused so key presses reach the table through the
    // focus widget, as a user's would.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    table->setFocus();

    // Row 1 is favorite "2".
    table->selectRow(1);
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(description->text(), QStringLiteral("weighs 2"));
    // Renamed in place: the row's editor, a new nickname, Return.
    table->edit(table->model()->index(1, 0));
    // Opening the editor moves focus into a line edit inside the table, so the Return below goes
    // to it through the focus widget.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(table->isAncestorOf(editor));
    editor->setText(QStringLiteral("two"));
    {
        // The view closes the editor it committed: Qt says nothing of an
        // editor taken from it meanwhile.
        const ConsoleCapture console;
        press(Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(console.lines(), QStringList());
    }
    // After the commit the store holds the new nickname, focus is back in the table, and row 1
    // stays selected and described with its weight of 2.
    EXPECT_EQ(nicknames().at(1), QStringLiteral("two"));
    EXPECT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(selectedRows(), QList<int>{1});
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(description->text(), QStringLiteral("weighs 2"));
    // Answer 1 confirms the deletion started from the Delete key; the alert names the renamed
    // favorite.
    dialogs->answers = {1};
    pressDelete();
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts.last().informativeText, QStringLiteral("You will lose the favorite named two."));
    EXPECT_EQ(nicknames(),
              (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));

    // Row 3 is now the last row, "5"; once it is deleted nothing is selected, the delete button is
    // disabled and the description is empty.
    table->selectRow(3);
    dialogs->answers = {1};
    pressDelete();
    ASSERT_EQ(dialogs->alerts.size(), 2);
    EXPECT_EQ(nicknames(), (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(selectedRows(), QList<int>{});
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(description->text().isEmpty());
    window.close();
}

} // namespace
