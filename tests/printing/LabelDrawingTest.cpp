// Labels are drawn once per print job: a view drawn through
// QVLayoutImage::drawView makes the same page as its recording replayed
// (turned, scaled and clipped), its paint code runs once, and its pictures
// reach the page as the views hold them (never encoded and decoded again),
// through the half-sheet page and the print operation as well.
#include "LabelTestSupport.h"
#include "TestSupport.h"

#include "barcodes/imaging/QVTextField.h"
#include "printing/layouts/QV2UpPortraitLabelPrintView.h"
#include "printing/layouts/QVLayoutViews.h"

#include <QBuffer>
#include <QDir>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QSet>
#include <QTextItem>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// A child that counts how often its paint code runs.
class CountingView : public QWidget
{
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter painter(this);
        painter.fillRect(QRectF(2, 2, width() - 4, height() - 4), Qt::darkBlue);
    }
};

// A target that keeps what reaches it: the images (by their cache key) and
// the texts.
class KeepingEngine : public QPaintEngine
{
public:
    KeepingEngine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    using QPaintEngine::drawPolygon;
    void drawPixmap(const QRectF &, const QPixmap &pixmap, const QRectF &) override
    {
        imageKeys << pixmap.toImage().cacheKey();
    }
    void drawImage(const QRectF &, const QImage &image, const QRectF &, Qt::ImageConversionFlags) override
    {
        imageKeys << image.cacheKey();
    }
    void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }

    QList<qint64> imageKeys;
    QStringList texts;
};

class KeepingDevice : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &engine; }
    mutable KeepingEngine engine;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 1000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 1;
        }
    }
};

// A picture with something to see at 1-pixel scale: quarters of colour
// and a diagonal.
QImage samplePicture()
{
    QImage image(120, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, 60, 30, Qt::red);
    painter.fillRect(60, 30, 60, 30, Qt::darkGreen);
    painter.setPen(QPen(Qt::black, 3));
    painter.drawLine(0, 0, 120, 60);
    return image;
}

// A label of the kinds of views the layouts use: a picture, an address, a
// single-line field, a framed picture and a child of our own.
struct SampleLabel {
    QWidget label;
    QVImageView *picture = nullptr;
    QVAddressField *address = nullptr;
    QVTextField *field = nullptr;
    CountingView *counting = nullptr;

    explicit SampleLabel(const QImage &image)
    {
        label.resize(288, 200);
        picture = new QVImageView(&label);
        picture->setGeometry(10, 10, 120, 60);
        picture->setImage(QVLayoutImage::fromImage(image));
        address = new QVAddressField(&label);
        address->setGeometry(140, 10, 140, 70);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10);
        address->appendRun(QStringLiteral("Grace Receiver\n12 Harvard St\nBoston MA 02134-1409"), font, Qt::black);
        address->setBordered(true);
        field = new QVTextField(&label);
        field->setGeometry(10, 90, 200, 20);
        field->setPointSize(12);
        field->setText(QStringLiteral("PRIORITY MAIL 2-DAY"));
        auto *framed = new QVImageView(&label);
        framed->setGeometry(220, 90, 60, 60);
        framed->setScaling(QVImageView::Scaling::AxesIndependently);
        framed->setFramed(true);
        framed->setImage(QVLayoutImage::fromImage(image));
        counting = new CountingView(&label);
        counting->setGeometry(10, 130, 100, 50);
    }
};

QImage blankPage()
{
    QImage page(700, 500, QImage::Format_ARGB32);
    page.fill(Qt::white);
    return page;
}

// Places the label as the half-sheet page does with a turned label: turned,
// scaled and clipped.
void placeTurned(QPainter &painter)
{
    painter.setClipRect(QRectF(20, 20, 640, 440));
    painter.translate(40, 460);
    painter.rotate(-90);
    painter.scale(1.25, 1.25);
}

} // namespace

TEST(LabelDrawing, DrawnOnceItMakesThePageOfItsReplayedRecording)
{
    const QImage image = samplePicture();
    SampleLabel sample(image);
    const QRectF target(0, 0, sample.label.width(), sample.label.height());

    // Untransformed, and turned, scaled and clipped as on a half sheet.
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned" : "upright");
        QImage replayed = blankPage();
        {
            QPainter painter(&replayed);
            if (turned)
                placeTurned(painter);
            QVLayoutImage::fromView(&sample.label).draw(painter, target);
        }
        const int recordedPaints = sample.counting->paints;
        QImage direct = blankPage();
        {
            QPainter painter(&direct);
            if (turned)
                placeTurned(painter);
            QVLayoutImage::drawView(&sample.label, painter, target);
        }
        // The paint code ran once for the page, and the page is the same.
        EXPECT_EQ(sample.counting->paints, recordedPaints + 1);
        replayed.save(outputPath(QStringLiteral("label-drawing-replayed-%1.png").arg(turned)));
        direct.save(outputPath(QStringLiteral("label-drawing-direct-%1.png").arg(turned)));
        EXPECT_EQ(direct, replayed);
        // Something was drawn: the picture's red quarter and the address.
        EXPECT_GT(darkShare(direct, QRectF(0, 0, 700, 500), 72), 0.01);
    }
}

