// QVPdfPages: PDFs from servers and files are read into pages; a page tree
// that leads back into itself is refused before QtPdf sees it (QtPdf would
// never finish loading it).
#include "printing/customs/PdfPageTree.h"
#include "printing/customs/QVPdfPages.h"

#include "PdfTestFiles.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

namespace {

using tolvane::test::pdfOfManyObjects;
using tolvane::test::pdfOfOneTableAtOnePlace;

// A one-page document whose page tree is given as the body of object 2.
QByteArray pdfWithPageTree(const QByteArray &pagesObject)
{
    return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n" + pagesObject +
        "\nendobj\n3 0 obj\n<< /Type /Pages /Kids [2 0 R] /Count 1 >>\nendobj\n"
        "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n"
        "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

} // namespace

// The check reads the file once, whatever it holds: documents of many
// objects and tables of many entries are judged as small ones are, and text
// that looks like the start of a header, an array or a table but never ends
// one is passed over.
TEST(PdfPagesTest, PageTreeCheckReadsLargeAndCraftedFilesOnce)
{
    const QByteArray digits(300000, '7');
    QByteArray openArrays;
    for (int i = 0; i < 50000; ++i)
        openArrays += "/Kids [1 0 R ";
    const struct {
        const char *name;
        QByteArray pdf;
        bool leadsBack;
    } cases[] = {
        {"40,000 objects, a tree of one page", pdfOfManyObjects(40000, "3 0 R"), false},
        {"40,000 objects, the tree's node its own kid", pdfOfManyObjects(40000, "3 0 R 2 0 R"), true},
        {"40,000 objects, a kid among the last ones that leads nowhere", pdfOfManyObjects(40000, "39999 0 R"), false},
        {"80,000 entries at one place whose kids lead back to the last",
         pdfOfOneTableAtOnePlace("xref", 80000, "<< /Type /Pages /Kids [79999 0 R] >>\n"), true},
        {"80,000 entries at one place whose kids lead past the table",
         pdfOfOneTableAtOnePlace("xref", 80000, "<< /Type /Pages /Kids [80000 0 R] >>\n"), false},
        {"the same entries after \"startxref\", which is no table",
         pdfOfOneTableAtOnePlace("startxref", 80000, "<< /Type /Pages /Kids [79999 0 R] >>\n"), false},
        {"a header's number of 300,000 digits", "%PDF-1.4\n" + digits + " 0 obj << /Kids [1 0 R] >>", false},
        {"50,000 arrays that never close", "%PDF-1.4\n1 0 obj\n<< " + openArrays, false},
        {"an array closed at the end", "%PDF-1.4\n1 0 obj\n<< " + openArrays + "]", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tolvane::pdfPageTreeLeadsBackIntoItself(c.pdf), c.leadsBack) << c.name;
}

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
