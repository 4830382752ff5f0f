// SPDX-License-Identifier: MIT
// Runs PROGRAM ARGS... as nobody where /dev/dri/renderD128 is a GPU render node that nobody
// cannot open: a real DRM character device number, mode 0660, group render (video where there is
// no render group), on a /dev of a mount namespace of its own, so that nothing of this machine's
// /dev changes. Needs root. By system calls, not mount(8), which a Debian root need not have.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "tandril-doctor-denied-node: %s: %s\n", what, std::strerror(errno));
  return 125;
}

struct Node {
  const char* path;
  mode_t mode;
  unsigned major;
  unsigned minor;
};

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tandril-doctor-denied-node PROGRAM [ARG...]\n");
    return 2;
  }
  if (unshare(CLONE_NEWNS) != 0) {
    return fail("unshare");
  }
  // The tmpfs goes on /dev's own mount, whose copy here is made private first: nothing then
  // reaches the mount namespace this began in.
  if (mount(nullptr, "/dev", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return fail("/dev private");
  }
  if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") != 0) {
    return fail("tmpfs on /dev");
  }
  // One thread: the reentrant forms would buy nothing.
  const struct group* group = getgrnam("render");       // cppcheck-suppress getgrnamCalled
  group = group != nullptr ? group : getgrnam("video"); // cppcheck-suppress getgrnamCalled
  const struct passwd* nobody = getpwnam("nobody");     // cppcheck-suppress getpwnamCalled
  if (group == nullptr || nobody == nullptr) {
    std::fprintf(stderr, "tandril-doctor-denied-node: no group render or video, or no nobody\n");
    return 125;
  }
  mode_t mask = umask(0);
  // The nodes that programs open of their own accord, then DRM's first render node (major 226,
  // render minors from 128).
  const Node nodes[] = {{"/dev/null", 0666, 1, 3},
                        {"/dev/zero", 0666, 1, 5},
                        {"/dev/random", 0666, 1, 8},
                        {"/dev/urandom", 0666, 1, 9},
                        {"/dev/dri/renderD128", 0660, 226, 128}};
  if (mkdir("/dev/dri", 0755) != 0 || symlink("/proc/self/fd", "/dev/fd") != 0) {
    return fail("/dev/dri");
  }
  for (const Node& node : nodes) {
    if (mknod(node.path, S_IFCHR | node.mode, makedev(node.major, node.minor)) != 0) {
      return fail(node.path);
    }
  }
  if (chown("/dev/dri/renderD128", 0, group->gr_gid) != 0) {
    return fail("chown");
  }
  umask(mask);
  if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
    return fail("becoming nobody");
  }
  execv(argv[1], argv + 1);
  return fail(argv[1]);
}
