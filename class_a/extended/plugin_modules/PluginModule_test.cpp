// One test plug-in; the build makes one module per set of definitions:
//   PLUGIN_NAME "a"            its name (required)
//   PLUGIN_DEPENDENCIES "a,b"  what it needs (default none)
//   PLUGIN_PRIORITY 5          (default 0)
//   PLUGIN_INIT false          what init returns (default true)
//   PLUGIN_INITIALIZE -1       what initialize returns (default 0)
//   PLUGIN_INITIALIZE_THROWS   initialize throws instead
//   PLUGIN_RUN 3               what run returns (default 0)
//   PLUGIN_NO_CREATOR, PLUGIN_NO_DESTROYER  leave that export out
//   PLUGIN_NULL_CREATOR        the creator gives null
//   PLUGIN_UNRESOLVED          needs a symbol nobody defines
// Every entry the controller calls is written to the test program's journal.
#include "extended/CIPlugin.h"
#include "extended/PluginJournal_test.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#ifndef PLUGIN_DEPENDENCIES
#define PLUGIN_DEPENDENCIES ""
#endif
#ifndef PLUGIN_PRIORITY
#define PLUGIN_PRIORITY 0
#endif
#ifndef PLUGIN_INIT
#define PLUGIN_INIT true
#endif
#ifndef PLUGIN_INITIALIZE
#define PLUGIN_INITIALIZE 0
#endif
#ifndef PLUGIN_RUN
#define PLUGIN_RUN 0
#endif

namespace {

void journal(const char* entry) { qelm_plugin_journal(PLUGIN_NAME, entry); }

class TestPlugin : public CIPlugin {
 public:
  bool init() override {
    journal(_controller != nullptr && _library != nullptr ? "init" : "init-unprepared");
    return PLUGIN_INIT;
  }
  int32_t initialize() override {
    journal("initialize");
#ifdef PLUGIN_INITIALIZE_THROWS
    throw std::runtime_error("initialize failed");
#else
    return PLUGIN_INITIALIZE;
#endif
  }
  void close() override { journal("close"); }
  uint8_t priority() const override { return PLUGIN_PRIORITY; }
  int32_t run() override {
    journal("run");
    return PLUGIN_RUN;
  }
  void stop() override { journal("stop"); }
  std::string name() const override { return PLUGIN_NAME; }
  std::string dependencies() const override { return PLUGIN_DEPENDENCIES; }
  bool matchesName(std::string name) const override { return name == PLUGIN_NAME; }
  void setController(CMasterController* controller) override { _controller = controller; }
  void setLibraryHandle(LibraryHandle handle) override { _library = handle; }
  LibraryHandle libraryHandle() const override { return _library; }

 private:
  CMasterController* _controller = nullptr;
  LibraryHandle _library = nullptr;
};

#ifdef PLUGIN_NO_DESTROYER
// Nothing could destroy a plug-in made on the heap: the one object lives as long as the module.
TestPlugin onlyPlugin;
#endif

}  // namespace

#ifdef PLUGIN_UNRESOLVED
extern "C" void qelm_plugin_nobody_defines_this();
#endif

#ifndef PLUGIN_NO_CREATOR
extern "C" CIPlugin* pluginCreator() {
  journal("create");
#if defined(PLUGIN_UNRESOLVED)
  qelm_plugin_nobody_defines_this();
#endif
#if defined(PLUGIN_NULL_CREATOR)
  return nullptr;
#elif defined(PLUGIN_NO_DESTROYER)
  return &onlyPlugin;
#else
  return new TestPlugin();
#endif
}
#endif

#ifndef PLUGIN_NO_DESTROYER
extern "C" void pluginDestroyer(CIPlugin* plugin) {
  journal("destroy");
  delete plugin;
}
#endif
