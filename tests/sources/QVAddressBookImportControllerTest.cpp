// QVAddressBookImportController: the CSV scanner, the rows of tab-delimited
// text, the row conversion (domestic and international rules, header row,
// appending), the decoding chain, and the whole import through the open
// panel, including a stored list that cannot be read.
#include "sources/QVAddressBookImportController.h"

#include "RecordingDialogs.h"
#include "SourcesTestSupport.h"
#include "TestSupport.h"
#include "model/QVAddress.h"
#include "platform/BinaryPropertyListWriter.h"
#include "platform/PropertyList.h"
#include "sources/ParsingExtensions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

using namespace tolvane::test;

namespace {

// Reads property-list data as a list of dictionaries. Data that does not parse gives an empty
// list, and an element that is not a map becomes an address made from an empty map.
QList<QVAddress> addressesOfData(const QByteArray &data)
{
    QList<QVAddress> addresses;
    const std::optional<QVariant> value = readPropertyList(data);
    if (!value)
        return addresses;
    for (const QVariant &element : value->toList())
        addresses.append(QVAddress::addressWithDictionary(element.toMap()));
    return addresses;
}

// Gives the addresses in the stored import file, or none when the file cannot be opened.
QList<QVAddress> storedAddresses()
{
    QFile file(QVAddressBookImportController::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return addressesOfData(file.readAll());
}

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one read the
// same.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AddressImportTest : public ::testing::Test
{
protected:
    // The stored list is removed before and after each test so no test appends to what another
    // left.
    void SetUp() override { QFile::remove(QVAddressBookImportController::filePath()); }
    void TearDown() override { QFile::remove(QVAddressBookImportController::filePath()); }

    // The addresses of CSV rows given as lists of fields.
    QList<QVAddress> convert(const QList<QStringList> &rows)
    {
        // Forces the comma-separated format but keeps the controller's header-row and overwrite
        // settings, so tests that change those see them applied here. EXPECT_TRUE records a failed
        // conversion without stopping the test, and an empty list is then returned.
        controller.changeFormat(QVAddressBookImportController::CommaSeparated);
        QVariantList list;
        for (const QStringList &row : rows)
            list.append(row);
        const std::optional<QByteArray> data = controller.dataWithAddressArray(list);
        EXPECT_TRUE(data.has_value());
        return data ? addressesOfData(*data) : QList<QVAddress>();
    }

    // dir holds the source files that the import tests write.
    QVAddressBookImportController controller;
    QTemporaryDir dir;
};

TEST(CsvRowsTest, FieldsQuotesBlanksAndLineBreaks)
{
    struct Case {
        const char *name;
        QString text;
        QList<QStringList> rows;
    };
    // A run of line terminators ends a row as a whole, so blank lines between rows make none,
    // while a text of breaks only gives a single row with one empty field. Quotes toggle quoting
    // wherever they stand, so a"b,c"d reads as the one field ab,cd.
    const QList<Case> cases = {
        {"quoted comma and doubled quote", QStringLiteral("a,\"b,c\",\"d\"\"\""), {{"a", "b,c", "d\""}}},
        {"blanks after a comma skipped, before it kept", QStringLiteral("a,  \tb  ,c"), {{"a", "b  ", "c"}}},
        {"quoted line break stays", QStringLiteral("\"x\r\ny\",z\nw"), {{"x\r\ny", "z"}, {"w"}}},
        {"blank lines give no rows", QStringLiteral("a,b\r\n\r\n\r\nc\n\n"), {{"a", "b"}, {"c"}}},
        {"quotes switch anywhere", QStringLiteral("a\"b,c\"d,e"), {{"ab,cd", "e"}}},
        {"trailing comma gives an empty field", QStringLiteral("a,\nb"), {{"a", ""}, {"b"}}},
        {"unclosed quote runs to the end", QStringLiteral("\"a,\nb"), {{"a,\nb"}}},
        {"empty text", QString(), {}},
        {"CR LF rows, the last without a break", QStringLiteral("a,b\r\nc,d\r\ne"), {{"a", "b"}, {"c", "d"}, {"e"}}},
        {"empty fields everywhere", QStringLiteral(",,\n,\"\",x"), {{"", "", ""}, {"", "", "x"}}},
        {"doubled quotes around a quoted word",
         QStringLiteral("\"\"\"Oak\"\" & Sons\"\"\",1"),
         {{"\"Oak\" & Sons\"", "1"}}},
        {"only a doubled quote", QStringLiteral("\"\"\"\""), {{"\""}}},
        {"a doubled quote outside quotes switches twice", QStringLiteral("a\"\"b"), {{"ab"}}},
        {"separators and a blank line inside quotes",
         QStringLiteral("\"1, Oak Lane\n\nBack door\",Dover\n"),
         {{"1, Oak Lane\n\nBack door", "Dover"}}},
        {"text after a closing quote", QStringLiteral("\"Suite\" 5,x"), {{"Suite 5", "x"}}},
        {"other line terminators",
         QStringLiteral("a\u0085b\u2028c\u2029d\x0B"
                        "e\x0C"
                        "f"),
         {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}}},
        {"tabs alone do not separate", QStringLiteral("a\tb,c"), {{"a\tb", "c"}}},
        {"a byte-order mark left in the text is a character",
         QStringLiteral("\ufeffName,Co"),
         {{QStringLiteral("\ufeffName"), "Co"}}},
        {"a text of breaks only", QStringLiteral("\r\n\n"), {{""}}},
    };
    for (const Case &c : cases) {
        const QList<QStringList> rows = csvRows(c.text);
        EXPECT_EQ(rows, c.rows) << c.name;
        // A field with no characters is the null text: the address then
        // leaves its key out, as it always did.
        for (const QStringList &row : rows) {
            // Every empty field must be the null QString, and no null field may hold characters.
            for (const QString &field : row)
                EXPECT_EQ(field.isNull(), field.isEmpty()) << c.name;
        }
        // csvRowCount must agree with the rows given, including 0 for empty text.
        EXPECT_EQ(csvRowCount(c.text), c.rows.size()) << c.name;
    }
}

// The scanner as first written, each field grown piece by piece: the rows
// the scanner must keep giving, null fields included.
QList<QStringList> referenceCsvRows(const QString &text)
{
    // LF, VT, FF and CR, plus NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR, all end a row.
    const auto isLineTerminator = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
    };
    // These are the characters that stop the run of plain text copied in one piece.
    const auto isSpecial = [&](QChar c) {
        return c == QLatin1Char(',') || c == QLatin1Char('"') || isLineTerminator(c);
    };
    QList<QStringList> rows;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Each pass of the outer loop makes one row. The inner loop ends it at a terminator run
    // outside quotes or at the end of the text.
    while (i < n) {
        QStringList row;
        QString field;
        bool inQuotes = false;
        while (i < n) {
            const qsizetype start = i;
            // Plain characters are appended as one slice rather than one at a time.
            while (i < n && !isSpecial(text.at(i)))
                ++i;
            field += QStringView(text).sliced(start, i - start);
            if (i >= n)
                break;
            const QChar c = text.at(i);
            // The whole run of terminators is consumed before the quote state is checked. Outside
            // quotes it ends the row, so "a,b\r\n\r\n\r\nc" gives two rows; inside quotes the run
            // goes into the field as it stands.
            if (isLineTerminator(c)) {
                const qsizetype runStart = i;
                while (i < n && isLineTerminator(text.at(i)))
                    ++i;
                if (!inQuotes)
                    break;
                field += QStringView(text).sliced(runStart, i - runStart);
            } else if (c == QLatin1Char('"')) {
                // A doubled quote stands for one quote only inside quotes. Outside, each quote
                // just toggles, so a""b reads as ab.
                if (inQuotes && i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    i += 2;
                } else {
                    inQuotes = !inQuotes;
                    ++i;
                }
            } else if (inQuotes) {
                // A comma inside quotes is kept in the field.
                field += c;
                ++i;
            } else {
                // A comma outside quotes ends the field. Blanks and tabs right after it are
                // skipped, but those before the next comma stay: "a,  \tb  ,c" gives b followed by
                // two spaces.
                row.append(field);
                field.clear();
                ++i;
                while (i < n && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
                    ++i;
            }
        }
        // The last field is added whether the row ended at a terminator run or at the end of the
        // text, so a trailing comma leaves one empty field.
        row.append(field);
        rows.append(row);
    }
    return rows;
}

// Texts made of the pieces that matter to the scanner and the import,
// drawn at random from a fixed seed: words, address fields, separators,
// quotes alone and doubled, every line terminator, blanks, tabs.
QList<QString> generatedTexts(int count, std::mt19937 &random)
{
    // Comma, quote and tab are listed twice, so each is drawn twice as often as a single entry.
    const QStringList pieces = {
        QStringLiteral("Ann Lee"),    QStringLiteral("1 Main St"),  QStringLiteral("Dover"),  QStringLiteral("DE"),
        QStringLiteral("19901-1234"), QStringLiteral("USA"),        QStringLiteral("France"), QStringLiteral("u.s.a."),
        QStringLiteral("Ren\u00e9"),  QStringLiteral("\U0001F4E6"), QStringLiteral(","),      QStringLiteral(","),
        QStringLiteral(", "),         QStringLiteral(",\t "),       QStringLiteral("\""),     QStringLiteral("\""),
        QStringLiteral("\"\""),       QStringLiteral("\t"),         QStringLiteral("\t"),     QStringLiteral(" "),
        QStringLiteral("\n"),         QStringLiteral("\r\n"),       QStringLiteral("\r"),     QStringLiteral("\n\n"),
        QStringLiteral("\x0B"),       QStringLiteral("\x0C"),       QStringLiteral("\u0085"), QStringLiteral("\u2028"),
        QStringLiteral("\u2029"),     QStringLiteral("\ufeff"),     QStringLiteral("x"),
    };
    // Lengths start at 0, so empty texts are among those generated.
    std::uniform_int_distribution<int> length(0, 60);
    std::uniform_int_distribution<qsizetype> piece(0, pieces.size() - 1);
    QList<QString> texts;
    for (int t = 0; t < count; ++t) {
        QString text;
        for (int k = length(random); k > 0; --k)
            text += pieces.at(piece(random));
        texts.append(text);
    }
    return texts;
}

// Compares the rows and then whether each field is null, because equal QStrings can still differ
// in null-ness. A failed ASSERT here stops only this helper, not the calling test.
void expectSameRows(const QList<QStringList> &rows, const QList<QStringList> &expected, const QString &text)
{
    ASSERT_EQ(rows, expected) << "text: " << text.toStdString();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (qsizetype f = 0; f < rows[r].size(); ++f)
            ASSERT_EQ(rows[r][f].isNull(), expected[r][f].isNull())
                << "row " << r << " field " << f << " text: " << text.toStdString();
    }
}

