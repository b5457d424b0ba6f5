#pragma once
// What a label can hold of a text that comes from outside the program (a
// Glimra package, a "tolvane:" link, a web-store order, a vCard): the one
// table of these bounds. A text that passes them is refused with the reason
// before it reaches the window, so the window never lays out more than a
// label holds.
//
// An address text (a delivery or return address element, a card's name,
// organization or address part) becomes label lines: at most
// QVLabelMaximumAddressLines lines, each at most
// QVLabelMaximumLineCharacters characters. Any other text is at most
// QVLabelMaximumFieldCharacters characters. Lengths count UTF-16 units, as
// QString does.
#include <QString>

#include <optional>

inline constexpr qsizetype QVLabelMaximumLineCharacters = 100;
inline constexpr qsizetype QVLabelMaximumAddressLines = 12;
inline constexpr qsizetype QVLabelMaximumFieldCharacters = 1000;

enum class QVLabelTextKind {
    AddressLines, // lines split at "\n"
    Field,
};

// Why `text` does not fit a label, or nothing when it does. The reason
// begins with `subject`, which names the text (e.g. "The element \"ToName\""),
// and says the length found and the bound:
//   "<subject> holds 1200 characters; a label holds at most 1000."
//   "<subject> holds 13 lines; a label's address holds at most 12."
//   "<subject> holds a line of 101 characters; a label's address line holds
//    at most 100." (the first line that is too long)
std::optional<QString> labelTextRefusal(const QString &subject, const QString &text, QVLabelTextKind kind);
