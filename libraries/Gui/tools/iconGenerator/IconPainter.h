#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// Draws the icon pictures of the GUI library: plain shapes on a
// transparent square, drawn on a 32 by 32 grid and scaled to the picture.
class IconPainter
{
public:
    // The names of all pictures this painter knows.
    static QStringList glyphs();

    // The picture of a glyph; a null image for an unknown name.
    static QImage draw(const QString& glyph, int size);
};
