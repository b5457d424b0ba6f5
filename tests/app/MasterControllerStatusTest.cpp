// MasterController's return addresses (saved list, choices after a delete,
// the sheet's checks, the pictures and their thermal form) and its status
// texts (postage account box, print button, printer summary, the Option
// key, a new status reply of the postage account).
#include "model/ABAddressBook.h"
#include "platform/Paths.h"
#include "platform/PrintSystem.h"
#include "platform/PropertyList.h"
#include "platform/VCardFolder.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/QVBRKLabelServerCommandCenter.h"

#include "EventLoopWait.h"
#include "MasterControllerFixture.h"
#include "RecordingDialogs.h"
#include "RecordingUrlOpener.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QImage>

using namespace master_test;
using namespace tolvane::test;

namespace {

// The controller started over an account whose last status shows $100.00
// from ZIP Code 02134.
class StatusReplyTest : public MasterControllerTest
{
protected:
    void startWithStatus()
    {
        // Assigning a default-constructed reply engages the optional, so the field writes below
        // have a target; later tests call reset() on it to mean "no valid reply".
        postage->reply = MasterStatusReply{};
        postage->reply->balanceText = QStringLiteral("100.00");
        // balanceText and balance carry the same amount in two forms; the parse result is
        // dereferenced directly because "100.00" is a well-formed decimal.
        postage->reply->balance = *Decimal::parse(QStringLiteral("100.00"));
        postage->reply->licenseZIP5 = QStringLiteral("02134");
        // The reply is filled in before start(), so the controller begins with this balance and
        // licence ZIP already known.
        start();
    }
};

// Each test here begins with the controller already started over the $100.00 status reply, and
// with a DialogsScope whose queued answers and recorded alerts the tests read.
class ReturnAddressTest : public StatusReplyTest
{
protected:
    void SetUp() override
    {
        // The base SetUp is called directly, because StatusReplyTest adds no SetUp of its own;
        // start comes only after it.
        MasterControllerTest::SetUp();
        startWithStatus();
    }
    // Builds a complete Boston address that differs only by name, so list entries and the chosen
    // address can be told apart by their name alone.
    static QVAddress address(const QString &name)
    {
        QVAddress a;
        a.setName(name);
        a.setStreet(QStringLiteral("1 Main St"));
        a.setCity(QStringLiteral("Boston"));
        a.setState(QStringLiteral("MA"));
        a.setZIP(QStringLiteral("02134"));
        return a;
    }
    // The "fromAddress" default holds the current choice as text: a list index such as "0", "me",
    // or "tolvane", as the tests below use it.
    QString chosen() { return defaults().stringForKey(QStringLiteral("fromAddress")); }
    // Fills every field of the open sheet with valid values, so whether OK is accepted depends
    // only on the nickname and phone passed in.
    void fillSheet(const QString &nickname, const QString &phone)
    {
        ReturnAddressSheet &s = controller->returnAddressSheet();
        s.nickname.text = nickname;
        s.name.text = QStringLiteral("Ada");
        s.street.text = QStringLiteral("1 Main St");
        s.city.text = QStringLiteral("Boston");
        s.state.text = QStringLiteral("MA");
        s.zip.text = QStringLiteral("02134");
        s.phone.text = phone;
    }
    // Lives for the whole test, so every dialog the controller raises is answered from
    // dialogs->answers and recorded in dialogs->alerts.
    DialogsScope dialogs;
};

TEST_F(ReturnAddressTest, NicknamesAndTheChoiceAfterADelete)
{
    // Seeds the list with "office" so that the "office" case below is a duplicate of an existing
    // entry.
    controller->addFromAddress(address(QStringLiteral("A")), QStringLiteral("office"));
    struct Case {
        QString nickname;
        bool accepted;
    } cases[] = {{QStringLiteral("Office"), true},   {QStringLiteral("me"), false},
                 {QStringLiteral("tolvane"), false}, {QStringLiteral("x-automation"), false},
                 {QStringLiteral("office"), false},  {QString(), false}};
    // "Office" is accepted next to "office", so nicknames are compared case-sensitively; "me",
    // "tolvane", "x-automation" and an empty nickname are all refused.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nickname.toStdString());
        // The sheet is opened afresh for each case, because a refused OK leaves it open and it has
        // to be cancelled before the next run.
        controller->runAddFromAddressSheet();
        fillSheet(c.nickname, QString());
        EXPECT_EQ(controller->okFromAddressSheet(), c.accepted);
        if (!c.accepted)
            controller->cancelAddFromAddressSheet();
    }
    // The new address comes first and is chosen.
    EXPECT_EQ(defaults().dictionaryForKey(QStringLiteral("fromAddressList")).value(QStringLiteral("names")).toList(),
              (QVariantList{QStringLiteral("Office"), QStringLiteral("office")}));
    // The accepted "Office" entry was put in front of "office", so index "0" is chosen, and its
    // name is "Ada" from fillSheet.
    EXPECT_EQ(chosen(), QStringLiteral("0"));
    EXPECT_EQ(controller->fromAddress().name(), QStringLiteral("Ada"));

