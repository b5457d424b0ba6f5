// Printing a batch of plain-paper shipping labels to PDF files, through the
// road the program takes for the PDF outputs: each piece gets its layout
// filled from its shipment, its indicium picture (a 300-dpi raster, as the
// local road makes it) and the rate class's template picture from the
// bundle, and is printed as a job of its own onto the half sheet, saved as a
// PDF file. Batches of 10 and 100 labels; bench/ratios.py prints the
// 100 / 10 ratio against its goal.
#include "BenchFixture.h"

#include "model/QVAddress.h"
#include "model/QVShipment.h"
#include "printing/QVPrintOperation.h"
#include "printing/layouts/QVLayoutViews.h"
#include "printing/layouts/QVPlainPaperLabelController.h"
#include "rates/QVUSPSRateClassNames.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tolvane;
using bench::ensureApplication;

QVariantMap addressOf(const QString &name, const QString &street, const QString &city, const QString &state,
                      const QString &zip)
{
    QVAddress address;
    address.setName(name);
    address.setStreet(street);
    address.setCity(city);
    address.setState(state);
    address.setZIP(zip);
    return address.plist();
}

// The batch's piece number `index`: a Priority Mail package, each to an
// address of its own.
std::shared_ptr<QVShipment> shipmentOf(int index)
{
    auto shipment = std::make_shared<QVShipment>();
    shipment->setObject(addressOf(QStringLiteral("Ada Sender"), QStringLiteral("1600 Blake St"),
                                  QStringLiteral("Denver"), QStringLiteral("CO"), QStringLiteral("80202-1234")),
                        QVShipmentFromAddressKey);
    shipment->setObject(addressOf(QStringLiteral("Receiver %1").arg(index),
                                  QStringLiteral("%1 Harvard St").arg(index + 1), QStringLiteral("Boston"),
                                  QStringLiteral("MA"), QStringLiteral("02134-1409")),
                        QVShipmentToAddressKey);
    shipment->setObject(QVUSPSPriorityMail, QVUSPSShipmentRateClassKey);
    shipment->setObject(QVUSPSRegularSize, QVUSPSShipmentSizeKey);
    shipment->setObject(QStringLiteral("9205590100130471010801"), QVUSPSShipmentPICKey);
    shipment->setObject(QStringLiteral("00040123456200800001"), QVUSPSShipmentConfirmKey);
    return shipment;
}

// An indicium-sized raster at 300 dpi (1.75 x 1 in) with lines, modules and
// grey, in place of the page picture the local road makes of the indicium.
QImage indiciumRaster()
{
    QImage image(525, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    const int dotsPerMeter = qRound(300 / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 4));
    painter.drawRect(4, 4, 517, 292);
    for (int row = 0; row < 36; ++row)
        for (int column = 0; column < 36; ++column)
            if ((row * 7 + column * 13 + row * column) % 3 == 0)
                painter.fillRect(20 + column * 5, 60 + row * 5, 5, 5, Qt::black);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
    painter.drawText(QRect(220, 40, 290, 220), Qt::AlignLeft | Qt::TextWordWrap,
                     QStringLiteral("US POSTAGE\nPRIORITY MAIL\nZIP 80202\n011D12345678"));
    painter.fillRect(220, 250, 290, 20, Qt::gray);
    return image;
}

void LabelPrint_ours(benchmark::State &state)
{
    ensureApplication();
    // The program's folders and defaults lie in a temporary folder of the
    // run.
    bench::useRunSupportFolder();
    QTemporaryDir dir;
    const int labels = int(state.range(0));
    QList<std::shared_ptr<QVShipment>> shipments;
    for (int i = 0; i < labels; ++i)
        shipments << shipmentOf(i);
    const QImage indicium = indiciumRaster();
    qint64 bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (int i = 0; i < labels; ++i) {
            auto controller = QVPlainPaperLabelController::plainPaperControllerWithShipment(shipments.at(i));
            // Each piece's indicium is a picture of its own, made just
            // before its label as the road makes it.
            QImage raster = indicium;
            raster.setPixel(i % raster.width(), 0, qRgb(0, 0, 0));
            controller->setIndicium(QVLayoutImage::fromImage(raster));
            const QString path = dir.filePath(QStringLiteral("label-%1.pdf").arg(i));
            const QVariantMap extras{{QVPrintInfoJobDispositionKey, QVPrintInfoJobSave},
                                     {QVPrintInfoSavePathKey, path}};
            if (!controller->printLabelWithPrintInfoExtras(extras)) {
                state.SkipWithError("a label did not print");
                return;
            }
            bytes += QFileInfo(path).size();
        }
    }
    state.counters["bytes_per_label"] = double(bytes) / labels;
}

} // namespace

BENCHMARK(LabelPrint_ours)->Name("LabelPrint/ours")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
