/*
 * Gives marked symbols default visibility, so other binaries can link them.
 */
#pragma once

#define KRV_PLUGINS_EXPORT __attribute__((visibility("default")))
