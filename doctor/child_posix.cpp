// SPDX-License-Identifier: MIT
#include "child.h"

#include "facts_line.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a piece of work or a program in a forked child with two pipes, one for fact lines and one
// for standard output and error. startChild hands back a RunningChild that holds the read ends;
// finish reads both pipes, reaps the child, parses the facts and closes the descriptors, so a
// started child needs its finish even where the fork failed. Each child carries its own deadline,
// which lets several run side by side.
extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace doctor {
namespace {

constexpr size_t kOutputBound = size_t{64} * 1024;

double now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<double>(time.tv_sec) + (static_cast<double>(time.tv_nsec) / 1e9);
}

// In the child: the fact pipe on its descriptor, standard output and error into the other pipe.
void placeDescriptors(int factWrite, int outputWrite) {
  dup2(outputWrite, 1);
  dup2(outputWrite, 2);
  dup2(factWrite, kFactDescriptor);
  int devNull = open("/dev/null", O_RDONLY);
  if (devNull >= 0) {
    dup2(devNull, 0);
  }
  // Closes whatever else below 1024 came over the fork, such as the pipes' original numbers and
  // the read ends of children running beside; 0 to 3 stay.
  for (int descriptor = kFactDescriptor + 1; descriptor < 1024; ++descriptor) {
    close(descriptor);
  }
  setpgid(0, 0);
}

// Reads both pipes until both end or the deadline passes; false when it passed.
bool readPipes(int factRead, int outputRead, double deadline, std::string& facts,
               std::string& output) {
  pollfd fds[2] = {{factRead, POLLIN, 0}, {outputRead, POLLIN, 0}};
  std::string* sinks[2] = {&facts, &output};
  int open = 2;
  while (open > 0) {
    double left = deadline - now();
    if (left <= 0) {
      return false;
    }
    // Rounded up by a millisecond: with 0.4 ms left the product truncates to 0, and poll would
    // return at once, spinning until the deadline.
    int ready = poll(fds, 2, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno != EINTR) {
      return false;
    }
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      // Read even when the sink is full (16 times kOutputBound, 1 MiB): the surplus is dropped,
      // since a child blocked on a full pipe could not go on to its end.
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        fds[i].fd = -1;
        --open;
      } else if (sinks[i]->size() < kOutputBound * 16) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      }
    }
  }
  return true;
}

// Waits for the child until the deadline; kills its whole group when it passes.
void reap(pid_t pid, double deadline, bool timedOut, ChildResult& result) {
  int status = 0;
  // The pipes can close before the process ends, so its exit is polled every 10 ms up to the same
  // deadline.
  while (!timedOut) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      break;
    }
    if (now() >= deadline) {
      timedOut = true;
      break;
    }
    const timespec pause{0, 10000000};
    nanosleep(&pause, nullptr);
  }
  // Sent after a normal end too, so that helpers the child left in its group die with it. After a
  // timeout it is what lets the blocking waitpid below return.
  kill(-pid, SIGKILL);
  if (timedOut) {
    waitpid(pid, &status, 0);
    result.end = ChildEnd::TimedOut;
    return;
  }
  if (WIFSIGNALED(status)) {
    result.end = ChildEnd::Signalled;
    result.code = WTERMSIG(status);
  } else {
    result.end = ChildEnd::Exited;
    result.code = WEXITSTATUS(status);
  }
}

RunningChild startChild(const std::function<void()>& inChild, int timeoutSeconds) {
  RunningChild child;
  int factPipe[2];
  int outputPipe[2];
  if (pipe2(factPipe, O_CLOEXEC) != 0) {
    child.result.startError = std::strerror(errno);
    return child;
  }
  if (pipe2(outputPipe, O_CLOEXEC) != 0) {
    child.result.startError = std::strerror(errno);
    close(factPipe[0]);
    close(factPipe[1]);
    return child;
  }
  // Text still in stdio buffers would be copied into the child and could come out again through
  // its output pipe.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    placeDescriptors(factPipe[1], outputPipe[1]);
    restoreCrashSignals();
    inChild();
    _exit(0);
  }
  // While the parent held a write end, readPipes would never see end of file.
  close(factPipe[1]);
  close(outputPipe[1]);
  child.factRead = factPipe[0];
  child.outputRead = outputPipe[0];
  // pid stays -1 here, so finish skips reading and reaping, closes the read ends and returns
  // NotStarted with this text.
  if (pid < 0) {
    child.result.startError = std::strerror(errno);
    return child;
  }
  // Set on both sides of the fork, since either process may run first and the group must exist
  // before reap signals it.
  setpgid(pid, pid);
  child.pid = pid;
  child.deadline = now() + timeoutSeconds;
  return child;
}

