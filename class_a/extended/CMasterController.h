// The application controller: the hub through which every part reaches the configuration, the
// key catalogue, the log, the expression evaluator, the task registry, the calling thread's
// exception facade, the message catalogue and the application's directories. The base owns the
// facades, the registry, the catalogue, the directory caches, the plug-in list, the registered
// queries and the shared key, and carries the start-up operation; a derived controller supplies
// the configuration, the log, the key catalogue and the evaluator.
#pragma once

#include "extended/CConfig.h"
#include "standard/CConstructorDeepCopyPolicy.h"
#include "standard/CGeneralPtr.h"
#include "standard/CHexStore.h"
#include "standard/CLockProxy.h"
#include "standard/CLockedOwnershipPolicy.h"
#include "standard/CMessageStore.h"
#include "standard/CMethodLockPolicy.h"
#include "standard/CModuleWord.h"
#include "standard/CMultiPtr.h"
#include "standard/CNRMutex.h"
#include "standard/CObjectLockPolicy.h"
#include "standard/CStringMap.h"
#include "standard/CTaskRegistry.h"

#include <ace/Manual_Event.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelm {
class CConfigNames;
class CExpEval;
}  // namespace qelm
class CExceptionFacade;
class CIPlugin;
class CSyncLog;

class CMasterController {
 public:
  using PluginList = std::vector<CIPlugin*>;
  /// The extra system information as the controller keeps it: owned, one call at a time through
  /// the method lock.
  using CStringMapPtr =
      qelm::CGeneralPtr<qelm::CStringMap, qelm::CMTOwnerPolicy, qelm::CMethodLockPolicy,
                        qelm::CNoObjectLockPolicy, qelm::CConstructorDeepCopyPolicy,
                        qelm::CLockProxy, qelm::CWordExtended>;

  /// An empty task registry and no facades; host name empty, system index 0, no plug-ins, no
  /// registered queries, an empty shared key.
  CMasterController();
  /// Deletes every thread's facade. Plug-ins still in the list are neither called nor unloaded:
  /// `unloadPlugins` first.
  virtual ~CMasterController();
  CMasterController(const CMasterController&) = delete;
  CMasterController& operator=(const CMasterController&) = delete;

  virtual int32_t spareCode() const { return 7; }
  /// Brings the controller from its constructed state to a configured application, in this
  /// order: `init`; `readConfig`; the merge file in the storage path; the log reopened with the
  /// file's settings; `configure`; `loadPlugins`; `applyChroot`; `applyPrivileges`;
  /// `reportPlugins`. Returns 0. A failing step throws and ends it there, keeping what the earlier
  /// steps did; such a start may be called again. Throws "Failed to start the controller." /
  /// "The controller is already started." after a complete one.
  virtual int32_t start();
  /// A copy of the configuration pointer: calls through it hold the configuration's method lock.
  virtual qelm::CConfigPtr config() = 0;
  virtual qelm::CConfigPtr* configRef() = 0;
  virtual CSyncLog* log() = 0;
  virtual CSyncLog** logRef() = 0;
  virtual qelm::CExpEval* expEval() = 0;
  virtual qelm::CExpEval** expEvalRef() = 0;
  virtual qelm::CConfigNames* configNames() = 0;
  virtual void* spareObject() = 0;
  virtual std::string applicationName() const = 0;
  /// The calling thread's facade, made on its first call; it lives as long as the controller.
  virtual CExceptionFacade* getExceptionFacade();
  /// A copy of the registry pointer: calls through it hold the registry's method lock.
  virtual CTaskRegistryPtr getTaskRegistry();
  virtual int32_t spareValueA() = 0;
  virtual int32_t spareValueB() = 0;
  virtual int32_t spareValueC() = 0;
  virtual int32_t spareValueD() = 0;

  // Directories. Each is cached by the first call that yields a non-empty text and never
  // refreshed. The caches have no lock: the first calls must not race.