TEST(CsvRowsTest, GivesTheRowsOfTheFirstScannerOnGeneratedTexts)
{
    // The fixed seed makes the same 3000 texts on each run, so a failure repeats.
    std::mt19937 random(20140611);
    for (const QString &text : generatedTexts(3000, random)) {
        const QList<QStringList> expected = referenceCsvRows(text);
        expectSameRows(csvRows(text), expected, text);
        EXPECT_EQ(csvRowCount(text), expected.size()) << text.toStdString();

        // Row by row, passing over some: the same rows, in the same places;
        // the list given each time keeps nothing of the row before.
        CsvRowReader reader(text);
        QList<QStringList> read;
        // The list starts with leftovers to show that readRow replaces the row's fields rather
        // than adding to them.
        QStringList row{QStringLiteral("left over"), QStringLiteral("from before")};
        for (qsizetype r = 0; r < expected.size(); ++r) {
            // About one row in three is skipped. A skipped row is taken from the reference so that
            // the gathered rows line up with it.
            if (random() % 3 == 0) {
                ASSERT_TRUE(reader.skipRow());
                read.append(expected.at(r));
            } else {
                ASSERT_TRUE(reader.readRow(row));
                read.append(row);
            }
        }
        // Once every row is read or skipped, the reader is at its end and both calls answer false.
        EXPECT_TRUE(reader.atEnd());
        EXPECT_FALSE(reader.readRow(row));
        EXPECT_FALSE(reader.skipRow());
        expectSameRows(read, expected, text);
    }
}

