#pragma once

#include "Data/TrackableData.h"
#include "ImageLib/Image.h"
#include "krvCoreExport.h"

#include <memory>
#include <string>

class VolumeDecoder;
class VolumeEncoder;

namespace krv {
class OpenedFolder;
}

// An image or volume item. The pixels are never part of the data tree: they
// are the item's binary part, read through the volume decoder named by the
// codec scheme of the item's first URI on the first query that needs them,
// and written through the matching encoder when the repository stores the
// tree after setImage. A failed load leaves the item unloaded, so that the
// next query tries again.
class KRV_CORE_EXPORT ImageData : public TrackableData
{
public:
    enum ImageType {
        UndefinedImage = -1,
        // One extent is 0, the other two are positive.
        PlanarImage = 0,
        // All three extents are positive.
        VolumeImage = 1,
    };

    static const std::string& IMAGE_NOT_DEFINED;

    ImageData();
    // Shares the pixels; the copy counts as loaded when there are any.
    ImageData(const ImageData& other);
    // Shares the pixels and counts as loaded, even without any: an item that
    // takes over an unloaded one does not load from its own URIs.
    ImageData& operator=(const ImageData& other);
    ~ImageData() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    // The image, loaded on demand; null when there is none.
    krv::ImagePtr getImage();
    // Takes the pixels and asks for them to be written with the next store.
    virtual void setImage(krv::ImagePtr image);
    ImageType getImageType();
    bool getNumberOfScalarComponents(int& count);
    // The pixel type id itself, for colour types too.
    bool getScalarComponentType(krv::ImageBase::PixelTypeId& type);

    // Writes the pixels through the encoder of the item's URIs, in folder
    // where one is given (Data::doBinSave).
    CaError doBinSave(const krv::OpenedFolder* folder = nullptr) const override;
    // Reads the pixels through decoder, which stays the caller's; with none,
    // through the decoder of the item's URIs.
    virtual CaError doBinLoad(VolumeDecoder* decoder);
    // Writes the pixels to the item's URIs through encoder; with none,
    // through the encoder of the item's URIs. The encoder is given folder.
    virtual CaError doBinSave(std::unique_ptr<VolumeEncoder> encoder,
                              const krv::OpenedFolder* folder = nullptr) const;

protected:
    // The image as it stands, without loading anything.
    const krv::ImagePtr& heldImage() const { return m_image; }
    // The image after loading it on demand; null, after logging failure,
    // when the item holds none.
    krv::ImagePtr loadedImage(const char* failure);
    bool loadedDimensions(krv::Vector3<int>& dimensions);
    bool loadedSpacing(krv::Vector3<double>& spacing);

    // How the subclasses find their codec. A decoder handed in goes to
    // ImageData's load. Otherwise the decoder of the item's URIs does, or,
    // when there is none, failure (followed by the lookup's error text when
    // withReason is set) is logged and the lookup's error returned.
    CaError decodeThroughLookup(VolumeDecoder* decoder, const char* failure, bool withReason);
    // The same for writing; a failed lookup is logged as "Cannot store
    // binary data. Reason: " and the lookup's error.
    CaError encodeThroughLookup(std::unique_ptr<VolumeEncoder> encoder, const krv::OpenedFolder* folder) const;

private:
    // Loads the binary part unless the item counts as loaded already; false
    // when that load fails.
    bool ensureLoaded();

    krv::ImagePtr m_image;
    bool m_binaryLoaded = false;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createImageDataFactory();
