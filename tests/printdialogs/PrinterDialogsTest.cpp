#include "printdialogs/PrinterDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QPrinter>

#include <memory>

using namespace tolvane;

TEST(PrinterDialogs, PrintInfoRoundTripsThroughThePrinter)
{
    PrintInfo info;
    info.paperName = QStringLiteral("Envelope #10");
    info.paperSize = QSizeF(684, 297); // kept in landscape form
    info.orientation = PrintInfo::Orientation::Landscape;
    info.leftMargin = 18;
    info.topMargin = 9;
    info.rightMargin = 27;
    info.bottomMargin = 36;
    info.copies = 3;
    QPrinter printer(QPrinter::HighResolution);
    applyPrintInfoToPrinter(info, printer);
    const PrintInfo back = printInfoFromPrinter(printer, info);
    EXPECT_EQ(back.paperSize, QSizeF(297, 684)); // the portrait size
    EXPECT_EQ(back.orientation, PrintInfo::Orientation::Landscape);
    EXPECT_DOUBLE_EQ(back.leftMargin, 18);
    EXPECT_DOUBLE_EQ(back.topMargin, 9);
    EXPECT_DOUBLE_EQ(back.rightMargin, 27);
    EXPECT_DOUBLE_EQ(back.bottomMargin, 36);
    EXPECT_EQ(back.copies, 3);
}

// The dialogs open over the active window; with none active (the alert
// before them just closed) over the main window, not without a parent.
TEST(PrinterDialogs, TheDialogsOpenOverTheMainWindowWhenNoWindowIsActive)
{
    QMainWindow main;
    main.show();
    auto alert = std::make_unique<QWidget>();
    alert->show();
    QApplication::setActiveWindow(alert.get());
    ASSERT_EQ(QApplication::activeWindow(), alert.get());
    EXPECT_EQ(printerDialogParent(), alert.get());
    alert.reset();
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_EQ(printerDialogParent(), &main);
}
