/*
 * Keeps per-layer settings in parallel vectors indexed by a layer's place in m_layerNames, and
 * distance bounds in three parallel lists indexed by pair. Setters reject null pointers first,
 * then turn the layer into an index with indexForSetter and write that slot; the search range,
 * shape and course getters read it back through indexForGetter. KRV_OCT_CHECK takes the failing
 * condition, so it raises the error when its first argument is true. A layer's search range has to
 * be set before getNrOfNodesForColumn is asked about it, whereas a pair without distances is an
 * ordinary answer.
 */
#include "layerSeg/SliceStackProperties.h"

#include "data/OCTCheck.h"
#include "layerSeg/CostFunction.h"

#include <algorithm>
#include <iostream>

namespace krv::oct {

namespace {

// Two distinct objects with equal ids match here, whereas == on the pointers asks for the very
// same object. A null matches nothing, not even another null, so lookups pass over null entries
// without dereferencing them.
bool sameId(const LayerNamePtr& a, const LayerNamePtr& b)
{
    return a && b && *a == *b;
}

} // namespace

// Gives each per-layer vector its full size at once, so an index found in m_layerNames is valid in
// all of them and the setters never have to grow one. Until set, cost functions and search ranges
// are null, weights and steps are 0 and courses are empty. The pair lists start empty and grow in
// setInterSurfDistance. Null names are accepted here and reported only by later lookups.
SliceStackProperties::SliceStackProperties(const QVector<LayerNamePtr>& layerNames,
                                           unsigned nrOfColumns, unsigned nrOfSlices)
    : m_layerNames(layerNames),
      m_costFunctions(layerNames.size()),
      m_searchRangeTop(layerNames.size()),
      m_searchRangeBottom(layerNames.size()),
      m_shapeRegWeightX(layerNames.size(), 0.0),
      m_shapeRegWeightZ(layerNames.size(), 0.0),
      m_shapeRegStepX(layerNames.size(), 0u),
      m_shapeRegStepZ(layerNames.size(), 0u),
      m_courseAcrossSlices(layerNames.size()),
      m_courseTerms(layerNames.size(), CourseTerms::MovementLimit),
      m_nrOfSlices(nrOfSlices),
      m_nrOfColumns(nrOfColumns),
      m_nrOfLayers(static_cast<unsigned>(layerNames.size()))
{
}

// Linear search by instance. The caller must have rejected a null layer already, because the
// not-found text dereferences it. Both texts need a %1: it becomes the list index in nullEntryText
// and the layer's short name in notFoundText.
int SliceStackProperties::indexForSetter(const char* method, const LayerNamePtr& layer,
                                         const QString& nullEntryText,
                                         const QString& notFoundText) const
{
    for (int i = 0; i < static_cast<int>(m_nrOfLayers); ++i) {
        // Checked entry by entry on the way to the match: with names {A, null, B}, looking up A
        // succeeds and looking up B reports entry 1.
        KRV_OCT_CHECK(!m_layerNames[i], method, nullEntryText.arg(i));
        if (m_layerNames[i] == layer)
            return i;
    }
    // Does not return, which is why no index follows it; callers can use the result without
    // testing it.
    detail::failCheck(__FILE__, method, notFoundText.arg(layer->getShortName()));
}

void SliceStackProperties::setCostFunction(const LayerNamePtr& layer,
                                           const CostFunctionPtr& costFunction)
{
    const char* const method = "krv::oct::SliceStackProperties::setCostFunction";
    KRV_OCT_CHECK(!layer, method, "Layer name is null");
    KRV_OCT_CHECK(costFunction.isNull(), method, "Cost function is null");
    const int i = indexForSetter(method, layer, "Layer %1 is null",
                                 "Layer name %1 not found");
    m_costFunctions[i] = costFunction;
}

// Only the pointers are checked here, not the matrix sizes or whether top lies above bottom;
// getNrOfNodesForColumn deals with those when it reads a position.
void SliceStackProperties::setSearchRange(const LayerNamePtr& layer, const LayerMatrixPtr& top,
                                          const LayerMatrixPtr& bottom)
{
    const char* const method = "krv::oct::SliceStackProperties::setSearchRange";
    KRV_OCT_CHECK(!layer, method, "Layer name is null.");
    KRV_OCT_CHECK(!top, method, "Top search range layer is null.");
    KRV_OCT_CHECK(!bottom, method, "Bottom search range layer is null.");
    const int i = indexForSetter(method, layer, "Layer %1 is null",
                                 "Layer name %1 not found");
    // Written after every check has passed, so a failed call leaves the earlier range whole and
    // never a new top with an old bottom.
    m_searchRangeTop[i] = top;
    m_searchRangeBottom[i] = bottom;
}

// Z comes before X in both pairs, and the two values of a pair share a type, so swapped arguments
// would compile without a warning. Values are stored as given, with no range check.
void SliceStackProperties::setShapeRegularizaton(const LayerNamePtr& layer, double weightZ,
                                                 double weightX, unsigned stepZ, unsigned stepX)
{
    const char* const method = "krv::oct::SliceStackProperties::setShapeRegularizaton";
    KRV_OCT_CHECK(!layer, method, "Layer name is null");
    const int i = indexForSetter(method, layer, "Layer name %1 is null",
                                 "Layer name %1 not found.");
    m_shapeRegWeightZ[i] = weightZ;
    m_shapeRegWeightX[i] = weightX;
    m_shapeRegStepZ[i] = stepZ;
    m_shapeRegStepX[i] = stepX;
}

void SliceStackProperties::setCourseAcrossSlices(const LayerNamePtr& layer,
                                                 const QVector<int>& depths, CourseTerms terms)
{
    const char* const method = "krv::oct::SliceStackProperties::setCourseAcrossSlices";
    KRV_OCT_CHECK(!layer, method, "Layer name is null.");
    // Accepts either no depths or exactly one per slice: for a stack of 49 slices, 0 or 49 entries
    // pass and 48 fail. Readers can therefore index a non-empty course by slice.
    KRV_OCT_CHECK(!depths.isEmpty() && depths.size() != static_cast<int>(m_nrOfSlices), method,
                  QStringLiteral("The course has %1 depths for %2 slices.")
                      .arg(depths.size())
                      .arg(m_nrOfSlices));
    const int i = indexForSetter(method, layer, "Layer %1 is null", "Layer name %1 not found");
    // An empty vector removes an earlier course; terms is stored in either case.
    m_courseAcrossSlices[i] = depths;
    m_courseTerms[i] = terms;
}

// The pair is ordered, so (A, B) and (B, A) are separate entries. The layers are not looked up in
// m_layerNames, and a null minimum or maximum is refused, so a stored pair always has both
// matrices.
void SliceStackProperties::setInterSurfDistance(const LayerNamePtr& top, const LayerNamePtr& bottom,
                                                const LayerMatrixPtr& minimum,
                                                const LayerMatrixPtr& maximum)
{
    const char* const method = "krv::oct::SliceStackProperties::setInterSurfDistance";
    KRV_OCT_CHECK(!top, method, "Top layer is null.");
    KRV_OCT_CHECK(!bottom, method, "Bottom layer is null.");
    KRV_OCT_CHECK(minimum.isNull(), method, "Minimum distance layer is null.");
    KRV_OCT_CHECK(maximum.isNull(), method, "Maximum distance layer is null.");
    for (int i = 0; i < m_interSurfLayerPairs.size(); ++i) {
        // Matching is by instance here, while interSurfPairIndex matches by id.
        if (m_interSurfLayerPairs[i].first == top && m_interSurfLayerPairs[i].second == bottom) {
            m_interSurfDistMin[i] = minimum;
            m_interSurfDistMax[i] = maximum;
            return;
        }
    }
    // The three appends belong together: entry i of each list describes the same pair, and
    // interSurfDistance uses one index for all of them.
    m_interSurfLayerPairs.append(qMakePair(top, bottom));
    m_interSurfDistMin.append(minimum);
    m_interSurfDistMax.append(maximum);
}

// Has its own loop because it matches by id, so a different LayerName object with an equal id
// finds the function too. The result is null if the layer exists but was never given a cost
// function; only an unknown layer is an error.
SliceStackProperties::CostFunctionPtr SliceStackProperties::getCostFunction(
    const LayerNamePtr& layer) const
{
    const char* const method = "krv::oct::SliceStackProperties::getCostFunction";
    KRV_OCT_CHECK(!layer, method, "Layer name is null");
    for (int i = 0; i < static_cast<int>(m_nrOfLayers); ++i) {
        if (sameId(m_layerNames[i], layer))
            return m_costFunctions[i];
    }
    detail::failCheck(__FILE__, method, QStringLiteral("Could not find layer name ") + layer->getId());
}

// Checks the layer for null itself, so the getters can pass their argument straight on. Unlike
// indexForSetter it does not report null entries in the list: they cannot equal a non-null layer
// and are skipped. The method name is passed in so that the error names the public getter.
int SliceStackProperties::indexForGetter(const char* method, const LayerNamePtr& layer) const
{
    KRV_OCT_CHECK(!layer, method, "Layer name is null");
    for (int i = 0; i < static_cast<int>(m_nrOfLayers); ++i) {
        if (m_layerNames[i] == layer)
            return i;
    }
    detail::failCheck(__FILE__, method, QStringLiteral("Could not find layer name ") + layer->getId());
}

SliceStackProperties::LayerMatrixPtr SliceStackProperties::getSearchRangeTop(
    const LayerNamePtr& layer) const
{
    return m_searchRangeTop[indexForGetter("krv::oct::SliceStackProperties::getSearchRangeTop", layer)];
}

SliceStackProperties::LayerMatrixPtr SliceStackProperties::getSearchRangeBottom(
    const LayerNamePtr& layer) const
{
    return m_searchRangeBottom[indexForGetter("krv::oct::SliceStackProperties::getSearchRangeBottom",
                                              layer)];
}

double SliceStackProperties::getShapeRegWeightX(const LayerNamePtr& layer) const
{
    return m_shapeRegWeightX[indexForGetter("krv::oct::SliceStackProperties::getShapeRegWeightX", layer)];
}

double SliceStackProperties::getShapeRegWeightZ(const LayerNamePtr& layer) const
{
    return m_shapeRegWeightZ[indexForGetter("krv::oct::SliceStackProperties::getShapeRegWeightZ", layer)];
}

unsigned SliceStackProperties::getShapeRegStepX(const LayerNamePtr& layer) const
{
    return m_shapeRegStepX[indexForGetter("krv::oct::SliceStackProperties::getShapeRegStepX", layer)];
}

unsigned SliceStackProperties::getShapeRegStepZ(const LayerNamePtr& layer) const
{
    return m_shapeRegStepZ[indexForGetter("krv::oct::SliceStackProperties::getShapeRegStepZ", layer)];
}

QVector<int> SliceStackProperties::getCourseAcrossSlices(const LayerNamePtr& layer) const
{
    return m_courseAcrossSlices[indexForGetter("krv::oct::SliceStackProperties::getCourseAcrossSlices",
                                               layer)];
}

SliceStackProperties::CourseTerms SliceStackProperties::getCourseTerms(const LayerNamePtr& layer) const
{
    return m_courseTerms[indexForGetter("krv::oct::SliceStackProperties::getCourseTerms", layer)];
}

// Returns the first pair whose two ids match in the given order, or -1. Null arguments match
// nothing; the callers reject them beforehand to get an error instead of a plain miss.
int SliceStackProperties::interSurfPairIndex(const LayerNamePtr& top,
                                             const LayerNamePtr& bottom) const
{
    for (int i = 0; i < m_interSurfLayerPairs.size(); ++i) {
        if (sameId(m_interSurfLayerPairs[i].first, top)
            && sameId(m_interSurfLayerPairs[i].second, bottom))
            return i;
    }
    return -1;
}

bool SliceStackProperties::hasInterSurfDistance(const LayerNamePtr& top,
                                                const LayerNamePtr& bottom) const
{
    const char* const method = "krv::oct::SliceStackProperties::hasInterSurfDistance";
    KRV_OCT_CHECK(!top, method, "Top layer name is null");
    KRV_OCT_CHECK(!bottom, method, "Bottom layer name is null");
    return interSurfPairIndex(top, bottom) >= 0;
}

// Shared body of the minimum and maximum getters. Null layers raise an error, but an unknown pair
// only prints a line and yields null, so callers must test the result or ask hasInterSurfDistance
// first, which prints nothing.
SliceStackProperties::LayerMatrixPtr SliceStackProperties::interSurfDistance(
    const char* method, Bound bound, const LayerNamePtr& top, const LayerNamePtr& bottom) const
{
    KRV_OCT_CHECK(!top, method, "Top layer name is null");
    KRV_OCT_CHECK(!bottom, method, "Bottom layer name is null");
    const int i = interSurfPairIndex(top, bottom);
    if (i >= 0)
        return bound == Bound::Minimum ? m_interSurfDistMin[i] : m_interSurfDistMax[i];
    const QString pair = QStringLiteral("%1 and %2").arg(top->getId(), bottom->getId());
    std::cout << detail::checkMessage(__FILE__, method,
                                      QStringLiteral("Could not find inter-surface distances between ")
                                          + pair)
              << std::endl;
    return LayerMatrixPtr();
}

SliceStackProperties::LayerMatrixPtr SliceStackProperties::getInterSurfDistanceMin(
    const LayerNamePtr& top, const LayerNamePtr& bottom) const
{
    return interSurfDistance("krv::oct::SliceStackProperties::getInterSurfDistanceMin",
                             Bound::Minimum, top, bottom);
}

SliceStackProperties::LayerMatrixPtr SliceStackProperties::getInterSurfDistanceMax(
    const LayerNamePtr& top, const LayerNamePtr& bottom) const
{
    return interSurfDistance("krv::oct::SliceStackProperties::getInterSurfDistanceMax",
                             Bound::Maximum, top, bottom);
}

// Matches by instance and, like the setters, reports a null entry met before the match. The
// position is the layer's index in the order given to the constructor, so getLayerName turns it
// back into the same object.
int SliceStackProperties::getLayerPosition(const LayerNamePtr& layer) const
{
    const char* const method = "krv::oct::SliceStackProperties::getLayerPosition";
    KRV_OCT_CHECK(!layer, method, "Layer name is null");
    for (int i = 0; i < static_cast<int>(m_nrOfLayers); ++i) {
        KRV_OCT_CHECK(!m_layerNames[i], method, QStringLiteral("Layer name %1 is null").arg(i));
        if (m_layerNames[i] == layer)
            return i;
    }
    detail::failCheck(__FILE__, method, QStringLiteral("Could not find layer with name ") + layer->getId());
}

LayerNamePtr SliceStackProperties::getLayerName(unsigned index) const
{
    const char* const method = "krv::oct::SliceStackProperties::getLayerName";
    // Has to precede the element access below. As index is unsigned, a negative value passed by
    // mistake wraps to a huge one and is caught here as well.
    KRV_OCT_CHECK(index >= m_nrOfLayers, method, "Index out of bounds");
    KRV_OCT_CHECK(!m_layerNames[static_cast<int>(index)], method,
                  "Layer name for index is null");
    return m_layerNames[static_cast<int>(index)];
}

// Compares pointers, so an equal id in another LayerName object gives false, even though
// getCostFunction would find that layer.
bool SliceStackProperties::hasLayer(const LayerNamePtr& layer) const
{
    KRV_OCT_CHECK(!layer, "krv::oct::SliceStackProperties::hasLayer",
                  "Layer name is null");
    return std::find(m_layerNames.cbegin(), m_layerNames.cend(), layer) != m_layerNames.cend();
}

int SliceStackProperties::getNrOfNodesForColumn(const LayerNamePtr& layer, unsigned slice,
                                                unsigned column) const
{
    const char* const method = "krv::oct::SliceStackProperties::getNrOfNodesForColumn";
    KRV_OCT_CHECK(!layer, method, "Layer name is null");
    const int i = getLayerPosition(layer);
    // The graph asks before it has checked the search ranges itself: an unset
    // range or a position outside it would be read out of bounds.
    const LayerMatrixPtr& top = m_searchRangeTop[i];
    const LayerMatrixPtr& bottom = m_searchRangeBottom[i];
    // Must come before the bounds check, which dereferences both matrices.
    KRV_OCT_CHECK(top.isNull() || bottom.isNull(), method,
                  QStringLiteral("Search range of layer %1 is not set").arg(layer->getId()));
    // Both matrices are tested because setSearchRange does not require them to have equal sizes.
    KRV_OCT_CHECK(slice >= top->rows() || column >= top->columns() || slice >= bottom->rows()
                      || column >= bottom->columns(),
                  method,
                  QStringLiteral("Position outside the search range of layer %1").arg(layer->getId()));
    // Bottom is exclusive, so the difference is the number of candidate rows: top 100 and bottom
    // 140 give 40, rows 100 to 139. Converting each depth to int first lets a bottom above top
    // come out negative.
    const int difference =
        static_cast<int>((*bottom)(slice, column)) - static_cast<int>((*top)(slice, column));
    // Raises small, zero and negative heights to 8: top 100 and bottom 103 give 8 rather than 3.
    // The count can thus exceed the height of the range, so it must not be used to work out
    // bottom.
    return std::max(difference, 8);
}

} // namespace krv::oct
