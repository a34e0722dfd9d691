/*
 * Works out the grid of a volume image from the slices it holds and writes dimensions, spacing,
 * origin and orientation back into that image. Binding or refreshing an image runs three steps in
 * a fixed order: sorting the slices, comparing them, and laying out the grid. The comparison
 * leaves its verdict in member flags, which the layout reads to choose between taking over the
 * slices' own grid and spacing the planes by the smallest slice distance. A refused stack ends as
 * a volume of size zero.
 */
#include "ImageProcessing/CaVolumeBuilder.h"

#include "ImageProcessing/CaImage.h"

#include "GeometryTolerance.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

namespace {

// Differ by more than the tolerance; false when the difference is not a number.
bool differsBy(double a, double b, double tolerance)
{
    return std::fabs(a - b) > tolerance;
}

bool spacingDiffers(const TVector3d<double>& a, const TVector3d<double>& b)
{
    const double tolerance = krv::geometryEpsilon;
    // Unlike differsBy, the negated test counts NaN as a difference.
    return !(std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance
             && std::fabs(a.z - b.z) < tolerance);
}

Matrix3x3 matrixOfColumns(const Vector3d& c0, const Vector3d& c1, const Vector3d& c2)
{
    return Matrix3x3(c0.x(), c1.x(), c2.x(), c0.y(), c1.y(), c2.y(), c0.z(), c1.z(), c2.z());
}

void printLine(const std::string& text)
{
    std::cout << text << std::endl;
}

} // namespace

const char* const CaVolumeBuilder::UNSUPPORTED = "CaVolumeBuilder::UNSUPPORTED";
const char* const CaVolumeBuilder::COINCIDENT_SLICES = "CaVolumeBuilder::COINCIDENT_SLICES";
const char* const CaVolumeBuilder::TOO_LARGE = "CaVolumeBuilder::TOO_LARGE";

CaVolumeBuilder::CaVolumeBuilder() = default;
// The image pointer is copied too, so the copy is bound to the same image and has to be released
// separately.
CaVolumeBuilder::CaVolumeBuilder(const CaVolumeBuilder& other) = default;
CaVolumeBuilder& CaVolumeBuilder::operator=(const CaVolumeBuilder& other) = default;
CaVolumeBuilder::~CaVolumeBuilder() = default;

void CaVolumeBuilder::init(CaImage* image)
{
    if (m_image || !image)
        return;
    m_image = image;
    lightInit();
}

void CaVolumeBuilder::lightInit()
{
    if (!m_image)
        return;
    // Sorting comes first: the comparison measures steps between neighbours, and the layout takes
    // front and back as the two ends of the stack.
    sortSlices();
    checkProperties();
    setupImageProperties();
}

const TransMatrix3d& CaVolumeBuilder::getWorld2CaImageTransform() const
{
    return m_world2CaImage;
}

const CaError& CaVolumeBuilder::getLastError() const
{
    return m_lastError;
}

Vector3d CaVolumeBuilder::getOrigin()
{
    return m_origin;
}

Matrix3x3 CaVolumeBuilder::getOrientation()
{
    // Read from the stored box, so a later change to the image's own orientation does not show
    // here.
    const BoundingBox& box = m_boundingBox;
    return matrixOfColumns(box.axes[0], box.axes[1], box.axes[2]);
}

void CaVolumeBuilder::refresh(CaImage* image)
{
    if (!m_image)
        init(image);
    else if (m_image == image)
        lightInit();
}

void CaVolumeBuilder::release(const CaImage* image)
{
    if (m_image == image)
        m_image = nullptr;
}

bool CaVolumeBuilder::sortOp(const CaImage* a, const CaImage* b)
{
    // b comes after a when it lies further along a's normal, the third column: with normal (0, 0,
    // 1), origins at z = 0 and z = 5 give 5 and true. Equal origins give 0, so neither comes
    // first.
    const Vector3d d = b->getOrigin() - a->getOrigin();
    return dot(d, a->getOrientation().col(2)) > 0.0;
}

void CaVolumeBuilder::sortSlices()
{
    // Stable for the same reason as the image's own sort: slices of
    // differing normals do not make a strict order.
    auto& slices = m_image->m_slices;
    std::stable_sort(slices.begin(), slices.end(),
                     [](const std::unique_ptr<CaImage>& a, const std::unique_ptr<CaImage>& b) {
                         return sortOp(a.get(), b.get());
                     });
}

