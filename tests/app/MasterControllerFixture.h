/*
 * Builds a MasterController for each test from fakes that record what it asks of them, plus
 * helpers that act as the user would. SetUp seeds the emptied defaults and installs process-wide
 * pricing, zones and account services. TearDown destroys the controller, then clears those
 * services. start() passes the fakes through the controller's environment. Each helper that
 * changes the form ends with settle(), which runs the calls scheduled with no delay, so every
 * check sees the finished update. Calls scheduled with a delay wait until a test fires them.
 */
#pragma once
// The main-window controller on the built-in 2014 price tables, with fakes
// for everything around it: a scheduler whose calls the test runs, the
// application delegate, the account information, the postage status, the
// USPS service standards, the printing side and the zone chart; the
// standard user defaults (a file in the test run's temporary folder), emptied
// for each test; and a clock the test sets.
#include "app/mainwindow/MasterController.h"

#include "model/ClientServices.h"
#include "model/QVAddress.h"
#include "model/QVShipment.h"
#include "model/ServiceHooks.h"
#include "platform/UserDefaults.h"
#include "rateengine/RateEngine.h"
#include "rates/QVShipmentPricing.h"
#include "rates/QVUSPSRateClass.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace master_test {

// Records each callAfter with its delay instead of running it. callEvery is dropped, so repeating
// calls never reach the tests.
class FakeScheduler final : public Scheduler
{
public:
    // One recorded call: its delay in seconds and the function to run.
    struct Call {
        double seconds;
        std::function<void()> call;
    };
    std::vector<Call> calls;

    void callAfter(double seconds, std::function<void()> call) override { calls.push_back({seconds, std::move(call)}); }
    void callEvery(double, std::function<void()>) override {}

    // Runs the zero-delay calls, also those that they schedule.
    void runZeroDelay()
    {
        // The round limit stops a call that keeps rescheduling itself: after 1000 runs the test
        // fails instead of hanging. FAIL() returns from this void helper, and the test goes on
        // with the failure recorded.
        for (int round = 0; round < 1000; ++round) {
            const auto it = std::find_if(calls.begin(), calls.end(), [](const Call &c) { return c.seconds <= 0; });
            if (it == calls.end())
                return;
            // The function is moved out and its entry erased before it runs, because the call may
            // schedule more and grow the vector, which would leave `it` dangling. Among calls with
            // a delay of zero or less, the earliest scheduled goes first.
            std::function<void()> call = std::move(it->call);
            calls.erase(it);
            call();
        }
        FAIL() << "zero-delay calls never end";
    }
    // The delays of the timers waiting.
    std::vector<double> timers() const
    {
        // Delays in scheduling order. Zero-delay calls still waiting are left out.
        std::vector<double> result;
        for (const Call &c : calls) {
            if (c.seconds > 0)
                result.push_back(c.seconds);
        }
        return result;
    }
    // Fires the first timer; false when none waits.
    bool fireTimer()
    {
        // "First" means first scheduled, not shortest: with timers of 5 and 1 seconds scheduled in
        // that order, the 5-second one fires. Zero-delay calls it schedules are not run here;
        // settle() does that.
        const auto it = std::find_if(calls.begin(), calls.end(), [](const Call &c) { return c.seconds > 0; });
        if (it == calls.end())
            return false;
        std::function<void()> call = std::move(it->call);
        calls.erase(it);
        call();
        return true;
    }
};

// Its fields record what the controller asked for. automation and standardMode are answers the
// test sets.
class FakeShell final : public MasterShell
{
public:
    QStringList alerts;
    bool automation = false;
    bool standardMode = true;
    int statusRefreshes = 0;
    int labelsShown = 0;
    QList<bool> automationSettings;
    QStringList applicationURLs;

