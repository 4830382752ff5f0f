// SPDX-License-Identifier: MIT
#include "state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace tp {
namespace {

// Indexed by the numeric value of Kind, so the order must match that enum.
const char* const kKindNames[] = {"platform", "device", "context", "queue",
                                  "program",  "mem",    "kernel",  "event"};

std::string vformat(const char* format, va_list args) TP_PRINTF(1, 0);

std::string vformat(const char* format, va_list args) {
  // The first vsnprintf measures and uses up its list, so it runs on a copy and args stays fresh
  // for the second.
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) {
    return std::string();
  }
  // The length leaves out the closing zero that vsnprintf writes: "ab" measures 2, needs 3 and is
  // cut back to 2.
  std::string out(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(length));
  return out;
}

// The whole file, and the descriptor it was read through: -1 when it cannot be opened.
std::string readWholeFile(const char* path, int& descriptor) {
  descriptor = -1;
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    return "";
  }
  // Taken before fclose ends the stream; afterwards it is just a number for the report and a sign
  // that the open worked.
  descriptor = fileno(in);
  std::string text;
  char chunk[4096];
  // A short read met the end or an error: the stream is not read again after either.
  size_t got = 0;
  do {
    got = std::fread(chunk, 1, sizeof chunk, in);
    text.append(chunk, got);
  } while (got == sizeof chunk);
  std::fclose(in);
  return text;
}

} // namespace

std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = vformat(format, args);
  va_end(args);
  return out;
}

State& State::get() {
  // Never deleted, so calls made while other static objects are destroyed at exit still find it.
  // The constructor must not call get(), as it runs inside this initialisation.
  static auto* state = new State();
  return *state;
}

State::State() {
  if (const char* report = std::getenv("TANDRIL_TESTPLATFORM_REPORT")) {
    reportPath = report;
  }
  // Stays in force when no file is named or the file cannot be read.
  scenario = defaultScenario();
  if (const char* path = std::getenv("TANDRIL_TESTPLATFORM_SCENARIO");
      (path != nullptr) && (*path != 0)) {
    std::string text = readWholeFile(path, scenarioDescriptor);
    std::string why;
    // Tests the descriptor, not the text, because an empty file is readable and a valid scenario.
    if (scenarioDescriptor < 0) {
      error(std::string("cannot read scenario file ") + path);
    } else if (!parseScenario(text, true, scenario, why)) {
      error(why);
    }
  }

  // Handles are built in scenario order: platforms[p] and devices[p][d] stand for the scenario
  // entries at the same positions. Device labels show both indexes, so device#0.1 is the second
  // device of the first platform.
  for (size_t p = 0; p < scenario.platforms.size(); ++p) {
    auto* platform = create<_cl_platform_id>(Kind::Platform);
    platform->index = p;
    platforms.push_back(platform);
    devices.emplace_back();
    for (size_t d = 0; d < scenario.platforms[p].devices.size(); ++d) {
      auto* device = create<_cl_device_id>(Kind::Device);
      device->platform = platform;
      device->index = d;
      std::string text = formatText("device#%zu.%zu", p, d);
      std::snprintf(device->header.label, sizeof device->header.label, "%s", text.c_str());
      devices.back().push_back(device);
    }
  }
}

void State::setLabel(Header* header, Kind kind) {
  uint32_t serial = serials[static_cast<int>(kind)]++;
  // Platforms are numbered from 0 like the loader's list; the rest from 1 in creation order.
  std::snprintf(header->label, sizeof header->label, "%s#%u", kKindNames[static_cast<int>(kind)],
                kind == Kind::Platform ? serial : serial + 1);
}

std::string State::label(const void* handle) const {
  if (handle == nullptr) {
    return "NULL";
  }
  // Looking the pointer up first means a foreign one is printed but never read as a Header.
  if (known.count(handle) == 0) {
    return formatText("unknown(%p)", handle);
  }
  return static_cast<const Header*>(handle)->label;
}