void CaVolumeBuilder::checkProperties()
{
    const auto& slices = m_image->m_slices;
    const std::size_t count = slices.size();
    if (count == 0) {
        m_noSlices = true;
        return;
    }
    if (count == 1) {
        m_regularStack = true;
        return;
    }
    const CaImage& first = *slices.front();
    // Distances run from origin to origin, so for a tilted stack they are the slanted ones.
    const double firstStep = (slices[1]->getOrigin() - first.getOrigin()).length();
    m_sliceDistance = firstStep;
    for (std::size_t i = 1; i < count; ++i) {
        const CaImage& slice = *slices[i];
        const double step = (slice.getOrigin() - slices[i - 1]->getOrigin()).length();
        // Each step is held against the first one, not the one before, so a slow drift adds up and
        // is noticed.
        if (differsBy(step, firstStep, 0.001))
            m_equidistant = false;
        // The smallest step becomes the plane distance of an uneven stack: steps of 2, 2.5 and 3
        // give 2.
        if (m_sliceDistance > step)
            m_sliceDistance = step;
        if (spacingDiffers(slice.getSpacing(), first.getSpacing())) {
            m_uniformSlices = false;
            m_spacingDiffers = true;
        }
        if (slice.getDimensions() != first.getDimensions()) {
            m_uniformSlices = false;
            m_dimensionsDiffer = true;
        }
        if (slice.getPixelDataType() != first.getPixelDataType()) {
            m_uniformSlices = false;
            m_pixelTypeDiffers = true;
        }
        if (slice.getOrientation() != first.getOrientation()) {
            m_uniformSlices = false;
            m_orientationDiffers = true;
        }
    }
    m_slicesCompared = true;

    // Slices on top of each other leave no step to place planes by.
    const double extent = (first.getOrigin() - slices.back()->getOrigin()).length();
    // The negated comparisons also refuse NaN. Going on would make the layout divide by a slice
    // distance near zero.
    if (!(m_sliceDistance >= krv::geometryEpsilon) || !(extent >= krv::geometryEpsilon)) {
        refuse(COINCIDENT_SLICES, "some slices lie on top of each other.");
        return;
    }

    if (m_uniformSlices) {
        // Stacking along or against the normal counts as straight, hence the absolute value below.
        // A tolerance of 1e-5 on the cosine allows an angle of about 0.26 degrees.
        const double c
            = cosAngle(slices[1]->getOrigin() - first.getOrigin(), first.getOrientation().col(2));
        if (differsBy(std::fabs(c), 1.0, 1e-5))
            m_tilted = true;
    }
    // Slices with a z spacing of 3 placed 5 apart are even but fail here, as their own grid would
    // put the planes too close.
    if (m_equidistant && m_uniformSlices && differsBy(first.getSpacing().z, firstStep, 1e-5))
        m_spacingMatchesDistance = false;
    if (m_uniformSlices && m_spacingMatchesDistance && m_equidistant && !m_tilted) {
        m_regularStack = true;
        // The mean step replaces the smallest one: 5 slices over an extent of 10 give 10 / 4 =
        // 2.5.
        m_sliceDistance = extent / double(count - 1);
    }
    // A stack of several slices found regular above passes this test too, so code reading the
    // flags has to ask for regular first. Uneven steps or differing spacing do not rule out a
    // parallel stack.
    if (!m_dimensionsDiffer && !m_pixelTypeDiffers && !m_orientationDiffers && !m_tilted)
        m_parallelStack = true;
    else
        m_lastError
            = CaError(UNSUPPORTED, "this slice configuration is unsupported.", "", 0, nullptr);
}

void CaVolumeBuilder::refuse(const char* id, const char* message)
{
    // The stack flags are cleared below because the size check can refuse a stack that is already
    // classified. Emptying the volume is left to setupImageProperties.
    m_refused = true;
    m_regularStack = false;
    m_parallelStack = false;
    m_lastError = CaError(id, message, "", 0, nullptr);
}

void CaVolumeBuilder::setupEmptyVolume()
{
    CaImage& volume = *m_image;
    volume.m_dimensions = TVector3d<int>(0, 0, 0);
    volume.m_spacing = TVector3d<double>(0.0, 0.0, 0.0);
    volume.m_origin = Vector3d(0.0, 0.0, 0.0);
    volume.m_orientation = Matrix3x3();
    m_volumeOrigin = volume.m_origin;
    m_volumeSpacing = volume.m_spacing;
}

bool CaVolumeBuilder::volumeFits(const double (&dimensions)[3]) const
{
    const double limit = double(std::numeric_limits<int>::max());
    // The product is formed in double, where it cannot wrap. 1024 x 1024 x 1024 voxels of 2 bytes
    // make 2147483648, one above the limit, and are refused.
    double bytes = double(m_image->getPixelSize());
    for (double d : dimensions) {
        // NaN fails this test too; passing it is what makes the later casts to int valid.
        if (!(d >= 0.0 && d <= limit))
            return false;
        bytes *= d;
    }
    return bytes <= limit;
}

