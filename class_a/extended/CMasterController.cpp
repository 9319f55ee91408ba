#include "extended/CMasterController.h"

#include "extended/CConfigNames.h"
#include "extended/CExceptionFacade.h"
#include "extended/CIPlugin.h"
#include "extended/CSyncLog.h"
#include "standard/CDirEnt.h"
#include "standard/CException.h"
#include "standard/CGuard.h"
#include "standard/CStat.h"
#include "standard/CThrow.h"
#include "standard/qelm_text.h"

#include <ace/OS_NS_dlfcn.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/OS_NS_unistd.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#ifndef QELM_DEFAULT_SHARED_KEY
#error "QELM_DEFAULT_SHARED_KEY (8 hexadecimal digits) comes from the build"
#endif

using qelm::CException;
using qelm::CMessage;

namespace {

// Winsock 1.1 was asked for; the POSIX socket layer needs no start-up.
const int kSocketVersionHigh = 1;
const int kSocketVersionLow = 1;
const size_t kHostNameSize = 512;
const char kUnknownHost[] = "<unknown>";
// The C run-time's stream limit that the open-file limit stands in for.
const rlim_t kOpenFileLimit = 2048;
const size_t kMaxQueryKeyLength = 256;
const char kPluginPattern[] = "*.so";
const char kCreatorSymbol[] = "pluginCreator";
const char kDestroyerSymbol[] = "pluginDestroyer";
// The loader mode: an unresolved symbol fails the load itself, and plug-ins do not see each
// other's symbols (ACE's default is lazy and global).
const int kPluginLoadMode = RTLD_NOW | RTLD_LOCAL;
const uint8_t kFailedPriority = 255;

// Every piece between commas, empty ones included ("a," is "a" and ""); none for "".
std::vector<std::string> cutAtCommas(const std::string& text) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Whether a key text of separated pairs ("00-11-22") holds a hex digit in a separator's place
// ("00-11-223"), where the hex reading would skip it unseen.
bool hexDigitAsSeparator(const std::string& text) {
  for (size_t i = 2; i < text.size(); i += 3) {
    if (isHexDigit(text[i])) return true;
  }
  return false;
}

// The folder of a configuration file: "/" for one in the root, "." for one named without a
// folder, which was read from the working folder.
std::string configurationFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// `name` without the blanks around it.
std::string withoutBlanks(std::string name) {
  trim_left(name, ' ');
  trim_right(name, ' ');
  return name;
}

// The dynamic loader's text for its last failure. dlopen and dlsym leave errno alone, so this
// text is the only account of why a library or a symbol is missing.
std::string loaderError() {
  const char* text = ACE_OS::dlerror();
  return text != nullptr ? text : "unknown dynamic loader error";
}

// Leading decimal digits of `text` from `position`, moving past them; 0 when there are none.
unsigned readNumber(const std::string& text, size_t& position) {
  unsigned value = 0;
  while (position < text.size() && text[position] >= '0' && text[position] <= '9' &&
         value < 100000) {
    value = value * 10 + static_cast<unsigned>(text[position] - '0');
    ++position;
  }
  return value;
}

// "Linux " and the first two numbers of the kernel release ("6.1.0-18-amd64" gives "Linux 6.1");
// a missing number reads 0.
std::string platformText() {
  struct utsname names;
  std::string release;
  if (::uname(&names) == 0) release = names.release;
  size_t position = 0;
  const unsigned major = readNumber(release, position);
  unsigned minor = 0;
  if (position < release.size() && release[position] == '.') {
    ++position;
    minor = readNumber(release, position);
  }
  return "Linux " + std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

CMasterController::CMasterController()
    : _queries(false),
      _event(0, USYNC_THREAD),
      _sharedKey(16, "-"),
      _extraSystemInfo(new qelm::CStringMap(false)),
      _taskRegistry(new CTaskRegistry()) {}

CMasterController::~CMasterController() {
  while (!_facades.empty()) delete _facades.pop();
}

CExceptionFacade* CMasterController::getExceptionFacade() {
  if (!_facades.exists()) {
    std::unique_ptr<CExceptionFacade> facade(new CExceptionFacade(this));
    _facades.insert(facade.get());
    facade.release();
  }
  return _facades.get();
}

CTaskRegistryPtr CMasterController::getTaskRegistry() { return _taskRegistry; }

std::string CMasterController::getApplicationDir() {
  if (!_applicationDir.empty()) return _applicationDir;
  // Stands in for GetModuleFileNameA of the process's own module.
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::string();
  const std::string path(buffer.data(), static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    _applicationDir = path;
  } else {
    _applicationDir = slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return _applicationDir;
}

std::string CMasterController::getStoragePath() {
  if (!_storagePath.empty()) return _storagePath;
  _storagePath = config()->valueOr(qelm::CConfigNames::systemStoragePath(), getApplicationDir());
  return _storagePath;
}

std::string CMasterController::getPluginDir() {
  if (!_pluginDir.empty()) return _pluginDir;
  const std::string application = getApplicationDir();
  if (!application.empty()) _pluginDir = application + "/plugins";
  return _pluginDir;
}

std::string CMasterController::getSpareDirA() {
  if (_spareDirA.empty()) _spareDirA = getApplicationDir();
  return _spareDirA;
}

std::string CMasterController::getSpareDirB() {
  if (_spareDirB.empty()) _spareDirB = getApplicationDir();
  return _spareDirB;
}

std::string CMasterController::getDatabasePath() {
  if (!_databasePath.empty()) return _databasePath;
  qelm::CConfigPtr configuration = config();
  const std::string key = qelm::CConfigNames::systemDbPath();
  // The value is always taken relative to the application directory.
  if (configuration->contains(key)) {
    _databasePath = getApplicationDir() + "/" + configuration->value(key);
  } else {
    _databasePath = getStoragePath();
  }
  return _databasePath;
}

std::string CMasterController::logName() {
  if (_logName.empty()) _logName = log()->name();
  return _logName;
}

void CMasterController::reopenLog() { log()->open(); }

void CMasterController::waitEvent() { _event.wait(); }

void CMasterController::signalEvent() { _event.signal(); }

void CMasterController::cleanupSockets() { ACE_OS::socket_fini(); }

int32_t CMasterController::start() {
  if (_started) {
    QELM_THROW("CMasterController::start", CMessage("Failed to start the controller."),
               CMessage("The controller is already started."));
  }
  init();
  readConfig(config());
  config()->merge(getStoragePath());
  log()->open();
  configure();
  loadPlugins(config());
  applyChroot(config());
  applyPrivileges(config());
  reportPlugins();
  _started = true;
  return 0;
}

void CMasterController::init() {
  // Stands in for WSAStartup(0x0101): nothing to start here, and no version to check.
  if (ACE_OS::socket_init(kSocketVersionHigh, kSocketVersionLow) != 0) {
    QELM_THROW("CMasterController::init", CMessage("Failed to initialize the socket interface."),
               CMessage("TCP/IP is not installed."));
  }
  _readHostName();
}

void CMasterController::_readHostName() {
  char buffer[kHostNameSize];
  if (_queryHostName(buffer, sizeof buffer) != 0) {
    _hostName = kUnknownHost;
    return;
  }
  buffer[sizeof buffer - 1] = '\0';
  _hostName = buffer;
}

int CMasterController::_queryHostName(char* buffer, size_t size) {
  return ACE_OS::hostname(buffer, size);
}

void CMasterController::readConfig(qelm::CConfigPtr config) {
  const bool read = config->read(std::string());
  const int error = errno;
  if (read) return;
  QELM_THROW_SYS("CMasterController::readConfig", error,
                 CMessage("Failed to read configuration file '%1'.") << config->fileName(),
                 CMessage());
}

void CMasterController::configure() {
  qelm::CConfigPtr configuration = config();
  _systemIndex = configuration->getLong(qelm::CConfigNames::systemIndex(), 0);
  getApplicationDir();
  getStoragePath();
  getSpareDirB();
  getPluginDir();
  getSpareDirA();
  const std::string messageFile = qelm::CConfigNames::systemMsgFile();
  if (!configuration->contains(messageFile)) return;
  _messageCatalog.execute(getStoragePath(), configuration->value(messageFile));
  _messageCatalog.setLocale(configuration->valueOr(qelm::CConfigNames::systemMsgLocale(), "en_US"));
}

void CMasterController::applyChroot(qelm::CConfigPtr config) {
  // The setting is read, and the root stays: changing it needs privileges a client does not run
  // with, and nothing later relies on it.
  const std::string path =
      config->valueOr(qelm::CConfigNames::systemPrivChrootPath(), std::string());
  static_cast<void>(path);
}

void CMasterController::applyPrivileges(qelm::CConfigPtr /*config*/) {
  // The process keeps the user and group it was started with.
}

int32_t CMasterController::setOpenFileLimit(int32_t limit) {
  if (limit == 0) {
    QELM_THROW("CMasterController::setOpenFileLimit",
               CMessage("Cannot set max open file limit to 0."), CMessage("Invalid limit."));
  }
  // Stands in for _setmaxstdio(2048), whatever was asked: the soft limit on descriptors is raised
  // to 2048, never lowered (ACE::set_handle_limit would lower it).
  struct rlimit limits;
  if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return -1;
  if (limits.rlim_cur >= kOpenFileLimit) return static_cast<int32_t>(kOpenFileLimit);
  if (limits.rlim_max < kOpenFileLimit) return -1;
  limits.rlim_cur = kOpenFileLimit;
  if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) return -1;
  return static_cast<int32_t>(kOpenFileLimit);
}

qelm::CHexStore& CMasterController::getSharedKey() { return getSharedKey(defaultSharedKey()); }

qelm::CHexStore& CMasterController::getSharedKey(const qelm::CHexStore& buildKey) {
  if (!_sharedKey.empty()) return _sharedKey;
  const std::string key = qelm::CConfigNames::systemSharedKey();
  const std::string text = config()->valueOr(key, std::string());
  // Plain pairs ("5A17C3E9", the build's own form) are read as they stand; read with a separator
  // after each pair they would lose every third digit and give another, shorter key. Parsed
  // apart, so that a value that is no hex text leaves no half key behind.
  const bool plain = std::all_of(text.begin(), text.end(), isHexDigit);
  qelm::CHexStore configured(text, plain ? std::string() : std::string("-"), 16);
  if (!plain && hexDigitAsSeparator(text)) {
    QELM_THROW("CMasterController::getSharedKey",
               CMessage("Cannot read the shared server key ('%1').") << key,
               CMessage("A hexadecimal digit stands where a separator belongs."));
  }
  if (!configured.empty()) {
    _sharedKey.assignRaw(configured.data(), configured.length());
    return _sharedKey;
  }
  log()->log(CException::severityWarning,
             CMessage("The config file does not define a shared server key ('%1'). A default "
                      "value will be used.")
                 << key,
             0);
  _sharedKey.assignRaw(buildKey.data(), buildKey.length());
  return _sharedKey;
}

qelm::CHexStore CMasterController::defaultSharedKey() {
  qelm::CHexStore key(std::string(QELM_DEFAULT_SHARED_KEY), std::string(), 16);
  key.setSeparator("-");
  return key;
}

template <class R, class Call>
R CMasterController::_callPlugin(Call call, R failed) {
  try {
    return call();
  } catch (CException& e) {
    try {
      e.notify(getExceptionFacade());
    } catch (...) {
      // The plug-in's step fails all the same.
    }
  } catch (...) {
    // Not the library's exception: the step's own message tells of the failure.
  }
  return failed;
}

template <class Call>
void CMasterController::_callPlugin(Call call) {
  _callPlugin<bool>(
      [&call] {
        call();
        return true;
      },
      false);
}

std::string CMasterController::_pluginName(CIPlugin* plugin) {
  return _callPlugin<std::string>([plugin] { return plugin->name(); }, std::string());
}

void CMasterController::_logPluginMessage(int32_t severity, const CMessage& message) {
  log()->log(severity, message, 0);
}

void CMasterController::loadPlugins(qelm::CConfigPtr config) {
  const std::string list = config->valueOr(qelm::CConfigNames::systemPlugins(), getPluginDir());
  const std::string expanded = _expandPluginList(list, _pluginBaseFolder(config->fileName()));
  PluginList pending;
  std::set<std::string> loaded;
  for (const std::string& piece : cutAtCommas(expanded)) {
    if (loaded.count(piece) != 0) {
      _logPluginMessage(CException::severityWarning, CMessage("Plugin '%1' is already loaded.")
                                                         << piece);
      continue;
    }
    if (piece.empty()) continue;
    CIPlugin* plugin = loadPlugin(piece);
    if (plugin == nullptr) continue;
    loaded.insert(piece);
    pending.push_back(plugin);
  }
  initPlugins(pending);
}

std::string CMasterController::expandPluginList(const std::string& list) {
  return _expandPluginList(list, _pluginBaseFolder(config()->fileName()));
}

std::string CMasterController::_pluginBaseFolder(const std::string& configFile) {
  // A configuration set in memory names no file (the TFTP client's names "."): its relative
  // pieces belong beside the program, as the default plug-in folder does, and never in the
  // working folder, which whoever starts the program may have filled.
  if (configFile.empty() || configFile == ".") return getApplicationDir();
  return configurationFolder(configFile);
}

std::string CMasterController::_expandPluginList(const std::string& list,
                                                 const std::string& folder) {
  std::string result;
  const auto append = [&result](const std::string& item) {
    if (!result.empty()) result += ',';
    result += item;
  };
  for (const std::string& text : cutAtCommas(list)) {
    // Trimmed before anything else: a piece of blanks would reach the loader as "", which
    // dlopen takes for the program itself.
    const std::string piece = withoutBlanks(text);
    if (piece.empty()) continue;
    // A relative name is taken in the configuration's folder, never in the working folder, which
    // whoever starts the program may have filled with a folder or library of that name.
    const bool relative = piece[0] != '/';
    if (relative && folder.empty()) {
      // No folder to take it in: a bare name is still the loader's, a relative path is nobody's.
      if (piece.find('/') == std::string::npos) {
        append(piece);
      } else {
        _logPluginMessage(CException::severityError, CMessage("Failed to load plugin '%1'. (%2).")
                                                         << piece
                                                         << "the program's folder is unknown");
      }
      continue;
    }
    const std::string path = !relative ? piece : (folder == "/" ? "" : folder) + "/" + piece;
    if (!qelm::CStat::isDirectory(path)) {
      // A name without "/" is the dynamic loader's to search (its folders never include the
      // working folder); one with "/" names a file.
      append(piece.find('/') == std::string::npos ? piece : path);
      continue;
    }
    _logPluginMessage(CException::severityDebug, CMessage("Scanning for plugins in '%1'.") << path);
    std::vector<qelm::CDirEnt> files;
    qelm::CStat::findRegularFiles(path, kPluginPattern, files);
    // The directory scan's order varies between file systems and runs.
    std::sort(files.begin(), files.end(), [](const qelm::CDirEnt& a, const qelm::CDirEnt& b) {
      return a.fileName() < b.fileName();
    });
    for (const qelm::CDirEnt& file : files) append(file.path());
    _logPluginMessage(CException::severityDebug, CMessage("Found %1 available plugins.")
                                                     << files.size());
  }
  return result;
}

CIPlugin* CMasterController::loadPlugin(const std::string& name) {
  const std::string path = withoutBlanks(name);
  if (path.empty()) {
    // dlopen("") would hand back the program itself.
    _logPluginMessage(CException::severityError, CMessage("Failed to load plugin '%1'. (%2).")
                                                     << path << "no library named");
    return nullptr;
  }
  ACE_SHLIB_HANDLE library = ACE_OS::dlopen(path.c_str(), kPluginLoadMode);
  if (library == ACE_SHLIB_INVALID_HANDLE) {
    _logPluginMessage(CException::severityError, CMessage("Failed to load plugin '%1'. (%2).")
                                                     << path << loaderError());
    return nullptr;
  }
  ACE_OS::dlerror();
  const auto creator = reinterpret_cast<CPluginCreator>(ACE_OS::dlsym(library, kCreatorSymbol));
  if (creator == nullptr) {
    _logPluginMessage(CException::severityError,
                      CMessage("Failed to resolve creator for plugin '%1'. (%2).")
                          << path << loaderError());
    ACE_OS::dlclose(library);
    return nullptr;
  }
  CIPlugin* plugin = _callPlugin<CIPlugin*>([creator] { return creator(); }, nullptr);
  if (plugin == nullptr) {
    _logPluginMessage(CException::severityError, CMessage("Failed to create plugin '%1'.") << path);
    ACE_OS::dlclose(library);
    return nullptr;
  }
  const bool ready = _callPlugin<bool>(
      [this, plugin, library] {
        plugin->setController(this);
        plugin->setLibraryHandle(library);
        return plugin->init();
      },
      false);
  if (!ready) {
    unloadPlugin(plugin);
    return nullptr;
  }
  return plugin;
}

void CMasterController::unloadPlugin(CIPlugin* plugin) {
  if (plugin == nullptr) return;
  const ACE_SHLIB_HANDLE library =
      _callPlugin<CIPlugin::LibraryHandle>([plugin] { return plugin->libraryHandle(); }, nullptr);
  const std::string name = _pluginName(plugin);
  CPluginDestroyer destroyer = nullptr;
  if (library != nullptr) {
    ACE_OS::dlerror();
    destroyer = reinterpret_cast<CPluginDestroyer>(ACE_OS::dlsym(library, kDestroyerSymbol));
  }
  if (destroyer == nullptr) {
    const std::string why = library != nullptr ? loaderError() : "no library handle";
    _logPluginMessage(CException::severityError,
                      CMessage("Failed to resolve destroyer for plugin '%1'. (%2).")
                          << name << why);
    return;
  }
  _logPluginMessage(CException::severityVerbose, CMessage("Closing plugin '%1'.") << name);
  _callPlugin([destroyer, plugin] { destroyer(plugin); });
  _logPluginMessage(CException::severityVerbose, CMessage("Unloading plugin '%1'.") << name);
  if (!_keepPluginsLoaded) ACE_OS::dlclose(library);
}

void CMasterController::initPlugins(PluginList& pending) {
  for (;;) {
    PluginList ready;
    for (CIPlugin* plugin : pending) {
      // A plug-in that cannot tell its dependencies never becomes ready.
      const std::optional<std::string> dependencies = _callPlugin<std::optional<std::string>>(
          [plugin] { return std::optional<std::string>(plugin->dependencies()); }, std::nullopt);
      if (dependencies && dependenciesLoaded(*dependencies, _plugins)) ready.push_back(plugin);
    }
    if (ready.empty()) break;
    for (auto it = ready.rbegin(); it != ready.rend(); ++it) {
      CIPlugin* plugin = *it;
      pending.erase(std::find(pending.begin(), pending.end(), plugin));
      // An exception out of initialize counts as its failure.
      const int32_t result = _callPlugin<int32_t>([plugin] { return plugin->initialize(); }, -1);
      if (result == 0) {
        _plugins.push_back(plugin);
        continue;
      }
      if (result < 0) {
        _logPluginMessage(CException::severityError, CMessage("Failed to initialize plugin '%1'.")
                                                         << _pluginName(plugin));
      }
      unloadPlugin(plugin);
    }
  }
  while (!pending.empty()) {
    CIPlugin* plugin = pending.front();
    pending.erase(pending.begin());
    const std::string name = _pluginName(plugin);
    const std::string dependencies =
        _callPlugin<std::string>([plugin] { return plugin->dependencies(); }, "");
    _logPluginMessage(CException::severityError,
                      CMessage("Dependency failure for plugin '%1'. This plugin requires: '%2'.")
                          << name << dependencies);
    unloadPlugin(plugin);
  }
}

bool CMasterController::dependenciesLoaded(const std::string& dependencies,
                                           const PluginList& list) {
  for (const std::string& piece : cutAtCommas(dependencies)) {
    if (_findPlugins(piece, list).empty()) return false;
  }
  return true;
}

CMasterController::PluginList CMasterController::findPlugins(const std::string& name) {
  return _findPlugins(name, _plugins);
}

CMasterController::PluginList CMasterController::_findPlugins(const std::string& name,
                                                              const PluginList& list) {
  PluginList found;
  for (CIPlugin* plugin : list) {
    if (_callPlugin<bool>([plugin, &name] { return plugin->matchesName(name); }, false)) {
      found.push_back(plugin);
    }
  }
  return found;
}

void CMasterController::reportPlugins() {
  std::string names;
  for (CIPlugin* plugin : _plugins) {
    if (!names.empty()) names += ", ";
    names += _pluginName(plugin);
  }
  _logPluginMessage(CException::severityDebug, CMessage("Loaded %1 plugins: %2.")
                                                   << _plugins.size() << names);
}

CMasterController::PluginList CMasterController::_byPriority(const PluginList& list) {
  std::vector<std::pair<uint8_t, CIPlugin*>> keyed;
  for (CIPlugin* plugin : list) {
    keyed.emplace_back(
        _callPlugin<uint8_t>([plugin] { return plugin->priority(); }, kFailedPriority), plugin);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  PluginList ordered;
  for (const auto& entry : keyed) ordered.push_back(entry.second);
  return ordered;
}

void CMasterController::runPlugins() {
  for (CIPlugin* plugin : _byPriority(_plugins)) {
    if (_callPlugin<int32_t>([plugin] { return plugin->run(); }, -1) == 0) continue;
    _logPluginMessage(CException::severityError,
                      CMessage("Failed to run plugin '%1'. This plugin will be unloaded.")
                          << _pluginName(plugin));
    _callPlugin([plugin] { plugin->close(); });
    _plugins.erase(std::find(_plugins.begin(), _plugins.end(), plugin));
    unloadPlugin(plugin);
  }
}

void CMasterController::stopPlugins() {
  const PluginList ordered = _byPriority(_plugins);
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
    CIPlugin* plugin = *it;
    _callPlugin([plugin] { plugin->stop(); });
  }
  for (auto it = _plugins.rbegin(); it != _plugins.rend(); ++it) {
    CIPlugin* plugin = *it;
    _callPlugin([plugin] { plugin->close(); });
  }
}

void CMasterController::unloadPlugins() {
  while (!_plugins.empty()) {
    CIPlugin* plugin = _plugins.back();
    _plugins.pop_back();
    unloadPlugin(plugin);
  }
}

bool CMasterController::isQueryName(const char* name, int32_t length) {
  if (name == nullptr) return false;
  static const char kQuery[] = "query_";
  static const char kConfig[] = "config_";
  if (length >= 6 && std::equal(kQuery, kQuery + 6, name)) return true;
  return length >= 7 && std::equal(kConfig, kConfig + 7, name);
}

void CMasterController::registerQueryResponse(const std::string& name,
                                              const std::string& response) {
  if (!isQueryName(name.c_str(), static_cast<int32_t>(std::min<size_t>(name.size(), INT32_MAX)))) {
    QELM_THROW("CMasterController::registerQueryResponse",
               CMessage("Failed to register query '%1'.") << name,
               CMessage("A registered query must begin with 'query_' or 'config_'."));
  }
  qelm::CGuard<qelm::CNRMutex> guard(_queryLock);
  _queries[name] = response;
}

bool CMasterController::queryResponse(const char* name, int32_t length, std::string& result) {
  try {
    if (!isQueryName(name, length)) return false;
    const std::string key(name, std::min<size_t>(static_cast<size_t>(length), kMaxQueryKeyLength));
    qelm::CGuard<qelm::CNRMutex> guard(_queryLock);
    const auto found = _queries.find(key);
    if (found == _queries.end()) return false;
    result = found->second;
    return true;
  } catch (...) {
    return false;
  }
}

void CMasterController::removeQueryResponse(const std::string& name) {
  qelm::CGuard<qelm::CNRMutex> guard(_queryLock);
  _queries.erase(name);
}

void CMasterController::copyQueryResponses(qelm::CStringMap& target) {
  qelm::CGuard<qelm::CNRMutex> guard(_queryLock);
  target = _queries;
}

void CMasterController::getSystemInfo(qelm::CStringMap& target) {
  target.clear();
  target["platform"] = platformText();
  target["name"] = _hostName;
  target["index"] = std::to_string(_systemIndex);
  target["version"] = config()->version();
  target["build"] = config()->build();
  target.insertAll(*_extraSystemInfo);
}

void CMasterController::mergeSystemInfo(const qelm::CStringMap& source) {
  _extraSystemInfo->insertAll(source);
}
