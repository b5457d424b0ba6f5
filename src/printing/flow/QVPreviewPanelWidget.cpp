/*
 * Builds the label preview dialog and draws a small envelope picture. The constructor fills the
 * output pop-up from the controller's items and maps the zoom slider's whole-number positions onto
 * zoom factors. It wires each button and the pop-up to QVPrintCommands, so user actions go to the
 * commands object and do not change the dialog directly. The commands side drives the dialog in
 * turn through runSheet, setImage, setButtonTitles, setOutputOption, resizeContent and endSheet.
 * The given image is kept in m_image, and the label's pixmap is rebuilt from it on every setImage
 * and every resize.
 */
#include "printing/flow/QVPreviewPanelWidget.h"

#include "printing/flow/QVPrintCommands.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace tolvane {

// Returns a null image when either side is zero or negative, so callers must check isNull.
// Otherwise it paints on a transparent premultiplied ARGB image. The face is inset 1.5 px on every
// side, so the 1.5 px outline, which is centred on the rect's edge, stays inside the image.
QImage envelopeFaceImage(const QSize &size)
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(QPointF(), QSizeF(size)).adjusted(1.5, 1.5, -1.5, -1.5);
    // The paper, a little darker towards the bottom.
    QLinearGradient paper(face.topLeft(), face.bottomLeft());
    paper.setColorAt(0, QColor(0xFB, 0xF8, 0xF0));
    paper.setColorAt(1, QColor(0xEE, 0xE8, 0xDA));
    painter.setPen(QPen(QColor(0xB8, 0xB0, 0x9C), 1.5));
    painter.setBrush(paper);
    painter.drawRoundedRect(face, 4, 4);
    // The flap behind, showing through as two soft diagonals.
    QPainterPath flap;
    flap.moveTo(face.topLeft());
    // The flap's point sits at 55% of the face's height below its top: on a face 100 px tall it is
    // 55 px down, plus the 1.5 px inset.
    flap.lineTo(face.center().x(), face.top() + face.height() * 0.55);
    flap.lineTo(face.topRight());
    painter.setPen(QPen(QColor(0xD8, 0xD0, 0xBE), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(flap);
    painter.setPen(QPen(QColor(0xE2, 0xDB, 0xCB), 1.0));
    // The two lower folds run from the bottom corners to points 40% in from each side and 60% down
    // the face, just below the flap's point.
    painter.drawLine(face.bottomLeft(), QPointF(face.left() + face.width() * 0.4, face.top() + face.height() * 0.6));
    painter.drawLine(face.bottomRight(), QPointF(face.right() - face.width() * 0.4, face.top() + face.height() * 0.6));
    return image;
}

QVPreviewPanelWidget::QVPreviewPanelWidget(QVPrintCommands &commands, QWidget *parent)
    : QDialog(parent), m_commands(commands)
{
    setWindowTitle(QStringLiteral("Label Preview"));
    // With a parent, only that window is blocked; without one, the whole application is.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setSizeGripEnabled(false);

    m_imageLabel = new QLabel(this);
    m_imageLabel->setAlignment(Qt::AlignCenter);
    m_imageLabel->setMinimumSize(160, 120);
    // The Ignored policy lets the label shrink below its pixmap. Without it, each scaled pixmap
    // would become the label's size hint and the dialog could not be made smaller again.
    m_imageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_imageLabel->setStyleSheet(QStringLiteral("QLabel { background: #8E9196; border-radius: 4px; }"));

    m_output = new QComboBox(this);
    const auto items = QVPreviewPanelController::outputItems();
    for (const auto &item : items) {
        // The printer set-up entry gets a separator just before it, so it stands apart from the
        // outputs. It still carries its tag as item data, which the commands side receives like
        // any other choice.
        if (item.second == QVPreviewPrinterSetupTag)
            m_output->insertSeparator(m_output->count());
        m_output->addItem(item.first, item.second);
    }
    // activated fires only on a user's choice, not on setCurrentIndex. Restoring the stored output
    // through setOutputOption therefore does not report a change back to the commands.
    connect(m_output, &QComboBox::activated, this,
            [this](int index) { m_commands.previewOutputOptionChanged(m_output->itemData(index).toInt()); });

    m_zoom = new QSlider(Qt::Horizontal, this);
    // The slider counts whole steps from the minimum zoom. With, say, a minimum of 0.5, a maximum
    // of 2 and a step of 0.25, (2 - 0.5) / 0.25 = 6 gives the range 0..6. lround absorbs a result
    // such as 5.9999 from floating-point division.
    const int steps =
        int(std::lround((QVPreviewPanelController::kZoomMaximum - QVPreviewPanelController::kZoomMinimum) /
                        QVPreviewPanelController::kZoomStep));
    m_zoom->setRange(0, steps);
    // Starts at the position of factor 1; with the numbers above, that is (1 - 0.5) / 0.25 = 2.
    // The value is set before the connection below, so no zoom change is sent during construction.
    m_zoom->setValue(
        int(std::lround((1 - QVPreviewPanelController::kZoomMinimum) / QVPreviewPanelController::kZoomStep)));
    m_zoom->setTickPosition(QSlider::TicksBelow);
    m_zoom->setMaximumWidth(120);
    // Reverses the mapping above: position 2 gives 0.5 + 2 * 0.25 = 1.0, and position 6 gives 2.0.
    connect(m_zoom, &QSlider::valueChanged, this, [this](int value) {
        m_commands.changePreviewFrameSize(QVPreviewPanelController::kZoomMinimum +
                                          value * QVPreviewPanelController::kZoomStep);
    });

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_testPrint = new QPushButton(QVPreviewPanelController::testPrintTitleTemplate(), this);
    m_print = new QPushButton(QVPreviewPanelController::printTitleTemplate(), this);
    m_print->setDefault(true);
    // Return always prints, as the panel's default button says, wherever
    // the focus is: a dialog's buttons otherwise take Return for themselves
    // once focused, and the panel, shown again, keeps the focus of its last
    // showing (Return after an earlier Test Print would test again).
    cancel->setAutoDefault(false);
    m_testPrint->setAutoDefault(false);
    // Cancel reports to the commands object, as Escape does through reject, so the commands side
    // decides when endSheet hides the dialog.
    connect(cancel, &QPushButton::clicked, this, [this] { m_commands.labelPreviewSheetDidEnd(); });
    connect(m_testPrint, &QPushButton::clicked, this, [this] { m_commands.testPrintPreviewSheet(); });
    connect(m_print, &QPushButton::clicked, this, [this] { m_commands.printLiveLabelPreviewSheet(); });

    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Output:"), this));
    controls->addWidget(m_output);
    controls->addSpacing(12);
    controls->addWidget(new QLabel(QStringLiteral("Zoom:"), this));
    controls->addWidget(m_zoom);
    controls->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_testPrint);
    buttons->addWidget(m_print);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->addWidget(m_imageLabel, 1);
    layout->addLayout(controls);
    layout->addLayout(buttons);
}

