/*
 * Gives marked classes default symbol visibility, so that other binaries can link them.
 */
#pragma once

#define KRV_GUI_EXPORT __attribute__((visibility("default")))
