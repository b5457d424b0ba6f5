/*
 * Splits comma-separated text into rows of fields with one scanner, scanRow(), built twice from a
 * template: readRow() keeps the fields and skipRow() only moves past a row. The reader's position
 * carries from one call to the next, so csvRows() and csvRowCount() just call them until they
 * return false. Within a row, FieldPieces records a field as one range of the text while its
 * pieces follow one another and copies it into m_joined, a buffer reused for every field, only
 * when they stop doing so.
 */
#include "sources/ParsingExtensions.h"

namespace {

// Besides LF through CR, NEL and U+2028/U+2029 also count.
bool isLineTerminator(char16_t u) { return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029; }

bool isSpecial(char16_t u)
{
    // Above ASCII only the three wider line terminators are special, so most characters cost one
    // comparison.
    if (u >= 0x80)
        return u == 0x85 || u == 0x2028 || u == 0x2029;
    return u == u',' || u == u'"' || (u >= 0x0A && u <= 0x0D);
}

// The field being read: its pieces are ranges of the text. While they follow
// one another it stays one range of the text; the first piece that does not
// puts the field together in `joined`.
class FieldPieces
{
public:
    FieldPieces(QStringView text, QString &joined) : m_text(text), m_joined(joined) {}

    void add(qsizetype start, qsizetype length)
    {
        if (length == 0)
            return;
        if (m_joining) {
            m_joined.append(m_text.sliced(start, length));
        } else if (m_length == 0) {
            m_start = start;
            m_length = length;
        } else if (m_start + m_length == start) {
            m_length += length;
        } else {
            // Resizing to zero keeps the buffer's room, so it is allocated once for the whole
            // text.
            m_joined.resize(0); // keeps its room
            m_joined.append(m_text.sliced(m_start, m_length));
            m_joined.append(m_text.sliced(start, length));
            m_joining = true;
        }
    }

    // The field, allocated at its size; the null text when it is empty.
    QString take()
    {
        // The joined field is copied into a string of its own exact size, and the state is reset
        // for the next field; with no pieces the default null QString is returned.
        QString field;
        if (m_joining)
            field = QString(m_joined.constData(), m_joined.size());
        else if (m_length > 0)
            field = m_text.sliced(m_start, m_length).toString();
        m_joining = false;
        m_length = 0;
        return field;
    }

private:
    QStringView m_text;
    QString &m_joined;
    qsizetype m_start = 0;
    qsizetype m_length = 0;
    bool m_joining = false;
};

} // namespace

template <bool keepFields> bool CsvRowReader::scanRow(QStringList *fields)
{
    const qsizetype n = m_text.size();
    qsizetype i = m_position;
    if (i >= n)
        return false;
    const char16_t *units = m_text.utf16();
    if constexpr (keepFields)
        fields->clear(); // keeps its room
    FieldPieces field(m_text, m_joined);
    bool inQuotes = false;
    while (i < n) {
        const qsizetype start = i;
        // Ordinary characters are passed over in bulk and added as one piece.
        while (i < n && !isSpecial(units[i]))
            ++i;
        if constexpr (keepFields)
            field.add(start, i - start);
        if (i >= n)
            break;
        const char16_t c = units[i];
        if (isLineTerminator(c)) {
            const qsizetype runStart = i;
            // The whole run is consumed, so CR LF or several blank lines between rows make one
            // break.
            while (i < n && isLineTerminator(units[i]))
                ++i;
            if (!inQuotes)
                break;
            if constexpr (keepFields)
                field.add(runStart, i - runStart);
        } else if (c == u'"') {
            if (inQuotes && i + 1 < n && units[i + 1] == u'"') {
                if constexpr (keepFields)
                    field.add(i, 1); // one of the two
                i += 2;
            } else {
                // Any other quote only switches the state and adds nothing, so a"b"c reads as abc.
                inQuotes = !inQuotes;
                ++i;
            }
        } else if (inQuotes) { // a comma inside quotes
            if constexpr (keepFields)
                field.add(i, 1);
            ++i;
        } else {
            // Blanks and tabs after the comma are skipped; those before it were already added to
            // the field.
            if constexpr (keepFields)
                fields->append(field.take());
            ++i;
            while (i < n && (units[i] == u' ' || units[i] == u'\t'))
                ++i;
        }
    }
    // The last field is always appended, so "a," gives "a" and a null field.
    if constexpr (keepFields)
        fields->append(field.take());
    // The next call resumes after the line terminators that ended this row.
    m_position = i;
    return true;
}

bool CsvRowReader::readRow(QStringList &fields) { return scanRow<true>(&fields); }

bool CsvRowReader::skipRow() { return scanRow<false>(nullptr); }

QList<QStringList> csvRows(const QString &text)
{
    QList<QStringList> rows;
    CsvRowReader reader(text);
    QStringList row;
    while (reader.readRow(row)) {
        const qsizetype width = row.size();
        rows.append(std::move(row));
        // Each new row list reserves the previous row's width, so a row of the same width grows
        // without reallocating.
        row = QStringList();
        row.reserve(width);
    }
    return rows;
}

qsizetype csvRowCount(QStringView text)
{
    CsvRowReader reader(text);
    qsizetype count = 0;
    // Counting uses skipRow(), which builds no fields.
    while (reader.skipRow())
        ++count;
    return count;
}
