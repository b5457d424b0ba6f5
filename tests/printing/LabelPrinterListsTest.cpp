// KIVONewTagwright and QVZebraPrinter over a fake print system: which queues
// are label printers, stamp printers and Zebra queues, and the label
// printer's driver settings.
#include "PrintingTestSupport.h"

#include "printing/thermal/QVZebraPrinter.h"

namespace {

// Adds nothing to PrintingTest; each test fills the fixture's `printers` with queues and reads the
// answers back through the printer classes.
class LabelPrinterListsTest : public PrintingTest
{};

} // namespace

TEST_F(LabelPrinterListsTest, LabelAndStampPrintersByModelText)
{
    // One row per queue: `label` puts the model in printerList(); `stampWithoutAccount` puts it in
    // the stamps list when no account is registered or the account reports false;
    // `stampWithAccount` puts it there once the account reports true.
    struct Case {
        const char *model;
        bool label;
        bool stampWithoutAccount;
        bool stampWithAccount;
    };
    // "Kivo Tagwright Tape 360 Swift" and "Kivo Stamper 360 Swift" are neither label nor stamp
    // printers, and "Tagwright 270 360 Swift" is a label printer but never a stamp printer.
    const Case cases[] = {
        {"Kivo Tagwright 360", true, false, true},
        {"KIVO TAGWRIGHT 310", true, false, true},
        {"Kivo Tagwright 360 swift", true, true, true},
        {"kivo tagwright 310 SWIFT", true, true, true},
        {"Kivo Tagwright Dual Swift", true, true, true},
        {"Kivo Tagwright Biplex", true, true, true},
        {"Kivo Tagwright Wide9", true, true, true},
        {"Kivo Tagwright 450 Turbo", true, false, false},
        {"Kivo Tagwright Tape 360 Swift", false, false, false},
        {"Tagwright 270 Labeler", true, false, false},
        {"Tagwright 270 360 Swift", true, false, false},
        {"Kivo Stamper 360 Swift", false, false, false},
        {"Zebra ZP 450", false, false, false},
    };
    // Each model text serves as both queue name and make-and-model, so the expected lists below
    // can be built from the model strings alone.
    for (const Case &c : cases)
        printers->add(QString::fromLatin1(c.model), QString::fromLatin1(c.model));
    // A queue with no make-and-model must appear in none of the lists.
    PrintQueue unknown;
    unknown.name = QStringLiteral("no model");
    printers->queueList.append(unknown);

    // The expected lists keep table order, and QStringList equality compares order, so the
    // functions under test must keep the print system's queue order.
    QStringList label, stampsWithout, stampsWith;
    for (const Case &c : cases) {
        if (c.label)
            label << QString::fromLatin1(c.model);
        if (c.stampWithoutAccount)
            stampsWithout << QString::fromLatin1(c.model);
        if (c.stampWithAccount)
            stampsWith << QString::fromLatin1(c.model);
    }
    EXPECT_EQ(KIVONewTagwright::printerList(), label);
    EXPECT_EQ(KIVONewTagwright::kivoStampsPrinterList(), stampsWithout); // nothing registered: NO
    // An account reporting false gives the same list as no account at all.
    setPrintingAccountServices(std::make_shared<FakeAccount>(false));
    EXPECT_EQ(KIVONewTagwright::kivoStampsPrinterList(), stampsWithout);
    // With a true account, plain models such as "Kivo Tagwright 360" join the stamp printers,
    // while "Kivo Tagwright 450 Turbo" still stays out.
    setPrintingAccountServices(std::make_shared<FakeAccount>(true));
    EXPECT_EQ(KIVONewTagwright::kivoStampsPrinterList(), stampsWith);

    EXPECT_TRUE(KIVONewTagwright::isDualSwift(QStringLiteral("Kivo Tagwright Dual Swift")));
    EXPECT_FALSE(KIVONewTagwright::isDualSwift(QStringLiteral("Kivo Tagwright 360")));
    // A name that matches no queue is not a Dual Swift.
    EXPECT_FALSE(KIVONewTagwright::isDualSwift(QStringLiteral("not a queue")));
    EXPECT_TRUE(KIVONewTagwright::isWIDE9(QStringLiteral("Kivo Tagwright Wide9")));
    // True here because the "Kivo Tagwright Wide9" queue is among those listed.
    EXPECT_TRUE(KIVONewTagwright::hasWIDE9());
}