    // Each add goes to the front, so after these two the list reads d, c, Office, office.
    controller->addFromAddress(address(QStringLiteral("C")), QStringLiteral("c"));
    controller->addFromAddress(address(QStringLiteral("D")), QStringLiteral("d"));
    // List now: d, c, Office, office. Deleting index 3 chooses 2.
    defaults().setString(QStringLiteral("3"), QStringLiteral("fromAddress"));
    // Two queued dialog answers, used by the dialogs the two deletes below bring up, so neither
    // delete waits on a prompt.
    dialogs->answers = {1, 1};
    controller->deleteFromAddress();
    // Removing the last entry, index 3, moves the choice to the new last index, 2, which is
    // "Office", whose name is "Ada".
    EXPECT_EQ(chosen(), QStringLiteral("2"));
    EXPECT_EQ(controller->fromAddress().name(), QStringLiteral("Ada"));
    // Deleting index 0 chooses the account address.
    defaults().setString(QStringLiteral("0"), QStringLiteral("fromAddress"));
    controller->deleteFromAddress();
    // Deleting the first entry does not move the choice to the next one; it falls back to the
    // account address "tolvane".
    EXPECT_EQ(chosen(), QStringLiteral("tolvane"));
}

// A picture kept by older versions as "returnGraphic.tiff" becomes the
// chosen return address's own picture at start, once: only up to "lastRun"
// 42, with "useFromAddressImage" on and a return address chosen.
TEST_F(ReturnAddressTest, AnOlderVersionsPictureBecomesTheChosenAddresssPicture)
{
    const QString support = applicationSupportDirectory();
    // The old picture is written into this folder, so the test cannot go on without it.
    ASSERT_FALSE(support.isEmpty());
    // The picture is 40x20 so that an upgraded file can be recognised as this one by its size.
    QImage old(40, 20, QImage::Format_RGB32);
    old.fill(Qt::black);
    struct Case {
        const char *what;
        QVariant lastRun; // invalid: none stored
        bool useImage;
        QVariant chosen; // invalid: none stored
        bool oldPicture;
        QString upgraded; // the nickname that gets the picture, empty: none
    };
    // "shop" sits at index 0 and "home" at index 1, so a stored choice of "1" names "home" and "5"
    // lies outside the list.
    const QVariantMap list{
        {QStringLiteral("names"), QStringList{QStringLiteral("shop"), QStringLiteral("home")}},
        {QStringLiteral("values"),
         QVariantList{address(QStringLiteral("Shop")).plist(), address(QStringLiteral("Home")).plist()}}};
    // Only three cases upgrade: no "lastRun", "lastRun" 42, and the account address; a later run,
    // a disabled picture, no choice, an out-of-range index and a missing file each leave every
    // nickname without a picture.
    const Case cases[] = {
        {"never run", QVariant(), true, QStringLiteral("me"), true, QStringLiteral("me")},
        {"run 42", QStringLiteral("42"), true, QStringLiteral("1"), true, QStringLiteral("home")},
        {"the account address", QStringLiteral("12"), true, QStringLiteral("tolvane"), true, QStringLiteral("tolvane")},
        {"run 43", QStringLiteral("43"), true, QStringLiteral("me"), true, QString()},
        {"no picture in use", QVariant(), false, QStringLiteral("me"), true, QString()},
        {"nothing chosen", QVariant(), true, QVariant(), true, QString()},
        {"an index outside the list", QVariant(), true, QStringLiteral("5"), true, QString()},
        {"no old picture", QVariant(), true, QStringLiteral("me"), false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each nickname's picture and the old file are removed first, so a file written in an
        // earlier case cannot satisfy this one.
        for (const char *nickname : {"me", "home", "shop", "tolvane"})
            QFile::remove(MasterController::imagePathForNickname(QLatin1String(nickname)));
        QFile::remove(QDir(support).filePath(QStringLiteral("returnGraphic.tiff")));
        if (c.oldPicture) {
            ASSERT_TRUE(old.save(QDir(support).filePath(QStringLiteral("returnGraphic.tiff")), "TIFF"));
        }
        // Defaults are written afresh for each case, so every start sees only this case's list,
        // flag, run number and choice.
        defaults().setObject(list, QStringLiteral("fromAddressList"));
        defaults().setBool(c.useImage, QStringLiteral("useFromAddressImage"));
        if (c.lastRun.isValid())
            defaults().setObject(c.lastRun, QStringLiteral("lastRun"));
        else
            defaults().removeObjectForKey(QStringLiteral("lastRun"));
        if (c.chosen.isValid())
            defaults().setObject(c.chosen, QStringLiteral("fromAddress"));
        else
            defaults().removeObjectForKey(QStringLiteral("fromAddress"));
        // The running controller is destroyed and a new one built, because the upgrade is only
        // done at start.
        controller.reset();
        start();
        // Exactly the expected nickname has a picture file, and every other one has none.
        for (const char *nickname : {"me", "home", "shop", "tolvane"}) {
            const bool upgraded = c.upgraded == QLatin1String(nickname);
            EXPECT_EQ(QFile::exists(MasterController::imagePathForNickname(QLatin1String(nickname))), upgraded)
                << nickname;
            if (upgraded) {
                // The 40x20 size shows that the upgraded picture is the old file's image.
                EXPECT_EQ(MasterController::imageForNickname(QLatin1String(nickname)).size(), old.size());
            }
        }
    }
}

TEST_F(ReturnAddressTest, PhoneNumbersOfTheSheet)
{
    const struct {
        const char *phone;
        bool accepted;
    } cases[] = {{"(617) 555-0100", true}, {"555-0100", false}, {"", true}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phone);
        controller->runAddFromAddressSheet();
        // The nicknames n0, n1 and n2 differ, so a case accepted earlier cannot make a later one
        // fail as a duplicate.
        fillSheet(QStringLiteral("n%1").arg(n++), QString::fromLatin1(c.phone));
        EXPECT_EQ(controller->okFromAddressSheet(), c.accepted);
        if (!c.accepted) {
            // A refused phone raises this alert; the sheet stays open, so it is cancelled before
            // the next case.
            EXPECT_EQ(dialogs->alerts.last().messageText, QStringLiteral("Invalid Phone Number."));
            controller->cancelAddFromAddressSheet();
        }
    }
}

