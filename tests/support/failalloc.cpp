// SPDX-License-Identifier: MIT
// A preloaded allocator that fails one chosen heap allocation of the program under test, for
// proving that every allocation point of the program's own code survives exhaustion.
//
//   TANDRIL_ALLOCATION_REPORT=PATH  writes "allocations N" and "live M" to PATH at exit: the number
//                                   of the program's allocations, and how many of its blocks
//                                   were never freed
//   TANDRIL_FAIL_ALLOCATION=N       the N-th of them (counted from 1) returns NULL
//
// An allocation is the program's when the innermost caller outside the C and C++ runtime
// libraries is the executable itself: operator new, std::string and stdio reach malloc through
// those libraries, while the OpenCL loader's and the driver's own allocations are left alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// glibc's own allocator, under the names it exports for allocators that wrap it.
// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t nmemb, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void __libc_free(void* ptr);
}
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)

namespace {

struct Range {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  bool holds(uintptr_t address) const { return address >= begin && address < end; }
};

constexpr int kMaxSkipped = 8;
// The program's own blocks live at once; a run holds a few dozen.
constexpr size_t kMaxLive = 4096;

Range program;
Range skipped[kMaxSkipped];
int skippedCount = 0;
bool ready = false;
uint64_t failAt = 0;
const char* reportPath = nullptr;
std::atomic<uint64_t> counted{0};
// The program's blocks not yet freed: a plain table, since the heap cannot be used to keep it.
void* live[kMaxLive];
size_t liveEnd = 0;
bool liveOverflow = false;
std::atomic_flag liveLock = ATOMIC_FLAG_INIT;
// Allocations made while an allocation is being classified are the injector's own.
__attribute__((tls_model("initial-exec"))) thread_local bool classifying = false;

Range rangeOf(const dl_phdr_info* info) {
  Range range{UINTPTR_MAX, 0};
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& header = info->dlpi_phdr[i];
    if (header.p_type == PT_LOAD) {
      uintptr_t begin = info->dlpi_addr + header.p_vaddr;
      range.begin = begin < range.begin ? begin : range.begin;
      range.end = begin + header.p_memsz > range.end ? begin + header.p_memsz : range.end;
    }
  }
  return range;
}

bool isRuntimeLibrary(const char* path) {
  static const char* const kNames[] = {"/libc.so", "/libstdc++.so", "/libgcc_s.so", "/libm.so"};
  return std::any_of(std::begin(kNames), std::end(kNames),
                     [path](const char* name) { return std::strstr(path, name) != nullptr; });
}

// cppcheck-suppress constParameterCallback ; the callback type dl_iterate_phdr takes
int collectRange(dl_phdr_info* info, size_t /*size*/, void* self) {
  Range range = rangeOf(info);
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') {
    // The first object without a name is the executable; the vDSO has a name or no code of ours.
    if (program.end == 0) {
      program = range;
    }
  } else if ((isRuntimeLibrary(info->dlpi_name) ||
              range.holds(reinterpret_cast<uintptr_t>(self))) &&
             skippedCount < kMaxSkipped) {
    skipped[skippedCount++] = range;
  }
  return 0;
}

enum class Owner { Unknown, Program, Other };

_Unwind_Reason_Code classifyFrame(_Unwind_Context* context, void* result) {
  auto& owner = *static_cast<Owner*>(result);
  // A return address points after its call; the call itself may be the last byte of a function.
  uintptr_t address = _Unwind_GetIP(context) - 1;
  for (int i = 0; i < skippedCount; ++i) {
    if (skipped[i].holds(address)) {
      return _URC_NO_REASON;
    }
  }
  owner = program.holds(address) ? Owner::Program : Owner::Other;
  return _URC_END_OF_STACK;
}

bool isProgramAllocation() {
  Owner owner = Owner::Unknown;
  _Unwind_Backtrace(classifyFrame, &owner);
  return owner == Owner::Program;
}

