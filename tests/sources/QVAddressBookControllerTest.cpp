// QVAddressBookController over a fixture folder of vCards, with a fake main
// window recording what the drawer passes on: export file names and data,
// the label filter, the search and the selection it keeps, batch selection,
// groups from the cards' categories, the imported source and its deleting,
// a card added to the folder while the drawer is open, and the person's
// address text.
#include "sources/QVAddressBookController.h"

#include "RecordingDialogs.h"
#include "SourcesTestSupport.h"
#include "RecordingUrlOpener.h"
#include "model/VCard.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/VCardFolder.h"
#include "sources/QVAddressBookHost.h"
#include "sources/QVAddressBookImportController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// Stands in for the main window the drawer reaches through the host provider. Each call is logged
// as a short string in calls so a test can compare the whole sequence, and batch sets what
// inBatchMode answers.
struct FakeMainWindow : QVAddressBookHost {
    bool batch = false;
    QStringList calls;
    QList<QVAddress> batchAddresses;

    bool inBatchMode() override
    {
        calls << QStringLiteral("inBatchMode");
        return batch;
    }
    // Logs "new:" with only the first line of the address and then the description. For Bo Ek's
    // row with no description this gives "new:Bo Ek|".
    void newPackageWithAddressString(const QString &address, const QString &, const QString &,
                                     const QString &description, const QString &, bool) override
    {
        calls << QStringLiteral("new:") + address.section(QLatin1Char('\n'), 0, 0) + QStringLiteral("|") + description;
    }
    // Logs "clear:" followed by address, email and phone run together. With all three empty, as
    // when the selection is emptied in batch mode, the entry is just "clear:".
    void newPackageWithAddressString(const QString &address, const QString &email, const QString &phone, bool) override
    {
        calls << QStringLiteral("clear:") + address + email + phone;
    }
    void enterBatchPrintWithAddresses(const QList<QVAddress> &addresses) override
    {
        calls << QStringLiteral("batch:%1").arg(addresses.size());
        // Keeps the addresses passed on so a test can look at them after the logged count.
        batchAddresses = addresses;
    }
};

// Builds a one-card vCard 3.0 text with CRLF line ends. name is the N value (family;given;...) and
// extra goes in unchanged before END:VCARD, so each of its lines must end with its own "\r\n".
QByteArray card(const char *name, const char *extra)
{
    return QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:") + name + "\r\n" + extra + "END:VCARD\r\n";
}

class AddressDrawerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Defaults are reset first so that the folder key set next, and nothing left by an earlier
        // test, decides what the drawer reads. The stored import list is removed so "Imported
        // Addresses" starts empty.
        UserDefaults::resetStandardUserDefaults();
        UserDefaults::standardUserDefaults().setString(folder.path(), VCardFolderDefaultsKey);
        QFile::remove(QVAddressBookImportController::filePath());
        // Builds a one-card vCard 3.0 text with CRLF line ends. name is the N value
        // (family;given;...) and extra is put in unchanged before END:VCARD, so each of its lines
        // must end with its own "\r\n".
        writeFile(folder.filePath("ann.vcf"),
                  card("Lee;Ann;;;",
                       "UID:ann\r\nCATEGORIES:Clients 10\r\n"
                       "ADR;TYPE=HOME:;;1 Elm St;Springfield;IL;62704;\r\n"
                       "ADR;TYPE=WORK:;;9 Oak Ave;Springfield;IL;62701;\r\n"));
        writeFile(folder.filePath("people.vcf"),
                  card("Ek;Bo;;;", "UID:bo\r\nCATEGORIES:clients 9\r\nADR;TYPE=OTHER:;;2 Pine Rd;Salem;OR;97301;\r\n") +
                      card("Cruz;Cy;;;", "CATEGORIES:Clients 10\r\nADR;TYPE=cabin:;;3 Lake Ln;Ely;MN;55731;\r\n") +
                      card("Dahl;Di;;;", "UID:di\r\nADR:;;4 Birch Ct;Duluth;MN;55802;\r\n"));
        // The provider lambda captures this and hands out the shared host, so every drawer call to
        // the main window lands in host->calls.
        setAddressBookHostProvider([this] { return host; });
    }
    void TearDown() override
    {
        // The provider is emptied before the fixture goes away because its lambda captures this.
        setAddressBookHostProvider({});
        UserDefaults::resetStandardUserDefaults();
        QFile::remove(QVAddressBookImportController::filePath());
    }

    // Reads the name column row by row through the drawer, so the list reflects whatever book,
    // label filter, search and order are in effect at the moment of the call.
    QStringList names() const
    {
        QStringList list;
        for (qsizetype row = 0; row < drawer.numberOfRows(); ++row)
            list << drawer.textForColumn(QVAddressBookController::NameColumn, row);
        return list;
    }
    // Gives -1 for a name not listed, and the first of the two rows for "Lee Ann".
    qsizetype rowOf(const QString &name) const { return names().indexOf(name); }

    // folder is declared before drawer and members are destroyed in reverse order, so the drawer
    // goes first while the temporary folder still exists.
    QTemporaryDir folder;
    std::shared_ptr<FakeMainWindow> host = std::make_shared<FakeMainWindow>();
    QVAddressBookController drawer;
};

