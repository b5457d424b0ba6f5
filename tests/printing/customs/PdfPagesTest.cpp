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
