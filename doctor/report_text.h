// SPDX-License-Identifier: MIT
// The report as text, one section at a time: a line per check with its mark, the facts indented
// under it, each cause with its remedy on a line of its own.
#pragma once

#include "facts.h"

namespace doctor {

void printHeading();
void printLoader(const Facts& facts);
void printDrivers(const Facts& facts);
void printListing(const Facts& facts);
void printProof(const Facts& facts, size_t index);
void printVerdict(const Facts& facts);

} // namespace doctor
