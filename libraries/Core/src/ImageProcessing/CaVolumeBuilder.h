#pragma once

#include "Base/CaError.h"
#include "krvCoreExport.h"

#include "Matrix3x3.h"
#include "TVector3d.h"
#include "TransMatrix3d.h"
#include "Vector3d.h"

#include <vector>

class CaImage;

// Turns the slice stack of a volume image into its geometry and voxels. It
// sorts the slices along their normal and classifies the stack: a regular
// stack is copied plane by plane, a parallel one interpolated between its
// slices, any other rendered slice by slice. Stacks it cannot place (slices
// of different size, type or orientation, or stacked at a tilt) are still
// rendered, with an error kept for getLastError(); stacks it refuses
// (coincident slices, volumes too large to address) get no voxels at all.
//
// The builder does not own its image, and the image does not own the
// builder: whoever makes the builder keeps it alive while images use it.
class KRV_CORE_EXPORT CaVolumeBuilder
{
public:
    struct BoundingBox
    {
        Vector3d origin;
        Vector3d axes[3];
        Vector3d size;
    };

    static const char* const UNSUPPORTED;
    static const char* const COINCIDENT_SLICES;
    static const char* const TOO_LARGE;

    CaVolumeBuilder();
    CaVolumeBuilder(const CaVolumeBuilder& other);
    CaVolumeBuilder& operator=(const CaVolumeBuilder& other);
    virtual ~CaVolumeBuilder();

    // Binds the builder to the image on the first call and derives its
    // geometry; later calls do nothing.
    virtual void init(CaImage* image);
    // Derives the geometry of the bound image again.
    virtual void lightInit();
    virtual const TransMatrix3d& getWorld2CaImageTransform() const;
    virtual const CaError& getLastError() const;
    // Fills the bound image's buffer (its element type, one channel).
    virtual void reconstruct(void* data);
    virtual Vector3d getOrigin();
    // The matrix of the volume's axes.
    virtual Matrix3x3 getOrientation();

    const CaImage* getImage() const { return m_image; }
    const BoundingBox& getBoundingBox() const { return m_boundingBox; }
    bool isRegularStack() const { return m_regularStack; }
    bool isParallelStack() const { return m_parallelStack; }
    bool hasNoSlices() const { return m_noSlices; }
    bool isTilted() const { return m_tilted; }
    double getSliceDistance() const { return m_sliceDistance; }

    // Called by the image: binds the builder when unbound, derives the
    // geometry again when bound to that image, else does nothing.
    void refresh(CaImage* image);
    // Called by an image that goes away or takes another builder.
    void release(const CaImage* image);

protected:
    void checkProperties();
    void setupImageProperties();
    void sortSlices();
    void cleanUp() {}
    BoundingBox calculateBoundingBox(const std::vector<Vector3d>& points, bool flag) const;
    static bool sortOp(const CaImage* a, const CaImage* b);

    template <typename T>
    void copySlices(T* data);
    template <typename T>
    void interpolateSlices(T* data);
    template <typename T>
    void renderSlices(T* data);
    // Adds the samples of one slice as value times weight to the sums and
    // the weights to the weight buffer; samples outside the volume are left out.
    template <typename TSlice>
    void renderSlice(double* sums, CaImage* slice, float* weights);

private:
    void refuse(const char* id, const char* message);
    void setupEmptyVolume();
    bool volumeFits(const double (&dimensions)[3]) const;

    bool m_slicesCompared = false;
    bool m_uniformSlices = true;
    bool m_equidistant = true;
    bool m_spacingMatchesDistance = true;
    bool m_tilted = false;
    bool m_spacingDiffers = false;
    bool m_reservedFlag = false;
    bool m_dimensionsDiffer = false;
    bool m_pixelTypeDiffers = false;
    bool m_orientationDiffers = false;
    double m_sliceDistance = 0.0;
    bool m_noSlices = false;
    bool m_regularStack = false;
    bool m_parallelStack = false;
    // Set for stacks that get no voxels; see the class comment.
    bool m_refused = false;
    Vector3d m_origin;
    TransMatrix3d m_world2CaImage;
    BoundingBox m_boundingBox;
    // The origin and spacing derived from the slices; the image's own may be
    // changed by its user.
    Vector3d m_volumeOrigin;
    TVector3d<double> m_volumeSpacing;
    CaImage* m_image = nullptr;
    CaError m_lastError;
};