TEST_F(LabelPrinterListsTest, AvailabilityIsRememberedOnceSeen)
{
    // With no queues yet, neither a label printer nor a Wide9 has been seen.
    EXPECT_FALSE(KIVONewTagwright::printerAvailable());
    EXPECT_FALSE(KIVONewTagwright::hasWIDE9());
    printers->add(QStringLiteral("k"), QStringLiteral("Kivo Tagwright 360"));
    EXPECT_TRUE(KIVONewTagwright::printerAvailable());
    // Once a label printer has been seen, printerAvailable() keeps answering true even though the
    // list is now empty.
    printers->queueList.clear();
    EXPECT_TRUE(KIVONewTagwright::printerList().isEmpty());
    EXPECT_TRUE(KIVONewTagwright::printerAvailable());
    // An unreachable print system gives an empty list rather than a failure.
    printers->unreachable = true;
    EXPECT_TRUE(KIVONewTagwright::printerList().isEmpty());
}

TEST_F(LabelPrinterListsTest, DriverSettingsForDensityAndRoll)
{
    struct Case {
        int density;
        const char *name;
    };
    // Density 0 to 3 picks a named setting; 4 and -1 are outside that range and fall back to
    // "Normal".
    for (const Case c : {Case{0, "Light"}, Case{1, "Medium"}, Case{2, "Normal"}, Case{3, "Dark"}, Case{4, "Normal"},
                         Case{-1, "Normal"}}) {
        SCOPED_TRACE(c.density);
        PrintInfo info;
        info.printerName = QStringLiteral("kivo");
        // The function fills in the PrintInfo it is given and returns a reference to that same
        // object.
        PrintInfo &same = KIVONewTagwright::printInfoForPrintInfo(info, QString(), c.density);
        EXPECT_EQ(&same, &info);
        const QVariantMap settings = *info.printSettings;
        EXPECT_EQ(settings.value(QStringLiteral("KivoPrintDensity")).toString(), QLatin1String(c.name));
        // The darkness key keeps the raw density even when the name fell back, so -1 is stored as
        // -1.
        EXPECT_EQ(settings.value(QStringLiteral("com.apple.print.PrintSettings.TWPrintDarkness")).toInt(), c.density);
        EXPECT_EQ(settings.value(QStringLiteral("com.apple.print.PrintSettings.TWPrintQuality")).toInt(), 0);
        EXPECT_EQ(settings.value(QStringLiteral("KivoPrintQuality")).toString(), QStringLiteral("Text"));
        EXPECT_EQ(settings.value(QStringLiteral("OutputOrder")).toString(), QStringLiteral("Normal"));
        // An empty tray leaves the roll alone.
        EXPECT_FALSE(settings.contains(QStringLiteral("InputSlot")));
        EXPECT_FALSE(settings.contains(QStringLiteral("com.apple.print.PrintSettings.TWPaperSource")));
        EXPECT_EQ(info.printerName, QStringLiteral("kivo"));
    }
    struct Tray {
        const char *tray;
        int source;
        const char *slot;
    };
    // Only "Right Roll" and "Right" select the right roll (source 2); "aRgt" and the lowercase
    // "right" fall to the left roll (source 1), so the match is case-sensitive.
    for (const Tray t : {Tray{"Right Roll", 2, "Right"}, Tray{"Right", 2, "Right"}, Tray{"Left Roll", 1, "Left"},
                         Tray{"aRgt", 1, "Left"}, Tray{"right", 1, "Left"}}) {
        SCOPED_TRACE(t.tray);
        PrintInfo info;
        KIVONewTagwright::printInfoForPrintInfo(info, QLatin1String(t.tray), 2);
        EXPECT_EQ(info.printSettings->value(QStringLiteral("com.apple.print.PrintSettings.TWPaperSource")).toInt(),
                  t.source);
        EXPECT_EQ(info.printSettings->value(QStringLiteral("InputSlot")).toString(), QLatin1String(t.slot));
    }
    PrintInfo bare;
    bare.printerName = QStringLiteral("kivo");
    // With no settings map present, the function adds none: the tray and density are dropped and
    // the printer name is kept.
    bare.printSettings.reset();
    KIVONewTagwright::printInfoForPrintInfo(bare, QStringLiteral("Right"), 3);
    EXPECT_FALSE(bare.printSettings.has_value());
    EXPECT_EQ(bare.printerName, QStringLiteral("kivo"));
}