void QVPreviewPanelWidget::runSheet(const QSizeF &contentSize)
{
    // QSizeF::toSize rounds each side to the nearest integer. show() does not block, unlike
    // exec(), so this returns at once and the buttons' handlers carry the flow on.
    resize(contentSize.toSize());
    show();
    raise();
}

void QVPreviewPanelWidget::endSheet()
{
    // The kept image is dropped as well as the pixmap. A resize before the next setImage then
    // shows an empty label, not the previous one.
    hide();
    m_image = QImage();
    m_imageLabel->clear();
}

// Escape and closing the window report to the commands object in place of QDialog's own reject,
// which would only hide the dialog.
void QVPreviewPanelWidget::reject() { m_commands.labelPreviewSheetDidEnd(); }

void QVPreviewPanelWidget::setImage(const QImage &image)
{
    m_image = image;
    showImage();
}

void QVPreviewPanelWidget::setButtonTitles(const QString &print, const QString &testPrint)
{
    m_print->setText(print);
    m_testPrint->setText(testPrint);
}

void QVPreviewPanelWidget::setOutputOption(int output)
{
    // An output that no item carries leaves the current selection unchanged.
    const int index = m_output->findData(output);
    if (index >= 0)
        m_output->setCurrentIndex(index);
}

void QVPreviewPanelWidget::resizeContent(const QSizeF &contentSize, bool)
{
    // The panel keeps its horizontal centre and its top edge.
    const QRect before = geometry();
    const QSize size = contentSize.toSize();
    // Example: a panel at x 100, 400 wide, has its centre near 300; resized to 600 wide, it moves
    // to near x 0 and keeps its y.
    setGeometry(before.center().x() - size.width() / 2, before.top(), size.width(), size.height());
}

void QVPreviewPanelWidget::resizeEvent(QResizeEvent *event)
{
    // The base class runs first, then the image is fitted to the new room.
    QDialog::resizeEvent(event);
    showImage();
}

void QVPreviewPanelWidget::showImage()
{
    if (m_image.isNull()) {
        m_imageLabel->clear();
        return;
    }
    // Scaled down proportionally to the room there is, never up.
    const QSize room = m_imageLabel->contentsRect().size() - QSize(16, 16);
    QImage shown = m_image;
    // Sizes are compared in device-independent pixels: an image of 2000x1000 pixels at ratio 2
    // counts as 1000x500.
    const QSize natural = m_image.deviceIndependentSize().toSize();
    if (natural.width() > room.width() || natural.height() > room.height()) {
        const QSize fitted = natural.scaled(room, Qt::KeepAspectRatio);
        // The fitted size is multiplied back by the ratio so that pixel density is kept. A fit of
        // 500x250 at ratio 2 is scaled to 1000x500 pixels, then tagged with ratio 2 so that it
        // shows as 500x250.
        shown = m_image.scaled(fitted * m_image.devicePixelRatio(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        shown.setDevicePixelRatio(m_image.devicePixelRatio());
    }
    m_imageLabel->setPixmap(QPixmap::fromImage(shown));
}

} // namespace tolvane