    // Fails the test unless the reminder box is requested. Records the key and always answers 1.
    int infoAlertForKey(const QString &key, bool remindBox) override
    {
        EXPECT_TRUE(remindBox);
        alerts.append(key);
        return 1;
    }
    bool isAutomation() override { return automation; }
    bool isStandardPrintingMode() override { return standardMode; }
    void refreshTolvaneStatus() override { ++statusRefreshes; }
    // Each call is appended to automationSettings and also changes what isAutomation() answers
    // from then on.
    void setAutomation(bool on) override
    {
        automationSettings.append(on);
        automation = on;
    }
    void showLabels() override { ++labelsShown; }
    void handleApplicationURL(const QString &url) override { applicationURLs.append(url); }
};

class FakeAccountInformation final : public MasterAccountInformation
{
public:
    int advance = 0;
    bool standardPostAllowed = false;
    int dateAdvance() override { return advance; }
    bool standardPost() override { return standardPostAllowed; }
};

class FakePostageStatus final : public MasterPostageStatus
{
public:
    bool hasStatus = false;
    std::optional<MasterStatusReply> reply;
    // True when the flag is set or a reply is stored. A test can therefore claim a status without
    // supplying one, and lastValidStatusResponse then gives nullopt.
    bool hasLastValidStatusResponse() override { return hasStatus || reply; }
    std::optional<MasterStatusReply> lastValidStatusResponse() override { return reply; }
    QString account;
    QString accountNumber() override { return account; }
};

class FakeServiceStandards final : public MasterServiceStandards
{
public:
    struct Request {
        QString origin, destination, mailClass;
    };
    std::vector<Request> requests;
    QString answer = QStringLiteral("2 days");
    // Records every request and gives the same answer to all of them. Tests read requests to see
    // which lookups were made.
    QString serviceStandardFromOriginZIP(const QString &origin, const QString &destination,
                                         const QString &mailClass) override
    {
        requests.push_back({origin, destination, mailClass});
        return answer;
    }
};

class FakePrinting final : public MasterPrinting
{
public:
    int sheets = 0;
    std::shared_ptr<QVShipment> sheetShipment;
    std::function<void()> didEnd;
    QString printerName = QStringLiteral("Office Laser");
    QStringList printerKeys;
    int defaultsChanged = 0;

    // Runs no sheet: counts it and keeps the shipment and the end callback. A test calls didEnd to
    // finish the sheet.
    void runCustomsSheet(std::shared_ptr<QVShipment> shipment, std::function<void()> end) override
    {
        ++sheets;
        sheetShipment = std::move(shipment);
        didEnd = std::move(end);
    }
    QString printerNameForPlainPaperInfo(const QString &key) override
    {
        printerKeys.append(key);
        return printerName;
    }
    void printingDefaultsChanged() override { ++defaultsChanged; }

    QString printerType = QVPlainPaperPrinter;
    QString labelType = QVPlainPaperLabel;
    int prints = 0;
    QString printerTypeForEnvelope(bool) override { return printerType; }
    QString labelTypeForEnvelope(bool) override { return labelType; }
    int printerNameAsks = 0;
    QString printerNameForPrinterType(const QString &, const QString &, const QString &key) override
    {
        ++printerNameAsks;
        // An empty printerName gives a null string. Otherwise the key is appended in parentheses:
        // printerName "P" with key "k" gives "P (k)".
        return printerName.isEmpty() ? QString() : printerName + QStringLiteral(" (") + key + QStringLiteral(")");
    }
    QString currentEnvelopeSummaryString() override { return QStringLiteral("#10 Envelope (9.5 x 4.125 in)"); }
    void printTheLabel() override { ++prints; }
};

// Every origin and destination pair gets the same zone, and standardizing never returns an
// address.
class FakeZones final : public QVUSPSAddressServices
{
public:
    QString zone = QStringLiteral("4");
    QString zoneFromOriginZIP(const QString &, const QString &) override { return zone; }
    std::optional<QVAddress> addressByStandardizingAddress(const QVAddress &) override { return std::nullopt; }
};

