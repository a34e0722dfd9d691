// The concrete data items are created only through the data registry, by the
// class ids of stored trees: every factory must be in the registry as soon as
// the library is loaded. They are registered here, in one place and in a
// fixed order; each factory enters the factory of its base class first.

#include "DataItems/CTData.h"
#include "DataItems/DoubleCollectionData.h"
#include "DataItems/Image2DData.h"
#include "DataItems/Image3DData.h"
#include "DataItems/ImageData.h"
#include "DataItems/IntegerCollectionData.h"
#include "DataItems/LabeledBitVolumeData.h"
#include "DataItems/LinesAsPointsCollectionsData.h"
#include "DataItems/LinesCollectionData.h"
#include "DataItems/MRIData.h"
#include "DataItems/PivotingPointData.h"
#include "DataItems/Plane3dCollectionData.h"
#include "DataItems/PointsCollectionData.h"
#include "DataItems/SurfaceData.h"
#include "DataItems/TrajectoryData.h"
#include "DataItems/TransMatrix3dCollectionData.h"
#include "DataItems/krvVideoData.h"

namespace {

int registerDataItems()
{
    createkrvVideoDataFactory();
    createCTDataFactory();
    createImage2DDataFactory();
    createImage3DDataFactory();
    createImageDataFactory();
    createLabeledBitVolumeDataFactory();
    createLinesAsPointsCollectionsDataFactory();
    createLinesCollectionDataFactory();
    createMRIDataFactory();
    createPivotingPointDataFactory();
    createTrajectoryDataFactory();
    createSurfaceDataFactory();
    krv::createPointsCollectionDataFactory();
    krv::createTransMatrix3dCollectionDataFactory();
    krv::createPlane3dCollectionDataFactory();
    krv::createIntegerCollectionDataFactory();
    krv::createDoubleCollectionDataFactory();
    return 1;
}

[[maybe_unused]] const int dataItemsRegistered = registerDataItems();

} // namespace