  /// The running program's directory, without a trailing "/"; "" (not cached) when the system
  /// cannot tell.
  virtual std::string getApplicationDir();
  /// "system.storage.path", or the application directory when it is missing or empty.
  virtual std::string getStoragePath();
  /// The application directory followed by "/plugins".
  virtual std::string getPluginDir();
  /// The application directory.
  virtual std::string getSpareDirA();
  /// The application directory.
  virtual std::string getSpareDirB();
  /// With "system.db.path" present (even empty): the application directory, "/" and its value;
  /// otherwise the storage path.
  virtual std::string getDatabasePath();

  /// Empty until `init` learns the host name.
  std::string& hostName() { return _hostName; }
  /// The catalogue the log translates through; empty (locale "en_US") until one is loaded.
  qelm::CMessageStore& messageCatalog() { return _messageCatalog; }
  int32_t systemIndex() const { return _systemIndex; }
  /// The log's name, cached on the first call.
  std::string logName();
  /// Opens the log again with the configuration's current settings.
  void reopenLog();
  /// Waits until the controller's event is signalled; it stays signalled (manual reset).
  void waitEvent();
  void signalEvent();
  /// When set, unloading a plug-in destroys it but leaves its library mapped.
  void setKeepPluginsLoaded(bool keep) { _keepPluginsLoaded = keep; }
  /// The counterpart of the socket start-up in `init` (a no-op on this platform).
  void cleanupSockets();

  // Start-up steps, in the order `start` runs them.

  /// Starts the socket library (a no-op here) and reads the host name. Throws "Failed to
  /// initialize the socket interface." / "TCP/IP is not installed." when the start-up fails.
  void init();
  /// Reads the configuration file whose path the configuration holds. Throws "Failed to read
  /// configuration file '%1'." with the system error of the failed read (a folder gives
  /// EISDIR); the entries are then unchanged.
  void readConfig(qelm::CConfigPtr config);
  /// The system index from "system.index" (default 0), the directory caches, and, when
  /// "system.msg.file" is present, the message catalogue from that file in the storage path
  /// with the locale "system.msg.locale" (default "en_US"). Throws the number conversion's
  /// exception for an index that is no 32-bit number (the index then stays) and the catalogue
  /// reader's exception for a message file that cannot be opened or read.
  void configure();
  /// Reads "system.priv.chroot_path" and changes nothing: the process keeps its root.
  void applyChroot(qelm::CConfigPtr config);
  /// The user and group step; changes nothing: the process keeps its identity.
  void applyPrivileges(qelm::CConfigPtr config);
  /// Raises the soft limit on open files to 2048 when it is lower, whatever `limit` asks (it
  /// never lowers a higher one). Returns 2048, or -1 when the hard limit is below 2048 or the
  /// system refuses. Throws "Cannot set max open file limit to 0." / "Invalid limit." for 0.
  int32_t setOpenFileLimit(int32_t limit);

  /// The key that cooperating programs share. The first call fills the store from
  /// "system.shared_key": plain hex pairs ("00112233") or pairs with one separator character
  /// after each ("00-11-22-33"); when that is missing or empty, it writes the warning "The config
  /// file does not define a shared server key ('system.shared_key'). A default value will be
  /// used." to the log once and takes `defaultSharedKey`. Later calls return the store as it is,
  /// whatever the configuration says by then. Throws the hex parser's exception for a value that
  /// is not hex pairs (an odd number of plain digits included), and "Cannot read the shared
  /// server key ('system.shared_key')." / "A hexadecimal digit stands where a separator belongs."
  /// for separated pairs with a digit in a separator's place; the store then stays empty, so the
  /// next call reads the configuration again. Takes no lock: the first call must not race
  /// another.
  qelm::CHexStore& getSharedKey();
  /// As `getSharedKey`, with `buildKey` in place of the build's default key (a site's or a
  /// test's own); it matters only to the call that fills the store. `buildKey` must not be
  /// empty.
  qelm::CHexStore& getSharedKey(const qelm::CHexStore& buildKey);
  /// The build's default shared key: the 4 bytes of the CMake setting QELM_DEFAULT_SHARED_KEY.
  static qelm::CHexStore defaultSharedKey();

