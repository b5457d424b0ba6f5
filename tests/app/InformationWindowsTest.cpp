// The windows that show what USPS Web Tools says, counting the requests at
// the local Web Tools stand-in: the APO/FPO restrictions window (one window
// and one request per open ZIP, a new one after closing), the international
// information window (fetches once per named country, again after a failed
// fetch but not after a good one, only records while hidden, keeps an
// error's description when the topic changes); the insurance agreement,
// which counts as accepted only when the account service answered; and the
// Express Mail terms, printed to a PDF read back with pdftotext.
#include "app/windows/QVAPORestrictionsController.h"
#include "app/windows/QVIntlFloaterController.h"
#include "app/windows/QVTermsWindows.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "services/QVCommandCenter.h"
#include "services/QVRHOAccountInformationCommandCenter.h"
#include "services/usps/QVUSPSCommandCenter.h"

#include "AccountInformationClientSetup.h"
#include "BarcodeTools.h"
#include "FakeAccountInformationServer.h"
#include "FakeUSPSWebToolsServer.h"
#include "RecordingDialogs.h"
#include "RecordingUrlOpener.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// Fixture for the Web Tools windows. Each test starts with fresh shared command centers and
// defaults that point at the local server. Each test ends by closing the windows it opened and
// resetting the floater, and only after that are the shared state and defaults reset.
class WebToolsWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared command centers and the defaults are reset first, so the host written below
        // lands in the fresh defaults and the USPS command center is fetched only after the reset.
        QVCommandCenter::resetSharedInstancesForTesting();
        UserDefaults::resetStandardUserDefaults();
        // If the server did not bind, the setup stops here, so no test runs against a host that
        // cannot answer.
        ASSERT_TRUE(server.isListening());
        UserDefaults::standardUserDefaults().setString(server.host(), QVUSPSWebToolsServerDefaultsKey);
        // Each request count is checked right after the call returns, so every fetch has finished
        // by then. The long timeout gives a slow local reply room to arrive.
        QVUSPSCommandCenter::commandCenter()->setRequestTimeoutMilliseconds(10000);
        QVIntlFloaterController::resetForTesting();
    }
    void TearDown() override
    {
        // The windows are closed and the floater is reset before the deferred deletes are flushed.
        // Objects scheduled with deleteLater are then destroyed now, while the defaults and
        // command centers still exist, instead of in some later event loop.
        QVAPORestrictionsController::closeAllForTesting();
        QVIntlFloaterController::resetForTesting();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UserDefaults::resetStandardUserDefaults();
        QVCommandCenter::resetSharedInstancesForTesting();
    }

    // Counts the recorded requests whose api field equals the given name. The count covers the
    // whole test, so each expectation below is a running total. For example, after two RateV4
    // requests and one IntlRate request, requests("RateV4") gives 2.
    int requests(const QByteArray &api) const
    {
        int count = 0;
        for (const USPSWebToolsRequest &request : server.received())
            count += request.api == api ? 1 : 0;
        return count;
    }

    // Built with the fixture, before SetUp runs, so its host is known when SetUp writes it into
    // the defaults. It records every request that requests() counts.
    FakeUSPSWebToolsServer server;
};