TEST(LabelDrawing, PicturesReachThePageAsTheViewsHoldThem)
{
    const QImage image = samplePicture();
    SampleLabel sample(image);
    KeepingDevice device;
    {
        QPainter painter(&device);
        placeTurned(painter);
        QVLayoutImage::drawView(&sample.label, painter, QRectF(0, 0, 288, 200));
    }
    // Both picture views hand the page the picture itself: nothing was
    // encoded and decoded on the way.
    EXPECT_EQ(device.engine.imageKeys, (QList<qint64>{image.cacheKey(), image.cacheKey()}));
    EXPECT_EQ(sample.counting->paints, 1);
    const QString texts = device.engine.texts.join(QLatin1Char(' '));
    for (const char *expected : {"Grace", "Receiver", "Boston", "PRIORITY"})
        EXPECT_TRUE(texts.contains(QLatin1String(expected))) << texts.toStdString();

    // A recording, by contrast, hands on a picture decoded again.
    KeepingDevice replay;
    {
        QPainter painter(&replay);
        QVLayoutImage::fromView(&sample.label).draw(painter, QRectF(0, 0, 288, 200));
    }
    ASSERT_EQ(replay.engine.imageKeys.size(), 2);
    EXPECT_NE(replay.engine.imageKeys.first(), image.cacheKey());
}

TEST(LabelDrawing, AFilePictureIsDecodedOnceForEveryLabelOfAJob)
{
    const QString path = QDir(supportDir()).filePath(QStringLiteral("label-drawing-logo.png"));
    ASSERT_TRUE(samplePicture().save(path));
    KeepingDevice device;
    {
        QPainter painter(&device);
        // Three labels of a job, each taking the picture from the file.
        for (int label = 0; label < 3; ++label) {
            SampleLabel sample{QImage()};
            sample.picture->setImage(QVLayoutImage::fromFile(path));
            QVLayoutImage::drawView(&sample.label, painter, QRectF(0, 0, 288, 200));
        }
    }
    ASSERT_EQ(device.engine.imageKeys.size(), 3);
    EXPECT_EQ(device.engine.imageKeys.count(device.engine.imageKeys.first()), 3);
}

TEST(LabelDrawing, EachLabelOfABatchIsDrawnOnceThroughTheHalfSheetPage)
{
    const QImage image = samplePicture();
    SampleLabel sample(image);
    sample.label.resize(288, 432); // taller than wide: turned on the sheet
    QV2UpPortraitLabelPrintView page;
    page.addLabelView(&sample.label);
    PrintInfo info;
    info.paperSize = QSizeF(612, 792);
    info.leftMargin = info.rightMargin = info.topMargin = info.bottomMargin = 0;
    for (int job = 1; job <= 3; ++job) {
        QString error;
        const QByteArray pdf = QVPrintOperation::pdfForView(&page, info, &error);
        ASSERT_FALSE(pdf.isEmpty()) << error.toStdString();
        EXPECT_EQ(sample.counting->paints, job);
        if (job == 1) {
            const QString path = writePdf(pdf, QStringLiteral("label-drawing-half-sheet.pdf"));
            // The picture lies in the PDF once for the two views that show
            // it: one image object, drawn twice.
            QProcess images;
            images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
            ASSERT_TRUE(images.waitForFinished(30000));
            const QStringList lines =
                QString::fromUtf8(images.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 2 + 2) << lines.join(QLatin1Char('\n')).toStdString();
            QSet<QString> objects;
            for (const QString &line : lines.mid(2)) {
                // page num type width height color comp bpc enc interp object generation ...
                const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                ASSERT_GT(columns.size(), 11) << line.toStdString();
                EXPECT_EQ(columns.at(2), QStringLiteral("image")) << line.toStdString();
                objects.insert(columns.at(10));
            }
            EXPECT_EQ(objects.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
            const QString text = pdfText(path, QStringLiteral("-raw"));
            EXPECT_TRUE(text.contains(QStringLiteral("Grace"))) << text.toStdString();
        }
    }
}
