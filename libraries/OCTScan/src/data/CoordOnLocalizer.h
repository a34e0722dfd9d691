#pragma once

#include "ImageLib/Vector2.h"

// A position on the localizer image in millimetres, y pointing down the
// image: the type of A-scan positions and of the fovea. It travels through
// signals under this name.
using CoordOnLocalizer = krv::Vector2<double>;
