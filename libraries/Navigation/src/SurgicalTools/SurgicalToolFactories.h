#pragma once

#include "krvNavigationExport.h"

// Each registers the factory of its tool class once (the library does so when
// it loads) and returns 1.
KRV_NAVIGATION_EXPORT int createBurrCalibratorFactory();
KRV_NAVIGATION_EXPORT int createCArmBaseFactory();
KRV_NAVIGATION_EXPORT int createDrillGuideFactory();
KRV_NAVIGATION_EXPORT int createDrillToolFactory();
KRV_NAVIGATION_EXPORT int createDynamicReferenceFactory();
KRV_NAVIGATION_EXPORT int createPointerToolFactory();
KRV_NAVIGATION_EXPORT int createRoundBurrToolFactory();
