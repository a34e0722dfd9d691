#include "ImageLib/Vector2.h"

namespace {

// Registered when the library loads, before any thread starts.
const int vector2dMetaTypeId = qRegisterMetaType<krv::Vector2d>("krv::Vector2d");

} // namespace
