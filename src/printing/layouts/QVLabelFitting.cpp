/*
 * Helpers shared by the label layouts. They shrink a field's point size one point at a time until
 * it fits its frame, split address text into lines, build sized fonts, swap in the user's
 * return-address picture, and read the label printer's density and the reply-postage HTML. The two
 * fitting loops restore the frame before each retry and stop at the floor even if the text still
 * overflows.
 */
#include "printing/layouts/QVLabelFitting.h"

#include "barcodes/imaging/QVTextField.h"
#include "barcodes/imaging/ViewGeometry.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/setup/QVPrinterSetupController.h"

#include <QFile>
#include <QRegularExpression>

namespace tolvane {

namespace {
bool overflows(const QWidget *field, const QRectF &frame)
{
    // The small tolerance keeps a field exactly as large as its frame from counting as an
    // overflow.
    return field->width() > frame.width() + 1e-6 || field->height() > frame.height() + 1e-6;
}
} // namespace

qreal fitTextField(QVTextField *field, const QRectF &frame, qreal floor)
{
    qreal size = field->pointSize();
    field->sizeToFit();
    // Example: size 12 with floor 6 tries 11, 10 and so on, stopping at 6 at the latest, and
    // returns that size whether or not it fits.
    while (overflows(field, frame) && size > floor) {
        setFrame(field, frame);
        size -= 1;
        field->setPointSize(size);
        field->sizeToFit();
    }
    return size;
}

qreal fitAddressField(QVAddressField *field, const QRectF &box, qreal size, qreal floor,
                      const std::function<void(qreal size)> &build)
{
    // The caller's build lays out the whole text at the given size, so each trial starts from
    // nothing.
    build(size);
    field->sizeToFit();
    while (overflows(field, box) && size > floor) {
        setFrame(field, box);
        size -= 1;
        build(size);
        field->sizeToFit();
    }
    return size;
}

QStringList addressTextLines(const QString &text)
{
    // CRLF is tried first so that it counts as one break. Empty text gives one empty line.
    static const QRegularExpression separators(QStringLiteral("\r\n|[\n\r\u2028\u2029]"));
    return text.split(separators);
}

QFont fontAtSize(const QFont &font, qreal size, bool bold)
{
    QFont result = font;
    result.setPointSizeF(size);
    if (bold)
        result.setWeight(QFont::Bold);
    return result;
}

void applyReturnAddressPicture(QVImageView *pictureView, QWidget *addressField, const QString &text)
{
    if (!pictureView)
        return;
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    QVLayoutImage picture;
    if (!text.isEmpty() && defaults.boolForKey(QVUseFromAddressImageKey))
        picture = QVLayoutImage::fromFile(defaults.stringForKey(QVFromAddressImageKey));
    pictureView->setImage(picture);
    if (picture.isNull()) {
        const QRectF pictureFrame = frameOf(pictureView);
        const QRectF fieldFrame = frameOf(addressField);
        // Without a picture, the address moves to the picture's x, keeping its own y and size.
        if (pictureFrame.x() != fieldFrame.x())
            setFrame(addressField, QRectF(QPointF(pictureFrame.x(), fieldFrame.y()), fieldFrame.size()));
    }
}

int kivoDensityForLabelType(const QString &labelType)
{
    const QVariant density =
        QVPrinterSetupController::sharedController()->kivoSetting(labelType, QStringLiteral("density"));
    bool ok = false;
    const int value = density.toInt(&ok);
    // An absent or non-numeric setting gives density 2.
    return ok ? value : 2;
}

QString replyPostageHtml()
{
    QFile file(Bundle::pathForResource(QStringLiteral("replypostage"), QStringLiteral("html")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // A resource of ours; a sane cap all the same.
    return QString::fromUtf8(file.read(64 * 1024));
}

} // namespace tolvane
