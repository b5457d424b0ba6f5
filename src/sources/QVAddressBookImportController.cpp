/*
 * Imports a tab-delimited or comma-separated file into the stored address list in the
 * application-support folder. import runs an open panel with format, replace-or-add and first-row
 * choices, decodes the file's text, and dataWithText hands storedListData a row count and a
 * callback that fills one row's fields. storedListData turns each row into an address through
 * addressOfRow, after any stored addresses when adding, and encodes everything as a binary
 * property list that import saves. readImportedAddressList reads that list back for adding, for
 * the drawer and for deleting.
 */
#include "sources/QVAddressBookImportController.h"

#include "model/QVAddress.h"
#include "model/QVCountry.h"
#include "model/StringAdditions.h"
#include "platform/BinaryPropertyListWriter.h"
#include "platform/HeapRetention.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/PropertyListRecords.h"
#include "sources/ParsingExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString kImportedAddressesFileName = QStringLiteral("importedAddresses.plist");
// Larger stored lists are left to the general reader, which refuses them.
constexpr qint64 kMaximumStoredListSize = qint64(1) << 30;

// The choices of the open panel, in order, and their items.
enum Choice { FormatChoice = 0, OverwriteChoice = 1, HeaderRowChoice = 2 };

// Selected items: format 1 is CSV, overwrite 0 is "Replace it", and headerRow true selects 0,
// "Column titles (skip it)".
QList<PanelChoice> panelChoices(int format, bool overwrite, bool headerRow)
{
    return {
        {QStringLiteral("Format:"),
         {QStringLiteral("Tab-delimited text"), QStringLiteral("Comma-separated values")},
         format == QVAddressBookImportController::CommaSeparated ? 1 : 0},
        {QStringLiteral("Imported list:"),
         {QStringLiteral("Replace it"), QStringLiteral("Add to it")},
         overwrite ? 0 : 1},
        {QStringLiteral("First row:"),
         {QStringLiteral("Column titles (skip it)"), QStringLiteral("An address")},
         headerRow ? 0 : 1},
    };
}

void alertImportError(const QString &informativeText)
{
    runAlert(alertWithText(QStringLiteral("Error importing file"), informativeText));
}

// Columns count from 1; one past the fields gives an empty string, so column 10 of a 9-field row
// is empty.
QString field(const QStringList &fields, qsizetype column)
{
    return column <= fields.size() ? fields.at(column - 1) : QString();
}

// Stores a row's field under the import column's key.
void setColumn(QVAddress &address, qsizetype column, const QString &value)
{
    // Column order of the import: name, company, suite, street, city, state, ZIP, country, phone,
    // email, description, reference; other numbers are ignored.
    switch (column) {
    case 1:
        address.setName(value);
        break;
    case 2:
        address.setCompany(value);
        break;
    case 3:
        address.setSuiteApt(value);
        break;
    case 4:
        address.setStreet(value);
        break;
    case 5:
        address.setCity(value);
        break;
    case 6:
        address.setState(value);
        break;
    case 7:
        address.setZIP(value);
        break;
    case 8:
        address.setCountry(value);
        break;
    case 9:
        address.setPhone(value);
        break;
    case 10:
        address.setEmail(value);
        break;
    case 11:
        address.setAssociatedDescription(value);
        break;
    case 12:
        address.setAssociatedReferenceID(value);
        break;
    default:
        break;
    }
}

QVAddress addressOfRow(const QStringList &fields)
{
    QVAddress address;
    const qsizetype count = fields.size();
    // Fewer than 8 fields, an empty country or a US one map columns 1 to 12 directly (extra fields
    // ignored), and the country is then set to "United States".
    if (count < 8 || fields.at(7).isEmpty() || QVCountry::isCountryStringUSA(fields.at(7))) {
        for (qsizetype column = 1; column <= std::min<qsizetype>(count, 12); ++column)
            setColumn(address, column, fields.at(column - 1));
        address.setCountry(QStringLiteral("United States"));
        return address;
    }
    // Other countries become lines: fields "Ann", "", "", "1 Rue X", "Paris", "", "75001",
    // "France" give country "FRANCE", name "Ann" and lines "1 Rue X" and "Paris  75001".
    address.setCountry(fields.at(7).trimmed().toUpper());
    const QStringList parts = {
        fields.at(0),
        fields.at(1),
        fields.at(2),
        fields.at(3),
        QStringLiteral("%1 %2 %3").arg(fields.at(4), fields.at(5), fields.at(6)),
    };
    QStringList lines;
    for (const QString &part : parts) {
        // A part of blanks only (a missing city, state and ZIP) is empty too.
        if (!part.trimmed().isEmpty())
            lines.append(part);
    }
    // The first non-blank line becomes the name, so a row with no name but a company uses the
    // company.
    if (!lines.isEmpty())
        address.setName(lines.takeFirst());
    address.setInternationalAddressLines(lines);
    // The guard keeps every lookup inside the row; these four are email, phone, description and
    // reference.
    for (const qsizetype column : {10, 9, 11, 12}) {
        if (column <= count)
            setColumn(address, column, field(fields, column));
    }
    return address;
}