void State::issue(Counter counter, const std::string& line) {
  ++(counters.*counter);
  lines.push_back(line);
}

void State::error(const std::string& text) {
  issue(&Counters::errors, "error " + text);
  std::fprintf(stderr, "tandril-testplatform: %s\n", text.c_str());
}

// Answers the header only for a known, live handle of the expected kind. The lookup must come
// before the header is read; NULL is refused without a report line.
Header* State::use(const char* function, const void* handle, Kind kind) {
  if (handle == nullptr) {
    return nullptr;
  }
  if (known.count(handle) == 0) {
    issue(&Counters::unknownHandles, formatText("unknown-handle %s %p", function, handle));
    return nullptr;
  }
  auto* header = static_cast<Header*>(const_cast<void*>(handle));
  if (header->kind != kind) {
    issue(&Counters::unknownHandles, formatText("wrong-kind %s %s expected %s", function,
                                                header->label, kKindNames[static_cast<int>(kind)]));
    return nullptr;
  }
  if (!header->live) {
    issue(&Counters::usesAfterRelease,
          formatText("use-after-release %s %s", function, header->label));
    return nullptr;
  }
  return header;
}

bool State::retain(const char* function, const void* handle, Kind kind, cl_int& status) {
  Header* header = use(function, handle, kind);
  if (header == nullptr) {
    return false;
  }
  ++header->refs;
  status = CL_SUCCESS;
  return true;
}

// Answers true when the last reference goes, not on plain success. With two references the first
// call gives false and the second true, both with CL_SUCCESS; a third is logged as a double
// release and leaves status alone.
bool State::release(const char* function, const void* handle, Kind kind, cl_int& status) {
  // Checked ahead of use(), which would log the same handle as a use after release.
  if (handle != nullptr && known.count(handle) != 0) {
    auto* header = static_cast<Header*>(const_cast<void*>(handle));
    if (header->kind == kind && !header->live) {
      issue(&Counters::doubleReleases, formatText("double-release %s %s", function, header->label));
      return false;
    }
  }
  Header* header = use(function, handle, kind);
  if (header == nullptr) {
    return false;
  }
  status = CL_SUCCESS;
  if (--header->refs > 0) {
    return false;
  }
  // The handle stays in known, which is how later misuse is recognised.
  header->live = false;
  return true;
}

bool State::configure(const std::string& text, std::string& why) {
  // Parsing into a fresh scenario keeps the old one whole when the text is bad.
  Scenario fresh;
  if (!parseScenario(text, false, fresh, why)) {
    return false;
  }
  // Replaces the whole behaviour, so settings the text omits return to their defaults; platforms
  // stay because handles refer to them by index. Clearing the counts makes rules number calls from
  // 1 again.
  scenario.behaviour = fresh.behaviour;
  callCounts.clear();
  lines.emplace_back("configure");
  return true;
}

