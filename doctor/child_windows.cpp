// SPDX-License-Identifier: MIT
// Children on Windows: CreateProcess with the facts on an inherited pipe, standard output and error
// on another, both read until the child ends or its limit passes, then TerminateProcess.
#include "child.h"

#include "facts_line.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace doctor {
namespace {

constexpr size_t kOutputBound = size_t{64} * 1024;
// The exit status given to a child ended at its limit.
constexpr UINT kKilledStatus = 255;

double now() {
  return static_cast<double>(GetTickCount64()) / 1000.0;
}

// One argument as the C runtime's parser reads it back: quoted where it holds a blank or a
// quote, its backslashes doubled only before a quote.
std::string quoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? (backslashes * 2) + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

bool sameName(const std::string& entry, const std::string& name) {
  return entry.size() > name.size() && entry[name.size()] == '=' &&
         _strnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
}

// This process's environment with the changes, as the block CreateProcess takes.
std::string environmentBlock(const std::vector<std::string>& set) {
  std::string block;
  char* strings = GetEnvironmentStringsA();
  for (const char* entry = strings; entry != nullptr && *entry != '\0';
       entry += std::strlen(entry) + 1) {
    bool replaced = false;
    for (const std::string& change : set) {
      replaced = replaced || sameName(entry, change.substr(0, change.find('=')));
    }
    if (!replaced) {
      block.append(entry).push_back('\0');
    }
  }
  FreeEnvironmentStringsA(strings);
  for (const std::string& change : set) {
    if (change.find('=') != std::string::npos) {
      block.append(change).push_back('\0');
    }
  }
  block.push_back('\0');
  return block;
}

// Appends what the pipe holds now; false once its writers are gone and it is empty.
bool drain(HANDLE pipe, std::string& sink) {
  DWORD available = 0;
  if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == 0) {
    return false;
  }
  while (available > 0) {
    char buffer[4096];
    DWORD got = 0;
    if (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) == 0 || got == 0) {
      return false;
    }
    if (sink.size() < kOutputBound * 16) {
      sink.append(buffer, got);
    }
    available = available > got ? available - got : 0;
  }
  return true;
}

void closeHandle(void*& handle) {
  if (handle != nullptr) {
    CloseHandle(handle);
    handle = nullptr;
  }
}

std::string exceptionName(unsigned code) {
  switch (code) {
  case 0xC0000005U:
    return "access violation";
  case 0xC000001DU:
    return "illegal instruction";
  case 0xC0000094U:
    return "integer division by zero";
  case 0xC00000FDU:
    return "stack overflow";
  case 0xC0000135U:
    return "a DLL it needs is not found";
  case 0xC000007BU:
    return "a DLL it needs is for another machine";
  case 0xC0000139U:
    return "an entry point it needs is not found";
  case 0xC0000409U:
    return "stack buffer overrun";
  default:
    break;
  }
  return "an exception";
}

// Creates the process with only the given handles inherited: the doctor's own standard streams,
// and the pipes of the probes running beside, stay out of it and of whatever it starts (Wine's
// debugger after a crash), which would otherwise hold them open.
BOOL createWithOnly(const std::string& program, std::string& commandLine, std::string& environment,
                    STARTUPINFOA startup, std::vector<HANDLE> handles,
                    PROCESS_INFORMATION& started) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (InitializeProcThreadAttributeList(attributes, 1, 0, &size) == 0) {
    return FALSE;
  }
  STARTUPINFOEXA extended{};
  extended.StartupInfo = startup;
  extended.StartupInfo.cb = sizeof extended;
  extended.lpAttributeList = attributes;
  BOOL made =
      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                handles.size() * sizeof(HANDLE), nullptr, nullptr);
  if (made != 0) {
    made = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, environment.data(),
                          nullptr, &extended.StartupInfo, &started);
  }
  DeleteProcThreadAttributeList(attributes);
  return made;
}

} // namespace

std::string systemWords(unsigned long code) {
  char* text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = length > 0 && text != nullptr ? std::string(text, length) : "";
  LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) {
    words.pop_back();
  }
  return words.empty() ? "error " + std::to_string(code) : words;
}

RunningChild startProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& set, int timeoutSeconds) {
  RunningChild child;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE factRead = nullptr;
  HANDLE factWrite = nullptr;
  HANDLE outputRead = nullptr;
  HANDLE outputWrite = nullptr;
  if (CreatePipe(&factRead, &factWrite, &inherited, 0) == 0 ||
      CreatePipe(&outputRead, &outputWrite, &inherited, 0) == 0) {
    child.result.startError = systemWords(GetLastError());
    for (HANDLE handle : {factRead, factWrite}) {
      if (handle != nullptr) {
        CloseHandle(handle);
      }
    }
    return child;
  }
  SetHandleInformation(factRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr);

  std::string commandLine = quoteArgument(program);
  for (const std::string& arg : args) {
    commandLine += " " + quoteArgument(arg);
  }
  std::vector<std::string> changes = set;
  changes.push_back(std::string(kFactHandleVariable) + "=" +
                    std::to_string(reinterpret_cast<uintptr_t>(factWrite)));
  std::string environment = environmentBlock(changes);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outputWrite;
  startup.hStdError = outputWrite;
  std::vector<HANDLE> handles{factWrite, outputWrite};
  if (input != INVALID_HANDLE_VALUE) {
    handles.push_back(input);
  }
  PROCESS_INFORMATION started{};
  std::fflush(nullptr);
  BOOL made = createWithOnly(program, commandLine, environment, startup, handles, started);
  DWORD why = GetLastError();
  for (HANDLE handle : {factWrite, outputWrite, input}) {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
      CloseHandle(handle);
    }
  }
  child.factRead = factRead;
  child.outputRead = outputRead;
  if (made == 0) {
    child.result.startError = systemWords(why);
    return child;
  }
  CloseHandle(started.hThread);
  child.process = started.hProcess;
  child.deadline = now() + timeoutSeconds;
  return child;
}

