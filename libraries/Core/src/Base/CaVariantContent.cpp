#include "Base/CaVariantContent.h"

CaVariantContent::~CaVariantContent() = default;
