// QVPreferencesController on plain state: the weight-unit radio groups post
// their notification once, the usePostage reminder, the tagged controls read
// back from stored texts, changes made elsewhere reach the shown state, the
// return-address image fitted into 150 x 150 dots and its EPL2 graphic, the
// post-print script refused unless it is an executable file, and the window's
// pane switch that keeps the top edge.
#include "app/preferences/QVPreferencesController.h"
#include "app/preferences/QVPreferencesWindow.h"
#include "platform/ArchivedValues.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include "RecordingDialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolBar>
#include <QDropEvent>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// Records the sizes the preferences ask for; answers a bitmap of that size.
class FakeConverter final : public QVImageConverting
{
public:
    // The fake keeps a pointer to the fixture's `converted` field. It writes through it only when
    // imageData runs, so the test sees the size actually converted rather than the last size set.
    explicit FakeConverter(QSizeF *target) : m_target(target) {}
    // With no later setTargetSize, the image's own size is what gets converted. For the 100 x 80
    // case this gives 100 x 80.
    void setImage(const QImage &image) override { m_size = image.size(); }
    QSizeF imageSize() const override { return m_size; }
    // Overwrites whatever setImage recorded, so the last size set is the one imageData reports.
    void setTargetSize(const QSizeF &size) override { m_size = size; }
    // Publishes the current size to the fixture, then answers an all-0xff bitmap with one bit per
    // dot. For 150 x 75 that is 19 * 75 = 1425 bytes.
    std::optional<QByteArray> imageData() override
    {
        *m_target = m_size;
        return QByteArray(bytesPerRow() * height(), '\xff');
    }
    // Rounds dots up to whole bytes: width 150 gives (150 + 7) / 8 = 19, width 100 gives 13, width
    // 50 gives 7.
    qint64 bytesPerRow() const override { return (width() + 7) / 8; }
    // Truncates toward zero, so a fractional width such as 49.9 would count as 49 dots.
    qint64 width() const override { return qint64(m_size.width()); }
    qint64 height() const override { return qint64(m_size.height()); }

private:
    QSizeF m_size;
    // Not owned; it points into the fixture, which outlives every converter it hands out.
    QSizeF *m_target;
};

class PreferencesTest : public ::testing::Test
{
protected:
    // Clearing the shared standard defaults before and after each test keeps keys from one test
    // out of the next. Otherwise a script path written in one test would already be there when
    // another test checks that it is absent.
    void SetUp() override { UserDefaults::resetStandardUserDefaults(); }
    void TearDown() override { UserDefaults::resetStandardUserDefaults(); }

    // Each controller gets the shared defaults, a reminder callback and a factory that makes a
    // fresh FakeConverter aimed at `converted`.
    std::unique_ptr<QVPreferencesController> make()
    {
        return std::make_unique<QVPreferencesController>(
            UserDefaults::standardUserDefaults(),
            [this](const QString &key, bool remind) {
                // Records the key of every reminder shown, in order, so a test can check both
                // which reminders appeared and how many.
                alerts.append(key);
                // Every reminder this controller raises is expected to ask for the reminder flag.
                // The callback answers 1 whatever the key.
                EXPECT_TRUE(remind);
                return 1;
            },
            [this] { return std::make_unique<FakeConverter>(&converted); });
    }

    // Reminder keys in the order the controller raised them; empty means none were raised.
    QStringList alerts;
    // Size of the last bitmap the fake produced; it stays untouched until imageData is first
    // called.
    QSizeF converted;
};

