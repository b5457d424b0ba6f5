/*
 * Checks a text against the label bounds and builds the refusal message. A Field is measured as
 * one length. An address text is measured line by line in one pass, with too many lines reported
 * ahead of an overlong line.
 */
#include "model/LabelTextLimits.h"

#include <QStringView>

std::optional<QString> labelTextRefusal(const QString &subject, const QString &text, QVLabelTextKind kind)
{
    if (kind == QVLabelTextKind::Field) {
        if (text.size() <= QVLabelMaximumFieldCharacters)
            return std::nullopt;
        return QStringLiteral("%1 holds %2 characters; a label holds at most %3.")
            .arg(subject)
            .arg(text.size())
            .arg(QVLabelMaximumFieldCharacters);
    }
    // Counted without splitting a copy of a text that may be megabytes long.
    qsizetype lines = 1;
    qsizetype overlong = 0; // the first line longer than a label's
    qsizetype start = 0;
    // An empty text is one line of length 0, and a trailing "\n" adds an empty last line. Twelve
    // "\n" characters make 13 lines and a refusal.
    for (;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype length = (end < 0 ? text.size() : end) - start;
        // Only the first line over the bound is recorded, because overlong stays non-zero after it
        // is set.
        if (overlong == 0 && length > QVLabelMaximumLineCharacters)
            overlong = length;
        if (end < 0)
            break;
        ++lines;
        start = end + 1;
    }
    if (lines > QVLabelMaximumAddressLines)
        return QStringLiteral("%1 holds %2 lines; a label's address holds at most %3.")
            .arg(subject)
            .arg(lines)
            .arg(QVLabelMaximumAddressLines);
    if (overlong > 0)
        return QStringLiteral("%1 holds a line of %2 characters; a label's address line holds at most %3.")
            .arg(subject)
            .arg(overlong)
            .arg(QVLabelMaximumLineCharacters);
    return std::nullopt;
}
