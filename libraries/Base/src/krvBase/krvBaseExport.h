#pragma once

#define KRV_BASE_EXPORT __attribute__((visibility("default")))

// For types defined wholly in headers whose identity must be one across all
// libraries (exception classes caught in another library than the thrower's,
// class templates with static state): default visibility merges them.
#define KRV_VISIBLE __attribute__((visibility("default")))
