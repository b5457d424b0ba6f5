// menuTitleForText: a text the user typed, made the title of a menu item or
// a button, shows as it was typed (Qt's own reading of the title: the text
// it shows, and no letter marked as a shortcut).
#include "widgets/MenuTitles.h"

#include <QAction>
#include <QKeySequence>
#include <gtest/gtest.h>

TEST(MenuTitles, ATypedTextShowsAsTypedWithoutAShortcutMark)
{
    const QString texts[] = {
        QStringLiteral("R&D Samples"), QStringLiteral("Tom & Jerry"), QStringLiteral("&"),
        QStringLiteral("&&"),          QStringLiteral("A&&B"),        QStringLiteral("Ends with &"),
        QStringLiteral("&Starts"),     QStringLiteral("Books"),       QString(),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QString title = menuTitleForText(text);
        QAction item;
        item.setText(title);
        // What a menu shows of the item: Qt takes the marks out.
        EXPECT_EQ(item.iconText(), text);
        // No letter is underlined, and no Alt+letter reaches it.
        EXPECT_TRUE(QKeySequence::mnemonic(title).isEmpty());
    }
}