// The lines of a text one at a time, as componentsSeparatedByLineSeparators
// splits them (at LF, CR, CR LF, NEL, U+2028 and U+2029; a final terminator
// adds no empty line), without holding them all.
class LineReader
{
public:
    // Only a reference is kept, so the text must outlive the reader.
    explicit LineReader(const QString &text) : m_text(text) {}

    // The next line into `line` (when given); false when none is left.
    bool next(QString *line)
    {
        const qsizetype length = m_text.size();
        // After a final terminator the position equals the length, so "a\n" gives one line and an
        // empty text none, while "a\n\nb" gives "a", "" and "b".
        if (m_position >= length)
            return false;
        // Surrogate halves are never separators, so scanning UTF-16 units finds every separator.
        const char16_t *units = reinterpret_cast<const char16_t *>(m_text.constData());
        qsizetype i = m_position;
        while (i < length && !isLineSeparator(units[i]))
            ++i;
        if (line)
            *line = i < length ? m_text.mid(m_position, i - m_position) : m_text.mid(m_position);
        // CR LF ends one line; a lone CR ends a line too.
        if (i < length && units[i] == u'\r' && i + 1 < length && units[i + 1] == u'\n')
            ++i;
        m_position = i + 1;
        return true;
    }

    // Counting consumes the reader, so dataWithText counts with a second reader.
    qsizetype count()
    {
        qsizetype lines = 0;
        while (next(nullptr))
            ++lines;
        return lines;
    }

private:
    static bool isLineSeparator(char16_t c)
    {
        return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
    }

    const QString &m_text;
    qsizetype m_position = 0;
};

} // namespace

QString QVAddressBookImportController::filePath()
{
    // An empty path means no folder; callers treat it as a failure.
    const QString folder = applicationSupportDirectory();
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(kImportedAddressesFileName);
}

std::optional<QVariantList> readImportedAddressList(QString *error)
{
    const QString path = QVAddressBookImportController::filePath();
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no application-support folder.");
        return std::nullopt;
    }
    // A missing file is an empty list, not an error, so the first import can add to it.
    if (!QFileInfo::exists(path))
        return QVariantList();
    // A list of dictionaries (what the import stores) is read by the linear
    // reader of such lists and made into maps one at a time: a tree of the
    // whole file's objects first took longer than the addresses themselves.
    // Anything else, and every failure, is read as any property list.
    QFile file(path);
    // A file that cannot be opened, is above the size cap or is not a list of dictionaries goes to
    // the general reader below.
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaximumStoredListSize) {
        const QByteArray data = file.readAll();
        const std::optional<PropertyListRecordsResult> read =
            file.error() == QFileDevice::NoError ? readPropertyListRecords(data) : std::nullopt;
        if (read && read->records) {
            QVariantList list;
            list.reserve(read->records->size());
            for (const PropertyListRecord &record : std::as_const(*read->records))
                list.append(record.toMap());
            return list;
        }
    }
    QString why;
    const std::optional<QVariant> value = readPropertyListFile(path, &why);
    // Anything not a list fails with a message naming the path and, when given, the reader's
    // reason.
    if (!value || value->typeId() != QMetaType::QVariantList) {
        if (error)
            *error = QStringLiteral("The imported address list \u201c%1\u201d could not be read%2.")
                         .arg(QDir::toNativeSeparators(path), why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        return std::nullopt;
    }
    return value->toList();
}

