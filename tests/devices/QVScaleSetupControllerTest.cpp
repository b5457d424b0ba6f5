// The scale set-up window's controller with a fake USB scale, a fake timer
// and a port list of our own (pty pairs where a serial scale must open):
// the type rules, the port pop-up, the weight texts, polling a serial scale
// and the failures; and the window itself rendered offscreen.
#include "ConsoleCapture.h"
#include "EventLoopWait.h"
#include "PtyPair.h"
#include "RecordingDialogs.h"
#include "ViewTestSupport.h"
#include "devices/setup/QVScaleSetupController.h"
#include "devices/setup/QVScaleSetupWindow.h"
#include "platform/UserDefaults.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// Stands in for the USB scale. The counters let each test check how many reads, list rebuilds and
// zero requests the controller made. listedAfterRebuild decides whether a scale is present once
// the controller rebuilds the device list.
class FakeUSB final : public QVScaleSetupUSB
{
public:
    bool listed = false; // a scale in the device list
    bool listedAfterRebuild = false;
    bool rebuildAnswer = true;
    // Consumed front first. For example, {std::nullopt, 1.06} makes the first read fail and the
    // second return 1.06.
    QList<std::optional<double>> readings; // answers in order; none left: no reading
    QString name;
    bool zeroAnswer = true;
    int reads = 0, rebuilds = 0, zeroes = 0;

    bool haveDevices() override { return listed; }
    bool readRawOunces(double *raw) override
    {
        ++reads;
        // An empty queue counts as a failed read and leaves *raw untouched, so a test with no
        // readings sees every read fail.
        const std::optional<double> r = readings.isEmpty() ? std::nullopt : readings.takeFirst();
        if (r)
            *raw = *r;
        return r.has_value();
    }
    bool readName(QString *out) override
    {
        // An empty name reports no name. TheUSBItemAndTare then expects the type pop-up to fall
        // back to the title "USB Scale".
        if (name.isEmpty())
            return false;
        *out = name;
        return true;
    }
    bool rebuildDeviceList() override
    {
        ++rebuilds;
        // listed takes listedAfterRebuild whatever rebuildAnswer says, so a rebuild can make a
        // scale appear or vanish independently of its return value.
        listed = listedAfterRebuild;
        return rebuildAnswer;
    }
    bool zeroScale() override
    {
        ++zeroes;
        return zeroAnswer;
    }
};

// Holds scheduled actions instead of running them, so a test steps the controller's reads and
// polls by hand with fire(). delays keeps the history of requests, while pending only holds the
// actions not yet run.
class FakeTimer final : public QVScaleSetupTimer
{
public:
    struct Pending {
        int milliseconds;
        std::function<void()> action;
    };
    QList<Pending> pending;
    QList<int> delays; // every delay asked for

    void schedule(int milliseconds, std::function<void()> action) override
    {
        delays << milliseconds;
        pending.append({milliseconds, std::move(action)});
    }
    // Runs the first pending action; false when none.
    bool fire()
    {
        if (pending.isEmpty())
            return false;
        // The action is removed before it runs. Anything it schedules is then appended behind the
        // remaining actions, and a poll that reschedules itself is not run twice.
        const Pending p = pending.takeFirst();
        p.action();
        return true;
    }
};

class ScaleSetupTest : public ::testing::Test
{
protected:
    // The port source reads the fixture's ports member at each scan, not at SetUp. Tests can
    // therefore fill or change ports afterwards and have the next init or rescan see it.
    void SetUp() override
    {
        UserDefaults::resetStandardUserDefaults();
        SXSerialPortList::resetSharedPortList();
        SXSerialPortList::setPortSource([this] { return ports; });
    }
    // Resetting again here keeps a saved scalePath or a replaced port source from leaking into the
    // next test.
    void TearDown() override
    {
        SXSerialPortList::resetSharedPortList();
        UserDefaults::resetStandardUserDefaults();
    }