TEST_F(ReturnAddressTest, PicturesAndTheirThermalForm)
{
    const struct {
        QSize size;
        qint64 width, height;
    } cases[] = {{{600, 300}, 150, 75}, {{100, 100}, 100, 100}};
    for (const auto &c : cases) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::black);
        MasterController::saveFromAddressImage(image, QStringLiteral("logo"));
        // The saved picture itself keeps its full size; only the thermal form is scaled.
        EXPECT_EQ(MasterController::imageForNickname(QStringLiteral("logo")).size(), c.size);
        const std::optional<QVariant> plist =
            readPropertyListFile(MasterController::imagePlistPathForNickname(QStringLiteral("logo")));
        ASSERT_TRUE(plist);
        const QVariantMap map = plist->toMap();
        // The row length in the header is the width rounded up to whole bytes at one bit per
        // pixel: 150 gives (150+7)/8 = 19 and 100 gives 13.
        const QByteArray header = QStringLiteral("GW14,360,%1,%2\n").arg((c.width + 7) / 8).arg(c.height).toLatin1();
        const QByteArray data = map.value(QStringLiteral("data")).toByteArray();
        EXPECT_TRUE(data.startsWith(header));
        // The data is the header, then bytes per row times rows (19*75 = 1425, or 13*100 = 1300),
        // then one trailing byte.
        EXPECT_EQ(data.size(), header.size() + (c.width + 7) / 8 * c.height + 1);
        // The stored width is the pixel width plus 20, that is 170 and 120.
        EXPECT_EQ(map.value(QStringLiteral("width")).toString(), QString::number(c.width + 20));
    }
    // Typed nicknames never leave the support folder; ordinary ones keep
    // their names.
    EXPECT_EQ(QFileInfo(MasterController::imagePathForNickname(QStringLiteral("logo"))).fileName(),
              QStringLiteral("logo-returnGraphic.tiff"));
    // Nicknames containing ".." or a slash still resolve to a file directly inside the support
    // folder.
    for (const QString &nickname : {QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral("a/b")}) {
        const QString path = MasterController::imagePathForNickname(nickname);
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(applicationSupportDirectory()).absolutePath())
            << path.toStdString();
    }
}

TEST_F(ReturnAddressTest, TheMeCardsPictureIsThePictureOfMe)
{
    // The temporary folder serves as the vCard folder and is deleted when the test ends.
    QTemporaryDir cards;
    defaults().setString(cards.path(), VCardFolderDefaultsKey);
    defaults().setString(QStringLiteral("me.vcf"), VCardFolderMeCardDefaultsKey);
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    // The picture is encoded to PNG in memory so that it can go into the card as a base64 PHOTO
    // line.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    // Each call truncates and rewrites me.vcf with the same address and only the photo line
    // changed; a failing ASSERT here returns only from the lambda.
    const auto writeCard = [&cards](const QByteArray &photo) {
        QFile file(QDir(cards.path()).filePath(QStringLiteral("me.vcf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada Lovelace\r\n"
                   "ADR;TYPE=WORK:;;1 Main St;Boston;MA;02134;\r\n" +
                   photo + "END:VCARD\r\n");
    };
    const QString me = QStringLiteral("me");

    writeCard("PHOTO;ENCODING=b;TYPE=PNG:" + png.toBase64() + "\r\n");
    defaults().setString(me, QStringLiteral("fromAddress"));
    // Reading the card copies its photo into the "me" picture, turns "useFromAddressImage" on, and
    // points "fromAddressImage" at that file, along with its thermal plist.
    controller->updateFromAddress();
    EXPECT_EQ(MasterController::imageForNickname(me).size(), QSize(20, 10));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("useFromAddressImage")));
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("fromAddressImage")), MasterController::imagePathForNickname(me));
    EXPECT_TRUE(QFileInfo::exists(MasterController::imagePlistPathForNickname(me)));

    // The card loses its picture: so does "me".
    writeCard(QByteArray());
    // After the card is rewritten without a photo, the same call removes the picture and the plist
    // and turns the flag off.
    controller->updateFromAddress();
    EXPECT_TRUE(MasterController::imageForNickname(me).isNull());
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("useFromAddressImage")));
    EXPECT_FALSE(QFileInfo::exists(MasterController::imagePlistPathForNickname(me)));
}

