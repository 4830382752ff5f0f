// SPDX-License-Identifier: MIT
// A library that the needy driver links and that the dynamic loader cannot find at run time.
extern "C" __attribute__((visibility("default"))) int tandrilDoctorStub() {
  return 1;
}
