// SPDX-License-Identifier: MIT
// Compiled with -fno-exceptions by the package tests: tandril.h must stop the build.
#include <tandril.h>
