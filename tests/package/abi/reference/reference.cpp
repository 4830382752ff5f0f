// SPDX-License-Identifier: MIT
// A shared library of the 1.0 interface (tandril.h here), every exported function defined and
// none doing anything: the types and symbols are the ABI, not what the bodies do. Built by
// abi.sh with the compiler of the library it compares, so that both descriptions come from the
// same compiler and the same libabigail.
#include "tandril.h"

FException::FException(const char* /*format*/, ...) : message(), code(0) {}
FException::FException(int64_t statusCode, const char* /*format*/, ...)
    : message(), code(statusCode) {}

const char* tandril::statusText(cl_int /*status*/) {
  return nullptr;
}

void throwStatusError(const char* prefix, cl_int status) {
  throw new FException(status, "%s", prefix);
}

Tandril::Tandril(uint32_t /*platformId*/, int32_t /*deviceId*/) {}
Tandril::~Tandril() = default;
Tandril::Tandril(Tandril&& /*other*/) noexcept {}
Tandril& Tandril::operator=(Tandril&& /*other*/) noexcept {
  return *this;
}
std::vector<std::string> Tandril::getPlatforms() {
  return {};
}
std::vector<std::string> Tandril::getDevices(uint32_t /*platformIndex*/) {
  return {};
}
void Tandril::writeMemory(uint32_t /*memId*/, const void* /*data*/, size_t /*size*/) {}
void Tandril::readMemory(uint32_t /*memId*/, void* /*data*/, size_t /*size*/) {}
void Tandril::startKernel(uint32_t /*memId*/, size_t /*globalSize*/, size_t /*localSize*/) {}
void Tandril::waitForAll() {}
void Tandril::release() {}