TEST_F(PreferencesTest, WeightUnitsStoreTheirFlagAndPostOnce)
{
    auto prefs = make();
    int posts = 0;
    // Wraps the controller once, so the observer can check that each post names this controller as
    // its object.
    const NotificationObject sender = NotificationObject(prefs.get());
    auto observer = NotificationCenter::defaultCenter().addObserver(QVWeightUnitDefaultChangedNotificationName,
                                                                    [&](const Notification &n) {
                                                                        ++posts;
                                                                        EXPECT_EQ(n.object, sender);
                                                                    });
    UserDefaults &d = UserDefaults::standardUserDefaults();
    // Tag 1 on this radio group stores true and posts exactly one weight-unit notification.
    prefs->setTag(QStringLiteral("usePoundsForFirstClass"), 1);
    EXPECT_EQ(d.objectForKey(QStringLiteral("usePoundsForFirstClass")), QVariant(true));
    EXPECT_EQ(posts, 1);
    // Tag 0 stores false; the count rising to 2 shows the notification is posted once per call.
    prefs->setTag(QStringLiteral("usePoundsForOtherClasses"), 0);
    EXPECT_EQ(d.objectForKey(QStringLiteral("usePoundsForOtherClasses")), QVariant(false));
    EXPECT_EQ(posts, 2);
    // Other tagged controls post nothing.
    prefs->setTag(QStringLiteral("reformatZIP"), 1);
    // For this key, tag 1 is expected to store false, so the mapping from tag to flag depends on
    // the control. The unchanged count shows no weight-unit notification is posted for it.
    EXPECT_EQ(d.objectForKey(QStringLiteral("reformatZIP")), QVariant(false));
    EXPECT_EQ(posts, 2);
}

TEST_F(PreferencesTest, TurningPostageOffRemindsTurningItOnDoesNot)
{
    auto prefs = make();
    // Turning the setting on stores it without raising any reminder.
    prefs->setCheckBox(QStringLiteral("usePostage"), true);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("usePostage")));
    // Turning it off raises one reminder keyed usePostageReminder and still stores false.
    prefs->setCheckBox(QStringLiteral("usePostage"), false);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("usePostageReminder")});
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("usePostage")));
}

TEST_F(PreferencesTest, StoredTextsSelectTheirTags)
{
    struct Case {
        const char *key;
        QVariant stored;
        int tag;
    };
    // Worked mappings: abSortOrder "F" gives 0 and any other text gives 1.
    // confirmationServicesServer "usps" gives 1 and anything else gives 0. A missing abLabelFilter
    // gives 99. uppercaseAddresses is inverted, true giving 0.
    const Case cases[] = {
        {"abSortOrder", QStringLiteral("F"), 0},
        {"abSortOrder", QStringLiteral("L"), 1},
        {"abSortOrder", QStringLiteral("anything"), 1},
        {"abDisplayOrder", QStringLiteral("FL"), 0},
        {"abDisplayOrder", QStringLiteral("LF"), 1},
        {"confirmationServicesServer", QStringLiteral("usps"), 1},
        {"confirmationServicesServer", QStringLiteral("tolvane"), 0},
        {"abLabelFilter", QString(), 99},
        {"abLabelFilter", QStringLiteral("work"), 1},
        {"uppercaseAddresses", true, 0},
        {"uppercaseAddresses", false, 1},
    };
    // One controller serves every case, so each read-back depends on the controller noticing the
    // change, not on building it anew.
    auto prefs = make();
    for (const Case &c : cases) {
        // setObject takes the value first and the key second.
        UserDefaults::standardUserDefaults().setObject(c.stored, QString::fromLatin1(c.key));
        // The change notification alone brings the window up to date.
        EXPECT_EQ(prefs->tag(QString::fromLatin1(c.key)), c.tag) << c.key << " " << c.stored.toString().toStdString();
    }
    // An unknown label text leaves the pop-up as it was.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("mobile"), QStringLiteral("abLabelFilter"));
    // The tag is still 1 from the preceding "work" case, because "mobile" matches no label.
    EXPECT_EQ(prefs->tag(QStringLiteral("abLabelFilter")), 1);
    // Choosing "all" removes the key.
    prefs->setTag(QStringLiteral("abLabelFilter"), 99);
    // Tag 99 deletes the key instead of storing a value, so objectForKey comes back invalid.
    EXPECT_FALSE(UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("abLabelFilter")).isValid());
}