// An account at retail prices (the built-in tables hold retail prices).
class RetailAccount final : public QVAccountInformationServices
{
public:
    bool pmCubicPricing() override { return false; }
    bool adultSignature() override { return true; }
    bool pmRegionalRateBox() override { return true; }
    bool disableParcelSelect() override { return false; }
    bool standardPost() override { return false; }
    bool pmHalfPoundRate() override { return true; }
    int discountLevelForRateClassName(const QString &, const QString &) override { return 0; }
};

// Counts commits and update requests. `sheet` is what hasAttachedSheet answers.
class RecordingView final : public MasterView
{
public:
    int commits = 0;
    bool sheet = false;
    int updateRequests = 0;
    void commitEditing() override { ++commits; }
    bool hasAttachedSheet() const override { return sheet; }
    void setNeedsWindowUpdate() override { ++updateRequests; }
};

class MasterControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sets up the rate engine with its built-in tables before anything is priced.
        InitializeRE("", "01/27/2014");
        // Reset before seeding, so values from an earlier test never leak in. setString takes the
        // value first and the key second. These lines seed Priority Mail, the regular size, an
        // origin ZIP and a confirmation default.
        UserDefaults::resetStandardUserDefaults();
        UserDefaults &d = defaults();
        d.setString(QVUSPSPriorityMail, QStringLiteral("rateClass"));
        d.setString(QVUSPSRegularSize, QStringLiteral("pieceSize"));
        d.setString(QStringLiteral("02134"), QStringLiteral("mailedFromZIP5"));
        // An empty but non-null string, so the key exists with an empty value.
        d.setString(QString(QLatin1String("")), QStringLiteral("confirmationService"));
        // Pricing, zones and account are process-wide; TearDown clears each one.
        installShipmentPricing();
        setUSPSAddressServices(zones);
        setAccountInformationServices(std::make_shared<RetailAccount>());
    }
    void TearDown() override
    {
        // The controller is destroyed while the global services are still installed. Only then are
        // they cleared and the defaults emptied again.
        controller.reset();
        QVShipment::setPricer(nullptr);
        setUSPSAddressServices(nullptr);
        setAccountInformationServices(nullptr);
        UserDefaults::resetStandardUserDefaults();
    }

    // All tests share this one store, which SetUp and TearDown empty.
    static UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

    // Makes the controller, sets up its window and lets the update run.
    void start()
    {
        // Each field points at this fixture's fakes. start() may be called again in one test; the
        // new controller then replaces the old one and shares the same fakes and defaults.
        MasterControllerEnvironment env;
        env.defaults = &defaults();
        env.scheduler = scheduler;
        // Captures this rather than the time itself, so a test that moves `clock` after start()
        // changes what the controller reads as now.
        env.now = [this] { return clock; };
        env.shell = shell;
        env.accountInformation = account;
        env.postageStatus = postage;
        env.serviceStandards = standards;
        env.printing = printing;
        env.addressCorrection = addressCorrection;
        // Unless ownAddressBoxes is set, the standardisation hook only bumps standardisations.
        // Tests compare that counter before and after an action.
        if (!ownAddressBoxes)
            env.hooks.standardizeTextBoxAddress = [this] { ++standardisations; };
        // Runs last, so a test's configure can override any field set above.
        if (configure)
            configure(env);
        controller = std::make_unique<MasterController>(std::move(env));
        // awakeFromNib sets up the window. The zero-delay work it schedules runs in settle().
        controller->awakeFromNib();
        settle();
    }
    // Runs only zero-delay calls; delayed timers wait for fireTimer().
    void settle() { scheduler->runZeroDelay(); }

    MasterForm &form() { return controller->form(); }
    QVShipment &shipment() { return *controller->currentShipment(); }
    // A missing key gives an empty string.
    QString stored(const QString &key) { return shipment().objectForKey(key).toString(); }

    // The user chooses the item with the tag.
    void choose(FormControl control, qsizetype tag)
    {
        // selectItemWithTag returns false when no item carries the tag. ASSERT then ends only this
        // helper; the test continues with the failure recorded.
        ASSERT_TRUE(form().popUp(control).selectItemWithTag(tag)) << "no item " << tag;
        controller->packagePropertiesChanged(control);
        settle();
    }
    void type(FormControl control, const QString &text)
    {
        // The text is set first, then packagePropertiesChanged names the changed control, as an
        // edit in the window would.
        form().setText(control, text);
        controller->packagePropertiesChanged(control);
        settle();
    }
    void typeWeight(const QString &text)
    {
        // Writes the combo box text directly, as if typed. The controller must parse the text
        // rather than read a menu index.
        form().weight().text = text;
        controller->packagePropertiesChanged(FormControl::Weight);
        settle();
    }
    void click(FormControl control, bool on)
    {
        form().checkBox(control).on = on;
        controller->packagePropertiesChanged(control);
        settle();
    }
    // Sets a value as the program does (re-priced) and lets the update run.
    void set(const QVariant &value, const QString &key)
    {
        controller->setCurrentShipmentProperty(value, key);
        settle();
    }
    // Stores values behind pricing's back (a state pricing would not leave),
    // then lets the update run.
    void storeQuietly(const QVariantMap &values)
    {
        // Each given key overwrites the stored value; keys not in values keep theirs.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            shipment().mutableDictionary().insert(it.key(), it.value());
        // Updates the window from the dictionary without the re-pricing that set() triggers.
        controller->currentShipmentChanged();
        settle();
    }
    void sendTo(const QString &zip5, const QString &country = QString())
    {
        QVAddress address;
        address.setName(QStringLiteral("Ada Lovelace"));
        address.setStreet(QStringLiteral("1 Main St"));
        // Without a country, the address is domestic with the given ZIP. With a country, no ZIP or
        // state is set.
        if (country.isEmpty()) {
            address.setCity(QStringLiteral("New York"));
            address.setState(QStringLiteral("NY"));
            address.setZIP5(zip5);
        } else {
            address.setCity(QStringLiteral("Ottawa"));
            address.setCountry(country);
        }
        controller->setToAddress(address);
        settle();
    }
    // Turn class names and sizes into the pop-up tags that choose() selects.
    static qsizetype classTag(const QString &name) { return QVUSPSRateClass::tagForRateClassName(name); }
    static qsizetype sizeTag(const QString &size) { return QVUSPSRateClass::tagForPieceSize(size); }
    QStringList services() const
    {
        QStringList list;
        for (const QVariant &v :
             controller->currentShipment()->objectForKey(QVUSPSShipmentOptionalServicesKey).toList())
            list.append(v.toString());
        // Sorted, so tests compare against sorted lists whatever order the controller stored. A
        // missing key gives an empty list.
        std::sort(list.begin(), list.end());
        return list;
    }

    // Shared between the environment and the test, so the test can read the fakes' fields after
    // the controller acts.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<FakeAccountInformation> account = std::make_shared<FakeAccountInformation>();
    std::shared_ptr<FakePostageStatus> postage = std::make_shared<FakePostageStatus>();
    std::shared_ptr<FakeServiceStandards> standards = std::make_shared<FakeServiceStandards>();
    std::shared_ptr<FakePrinting> printing = std::make_shared<FakePrinting>();
    std::shared_ptr<FakeZones> zones = std::make_shared<FakeZones>();
    // A fixed time, handed out through env.now.
    QDateTime clock = QDateTime(QDate(2014, 3, 3), QTime(10, 0));
    int standardisations = 0;
    // The window's own destination check runs (else the test counts it).
    bool ownAddressBoxes = false;
    // Null unless a test sets it before start().
    std::shared_ptr<MasterAddressCorrection> addressCorrection;
    // Gives the environment what a test adds (fakes of the parts beside the
    // window) before the controller is made.
    std::function<void(MasterControllerEnvironment &)> configure;
    // Made by start() and null before it. TearDown resets it first.
    std::unique_ptr<MasterController> controller;
};

} // namespace master_test
