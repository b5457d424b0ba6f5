#pragma once
// Comma-separated text read as rows of fields, as spreadsheets and address
// programs write it.
//
// The scanner skips nothing on its own. The characters that matter are the
// comma, the double quote and the line terminators (LF, CR, VT, FF, NEL,
// U+2028, U+2029):
// - a run of line terminators outside quotes ends the row (the run is taken
//   whole, so blank lines give no rows and CR LF is one break); inside
//   quotes it belongs to the field;
// - inside quotes, two double quotes give one; any other double quote
//   switches between inside and outside quotes and adds nothing (anywhere in
//   a field, not only at its start);
// - a comma inside quotes belongs to the field; outside quotes it ends the
//   field, and the next one starts after any blanks and tabs that follow it
//   (blanks before a comma stay in the field).
// Every row has at least one field; the empty text gives no rows. A field
// with no characters is the null text.
//
// Each field is allocated once, at its final size: a field is a piece of
// the text (a quoted one without doubled quotes too) unless quotes split
// it, and only then is it put together in a buffer kept for the whole text.
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The rows of a text one at a time, in order, without holding them; the
// text must outlive the reader.
class CsvRowReader
{
public:
    explicit CsvRowReader(QStringView text) : m_text(text) {}

    // The next row's fields into `fields` (emptied first, its room kept);
    // false, with `fields` unchanged, when no row is left.
    bool readRow(QStringList &fields);
    // Passes over the next row; false when no row is left.
    bool skipRow();
    bool atEnd() const { return m_position >= m_text.size(); }

private:
    template <bool keepFields> bool scanRow(QStringList *fields);

    QStringView m_text;
    qsizetype m_position = 0;
    // A field that quotes split into several pieces, put together.
    QString m_joined;
};

QList<QStringList> csvRows(const QString &text);

// How many rows csvRows(text) has.
qsizetype csvRowCount(QStringView text);
