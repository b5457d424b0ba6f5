// The preview panel's keys: Return presses Print (the default button)
// whichever of the panel's buttons has the focus, and Escape ends the sheet.
#include "printing/flow/QVPreviewPanelWidget.h"
#include "printing/flow/QVPrintCommands.h"
#include "printing/flow/QVPrintFlow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {

QPushButton *buttonTitled(QWidget &panel, const QString &title)
{
    for (QPushButton *button : panel.findChildren<QPushButton *>())
        if (button->text() == title)
            return button;
    return nullptr;
}

// Return typed where the focus is (the panel gets the key when its focused
// control leaves it), as the keyboard delivers it.
void pressReturn(QWidget *focus)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(focus, &release);
}

} // namespace

TEST(PreviewPanelKeysTest, ReturnPressesPrintWhereverTheFocusIs)
{
    QVPrintFlow flow;
    QVPrintCommands commands(flow);
    QVPreviewPanelWidget panel(commands, nullptr);
    QPushButton *print = buttonTitled(panel, QVPreviewPanelController::printTitleTemplate());
    QPushButton *testPrint = buttonTitled(panel, QVPreviewPanelController::testPrintTitleTemplate());
    QPushButton *cancel = buttonTitled(panel, QStringLiteral("Cancel"));
    ASSERT_TRUE(print && testPrint && cancel);

    for (QPushButton *focused : {testPrint, cancel, print}) {
        SCOPED_TRACE(focused->text().toStdString());
        QStringList pressed;
        for (QPushButton *button : {print, testPrint, cancel})
            QObject::connect(button, &QPushButton::clicked, &panel, [&pressed, button] { pressed << button->text(); });
        panel.runSheet(QSizeF(520, 660));
        focused->setFocus();
        pressReturn(focused);
        EXPECT_EQ(pressed.join(QStringLiteral(", ")).toStdString(), print->text().toStdString());
        for (QPushButton *button : {print, testPrint, cancel})
            QObject::disconnect(button, &QPushButton::clicked, &panel, nullptr);
        panel.endSheet();
    }
}