TEST_F(AddressDrawerTest, ListsEveryAddressSortedByLastNameWithGroups)
{
    drawer.awakeFromNib();
    EXPECT_EQ(names(), (QStringList{"Cruz Cy", "Dahl Di", "Ek Bo", "Lee Ann", "Lee Ann"}));
    EXPECT_EQ(drawer.columns(), (QStringList{"name", "label", "address"}));
    EXPECT_EQ(drawer.textForColumn("address", rowOf("Dahl Di")), "4 Birch Ct, Duluth MN 55802");
    EXPECT_EQ(drawer.textForColumn("label", rowOf("Ek Bo")), "other");
    EXPECT_TRUE(drawer.selectedRows().isEmpty());
    // Groups sorted ignoring case with numbers by value, between the
    // template's items.
    EXPECT_EQ(drawer.chooserTitles(),
              (QStringList{"Address Book", "  clients 9", "  Clients 10", "Imported Addresses"}));
    // Index 2 of the chooser titles is "  Clients 10", the category of Ann and Cy. Bo's "clients
    // 9" is another group, so only three rows stay.
    drawer.chooseBook(2);
    EXPECT_EQ(names(), (QStringList{"Cruz Cy", "Lee Ann", "Lee Ann"}));
    // Only the defaults change here. The next names() already shows first names first and sorts by
    // them, so the drawer follows these keys without another call.
    UserDefaults::standardUserDefaults().setString("F", "abSortOrder");
    UserDefaults::standardUserDefaults().setString("FL", "abDisplayOrder");
    EXPECT_EQ(names(), (QStringList{"Ann Lee", "Ann Lee", "Cy Cruz"}));
    drawer.chooseBook(0);
    EXPECT_EQ(drawer.numberOfRows(), 5);
}

TEST(AddressBookGroups, OrderIgnoresCaseAndReadsNumbers)
{
    // The first member of each pair is left null, so only the group name decides. "clients 9"
    // sorts before "Clients 10" because 9 < 10 by value, although "1" comes before "9" as text.
    // "a" and "A" compare equal, so neither is less.
    const auto less = [](const char *a, const char *b) {
        return CompareABGroup({QString(), QString::fromUtf8(a)}, {QString(), QString::fromUtf8(b)});
    };
    EXPECT_TRUE(less("clients 9", "Clients 10"));
    EXPECT_FALSE(less("Clients 10", "clients 9"));
    EXPECT_TRUE(less("a", "B"));
    EXPECT_TRUE(less("x2", "x002y"));
    EXPECT_TRUE(less("", "a"));
    EXPECT_FALSE(less("a", "A"));
}

