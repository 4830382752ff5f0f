// SPDX-License-Identifier: MIT
// What tandril_export.h gives the shared library's own build.
#pragma once
#define TANDRIL_EXPORT __attribute__((visibility("default")))
