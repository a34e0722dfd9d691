#pragma once

#include <QString>

class Data;

namespace krv::oct {

// The id of a new segmentation in study: "Segment_" + the local date and
// time of krv::Clock to the minute ("yyyy.MM.dd-hh:mm"), made a valid id
// (Segment_2014_05_12_14_30), then "_" and the first number from 1 to 999
// for which study has no child of that id. Empty when all 999 are taken:
// a segmentation added under a taken id would stand beside another of the
// same id in the stored file.
QString newSegmentationId(const Data& study);

} // namespace krv::oct
