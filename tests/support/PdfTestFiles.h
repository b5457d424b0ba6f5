#pragma once
// PDF files made for the tests and the benchmarks of the page tree check:
// large documents, and crafted cross-reference tables.
#include <QByteArray>
#include <QList>

#include <utility>

namespace tolvane::test {

// A catalog, a page tree whose node 2 has the kids, a page, and small
// streams after them up to that many objects, with the cross-reference
// table of them all.
inline QByteArray pdfOfManyObjects(int objects, const QByteArray &kids)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const auto add = [&pdf, &offsets](const QByteArray &body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    add("<< /Type /Pages /Kids [" + kids + "] /Count 1 >>");
    add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    while (offsets.size() < objects)
        add("<< /Length 0 >>\nstream\n\nendstream");
    const qsizetype table = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : std::as_const(offsets))
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    return pdf + "trailer\n<< /Size " + QByteArray::number(objects + 1) + " /Root 1 0 R >>\nstartxref\n" +
        QByteArray::number(table) + "\n%%EOF\n";
}

// A file of one cross-reference table (after the keyword) of that many
// entries that all name offset 9, the first byte after the header line:
// `lead` stands there, before the keyword, with its own line ends.
inline QByteArray pdfOfOneTableAtOnePlace(const QByteArray &keyword, int entries, const QByteArray &lead)
{
    QByteArray pdf = "%PDF-1.4\n" + lead + keyword + "\n0 " + QByteArray::number(entries) + "\n";
    for (int i = 0; i < entries; ++i)
        pdf += "0000000009 00000 n \n";
    return pdf + "trailer\n<< /Size " + QByteArray::number(entries) + " >>\n%%EOF\n";
}

} // namespace tolvane::test