TEST_F(AddressDrawerTest, LabelFilter)
{
    struct Case {
        const char *filter;
        QStringList names;
    };
    // "other" keeps Cy (TYPE=cabin), Di (no type) and Bo (TYPE=OTHER), so any label other than
    // home or work falls under it. "work" keeps only Ann's WORK row.
    const QList<Case> cases = {
        {"", {"Cruz Cy", "Dahl Di", "Ek Bo", "Lee Ann", "Lee Ann"}},
        {"other", {"Cruz Cy", "Dahl Di", "Ek Bo"}},
        {"work", {"Lee Ann"}},
    };
    drawer.awakeFromNib();
    for (const Case &c : cases) {
        // Setting the default alone changes the list; names() is read straight after with no other
        // drawer call.
        UserDefaults::standardUserDefaults().setString(QString::fromUtf8(c.filter), "abLabelFilter");
        EXPECT_EQ(names(), c.names) << c.filter;
    }
}

TEST_F(AddressDrawerTest, SearchKeepsTheSelectionAndNarrowingPassesTheAddressOn)
{
    drawer.awakeFromNib();
    // Selecting one row passes its address on at once. The name reaches the host given name first.
    drawer.selectRow(rowOf("Ek Bo"));
    EXPECT_EQ(host->calls, QStringList{"new:Bo Ek|"});
    drawer.setSearchText("no such text");
    EXPECT_EQ(drawer.numberOfRows(), 0);
    // After the search is cleared the selection comes back on the same person. This is checked
    // through filteredArray rather than a fixed row number.
    drawer.setSearchText("");
    EXPECT_EQ(drawer.numberOfRows(), 5);
    ASSERT_EQ(drawer.selectedRows().size(), 1);
    EXPECT_EQ(drawer.filteredArray().at(drawer.selectedRows().first()).name(), "Bo Ek");

    host->calls.clear();
    // With two rows selected the host first gets the first selected address and then the batch of
    // both, in that order.
    drawer.selectRows({rowOf("Dahl Di"), rowOf("Ek Bo")});
    EXPECT_EQ(host->calls, (QStringList{"new:Di Dahl|", "batch:2"}));
    host->calls.clear();
    // Bo is the only card in Salem, so narrowing to one row passes that row's address on as a
    // single selection.
    drawer.setSearchText("salem");
    EXPECT_EQ(drawer.numberOfRows(), 1);
    EXPECT_EQ(host->calls, QStringList{"new:Bo Ek|"});

    host->calls.clear();
    host->batch = true;
    // In batch mode an empty selection makes the drawer ask inBatchMode and then clear the fields
    // with empty strings.
    drawer.selectRows({});
    EXPECT_EQ(host->calls, (QStringList{"inBatchMode", "clear:"}));
}

TEST_F(AddressDrawerTest, ExportProposesNamesAndWritesTheCards)
{
    DialogsScope dialogs;
    drawer.awakeFromNib();
    const QString target = folder.filePath("out/export.vcf");
    QDir(folder.path()).mkpath("out");
    // Each export uses the next save path. The first is a cancel, the second a writable file, and
    // the third sits in a folder that does not exist.
    dialogs->savePaths = {std::nullopt, target, folder.filePath("missing/x.vcf")};
    drawer.selectRows({0, 1});
    drawer.exportVCard();
    drawer.selectRows({0, 1, 2});
    drawer.exportVCard();
    ASSERT_EQ(dialogs->savePanels.size(), 2);
    // The proposed name is the first selected person's display name plus a count of the others:
    // "other" for one and "others" for more.
    EXPECT_EQ(dialogs->savePanels[0].suggestedFileName, "Cy Cruz and 1 other.vcf");
    EXPECT_EQ(dialogs->savePanels[1].suggestedFileName, "Cy Cruz and 2 others.vcf");
    EXPECT_EQ(dialogs->savePanels[1].title, "Export vCard");
    EXPECT_EQ(dialogs->savePanels[1].allowedExtensions, QStringList{"vcf"});
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<QList<Person>> people = peopleWithVCardRepresentation(file.readAll());
    ASSERT_TRUE(people);
    ASSERT_EQ(people->size(), 3);
    // Row order is Cruz, Dahl, Ek, so the second exported card is Dahl Di and it keeps its UID
    // "di".
    EXPECT_EQ(people->at(1).uniqueId(), "di");
    EXPECT_TRUE(dialogs->alerts.isEmpty());

    drawer.selectRows({0});
    drawer.exportVCard();
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, "Couldn't Export");
    // The failed write names only the file, not its whole path.
    EXPECT_EQ(dialogs->alerts[0].informativeText, "Couldn't export as x.vcf.");
    EXPECT_EQ(dialogs->savePanels[2].suggestedFileName, "Cy Cruz.vcf");
}