TEST_F(LabelPrinterListsTest, ZebraQueuesAndTheirLanguage)
{
    // A model counts as a Zebra when it contains "zebra" in any case; "zpl" in any case selects
    // language 1, and any other Zebra model gets 0.
    printers->add(QStringLiteral("zpl"), QStringLiteral("Zebra GK420d zpl"));
    printers->add(QStringLiteral("epl"), QStringLiteral("zebra LP2844 EPL2"));
    printers->add(QStringLiteral("office"), QStringLiteral("HP LaserJet"));
    printers->add(QStringLiteral("mixed"), QStringLiteral("ZeBrA Zpl-II"));
    // A queue with no model is left out of allPrinters(), yet initWithPrinterID still finds it by
    // name.
    PrintQueue unknown;
    unknown.name = QStringLiteral("unknown");
    printers->queueList.append(unknown);

    const QList<QVariantMap> all = QVZebraPrinter::allPrinters();
    QStringList names;
    for (const QVariantMap &printer : all) {
        names << printer.value(QVZebraPrinterNameKey).toString();
        // Each entry's ID is its queue name.
        EXPECT_EQ(printer.value(QVZebraPrinterIDKey), printer.value(QVZebraPrinterNameKey));
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("zpl"), QStringLiteral("epl"), QStringLiteral("mixed")}));
    // Index 1 is "epl" because the list follows the order of the queues.
    EXPECT_EQ(all[1].value(QVZebraPrinterModelKey).toString(), QStringLiteral("zebra LP2844 EPL2"));

    EXPECT_EQ(QVZebraPrinter::zebraPrinterWithName(QStringLiteral("zpl"))->programmingLanguage(), 1);
    EXPECT_EQ(QVZebraPrinter::zebraPrinterWithName(QStringLiteral("mixed"))->programmingLanguage(), 1);
    EXPECT_EQ(QVZebraPrinter::zebraPrinterWithName(QStringLiteral("epl"))->programmingLanguage(), 0);
    EXPECT_FALSE(QVZebraPrinter::zebraPrinterWithName(QStringLiteral("office")));
    // An ID that names no queue, or an empty ID, yields no printer.
    EXPECT_FALSE(QVZebraPrinter::initWithPrinterID(QStringLiteral("gone")));
    EXPECT_FALSE(QVZebraPrinter::initWithPrinterID(QString()));
    const auto plain = QVZebraPrinter::initWithPrinterID(QStringLiteral("unknown"));
    ASSERT_TRUE(plain);
    // A queue with no make-and-model reports an empty model number and language 0.
    EXPECT_EQ(plain->modelNumber(), QStringLiteral(""));
    EXPECT_EQ(plain->programmingLanguage(), 0);
    EXPECT_EQ(plain->name(), QStringLiteral("unknown"));

    // No default is stored yet, so there is no default Zebra.
    EXPECT_FALSE(QVZebraPrinter::defaultZebraPrinter());
    // The default is looked up by the ID stored under this key.
    defaults().setString(QStringLiteral("epl"), QStringLiteral("advancedZebraPathPrinterID"));
    EXPECT_EQ(QVZebraPrinter::defaultZebraPrinter()->printerID(), QStringLiteral("epl"));

    printers->unreachable = true;
    EXPECT_TRUE(QVZebraPrinter::allPrinters().isEmpty());
}

namespace {

// The test sits inside the anonymous namespace, unlike the tests above; the fixture is the same.
TEST_F(LabelPrinterListsTest, RawQueuesAreOfferedForTheZebra)
{
    // On Linux a Zebra is usually a raw queue: CUPS names its make and model
    // "Local Raw Printer". A model that merely contains the letters is not
    // one.
    printers->add(QStringLiteral("office"), QStringLiteral("HP LaserJet"));
    printers->add(QStringLiteral("labels"), QStringLiteral("Local Raw Printer"));
    printers->add(QStringLiteral("plotter"), QStringLiteral("Drawing Plotter"));
    // Lowercase "raw queue" is offered, while "Drawing Plotter", whose "Drawing" holds the
    // letters, is not.
    printers->add(QStringLiteral("queue"), QStringLiteral("raw queue"));
    printers->add(QStringLiteral("zebra"), QStringLiteral("Zebra LP2844"));
    QStringList names;
    for (const QVariantMap &printer : QVZebraPrinter::allPrinters())
        names << printer.value(QVZebraPrinterNameKey).toString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("labels"), QStringLiteral("queue"), QStringLiteral("zebra")}));
    const auto raw = QVZebraPrinter::zebraPrinterWithName(QStringLiteral("labels"));
    ASSERT_TRUE(raw);
    // The raw queue reports its whole make-and-model as the model number, and language 0 because
    // the text holds no "zpl".
    EXPECT_EQ(raw->modelNumber(), QStringLiteral("Local Raw Printer"));
    EXPECT_EQ(raw->programmingLanguage(), 0);
    // isZebraQueue is given model text here: empty text and "Rawlings Printer" both fail it.
    EXPECT_FALSE(QVZebraPrinter::isZebraQueue(QString()));
    EXPECT_FALSE(QVZebraPrinter::isZebraQueue(QStringLiteral("Rawlings Printer")));
}

} // namespace
