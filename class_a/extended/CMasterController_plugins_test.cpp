/*
 * Tests how the master controller loads plug-ins from the comma-separated "system.plugins"
 * setting. It covers resolving relative pieces against the configuration's or the program's
 * folder, scanning folders, ordering by dependency and priority, and closing and unloading each
 * plug-in that fails. PluginFixtureOf wraps any controller type, sends every log severity to a
 * recording target and clears the plug-in journal, so each test can compare the plug-in names, the
 * log lines and the journal of calls the test modules record. The helpers build module lists, fill
 * temporary folders and switch the working folder. The fixture unloads whatever plug-ins remain
 * when it goes, so the isMapped checks only see libraries a test deliberately left.
 */
#include "extended/CClientController.h"
#include "extended/CConfigNames.h"
#include "extended/CIPlugin.h"
#include "extended/CMasterController.h"
#include "extended/CSyncLog.h"
#include "extended/PluginJournal_test.h"
#include "extended/RecordingTarget_test.h"
#include "standard/CException.h"
#include "testsupport/TempDir.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using plugintest::isMapped;
using plugintest::journal;
using plugintest::modulePath;
using Strings = std::vector<std::string>;

// A controller logging every severity to a recorder; it unloads what is left in its plug-in list
// when it goes, so that no test leaves a module mapped.
template <class Controller>
class PluginFixtureOf {
 public:
  // Forwards its arguments to the controller, which lets ControllerInFolder receive its folder.
  // Log settings go into the configuration before reopenLog, and the recorder is registered only
  // after that. The journal is cleared last, so it holds only the calls of this fixture's
  // plug-ins.
  template <class... Args>
  explicit PluginFixtureOf(Args&&... args)
      : controller(std::forward<Args>(args)...), _recorder("rec") {
    controller.config()->set(qelm::CConfigNames::systemLogLevels(), "all");
    controller.config()->set(qelm::CConfigNames::systemLogTargets(), "null");
    controller.reopenLog();
    controller.log()->registerTarget(&_recorder);
    plugintest::clearJournal();
  }
  // Unloads before deregistering the recorder, so the unloading lines are still recorded. Without
  // the unload, a failed expectation would leave modules mapped and spoil later isMapped checks.
  ~PluginFixtureOf() {
    controller.unloadPlugins();
    controller.log()->deregisterTarget(&_recorder);
  }

  void setPlugins(const std::string& list) {
    controller.config()->set(qelm::CConfigNames::systemPlugins(), list);
  }
  /// "severity: text" of every line since the last call.
  Strings takeLog() {
    Strings lines;
    for (const logtest::Output& o : _recorder.outputs) {
      lines.push_back(qelm::CException::severityText(o.severity) + ": " + o.text);
    }
    // Clearing means each call returns only new lines; tests call takeLog once to throw away the
    // loading lines before checking later steps.
    _recorder.outputs.clear();
    return lines;
  }
  // Names come in the controller's list order, which the cases compare against expected orders
  // such as a, b, c.
  Strings names() {
    Strings all;
    for (CIPlugin* plugin : controller.plugins()) all.push_back(plugin->name());
    return all;
  }

  Controller controller;

 private:
  logtest::RecordingTarget _recorder;
};

using PluginFixture = PluginFixtureOf<CClientController>;

// A controller whose program lies in `folder` ("" when the system cannot tell).
class ControllerInFolder : public CClientController {
 public:
  explicit ControllerInFolder(std::string folder) : _folder(std::move(folder)) {}
  // Returning "" stands for a system that cannot tell the program's folder; the cases use it to
  // reach the loader fallback and the "folder is unknown" error.
  std::string getApplicationDir() override { return _folder; }

 private:
  std::string _folder;
};

std::string modules(const Strings& names) {
  std::string list;
  // Joins with bare commas and no blanks; for example {"c", "b", "a"} gives "<c path>,<b path>,<a
  // path>".
  for (const std::string& name : names) list += (list.empty() ? "" : ",") + modulePath(name);
  return list;
}

// The module's path written another way ("/folder/./a.so").
std::string sameModule(const std::string& name) {
  const std::filesystem::path path = modulePath(name);
  // The extra "." keeps the text different while naming the same file, so a plug-in given this way
  // is loaded a second time rather than warned about as a duplicate.
  return (path.parent_path() / "." / path.filename()).string();
}