TEST_F(AddressDrawerTest, ImportedListDeletesAndNamesWithoutSeparators)
{
    DialogsScope dialogs;
    QVAddress slash;
    slash.setName("A/B Co");
    QVAddress plain;
    plain.setName("Zed");
    // The same address is stored at the first and third places, with "Zed" between them.
    ASSERT_TRUE(writePropertyListFile(QVAddressBookImportController::filePath(),
                                      QVariantList{slash.plist(), plain.plist(), slash.plist()},
                                      PropertyListFormat::Binary));
    drawer.awakeFromNib();
    // The imported list is the last chooser entry. Its rows have no label column and no card to
    // edit.
    drawer.chooseBook(int(drawer.chooserTitles().size()) - 1);
    EXPECT_TRUE(drawer.useImportedFile());
    EXPECT_EQ(drawer.columns(), (QStringList{"name", "address"}));
    EXPECT_EQ(names(), (QStringList{"A/B Co", "Zed", "A/B Co"}));
    EXPECT_FALSE(drawer.canEditCard());

    drawer.selectRows({0});
    dialogs->savePaths = {std::nullopt};
    drawer.exportVCard();
    // The "/" in the name becomes "-" in the proposed file name.
    EXPECT_EQ(dialogs->savePanels.at(0).suggestedFileName, "A-B Co.vcf");

    drawer.deleteSelectedRow();
    // Deleting row 0 removes both copies of the equal "A/B Co" address, leaving "Zed", and the
    // selection stays at row 0.
    EXPECT_EQ(names(), QStringList{"Zed"});
    EXPECT_EQ(drawer.selectedRows(), QList<qsizetype>{0});

    // A stored list that cannot be read is never replaced.
    writeFile(QVAddressBookImportController::filePath(), "damaged");
    // With the stored file damaged, the delete shows one alert and the file keeps its bytes.
    drawer.deleteSelectedRow();
    ASSERT_EQ(dialogs->alerts.size(), 1);
    QFile file(QVAddressBookImportController::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "damaged");
}

TEST_F(AddressDrawerTest, DeletingFromTheBookOnlyBeepsAndEditOpensTheCardFile)
{
    UrlOpenerScope opener;
    int beeps = 0;
    // beep is replaced by a counter so the test can see that deleting from the address book only
    // beeps and removes nothing.
    drawer.beep = [&beeps] { ++beeps; };
    drawer.awakeFromNib();
    drawer.selectRow(rowOf("Dahl Di"));
    drawer.deleteSelectedRow();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(drawer.numberOfRows(), 5);
    ASSERT_TRUE(drawer.canEditCard());
    drawer.editCard();
    ASSERT_EQ(opener->opened.size(), 1);
    // Dahl Di's card is in people.vcf, so that whole file is what gets opened.
    EXPECT_EQ(opener->opened[0], QUrl::fromLocalFile(QDir(folder.path()).absoluteFilePath("people.vcf")));
}

TEST_F(AddressDrawerTest, StampsOnlyEditionListsNothing)
{
    // With this default set, the chooser has no groups and the address book lists no rows.
    UserDefaults::standardUserDefaults().setBool(true, "kivoStampsVersion");
    drawer.awakeFromNib();
    EXPECT_EQ(drawer.chooserTitles(), (QStringList{"Address Book", "Imported Addresses"}));
    EXPECT_EQ(drawer.numberOfRows(), 0);
}

