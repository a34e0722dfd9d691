/*
 * Makes marked symbols visible outside their shared library, even under -fvisibility=hidden.
 */
#pragma once

#define KRV_MODULES_EXPORT __attribute__((visibility("default")))
