/*
 * Classes marked with this macro keep default symbol visibility, so code outside their shared
 * library can link against them.
 */
#pragma once

#define KRV_GUI_TRACKING_EXPORT __attribute__((visibility("default")))