// Restrictions windows are keyed by ZIP. Across this test the RateV4 count runs 1, 1, 2, 3, 4: one
// for each new window, none for an open ZIP shown again.
TEST_F(WebToolsWindowsTest, OneRestrictionsWindowAndRequestPerOpenZIP)
{
    server.setReply("RateV4",
                    "<RateV4Response><Package ID=\"0\"><Restrictions>No aerosols.</Restrictions>"
                    "</Package></RateV4Response>");
    const auto first = QVAPORestrictionsController::showWindowForZIP(QStringLiteral("09001"));
    EXPECT_EQ(requests("RateV4"), 1);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Restrictions for 09001"));
    EXPECT_EQ(first->window()->windowTitle(), QStringLiteral("Restrictions for 09001"));
    EXPECT_EQ(first->text(), QStringLiteral("No aerosols."));
    EXPECT_TRUE(first->window()->isVisible());

    // Showing a ZIP whose window is open returns the same controller pointer and makes no request.
    EXPECT_EQ(QVAPORestrictionsController::showWindowForZIP(QStringLiteral("09001")), first);
    EXPECT_EQ(requests("RateV4"), 1);

    const auto second = QVAPORestrictionsController::showWindowForZIP(QStringLiteral("96601"));
    EXPECT_NE(second, first);
    EXPECT_EQ(requests("RateV4"), 2);
    EXPECT_EQ(QVAPORestrictionsController::openControllers().size(), 2);

    // The window is closed through the window itself, not the controller. This must still remove
    // its ZIP from openControllers, so the next show builds a new controller and fetches again.
    first->window()->close();
    EXPECT_FALSE(QVAPORestrictionsController::openControllers().contains(QStringLiteral("09001")));
    const auto again = QVAPORestrictionsController::showWindowForZIP(QStringLiteral("09001"));
    EXPECT_NE(again, first);
    EXPECT_EQ(requests("RateV4"), 3);

    // A failure leaves the window's own text.
    server.setErrorReply("RateV4", "-2147219401", "Invalid ZIP");
    // "00000" has no open window, so a fourth request is made even though the server answers with
    // an error.
    const auto failed = QVAPORestrictionsController::showWindowForZIP(QStringLiteral("00000"));
    EXPECT_EQ(requests("RateV4"), 4);
    // Both sides are checked: the service's description is kept out of the text, and the window
    // still shows some text.
    EXPECT_FALSE(failed->text().contains(QStringLiteral("Invalid ZIP")));
    EXPECT_FALSE(failed->text().isEmpty());
}

// The floater is one shared controller returned by reference. SetUp and TearDown both reset it, so
// nothing carries over between tests. Its IntlRate count goes from 0 to 4 here.
TEST_F(WebToolsWindowsTest, TheFloaterFetchesOncePerCountryAndAfterFailures)
{
    QVIntlFloaterController &floater = QVIntlFloaterController::intlFloater();
    int progress = 0;
    // The progress hook is replaced by a counter that also checks every progress text. After the
    // Canada fetch it must have been called exactly once.
    floater.showProgress = [&](const QString &text) {
        ++progress;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Waiting For Response")));
    };
    server.setReply("IntlRate",
                    "<IntlRateResponse><Package ID=\"0\"><Prohibitions>Coins.</Prohibitions>"
                    "<Restrictions>Medicines.</Restrictions></Package></IntlRateResponse>");
    floater.showWindow();
    EXPECT_EQ(requests("IntlRate"), 0); // the first show waits for the country
    // The country is stored upper-cased as "CANADA". That is why the later "canada" matches it and
    // fetches nothing.
    floater.viewCountry(QStringLiteral("Canada"));
    EXPECT_EQ(requests("IntlRate"), 1);
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(floater.currCountry(), QStringLiteral("CANADA"));
    // The first text shown is the Prohibitions one. showField switches topics without a request,
    // and a topic missing from the reply (ExpressMail) gives an empty text.
    EXPECT_EQ(floater.text(), QStringLiteral("Coins."));
    floater.showField(QStringLiteral("Restrictions"));
    EXPECT_EQ(floater.text(), QStringLiteral("Medicines."));
    floater.showField(QStringLiteral("ExpressMail"));
    EXPECT_EQ(floater.text(), QString());
    floater.viewCountry(QStringLiteral("canada"));
    EXPECT_EQ(requests("IntlRate"), 1);
    // Shown again with a good reply held: nothing fetched.
    floater.showWindow();
    EXPECT_EQ(requests("IntlRate"), 1);

    // Hidden: the country is only recorded.
    floater.window()->hide();
    EXPECT_FALSE(floater.isWindowVisible());
    // The error reply is set while the window is hidden. The France fetch only happens at the next
    // showWindow, where the count moves from 1 to 2.
    server.setErrorReply("IntlRate", "-1", "Service down");
    floater.viewCountry(QStringLiteral("France"));
    EXPECT_EQ(floater.currCountry(), QStringLiteral("FRANCE"));
    EXPECT_EQ(requests("IntlRate"), 1);
    floater.showWindow();
    EXPECT_EQ(requests("IntlRate"), 2);
    // After the failure there is no dictionary. The text names the country as it was typed
    // ("France"), not as stored ("FRANCE"), and it carries the service's description.
    EXPECT_FALSE(floater.currDictionary());
    EXPECT_TRUE(floater.text().startsWith(QStringLiteral("The Postal Service's information for France ")))
        << floater.text().toStdString();
    EXPECT_TRUE(floater.text().contains(QStringLiteral("Service down"))) << floater.text().toStdString();
    // After a failed fetch, showing again fetches again.
    server.setReply("IntlRate",
                    "<IntlRateResponse><Package ID=\"0\"><Error><Number>-3</Number>"
                    "<Description>Country not served.</Description></Error></Package>"
                    "</IntlRateResponse>");
    floater.showWindow();
    EXPECT_EQ(requests("IntlRate"), 3);
    // Said in plain words, the service's own after them.
    const QString notServed = floater.text();
    EXPECT_TRUE(notServed.startsWith(QStringLiteral("The Postal Service's information for France ")))
        << notServed.toStdString();
    EXPECT_TRUE(notServed.contains(QStringLiteral("could not be fetched"))) << notServed.toStdString();
    EXPECT_TRUE(notServed.endsWith(QStringLiteral("\n\nWhat the service answered: Country not served.")))
        << notServed.toStdString();
    // Another topic leaves the text in place.
    floater.fieldChange(2);
    EXPECT_EQ(floater.text(), notServed);

    // The main window's notification names the next country.
    server.setReply("IntlRate",
                    "<IntlRateResponse><Package ID=\"0\"><Observations>Fine.</Observations>"
                    "</Package></IntlRateResponse>");
    // The notification carries the country in its user info. With the window visible, it fetches
    // at once (count 4), and the later showWindow fetches nothing because a good reply is held.
    NotificationCenter::defaultCenter().post(QStringLiteral("QVDidValidateInternationalAddressNotification"), nullptr,
                                             {{QStringLiteral("country"), QStringLiteral("Japan")}});
    EXPECT_EQ(requests("IntlRate"), 4);
    EXPECT_EQ(floater.text(), QStringLiteral("Fine."));
    floater.showWindow();
    EXPECT_EQ(requests("IntlRate"), 4);
}

