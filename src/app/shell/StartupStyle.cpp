#include "app/shell/StartupStyle.h"

#include "widgets/NamedPicture.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// The folder of the pictures of Qt's common style.
constexpr const char *kStyleImages = ":/qt-project.org/styles/commonstyle/images/";

// The icon of the style's files stem + size + ".png", one a size.
QIcon iconFromPngFiles(const char *stem, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (const int size : sizes) {
        const QImage image = readPngImage(QLatin1String(kStyleImages) + QLatin1String(stem) + QString::number(size) +
                                          QLatin1String(".png"));
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

template <typename T> QString hexOfBytes(T value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    QString text;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        text += QLatin1Char(kHex[bytes[i] & 0xf]);
        text += QLatin1Char(kHex[bytes[i] >> 4]);
    }
    return text;
}

// As the common style decides it.
bool rightToLeft(const QStyleOption *option)
{
    return option ? option->direction == Qt::RightToLeft : QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

// The buttons of the panels' button boxes, by the stem of their files:
// those whose pictures are as large as Qt takes them to be. Qt draws the
// others (Apply, Yes and No, whose pictures are a pixel narrower or lower
// than their files' names say) itself.
const struct {
    QStyle::StandardPixmap picture;
    const char *stem;
} kDialogButtons[] = {
    {QStyle::SP_DialogOkButton, "standardbutton-ok-"},       {QStyle::SP_DialogCancelButton, "standardbutton-cancel-"},
    {QStyle::SP_DialogHelpButton, "standardbutton-help-"},   {QStyle::SP_DialogOpenButton, "standardbutton-open-"},
    {QStyle::SP_DialogSaveButton, "standardbutton-save-"},   {QStyle::SP_DialogCloseButton, "standardbutton-close-"},
    {QStyle::SP_DialogResetButton, "standardbutton-clear-"}, {QStyle::SP_DialogDiscardButton, "standardbutton-delete-"},
};

} // namespace

QString pixmapCacheKeyOfFile(const QString &path)
{
    const QFileInfo info(path);
    return QLatin1String("qt_pixmap") + info.absoluteFilePath() +
        hexOfBytes<uint>(uint(info.lastModified().toSecsSinceEpoch())) + hexOfBytes<quint64>(quint64(info.size())) +
        hexOfBytes<uint>(0);
}

StartupStyle::StartupStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

QIcon StartupStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    QIcon icon;
    if (standardIcon == SP_ToolBarHorizontalExtensionButton)
        icon = iconFromPngFiles(rightToLeft(option) ? "toolbar-ext-h-rtl-" : "toolbar-ext-h-", {8, 16, 32});
    else if (standardIcon == SP_ToolBarVerticalExtensionButton)
        icon = iconFromPngFiles("toolbar-ext-v-", {5, 10, 20});
    for (const auto &button : kDialogButtons) {
        if (standardIcon == button.picture)
            icon = iconFromPngFiles(button.stem, {16, 32, 128});
    }
    // Should Qt ever keep them elsewhere, its own icon.
    return icon.isNull() ? QProxyStyle::standardIcon(standardIcon, option, widget) : icon;
}

QPixmap StartupStyle::standardPixmap(StandardPixmap standardPixmap, const QStyleOption *option,
                                     const QWidget *widget) const
{
    if (standardPixmap == SP_LineEditClearButton) {
        const QImage image = readPngImage(QLatin1String(kStyleImages) + QLatin1String("cleartext-16.png"));
        if (!image.isNull())
            return QPixmap::fromImage(image);
    }
    return QProxyStyle::standardPixmap(standardPixmap, option, widget);
}

void installStartupStyle()
{
    QApplication::setStyle(new StartupStyle);
    // The frame of a group box is drawn from a picture that the style loads
    // by its file name (QPixmap), past this style; it is found in the pixmap
    // cache, read as PNG, instead. Should Qt name its cache entries
    // otherwise, the style only loads it itself.
    const QString groupBoxFrame = QLatin1String(kStyleImages) + QLatin1String("fusion_groupbox.png");
    const QImage image = readPngImage(groupBoxFrame);
    if (!image.isNull())
        QPixmapCache::insert(pixmapCacheKeyOfFile(groupBoxFrame), QPixmap::fromImage(image));
}
