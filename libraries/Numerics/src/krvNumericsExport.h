#pragma once

#define KRV_NUMERICS_EXPORT __attribute__((visibility("default")))