// Editing "me" is editing the user's own card: its file opens in the
// desktop's program for vCards, and no sheet comes up.
TEST_F(ReturnAddressTest, EditingMeOpensTheMeCardsFile)
{
    QTemporaryDir cards;
    defaults().setString(cards.path(), VCardFolderDefaultsKey);
    defaults().setString(QStringLiteral("me.vcf"), VCardFolderMeCardDefaultsKey);
    QFile file(QDir(cards.path()).filePath(QStringLiteral("me.vcf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada Lovelace\r\n"
               "ADR;TYPE=WORK:;;1 Main St;Boston;MA;02134;\r\nEND:VCARD\r\n");
    // The file is closed so that its contents are on disk before the controller reads the card.
    file.close();
    // The scope records URLs instead of launching a program, so the test can check which file
    // would have opened.
    UrlOpenerScope opener;
    defaults().setString(QStringLiteral("me"), QStringLiteral("fromAddress"));
    controller->runEditFromAddressSheet();
    EXPECT_FALSE(controller->returnAddressSheetIsOpen());
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened.first(), QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    // Opening the card leaves the choice unchanged.
    EXPECT_EQ(chosen(), QStringLiteral("me"));
}

// Without an own card "My Card" is an empty address with the phone of
// "fromPhone": editing it (also when nothing was chosen yet, which the pop-up
// shows as "My Card") opens the sheet on that return address, where only the
// phone can be given, with a note that says why. OK keeps it as "fromPhone"
// (no address is asked for), "My Card" becomes the chosen source, and the
// window's return address has the phone.
TEST_F(ReturnAddressTest, EditingMeWithoutAnOwnCardGivesMyCardItsPhone)
{
    // This path depends on the address book having no card of the user's own; with one, editing
    // "me" opens that card instead.
    ASSERT_FALSE(ABAddressBook::sharedAddressBook().me());
    controller->addFromAddress(address(QStringLiteral("A")), QStringLiteral("office"));
    // A snapshot of the list, used to show that saving the phone adds no entry.
    const QVariant list = defaults().objectForKey(QStringLiteral("fromAddressList"));
    for (const QString &choice : {QStringLiteral("me"), QString()}) {
        SCOPED_TRACE(choice.isEmpty() ? "nothing chosen" : "me");
        // "fromPhone" is cleared at the start of each case, so the saved value checked below comes
        // from this case.
        defaults().removeObjectForKey(QStringLiteral("fromPhone"));
        if (choice.isEmpty())
            defaults().removeObjectForKey(QStringLiteral("fromAddress"));
        else
            defaults().setString(choice, QStringLiteral("fromAddress"));
        controller->setUpFromPopup();
        // Both a "me" choice and no choice at all show the pop-up on index 0, "My Card".
        EXPECT_EQ(form().popUp(FormControl::FromPopup).selectedIndex, 0);
        controller->runEditFromAddressSheet();
        ASSERT_TRUE(controller->returnAddressSheetIsOpen());
        ReturnAddressSheet &s = controller->returnAddressSheet();
        EXPECT_TRUE(s.editing);
        EXPECT_EQ(s.nickname.text, QStringLiteral("me"));
        // Every address field, including the nickname, is disabled and the name is empty; only the
        // phone can be edited, and it has the focus.
        for (const FormField *field : {&s.nickname, &s.name, &s.street, &s.city, &s.state, &s.zip})
            EXPECT_FALSE(field->enabled);
        EXPECT_TRUE(s.name.text.isEmpty());
        EXPECT_TRUE(s.phone.enabled);
        EXPECT_EQ(s.focus, QStringLiteral("phone"));
        EXPECT_TRUE(s.warningShown);
        EXPECT_TRUE(s.warningText.contains(QStringLiteral("no card of your own"))) << qPrintable(s.warningText);
        EXPECT_FALSE(s.standardizeEnabled);
        EXPECT_FALSE(s.acceptsDrags);

        // A short phone is refused as anywhere else.
        s.phone.text = QStringLiteral("555 0100");
        // A seven-digit phone is refused here too, and the sheet stays open for another try.
        EXPECT_FALSE(controller->okFromAddressSheet());
        EXPECT_TRUE(controller->returnAddressSheetIsOpen());
        s.phone.text = QStringLiteral("202 555 0100");
        // The alert from the refused attempt is cleared, so the check below sees only alerts from
        // the second OK.
        dialogs->alerts.clear();
        ASSERT_TRUE(controller->okFromAddressSheet());
        // The streamed message is built only when the check fails, so first() is called only on a
        // non-empty list.
        EXPECT_TRUE(dialogs->alerts.isEmpty()) << qPrintable(dialogs->alerts.first().messageText);
        EXPECT_FALSE(controller->returnAddressSheetIsOpen());
        EXPECT_EQ(defaults().stringForKey(QStringLiteral("fromPhone")), QStringLiteral("202 555 0100"));
        EXPECT_EQ(chosen(), QStringLiteral("me"));
        EXPECT_EQ(controller->fromAddress().phone(), QStringLiteral("202 555 0100"));
        // The phone reaches both the controller's return address and the shipment's, not only the
        // defaults.
        EXPECT_EQ(shipment().fromAddress().phone(), QStringLiteral("202 555 0100"));
        EXPECT_EQ(defaults().objectForKey(QStringLiteral("fromAddressList")), list) << "no address is added";
    }
}

// The sheet that a print opened to ask for a phone number resumes the print
// once it has saved, after the current wait (not inside OK), once; a
// cancelled sheet, or a sheet opened again without one, resumes nothing.
TEST_F(ReturnAddressTest, TheSheetResumesWhatWaitedForTheAddressOnlyWhenSaved)
{
    controller->addFromAddress(address(QStringLiteral("A")), QStringLiteral("office"));
    struct Case {
        const char *name;
        QString choice;
        bool save;
        // Opened again by the pop-up means the sheet is cancelled and reopened without a callback,
        // so nothing should be resumed.
        bool reopen; // opened again by the pop-up, without anything to resume
        int resumed;
    };
    const Case cases[] = {
        {"My Card saved", QStringLiteral("me"), true, false, 1},
        {"a listed address saved", QStringLiteral("0"), true, false, 1},
        {"the account address saved", QStringLiteral("tolvane"), true, false, 1},
        {"cancelled", QStringLiteral("me"), false, false, 0},
        {"opened again by the pop-up", QStringLiteral("0"), true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setString(c.choice, QStringLiteral("fromAddress"));
        controller->setUpFromPopup();
        int resumed = 0;
        // The callback stands for the print that is waiting; it counts how many times it is
        // resumed.
        controller->runEditFromAddressSheet([&resumed] { ++resumed; });
        ASSERT_TRUE(controller->returnAddressSheetIsOpen());
        if (c.reopen) {
            // Cancelling the first sheet drops its callback; the sheet reopened below has none.
            controller->cancelAddFromAddressSheet();
            controller->runEditFromAddressSheet();
        }
        controller->returnAddressSheet().phone.text = QStringLiteral("202 555 0100");
        if (c.save) {
            ASSERT_TRUE(controller->okFromAddressSheet());
            // The count is still zero right after OK, so the resume comes later, from the event
            // loop.
            EXPECT_EQ(resumed, 0) << "resumed inside OK";
        } else {
            controller->cancelAddFromAddressSheet();
        }
        // When a resume is expected the wait is long; otherwise a short wait shows that none
        // arrives.
        waitUntil([&resumed] { return resumed > 0; }, c.resumed ? 8000 : 200);
        EXPECT_EQ(resumed, c.resumed);
    }
}

TEST_F(ReturnAddressTest, EditingTheAccountAddressChangesOnlyPhoneAndPicture)
{
    controller->addFromAddress(address(QStringLiteral("A")), QStringLiteral("office"));
    QImage officeLogo(10, 10, QImage::Format_RGB32);
    officeLogo.fill(Qt::black);
    // "office" gets a picture of its own, so the test can show that a drop on another entry leaves
    // it in place.
    MasterController::saveFromAddressImage(officeLogo, QStringLiteral("office"));
    const QVariant list = defaults().objectForKey(QStringLiteral("fromAddressList"));
    defaults().setString(QStringLiteral("tolvane"), QStringLiteral("fromAddress"));
    controller->setUpFromPopup();
    controller->runEditFromAddressSheet();
    ASSERT_TRUE(controller->returnAddressSheetIsOpen());
    ReturnAddressSheet &s = controller->returnAddressSheet();
    EXPECT_TRUE(s.warningShown);
    // For the account address the address fields are disabled; the text typed into them below is
    // not saved anywhere.
    EXPECT_FALSE(s.street.enabled);
    s.name.text = QStringLiteral("Ada");
    s.street.text = QStringLiteral("1 Main St");
    s.city.text = QStringLiteral("Boston");
    s.state.text = QStringLiteral("MA");
    s.zip.text = QStringLiteral("02134");
    s.phone.text = QStringLiteral("617-555-0100");
    // The dropped picture goes to the account address being edited, not to "office".
    controller->addFromImageDrop(officeLogo);
    ASSERT_TRUE(controller->okFromAddressSheet());
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("fromPhone")), QStringLiteral("617-555-0100"));
    // The list is unchanged, so only "fromPhone" and the account address's picture are written.
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("fromAddressList")), list);
    EXPECT_FALSE(MasterController::imageForNickname(QStringLiteral("tolvane")).isNull());
    EXPECT_FALSE(MasterController::imageForNickname(QStringLiteral("office")).isNull())
        << "another entry's picture stays";
}