TEST_F(AddressDrawerTest, CardAddedToTheFolderAppearsWithoutARestart)
{
    drawer.awakeFromNib();
    ASSERT_EQ(drawer.numberOfRows(), 5);
    writeFile(folder.filePath("new.vcf"), card("Fay;Flo;;;", "ADR:;;5 Ash Pl;Troy;NY;12180;\r\n"));
    // The new file shows up only once the folder change comes through the event loop. The loop is
    // run for up to ten seconds, pausing 10 ms between checks.
    QDeadlineTimer deadline(10000);
    while (drawer.numberOfRows() != 6 && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_EQ(drawer.numberOfRows(), 6);
    EXPECT_GE(rowOf("Fay Flo"), 0);
}

TEST_F(AddressDrawerTest, OnlyTheDefaultsTheListIsMadeFromReadTheBookAgain)
{
    drawer.awakeFromNib();
    int reloads = 0;
    // changed counts each time the drawer reads the book again.
    drawer.changed = [&reloads] { ++reloads; };
    ASSERT_EQ(drawer.numberOfRows(), 5);
    // A card put in the folder is not seen before the folder's change
    // comes from the event loop, or the list is made again.
    writeFile(folder.filePath("new.vcf"), card("Fay;Flo;;;", "ADR:;;5 Ash Pl;Troy;NY;12180;\r\n"));
    // The main window saves its choices as it goes: none of them reads the
    // book again.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("QVUSPSPriorityMail"), QStringLiteral("rateClass"));
    UserDefaults::standardUserDefaults().setInteger(12, QStringLiteral("weightOunces"));
    EXPECT_EQ(drawer.numberOfRows(), 5);
    EXPECT_EQ(reloads, 0);
    // Each default the list is made from does, once it changes.
    const char *keys[][2] = {{"abSortOrder", "F"}, {"abDisplayOrder", "FL"}, {"abLabelFilter", "home"}};
    int expected = 0;
    for (const auto &key : keys) {
        SCOPED_TRACE(key[0]);
        UserDefaults::standardUserDefaults().setString(QString::fromUtf8(key[1]), QString::fromUtf8(key[0]));
        EXPECT_EQ(reloads, ++expected);
        UserDefaults::standardUserDefaults().setString(QString::fromUtf8(key[1]), QString::fromUtf8(key[0]));
        EXPECT_EQ(reloads, expected); // the same value again
        // Read again: the new card is there.
        if (expected == 1) {
            // After the first reload, the card written earlier and not seen until now is in the
            // list.
            EXPECT_GE(rowOf("Fay Flo"), 0) << names().join('|').toStdString();
        }
    }
}

TEST(PersonAddressText, Rules)
{
    // Parses a card named Ann Q Lee with the given extra lines; value() assumes the card parses.
    const auto person = [](const char *adr) { return personWithVCardRepresentation(card("Lee;Ann;Q;;", adr)).value(); };
    struct Case {
        const char *name;
        const char *adr;
        QString text;
    };
    // A US address that names its country keeps that line. A foreign address given only by its
    // X-ABADR code ends with an empty last line. With two addresses the one marked PREF is used,
    // and a card with no address gives empty text.
    const QList<Case> cases = {
        {"US with a country name", "ORG:Acme\r\nADR:;;1 Elm St;Springfield;IL;62704;United States\r\n",
         "Ann Q Lee\nAcme\n1 Elm St\nSpringfield IL 62704\nUnited States"},
        {"foreign without a country name", "item1.ADR:;;9 Rue;Paris;;75001;\r\nitem1.X-ABADR:fr\r\n",
         "Ann Q Lee\n9 Rue\nParis 75001\n"},
        {"US code, no country", "item1.ADR:;;1 Elm St;Springfield;IL;62704;\r\nitem1.X-ABADR:us\r\n",
         "Ann Q Lee\n1 Elm St\nSpringfield IL 62704"},
        {"the primary address", "ADR;TYPE=HOME:;;1 Elm St;A;;;\r\nADR;TYPE=WORK,PREF:;;2 Oak;B;;;\r\n",
         "Ann Q Lee\n2 Oak\nB"},
        {"no address", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qv_formattedAddressString(person(c.adr)), c.text) << c.name;
}

} // namespace
