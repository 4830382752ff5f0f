// SPDX-License-Identifier: MIT
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// Overlays env on this process's own variables: a value sets or replaces the name, an empty
// optional removes it. The map keeps one entry per name. With A=1 and B=2 inherited, an env of A
// without a value and B as "3" leaves just "B=3".
std::vector<std::string> mergedEnvironment(const Environment& env) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    size_t equals = text.find('=');
    if (equals != std::string::npos) {
      // The split is at the first '=', so "A=b=c" gives the name "A" and the value "b=c".
      merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  for (const auto& [name, value] : env) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> result;
  result.reserve(merged.size());
  for (const auto& [name, value] : merged) {
    result.push_back(name + "=" + value);
  }
  return result;
}

// Builds the null-terminated array that execve takes. The pointers lead into texts, which must
// outlive the result and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  // cppcheck-suppress constVariableReference ; only a string that is not const gives a char*
  for (std::string& text : texts) {
    result.push_back(text.data());
  }
  result.push_back(nullptr);
  return result;
}

// Reads both pipes to their end together, so neither child stream can fill up and block.
void drain(int outFd, int errFd, RunResult& result) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char chunk[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up arrives as POLLHUP though only POLLIN was asked for, so any event leads to a
      // read, which returns the remaining bytes or 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips an entry with a negative descriptor, so the finished stream drops out while
        // the other is still read. After EINTR the entry stays and is polled again.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// The child's standard error without the whole lines that TANDRIL_RUNTIME_WARNINGS lists, one
// a line: what a runtime is known to write there of its own accord on this machine (a root
// kind's runtime_warnings, scripts/roots/KIND.sh, says which and why). Empty or unset, nothing.
std::string withoutRuntimeWarnings(const std::string& err) {
  const char* listed = std::getenv("TANDRIL_RUNTIME_WARNINGS");
  if (listed == nullptr || *listed == '\0') {
    return err;
  }
  std::set<std::string> known;
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) {
      known.insert(line);
    }
  }
  std::string kept;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    // The comparison leaves the newline out, the copy keeps it. For "warn\nbad\n" with "warn"
    // listed, the first pass has end 4 and next 5 and drops the line; the second runs from 5 to 9
    // and keeps "bad\n".
    size_t next = end == std::string::npos ? err.size() : end + 1;
    // A line cut short, without its newline, is the child's own to the end.
    if (end == std::string::npos || known.count(err.substr(start, end - start)) == 0) {
      kept.append(err, start, next - start);
    }
    start = next;
  }
  return kept;
}

} // namespace

RunResult runProgram(const std::string& program, const std::string& workDir, const Environment& env,
                     const std::vector<std::string>& args, Output output) {
  // The strings and pointer arrays are made before the fork, so the child need not allocate
  // between fork and execve.
  std::vector<std::string> envTexts = mergedEnvironment(env);
  std::vector<std::string> argTexts{program};
  argTexts.insert(argTexts.end(), args.begin(), args.end());
  std::vector<char*> envp = pointers(envTexts);
  std::vector<char*> argv = pointers(argTexts);

  int outPipe[2];
  int errPipe[2];
  // dup2 clears close-on-exec on its copy, so the program keeps its standard streams while the
  // original pipe ends vanish at execve.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // With no reader left from the start, every write of the child fails.
  int readerless[2] = {-1, -1};
  if (output == Output::ClosedPipe) {
    if (pipe2(readerless, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    close(readerless[0]);
  }
  pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    dup2(output == Output::ClosedPipe ? readerless[1] : outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull < 0 || dup2(devNull, STDIN_FILENO) < 0 || chdir(workDir.c_str()) != 0) {
      // _exit skips the exit handlers and stdio buffers copied from the parent. The caller sees
      // 126 for a failed set-up and 127 for a failed execve as ordinary exit statuses.
      _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent holds a write end, the pipe never reports its end and drain would not return.
  close(outPipe[1]);
  close(errPipe[1]);
  if (readerless[1] >= 0) {
    close(readerless[1]);
  }
  RunResult result;
  // Draining comes before waitpid: a child blocked on a full pipe would never exit.
  drain(outPipe[0], errPipe[0], result);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitedNormally = WIFEXITED(status);
  // A child ended by a signal has no exit status and gets -1.
  result.exitStatus = result.exitedNormally ? WEXITSTATUS(status) : -1;
  result.err = withoutRuntimeWarnings(result.err);
  return result;
}

RunResult runDemo(const std::string& workDir, const Environment& env,
                  const std::vector<std::string>& args) {
  return runProgram(TANDRIL_DEMO_PATH, workDir, env, args);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tandril-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real directory name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  dirPath = pattern;
}

TempDir::~TempDir() {
  // With an error_code remove_all reports a failed removal instead of throwing, which in a
  // destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(dirPath, ignored);
}

std::string TempDir::writeFile(const std::string& name, const std::string& text) const {
  std::string filePath = dirPath + "/" + name;
  ::writeFile(filePath, text);
  return filePath;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // A failed open ends here too, since writing to a failed stream does nothing.
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::string projectKernel() {
  return readFile(TANDRIL_KERNEL_PATH);
}

std::string poclCache(const TempDir& dir) {
  const char* shared = std::getenv("TANDRIL_TEST_POCL_CACHE");
  // Only the path is chosen here; no directory is created.
  return shared != nullptr && *shared != '\0' ? shared : dir.path() + "/cache";
}

std::string writeVendors(const TempDir& dir, const std::string& name,
                         const std::vector<std::string>& libraries) {
  std::string vendors = dir.path() + "/" + name;
  // An existing directory of that name is accepted, and its other files stay.
  std::filesystem::create_directory(vendors);
  // The loader reads the files in name order; the index keeps the given order.
  for (size_t i = 0; i < libraries.size(); ++i) {
    writeFile(vendors + "/" + std::to_string(i) + ".icd", libraries[i] + "\n");
  }
  return vendors;
}