// A UTF-8 mark is stripped; a UTF-16 mark of either byte order passes all the data to the decoder.
// When that fails, or there is no mark, UTF-8, Windows-1252 and Mac Roman are tried in order and
// the first that decodes wins.
std::optional<QString> addressListText(const QByteArray &data)
{
    if (data.startsWith("\xEF\xBB\xBF")) {
        if (std::optional<QString> text = stringWithData(data.sliced(3), StringEncoding::UTF8))
            return text;
    } else if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        if (std::optional<QString> text = stringWithData(data, StringEncoding::UTF16))
            return text;
    }
    for (const StringEncoding encoding :
         {StringEncoding::UTF8, StringEncoding::Windows1252, StringEncoding::MacOSRoman}) {
        if (std::optional<QString> text = stringWithData(data, encoding))
            return text;
    }
    return std::nullopt;
}

QVariantList QVAddressBookImportController::rowsOfText(const QString &text) const
{
    QVariantList rows;
    // CSV rows are kept as lists of fields, tab-delimited ones as whole lines split later by
    // dataWithAddressArray.
    if (m_selectedImportFormat == CommaSeparated) {
        for (const QStringList &row : csvRows(text))
            rows.append(row);
    } else {
        for (const QString &line : componentsSeparatedByLineSeparators(text))
            rows.append(line);
    }
    return rows;
}

std::optional<QByteArray> QVAddressBookImportController::storedListData(qsizetype rowCount, const FieldsOfRow &fieldsOf,
                                                                        QString *error) const
{
    if (m_selectedImportFormat != TabDelimited && m_selectedImportFormat != CommaSeparated) {
        if (error)
            *error = QStringLiteral("Unknown import format %1.").arg(m_selectedImportFormat);
        return std::nullopt;
    }
    QVariantList array;
    // Adding needs the stored list; when it cannot be read nothing is encoded, so an unreadable
    // list is not replaced.
    if (!m_overwrite) {
        const std::optional<QVariantList> stored = readImportedAddressList(error);
        if (!stored)
            return std::nullopt;
        array = *stored;
    }
    // With a header row, 5 rows give 4 addresses from rows 1 to 4; zero rows give none rather than
    // a negative count.
    const qsizetype first = m_headerRow ? 1 : 0;
    const qsizetype added = std::max<qsizetype>(0, rowCount - first);
    // One list of fields for every row: its room is kept from row to row.
    QStringList fields;
    const auto addressAt = [&](qsizetype i) {
        fieldsOf(first + i, fields);
        // A row with no fields counts as one empty field, so every row, a blank line included,
        // becomes an address.
        return addressOfRow(fields.isEmpty() ? QStringList{QString()} : fields).plist();
    };
    // Our own writer: linear in the rows (libplist's looks for repeated
    // objects in time that grows faster than the list). Each address is made
    // when the writer comes to it, so the whole list is never held as
    // dictionaries at once.
    QString why;
    std::optional<QByteArray> data;
    // An empty stored list counts as all dictionaries, so a replacing import always takes the
    // streaming path; new rows follow the stored ones by index.
    const bool storedAreAddresses = std::all_of(
        array.cbegin(), array.cend(), [](const QVariant &stored) { return stored.typeId() == QMetaType::QVariantMap; });
    if (storedAreAddresses) {
        data = encodeBinaryPropertyListArray(
            array.size() + added,
            [&](qsizetype i) { return i < array.size() ? array.at(i).toMap() : addressAt(i - array.size()); }, &why);
    } else {
        // Stored elements that are not dictionaries need the general encoder, which gets the whole
        // list built first.
        for (qsizetype i = 0; i < added; ++i)
            array.append(addressAt(i));
        data = encodeBinaryPropertyList(array, &why);
    }
    if (!data && error)
        *error = why;
    return data;
}

std::optional<QByteArray> QVAddressBookImportController::dataWithAddressArray(const QVariantList &rows,
                                                                              QString *error) const
{
    // Tab rows are lines split at tabs; CSV rows are already lists of fields.
    const bool tabs = m_selectedImportFormat == TabDelimited;
    return storedListData(
        rows.size(),
        [&](qsizetype i, QStringList &fields) {
            const QVariant &row = rows.at(i);
            fields = tabs ? row.toString().split(QLatin1Char('\t')) : row.toStringList();
        },
        error);
}