TEST_F(ReturnAddressTest, PostageAccountBox)
{
    defaults().setBool(true, QStringLiteral("usePostage"));
    // Postage 5.00 against an undiscounted 5.50 and a price of 5.00, set on the shipment before
    // the box is updated.
    storeQuietly({{QVUSPSShipmentPostageKey, QVariant::fromValue(*Decimal::parse(QStringLiteral("5.00")))},
                  {QVUSPSShipmentOriginalPostageKey, QVariant::fromValue(*Decimal::parse(QStringLiteral("5.50")))},
                  {QVUSPSShipmentPostageEnabledKey, true},
                  {QVShipmentPriceKey, QVariant::fromValue(*Decimal::parse(QStringLiteral("5.00")))}});
    controller->updatePostageAccountBox();
    // Money always shows two decimals.
    EXPECT_EQ(form().text(FormControl::RatePostage), QStringLiteral("5.50"));
    // The saving is postage minus undiscounted postage, 5.00 - 5.50 = -0.50; the ending balance is
    // 100.00 - 5.00 = 95.00.
    EXPECT_EQ(form().text(FormControl::RateSavings), QStringLiteral("-0.50"));
    EXPECT_EQ(form().text(FormControl::RateTotalPostage), QStringLiteral("5.00"));
    EXPECT_EQ(form().text(FormControl::PreviewPostageDebitAmount), QStringLiteral("5.00"));
    EXPECT_EQ(form().text(FormControl::TolvaneEndingBalance), QStringLiteral("95.00"));
    EXPECT_EQ(form().text(FormControl::PreviewEndingBalance), QStringLiteral("95.00"));
    EXPECT_EQ(form().text(FormControl::TolvaneBalance), QStringLiteral("100.00"));

    // Without an undiscounted postage there is no saving; fractions of a
    // cent round to the cent.
    storeQuietly({{QVUSPSShipmentOriginalPostageKey, QVariant::fromValue(Decimal::zero())},
                  {QVUSPSShipmentPostageKey, QVariant::fromValue(*Decimal::parse(QStringLiteral("12.345")))}});
    controller->updatePostageAccountBox();
    EXPECT_EQ(form().text(FormControl::RatePostage), QStringLiteral("12.35"));
    EXPECT_EQ(form().text(FormControl::RateSavings), QStringLiteral("0.00"));

    // With postage disabled nothing is debited: the total shows 0.00 and the ending balance stays
    // at 100.00.
    storeQuietly({{QVUSPSShipmentPostageEnabledKey, false}});
    controller->updatePostageAccountBox();
    EXPECT_EQ(form().text(FormControl::RateTotalPostage), QStringLiteral("0.00"));
    EXPECT_EQ(form().text(FormControl::PreviewEndingBalance), QStringLiteral("100.00"));
}

