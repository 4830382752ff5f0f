// SPDX-License-Identifier: MIT
// The machine's facts behind a platform without devices: device nodes and their groups, the
// user's groups, a container, PoCL's cache folder, RUSTICL_ENABLE.
#include "gather.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace doctor {
namespace {

// Asks the system about the machine and the user and fills the host facts. gatherHost runs four
// steps that do not depend on each other, then reads RUSTICL_ENABLE. A failed lookup does not stop
// the gathering: it leaves a number in place of a name, an error text, or nothing. Device nodes
// and the user's groups both get their names from groupName, so one group is spelled alike in
// both.
std::string groupName(gid_t group) {
  struct group entry = {};
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  if (getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) != 0) {
    found = nullptr;
  }
  return found != nullptr ? std::string(found->gr_name) : std::to_string(group);
}

void gatherNodes(HostFacts& host) {
  glob_t found{};
  std::vector<std::string> paths;
  if (glob("/dev/dri/renderD*", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      paths.emplace_back(found.gl_pathv[i]);
    }
    // Set by the match alone: a node that this user cannot open still counts.
    host.renderNode = found.gl_pathc > 0;
  }
  globfree(&found);
  paths.emplace_back("/dev/kfd");
  for (const std::string& path : paths) {
    struct stat info = {};
    // Skips /dev/kfd where it does not exist, and whatever is not a character device.
    if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
      continue;
    }
    DeviceNode node{path, groupName(info.st_gid), ""};
    // Opening for reading and writing tests access as a driver would meet it, which mode bits
    // alone cannot tell. The descriptor is closed at once; only the error text is kept.
    int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
      node.error = std::strerror(errno);
    } else {
      close(descriptor);
    }
    host.nodes.push_back(node);
  }
}

void gatherUser(HostFacts& host) {
  struct passwd entry = {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0) {
    found = nullptr;
  }
  host.user = found != nullptr ? std::string(found->pw_name) : std::to_string(getuid());
  // The first call only counts. The extra slot keeps the size above zero for a user with no
  // supplementary groups, since a size of 0 would ask for the count again.
  std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)) + 1);
  int count = getgroups(static_cast<int>(groups.size()), groups.data());
  host.groups = groupName(getgid());
  for (int i = 0; i < count; ++i) {
    // The system may list the primary group among the supplementary ones; it already stands first.
    if (groups[static_cast<size_t>(i)] != getgid()) {
      host.groups += " " + groupName(groups[static_cast<size_t>(i)]);
    }
  }
}

void gatherEnclosures(HostFacts& host) {
  struct stat info = {};
  if (stat("/.dockerenv", &info) == 0) {
    host.enclosures.emplace_back("a Docker container (/.dockerenv)");
  }
  if (stat("/run/.containerenv", &info) == 0) {
    host.enclosures.emplace_back("a Podman container (/run/.containerenv)");
  }
  if (stat("/.flatpak-info", &info) == 0) {
    host.enclosures.emplace_back("a Flatpak sandbox (/.flatpak-info)");
  }
  std::ifstream release("/proc/sys/kernel/osrelease");
  std::string text;
  // Without this file the text stays empty and matches neither spelling.
  std::getline(release, text);
  if (text.find("microsoft") != std::string::npos || text.find("Microsoft") != std::string::npos) {
    host.enclosures.push_back("WSL (kernel " + text + ")");
  }
}

// PoCL's cache: POCL_CACHE_DIR, else XDG_CACHE_HOME/pocl, else HOME/.cache/pocl (PoCL 3.1
// creates its kcache below it, and lists no device when it cannot).
void gatherPoclCache(HostFacts& host) {
  const char* own = std::getenv("POCL_CACHE_DIR");
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // A variable set to nothing counts as unset, here and for XDG_CACHE_HOME.
  if (own != nullptr && *own != '\0') {
    host.poclCache = own;
  } else if (xdg != nullptr && *xdg != '\0') {
    host.poclCache = std::string(xdg) + "/pocl";
  } else {
    host.poclCache = std::string(home != nullptr ? home : "") + "/.cache/pocl";
  }
  // The deepest part that exists must be a folder this user can write into.
  std::string path = host.poclCache;
  struct stat info = {};
  while (!path.empty() && stat(path.c_str(), &info) != 0) {
    path.resize(std::min(path.rfind('/'), path.size()));
  }
  if (path.empty()) {
    // A missing /x is cut down to nothing, so the root stands in for it. The last stat failed, so
    // info must be filled again before its mode is read.
    path = "/";
    stat(path.c_str(), &info);
  }
  if (!S_ISDIR(info.st_mode)) {
    // A file in the folder's place would block the cache even if it were writable, so the type is
    // tested first.
    host.poclCacheProblem = path + " is not a folder";
  } else if (access(path.c_str(), W_OK | X_OK) != 0) {
    // Creating an entry in a folder takes both write and search permission.
    host.poclCacheProblem = path + ": " + std::strerror(errno);
  }
}

} // namespace

void gatherHost(Facts& facts) {
  HostFacts& host = facts.host;
  gatherNodes(host);
  gatherUser(host);
  gatherEnclosures(host);
  gatherPoclCache(host);
  const char* rusticl = std::getenv("RUSTICL_ENABLE");
  // Kept apart from the value, so that a variable set to nothing differs from one not set.
  host.rusticlEnableSet = rusticl != nullptr;
  host.rusticlEnable = rusticl != nullptr ? rusticl : "";
}

} // namespace doctor
