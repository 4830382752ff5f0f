// SPDX-License-Identifier: MIT
// A driver library with a dependency that is not on the search path: it never loads.
extern "C" int tandrilDoctorStub();

extern "C" __attribute__((visibility("default"))) int tandrilDoctorNeedy() {
  return tandrilDoctorStub();
}
