// The interface of a plug-in: one object delivered by a shared library that exports
// "pluginCreator" and "pluginDestroyer" (see below). The controller calls the entries by their
// place in the table of virtual operations, so a plug-in built apart from the program must be
// built against this very header: never reorder, insert or remove an entry. The spare entries
// hold places that the controller does not call. All entries run on the thread that drives the
// controller's plug-in operations.
#pragma once

#include <cstdint>
#include <string>

class CMasterController;

class CIPlugin {
 public:
  /// The dynamic loader's handle of the plug-in's library (what dlopen returned).
  using LibraryHandle = void*;

  virtual void spareEntry0() {}
  /// Right after creation; false makes the controller destroy the plug-in and free its library.
  virtual bool init() = 0;
  /// Called once the plug-ins named by `dependencies` are initialised: 0 success, negative a
  /// failure (reported, then unloaded), positive the plug-in withdraws (unloaded quietly).
  virtual int32_t initialize() = 0;
  /// After a failed `run`, and after `stop` when the controller stops its plug-ins.
  virtual void close() = 0;
  /// `run` goes in ascending, `stop` in descending order of priority.
  virtual uint8_t priority() const = 0;
  /// 0 success; anything else makes the controller close and unload the plug-in.
  virtual int32_t run() = 0;
  virtual void stop() = 0;
  virtual void spareEntry7() {}
  virtual void spareEntry8() {}
  /// The name in the controller's messages and report.
  virtual std::string name() const = 0;
  virtual void spareEntry10() {}
  virtual void spareEntry11() {}
  /// Comma-separated names (no blanks) of the plug-ins that must be initialised first; "" for
  /// none.
  virtual std::string dependencies() const = 0;
  /// Whether the plug-in answers to `name` in another plug-in's dependencies.
  virtual bool matchesName(std::string name) const = 0;
  /// The controller that loaded the plug-in; set right after creation, before `init`.
  virtual void setController(CMasterController* controller) = 0;
  virtual void spareEntry15() {}
  /// Set right after creation, before `init`; the plug-in hands it back in `libraryHandle`.
  virtual void setLibraryHandle(LibraryHandle handle) = 0;
  /// The handle given to `setLibraryHandle`; the controller looks the destroyer up in it.
  virtual LibraryHandle libraryHandle() const = 0;

  /// Declared after the entries so that their places stay as above. The controller never
  /// deletes a plug-in itself: its library's destroyer does.
  virtual ~CIPlugin() = default;
};

// What a plug-in library exports, with C linkage and these exact names:
//   extern "C" CIPlugin* pluginCreator();            // a new plug-in, or null
//   extern "C" void pluginDestroyer(CIPlugin* plugin);  // destroys what pluginCreator made
using CPluginCreator = CIPlugin* (*)();
using CPluginDestroyer = void (*)(CIPlugin*);
