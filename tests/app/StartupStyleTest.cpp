// StartupStyle: the standard pictures it reads as PNG are the ones Qt's own
// style draws, and the group-box frame it puts in the pixmap cache is found
// there by QPixmap::load().
#include "app/shell/StartupStyle.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <memory>

namespace {

void expectSameIcon(const QIcon &ours, const QIcon &qts, const char *what)
{
    SCOPED_TRACE(what);
    ASSERT_FALSE(qts.isNull());
    ASSERT_FALSE(ours.isNull());
    // What is drawn at the sizes of buttons and tool buttons (and at the
    // sizes of the toolbar arrows' pictures).
    QList<QSize> sizes = {QSize(16, 16), QSize(24, 24), QSize(32, 32)};
    for (const QSize &size : qts.availableSizes()) {
        if (size.width() <= 32 && size.height() <= 32)
            sizes << size;
    }
    for (const QSize &size : sizes) {
        EXPECT_EQ(ours.actualSize(size), qts.actualSize(size)) << size.width() << "x" << size.height();
        EXPECT_EQ(ours.pixmap(size).toImage(), qts.pixmap(size).toImage()) << size.width() << "x" << size.height();
        EXPECT_EQ(ours.pixmap(size, QIcon::Disabled).toImage(), qts.pixmap(size, QIcon::Disabled).toImage())
            << size.width() << "x" << size.height() << " disabled";
    }
}

} // namespace

TEST(StartupStyle, StandardPicturesAreQtsOwn)
{
    const std::unique_ptr<QStyle> qt(QStyleFactory::create(QApplication::style()->name()));
    StartupStyle ours;
    QStyleOption leftToRight;
    leftToRight.direction = Qt::LeftToRight;
    QStyleOption rightToLeft;
    rightToLeft.direction = Qt::RightToLeft;
    const struct {
        QStyle::StandardPixmap picture;
        const QStyleOption *option;
        const char *what;
    } cases[] = {
        {QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, "horizontal extension"},
        {QStyle::SP_ToolBarHorizontalExtensionButton, &leftToRight, "horizontal extension, left to right"},
        {QStyle::SP_ToolBarHorizontalExtensionButton, &rightToLeft, "horizontal extension, right to left"},
        {QStyle::SP_ToolBarVerticalExtensionButton, nullptr, "vertical extension"},
        {QStyle::SP_LineEditClearButton, nullptr, "clear button"},
        {QStyle::SP_DialogOkButton, nullptr, "OK"},
        {QStyle::SP_DialogCancelButton, nullptr, "Cancel"},
        {QStyle::SP_DialogHelpButton, nullptr, "Help"},
        {QStyle::SP_DialogOpenButton, nullptr, "Open"},
        {QStyle::SP_DialogSaveButton, nullptr, "Save"},
        {QStyle::SP_DialogCloseButton, nullptr, "Close"},
        {QStyle::SP_DialogResetButton, nullptr, "Reset"},
        {QStyle::SP_DialogDiscardButton, nullptr, "Discard"},
        // Qt's own.
        {QStyle::SP_DialogApplyButton, nullptr, "Apply"},
        {QStyle::SP_DialogYesButton, nullptr, "Yes"},
        {QStyle::SP_DialogNoButton, nullptr, "No"},
        {QStyle::SP_TrashIcon, nullptr, "trash"},
    };
    for (const auto &c : cases)
        expectSameIcon(ours.standardIcon(c.picture, c.option), qt->standardIcon(c.picture, c.option), c.what);
    EXPECT_EQ(ours.standardPixmap(QStyle::SP_LineEditClearButton).toImage(),
              qt->standardPixmap(QStyle::SP_LineEditClearButton).toImage());
}

TEST(StartupStyle, PixmapCacheKeyIsTheOneQPixmapLoadUses)
{
    const QString frame = QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
    QPixmapCache::clear();
    QPixmap cached;
    ASSERT_FALSE(QPixmapCache::find(pixmapCacheKeyOfFile(frame), &cached));
    // Loaded by its name, the pixmap goes into the cache under that key.
    const QPixmap loaded(frame);
    ASSERT_FALSE(loaded.isNull());
    ASSERT_TRUE(QPixmapCache::find(pixmapCacheKeyOfFile(frame), &cached));
    EXPECT_EQ(cached.cacheKey(), loaded.cacheKey());
    // Another file has another key.
    EXPECT_NE(pixmapCacheKeyOfFile(frame),
              pixmapCacheKeyOfFile(QStringLiteral(":/qt-project.org/styles/commonstyle/images/cleartext-16.png")));
}
