#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>

#include <memory>

namespace krv::oct {

class LayerName;
using LayerNamePtr = std::shared_ptr<LayerName>;

// The name of one retinal boundary. Its id is the key under which stored
// segmentations and settings refer to the boundary, so two names are equal
// exactly when their ids are, whatever object or class carries them.
class LayerName
{
public:
    virtual ~LayerName() = default;

    virtual QString getId() const = 0;
    virtual QString getShortName() const = 0;
    virtual QString getLongName() const = 0;
    virtual QColor getColor() const;
    // Sort key from the vitreous towards the choroid.
    virtual float getDepthOrder() const;
    virtual bool isVisibleByDefault() const;
    virtual bool isExportable() const;

    // The shared instance registered for the id; an unknown id yields a fresh
    // LayerNameInvalid. The registry is filled on first use and is meant for
    // the GUI thread only.
    static LayerNamePtr getLayerNameById(const QString& id);

protected:
    LayerName() = default;
    LayerName(const LayerName&) = default;
    LayerName& operator=(const LayerName&) = default;
};

bool operator==(const LayerName& a, const LayerName& b);
bool operator!=(const LayerName& a, const LayerName& b);

} // namespace krv::oct

Q_DECLARE_METATYPE(krv::oct::LayerNamePtr)
