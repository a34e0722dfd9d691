/*
 * Exports the marked symbols from the shared library, even under hidden default visibility.
 */
#pragma once

#define KRV_NAVIGATION_EXPORT __attribute__((visibility("default")))