// A piece that the partner label service may ship is paid from the
// partner's account: the box shows no balance as the one it is paid from,
// nor an ending balance, while the postage account's own balance stays.
TEST_F(ReturnAddressTest, APieceThePartnerMayShipShowsNoBalanceOfThePostageAccountAsPayingForIt)
{
    defaults().setBool(true, QStringLiteral("usePostage"));
    storeQuietly({{QVUSPSShipmentPostageEnabledKey, true},
                  {QVShipmentPriceKey, QVariant::fromValue(*Decimal::parse(QStringLiteral("12.65")))}});
    // Only partner on with Priority Mail and no vendor insurance blanks the current and ending
    // balances; First-Class Mail or vendor insurance keep 100.00 - 12.65 = 87.35.
    const struct {
        const char *name;
        bool partnerOn;
        QString rateClass;
        QString insurance;
        QString current; // the Print box's current balance
        QString ending;  // its ending balance and the Postage box's "After printing"
    } cases[] = {
        {"partner off", false, QVUSPSPriorityMail, QString(), QStringLiteral("100.00"), QStringLiteral("87.35")},
        {"partner on, Priority Mail", true, QVUSPSPriorityMail, QString(), QString(), QString()},
        {"partner on, First-Class Mail", true, QVUSPSFirstClassMail, QString(), QStringLiteral("100.00"),
         QStringLiteral("87.35")},
        {"partner on, insured by the vendor", true, QVUSPSPriorityMail, QVUSPSShipmentTolvaneInsuranceType,
         QStringLiteral("100.00"), QStringLiteral("87.35")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The partner service is switched per case through its defaults key before the box is
        // rebuilt.
        defaults().setBool(c.partnerOn, QVBRKEnabledDefaultsKey);
        storeQuietly({{QVUSPSShipmentRateClassKey, c.rateClass}, {QVUSPSShipmentInsuranceTypeKey, c.insurance}});
        controller->updatePostageAccountBox();
        EXPECT_EQ(form().text(FormControl::PreviewPostageDebitAmount), QStringLiteral("12.65"));
        EXPECT_EQ(form().text(FormControl::PreviewCurrentBalance), c.current);
        EXPECT_EQ(form().text(FormControl::PreviewEndingBalance), c.ending);
        EXPECT_EQ(form().text(FormControl::TolvaneEndingBalance), c.ending);
        EXPECT_EQ(form().text(FormControl::TolvaneBalance), QStringLiteral("100.00"));
    }
}

TEST_F(ReturnAddressTest, ARefusedRequestKeepsTheLastKnownBalanceOfTheSameAccountOnly)
{
    defaults().setBool(true, QStringLiteral("usePostage"));
    storeQuietly({{QVUSPSShipmentPostageEnabledKey, true},
                  {QVShipmentPriceKey, QVariant::fromValue(*Decimal::parse(QStringLiteral("5.00")))}});
    // The reply's serial number matches the account text, which makes it the account whose balance
    // the window remembers.
    postage->reply->serialNumber = 7000001;
    postage->reply->balanceText = QStringLiteral("87.35");
    postage->reply->balance = *Decimal::parse(QStringLiteral("87.35"));
    postage->account = QStringLiteral("7000001");
    controller->updatePostageAccountBox();
    controller->updateStatusTextLine();
    const QString statusLine = form().text(FormControl::StatusTextLine);
    // The status line shows the balance of the valid reply.
    ASSERT_TRUE(statusLine.contains(QStringLiteral("87.35"))) << statusLine.toStdString();

    // A refused status (the client's last valid reply is gone): the window
    // keeps what it knew of the account.
    const struct {
        const char *what;
        QString account;
        QString balance;
        QString ending;
    } cases[] = {
        {"the same account", QStringLiteral("7000001"), QStringLiteral("87.35"), QStringLiteral("82.35")},
        {"another account", QStringLiteral("7000002"), QStringLiteral("0.00"), QStringLiteral("-5.00")},
        {"no account", QString(), QStringLiteral("0.00"), QStringLiteral("-5.00")},
    };
    // With no valid reply, the same account keeps 87.35 and ends at 87.35 - 5.00 = 82.35; another
    // account or no account shows 0.00 and ends at -5.00.
    postage->reply.reset();
    for (const auto &c : cases) {
        postage->account = c.account;
        controller->updatePostageAccountBox();
        controller->updateStatusTextLine();
        EXPECT_EQ(form().text(FormControl::TolvaneBalance), c.balance) << c.what;
        EXPECT_EQ(form().text(FormControl::PreviewCurrentBalance), c.balance) << c.what;
        EXPECT_EQ(form().text(FormControl::TolvaneEndingBalance), c.ending) << c.what;
        // The status line mentions 87.35 only in the same-account case.
        EXPECT_EQ(form().text(FormControl::StatusTextLine).contains(QStringLiteral("87.35")),
                  c.balance == QLatin1String("87.35"))
            << c.what;
    }

    // A new valid reply replaces what was known.
    postage->account = QStringLiteral("7000001");
    postage->reply = MasterStatusReply{};
    postage->reply->serialNumber = 7000001;
    postage->reply->balanceText = QStringLiteral("60.00");
    postage->reply->balance = *Decimal::parse(QStringLiteral("60.00"));
    // A new reply for the same account replaces the remembered 87.35 with 60.00, and it is still
    // shown after the reply is reset.
    controller->updatePostageAccountBox();
    postage->reply.reset();
    controller->updatePostageAccountBox();
    EXPECT_EQ(form().text(FormControl::TolvaneBalance), QStringLiteral("60.00"));
}

TEST_F(ReturnAddressTest, PrintButtonAndPrinterSummary)
{
    // A letter on the label printer: its title stays "Print Label".
    printing->printerType = QVKIVOTagwrightPrinter;
    printing->labelType = QVKIVO51207Label;
    // The stored tray setting for this label appears as the "Left Roll" line of the summary.
    defaults().setObject(QVariantMap{{QVKIVO51207Label, QVariantMap{{QStringLiteral("tray"), QStringLiteral("aLft")}}}},
                         QStringLiteral("kivoSettings"));
    storeQuietly({{QVUSPSShipmentSizeKey, QVUSPSLetterSize}});
    EXPECT_EQ(controller->printItemTitleForCurrentMode(), QStringLiteral("Print Label"));
    // The summary has three lines: printer with its print info, the tray, and the label.
    EXPECT_EQ(controller->printerSummaryText(),
              QStringLiteral("Office Laser (envelopePrintInfo)\nLeft Roll\n51207 3-Part Label"));

    // A postcard on plain paper with the preview.
    printing->printerType = QVPlainPaperPrinter;
    printing->labelType = QVPlainPaperLabel;
    defaults().setBool(true, QStringLiteral("previewOnPrint"));
    storeQuietly({{QVUSPSShipmentSizeKey, QVUSPSPostcardSize}});
    // On plain paper with preview on, the title names the postcard and ends with an ellipsis,
    // since a preview comes first.
    EXPECT_EQ(controller->printItemTitleForCurrentMode(), QStringLiteral("Prepare Postcard for Printing…"));

    // Option inverts the preview only while held; quitting restores it.
    controller->myFlagsChanged(QVOptionKeyMask);
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("previewOnPrint")));
    EXPECT_EQ(controller->printMenuKeyModifiers(), QVCommandKeyMask | QVOptionKeyMask);
    controller->myFlagsChanged(0);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("previewOnPrint")));
    EXPECT_EQ(controller->printMenuKeyModifiers(), QVCommandKeyMask);
    controller->myFlagsChanged(QVOptionKeyMask);
    // Quitting while Option is held puts the stored flag back to its value from before the key was
    // pressed.
    controller->appIsQuitting();
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("previewOnPrint")));
}

