#pragma once

#include "ImageLib/Image.h"
#include "krvGuiExport.h"

#include <QMimeData>
#include <QString>

namespace dnd {

// What an image widget's drag carries: the image itself, shared with the
// widget for as long as the drag data lives, and its GUID. A drop target
// in this process takes the image from here; no mime formats are added.
class KRV_GUI_EXPORT krvImageDragDrop : public QMimeData
{
    Q_OBJECT

public:
    // A null image carries nothing and an empty GUID.
    explicit krvImageDragDrop(krv::ConstImagePtr image);
    ~krvImageDragDrop() override;

    krv::ConstImagePtr getImage() const { return m_image; }
    QString getGUID() const { return m_guid; }

private:
    krv::ConstImagePtr m_image;
    QString m_guid;
};

} // namespace dnd
