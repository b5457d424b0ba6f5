// QVPdfPages: PDFs from servers and files are read into pages; a page tree
// that leads back into itself is refused before QtPdf sees it (QtPdf would
// never finish loading it).
#include "printing/customs/QVPdfPages.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace {

// A one-page document whose page tree is given as the body of object 2.
QByteArray pdfWithPageTree(const QByteArray &pagesObject)
{
    return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n" + pagesObject +
        "\nendobj\n3 0 obj\n<< /Type /Pages /Kids [2 0 R] /Count 1 >>\nendobj\n"
        "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n"
        "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

} // namespace

TEST(PdfPagesTest, APageTreeThatLeadsBackIntoItselfIsRefused)
{
    const struct {
        const char *name;
        QByteArray pages;
        bool refused;
    } cases[] = {
        {"its own child", "<< /Type /Pages /Kids [2 0 R] /Count 1 >>", true},
        {"through another node", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", true},
        {"a page below it", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", false},
    };
    for (const auto &c : cases) {
        QString error;
        const auto pages = tolvane::QVPdfPages::fromData(pdfWithPageTree(c.pages), &error);
        if (c.refused) {
            EXPECT_FALSE(pages) << c.name;
            EXPECT_TRUE(error.contains(QStringLiteral("leads back into itself"))) << c.name;
        } else {
            EXPECT_FALSE(error.contains(QStringLiteral("leads back into itself"))) << c.name;
        }
    }
}

// An object whose "endobj" is missing is read on into the objects after it,
// whose keys it takes as its own: a "/Kids" there that leads back to it is a
// page tree that leads back into itself (QtPdf, finding the object where the
// file's cross-reference table says, never finished loading such a file).
TEST(PdfPagesTest, AnObjectWithoutItsEndIsReadOnIntoTheObjectsAfterIt)
{
    const struct {
        const char *name;
        QByteArray page;
        QByteArray next;
        bool refused;
    } cases[] = {
        {"its end missing, the next leads back to it", "<< /Type /Page /Parent 2 0 R",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n", true},
        {"its end missing, two objects on", "<< /Type /Page /Parent 2 0 R\n5 0 obj\n<< /Length 0 >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n", true},
        {"its end missing, the next leads elsewhere", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]",
         "<< /Type /Pages /Kids [6 0 R] /Count 1 >>\nendobj\n", false},
        {"its end there, the next leads to it", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n", false},
    };
    for (const auto &c : cases) {
        const QByteArray pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                               "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n" +
            c.page + "\n4 0 obj\n" + c.next +
            "6 0 obj\n<< /Type /Page /Parent 4 0 R /MediaBox [0 0 200 200] >>\nendobj\n"
            "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
        QString error;
        const auto pages = tolvane::QVPdfPages::fromData(pdf, &error);
        if (c.refused) {
            EXPECT_FALSE(pages) << c.name;
            EXPECT_TRUE(error.contains(QStringLiteral("leads back into itself"))) << c.name;
        } else {
            EXPECT_FALSE(error.contains(QStringLiteral("leads back into itself")))
                << c.name << ": " << qPrintable(error);
        }
    }
}

// The reader takes an object where the file's cross-reference table says it
// stands, whatever its header there says: such an object without its
// "endobj" is read on into the objects after it all the same.
TEST(PdfPagesTest, AnObjectIsWhereTheCrossReferenceTableSays)
{
    const struct {
        const char *name;
        QByteArray header;
        QByteArray end; // what follows the page's keys
        bool refused;
    } cases[] = {
        {"its header spoilt, its end missing", "3 . obj", "", true},
        {"its header missing, its end missing", "", "", true},
        {"its header whole, its end missing", "3 0 obj", "", true},
        {"its header spoilt, its end there", "3 . obj", " /MediaBox [0 0 200 200] >>\nendobj", false},
    };
    for (const auto &c : cases) {
        QByteArray pdf = "%PDF-1.4\n";
        QList<qsizetype> offsets;
        const QByteArray objects[] = {
            "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
            "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
            c.header + "\n<< /Type /Page /Parent 2 0 R" + c.end +
                "\n4 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
        };
        for (const QByteArray &object : objects) {
            offsets.append(pdf.size());
            pdf += object;
        }
        const qsizetype table = pdf.size();
        pdf += "xref\n0 4\n0000000000 65535 f \n";
        for (const qsizetype offset : offsets)
            pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
        QString error;
        const auto pages = tolvane::QVPdfPages::fromData(pdf, &error);
        EXPECT_EQ(!pages, c.refused) << c.name;
        EXPECT_EQ(error.contains(QStringLiteral("leads back into itself")), c.refused) << c.name;
    }
}
