// Private user and mount namespaces for a test's child process, so that it can mount a small
// tmpfs or its own /dev without touching the machine. Only in a forked child: unshare refuses a
// process with several threads.
#pragma once

#include <string>

namespace testsupport {

/// Moves the calling (single-threaded) process into new user and mount namespaces, maps its own
/// user and group ids into them and makes every mount private. Returns "" or what failed, with
/// the system's text.
std::string enterPrivateNamespaces();

/// Whether this machine lets a child enter private namespaces: "" when it does, else the reason
/// (for GTEST_SKIP). Forks a probe child.
std::string privateNamespacesRefused();

/// Mounts a tmpfs of `bytes` bytes on `folder` (inside private namespaces), with room for at most
/// `inodes` files and folders, its own root among them (0: the kernel's default). Returns "" or
/// what failed.
std::string mountTmpfs(const std::string& folder, size_t bytes, size_t inodes = 0);

/// For a forked child of a process that may have several threads, before it execs: moves it
/// into a new mount namespace (root only: no user namespace), makes every mount private and binds
/// `file` over `target` there, so that the program it execs sees that file in the target's
/// place and the machine sees no change. Only async-signal-safe calls; returns 0 or the error
/// number of the step that failed.
int bindInPrivateMountNamespace(const char* file, const char* target);

}  // namespace testsupport
