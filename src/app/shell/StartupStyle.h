#pragma once
// The program's widget style: the platform's own style, except that the
// pictures of the standard controls of the sign-in panel and the main
// window (the icons of the panels' OK, Cancel and other standard buttons,
// the toolbar's extension arrow, the ">>" button of a toolbar too narrow
// for its items, and the clear button of the search fields) are read from
// the same PNG pictures Qt's common style reads, named as PNG. The common style hands the file names to QIcon, which
// asks every image-format plug-in whether it reads PNG before it takes the built-in reader; the first of them would so
// load all nine plug-ins (and libtiff, libwebp, libjpeg, libmng and theirs) before it shows, for a picture they never
// read. Everything drawn stays the same. The frame of a group box, which the style loads by file name, is put in the
// pixmap cache beforehand, read as PNG.
#include <QProxyStyle>

class StartupStyle : public QProxyStyle
{
public:
    // Over the application's current style (the platform's).
    StartupStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    QPixmap standardPixmap(StandardPixmap standardPixmap, const QStyleOption *option = nullptr,
                           const QWidget *widget = nullptr) const override;
};

// The key under which QPixmap::load() keeps the pixmap of a file in the
// pixmap cache: its path, time and size, and the kind of pixmap.
QString pixmapCacheKeyOfFile(const QString &path);

// Installs the style on the application; after the application object is
// made and before the first window.
void installStartupStyle();
