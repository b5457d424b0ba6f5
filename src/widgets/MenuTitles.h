#pragma once
// A text the user typed as the title of a menu item or a button.
//
// Qt reads "&" in such a title as the mark of the next letter's shortcut
// (and "&&" as one "&"): a favorite nicknamed "R&D Samples" would show as
// "RD Samples" with the D underlined, "Tom & Jerry" as "Tom _Jerry". A
// title that holds a text the user typed (a favorite's nickname in the
// favorites pull-down) goes through menuTitleForText(), which doubles each
// "&", so that it shows the text as it was typed.
//
// Pop-ups (QComboBox: the From pop-up's address names) and labels show
// their texts as they are and take them unchanged.
#include <QString>

QString menuTitleForText(const QString &text);
