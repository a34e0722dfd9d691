#pragma once

#include "ImageLib/Image.h"
#include "ImageLib/Vector2.h"

#include <QMap>
#include <QString>
#include <QVariant>

namespace krv::oct {

// The fundus image taken with a scan, its meta information and its pixel
// spacing in localizer units.
class Localizer
{
public:
    using MetaInfo = QMap<QString, QVariant>;

    // Throws krv::Assertion for a null image.
    void setImage(krv::ImagePtr image);
    krv::ImagePtr getImage() const { return m_image; }
    void setMetaInfo(const MetaInfo& metaInfo) { m_metaInfo = metaInfo; }
    MetaInfo getMetaInfo() const { return m_metaInfo; }
    void setSpacing(const krv::Vector2<double>& spacing) { m_spacing = spacing; }
    krv::Vector2<double> getSpacing() const { return m_spacing; }

private:
    krv::ImagePtr m_image;
    MetaInfo m_metaInfo;
    krv::Vector2<double> m_spacing;
};

} // namespace krv::oct