// Makes `folder` the working folder for its lifetime.
class WorkingFolder {
 public:
  // The previous working folder is saved before changing it, so the destructor can restore it;
  // copying is deleted so it is restored only once.
  explicit WorkingFolder(const std::string& folder) : _saved(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() { std::filesystem::current_path(_saved); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path _saved;
};

// `right` holds plugins/a.so, plugins/b.so and sub/a.so; `working` the same names and a folder
// named like a library, every module there "run_fails", so that a piece taken in the working
// folder shows as that module.
void fillFolders(testsupport::TempDir& right, testsupport::TempDir& working) {
  right.makeFolder("plugins");
  right.makeFolder("sub");
  std::filesystem::copy_file(modulePath("a"), right.file("plugins/a.so"));
  std::filesystem::copy_file(modulePath("b"), right.file("plugins/b.so"));
  std::filesystem::copy_file(modulePath("a"), right.file("sub/a.so"));
  // "libcorvalplug.so" exists only in the working folder, and there as a folder; a bare name like
  // that must not be found by looking in the working folder.
  for (const char* folder : {"plugins", "sub", "libcorvalplug.so"}) working.makeFolder(folder);
  for (const char* module : {"plugins/x.so", "sub/a.so", "libcorvalplug.so/x.so"}) {
    // Any piece that wrongly resolves against the working folder loads a "run_fails" module, so
    // the resulting plug-in name exposes the mistake.
    std::filesystem::copy_file(modulePath("run_fails"), working.file(module));
  }
}

// Loads "system.plugins" = `list` with the configuration's file named `configFile` and expects
// the plug-ins and the log lines.
template <typename Fixture>
void expectLoaded(Fixture& f, const std::string& configFile, const std::string& list,
                  const Strings& plugins, const Strings& log) {
  // The file name is set before loading because relative pieces are resolved against its folder.
  f.controller.config()->setFileName(configFile);
  f.setPlugins(list);
  f.controller.loadPlugins(f.controller.config());
  // reportPlugins writes the closing "Loaded N plugins: ..." line that each expected log ends
  // with.
  f.controller.reportPlugins();
  EXPECT_EQ(f.names(), plugins);
  EXPECT_EQ(f.takeLog(), log);
}

TEST(CMasterControllerPlugins, LoadingReportsEachPluginAndKeepsTheOthersGoing) {
  testsupport::TempDir dir;
  // Never created, so the loader's "No such file" error is reported for it.
  const std::string missing = dir.file("missing.so");
  // A text file with a library extension makes the loader fail with "file too short".
  const std::string text = dir.write("text.so", "not a shared object\n");
  const std::string unresolved = modulePath("unresolved");
  const std::string noCreator = modulePath("no_creator");
  const std::string nullCreator = modulePath("null_creator");

  // A folder of three libraries beside a file the pattern leaves out.
  const std::string folder = dir.makeFolder("plugins");
  // Copied in the order c, a, b, so the scan's name order cannot come from creation order.
  for (const char* name : {"c", "a", "b"}) {
    std::filesystem::copy_file(modulePath(name), folder + "/" + name + ".so");
  }
  // The scan skips this file, which is why it reports "Found 3".
  dir.write("plugins/notes.txt", "a, b and c\n");

  struct Case {
    const char* name;
    std::string list;  // "system.plugins"; empty: not set
    Strings plugins;   // the plug-in list afterwards
    Strings log;       // what loading and the report write
    Strings journal;   // what the plug-ins were asked; empty: not checked
  };
  const Case cases[] = {
      {"a chain listed last first initialises first to last",
       modules({"c", "b", "a"}),
       {"a", "b", "c"},
       {"debug: Loaded 3 plugins: a, b, c."},
       {"c.create", "c.init", "b.create", "b.init", "a.create", "a.init", "a.initialize",
        "b.initialize", "c.initialize"}},
      {"without dependencies the list is reversed",
       modules({"a", "run_fails"}),
       {"run_fails", "a"},
       {"debug: Loaded 2 plugins: run_fails, a."},
       {"a.create", "a.init", "run_fails.create", "run_fails.init", "run_fails.initialize",
        "a.initialize"}},
      {"two plug-ins needing each other both fail",
       modules({"x", "y", "a"}),
       {"a"},
       {"error: Dependency failure for plugin 'x'. This plugin requires: 'y'.",
        "verbose: Closing plugin 'x'.", "verbose: Unloading plugin 'x'.",
        "error: Dependency failure for plugin 'y'. This plugin requires: 'x'.",
        "verbose: Closing plugin 'y'.", "verbose: Unloading plugin 'y'.",
        "debug: Loaded 1 plugins: a."},
       {"x.create", "x.init", "y.create", "y.init", "a.create", "a.init", "a.initialize",
        "x.destroy", "y.destroy"}},
      {"a piece repeated is loaded once, blanks or not, under another text again",
       modules({"a", "a"}) + ", " + modulePath("a") + "," + sameModule("a"),
       {"a", "a"},
       {"warning: Plugin '" + modulePath("a") + "' is already loaded.",
        "warning: Plugin '" + modulePath("a") + "' is already loaded.",
        "debug: Loaded 2 plugins: a, a."},
       {}},
      {"a folder is scanned for its libraries in name order",
       folder,
       {"a", "b", "c"},
       {"debug: Scanning for plugins in '" + folder + "'.", "debug: Found 3 available plugins.",
        "debug: Loaded 3 plugins: a, b, c."},
       {"a.create", "a.init", "b.create", "b.init", "c.create", "c.init", "a.initialize",
        "b.initialize", "c.initialize"}},
      {"bad plug-ins fail one by one",
       missing + "," + text + "," + unresolved + "," + noCreator + "," + nullCreator + "," +
           modules({"init_false", "initialize_fails", "initialize_withdraws", "initialize_throws",
                    "a"}),
       {"a"},
       {"error: Failed to load plugin '" + missing + "'. (" + missing +
            ": cannot open shared object file: No such file or directory).",
        "error: Failed to load plugin '" + text + "'. (" + text + ": file too short).",
        "error: Failed to load plugin '" + unresolved + "'. (" + unresolved +
            ": undefined symbol: qelm_plugin_nobody_defines_this).",
        "error: Failed to resolve creator for plugin '" + noCreator + "'. (" + noCreator +
            ": undefined symbol: pluginCreator).",
        "error: Failed to create plugin '" + nullCreator + "'.",
        "verbose: Closing plugin 'init_false'.", "verbose: Unloading plugin 'init_false'.",
        "error: Failed to initialize plugin 'initialize_throws'.",
        "verbose: Closing plugin 'initialize_throws'.",
        "verbose: Unloading plugin 'initialize_throws'.",
        "verbose: Closing plugin 'initialize_withdraws'.",
        "verbose: Unloading plugin 'initialize_withdraws'.",
        "error: Failed to initialize plugin 'initialize_fails'.",
        "verbose: Closing plugin 'initialize_fails'.",
        "verbose: Unloading plugin 'initialize_fails'.", "debug: Loaded 1 plugins: a."},
       {"null_creator.create", "init_false.create", "init_false.init", "init_false.destroy",
        "initialize_fails.create", "initialize_fails.init", "initialize_withdraws.create",
        "initialize_withdraws.init", "initialize_throws.create", "initialize_throws.init",
        "a.create", "a.init", "a.initialize", "initialize_throws.initialize",
        "initialize_throws.destroy", "initialize_withdraws.initialize",
        "initialize_withdraws.destroy", "initialize_fails.initialize", "initialize_fails.destroy"}},
      {"blanks around a piece are dropped, empty pieces skipped",
       ",  " + modulePath("a") + " ,,",
       {"a"},
       {"debug: Loaded 1 plugins: a."},
       {}},
      // dlopen("") would open the program itself.
      {"a piece of blanks is skipped",
       modulePath("a") + ", ",
       {"a"},
       {"debug: Loaded 1 plugins: a."},
       {}},
  };
  // Every test module a case may load; after each case, any module not left in the list must be
  // unmapped.
  const Strings everyModule = {"a",
                               "b",
                               "c",
                               "x",
                               "y",
                               "run_fails",
                               "init_false",
                               "initialize_fails",
                               "initialize_withdraws",
                               "initialize_throws",
                               "no_creator",
                               "null_creator"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The fixture lives in an inner block, so its destructor unloads everything before the
      // checks after the block.
      PluginFixture f;
      f.setPlugins(c.list);
      f.controller.loadPlugins(f.controller.config());
      f.controller.reportPlugins();
      EXPECT_EQ(f.names(), c.plugins);
      EXPECT_EQ(f.takeLog(), c.log);
      if (!c.journal.empty()) {
        EXPECT_EQ(journal(), c.journal);
      }
      // A plug-in that failed is gone with its library.
      for (const std::string& name : everyModule) {
        // Modules still in the plug-in list stay mapped until the fixture is destroyed, so only
        // the others are checked here.
        if (std::find(c.plugins.begin(), c.plugins.end(), name) != c.plugins.end()) continue;
        EXPECT_FALSE(isMapped(modulePath(name))) << name;
      }
    }
    // Once the fixture is gone, no module from any case may still be mapped.
    for (const std::string& name : everyModule) {
      EXPECT_FALSE(isMapped(modulePath(name))) << name << " stays mapped after unloading";
    }
    // The folder copies are separate files, so they are checked under their own paths.
    for (const char* name : {"a", "b", "c"}) {
      EXPECT_FALSE(isMapped(folder + "/" + name + ".so")) << name;
    }
  }
}

// Whoever starts the program may have filled the working folder: a relative piece is taken in
// the folder of the configuration's file. Both folders hold the same names; the working
// folder's modules are all "run_fails", which only the last case expects.
TEST(CMasterControllerPlugins, RelativeNamesAreTakenInTheConfigurationsFolder) {
  testsupport::TempDir configured;
  testsupport::TempDir working;
  fillFolders(configured, working);
  // Every case runs with the working folder switched; it is restored when the test ends.
  const WorkingFolder inWorking(working.path());

  const std::string configFile = configured.file("app.conf");
  struct Case {
    const char* name;
    std::string configFile;
    std::string list;
    Strings plugins;
    Strings log;
  };
  const Case cases[] = {
      {"a folder named like a library",
       configFile,
       "libcorvalplug.so",
       {},
       {"error: Failed to load plugin 'libcorvalplug.so'. (libcorvalplug.so: cannot open shared "
        "object file: No such file or directory).",
        "debug: Loaded 0 plugins: ."}},
      {"a folder",
       configFile,
       " plugins ",
       {"a", "b"},
       {"debug: Scanning for plugins in '" + configured.file("plugins") + "'.",
        "debug: Found 2 available plugins.", "debug: Loaded 2 plugins: a, b."}},
      {"a file", configFile, "sub/a.so", {"a"}, {"debug: Loaded 1 plugins: a."}},
      {"a file after ./", configFile, "./sub/a.so", {"a"}, {"debug: Loaded 1 plugins: a."}},
      {"a configuration in the root",
       "/app.conf",
       configured.file("sub/a.so").substr(1),
       {"a"},
       {"debug: Loaded 1 plugins: a."}},
      {"a configuration named without a folder was read from the working folder",
       "app.conf",
       "sub/a.so",
       {"run_fails"},
       {"debug: Loaded 1 plugins: run_fails."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case starts with an empty plug-in list and journal.
    PluginFixture f;
    expectLoaded(f, c.configFile, c.list, c.plugins, c.log);
  }
}

// A configuration set in memory has no file and so no folder of its own: its relative pieces are
// taken in the program's folder, where the default plug-in folder is, never in the working
// folder, which holds the same names (all "run_fails") here.
TEST(CMasterControllerPlugins, WithoutAConfigurationFileRelativeNamesAreTakenInTheProgramsFolder) {
  testsupport::TempDir program;
  testsupport::TempDir working;
  fillFolders(program, working);
  const WorkingFolder inWorking(working.path());

  const std::string notFound =
      "error: Failed to load plugin 'libcorvalplug.so'. (libcorvalplug.so: cannot open shared "
      "object file: No such file or directory).";
  struct Case {
    const char* name;
    std::string programFolder;
    std::string configFile;
    std::string list;
    Strings plugins;
    Strings log;
  };
  const Case cases[] = {
      {"a folder named like a library",
       program.path(),
       ".",
       "libcorvalplug.so",
       {},
       {notFound, "debug: Loaded 0 plugins: ."}},
      {"a folder",
       program.path(),
       ".",
       " plugins ",
       {"a", "b"},
       {"debug: Scanning for plugins in '" + program.file("plugins") + "'.",
        "debug: Found 2 available plugins.", "debug: Loaded 2 plugins: a, b."}},
      {"a file", program.path(), ".", "sub/a.so", {"a"}, {"debug: Loaded 1 plugins: a."}},
      {"no path at all", program.path(), "", "./sub/a.so", {"a"}, {"debug: Loaded 1 plugins: a."}},
      {"the program's folder unknown: a name goes to the loader",
       "",
       ".",
       "libcorvalplug.so",
       {},
       {notFound, "debug: Loaded 0 plugins: ."}},
      {"the program's folder unknown: a relative path is found nowhere",
       "",
       ".",
       "sub/a.so",
       {},
       {"error: Failed to load plugin 'sub/a.so'. (the program's folder is unknown).",
        "debug: Loaded 0 plugins: ."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture forwards the case's program folder to ControllerInFolder.
    PluginFixtureOf<ControllerInFolder> f(c.programFolder);
    expectLoaded(f, c.configFile, c.list, c.plugins, c.log);
  }
  // A default client's in-memory configuration has the file name ".", the value the cases above
  // use for a configuration without a file.
  CClientController client;
  EXPECT_EQ(client.config()->fileName(), ".") << "the TFTP client's configuration, set in memory";
}

// A name left empty by its blanks would make dlopen hand back the program itself.
TEST(CMasterControllerPlugins, AnEmptyNameIsNoLibrary) {
  PluginFixture f;
  // Two blanks trim to an empty name, which is refused before the loader is called.
  EXPECT_EQ(f.controller.loadPlugin("  "), nullptr);
  EXPECT_EQ(f.takeLog(), Strings{"error: Failed to load plugin ''. (no library named)."});
}

TEST(CMasterControllerPlugins, WithoutSettingOrFolderTheFolderIsTriedAsALibrary) {
  PluginFixture f;
  const std::string folder = f.controller.getPluginDir();
  // The expected log depends on the default plug-in folder being absent; if it existed, it would
  // be scanned instead.
  ASSERT_FALSE(std::filesystem::exists(folder)) << "the test program's folder holds 'plugins'";
  f.controller.loadPlugins(f.controller.config());
  f.controller.reportPlugins();
  EXPECT_EQ(f.takeLog(),
            (Strings{"error: Failed to load plugin '" + folder + "'. (" + folder +
                         ": cannot open shared object file: No such file or directory).",
                     "debug: Loaded 0 plugins: ."}));
}

// Run goes by ascending priority, with ties kept in list order: b (1), then a and c. Stop reverses
// the run order. Close and destroy go backwards through the list.
TEST(CMasterControllerPlugins, PrioritiesOrderRunStopAndClose) {
  PluginFixture f;
  // The chain gives the list a, b, c with the priorities 5, 1, 5.
  f.setPlugins(modules({"c", "b", "a"}));
  f.controller.loadPlugins(f.controller.config());
  ASSERT_EQ(f.names(), (Strings{"a", "b", "c"}));
  // Clearing after loading leaves only the run, stop and unload calls for the final comparison.
  plugintest::clearJournal();

  f.controller.runPlugins();
  f.controller.stopPlugins();
  EXPECT_EQ(f.names(), (Strings{"a", "b", "c"})) << "stopped plug-ins stay in the list";
  // Stopping leaves the libraries mapped; only unloadPlugins closes them and empties the list.
  EXPECT_TRUE(isMapped(modulePath("a")));
  f.controller.unloadPlugins();
  EXPECT_EQ(journal(), (Strings{"b.run", "a.run", "c.run", "c.stop", "a.stop", "b.stop", "c.close",
                                "b.close", "a.close", "c.destroy", "b.destroy", "a.destroy"}));
  EXPECT_TRUE(f.controller.plugins().empty());
}

TEST(CMasterControllerPlugins, AFailingRunIsClosedAndUnloaded) {
  PluginFixture f;
  f.setPlugins(modules({"a", "run_fails"}));
  f.controller.loadPlugins(f.controller.config());
  // Throws away the loading lines so only the run's lines are compared.
  f.takeLog();
  plugintest::clearJournal();

  f.controller.runPlugins();
  EXPECT_EQ(f.names(), Strings{"a"});
  // run_fails is first in the list, and it is closed, destroyed and removed before a runs.
  EXPECT_EQ(journal(), (Strings{"run_fails.run", "run_fails.close", "run_fails.destroy", "a.run"}));
  EXPECT_EQ(
      f.takeLog(),
      (Strings{"error: Failed to run plugin 'run_fails'. This plugin will be unloaded.",
               "verbose: Closing plugin 'run_fails'.", "verbose: Unloading plugin 'run_fails'."}));
  EXPECT_FALSE(isMapped(modulePath("run_fails")));
  EXPECT_TRUE(isMapped(modulePath("a")));
}

TEST(CMasterControllerPlugins, TheKeepFlagLeavesLibrariesMapped) {
  const Strings names = {"a", "b"};
  {
    PluginFixture f;
    // With the flag set, unloading still calls each destroyer (b before a, the list reversed) but
    // leaves both libraries mapped after the fixture is gone.
    f.controller.setKeepPluginsLoaded(true);
    f.setPlugins(modules(names));
    f.controller.loadPlugins(f.controller.config());
    ASSERT_EQ(f.names(), names);
    f.controller.unloadPlugins();
    EXPECT_EQ(journal(), (Strings{"a.create", "a.init", "b.create", "b.init", "a.initialize",
                                  "b.initialize", "b.destroy", "a.destroy"}));
  }
  for (const std::string& name : names) {
    EXPECT_TRUE(isMapped(modulePath(name))) << name;
    // The test drops the reference the controller kept.
    void* handle = ::dlopen(modulePath(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    ::dlclose(handle);
    ::dlclose(handle);
    EXPECT_FALSE(isMapped(modulePath(name))) << name;
  }
}

TEST(CMasterControllerPlugins, WithoutADestroyerThePluginIsLeftAlone) {
  const std::string path = modulePath("no_destroyer");
  PluginFixture f;
  CIPlugin* plugin = f.controller.loadPlugin(path);
  ASSERT_NE(plugin, nullptr);
  void* library = plugin->libraryHandle();
  // Without a destroyer symbol, unloadPlugin only logs the error; the plug-in is not destroyed and
  // its library stays open.
  f.controller.unloadPlugin(plugin);
  EXPECT_EQ(f.takeLog(), Strings{"error: Failed to resolve destroyer for plugin 'no_destroyer'. (" +
                                 path + ": undefined symbol: pluginDestroyer)."});
  EXPECT_EQ(journal(), (Strings{"no_destroyer.create", "no_destroyer.init"}));
  EXPECT_TRUE(isMapped(path));
  ::dlclose(library);
  // One dlclose unmaps it, so the controller held exactly one reference.
  EXPECT_FALSE(isMapped(path));
}

TEST(CMasterControllerPlugins, DependenciesAreCommaSeparatedNames) {
  PluginFixture f;
  f.setPlugins(modules({"b", "a"}));
  f.controller.loadPlugins(f.controller.config());
  // Listed b, a, the plug-ins end up as a, b, so list[1] is b.
  const CMasterController::PluginList list = f.controller.plugins();
  ASSERT_EQ(list.size(), 2u);
  struct Case {
    const char* dependencies;
    bool loaded;
  };
  // Names must match exactly and are split at bare commas: an empty list passes, while blanks ("a,
  // b"), a trailing empty name ("a,") and other case ("A") all fail.
  const Case cases[] = {
      {"", true},     {"a", true},   {"a,b", true},   {"b,a", true},
      {"a,c", false}, {"a,", false}, {"a, b", false}, {"A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dependencies);
    EXPECT_EQ(f.controller.dependenciesLoaded(c.dependencies, list), c.loaded);
  }
  EXPECT_EQ(f.controller.findPlugins("b"), CMasterController::PluginList{list[1]});
  EXPECT_TRUE(f.controller.findPlugins("c").empty());
}

}  // namespace
