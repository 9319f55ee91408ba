/*
 * Checks the catalogue: how many keys it describes, that each accessor names either a described
 * key or one of the seven refused ones, how validate reports the first unknown key, and that the
 * default schema version throws.
 */
#include "extended/CConfigNames.h"

#include <gtest/gtest.h>

#include <string>

#include "standard/CException.h"

namespace qelm {
namespace {

// The table holds 43 distinct keys, so the count of 47 also fixes how many log target kinds carry
// a description. The system.shared_key check shows that the later of its two rows wins.
TEST(CConfigNames, DescriptionsHoldEveryKnownKeyOnce) {
  const CStringMap descriptions = CConfigNames().descriptions();
  EXPECT_EQ(descriptions.size(), 47u);
  EXPECT_EQ(descriptions.value("system.shared_key"),
            "byte sequence - A secret key used to authenticate cooperating servers.");
  EXPECT_EQ(descriptions.value("system.log.targets"),
            "string - A list of output devices for logging (stdout,eventlog,rsyslog,file).");
}

TEST(CConfigNames, AccessorsNameDescribedKeysExceptTheUndescribedSeven) {
  const std::string described[] = {
      CConfigNames::systemLogTargets(),
      CConfigNames::systemLogFacility(),
      CConfigNames::systemLogLevels(),
      CConfigNames::systemIndex(),
      CConfigNames::systemMsgFile(),
      CConfigNames::systemMsgLocale(),
      CConfigNames::systemStoragePath(),
      CConfigNames::systemDbPath(),
      CConfigNames::systemPlugins(),
      CConfigNames::systemPrivChrootPath(),
      CConfigNames::systemSharedKey(),
      CConfigNames::systemLogSynchronous(),
      CConfigNames::systemPrivUid(),
      CConfigNames::systemPrivGid(),
      CConfigNames::systemDbSoftVsHardCommitRatio(),
      CConfigNames::systemDbStatementsFile(),
      CConfigNames::systemDbTableGroupsFile(),
      CConfigNames::systemDbUserSqlQueriesFile(),
      CConfigNames::systemDbUserSqlQueryGroupsFile(),
      CConfigNames::systemDbName(),
      CConfigNames::systemDbSyncQueries(),
      CConfigNames::systemDbHostname(),
      CConfigNames::systemDbCacheBuffers(),
      CConfigNames::systemDbUser(),
      CConfigNames::systemDbPassword(),
      CConfigNames::systemDbPageSize(),
      CConfigNames::systemDbSchemaVersion(),
      CConfigNames::systemDbVersionsPath(),
      CConfigNames::systemDbSecondaryFilesCount(),
      CConfigNames::systemDbSecondaryFilesMaxSize(),
      CConfigNames::rconsolePort(),
      CConfigNames::rconsoleListenOn(),
      CConfigNames::rconsoleDbSharedConnections(),
      CConfigNames::rconsoleEncryption(),
      CConfigNames::rconsolePassword(),
      CConfigNames::rconsolePrivateKeyFile(),
      CConfigNames::rconsoleForceCommitAfterSelect(),
      CConfigNames::rconsoleCommitTimeOut(),
      CConfigNames::rconsoleMaxSelectCount(),
      CConfigNames::udpPublisherSubscribersFile(),
      CConfigNames::udpPublisherMaxHistory(),
      CConfigNames::udpPublisherLatency(),
      CConfigNames::ipv6Enable(),
  };
  // Keys named by accessors but absent from the table; each must fail validate on its own.
  const std::string undescribed[] = {
      CConfigNames::systemDbLocksExclusive(),       CConfigNames::systemDbMemBlocksCacheStart(),
      CConfigNames::systemDbMemBlocksCacheExtend(), CConfigNames::systemDbMemBlocksSize(),
      CConfigNames::systemDbMemSizeBuffer(),        CConfigNames::systemDbMemSizeSortBuffer(),
      CConfigNames::systemDbMemStartMax(),
  };
  const CConfigNames names;
  CStringMap all;
  // operator[] on a repeated key overwrites rather than adds, so the size below drops under 43 if
  // two accessors return the same text.
  for (const std::string& key : described) all[key] = "x";
  EXPECT_EQ(all.size(), 43u) << "every accessor names its own key";
  EXPECT_NO_THROW(names.validate(all));
  // Each undescribed key is validated alone, so the throw can only come from that key.
  for (const std::string& key : undescribed) {
    SCOPED_TRACE(key);
    CStringMap one;
    one[key] = "x";
    EXPECT_THROW(names.validate(one), CException);
  }
  EXPECT_EQ(CConfigNames::systemLogTargets(), "system.log.targets");
  EXPECT_EQ(CConfigNames::systemDbSoftVsHardCommitRatio(), "system.db.soft_vs_hard_commit_ratio");
  EXPECT_EQ(CConfigNames::defaultPrivateKeyFile(), "private_key.bin");
}

// The map orders keys by bytes: 'Z' (0x5A) sorts before 'a' (0x61). Of the two unknown keys, Zeta
// is therefore reported, though alpha comes first in the text; system.index is known.
TEST(CConfigNames, ValidateNamesTheFirstUnknownKeyInByteOrder) {
  struct Case {
    const char* name;
    const char* config;
    const char* unknown;  // null: accepted
  };
  const Case cases[] = {
      {"empty", "", nullptr},
      {"known keys", "system.log.targets=stdout\nsystem.log.target.file=a.log\n", nullptr},
      {"capitals differ", "System.Log.Targets=stdout\n", "System.Log.Targets"},
      {"first of two in byte order", "alpha=1\nZeta=2\nsystem.index=1\n", "Zeta"},
  };
  const CConfigNames names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the map from the case's text, with a line feed between entries.
    const CStringMap config(c.config, "\n");
    if (c.unknown == nullptr) {
      EXPECT_NO_THROW(names.validate(config));
      continue;
    }
    try {
      names.validate(config);
      ADD_FAILURE() << "accepted";
    } catch (const CException& e) {
      // The report joins the message and the reason in parentheses; function, module and object
      // identify where the exception was raised.
      EXPECT_EQ(e.report(), "Cannot validate configuration key '" + std::string(c.unknown) +
                                "'. (Unrecognized key.)");
      EXPECT_EQ(e.function(), "CConfigNames::validate");
      EXPECT_EQ(e.module(), "extended");
      EXPECT_EQ(e.object(), &names);
    }
  }
}

// Only the exception's report and module are checked, since the method has no result to test.
TEST(CConfigNames, DefaultSchemaVersionIsUnknownHere) {
  try {
    CConfigNames().dbValueDefaultSchemaVersionNumber();
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_EQ(e.report(),
              "Cannot provide a default database schema number. (Unknown application.)");
    EXPECT_EQ(e.module(), "extended");
  }
}

}  // namespace
}  // namespace qelm