// The print box names the printer, or says there is none; its pop-up shows
// the print item, selected and on one line.
TEST_F(ReturnAddressTest, ThePrintItemNamesThePrinterOnOneLineOrSaysThereIsNone)
{
    // A letter on the default printer shows the #10 envelope as its second summary line.
    storeQuietly({{QVUSPSShipmentSizeKey, QVUSPSLetterSize}});
    struct Case {
        const char *printer;
        const char *summary;
        const char *item;
    };
    // With a printer, the item title joins the two summary lines with ", " after "Print to";
    // without one, the item is just "No printer".
    const Case cases[] = {
        {"Office Laser", "Office Laser (envelopePrintInfo)\n#10 Envelope (9.5 x 4.125 in)",
         "Print to Office Laser (envelopePrintInfo), #10 Envelope (9.5 x 4.125 in)"},
        {"", "No printer\n#10 Envelope (9.5 x 4.125 in)", "No printer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.printer);
        printing->printerName = QString::fromUtf8(c.printer);
        controller->updatePrinterSummaryText();
        EXPECT_EQ(form().text(FormControl::PreviewPrinterSummary), QString::fromUtf8(c.summary));
        const FormPopUp &options = form().popUp(FormControl::PreviewPrinterOptions);
        // Asserted rather than expected, because the selected item is dereferenced two lines
        // below.
        ASSERT_TRUE(options.selectedItem());
        EXPECT_EQ(options.selectedTag(), 0);
        EXPECT_EQ(options.selectedItem()->title, QString::fromUtf8(c.item));
    }
}

TEST_F(ReturnAddressTest, ANewLicenceZIPRepricesFromIt)
{
    // The destination ZIP is set first, so the licence ZIP change below has a shipment to reprice.
    sendTo(QStringLiteral("10001"));
    postage->reply->licenseZIP5 = QStringLiteral("94105");
    controller->tolvaneStatusDidChange(postage->reply);
    // Lets the work queued by the status change finish before the defaults and the shipment are
    // read.
    settle();
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("mailedFromZIP5")), QStringLiteral("94105"));
    // The new licence ZIP replaces the mailed-from ZIP in both the defaults and the shipment, and
    // the status line keeps the 100.00 balance.
    EXPECT_EQ(stored(QVUSPSShipmentMailedFromZIP5Key), QStringLiteral("94105"));
    EXPECT_TRUE(form().text(FormControl::StatusTextLine).contains(QStringLiteral("100.00")));
}