void CaVolumeBuilder::setupImageProperties()
{
    if (m_noSlices || m_refused) {
        setupEmptyVolume();
        return;
    }
    CaImage& volume = *m_image;
    const auto& slices = volume.m_slices;
    const CaImage& first = *slices.front();
    const CaImage& last = *slices.back();
    const Vector3d firstOrigin = first.getOrigin();
    const TVector3d<double> firstSpacing = first.getSpacing();
    const TVector3d<int> firstDimensions = first.getDimensions();

    Matrix3x3 m = first.getOrientation();
    Vector3d axes[3];
    axes[0] = m.col(0).normalized();
    axes[1] = m.col(1).normalized();
    // The third axis follows the line from the first to the last slice, which need not be the
    // slice normal.
    axes[2] = slices.size() > 1 ? (last.getOrigin() - firstOrigin).normalized()
                                : cross(axes[0], axes[1]).normalized();

    TVector3d<double> spacing;
    double dimensions[3];
    Vector3d boxSize;
    if (m_regularStack) {
        dimensions[0] = firstDimensions.x;
        dimensions[1] = firstDimensions.y;
        dimensions[2] = double(slices.size());
        spacing = firstSpacing;
        // The third column alone is replaced; the first two stay as the slice has them.
        for (int row = 0; row < 3; ++row)
            m[row][2] = axes[2][row];
        boxSize = Vector3d(dimensions[0] * spacing.x, dimensions[1] * spacing.y,
                           dimensions[2] * spacing.z);
    } else {
        // For a slice distance of 2.5 and an extent of 12, 12 / 2.5 = 4.8 rounds to 5, and one
        // more makes 6 planes, the last at 12.5.
        spacing = TVector3d<double>(firstSpacing.x, firstSpacing.y, m_sliceDistance);
        boxSize = Vector3d(firstDimensions.x * spacing.x, firstDimensions.y * spacing.y,
                           (firstOrigin - last.getOrigin()).length());
        // Planes sit one slice distance apart from the first slice on; the
        // last slice lies on the plane nearest to it, which must exist.
        dimensions[2] = std::floor(boxSize.z() / spacing.z + 0.5) + 1.0;
        if (m_parallelStack) {
            dimensions[0] = firstDimensions.x;
            dimensions[1] = firstDimensions.y;
        } else {
            dimensions[0] = std::ceil(boxSize.x() / spacing.x);
            dimensions[1] = std::ceil(boxSize.y() / spacing.y);
        }
        m = matrixOfColumns(axes[0], axes[1], axes[2]);
    }
    if (!volumeFits(dimensions)) {
        std::ostringstream message;
        message << "a volume of " << dimensions[0] << " x " << dimensions[1] << " x "
                << dimensions[2] << " voxels is too large.";
        refuse(TOO_LARGE, message.str().c_str());
        setupEmptyVolume();
        return;
    }

    BoundingBox box;
    for (int k = 0; k < 3; ++k)
        box.axes[k] = axes[k];
    // Half a voxel back along each axis leads from the first voxel's centre to its outer corner:
    // origin 0 and spacing (1, 1, 2) on the coordinate axes give (-0.5, -0.5, -1).
    box.origin
        = firstOrigin + (-0.5) * (spacing.x * axes[0] + spacing.y * axes[1] + spacing.z * axes[2]);
    box.size = boxSize;
    m_boundingBox = box;

    volume.m_dimensions
        = TVector3d<int>(int(dimensions[0]), int(dimensions[1]), int(dimensions[2]));
    volume.m_spacing = spacing;
    volume.m_orientation = m;
    if (m_regularStack) {
        volume.m_origin = firstOrigin;
    } else {
        std::ostringstream dimensionsLine;
        dimensionsLine << "   dimensions: " << volume.m_dimensions;
        printLine(dimensionsLine.str());
        std::ostringstream spacingLine;
        spacingLine << "   spacing    : " << volume.m_spacing;
        printLine(spacingLine.str());
        // Adding the half voxels back returns from the corner to the first voxel's centre, which
        // is the first slice's origin apart from rounding.
        Vector3d origin = box.origin;
        for (int k = 0; k < 3; ++k)
            origin += (axes[k] * spacing[k]) * 0.5;
        volume.m_origin = origin;
    }
    m_volumeOrigin = volume.m_origin;
    m_volumeSpacing = volume.m_spacing;
}

CaVolumeBuilder::BoundingBox CaVolumeBuilder::calculateBoundingBox(
    const std::vector<Vector3d>& points, bool /*flag*/) const
{
    BoundingBox box;
    if (points.empty())
        return box;
    // Both corners start at a real point and are widened per coordinate. Points (1, 5, 2) and (4,
    // 3, 2) give the origin (1, 3, 2) and the size (3, 2, 0).
    Vector3d low = points.front();
    Vector3d high = points.front();
    for (std::size_t i = 1; i < points.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            if (low[k] > points[i][k])
                low[k] = points[i][k];
            if (points[i][k] > high[k])
                high[k] = points[i][k];
        }
    }
    box.origin = low;
    box.size = high - low;
    // Normalizing keeps just the direction, so an extent of 3 along x gives (1, 0, 0).
    box.axes[0] = Vector3d(box.size.x(), 0.0, 0.0).normalized();
    box.axes[1] = Vector3d(0.0, box.size.y(), 0.0).normalized();
    box.axes[2] = Vector3d(0.0, 0.0, box.size.z()).normalized();
    return box;
}
