// Pictures of the label layouts are decoded once: a file read again while
// its size and modification time stay the same gives the picture decoded
// before (every label of a print job shares it); a file that changed is
// decoded again; bundle pictures by name likewise.
#include "printing/layouts/QVLayoutViews.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using tolvane::QVLayoutImage;

namespace {

QRgb drawnColour(const QVLayoutImage &picture)
{
    QImage canvas(4, 4, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    picture.draw(painter, QRectF(0, 0, 4, 4));
    painter.end();
    return canvas.pixel(2, 2);
}

void writePicture(const QString &path, QColor colour, const QDateTime &modified)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    // A BMP: the same size whatever its colour.
    ASSERT_TRUE(image.save(path, "BMP"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

TEST(LayoutImageCache, AFileIsDecodedAgainOnlyWhenItChanged)
{
    const QString path = QDir(tolvane::test::supportDir()).filePath(QStringLiteral("picture-cache.bmp"));
    const QDateTime first = QDateTime::currentDateTime().addSecs(-3600);
    writePicture(path, Qt::red, first);
    EXPECT_EQ(drawnColour(QVLayoutImage::fromFile(path)), qRgb(255, 0, 0));

    // Other pixels of the same size under the same time: the decoded
    // picture is used again, the file is not read.
    writePicture(path, Qt::blue, first);
    EXPECT_EQ(drawnColour(QVLayoutImage::fromFile(path)), qRgb(255, 0, 0));

    // A new modification time: decoded again.
    writePicture(path, Qt::blue, first.addSecs(60));
    EXPECT_EQ(drawnColour(QVLayoutImage::fromFile(path)), qRgb(0, 0, 255));

    // A file gone answers a null picture, and one that comes back is read.
    QFile::remove(path);
    EXPECT_TRUE(QVLayoutImage::fromFile(path).isNull());
    writePicture(path, Qt::green, first.addSecs(120));
    EXPECT_EQ(drawnColour(QVLayoutImage::fromFile(path)), qRgb(0, 255, 0));
    QFile::remove(path);
}

TEST(LayoutImageCache, NamedPicturesKeepTheirNameAndSize)
{
    const QVLayoutImage first = QVLayoutImage::named(QStringLiteral("black"));
    const QVLayoutImage again = QVLayoutImage::named(QStringLiteral("black"));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.name(), QStringLiteral("black"));
    EXPECT_EQ(again.name(), QStringLiteral("black"));
    EXPECT_EQ(first.size(), again.size());
    EXPECT_TRUE(QVLayoutImage::named(QStringLiteral("no-such-picture")).isNull());
}