// A start that defers the print system: the window is built without asking
// for the printer's name and shows it blank (not "No printer"); once the
// print system has answered, the summary, its pop-up and the status line
// name the printer.
class DeferredPrinterNameTest : public StatusReplyTest
{
protected:
    void SetUp() override
    {
        MasterControllerTest::SetUp();
        // The deferral is set up before start, so the window is built without the printer's name.
        deferDefaultPrinterName();
        startWithStatus();
    }
    void TearDown() override
    {
        // The deferral is ended before the base teardown; ending it a second time changes nothing,
        // as the test shows.
        endDefaultPrinterNameDeferral();
        MasterControllerTest::TearDown();
    }
};

TEST_F(DeferredPrinterNameTest, TheNameIsBlankUntilThePrintSystemHasAnswered)
{
    // "(none)" tells a missing selection apart from a selected item with an empty title.
    const auto itemTitle = [this] {
        const FormPopUp &options = form().popUp(FormControl::PreviewPrinterOptions);
        return options.selectedItem() ? options.selectedItem()->title : QStringLiteral("(none)");
    };
    // Starting did not ask the print system for the printer's name.
    EXPECT_EQ(printing->printerNameAsks, 0);
    const QString summary = form().text(FormControl::PreviewPrinterSummary);
    // The summary's first line, the printer line, is empty and does not say "No printer".
    EXPECT_TRUE(summary.startsWith(QLatin1Char('\n'))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("No printer"))) << summary.toStdString();
    EXPECT_EQ(itemTitle(), QString());
    // The status line ends at the printer label with no name after it.
    EXPECT_TRUE(form().text(FormControl::StatusTextLine).endsWith(QStringLiteral("Printer: ")))
        << form().text(FormControl::StatusTextLine).toStdString();

    endDefaultPrinterNameDeferral();
    // Once the deferral ends, the name is asked for, and the summary, the pop-up item and the
    // status line all carry it by the time the next checks run.
    EXPECT_GT(printing->printerNameAsks, 0);
    EXPECT_TRUE(form().text(FormControl::PreviewPrinterSummary).startsWith(QStringLiteral("Office Laser (")));
    EXPECT_TRUE(itemTitle().startsWith(QStringLiteral("Print to Office Laser ("))) << itemTitle().toStdString();
    EXPECT_TRUE(form().text(FormControl::StatusTextLine).contains(QStringLiteral("Printer: Office Laser (")));

    // Ended once: a second end posts nothing more.
    const int asks = printing->printerNameAsks;
    endDefaultPrinterNameDeferral();
    EXPECT_EQ(printing->printerNameAsks, asks);
    EXPECT_FALSE(defaultPrinterNameIsDeferred());
}

} // namespace