TEST_F(PreferencesTest, ChangesMadeElsewhereReachTheOpenWindow)
{
    auto prefs = make();
    int redraws = 0;
    // Counts how often the controller asks the view to redraw. The check below uses at least one,
    // since a single stored change is allowed to cause several redraws.
    prefs->stateChanged = [&] { ++redraws; };
    EXPECT_FALSE(prefs->checkBox(QStringLiteral("useStealth")));
    // setBool takes the value first and the key second, like setString below.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("useStealth"));
    EXPECT_TRUE(prefs->checkBox(QStringLiteral("useStealth")));
    EXPECT_GE(redraws, 1);
    UserDefaults::standardUserDefaults().setString(QStringLiteral("/opt/scripts/after.sh"),
                                                   QStringLiteral("scriptPostProcess"));
    // Only the last path component of the stored script is shown, so "/opt/scripts/after.sh" reads
    // "after.sh".
    EXPECT_EQ(prefs->scriptName(), QStringLiteral("after.sh"));
}

TEST_F(PreferencesTest, FontsAndColoursUseTheLayoutsStoredForm)
{
    auto prefs = make();
    using F = QVPreferencesController::AddressFont;
    // Before anything is stored, the to-address font reports 12 points and the from-address font
    // 9.
    EXPECT_EQ(prefs->font(F::ToAddress).pointSizeF(), 12);
    EXPECT_EQ(prefs->font(F::FromAddress).pointSizeF(), 9);
    EXPECT_TRUE(prefs->fontName(F::ToAddress).isEmpty());
    QFont courier(QStringLiteral("Courier"));
    courier.setPointSizeF(14);
    // The new font is written to the toAddressFont key, where fontForDefaultsKey finds it again.
    prefs->changeFont(F::ToAddress, courier);
    prefs->changeColor(F::FromAddress, QColor(0x12, 0x34, 0x56));
    const auto stored = fontForDefaultsKey(UserDefaults::standardUserDefaults(), QStringLiteral("toAddressFont"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->family(), QStringLiteral("Courier"));
    // The shown name is the family, a space and the point size: Courier at 14 gives "Courier 14".
    EXPECT_EQ(prefs->fontName(F::ToAddress), QStringLiteral("Courier 14"));
    EXPECT_EQ(prefs->color(F::FromAddress).name(), QStringLiteral("#123456"));
    prefs->changeCustomField(true, QStringLiteral("Reference ID"));
    EXPECT_EQ(prefs->customField(true), QStringLiteral("Reference ID"));
    // After reset the name reads "Helvetica 12", whereas the fresh controller above reported an
    // empty one. The colour goes back to black and the custom field to "None".
    prefs->resetToDefaults();
    EXPECT_EQ(prefs->fontName(F::ToAddress), QStringLiteral("Helvetica 12"));
    EXPECT_EQ(prefs->color(F::FromAddress), QColor(Qt::black));
    EXPECT_EQ(prefs->customField(true), QStringLiteral("None"));
}

TEST_F(PreferencesTest, ReturnAddressImageIsFittedAndWrittenAsEPL2)
{
    auto prefs = make();
    const QDir support(applicationSupportDirectory());
    struct Case {
        QSize image;
        QSizeF target;
    };
    // Each image is fitted into 150 x 150 dots with its shape kept. 300 x 150 is scaled by 0.5 to
    // 150 x 75. 100 x 80 already fits and stays as it is, so it is never enlarged. 90 x 270 is
    // scaled by 150 / 270 to 50 x 150.
    for (const Case &c : {Case{{300, 150}, {150, 75}}, Case{{100, 80}, {100, 80}}, Case{{90, 270}, {50, 150}}}) {
        QImage image(c.image, QImage::Format_RGB32);
        image.fill(Qt::white);
        ASSERT_TRUE(prefs->imageDrop(image));
        EXPECT_EQ(converted, c.target);
        UserDefaults &d = UserDefaults::standardUserDefaults();
        EXPECT_TRUE(d.boolForKey(QStringLiteral("useFromAddressImage")));
        EXPECT_EQ(d.stringForKey(QStringLiteral("fromAddressImage")), support.filePath(QVReturnGraphicTIFFName));
        // The stored width is the fitted width plus 20, for example 150 + 20 = "170".
        EXPECT_EQ(d.stringForKey(QStringLiteral("fromAddressImageZebraWidth")),
                  QString::number(qint64(c.target.width()) + 20));
        QFile epl2(support.filePath(QVReturnGraphicEPL2Name));
        ASSERT_TRUE(epl2.open(QIODevice::ReadOnly));
        const QByteArray data = epl2.readAll();
        // Mirrors FakeConverter::bytesPerRow, so the expected size matches the bitmap the fake
        // returned.
        const qint64 bytesPerRow = (qint64(c.target.width()) + 7) / 8;
        // The EPL2 graphic starts with a header line; for the first case this is "GW14,360,19,75"
        // and a newline.
        const QByteArray head =
            "GW14,360," + QByteArray::number(bytesPerRow) + ',' + QByteArray::number(qint64(c.target.height())) + '\n';
        EXPECT_TRUE(data.startsWith(head)) << data.left(20).toStdString();
        // The file is the header, the raw rows and one trailing newline. For the first case that
        // is 15 + 19 * 75 + 1 = 1441 bytes.
        EXPECT_EQ(data.size(), head.size() + bytesPerRow * qint64(c.target.height()) + 1);
        EXPECT_TRUE(data.endsWith('\n'));
        // The TIFF copy must be readable as an image, because the stored image path points at it.
        EXPECT_FALSE(QImage(support.filePath(QVReturnGraphicTIFFName)).isNull());
    }
    // A null image is refused.
    EXPECT_FALSE(prefs->imageDrop(QImage()));
}

TEST_F(PreferencesTest, OnlyAnExecutableRegularFileIsTakenAsTheScript)
{
    // While this scope lives, alerts are recorded in dialogs->alerts, so the test can count and
    // inspect them.
    DialogsScope dialogs;
    auto prefs = make();
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.sh"));
    const QString runnable = dir.filePath(QStringLiteral("run.sh"));
    for (const QString &path : {plain, runnable}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    // setPermissions replaces all the bits, leaving run.sh as owner read, write and execute.
    // plain.sh keeps its default mode and has no execute bit.
    QFile::setPermissions(runnable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    UserDefaults &d = UserDefaults::standardUserDefaults();
    // Refused in turn: a file without the execute bit, a directory and a path that does not exist.
    // Each raises one alert whose informative text contains the path, and none stores a script.
    for (const QString &refused : {plain, dir.path(), dir.filePath(QStringLiteral("missing.sh"))}) {
        EXPECT_FALSE(prefs->takeScriptFile(refused)) << refused.toStdString();
        ASSERT_FALSE(dialogs->alerts.isEmpty());
        EXPECT_FALSE(dialogs->alerts.last().messageText.isEmpty());
        EXPECT_TRUE(dialogs->alerts.last().informativeText.contains(refused));
        EXPECT_FALSE(d.objectForKey(QStringLiteral("scriptPostProcess")).isValid());
    }
    // Exactly one alert for each refused path.
    EXPECT_EQ(dialogs->alerts.size(), 3);
    EXPECT_TRUE(prefs->takeScriptFile(runnable));
    EXPECT_EQ(d.stringForKey(QStringLiteral("scriptPostProcess")), runnable);
    EXPECT_TRUE(d.boolForKey(QStringLiteral("useScriptPostProcess")));
    // Accepting a script raises no further alert.
    EXPECT_EQ(dialogs->alerts.size(), 3);
}

TEST_F(PreferencesTest, PaneSwitchKeepsTheTopEdgeAndTheToolbarHasSixItems)
{
    // The old frame keeps its left and top at (100, 200) and becomes 600 by 300. Only the width
    // and height follow the new pane.
    EXPECT_EQ(QVPreferencesController::frameForPaneSwitch(QRect(100, 200, 500, 400), 300, QSize(600, 200)),
              QRect(100, 200, 600, 300));
    // The window takes a shared controller, so the unique_ptr from make is turned into a
    // shared_ptr.
    auto controller = std::shared_ptr<QVPreferencesController>(make());
    QVPreferencesWindow window(controller);
    QStringList items;
    // Toolbar items are identified by the object names of their actions, in toolbar order.
    for (QAction *action : window.toolbar()->actions())
        items.append(action->objectName());
    EXPECT_EQ(
        items,
        (QStringList{QStringLiteral("General Prefs Item Identifier"), QStringLiteral("Shipment Prefs Item Identifier"),
                     QStringLiteral("Mailpiece Prefs Item Identifier"), QStringLiteral("Email Prefs Item Identifier"),
                     QStringLiteral("Address Book Item Identifier"), QStringLiteral("Favorites Item Identifier")}));
    // The window is shown first, so that its geometry is real before the top edge is recorded.
    window.show();
    const int top = window.geometry().top();
    window.switchToPane(QVPreferencesController::Pane::Shipment);
    EXPECT_EQ(controller->currentPane(), QVPreferencesController::Pane::Shipment);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Shipment Preferences"));
    EXPECT_EQ(window.geometry().top(), top);
    window.switchToPane(QVPreferencesController::Pane::Favorites);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Favorites Preferences"));
    EXPECT_EQ(window.geometry().top(), top);
}

TEST_F(PreferencesTest, TheDateAndAdvancedPanesAreReachedFromGeneralAndWriteTheirKeys)
{
    tolvane::test::DialogsScope dialogs;
    QTemporaryDir scripts;
    ASSERT_TRUE(scripts.isValid());
    auto controller = std::shared_ptr<QVPreferencesController>(make());
    QVPreferencesWindow window(controller);
    window.show();
    UserDefaults &d = UserDefaults::standardUserDefaults();
    const int top = window.geometry().top();
    // The General pane's buttons lead to panes that have no toolbar item.
    QWidget *general = window.paneWidget(QVPreferencesController::Pane::General);

    // General leads to the date pane; its boxes write the warnings' keys.
    general->findChild<QPushButton *>(QStringLiteral("dateViewButton"))->click();
    EXPECT_EQ(controller->currentPane(), QVPreferencesController::Pane::Date);
    EXPECT_EQ(window.geometry().top(), top);
    // The narrow pane keeps the window as wide as its toolbar.
    EXPECT_GE(window.geometry().width(), window.toolbar()->sizeHint().width());
    QWidget *date = window.paneWidget(QVPreferencesController::Pane::Date);
    ASSERT_EQ(window.centralWidget(), date);
    const QList<QCheckBox *> boxes = date->findChildren<QCheckBox *>();
    // The checkboxes are paired with keys by their order in findChildren, so the pane must hold
    // exactly these three in this order.
    ASSERT_EQ(boxes.size(), 3);
    const QStringList keys = {QStringLiteral("sundayWarning"), QStringLiteral("saturdayWarning"),
                              QStringLiteral("holidayWarning")};
    for (qsizetype i = 0; i < keys.size(); ++i) {
        boxes.at(i)->click();
        EXPECT_TRUE(d.boolForKey(keys.at(i))) << keys.at(i).toStdString();
    }
    // A change made elsewhere reaches the open pane.
    d.setBool(false, QStringLiteral("saturdayWarning"));
    EXPECT_FALSE(boxes.at(1)->isChecked());
    EXPECT_TRUE(boxes.at(0)->isChecked());

    // The advanced pane holds the post-print script: a file that may not
    // run is refused there too.
    window.switchToPane(QVPreferencesController::Pane::General);
    general->findChild<QPushButton *>(QStringLiteral("advancedViewButton"))->click();
    EXPECT_EQ(controller->currentPane(), QVPreferencesController::Pane::Advanced);
    EXPECT_EQ(window.geometry().top(), top);
    QFile plain(scripts.filePath(QStringLiteral("after-print.sh")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\n");
    plain.close();
    // The open dialog answers with this path when the Choose button asks for a file.
    dialogs->openPaths = {plain.fileName()};
    QPushButton *choose = nullptr;
    // The Choose button has no object name here, so it is found by the start of its text.
    for (QPushButton *button :
         window.paneWidget(QVPreferencesController::Pane::Advanced)->findChildren<QPushButton *>())
        if (button->text().startsWith(QStringLiteral("Choose")))
            choose = button;
    ASSERT_TRUE(choose);
    choose->click();
    // The file has no execute bit, so it is refused with one alert and nothing is stored.
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_FALSE(d.objectForKey(QStringLiteral("scriptPostProcess")).isValid());
    // With the execute bit added, choosing the same file stores its absolute path.
    plain.setPermissions(plain.permissions() | QFileDevice::ExeOwner);
    dialogs->openPaths = {plain.fileName()};
    choose->click();
    EXPECT_EQ(d.stringForKey(QStringLiteral("scriptPostProcess")), QFileInfo(plain).absoluteFilePath());

    // The mailpiece pane: the line spacing field and the image well.
    QWidget *mailpiece = window.paneWidget(QVPreferencesController::Pane::Mailpiece);
    auto *spacing = mailpiece->findChild<QDoubleSpinBox *>(QStringLiteral("toAddressLineSpacing"));
    ASSERT_TRUE(spacing);
    spacing->setValue(2.5);
    // setValue called from code does not emit editingFinished, so the test emits it; the value is
    // expected to be stored on that signal.
    emit spacing->editingFinished();
    EXPECT_DOUBLE_EQ(d.doubleForKey(QStringLiteral("toAddressLineSpacing")), 2.5);
    auto *well = mailpiece->findChild<QLabel *>(QStringLiteral("returnAddressGraphicWell"));
    ASSERT_TRUE(well);
    EXPECT_TRUE(well->acceptDrops());
    QImage picture(300, 150, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    QMimeData data;
    data.setImageData(picture);
    // The well must accept the drag-enter event before the drop is delivered.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(well, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(well, &drop);
    // The dropped 300 x 150 picture is fitted to 150 x 75, as imageDrop does it.
    EXPECT_EQ(converted, QSizeF(150, 75));
    EXPECT_TRUE(d.boolForKey(QStringLiteral("useFromAddressImage")));
    EXPECT_TRUE(QFile::exists(QDir(applicationSupportDirectory()).filePath(QStringLiteral("returnGraphic.tiff"))));
    // After the drop the well shows the new graphic.
    EXPECT_FALSE(well->pixmap().isNull());
}

// Each pane names the window, the two that the General pane's buttons lead
// to as well as the toolbar's.
TEST_F(PreferencesTest, EveryPaneNamesTheWindow)
{
    using Pane = QVPreferencesController::Pane;
    auto controller = std::shared_ptr<QVPreferencesController>(make());
    QVPreferencesWindow window(controller);
    window.show();
    QWidget *general = window.paneWidget(Pane::General);
    // Makes a step that triggers the toolbar action with the given identifier; an unknown
    // identifier does nothing.
    const auto item = [&window](const char *identifier) {
        return std::function<void()>([&window, identifier] {
            for (QAction *action : window.toolbar()->actions())
                if (action->objectName() == QLatin1String(identifier))
                    action->trigger();
        });
    };
    // Makes a step that clicks a named button on the General pane, whichever pane is showing.
    const auto button = [general](const char *name) {
        return std::function<void()>(
            [general, name] { general->findChild<QPushButton *>(QLatin1String(name))->click(); });
    };
    // The cases run in order. Each General button is clicked while General is showing: at the
    // start, and right after the General item.
    const struct Case {
        const char *how;
        std::function<void()> reach;
        Pane pane;
        const char *title;
    } cases[] = {
        {"Ship Date Warnings… of General", button("dateViewButton"), Pane::Date, "Ship Date Preferences"},
        {"the General item", item("General Prefs Item Identifier"), Pane::General, "General Preferences"},
        {"Advanced… of General", button("advancedViewButton"), Pane::Advanced, "Advanced Preferences"},
        {"the Shipment item", item("Shipment Prefs Item Identifier"), Pane::Shipment, "Shipment Preferences"},
        {"the Mailpiece item", item("Mailpiece Prefs Item Identifier"), Pane::Mailpiece, "Mailpiece Preferences"},
        {"the Email item", item("Email Prefs Item Identifier"), Pane::Email, "Email Preferences"},
        {"the Address Book item", item("Address Book Item Identifier"), Pane::AddressBook, "Address Book Preferences"},
        {"the Favorites item", item("Favorites Item Identifier"), Pane::Favorites, "Favorites Preferences"},
    };
    for (const Case &c : cases) {
        // Labels any failure with the way the pane was reached.
        SCOPED_TRACE(c.how);
        c.reach();
        EXPECT_EQ(controller->currentPane(), c.pane);
        EXPECT_EQ(window.windowTitle(), QString::fromUtf8(c.title));
    }
}

// The Advanced pane's "After printing run:" field takes a path typed into it
// as Choose… takes a chosen file: a script that may run is kept (with "~/"
// for the home folder), one that may not is refused with its alert and the
// field shows the kept script again, an emptied field changes nothing. The
// field shows the script's name, and its whole path while it has the
// keyboard.
TEST_F(PreferencesTest, APathTypedIntoTheScriptFieldIsTakenAsAChosenOne)
{
    tolvane::test::DialogsScope dialogs;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // "~/" is this test's folder.
    struct Home {
        // Points HOME at the temporary folder, so "~/" expands there. The destructor puts back the
        // old value when the test ends.
        explicit Home(const QString &path) : before(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(path)); }
        ~Home() { qputenv("HOME", before); }
        QByteArray before;
    } homeFolder(home.path());
    // Writes a one-line shell script and adds the owner execute bit only when asked. It returns
    // the absolute path that the controller is expected to store.
    const auto script = [&home](const QString &name, bool runnable) {
        QFile file(home.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        if (runnable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return QFileInfo(file).absoluteFilePath();
    };
    const QString first = script(QStringLiteral("after-print.sh"), true);
    const QString second = script(QStringLiteral("then-mail.sh"), true);
    const QString plain = script(QStringLiteral("plain.sh"), false);

    auto controller = std::shared_ptr<QVPreferencesController>(make());
    QVPreferencesWindow window(controller);
    window.show();
    // The window has to be active, or setFocus would not move the keyboard and the focus checks
    // would fail.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    window.switchToPane(QVPreferencesController::Pane::Advanced);
    QWidget *advanced = window.paneWidget(QVPreferencesController::Pane::Advanced);
    auto *field = advanced->findChild<QLineEdit *>(QStringLiteral("scriptField"));
    ASSERT_TRUE(field);
    auto *elsewhere = advanced->findChild<QCheckBox *>();
    ASSERT_TRUE(elsewhere);
    UserDefaults &d = UserDefaults::standardUserDefaults();
    // Clears the field and types into it as a user would. It gives the field the keyboard, selects
    // everything and erases it with Backspace, types each character, then ends with Return or Tab.
    const auto typeInto = [field](const QString &text, Qt::Key end) {
        field->setFocus();
        // Lets the focus change take effect before selectAll, so the selection covers the text the
        // field shows while it has the keyboard.
        QApplication::processEvents();
        field->selectAll();
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(field, &erase);
        for (const QChar c : text) {
            // Key code 0 with text inserts just that character.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
        QKeyEvent finish(QEvent::KeyPress, end, Qt::NoModifier);
        QApplication::sendEvent(field, &finish);
        QApplication::processEvents();
    };

    const struct Case {
        const char *what;
        QString typed;
        Qt::Key end; // Return, or Tab (the keyboard goes to the next control)
        QString kept;
        qsizetype alerts;
    } cases[] = {
        {"a script that may run", first, Qt::Key_Return, first, 0},
        {"a file that may not run", plain, Qt::Key_Return, first, 1},
        {"a file that is not there", home.filePath(QStringLiteral("missing.sh")), Qt::Key_Tab, first, 2},
        {"a script in the home folder, then Tab", QStringLiteral("~/then-mail.sh"), Qt::Key_Tab, second, 2},
        {"an emptied field", QString(), Qt::Key_Return, second, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        typeInto(c.typed, c.end);
        EXPECT_EQ(d.stringForKey(QStringLiteral("scriptPostProcess")), c.kept);
        // The switch stays on throughout, since every case leaves some script kept.
        EXPECT_TRUE(d.boolForKey(QStringLiteral("useScriptPostProcess")));
        EXPECT_EQ(dialogs->alerts.size(), c.alerts);
        // The field shows the kept script: its path while it has the
        // keyboard, its name once the keyboard went elsewhere.
        if (c.end == Qt::Key_Return) {
            EXPECT_TRUE(field->hasFocus());
            EXPECT_EQ(field->text(), c.kept);
        }
        // Moving the keyboard away makes the field show only the name, for example "then-mail.sh".
        elsewhere->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(field->text(), QFileInfo(c.kept).fileName());
    }
}

} // namespace
