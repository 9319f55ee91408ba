// The catalogue of configuration keys: the exact text of every key a part reads (static
// accessors, so that no key name is written by hand elsewhere) and a "type - description" text
// for each known key. Immutable after construction.
#pragma once

#include <cstdint>
#include <string>

#include "standard/CStringMap.h"

namespace qelm {

class CConfigNames {
 public:
  /// Enters the descriptions of the 47 known keys.
  CConfigNames();
  virtual ~CConfigNames();

  /// The default schema version of the application's database; an application's own catalogue
  /// replaces it. Here it always throws "Cannot provide a default database schema number." /
  /// "Unknown application.".
  virtual int32_t dbValueDefaultSchemaVersionNumber() const;

  /// A copy of the key-to-description map (case-sensitive keys).
  CStringMap descriptions() const;

  /// Returns when every key of `config` has a description. Otherwise throws "Cannot validate
  /// configuration key '%1'." / "Unrecognized key." for the first unknown key in the map's order.
  void validate(const CStringMap& config) const;

  // Key accessors. "system.log.target." followed by a target's name has none: the log builds it
  // (kLogTargetSettingPrefix).
  static std::string systemLogTargets();
  static std::string systemLogFacility();
  static std::string systemLogLevels();
  static std::string systemIndex();
  static std::string systemMsgFile();
  static std::string systemMsgLocale();
  static std::string systemStoragePath();
  static std::string systemDbPath();
  static std::string systemPlugins();
  static std::string systemPrivChrootPath();
  static std::string systemSharedKey();
  static std::string systemLogSynchronous();
  static std::string systemPrivUid();
  static std::string systemPrivGid();
  static std::string systemDbSoftVsHardCommitRatio();
  static std::string systemDbStatementsFile();
  static std::string systemDbTableGroupsFile();
  static std::string systemDbUserSqlQueriesFile();
  static std::string systemDbUserSqlQueryGroupsFile();
  static std::string systemDbName();
  static std::string systemDbSyncQueries();
  static std::string systemDbHostname();
  static std::string systemDbCacheBuffers();
  static std::string systemDbUser();
  static std::string systemDbPassword();
  static std::string systemDbPageSize();
  static std::string systemDbSchemaVersion();
  static std::string systemDbVersionsPath();
  static std::string systemDbSecondaryFilesCount();
  static std::string systemDbSecondaryFilesMaxSize();
  static std::string rconsolePort();
  static std::string rconsoleListenOn();
  static std::string rconsoleDbSharedConnections();
  static std::string rconsoleEncryption();
  static std::string rconsolePassword();
  static std::string rconsolePrivateKeyFile();
  static std::string rconsoleForceCommitAfterSelect();
  static std::string rconsoleCommitTimeOut();
  static std::string rconsoleMaxSelectCount();
  static std::string udpPublisherSubscribersFile();
  static std::string udpPublisherMaxHistory();
  static std::string udpPublisherLatency();
  static std::string ipv6Enable();

  // Keys without a description: `validate` refuses them.
  static std::string systemDbLocksExclusive();
  static std::string systemDbMemBlocksCacheStart();
  static std::string systemDbMemBlocksCacheExtend();
  static std::string systemDbMemBlocksSize();
  static std::string systemDbMemSizeBuffer();
  static std::string systemDbMemSizeSortBuffer();
  static std::string systemDbMemStartMax();
  /// "private_key.bin", the default of "rconsole.private_key_file".
  static std::string defaultPrivateKeyFile();

 private:
  CStringMap _descriptions;
};

}  // namespace qelm
