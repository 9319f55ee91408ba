/*
 * Fills a case-sensitive map from keys to descriptions once, from a fixed table of key and text
 * pairs and from the log target kinds that carry a setting description, and checks a
 * configuration's keys against that map. The static accessors return literal key texts and never
 * touch the map. A key can therefore be nameable through an accessor yet still be refused by
 * validate when the table has no row for it. The default schema version is not known at this
 * level, so that method always throws.
 */
#include "extended/CConfigNames.h"

#include "extended/LogTargetKinds.h"
#include "standard/CThrow.h"

namespace qelm {
namespace {

// One table row: the exact dotted key and its text, which begins with the value's type. Both
// members point at string literals of the table.
struct Description {
  const char* key;
  const char* text;
};

// "system.shared_key" stands twice; the later text replaces the earlier one. The settings of the
// log's targets ("system.log.target.<name>") are described with the kinds of target.
const Description kDescriptions[] = {
    {"system.log.targets",
     "string - A list of output devices for logging (stdout,eventlog,rsyslog,file)."},
    {"system.log.facility", "string - The facility with which syslog messages are logged."},
    {"system.log.levels",
     "string - A list of names specifying the types of messages to log "
     "(error,warning,info,debug)."},
    {"system.index",
     "int - If multiple servers operate as a single unit, this value should be unique per server "
     "within the unit."},
    {"system.msg.file",
     "string - The path to a file containing translations for system messages. If not specified, "
     "messages are displayed in US English."},
    {"system.msg.locale",
     "string - A locale specifier for the system having the format "
     "[language[_territory][.codeset]. The default is en_us.utf8."},
    {"system.storage.path", "string - The path for all application storage."},
    {"system.db.path",
     "string - The path where the database is located. The default is to use the system storage "
     "path."},
    {"system.plugins", "string - A list of plugins this process should load."},
    {"system.priv.chroot_path", "string - The path to use when changing the process root."},
    {"system.shared_key", "string - An encryption key to be used between cooperating servers."},
    {"system.shared_key", "byte sequence - A secret key used to authenticate cooperating servers."},
    {"system.log.synchronous",
     "bool - When true, the system logger operates synchronously, but performance is seriously "
     "degraded."},
    {"system.priv.uid", "int - The user id this process should assume."},
    {"system.priv.gid", "int - The group id this process should assume."},
    {"system.db.soft_vs_hard_commit_ratio",
     "int - maximum soft commits to the database before a hard commit is required."},
    {"system.db.statements.file",
     "string - A file containing SQL select statements to be precompiled."},
    {"system.db.table_groups.file",
     "string - A file containing mappings between SQL tables and precompiled statement groups."},
    {"system.db.user_sql_queries.file",
     "string - A file containing SQL queried that can be executed by system users."},
    {"system.db.user_sql_query_groups.file",
     "string - A file containing groups for sql user queries."},
    {"system.db.name", "string - The name of the database this application should use."},
    {"system.db.sync_queries",
     "boolean - When false, the server will not synchronize pre-defined sql queries on startup."},
    {"system.db.hostname", "string - The name of the host on which the database resides."},
    {"system.db.cache_buffers", "string - The number of cache buffers to use for database access."},
    {"system.db.user", "string - The user name to use when connecting to the database."},
    {"system.db.password", "string - The password to use when connecting to the database."},
    {"system.db.page_size", "string - The page size to use when connecting to the database."},
    {"system.db.schema.version", "int - Overrides the version number embedded in the application."},
    {"system.db.versions_path", "string - The path containing the dsql version files."},
    {"system.db.secondary_files.count",
     "int - The maximum number of secondary files the database should use (if supported by the "
     "database)."},
    {"system.db.secondary_files.max_size",
     "int - The maximum size of secondary files (if supported by the database)."},
    {"rconsole.port", "int - The default port the remote console should listen on."},
    {"rconsole.listen_on", "string - A list of endpoints the remote console should listen on."},
    {"rconsole.db.shared_connections",
     "boolean - When false, the remote console threads use more memory but scale well across "
     "multiple cores. The default is true."},
    {"rconsole.encryption", "string - Whether the remote console should use encryption."},
    {"rconsole.password", "string - The administrator password, in encrypted form."},
    {"rconsole.private_key_file",
     "string - The (short) name of the file for storing the private key."},
    {"rconsole.force_commit_after_select",
     "bool - Commit after 'select'? Trades inefficient 'select_next' with risk of bad DB "
     "performance due to OIT/OAT gets stuck. Default is false"},
    {"rconsole.commit_time_out",
     "long - Interval, in seconds, that the console wait until it closes the transaction of a "
     "'select' operation? Default 600 seconds"},
    {"rconsole.max_select_count",
     "long - maximum number of records a user can request for a single SELECT/SELECT_NEXT. That "
     "is, upper limit of 'count' argument. Default 10000"},
    {"udp_publisher.subscribers.file",
     "string - A list of subscribers to receive event notifications over udp."},
    {"udp_publisher.max_history",
     "int - The maximum number of historical events the UDP publisher may hold at any time."},
    {"udp_publisher.latency",
     "string - The interval, in usec, at which the UDP publisher should publish historical "
     "events."},
    {"ipv6.enable",
     "boolean - When true, the server's general communication subsystems will attempt to use ipv6 "
     "if available."},
};

}  // namespace

// Passes false to the map; the validate test with capitalised keys shows that lookups then tell
// capitals apart. Both loops assign through operator[], so each key ends with one entry holding
// the last text written for it.
CConfigNames::CConfigNames() : _descriptions(false) {
  for (const Description& d : kDescriptions) _descriptions[d.key] = d.text;
  // Each log target kind with a setting description adds the key of its setting, the prefix
  // followed by the kind's name: a kind named file gives "system.log.target.file", which the
  // validate test accepts. A kind whose description is null gets no row, so validate refuses a
  // configuration that sets its key.
  for (const LogTargetKind& kind : logTargetKinds()) {
    if (kind.settingDescription == nullptr) continue;
    _descriptions[kLogTargetSettingPrefix + std::string(kind.name)] = kind.settingDescription;
  }
}

CConfigNames::~CConfigNames() = default;

// QELM_THROW raises a CException on every call, so no value is ever returned. The test reads its
// report as the first message followed by the reason in parentheses, and its module as "extended".
int32_t CConfigNames::dbValueDefaultSchemaVersionNumber() const {
  QELM_THROW("CConfigNames::dbValueDefaultSchemaVersionNumber",
             CMessage("Cannot provide a default database schema number."),
             CMessage("Unknown application."));
}

// Returns the map by value, so a caller may change its copy freely while the catalogue stays as
// built.
CStringMap CConfigNames::descriptions() const { return _descriptions; }

// Walks the entries in the map's own order, which the tests show is byte order of the keys, so
// "Zeta" comes before "alpha". Every entry, duplicates included, is looked up, and the first key
// missing from the catalogue ends the walk with a throw. An empty map returns at once.
void CConfigNames::validate(const CStringMap& config) const {
  for (const auto& entry : config) {
    // contains matches the whole key, so a key that only starts like a known one, such as
    // "system.log.targets.extra", is still unknown.
    if (_descriptions.contains(entry.first)) continue;
    // The message takes the unknown key as its argument; the test shows the exception also records
    // this catalogue as its object and "CConfigNames::validate" as its function.
    QELM_THROW("CConfigNames::validate",
               CMessage("Cannot validate configuration key '%1'.") << entry.first,
               CMessage("Unrecognized key."));
  }
}

// Each accessor builds a new string from a literal. The text must equal the table's key byte for
// byte, capitals included, or validate would refuse a key the program itself reads; the accessor
// test checks all 43 described keys.
std::string CConfigNames::systemLogTargets() { return "system.log.targets"; }
std::string CConfigNames::systemLogFacility() { return "system.log.facility"; }
std::string CConfigNames::systemLogLevels() { return "system.log.levels"; }
std::string CConfigNames::systemIndex() { return "system.index"; }
std::string CConfigNames::systemMsgFile() { return "system.msg.file"; }
std::string CConfigNames::systemMsgLocale() { return "system.msg.locale"; }
std::string CConfigNames::systemStoragePath() { return "system.storage.path"; }
std::string CConfigNames::systemDbPath() { return "system.db.path"; }
std::string CConfigNames::systemPlugins() { return "system.plugins"; }
std::string CConfigNames::systemPrivChrootPath() { return "system.priv.chroot_path"; }
std::string CConfigNames::systemSharedKey() { return "system.shared_key"; }
std::string CConfigNames::systemLogSynchronous() { return "system.log.synchronous"; }
std::string CConfigNames::systemPrivUid() { return "system.priv.uid"; }
std::string CConfigNames::systemPrivGid() { return "system.priv.gid"; }
std::string CConfigNames::systemDbSoftVsHardCommitRatio() {
  return "system.db.soft_vs_hard_commit_ratio";
}
std::string CConfigNames::systemDbStatementsFile() { return "system.db.statements.file"; }
std::string CConfigNames::systemDbTableGroupsFile() { return "system.db.table_groups.file"; }
std::string CConfigNames::systemDbUserSqlQueriesFile() { return "system.db.user_sql_queries.file"; }
std::string CConfigNames::systemDbUserSqlQueryGroupsFile() {
  return "system.db.user_sql_query_groups.file";
}
std::string CConfigNames::systemDbName() { return "system.db.name"; }
std::string CConfigNames::systemDbSyncQueries() { return "system.db.sync_queries"; }
std::string CConfigNames::systemDbHostname() { return "system.db.hostname"; }
std::string CConfigNames::systemDbCacheBuffers() { return "system.db.cache_buffers"; }
std::string CConfigNames::systemDbUser() { return "system.db.user"; }
std::string CConfigNames::systemDbPassword() { return "system.db.password"; }
std::string CConfigNames::systemDbPageSize() { return "system.db.page_size"; }
std::string CConfigNames::systemDbSchemaVersion() { return "system.db.schema.version"; }
std::string CConfigNames::systemDbVersionsPath() { return "system.db.versions_path"; }
std::string CConfigNames::systemDbSecondaryFilesCount() {
  return "system.db.secondary_files.count";
}
std::string CConfigNames::systemDbSecondaryFilesMaxSize() {
  return "system.db.secondary_files.max_size";
}
std::string CConfigNames::rconsolePort() { return "rconsole.port"; }
std::string CConfigNames::rconsoleListenOn() { return "rconsole.listen_on"; }
std::string CConfigNames::rconsoleDbSharedConnections() { return "rconsole.db.shared_connections"; }
std::string CConfigNames::rconsoleEncryption() { return "rconsole.encryption"; }
std::string CConfigNames::rconsolePassword() { return "rconsole.password"; }
std::string CConfigNames::rconsolePrivateKeyFile() { return "rconsole.private_key_file"; }
std::string CConfigNames::rconsoleForceCommitAfterSelect() {
  return "rconsole.force_commit_after_select";
}
std::string CConfigNames::rconsoleCommitTimeOut() { return "rconsole.commit_time_out"; }
std::string CConfigNames::rconsoleMaxSelectCount() { return "rconsole.max_select_count"; }
std::string CConfigNames::udpPublisherSubscribersFile() { return "udp_publisher.subscribers.file"; }
std::string CConfigNames::udpPublisherMaxHistory() { return "udp_publisher.max_history"; }
std::string CConfigNames::udpPublisherLatency() { return "udp_publisher.latency"; }
std::string CConfigNames::ipv6Enable() { return "ipv6.enable"; }
// These seven keys have no row in the table. A configuration that sets any of them fails validate,
// and giving one a row would accept it and raise the description count past the 47 the test
// expects.
std::string CConfigNames::systemDbLocksExclusive() { return "system.db.locks.exclusive"; }
std::string CConfigNames::systemDbMemBlocksCacheStart() {
  return "system.db.mem_blocks.cache.start";
}
std::string CConfigNames::systemDbMemBlocksCacheExtend() {
  return "system.db.mem_blocks.cache.extend";
}
std::string CConfigNames::systemDbMemBlocksSize() { return "system.db.mem_blocks.size"; }
std::string CConfigNames::systemDbMemSizeBuffer() { return "system.db.mem_size_buffer"; }
std::string CConfigNames::systemDbMemSizeSortBuffer() { return "system.db.mem_size_sort_buffer"; }
std::string CConfigNames::systemDbMemStartMax() { return "system.db.mem_start_max"; }
// A file name, not a key: it has no table row and never passes through validate.
std::string CConfigNames::defaultPrivateKeyFile() { return "private_key.bin"; }

}  // namespace qelm