enum class Verdict { Other, Program, Fail };

// Whether this allocation is the program's, and whether it is to fail.
Verdict judge() {
  if (!ready || classifying) {
    return Verdict::Other;
  }
  classifying = true;
  Verdict verdict = Verdict::Other;
  if (isProgramAllocation()) {
    verdict = ++counted == failAt ? Verdict::Fail : Verdict::Program;
  }
  classifying = false;
  return verdict;
}

class LiveLock {
public:
  LiveLock() {
    while (liveLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~LiveLock() { liveLock.clear(std::memory_order_release); }
  LiveLock(const LiveLock&) = delete;
  LiveLock& operator=(const LiveLock&) = delete;
};

void track(void* block) {
  if (block == nullptr) {
    return;
  }
  LiveLock lock;
  for (size_t i = 0; i < liveEnd; ++i) {
    if (live[i] == nullptr) {
      live[i] = block;
      return;
    }
  }
  if (liveEnd == kMaxLive) {
    liveOverflow = true;
    return;
  }
  live[liveEnd++] = block;
}

void forget(const void* block) {
  if (block == nullptr) {
    return;
  }
  LiveLock lock;
  for (size_t i = 0; i < liveEnd; ++i) {
    if (live[i] == block) {
      live[i] = nullptr;
      return;
    }
  }
}

size_t liveBlocks() {
  LiveLock lock;
  return static_cast<size_t>(
      std::count_if(live, live + liveEnd, [](const void* block) { return block != nullptr; }));
}

__attribute__((constructor)) void start() {
  classifying = true;
  dl_iterate_phdr(collectRange, reinterpret_cast<void*>(&start));
  // The unwinder loads and allocates on its first use: let that happen now, uncounted.
  Owner owner = Owner::Unknown;
  _Unwind_Backtrace(classifyFrame, &owner);
  if (const char* n = std::getenv("TANDRIL_FAIL_ALLOCATION")) {
    failAt = std::strtoull(n, nullptr, 10);
  }
  reportPath = std::getenv("TANDRIL_ALLOCATION_REPORT");
  ready = true;
  classifying = false;
}

// Run last, after the program's own clean-up and static destructors: what it still holds then,
// it never frees.
__attribute__((destructor)) void finish() {
  ready = false;
  if (reportPath == nullptr) {
    return;
  }
  char liveText[24] = "unknown";
  if (!liveOverflow) {
    std::snprintf(liveText, sizeof liveText, "%zu", liveBlocks());
  }
  char text[64];
  int length = std::snprintf(text, sizeof text, "allocations %llu\nlive %s\n",
                             static_cast<unsigned long long>(counted.load()), liveText);
  int file = open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file >= 0) {
    ssize_t written = write(file, text, static_cast<size_t>(length));
    static_cast<void>(written);
    close(file);
  }
}

} // namespace

extern "C" {

void* malloc(size_t size) {
  Verdict verdict = judge();
  if (verdict == Verdict::Fail) {
    return nullptr;
  }
  void* block = __libc_malloc(size);
  if (verdict == Verdict::Program) {
    track(block);
  }
  return block;
}

void* calloc(size_t nmemb, size_t size) {
  Verdict verdict = judge();
  if (verdict == Verdict::Fail) {
    return nullptr;
  }
  void* block = __libc_calloc(nmemb, size);
  if (verdict == Verdict::Program) {
    track(block);
  }
  return block;
}

void* realloc(void* ptr, size_t size) {
  Verdict verdict = judge();
  if (verdict == Verdict::Fail) {
    return nullptr;
  }
  void* block = __libc_realloc(ptr, size);
  if (block != nullptr || size == 0) {
    forget(ptr);
  }
  if (verdict == Verdict::Program) {
    track(block);
  }
  return block;
}

void free(void* ptr) {
  forget(ptr);
  __libc_free(ptr);
}

} // extern "C"
