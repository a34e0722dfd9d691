#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

// Draws the icon pictures of the GUI library: plain shapes on a
// transparent square, drawn on a 32 by 32 grid and scaled to the picture;
// and its larger pictures (splash screen, logo), drawn at their own size.
class IconPainter
{
public:
    // The names of all icons and pictures this painter knows.
    static QStringList glyphs();

    // The picture of a glyph; a null image for an unknown name.
    static QImage draw(const QString& glyph, int size);
    // The same at a width and height of its own: an icon is drawn into the
    // largest square that fits, centred.
    static QImage draw(const QString& glyph, const QSize& size);
};