void State::openHeldFile() {
  if (scenario.heldFile.empty() || heldOpened) {
    return;
  }
  // Set before the open so that a failure is reported once, not on every later call.
  heldOpened = true;
  heldDescriptor = open(scenario.heldFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (heldDescriptor < 0) {
    error("cannot open held file " + scenario.heldFile);
  }
}

size_t State::liveObjects() const {
  size_t count = 0;
  for (const Header* header : objects) {
    if (header->live && header->kind != Kind::Platform && header->kind != Kind::Device) {
      ++count;
    }
  }
  return count;
}

bool State::writeReport(const std::string& path) const {
  FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) {
    return false;
  }
  std::fputs("tandril-testplatform report\n", out);
  if (!layerInitialised) {
    std::fputs("layer off: clGetPlatformIDs is answered by the loader and not seen here\n", out);
  }
  if (scenarioDescriptor >= 0) {
    std::fprintf(out, "file scenario fd=%d\n", scenarioDescriptor);
  }
  struct stat held = {};
  if (heldDescriptor >= 0 && fstat(heldDescriptor, &held) == 0) {
    // Whatever it holds was written by someone else: the platform writes nothing into it.
    std::fprintf(out, "file held fd=%d size=%lld\n", heldDescriptor,
                 static_cast<long long>(held.st_size));
  }
  for (const std::string& line : lines) {
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
  }
  size_t live = 0;
  for (const Header* header : objects) {
    if (!header->live || header->kind == Kind::Platform || header->kind == Kind::Device) {
      continue;
    }
    std::fprintf(out, "live %s refs=%u\n", header->label, header->refs);
    ++live;
  }
  std::fprintf(out,
               "end calls=%llu live=%zu double-releases=%llu uses-after-release=%llu "
               "unknown-handles=%llu unsupported=%llu errors=%llu\n",
               static_cast<unsigned long long>(counters.calls), live,
               static_cast<unsigned long long>(counters.doubleReleases),
               static_cast<unsigned long long>(counters.usesAfterRelease),
               static_cast<unsigned long long>(counters.unknownHandles),
               static_cast<unsigned long long>(counters.unsupported),
               static_cast<unsigned long long>(counters.errors));
  // Buffered text may reach the file only at close, so a write failure can first show here.
  return std::fclose(out) == 0;
}

Call::Call(const char* function, const char* format, ...)
    : lock(State::get().mutex), name(function) {
  va_list args;
  va_start(args, format);
  start(true, format, args);
  va_end(args);
}

Call::Call(Origin origin, const char* function, const char* format, ...)
    : lock(State::get().mutex), name(function) {
  va_list args;
  va_start(args, format);
  start(origin == Origin::Program, format, args);
  va_end(args);
}

void Call::start(bool counted, const char* format, va_list args) {
  std::string arguments = vformat(format, args);
  text = std::string(counted ? "call " : "loader ") + name;
  if (!arguments.empty()) {
    text += " " + arguments;
  }
  // Loader calls get a line but no count, so they neither shift call numbers nor trigger rules.
  if (!counted) {
    return;
  }
  State& state = State::get();
  state.openHeldFile();
  ++state.counters.calls;
  uint64_t number = ++state.callCounts[name];
  bool throwsBadAlloc = false;
  // The last matching rule wins: with "3+" giving -5 followed by "4" giving -6, calls 3, 4 and 5
  // get -5, -6 and -5.
  for (const FaultRule& rule : state.scenario.behaviour.faults) {
    if (rule.function == name && (number == rule.call || (rule.fromOn && number > rule.call))) {
      injected = rule.status;
      throwsBadAlloc = rule.throwsBadAlloc;
    }
  }
  if (throwsBadAlloc) {
    // A constructor that throws gets no destructor run, so the line must be finished here.
    finish("-> throw std::bad_alloc fault");
    throw std::bad_alloc();
  }
  if (injected) {
    extra = " fault";
  }
  for (const ExitRule& rule : state.scenario.behaviour.exits) {
    if (rule.function == name && number == rule.call) {
      endProcess(rule.status);
    }
  }
}

void Call::endProcess(int exitStatus) {
  // _exit skips destructors, so the line is recorded now, before the report is written.
  finish("-> exit " + std::to_string(exitStatus));
  const State& state = State::get();
  // The report is the platform's own file: it is written, but nothing of the program's is.
  if (!state.reportPath.empty()) {
    state.writeReport(state.reportPath);
  }
  _exit(exitStatus);
}

Call::~Call() {
  if (!done) {
    finish("-> (no result)");
  }
}

// Must come before status(): finish() joins extra to the line once, and later notes are not added.
void Call::note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  extra += " " + vformat(format, args);
  va_end(args);
}

cl_int Call::status(cl_int value) {
  finish("-> " + std::to_string(value));
  return value;
}

void Call::finish(const std::string& result) {
  // Keeps the destructor from adding a second line. Lines stand in the order in which calls
  // finish, in the form "call NAME ARGUMENTS -> 0" plus any notes.
  done = true;
  State::get().lines.push_back(text + " " + result + extra);
}

} // namespace tp