    // The shared port list is initialised before the controller is built, so the controller sees
    // the current ports. The tests that count scans build the controller directly instead.
    std::unique_ptr<QVScaleSetupController> make()
    {
        SXSerialPortList::sharedPortList().init();
        return std::make_unique<QVScaleSetupController>(usb, timer);
    }
    UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }
    static QStringList titles(const QVScaleSetupState &state)
    {
        QStringList result;
        for (const QVScaleSetupItem &item : state.typeItems)
            result << item.title;
        return result;
    }

    QList<SXSerialPortDescription> ports;
    // Shared ownership lets the test keep handles on the fakes after giving them to the
    // controller, to steer their answers and read their counters.
    std::shared_ptr<FakeUSB> usb = std::make_shared<FakeUSB>();
    std::shared_ptr<FakeTimer> timer = std::make_shared<FakeTimer>();
    // Collects the alerts the controller raises in dialogs->alerts instead of showing them.
    DialogsScope dialogs;
};

} // namespace

TEST_F(ScaleSetupTest, TheTypeFollowsTheSavedPortAndTheUSBScale)
{
    // A USB scale and no saved port: USB, only "USB", tare enabled.
    usb->listed = true;
    // Ounces as read from the scale. The first scheduled read should show 2.5 ounces and 0 pounds.
    usb->readings = {2.5};
    auto controller = make();
    EXPECT_EQ(controller->scaleType(), QVScaleTypeUSB);
    controller->windowDidLoad();
    const QVScaleSetupState &state = controller->state();
    EXPECT_EQ(state.portItems, QStringList{QStringLiteral("USB")});
    EXPECT_EQ(state.selectedPortIndex, 0);
    EXPECT_FALSE(state.portPopupEnabled);
    EXPECT_FALSE(state.refreshEnabled);
    EXPECT_TRUE(state.tareEnabled);
    EXPECT_EQ(state.selectedTypeTag, QVScaleTypeUSB);
    // A delay of 0 ms only queues the read. Nothing is shown until fire() runs it.
    EXPECT_EQ(timer->delays, QList<int>{0}); // the first read on the next turn
    ASSERT_TRUE(timer->fire());
    EXPECT_EQ(state.weightInOunces, QStringLiteral("2.5"));
    EXPECT_TRUE(dialogs->alerts.isEmpty());

    // Nothing: none.
    usb->listed = false;
    controller = make();
    EXPECT_EQ(controller->scaleType(), QVScaleTypeNone);
    controller->windowDidLoad();
    EXPECT_EQ(controller->state().portItems, QStringList{QStringLiteral("None")});
    EXPECT_FALSE(controller->state().tareEnabled);

    // A saved port that is not there: none, even with a USB scale.
    usb->listed = true;
    // ports is empty here, so the saved path cannot be found.
    defaults().setString(QStringLiteral("/dev/tolvane-unplugged"), QStringLiteral("scalePath"));
    controller = make();
    EXPECT_EQ(controller->scaleType(), QVScaleTypeNone);
    EXPECT_FALSE(controller->scale());
}