// Fixture that connects the account-information client to a fake account server. DialogsScope
// records the alerts the agreement raises so they can be counted.
class InsuranceAgreementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        // Returns the connected client, whose insuranceAgreement flag the test reads; TearDown
        // disconnects it.
        client = connectAccountInformationClient(server, QStringLiteral("secret"));
    }
    void TearDown() override { disconnectAccountInformationClient(); }

    FakeAccountInformationServer server;
    std::shared_ptr<QVRHOAccountInformationCommandCenter> client;
    DialogsScope dialogs;
};

// agree() returns 1 only when the service answered with 200. An HTTP 500 and an unreachable server
// both return 0, leave the flag false and add one alert each, so the alert count runs 1, 2, 2.
TEST_F(InsuranceAgreementTest, AcceptedOnlyWhenTheServiceAnswered)
{
    QVTolvaneInsuranceAgreementController agreement;
    server.http().setReply(kInsuranceAgreementPath, ScriptedReply::text(500, "Server Error"));
    EXPECT_EQ(agreement.agree(), 0);
    EXPECT_FALSE(client->insuranceAgreement());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_TRUE(dialogs->alerts.first().informativeText.contains(QStringLiteral("500")));
    // Even the failed 500 exchange sent a body, and that body names the account.
    const auto sent = server.lastDocument(kInsuranceAgreementPath);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->childText(QStringLiteral("AccountNumber")), QStringLiteral("1234567"));

    // No server at all: no reply either.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("127.0.0.1:1"), QStringLiteral("labelServiceServer"));
    EXPECT_EQ(agreement.agree(), 0);
    EXPECT_FALSE(client->insuranceAgreement());
    EXPECT_EQ(dialogs->alerts.size(), 2);

    // The server has to be set back in the defaults before the 200 reply can be reached.
    UserDefaults::standardUserDefaults().setString(server.host(), QStringLiteral("labelServiceServer"));
    server.http().setReply(kInsuranceAgreementPath, ScriptedReply::text(200, "<ok/>"));
    EXPECT_EQ(agreement.agree(), 1);
    EXPECT_TRUE(client->insuranceAgreement());
    EXPECT_EQ(dialogs->alerts.size(), 2);
}