  // Plug-ins. Every step reports to the log with the module word "extended"; the failure of one
  // plug-in (an exception out of one of its entries included) never stops the others, and only
  // a plug-in folder that cannot be listed throws. No lock: call them from one thread.

  /// Loads what "system.plugins" of `config` names (default: `getPluginDir`), a comma-separated
  /// list of libraries and folders, expanded as `expandPluginList` does in the folder of
  /// `config`'s file, and initialises the plug-ins in the order of their dependencies. A piece
  /// repeated (after the expansion) is loaded once ("Plugin '%1' is already loaded."). Throws
  /// "Cannot enumerate files in directory '%1'." when a listed folder cannot be scanned.
  void loadPlugins(qelm::CConfigPtr config);
  /// The list with blanks around each piece dropped and empty pieces left out. A relative piece
  /// is taken in the folder of the configuration's file (`config()->fileName()`; the working
  /// folder for a file named without one), and in the application directory when there is no
  /// configuration file (an empty name, or the in-memory configuration's "."); never in the
  /// working folder otherwise. A piece that names a folder there, or an absolute one, is
  /// replaced by the "*.so" files in it, in byte order of their names, with "Scanning for
  /// plugins in '%1'." and "Found %1 available plugins."; another relative piece with "/" becomes
  /// that file's path in that folder; a name without "/" stays for the dynamic loader to search.
  /// When the application directory is needed and unknown, a name without "/" goes to the
  /// loader and a relative path is left out with "Failed to load plugin '%1'. (the program's
  /// folder is unknown).". Throws as `loadPlugins`.
  std::string expandPluginList(const std::string& list);
  /// Loads one library (blanks around the name dropped; a name without "/" is searched by the
  /// dynamic loader, one with "/" opened as given), creates its plug-in, hands it this
  /// controller and the library handle and calls its `init`. Returns null, with the library
  /// freed and a message in the log, when the name is empty ("no library named"), the library
  /// cannot be loaded, lacks "pluginCreator", the creator gives no plug-in, or `init` fails.
  CIPlugin* loadPlugin(const std::string& name);
  /// Destroys the plug-in through its library's "pluginDestroyer" and frees the library (unless
  /// the keep flag is set). Without a destroyer the plug-in is left alone, library and all, with
  /// "Failed to resolve destroyer for plugin '%1'. (%2).". Does not touch the plug-in list.
  void unloadPlugin(CIPlugin* plugin);
  /// Initialises the pending plug-ins in passes: each pass calls `initialize` on those whose
  /// dependencies are all in the plug-in list, from the last to the first; 0 appends one to the
  /// list, anything else unloads it. What is left after the last pass gets "Dependency failure
  /// for plugin '%1'. This plugin requires: '%2'." and is unloaded. Empties `pending`.
  void initPlugins(PluginList& pending);
  /// Whether every comma-separated piece of `dependencies` names a plug-in of `list`; true for
  /// "".
  bool dependenciesLoaded(const std::string& dependencies, const PluginList& list);
  /// The plug-ins of the list that answer to `name`, in list order.
  PluginList findPlugins(const std::string& name);
  /// "Loaded %1 plugins: %2." with the names of the plug-in list.
  void reportPlugins();
  /// Calls `run` in ascending priority (equal ones in list order); one that fails is closed,
  /// taken out of the list and unloaded.
  void runPlugins();
  /// Calls `stop` in descending priority (equal ones the later first), then `close` from the last
  /// of the list to the first. The plug-ins stay loaded.
  void stopPlugins();
  /// Takes the plug-ins out of the list from the last to the first and unloads each.
  void unloadPlugins();
  /// A copy of the plug-in list: the initialised plug-ins in the order they passed.
  PluginList plugins() const { return _plugins; }