namespace {

// Reads both pipes until the process has ended and they are empty; false when the deadline
// passed first. Not until their writers are gone: a process the child started (Wine starts its
// explorer.exe so) may hold them open long after.
bool readPipes(const RunningChild& child, std::string& facts, std::string& output) {
  bool factsOpen = true;
  bool outputOpen = true;
  // Anonymous pipes have no waiting on two at once: both are looked at between short waits for
  // the process.
  while (true) {
    bool ended = WaitForSingleObject(child.process, 0) == WAIT_OBJECT_0;
    factsOpen = factsOpen && drain(child.factRead, facts);
    outputOpen = outputOpen && drain(child.outputRead, output);
    if (ended || (!factsOpen && !outputOpen)) {
      return true;
    }
    if (now() >= child.deadline) {
      return false;
    }
    WaitForSingleObject(child.process, 5);
  }
}

} // namespace

ChildResult finish(RunningChild& child) {
  ChildResult result = child.result;
  if (child.process != nullptr) {
    std::string facts;
    bool timedOut = !readPipes(child, facts, result.output);
    double left = child.deadline - now();
    if (!timedOut &&
        WaitForSingleObject(child.process, left > 0 ? static_cast<DWORD>(left * 1000) + 1 : 0) !=
            WAIT_OBJECT_0) {
      timedOut = true;
    }
    DWORD status = 0;
    if (timedOut) {
      TerminateProcess(child.process, kKilledStatus);
      WaitForSingleObject(child.process, INFINITE);
      result.end = ChildEnd::TimedOut;
    } else {
      GetExitCodeProcess(child.process, &status);
      // An exit status with the error severity is the exception the process died of.
      result.end = status >= 0xC0000000U ? ChildEnd::Signalled : ChildEnd::Exited;
      result.code = static_cast<int>(status);
    }
    splitFacts(facts, result);
    if (result.output.size() > kOutputBound) {
      result.output.resize(kOutputBound);
    }
  }
  closeHandle(child.process);
  closeHandle(child.factRead);
  closeHandle(child.outputRead);
  child = RunningChild();
  return result;
}

ChildResult runProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& set, int timeoutSeconds) {
  RunningChild child = startProgram(program, args, set, timeoutSeconds);
  return finish(child);
}

std::string temporaryFolder() {
  char path[MAX_PATH + 1] = {};
  DWORD length = GetTempPathA(sizeof path, path);
  std::string folder = length > 0 && length < sizeof path ? std::string(path, length) : ".";
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) {
    folder.pop_back();
  }
  return folder;
}

std::string makeTemporaryFolder() {
  std::string base =
      temporaryFolder() + "\\tandril-doctor." + std::to_string(GetCurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string folder = base + "." + std::to_string(attempt);
    if (CreateDirectoryA(folder.c_str(), nullptr) != 0) {
      return folder;
    }
  }
  return "";
}

void restoreCrashSignals() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

void writeFact(const std::string& key, const std::string& value) {
  static HANDLE pipe = []() {
    const char* text = std::getenv(kFactHandleVariable);
    // The handle's value crosses into this process as a number.
    return text != nullptr ? reinterpret_cast<HANDLE>( // NOLINT(performance-no-int-to-ptr)
                                 static_cast<uintptr_t>(std::strtoull(text, nullptr, 10)))
                           : nullptr;
  }();
  if (pipe == nullptr) {
    return;
  }
  std::string line = key + " " + escapeValue(value) + "\n";
  size_t done = 0;
  while (done < line.size()) {
    DWORD wrote = 0;
    if (WriteFile(pipe, line.data() + done, static_cast<DWORD>(line.size() - done), &wrote,
                  nullptr) == 0 ||
        wrote == 0) {
      return;
    }
    done += wrote;
  }
}

std::string describeEnd(const ChildResult& result, int timeoutSeconds) {
  switch (result.end) {
  case ChildEnd::Exited:
    return "exit status " + std::to_string(result.code);
  case ChildEnd::Signalled: {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result.code));
    return std::string("exception ") + code + " (" +
           exceptionName(static_cast<unsigned>(result.code)) + ")";
  }
  case ChildEnd::TimedOut:
    return "no answer within " + std::to_string(timeoutSeconds) + " s";
  case ChildEnd::NotStarted:
    break;
  }
  return "not started: " + result.startError;
}

} // namespace doctor
