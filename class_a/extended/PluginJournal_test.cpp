/*
 * Keeps a process-wide journal that test plug-in modules append to through the exported C
 * function, with helpers to read or clear it, find a module's path and ask the loader about a
 * module. One mutex guards every access to the entries.
 */
#include "extended/PluginJournal_test.h"

#include <dlfcn.h>

#include <mutex>

namespace {

std::mutex journalLock;
std::vector<std::string> entries;  // guarded by journalLock

}  // namespace

extern "C" void qelm_plugin_journal(const char* plugin, const char* entry) {
  std::lock_guard<std::mutex> guard(journalLock);
  entries.push_back(std::string(plugin) + "." + entry);
}

namespace plugintest {

std::vector<std::string> journal() {
  std::lock_guard<std::mutex> guard(journalLock);
  // Returns a copy taken under the lock, so the caller can read it while modules keep appending.
  return entries;
}

void clearJournal() {
  std::lock_guard<std::mutex> guard(journalLock);
  entries.clear();
}

std::string modulePath(const std::string& name) {
  return std::string(QELM_TEST_PLUGIN_DIR) + "/" + name + ".so";
}

bool isMapped(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);  // RTLD_NOLOAD still counts a reference
  return true;
}

}  // namespace plugintest