  // Registered queries and system information. The query operations may be called from any
  // thread.

  /// Whether the first `length` characters of `name` begin with "query_" or "config_"
  /// (case-sensitive; a terminating zero is not looked for). False for null.
  static bool isQueryName(const char* name, int32_t length);
  /// Registers (or replaces) the response of a query. Throws "Failed to register query '%1'." /
  /// "A registered query must begin with 'query_' or 'config_'." for another name, registering
  /// nothing.
  void registerQueryResponse(const std::string& name, const std::string& response);
  /// Copies the response registered under the first min(`length`, 256) characters of `name`
  /// into `result` and returns true; false, leaving `result` alone, for a name `isQueryName`
  /// refuses, one not registered, or any failure. Never throws.
  bool queryResponse(const char* name, int32_t length, std::string& result);
  /// Removes the response of `name` (no prefix check); nothing for a name not registered.
  void removeQueryResponse(const std::string& name);
  /// `target` becomes a copy of the registered responses.
  void copyQueryResponses(qelm::CStringMap& target);
  /// Empties `target`, then sets "platform" ("Linux " and the kernel release's first two
  /// numbers), "name" (the host name), "index", "version" and "build" (the configuration's), then
  /// every merged pair, which replaces a standard one of the same key.
  void getSystemInfo(qelm::CStringMap& target);
  /// Adds the pairs to the extra system information; a key present takes the new value.
  void mergeSystemInfo(const qelm::CStringMap& source);

 protected:
  /// The host-name step of `init`: the system's host name (at most 511 bytes), or "<unknown>"
  /// when it cannot be read.
  void _readHostName();
  /// Where `_readHostName` asks the system: fills `buffer` (`size` bytes) and returns 0, or -1
  /// on failure. The buffer need not come back terminated.
  virtual int _queryHostName(char* buffer, size_t size);

 private:
  PluginList _findPlugins(const std::string& name, const PluginList& list);
  /// The plug-ins of the list ordered by ascending priority, equal ones in list order.
  PluginList _byPriority(const PluginList& list);
  /// The plug-in's `name`; "" when it throws.
  std::string _pluginName(CIPlugin* plugin);
  /// The folder that relative pieces of "system.plugins" are taken in, for a configuration file
  /// named `configFile`; "" when it would be the application directory and that is unknown.
  std::string _pluginBaseFolder(const std::string& configFile);
  /// `expandPluginList` with relative pieces taken in `folder` ("": unknown).
  std::string _expandPluginList(const std::string& list, const std::string& folder);
  void _logPluginMessage(int32_t severity, const qelm::CMessage& message);
  /// Calls one entry of a plug-in; an exception out of it is handed to the calling thread's
  /// facade (when it is the library's) and gives `failed`.
  template <class R, class Call>
  R _callPlugin(Call call, R failed);
  /// As above for an entry whose result is not used.
  template <class Call>
  void _callPlugin(Call call);

  qelm::CNRMutex _queryLock;
  qelm::CStringMap _queries;  // guarded by _queryLock
  ACE_Manual_Event _event;
  PluginList _plugins;  // does not own: a plug-in's library destroys it
  std::string _hostName;
  std::string _applicationDir;
  std::string _storagePath;
  std::string _spareDirB;
  std::string _pluginDir;
  std::string _spareDirA;
  std::string _databasePath;
  std::string _logName;
  int32_t _systemIndex = 0;
  qelm::CHexStore _sharedKey;
  qelm::CMessageStore _messageCatalog;
  qelm::CMultiPtr<CExceptionFacade*, qelm::CNRMutex> _facades;
  bool _keepPluginsLoaded = false;
  CStringMapPtr _extraSystemInfo;
  CTaskRegistryPtr _taskRegistry;
  bool _started = false;  // a complete start has run
};