// The term texts build their links from the uspsWebSite and tolvaneWebSite defaults. The absence
// of "<%" shows no template marker was left unfilled.
TEST(TermsWindows, TextsPointToThePublishedTermsOnTheSetHosts)
{
    UserDefaults::resetStandardUserDefaults();
    UserDefaults::standardUserDefaults().setString(QStringLiteral("usps.example.test"), QStringLiteral("uspsWebSite"));
    UserDefaults::standardUserDefaults().setString(QStringLiteral("vendor.example.test"),
                                                   QStringLiteral("tolvaneWebSite"));
    const QString express = QVExpressMailTerms().termsHTML();
    EXPECT_TRUE(express.contains(QStringLiteral("https://usps.example.test/"))) << express.toStdString();
    EXPECT_FALSE(express.contains(QStringLiteral("<%")));
    const QString insurance = QVTolvaneInsuranceAgreementController().termsHTML();
    EXPECT_TRUE(insurance.contains(QStringLiteral("https://vendor.example.test/Account/LogIn/?InsuranceAgreement")));

    // While the scope is alive, opened URLs are recorded instead of shown, so viewTerms can be
    // checked for exactly one URL.
    UrlOpenerScope opener;
    EXPECT_TRUE(QVTolvaneInsuranceAgreementController().viewTerms());
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened.first(),
              QUrl(QStringLiteral("https://vendor.example.test/Account/LogIn/?InsuranceAgreement")));

    // alwaysAgree is stored, not per instance. agree(false) still returns 1 but leaves it unset,
    // and agree(true) sets it.
    EXPECT_FALSE(QVExpressMailTerms::alwaysAgree());
    QVExpressMailTerms terms;
    EXPECT_EQ(terms.agree(false), 1);
    EXPECT_FALSE(QVExpressMailTerms::alwaysAgree());
    EXPECT_EQ(terms.agree(true), 1);
    EXPECT_TRUE(QVExpressMailTerms::alwaysAgree());
    // This test has no fixture, so it resets the defaults itself to keep the stored alwaysAgree
    // from reaching later tests.
    UserDefaults::resetStandardUserDefaults();
}

TEST(TermsWindows, PrintTermsPrintsTheTermsTextThroughThePrintPanelsSettings)
{
    UserDefaults::resetStandardUserDefaults();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("terms.pdf"));
    PrintInfo info;
    // The Save disposition sends the print to a PDF file, so no printer is needed.
    info.jobDisposition = PrintInfo::JobDisposition::Save;
    info.savePath = dir.filePath(QStringLiteral("stored.pdf"));
    QVPrinterSetupController::sharedController()->setPlainPaperPrintInfo(info);
    DialogsScope dialogs;
    QVExpressMailTerms terms;

    // A cancelled panel prints nothing.
    EXPECT_FALSE(terms.printTerms());
    ASSERT_EQ(dialogs->pageSetups.size(), 1);
    // The panel is shown the stored plain-paper settings, which proves printTerms starts from what
    // the printer setup holds.
    EXPECT_EQ(dialogs->pageSetups.first().savePath, info.savePath);
    // Nothing was written to the stored save path.
    EXPECT_FALSE(QFile::exists(info.savePath));

    // What the panel chose prints the terms.
    dialogs->onPageSetup = [&](const PrintInfo &shown, PageSetupAccessory *) {
        PrintInfo chosen = shown;
        chosen.savePath = pdf;
        return std::optional<PrintInfo>(chosen);
    };
    EXPECT_TRUE(terms.printTerms());
    ASSERT_TRUE(QFile::exists(pdf));
    QByteArray out;
    // "-" makes pdftotext write to standard output, which is captured in out. simplified() then
    // folds line breaks into single spaces, so phrases wrapped across lines still match.
    ASSERT_TRUE(runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &out)) << "pdftotext is needed";
    const QString printed = QString::fromUtf8(out).simplified();
    EXPECT_TRUE(printed.contains(QStringLiteral("Priority Mail Express"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("that you have read the published terms"))) << printed.toStdString();
    UserDefaults::resetStandardUserDefaults();
}

} // namespace
