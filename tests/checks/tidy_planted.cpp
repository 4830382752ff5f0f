// SPDX-License-Identifier: MIT
// Planted faults, one of each family that .clang-tidy draws from, each under a line naming the
// check that must report it as an error. tests/checks/tidy_config.sh (in lint.tidy) runs
// clang-tidy on this file with the project's .clang-tidy, so that a check dropped from the list,
// or findings no longer made errors, fail lint.tidy. No target builds it.
#include <cstddef>
#include <string>
#include <utility>

std::string useAfterMove() {
  std::string text = "planted";
  std::string other = std::move(text);
  // planted: bugprone-use-after-move
  return text + other;
}

int nullDereference() {
  int* pointer = nullptr;
  // planted: clang-analyzer-core.NullDereference
  return *pointer;
}

int* zeroPointer() {
  // planted: modernize-use-nullptr
  int* pointer = 0;
  return pointer;
}

// planted: performance-unnecessary-value-param
std::size_t copiedParameter(std::string text) {
  return text.size();
}

int unbraced(int value) {
  // planted: readability-braces-around-statements
  if (value > 1)
    return value;
  return 1;
}

int wrongCase() {
  // planted: readability-identifier-naming
  int Wrong_case = 2;
  return Wrong_case;
}
