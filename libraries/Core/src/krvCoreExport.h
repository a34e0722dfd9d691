/*
 * Gives marked declarations default visibility, so that a shared library exports them.
 */
#pragma once

#define KRV_CORE_EXPORT __attribute__((visibility("default")))