TEST_F(AddressImportTest, TabRowsKeepBlankLinesAsAddressesWithoutName)
{
    controller.changeFormat(QVAddressBookImportController::TabDelimited);
    // In the tab format the blank line between the two names is kept as a row of its own and
    // becomes an address without a name.
    const QVariantList rows = controller.rowsOfText(QStringLiteral("Ann Lee\tAcme\n\nBo Ek\n"));
    ASSERT_EQ(rows.size(), 3);
    const std::optional<QByteArray> data = controller.dataWithAddressArray(rows);
    ASSERT_TRUE(data);
    const QList<QVAddress> addresses = addressesOfData(*data);
    ASSERT_EQ(addresses.size(), 3);
    EXPECT_EQ(addresses[0].name(), "Ann Lee");
    EXPECT_EQ(addresses[0].company(), "Acme");
    EXPECT_EQ(addresses[1].name(), "");
    EXPECT_EQ(addresses[2].name(), "Bo Ek");

    controller.changeFormat(QVAddressBookImportController::CommaSeparated);
    // The same text with commas gives two rows, because blank lines make no CSV row.
    EXPECT_EQ(controller.rowsOfText(QStringLiteral("Ann Lee,Acme\n\nBo Ek\n")).size(), 2);
}

TEST_F(AddressImportTest, ImportOfTextStoresWhatItsRowsStore)
{
    // The import reads each row when its address is made; the stored list
    // is byte for byte the one made from all the rows at once, in both
    // formats, with and without the header row, replacing or appending.
    std::mt19937 random(20140612);
    QList<QString> texts = generatedTexts(400, random);
    texts << QString() << QStringLiteral("\n") << QStringLiteral("Ann\tAcme\r\n\r\nBo")
          << QStringLiteral("Ann,,\"\",x\n\"Jo\",\"\",\"\",St,Paris,,75001,France,+33 1");
    // This one-address list is written again before each set of settings, so appending always has
    // the same list to append to.
    const std::optional<QByteArray> stored =
        encodeBinaryPropertyList(QVariantList{QVariantMap{{QStringLiteral("QVAddressNameKey"), QStringLiteral("A")}}});
    ASSERT_TRUE(stored);
    // Header 0 means the first row holds column titles and is skipped. Overwrite 1 replaces the
    // stored list, while 0 appends to it.
    for (const int format :
         {QVAddressBookImportController::TabDelimited, QVAddressBookImportController::CommaSeparated}) {
        for (const int header : {0, 1}) {
            for (const int overwrite : {1, 0}) {
                controller.changeFormat(format);
                controller.changeHeaderRow(header);
                controller.changeOverwrite(overwrite);
                writeFile(QVAddressBookImportController::filePath(), *stored);
                for (const QString &text : texts) {
                    const std::optional<QByteArray> expected =
                        controller.dataWithAddressArray(controller.rowsOfText(text));
                    ASSERT_TRUE(expected);
                    // dataWithText reads the rows as it makes each address, yet must give the same
                    // bytes as converting the whole row list first.
                    ASSERT_EQ(controller.dataWithText(text), expected)
                        << "format " << format << " header " << header << " overwrite " << overwrite
                        << " text: " << text.toStdString();
                }
            }
        }
    }
    // 7 is no known format, so the conversion fails and leaves an error text.
    controller.changeFormat(7);
    QString error;
    EXPECT_FALSE(controller.dataWithText(QStringLiteral("A"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(AddressImportTest, CountryColumnDecidesDomestic)
{
    // The columns run name, company, suite or apartment, street, city, state, ZIP and country,
    // then phone, email, description and reference ID.
    const QStringList base = {"Ann Lee", "Acme", "Apt 2", "1 Main St", "Springfield", "IL", "62704-1234"};
    struct Case {
        const char *name;
        QStringList row;
    };
    // Each spelling comes out as "United States" whatever its case, dots and spaces. A blank or
    // missing country column counts as domestic too.
    const QList<Case> domestic = {
        {"upper case", base + QStringList{"UNITED STATES"}},
        {"dots and no spaces", base + QStringList{"U.S.A."}},
        {"spaces", base + QStringList{"  united   states "}},
        {"empty", base + QStringList{""}},
        {"five columns", base.mid(0, 5)},
    };
    for (const Case &c : domestic) {
        const QList<QVAddress> addresses = convert({c.row});
        ASSERT_EQ(addresses.size(), 1) << c.name;
        const QVAddress &a = addresses.first();
        EXPECT_EQ(a.country(), "United States") << c.name;
        EXPECT_EQ(a.name(), "Ann Lee") << c.name;
        EXPECT_EQ(a.street(), "1 Main St") << c.name;
        EXPECT_EQ(a.city(), "Springfield") << c.name;
        EXPECT_FALSE(a.internationalAddressLines()) << c.name;
    }
    // "62704-1234" splits at the hyphen into ZIP5 and ZIP4, and the twelfth-plus extra column is
    // ignored.
    const QVAddress full = convert({base + QStringList{"USA", "555-1212", "a@b.c", "Gift", "R-7", "extra"}}).first();
    EXPECT_EQ(full.ZIP5(), "62704");
    EXPECT_EQ(full.ZIP4(), "1234");
    EXPECT_EQ(full.state(), "IL");
    EXPECT_EQ(full.suiteApt(), "Apt 2");
    EXPECT_EQ(full.phone(), "555-1212");
    EXPECT_EQ(full.email(), "a@b.c");
    EXPECT_EQ(full.associatedDescription(), "Gift");
    EXPECT_EQ(full.associatedReferenceID(), "R-7");
}

TEST_F(AddressImportTest, InternationalRowDropsEmptyPartsAndTakesFirstAsName)
{
    struct Case {
        const char *name;
        QStringList row;
        QString expectedName;
        QStringList lines;
    };
    // The city line joins city, state and postal code with single spaces, so an empty state leaves
    // two spaces in "Leeds  LS1 4AP". With no name the company moves to the name; with neither,
    // the street does and no lines remain.
    const QList<Case> cases = {
        {"empty company",
         {"Jo Hart", "", "Flat 3", "2 High St", "Leeds", "", "LS1 4AP", " united kingdom "},
         "Jo Hart",
         {"Flat 3", "2 High St", "Leeds  LS1 4AP"}},
        {"no name: the company",
         {"", "Hart Ltd", "", "2 High St", "Leeds", "W Yorks", "LS1", "UK"},
         "Hart Ltd",
         {"2 High St", "Leeds W Yorks LS1"}},
        {"only a street and no city line", {"", "", "", "2 High St", "", "", "", "Germany"}, "2 High St", {}},
    };
    for (const Case &c : cases) {
        const QList<QVAddress> addresses = convert({c.row});
        ASSERT_EQ(addresses.size(), 1) << c.name;
        EXPECT_EQ(addresses[0].name(), c.expectedName) << c.name;
        EXPECT_EQ(addresses[0].internationalAddressLines().value_or(QStringList{"<none>"}), c.lines) << c.name;
        // The country is kept trimmed and upper-cased, and in every case here the company comes
        // out empty.
        EXPECT_EQ(addresses[0].country(), c.row.at(7).trimmed().toUpper()) << c.name;
        EXPECT_EQ(addresses[0].company(), "") << c.name;
    }
    const QVAddress withContact =
        convert({{"Jo", "", "", "St", "Paris", "", "75001", "France", "+33 1", "jo@x.fr", "Order 5", "A-1"}}).first();
    EXPECT_EQ(withContact.phone(), "+33 1");
    EXPECT_EQ(withContact.email(), "jo@x.fr");
    EXPECT_EQ(withContact.associatedDescription(), "Order 5");
    EXPECT_EQ(withContact.associatedReferenceID(), "A-1");
    // With only eight columns the reference ID is absent, not an empty string.
    EXPECT_FALSE(convert({{"Jo", "", "", "St", "Paris", "", "75001", "France"}}).first().associatedReferenceID());
}

TEST_F(AddressImportTest, HeaderRowAppendAndUnknownFormat)
{
    controller.changeFormat(QVAddressBookImportController::CommaSeparated);
    // Header row 0 means the first row is skipped, so two rows give one address and no rows give
    // none.
    controller.changeHeaderRow(0);
    ASSERT_TRUE(controller.headerRow());
    EXPECT_EQ(convert({{"Name", "Company"}, {"Ann"}}).size(), 1);
    EXPECT_TRUE(convert({}).isEmpty());

    controller.changeHeaderRow(1);
    // With header row 1 all three rows are kept. Those bytes are stored and become the list the
    // next conversion appends to.
    const std::optional<QByteArray> three =
        controller.dataWithAddressArray({QStringList{"A"}, QStringList{"B"}, QStringList{"C"}});
    ASSERT_TRUE(three);
    writeFile(QVAddressBookImportController::filePath(), *three);
    // Appending with overwrite 0 puts the new rows after the stored ones, in order; overwrite 1
    // then keeps only the new ones.
    controller.changeOverwrite(0);
    const QList<QVAddress> five = convert({{"D"}, {"E"}});
    ASSERT_EQ(five.size(), 5);
    QStringList names;
    for (const QVAddress &a : five)
        names << a.name();
    EXPECT_EQ(names, (QStringList{"A", "B", "C", "D", "E"}));

    controller.changeOverwrite(1);
    EXPECT_EQ(convert({{"D"}, {"E"}}).size(), 2);

    controller.changeFormat(7);
    QString error;
    EXPECT_FALSE(controller.dataWithAddressArray({QStringList{"A"}}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(AddressImportTest, AppendingKeepsStoredItemsThatAreNotAddresses)
{
    // A list written by another program may hold items that are not
    // dictionaries: appending keeps every stored item as it was, in order.
    const std::optional<QByteArray> stored = writeBinaryPropertyList(
        QVariantList{QStringLiteral("a note"), QVariantMap{{QStringLiteral("QVAddressNameKey"), QStringLiteral("A")}}});
    ASSERT_TRUE(stored);
    writeFile(QVAddressBookImportController::filePath(), *stored);
    controller.changeFormat(QVAddressBookImportController::CommaSeparated);
    controller.changeHeaderRow(1);
    controller.changeOverwrite(0);
    // The stored string item keeps its place ahead of the stored address and the new one.
    const std::optional<QByteArray> data = controller.dataWithAddressArray({QStringList{"B"}});
    ASSERT_TRUE(data);
    const std::optional<QVariant> list = readPropertyList(*data);
    ASSERT_TRUE(list);
    const QVariantList items = list->toList();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0), QVariant(QStringLiteral("a note")));
    EXPECT_EQ(QVAddress(items.at(1).toMap()).name(), "A");
    EXPECT_EQ(QVAddress(items.at(2).toMap()).name(), "B");
}

TEST_F(AddressImportTest, AStoredListReadsAsAnyPropertyListWouldReadIt)
{
    // The drawer's reading of a stored list of addresses answers what the
    // general reader answers, whichever writer stored it.
    const QVariantList addresses = {
        QVariantMap{{QStringLiteral("QVAddressNameKey"), QStringLiteral("Ann Lee")},
                    {QStringLiteral("QVAddressCityKey"), QStringLiteral("Dover")},
                    {QStringLiteral("QVAddressZIP5Key"), QStringLiteral("19901")}},
        QVariantMap{{QStringLiteral("QVAddressNameKey"), QStringLiteral("Bo \u00c9k \U0001F4E6")},
                    {QStringLiteral("QVAddressCityKey"), QStringLiteral("Dover")},
                    {QStringLiteral("count"), qint64(7)},
                    {QStringLiteral("inner"), QVariantMap{{QStringLiteral("a"), true}}}},
        QVariantMap{},
    };
    // Each writer's bytes go into the stored file. The drawer's reader must answer the same list
    // as readPropertyListFile, and an empty list reads as empty rather than as a failure.
    const struct {
        const char *writer;
        std::optional<QByteArray> data;
    } cases[] = {
        {"ours", encodeBinaryPropertyList(addresses)},
        {"binary", writePropertyList(addresses, PropertyListFormat::Binary)},
        {"XML", writePropertyList(addresses, PropertyListFormat::Xml)},
        {"empty", encodeBinaryPropertyList(QVariantList())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.writer);
        ASSERT_TRUE(c.data);
        writeFile(QVAddressBookImportController::filePath(), *c.data);
        const std::optional<QVariant> general = readPropertyListFile(QVAddressBookImportController::filePath());
        ASSERT_TRUE(general);
        const std::optional<QVariantList> stored = readImportedAddressList();
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, general->toList());
        EXPECT_EQ(stored->size(), std::string(c.writer) == "empty" ? 0 : 3);
    }
}

TEST_F(AddressImportTest, AppendingToAnUnreadableListFailsAndLeavesIt)
{
    // Starts like a binary property list but does not parse, so the file exists yet cannot be
    // read.
    const QByteArray damaged("bplist00 not really");
    writeFile(QVAddressBookImportController::filePath(), damaged);
    controller.changeOverwrite(0);
    QString error;
    // Appending has to read the stored list, so it fails, and the error names the stored file.
    EXPECT_FALSE(controller.dataWithAddressArray({QStringLiteral("Ann")}, &error));
    EXPECT_TRUE(error.contains("importedAddresses.plist")) << error.toStdString();
    EXPECT_FALSE(readImportedAddressList());

    // The whole import stops with an alert and the file stays.
    DialogsScope dialogs;
    const QString source = dir.filePath("list.txt");
    writeFile(source, "Bo\n");
    dialogs->openPaths = {source};
    // Setting choices[1] to 1 chooses adding to the list, which is the path that reads the damaged
    // file.
    dialogs->onOpenPanelChoices = [](const OpenPanelWithChoices &, QList<PanelChoice> &choices) {
        choices[1].selected = 1;
    };
    EXPECT_FALSE(controller.import());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, "Error importing file");
    // The import fails before writing, so the file keeps its damaged bytes.
    EXPECT_EQ(readFile(QVAddressBookImportController::filePath()), damaged);
}

TEST(AddressListTextTest, DecodingChain)
{
    struct Case {
        const char *name;
        QByteArray data;
        QString text;
    };
    // Valid UTF-8 is read as UTF-8, with a leading byte-order mark dropped. Bytes that are not
    // UTF-8 are read as Windows-1252, where 0x93, 0x94 and 0x80 are curly quotes and the euro
    // sign. A UTF-16 byte-order mark gives UTF-16.
    const QList<Case> cases = {
        {"UTF-8", "Ren\xC3\xA9\tParis", QStringLiteral("Ren\u00e9\tParis")},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFRen\xC3\xA9", QStringLiteral("Ren\u00e9")},
        {"Windows-1252", "Ren\xE9 \x93Q\x94 \x80", QStringLiteral("Ren\u00e9 \u201cQ\u201d \u20ac")},
        // 0x81 is undefined in Windows-1252: Mac OS Roman's "Å"; 0x8E its "é".
        {"Mac OS Roman", "\x81ke Ren\x8E", QStringLiteral("\u00c5ke Ren\u00e9")},
        {"UTF-16 with a byte-order mark", QByteArray("\xFF\xFEJ\0o\0", 6), QStringLiteral("Jo")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(addressListText(c.data), c.text) << c.name;
}

TEST_F(AddressImportTest, ImportThroughTheOpenPanel)
{
    DialogsScope dialogs;
    // Cancelled: nothing stored.
    EXPECT_FALSE(controller.import());
    ASSERT_EQ(dialogs->openPanels.size(), 1);
    EXPECT_EQ(dialogs->openPanels[0].allowedExtensions, (QStringList{"txt", "text", "csv"}));
    EXPECT_FALSE(QFile::exists(QVAddressBookImportController::filePath()));

    // A ".csv" file selects the comma-separated format in the panel.
    const QString csv = dir.filePath("people.CSV");
    // The file is Windows-1252 (0xE9 for é) rather than UTF-8, so the import goes through the
    // decoding chain.
    writeFile(csv, "Name,Company\n\"Ren\xE9 Roy\",\"Roy, Inc.\"\n");
    dialogs->openPaths = {csv};
    // Choice 0 is the format, 1 is replace or add, and 2 is the header row. Selecting the file
    // switches the format to comma-separated, even with the upper-case ".CSV" extension.
    dialogs->onOpenPanelChoices = [&](const OpenPanelWithChoices &panel, QList<PanelChoice> &choices) {
        EXPECT_EQ(choices[0].selected, 0);
        panel.selectionDidChange(csv, choices);
        EXPECT_EQ(choices[0].selected, 1);
        choices[2].selected = 0; // the first row holds column titles
    };
    ASSERT_TRUE(controller.import());
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    // The controller keeps the chosen format and header setting after the import.
    EXPECT_EQ(controller.selectedImportFormat(), QVAddressBookImportController::CommaSeparated);
    EXPECT_TRUE(controller.headerRow());
    QList<QVAddress> stored = storedAddresses();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].name(), QStringLiteral("Ren\u00e9 Roy"));
    EXPECT_EQ(stored[0].company(), "Roy, Inc.");

    // Append a tab-delimited file.
    const QString tab = dir.filePath("more.txt");
    writeFile(tab, "Bo Ek\tEk AB\n");
    dialogs->openPaths = {tab};
    // The format is tab-delimited, the rows are appended and there is no header row, so the one
    // line becomes a second stored address.
    dialogs->onOpenPanelChoices = [](const OpenPanelWithChoices &, QList<PanelChoice> &choices) {
        choices[0].selected = 0;
        choices[1].selected = 1; // add to the list
        choices[2].selected = 1;
    };
    ASSERT_TRUE(controller.import());
    stored = storedAddresses();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].company(), "Ek AB");

    // A file that cannot be read: the alert, the list unchanged.
    dialogs->openPaths = {dir.filePath("missing.txt")};
    // A missing file fails before anything is written, and the message lists the encodings tried.
    EXPECT_FALSE(controller.import());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, "Error importing file");
    EXPECT_EQ(dialogs->alerts[0].informativeText,
              "Your file could not be opened using UTF-8, MacRoman or WinLatin1 string encodings.");
    EXPECT_EQ(storedAddresses().size(), 2);
}

