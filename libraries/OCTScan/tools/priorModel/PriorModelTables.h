#pragma once

// The numbers the layer-distance prior model is generated from (see
// README.md beside this file for their sources and derivation).

namespace krv::oct::priorModel {

// Surfaces in depth order; the model holds every pair of them.
constexpr const char* kSurfaces[] = {"ILM", "GCL", "INL", "ONL", "ISe", "BM"};
constexpr int kSurfaceCount = 6;
constexpr int kAdjacentPairs = kSurfaceCount - 1;

// Meridians of the radial profiles.
enum Meridian { kNasal, kTemporal, kSuperior, kInferior, kMeridians };

// Radial profile of one adjacent pair along one meridian, in micrometres
// over the distance r from the fovea in millimetres:
//   f(r) = a0 + a1 b(r) + a2 exp(-r^2 / (2 w^2)),
// with b(r) = r for ILM-GCL and exp(-r / 2 mm) for the others. The
// coefficients make the area-weighted means over 0-0.5, 0.5-1.5 and
// 1.5-3 mm equal the normative sector values.
struct Profile
{
    double a0, a1, a2;
};

constexpr Profile kProfiles[kAdjacentPairs][kMeridians] = {
    // nasal, temporal, superior, inferior
    {{-3.92, 21.44, 10.88}, {15.84, 1.45, -7.98}, {12.23, 10.84, -7.30}, {13.19, 11.03, -8.77}},       // ILM-GCL
    {{34.15, 117.82, -149.09}, {36.28, 104.37, -135.73}, {20.34, 144.13, -161.34}, {11.49, 158.05, -165.60}}, // GCL-INL
    {{48.83, 45.34, -69.92}, {45.90, 45.12, -65.44}, {34.25, 76.06, -86.45}, {29.72, 92.28, -99.73}},   // INL-ONL
    {{56.06, 62.17, -0.44}, {60.59, 47.73, 9.38}, {71.30, 21.44, 24.10}, {62.86, 21.00, 35.29}},        // ONL-ISe
    {{56.62, 10.03, 6.00}, {60.10, -1.00, 12.95}, {59.62, 0.39, 12.12}, {57.58, 0.52, 14.41}},          // ISe-BM
};

// Width w of the foveal pit term per adjacent pair, in millimetres.
constexpr double kPitWidth[kAdjacentPairs] = {0.4, 0.4, 0.4, 0.5, 0.6};

// Population standard deviation per adjacent pair in micrometres: the
// central subfield, then ring 1 (inner, 1-3 mm diameter) and ring 2
// (outer, 3-6 mm) per meridian.
struct SectorDeviations
{
    double central;
    double inner[kMeridians];
    double outer[kMeridians];
};

constexpr SectorDeviations kDeviations[kAdjacentPairs] = {
    // central, inner N T S I, outer N T S I
    {2.2, {2.3, 1.3, 3.7, 3.1}, {6.8, 8.4, 5.1, 5.7}},      // ILM-GCL
    {4.3, {7.2, 6.6, 6.9, 6.5}, {5.3, 5.6, 4.9, 4.8}},      // GCL-INL
    {7.6, {9.2, 7.1, 9.6, 10.8}, {4.6, 3.7, 4.3, 4.6}},     // INL-ONL
    {11.8, {11.9, 9.8, 13.1, 13.0}, {8.1, 7.0, 8.3, 7.8}},  // ONL-ISe
    {5.3, {4.4, 4.3, 4.3, 4.4}, {4.0, 4.0, 4.4, 4.1}},      // ISe-BM
};

// Radii in millimetres at which the deviation takes the central, inner and
// outer values (linear in between, flat from the outer radius to
// kDeviationGrowthStart, then growing by kDeviationGrowth per millimetre).
constexpr double kDeviationRadii[3] = {0.0, 1.0, 2.25};
constexpr double kDeviationGrowthStart = 3.0;
constexpr double kDeviationGrowth = 0.2;

// Summed pairs: deviation = kSumDeviationScale * root of the summed variances.
constexpr double kSumDeviationScale = 1.2;

// Mean limits in micrometres: ILM-GCL at most kNerveFibreCap, every
// adjacent pair at least kMeanFloor.
constexpr double kNerveFibreCap = 100.0;
constexpr double kMeanFloor = 4.0;

// Uncertainty of the fovea position (Gaussian blur of every mean map, in
// millimetres) and of the segmentation (micrometres, one axial pixel).
constexpr double kFoveaBlur = 0.1;
constexpr double kSegmentationDeviation = 3.9;

// Grid geometry: columns along a B-scan, rows across B-scans, spacing in
// micrometres, the fovea's column and (loaded) row.
constexpr int kColumns = 236;
constexpr int kRows = 275;
constexpr double kColumnSpacing = 40.9764;
constexpr double kRowSpacing = 28.2773;
constexpr int kFoveaColumn = 126;
constexpr int kFoveaRow = 141;

} // namespace krv::oct::priorModel