ChildResult runChild(const std::function<void()>& inChild, int timeoutSeconds) {
  RunningChild child = startChild(inChild, timeoutSeconds);
  return finish(child);
}

// The environment of a program's child, built before the fork: the child only calls what is
// safe after it.
std::vector<std::string> childEnvironment(const std::vector<std::string>& set) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    for (const std::string& change : set) {
      std::string name = change.substr(0, change.find('='));
      // The = is part of the comparison, so a change of A leaves AB=1 alone. With A=2 and B in
      // set, the inherited A=1 and B=1 are dropped and only A=2 is added below.
      replaced = replaced || text.compare(0, name.size() + 1, name + "=") == 0;
    }
    if (!replaced) {
      environment.push_back(text);
    }
  }
  for (const std::string& change : set) {
    if (change.find('=') != std::string::npos) {
      environment.push_back(change);
    }
  }
  return environment;
}

} // namespace

ChildResult runForked(const std::function<void()>& work, int timeoutSeconds) {
  return runChild(work, timeoutSeconds);
}

ChildResult finish(RunningChild& child) {
  ChildResult result = child.result;
  if (child.pid > 0) {
    std::string facts;
    bool ended = readPipes(child.factRead, child.outputRead, child.deadline, facts, result.output);
    reap(child.pid, child.deadline, !ended, result);
    // Parsed however the child ended, so facts written before a crash or a hang are kept.
    splitFacts(facts, result);
    if (result.output.size() > kOutputBound) {
      result.output.resize(kOutputBound);
    }
  }
  for (int descriptor : {child.factRead, child.outputRead}) {
    if (descriptor >= 0) {
      close(descriptor);
    }
  }
  // Forgets the pid and the closed descriptors, so a second finish on the same child neither waits
  // nor closes again.
  child = RunningChild();
  return result;
}

RunningChild startProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& set, int timeoutSeconds) {
  std::vector<std::string> environment = childEnvironment(set);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  // cppcheck-suppress constVariableReference ; a const string's data() is const char*
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  return startChild(
      [&]() {
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails, which the parent sees as exit status 127, not as
        // NotStarted.
        _exit(127);
      },
      timeoutSeconds);
}

ChildResult runProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& set, int timeoutSeconds) {
  RunningChild child = startProgram(program, args, set, timeoutSeconds);
  return finish(child);
}

std::string temporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp");
}

std::string makeTemporaryFolder() {
  std::string folder = temporaryFolder() + "/tandril-doctor.XXXXXX";
  return mkdtemp(folder.data()) != nullptr ? folder : std::string();
}

void restoreCrashSignals() {
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    std::signal(signal, SIG_DFL);
  }
}

void writeFact(const std::string& key, const std::string& value) {
  std::string line = key + " " + escapeValue(value) + "\n";
  size_t done = 0;
  // write may take only part of the line; on an error the rest is dropped and the caller is not
  // told.
  while (done < line.size()) {
    ssize_t wrote = write(kFactDescriptor, line.data() + done, line.size() - done);
    if (wrote <= 0) {
      return;
    }
    done += static_cast<size_t>(wrote);
  }
}

// timeoutSeconds must be the limit the child was started with, as the result does not keep it.
std::string describeEnd(const ChildResult& result, int timeoutSeconds) {
  switch (result.end) {
  case ChildEnd::Exited:
    return "exit status " + std::to_string(result.code);
  case ChildEnd::Signalled:
    return "signal " + std::to_string(result.code) + " (" + strsignal(result.code) + ")";
  case ChildEnd::TimedOut:
    return "no answer within " + std::to_string(timeoutSeconds) + " s";
  case ChildEnd::NotStarted:
    break;
  }
  return "not started: " + result.startError;
}

} // namespace doctor