// The format follows the file whichever way it was chosen: a ".csv" path
// typed into the panel (never selected in its list) is read as
// comma-separated, with or without the header row as chosen; a format the
// user chose after selecting the file is kept.
TEST_F(AddressImportTest, TheFormatFollowsATypedFileAndTheHeaderChoiceIsKept)
{
    DialogsScope dialogs;
    const QString csv = dir.filePath("people.csv");
    // This text is UTF-8, unlike the Windows-1252 file of the previous test.
    const QByteArray text = "Name,Company\n\"Ren\xC3\xA9 Roy\",\"Roy, Inc.\"\n";
    writeFile(csv, text);
    struct Case {
        const char *name;
        bool selected;     // selected in the list (else typed)
        int formatAfter;   // the format chosen after that (-1: none)
        int header;        // 0: the first row holds column titles
        QStringList names; // of the stored addresses
        QStringList companies;
    };
    const Case cases[] = {
        {"typed, header row", false, -1, 0, {QStringLiteral("Ren\u00e9 Roy")}, {QStringLiteral("Roy, Inc.")}},
        {"typed, no header row",
         false,
         -1,
         1,
         {QStringLiteral("Name"), QStringLiteral("Ren\u00e9 Roy")},
         {QStringLiteral("Company"), QStringLiteral("Roy, Inc.")}},
        {"selected, then tab-delimited chosen",
         true,
         0,
         0,
         {QStringLiteral("\"Ren\u00e9 Roy\",\"Roy, Inc.\"")},
         {QString()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller is made for each case, so no format or header choice carries over. The
        // list read back holds only this case's rows.
        QVAddressBookImportController importer;
        dialogs->openPaths = {csv};
        dialogs->onOpenPanelChoices = [&](const OpenPanelWithChoices &panel, QList<PanelChoice> &choices) {
            EXPECT_EQ(choices[0].selected, 0);
            // Only a selected file triggers selectionDidChange. A typed path reaches the import
            // without it and is still read as comma-separated.
            if (c.selected)
                panel.selectionDidChange(csv, choices);
            // Tab-delimited chosen after selecting is kept, so each CSV line stays whole as the
            // name and no company is set.
            if (c.formatAfter >= 0)
                choices[0].selected = c.formatAfter;
            choices[2].selected = c.header;
        };
        ASSERT_TRUE(importer.import());
        EXPECT_TRUE(dialogs->alerts.isEmpty());
        QStringList names;
        QStringList companies;
        for (const QVAddress &address : storedAddresses()) {
            names << address.name();
            companies << address.company();
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(companies, c.companies);
    }
}

} // namespace