TEST_F(ScaleSetupTest, PortsAreScannedOnlyWhenASerialScaleIsChosenOrTheWindowLists)
{
    // The controller is made as the main window starts: with no serial
    // scale saved it looks at no port; the window's pop-up scans once.
    int scans = 0;
    ports = {{QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0")}};
    // A counting source replaces the one from SetUp so the test can see how often the port list is
    // scanned.
    SXSerialPortList::setPortSource([this, &scans] {
        ++scans;
        return ports;
    });
    // Built without make(), so no init scans the ports before construction. Only the controller
    // and its window can account for the count.
    QVScaleSetupController quiet(usb, timer);
    EXPECT_EQ(scans, 0);
    EXPECT_EQ(quiet.scaleType(), QVScaleTypeNone);
    quiet.windowDidLoad();
    EXPECT_EQ(scans, 1);

    // A saved port: the start looks for it (once) to open the scale.
    SXSerialPortList::resetSharedPortList();
    SXSerialPortList::setPortSource([this, &scans] {
        ++scans;
        return ports;
    });
    scans = 0;
    defaults().setString(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("scalePath"));
    QVScaleSetupController serial(usb, timer);
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(serial.scaleType(), QVScaleTypeSerial);
    serial.windowDidLoad();
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(serial.state().portItems, QStringList{QStringLiteral("/dev/ttyUSB0")});
}

TEST_F(ScaleSetupTest, ThePreferredPortIsTheLastUSBSerialAdapter)
{
    // Each case gives the port paths in scan order and the pop-up index expected after switching
    // to a serial scale. For example, the second case expects /dev/tty.usbserial0 at index 2, not
    // the earlier /dev/ttyUSB0.
    const struct {
        QStringList paths;
        int selected;
    } cases[] = {
        {{QStringLiteral("/dev/cu.Bluetooth"), QStringLiteral("/dev/cu.usbserial0")}, 1},
        {{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS1"), QStringLiteral("/dev/tty.usbserial0")}, 2},
        {{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS1")}, 1},
        {{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB1")}, 0},
    };
    for (const auto &c : cases) {
        ports.clear();
        for (const QString &path : c.paths)
            ports.append({path.section(QLatin1Char('/'), -1), path});
        auto controller = make();
        controller->windowDidLoad();
        controller->scaleTypeChanged(QVScaleTypeSerial);
        EXPECT_EQ(controller->state().portItems, c.paths);
        EXPECT_EQ(controller->state().selectedPortIndex, c.selected) << c.paths.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(controller->state().portPopupEnabled);
        EXPECT_TRUE(controller->state().refreshEnabled);
        EXPECT_FALSE(controller->state().tareEnabled);
    }
}

TEST_F(ScaleSetupTest, WeightsShowPoundsAndDecimalOunces)
{
    auto controller = make();
    const struct {
        int32_t mils;
        const char *pounds, *ounces;
    } cases[] = {{159, "0", "15.9"}, {160, "1", "0"}, {165, "1", "0.5"}, {0, "0", "0"}, {3205, "20", "0.5"}};
    for (const auto &c : cases) {
        controller->updateWeightFieldsWithWeightInMils(c.mils);
        EXPECT_EQ(controller->state().weightInPounds, QString::fromUtf8(c.pounds)) << c.mils;
        EXPECT_EQ(controller->state().weightInOunces, QString::fromUtf8(c.ounces)) << c.mils;
    }
}

TEST_F(ScaleSetupTest, ASerialScaleIsReadAndItsPortSaved)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ports = {{QStringLiteral("pty"), pty.path()}};
    auto controller = make();
    controller->windowDidLoad();
    controller->scaleTypeChanged(QVScaleTypeSerial);
    // The scale is not made when the type changes. It is made by the first scheduled action.
    ASSERT_TRUE(timer->fire()); // makes the scale on the chosen port
    ASSERT_TRUE(controller->scale());
    EXPECT_TRUE(controller->state().progressAnimating);

    // The scale's reply lines are written to the pty's other end. The field 00165 ends up as 1 lb
    // 0.5 oz, the same as 165 mils above.
    ASSERT_TRUE(pty.send(QByteArray("    00165\r").repeated(45)));
    ASSERT_TRUE(waitUntil([&] { return controller->scale()->scaleIsInitialized(); }));
    // Draining the timer lets the pending polls read the buffered lines until the controller stops
    // scheduling.
    while (timer->fire()) {}
    EXPECT_EQ(controller->state().weightInPounds, QStringLiteral("1"));
    EXPECT_EQ(controller->state().weightInOunces, QStringLiteral("0.5"));
    EXPECT_FALSE(controller->state().progressAnimating);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("scalePath")), pty.path());

    // The next start takes the saved port.
    controller.reset();
    controller = make();
    EXPECT_EQ(controller->scaleType(), QVScaleTypeSerial);
    ASSERT_TRUE(controller->scale());
    EXPECT_EQ(controller->scale()->portPath(), pty.path());

    // Choosing none drops it and forgets the port.
    controller->windowDidLoad();
    controller->scaleTypeChanged(QVScaleTypeNone);
    EXPECT_FALSE(controller->scale());
    EXPECT_EQ(controller->scaleType(), QVScaleTypeNone);
    EXPECT_TRUE(defaults().objectForKey(QStringLiteral("scalePath")).isNull());
    EXPECT_EQ(controller->state().portItems, QStringList{QStringLiteral("None")});
}

TEST_F(ScaleSetupTest, ASilentSerialScaleIsPolledTwentyTimes)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ports = {{QStringLiteral("pty"), pty.path()}};
    defaults().setString(pty.path(), QStringLiteral("scalePath"));
    auto controller = make();
    ASSERT_EQ(controller->scaleType(), QVScaleTypeSerial);
    controller->windowDidLoad();
    const ConsoleCapture console;
    int polls = 0;
    // Each action that leaves another one pending counts as a poll. Every poll is expected at 100
    // ms with the progress bar running, and polling stops after 20 with one console line.
    while (timer->fire()) {
        if (!timer->pending.isEmpty()) {
            EXPECT_EQ(timer->pending.first().milliseconds, 100);
            EXPECT_TRUE(controller->state().progressAnimating);
            ++polls;
        }
    }
    EXPECT_EQ(polls, 20);
    EXPECT_EQ(console.lines().filter(QStringLiteral("couldn't read scale")).size(), 1);
    EXPECT_FALSE(controller->state().progressAnimating);
    // The try counter is expected back at 0 once polling has given up, and a silent serial scale
    // raises no alert.
    EXPECT_EQ(controller->scaleTries(), 0);
    EXPECT_TRUE(dialogs->alerts.isEmpty());
}

TEST_F(ScaleSetupTest, ARescanAfterUnpluggingDropsTheScaleButNotTheType)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ports = {{QStringLiteral("pty"), pty.path()}, {QStringLiteral("other"), QStringLiteral("/dev/tolvane-other")}};
    defaults().setString(pty.path(), QStringLiteral("scalePath"));
    auto controller = make();
    controller->windowDidLoad();
    ASSERT_TRUE(controller->scale());
    EXPECT_EQ(controller->state().selectedPortIndex, 0);

    // Without a rescan the list keeps the vanished port.
    ports.removeFirst();
    EXPECT_TRUE(controller->scale());
    controller->refreshPortList();
    EXPECT_FALSE(controller->scale());
    EXPECT_FALSE(controller->serialPort());
    // The saved type stays serial while the pop-up shows None, because the scale's port is gone.
    EXPECT_EQ(controller->scaleType(), QVScaleTypeSerial);
    EXPECT_EQ(controller->state().selectedTypeTag, QVScaleTypeNone);
    EXPECT_EQ(controller->state().portItems, QStringList{QStringLiteral("/dev/tolvane-other")});
}

TEST_F(ScaleSetupTest, AMissingScaleGivesOneAlert)
{
    const auto expectOneAlert = [&] {
        // Clearing after the check lets each step expect exactly one new alert.
        ASSERT_EQ(dialogs->alerts.size(), 1);
        EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Couldn't connect to scale."));
        EXPECT_EQ(dialogs->alerts[0].informativeText,
                  QStringLiteral("Your scale could not be located. Please make sure it is a properly connected to "
                                 "your computer and turned on."));
        dialogs->alerts.clear();
    };

    // USB: one reading, one rebuild, one more reading.
    usb->listed = true;
    auto controller = make();
    // 77 mils shows 7.7 oz. The failed read that follows must leave that text in place.
    controller->updateWeightFieldsWithWeightInMils(77);
    usb->listedAfterRebuild = true;
    // No readings are queued, so the read fails, the list is rebuilt, and the second read fails as
    // well.
    controller->readScale();
    EXPECT_EQ(usb->reads, 2);
    EXPECT_EQ(usb->rebuilds, 1);
    expectOneAlert();
    EXPECT_EQ(controller->state().weightInOunces, QStringLiteral("7.7")); // kept

    // A rebuild that finds nothing does not read again.
    usb->reads = usb->rebuilds = 0;
    usb->listedAfterRebuild = false;
    controller->readScale();
    EXPECT_EQ(usb->reads, 1);
    expectOneAlert();

    // The second reading after a rebuild counts.
    usb->reads = 0;
    usb->listedAfterRebuild = true;
    // The first read fails and the read after the rebuild returns 1.06 raw ounces. No alert is
    // raised and the ounces field shows "1".
    usb->readings = {std::nullopt, 1.06};
    controller->readScale();
    EXPECT_EQ(usb->reads, 2);
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    EXPECT_EQ(controller->state().weightInOunces, QStringLiteral("1"));

    // A serial port that cannot be set up: no scale, the same alert.
    ports = {{QStringLiteral("null"), QStringLiteral("/dev/null")}};
    // The shared list has to be initialised again to pick up the new ports value.
    SXSerialPortList::sharedPortList().init();
    controller->scaleTypeChanged(QVScaleTypeSerial);
    const ConsoleCapture console;
    ASSERT_TRUE(timer->fire());
    EXPECT_FALSE(controller->scale());
    expectOneAlert();
    // When the scale cannot be set up, no poll is scheduled after the alert.
    EXPECT_FALSE(timer->fire()); // no polling without a scale
}

TEST_F(ScaleSetupTest, TheUSBItemAndTare)
{
    usb->listed = true;
    usb->name = QStringLiteral("Acme Postal 25");
    auto controller = make();
    controller->windowDidLoad();
    EXPECT_EQ(titles(controller->state()),
              (QStringList{QStringLiteral("None"), QStringLiteral("Serial Scale"), QStringLiteral("Acme Postal 25")}));
    usb->name.clear();
    controller->setUSBScaleMenuItem();
    EXPECT_EQ(titles(controller->state()).last(), QStringLiteral("USB Scale"));

    controller->updateWeightFieldsWithWeightInMils(165);
    // A tare that the scale refuses leaves the shown weight unchanged; 165 mils still shows 1 lb.
    usb->zeroAnswer = false;
    controller->tareScale();
    EXPECT_EQ(controller->state().weightInPounds, QStringLiteral("1"));
    usb->zeroAnswer = true;
    controller->tareScale();
    EXPECT_EQ(controller->state().weightInPounds, QStringLiteral("0"));
    EXPECT_EQ(controller->state().weightInOunces, QStringLiteral("0"));

    controller->scaleTypeChanged(QVScaleTypeNone);
    // With the type set to None, tare does not reach the USB scale, so the count stays at the two
    // earlier calls.
    controller->tareScale();
    EXPECT_EQ(usb->zeroes, 2); // not for another type
}

TEST_F(ScaleSetupTest, TheWindowShowsTheStateAndSendsItsActions)
{
    usb->listed = true;
    usb->name = QStringLiteral("Acme Postal 25");
    usb->readings = {15.9};
    auto controller = make();
    // Building the window loads the controller, which queues the first read. Firing it shows 15.9
    // oz as 0 lb 15.9 oz.
    QVScaleSetupWindow window(*controller);
    EXPECT_TRUE(controller->isWindowLoaded());
    ASSERT_TRUE(timer->fire());
    // The window is given at least a fixed size so the saved screenshot is not cramped.
    window.resize(window.sizeHint().expandedTo(QSize(420, 160)));

    auto *type = window.findChild<QComboBox *>(QStringLiteral("scaleTypePopup"));
    auto *port = window.findChild<QComboBox *>(QStringLiteral("scalePort"));
    auto *pounds = window.findChild<QLineEdit *>(QStringLiteral("weightInPounds"));
    auto *ounces = window.findChild<QLineEdit *>(QStringLiteral("weightInOunces"));
    auto *tare = window.findChild<QPushButton *>(QStringLiteral("tareButton"));
    auto *refresh = window.findChild<QPushButton *>(QStringLiteral("refreshButton"));
    ASSERT_TRUE(type && port && pounds && ounces && tare && refresh);
    EXPECT_EQ(type->currentText(), QStringLiteral("Acme Postal 25"));
    EXPECT_EQ(port->currentText(), QStringLiteral("USB"));
    EXPECT_FALSE(port->isEnabled());
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_TRUE(tare->isEnabled());
    EXPECT_EQ(pounds->text(), QStringLiteral("0"));
    EXPECT_EQ(ounces->text(), QStringLiteral("15.9"));

    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(outputPath(QStringLiteral("ScaleSetup.png"))));

    tare->click();
    EXPECT_EQ(usb->zeroes, 1);
    EXPECT_EQ(ounces->text(), QStringLiteral("0"));

    // Choosing "None" in the type pop-up.
    type->setCurrentIndex(0);
    emit type->activated(0);
    EXPECT_EQ(controller->scaleType(), QVScaleTypeNone);
    EXPECT_EQ(port->currentText(), QStringLiteral("None"));
    EXPECT_FALSE(tare->isEnabled());
}
