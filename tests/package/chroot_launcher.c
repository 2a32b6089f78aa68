// Starts a program inside a folder that holds nothing but glibc's files and
// the program's own folder, as the tests' launcher (KEYCAM_TEST_LAUNCHER):
//
//   KEYCAM_CHROOT_ROOT=<root> chroot_launcher <root>/<path in the root> [argument...]
//
// In a mount namespace of its own, so that nothing outlives the program, it
// mounts /proc (every Linux system has it; keycam finds its folder through
// /proc/self/exe) and binds the device nodes FFmpeg and OpenSSL open
// (/dev/null, /dev/zero, /dev/random, /dev/urandom) onto the empty files that
// stand for them in the root. Then it enters the root and becomes the program,
// with the same arguments and environment. Needs root (CAP_SYS_ADMIN,
// CAP_SYS_CHROOT). Exit status 127 with a message when it cannot.
#define _GNU_SOURCE
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

extern char** environ;

static int fail(const char* what, const char* path) {
  fprintf(stderr, "chroot_launcher: %s %s: %s\n", what, path, strerror(errno));
  return 127;
}

int main(int argc, char** argv) {
  const char* root = getenv("KEYCAM_CHROOT_ROOT");
  if (root == NULL || root[0] != '/' || argc < 2) {
    fprintf(stderr, "usage: KEYCAM_CHROOT_ROOT=<root> chroot_launcher <root>/<program> [argument...]\n");
    return 127;
  }
  const size_t root_length = strlen(root);
  const char* program = argv[1];
  if (strncmp(program, root, root_length) != 0 || program[root_length] != '/') {
    errno = EINVAL;
    return fail("the program is not inside the root:", program);
  }
  const char* inside = program + root_length;

  if (unshare(CLONE_NEWNS) != 0) return fail("unshare", "CLONE_NEWNS");
  if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0) return fail("make private", "/");
  char path[4096];
  snprintf(path, sizeof path, "%s/proc", root);
  if (mount("proc", path, "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, NULL) != 0) return fail("mount", path);
  const char* devices[] = {"/dev/null", "/dev/zero", "/dev/random", "/dev/urandom"};
  for (size_t i = 0; i < sizeof devices / sizeof devices[0]; ++i) {
    snprintf(path, sizeof path, "%s%s", root, devices[i]);
    if (mount(devices[i], path, NULL, MS_BIND, NULL) != 0) return fail("bind", path);
  }
  if (chroot(root) != 0) return fail("chroot", root);
  if (chdir("/") != 0) return fail("chdir", "/");

  argv[1] = (char*)inside;
  execve(inside, argv + 1, environ);
  return fail("execve", inside);
}
