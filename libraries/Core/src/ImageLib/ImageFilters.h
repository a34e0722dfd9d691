#pragma once

#include "krvCoreExport.h"

#include "ImageLib/Image.h"
#include "ImageLib/Vector3.h"

#include <vector>

namespace krv {

// Volume filters built on the image tools: the fast radial symmetry
// transform, edge-preserving diffusion and a distance map. Static
// operations only; they keep no state between calls.
class KRV_CORE_EXPORT ImageFilters
{
public:
    // Which votes a voxel casts; the two bits combine (3 casts both, the
    // negative one first), higher bits are ignored.
    enum FRST_Mode : int { FRST_NEGATIVE = 1, FRST_POSITIVE = 2 };

    // The conductance of a neighbour difference d, with q = d / conductance.
    // Any other value conducts nothing.
    enum ANISOTROPIC_Mode : int {
        ANISOTROPIC_EXPONENTIAL = 1, // exp(-q^2)
        ANISOTROPIC_RATIONAL = 2     // 1 / (q^2 + 1)
    };

    ImageFilters() = delete;

    // Every voxel whose gradient magnitude g satisfies beta < g < maxMagnitude
    // (-1: the input's largest magnitude) votes, for each radius n, at the
    // voxel n voxels ahead of it and/or behind it along its gradient. The
    // votes of a radius are normalised, combined, smoothed by a Gaussian of
    // n * sigmaFactor voxels and summed into a Float image that is larger
    // than the input by the border b = max(round(n) + 1) on every side and
    // placed so that its voxel (x + b, y + b, z + b) lies on the input's
    // (x, y, z). Throws krv::InvalidArgument for a null input, a negative,
    // non-finite or oversized radius, or a negative or non-finite
    // sigmaFactor.
    static ImagePtr FRST3D(ConstImagePtr input, const std::vector<float>& radii,
                           const FRST_Mode& mode, const float& alpha, const float& beta,
                           const float& sigmaFactor, float maxMagnitude);
    // The planar transform needs a back-end this library does not have: an
    // empty radius list gives a zero Float image of the input's dimensions,
    // any other list throws krv::RuntimeException.
    static ImagePtr FRST2D(ConstImagePtr input, const std::vector<float>& radii,
                           const FRST_Mode& mode, ConstImagePtr mask, const float& alpha,
                           const float& beta, const float& sigmaFactor);

    // Perona-Malik diffusion over the 26-neighbourhood, updated in place
    // pass by pass on a copy of the image, which is returned; the input
    // stays as it is. Throws krv::InvalidArgument for a null or non-Double
    // image, a conductance of 0 or NaN, and a ratio of z to x spacing that
    // is 0 or not finite.
    static ImagePtr anisotropicFilter(ImagePtr image, double timeStep, unsigned int iterations,
                                      double conductance, ANISOTROPIC_Mode mode);

    // Overwrites every voxel with the Euclidean distance from its world
    // position to the nearest of the points (the largest finite double's
    // root when there are none). Throws krv::InvalidArgument for a null or
    // non-Double image.
    static void distanceMap(ImagePtr image, const std::vector<Vector3<double>>& points);
};

} // namespace krv