std::optional<QByteArray> QVAddressBookImportController::dataWithText(const QString &text, QString *error) const
{
    if (m_selectedImportFormat == CommaSeparated) {
        CsvRowReader reader(text);
        // The readers move only forward: next counts the rows consumed, so a request for row i
        // first skips the rows before it, e.g. the header row when i is 1.
        qsizetype next = 0;
        return storedListData(
            csvRowCount(text),
            [&](qsizetype i, QStringList &fields) {
                for (; next < i; ++next)
                    reader.skipRow();
                reader.readRow(fields);
                ++next;
            },
            error);
    }
    LineReader reader(text);
    qsizetype next = 0;
    return storedListData(
        LineReader(text).count(),
        [&](qsizetype i, QStringList &fields) {
            for (; next < i; ++next)
                reader.next(nullptr);
            QString line;
            reader.next(&line);
            ++next;
            fields = line.split(QLatin1Char('\t'));
        },
        error);
}

void QVAddressBookImportController::panelSelectionDidChange(const QString &path)
{
    // A ".csv" suffix in any case forces CSV; other suffixes leave the format as it was.
    if (QFileInfo(path).suffix().toLower() == QLatin1String("csv"))
        m_selectedImportFormat = CommaSeparated;
}

bool QVAddressBookImportController::import()
{
    OpenPanelWithChoices panel;
    panel.panel.title = QStringLiteral("Import Addresses");
    panel.panel.allowedExtensions = {QStringLiteral("txt"), QStringLiteral("text"), QStringLiteral("csv")};
    panel.choices = panelChoices(m_selectedImportFormat, m_overwrite, m_headerRow);
    // The format follows the file: the one the panel shows, unless the file
    // says otherwise (".csv"). The panel tells the file it answers too when
    // it was typed rather than selected.
    panel.selectionDidChange = [this](const QString &path, QList<PanelChoice> &choices) {
        if (choices.size() <= FormatChoice)
            return;
        changeFormat(choices[FormatChoice].selected == 1 ? CommaSeparated : TabDelimited);
        panelSelectionDidChange(path);
        choices[FormatChoice].selected = m_selectedImportFormat == CommaSeparated ? 1 : 0;
    };
    const std::optional<OpenPanelResult> result = runOpenPanelWithChoices(panel);
    if (!result)
        return false;
    // Answers are applied only when all three choices came back; otherwise the earlier settings
    // stay.
    if (result->choices.size() > HeaderRowChoice) {
        changeFormat(result->choices.at(FormatChoice).selected == 1 ? CommaSeparated : TabDelimited);
        changeOverwrite(result->choices.at(OverwriteChoice).selected == 0 ? 1 : 0);
        changeHeaderRow(result->choices.at(HeaderRowChoice).selected == 0 ? 0 : 1);
    }

    QFile file(result->path);
    std::optional<QString> text;
    if (file.open(QIODevice::ReadOnly)) {
        // Reading one byte past the limit proves the file too large without reading all of it; the
        // message gives the limit in whole MB.
        const QByteArray bytes = file.read(kMaximumFileSize + 1);
        if (bytes.size() > kMaximumFileSize) {
            alertImportError(QStringLiteral("The file is larger than %1 MB.").arg(kMaximumFileSize / (1024 * 1024)));
            return false;
        }
        if (file.error() == QFileDevice::NoError)
            text = addressListText(bytes);
    }
    // A file that cannot be opened, a read error and undecodable text all give this one message.
    if (!text) {
        alertImportError(
            QStringLiteral("Your file could not be opened using UTF-8, MacRoman or WinLatin1 string encodings."));
        return false;
    }

    QString error;
    const std::optional<QByteArray> data = dataWithText(*text, &error);
    // What a large list took goes back to the system a while after.
    releaseFreeHeapWhenIdle();
    if (!data) {
        alertImportError(error);
        return false;
    }
    const QString path = filePath();
    QSaveFile out(path);
    // The stored list is replaced only after a full write and commit; an empty path fails here as
    // well, and only success returns true.
    if (path.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(*data) != data->size() || !out.commit()) {
        alertImportError(QStringLiteral("The imported addresses could not be saved in \u201c%1\u201d: %2")
                             .arg(QDir::toNativeSeparators(path), out.errorString()));
        return false;
    }
    return true;
}
