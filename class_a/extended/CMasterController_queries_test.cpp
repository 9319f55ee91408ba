/*
 * Tests the controller's table of query responses and its system information. A name is accepted
 * only with a "query_" or "config_" prefix inside the given length. Responses can be registered,
 * replaced, looked up, removed and copied into a CStringMap, and the table is used by several
 * threads at once. System information holds five fixed keys plus the merged ones, and the name key
 * is filled after init.
 */
#include "extended/CClientController.h"
#include "extended/CMasterController.h"
#include "standard/CException.h"
#include "standard/CStringMap.h"
#include "standard/exception_test.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using qelm::CException;
using qelm::CStringMap;
using qelm::testing::exceptionOf;

TEST(CMasterControllerQueries, QueryNamesBeginWithQueryOrConfig) {
  struct Case {
    const char* name;
    int32_t length;  // -1: the name's own length
    bool accepted;
  };
  const Case cases[] = {
      {"query_", -1, true},     {"config_", -1, true},      {"query_users", -1, true},
      {"config_log", -1, true}, {"Query_users", -1, false}, {"CONFIG_log", -1, false},
      {"query", -1, false},     {"config", -1, false},      {"query_x", 5, false},
      {"config_x", 6, false},   {"query_x", 6, true},       {"xquery_", -1, false},
      {"", -1, false},          {"query_", -3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.length));
    // -1 is replaced by the name's length; other values, including -3, are passed on unchanged.
    const int32_t length = c.length == -1 ? static_cast<int32_t>(std::strlen(c.name)) : c.length;
    // "query_x" with length 5 fails because the prefix itself is cut short; with length 6 only
    // "query_" is examined.
    EXPECT_EQ(CMasterController::isQueryName(c.name, length), c.accepted);
  }
  EXPECT_FALSE(CMasterController::isQueryName(nullptr, 10));
  // Only the given length counts, not a terminating zero.
  const char unterminated[] = {'q', 'u', 'e', 'r', 'y', '_'};
  EXPECT_TRUE(CMasterController::isQueryName(unterminated, 6));
}

bool lookUp(CMasterController& controller, const std::string& name, std::string& result) {
  // On a miss, result keeps its old value, as the "untouched" check below shows.
  return controller.queryResponse(name.data(), static_cast<int32_t>(name.size()), result);
}

TEST(CMasterControllerQueries, RegisterReplaceLookUpRemoveAndCopy) {
  CClientController controller;
  std::string result = "untouched";
  EXPECT_FALSE(lookUp(controller, "query_a", result));
  EXPECT_EQ(result, "untouched");

  controller.registerQueryResponse("query_a", "first");
  controller.registerQueryResponse("query_a", "second");
  controller.registerQueryResponse("config_b", "");
  EXPECT_TRUE(lookUp(controller, "query_a", result));
  EXPECT_EQ(result, "second");
  EXPECT_TRUE(lookUp(controller, "config_b", result));
  EXPECT_EQ(result, "");
  EXPECT_FALSE(lookUp(controller, "QUERY_A", result)) << "names are case-sensitive";

  // The lookup takes the first 256 characters as the key.
  const std::string longName = "query_" + std::string(250, 'x');
  controller.registerQueryResponse(longName, "exactly 256");
  controller.registerQueryResponse(longName + "tail", "257 and more");
  // The full 260-character name is stored as its own entry, but the lookup uses only the first 256
  // characters and finds the shorter entry.
  EXPECT_TRUE(lookUp(controller, longName + "tail", result));
  EXPECT_EQ(result, "exactly 256");
  controller.removeQueryResponse(longName);
  // With the 256-character entry gone, the lookup fails even though the longer entry is still
  // registered.
  EXPECT_FALSE(lookUp(controller, longName + "tail", result));

  const CException refused = exceptionOf([&] { controller.registerQueryResponse("users", "x"); });
  EXPECT_EQ(refused.report(),
            "Failed to register query 'users'. (A registered query must begin with 'query_' or "
            "'config_'.)");
  EXPECT_EQ(refused.function(), "CMasterController::registerQueryResponse");
  EXPECT_EQ(refused.module(), "extended");
  EXPECT_EQ(refused.object(), static_cast<const void*>(&controller));

  CStringMap copy(false);
  copy["other"] = "entry";
  controller.copyQueryResponses(copy);
  // The target's old "other" entry is gone, and the entries come out sorted by name with their
  // full stored names.
  EXPECT_EQ(copy.string(), "config_b=\nquery_a=second\n" + longName + "tail=257 and more\n");

  controller.removeQueryResponse("query_a");
  controller.removeQueryResponse("query_never");
  EXPECT_FALSE(lookUp(controller, "query_a", result));
  // Removing asks for no prefix, and a refused name never was registered.
  controller.removeQueryResponse("users");
  controller.copyQueryResponses(copy);
  // config_b and the long entry remain.
  EXPECT_EQ(copy.size(), 2u);
}

TEST(CMasterControllerQueries, ThreadsRegisterAndReadAtOnce) {
  CClientController controller;
  const int threads = 8;
  const int rounds = 500;
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&controller, &wrong, t] {
      for (int i = 0; i < rounds; ++i) {
        const std::string own = "query_" + std::to_string(t) + "_" + std::to_string(i);
        controller.registerQueryResponse(own, std::to_string(i));
        controller.registerQueryResponse("query_shared", own);
        std::string result;
        if (!lookUp(controller, own, result) || result != std::to_string(i)) ++wrong;
        // The shared entry is overwritten by every thread, so only its prefix is checked, which
        // rules out a torn or missing value.
        if (!lookUp(controller, "query_shared", result) || result.rfind("query_", 0) != 0) {
          ++wrong;
        }
        if (i % 2 == 0) controller.removeQueryResponse(own);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(wrong.load(), 0);
  CStringMap all(false);
  controller.copyQueryResponses(all);
  // Each thread removes its even rounds, leaving 8 × 250 = 2000 own entries plus query_shared.
  EXPECT_EQ(all.size(), static_cast<size_t>(threads * rounds / 2 + 1));
}

std::string kernelPlatform() {
  std::ifstream release("/proc/sys/kernel/osrelease");
  std::string text;
  std::getline(release, text);
  const size_t firstDot = text.find('.');
  // Keeps the text up to the end of the minor number; for example "5.15.0-91" has its first dot at
  // 1, the next non-digit at 4, and gives "Linux 5.15".
  const size_t end = text.find_first_not_of("0123456789", firstDot + 1);
  return "Linux " + text.substr(0, end);
}

TEST(CMasterControllerQueries, SystemInformationHasFiveKeysAndTheMergedOnes) {
  CClientController controller;
  CStringMap info(false);
  info["stale"] = "entry";
  // The stale entry disappears, so getSystemInfo replaces the map's content; the name stays empty
  // until init.
  controller.getSystemInfo(info);
  EXPECT_EQ(info.string(), "build=" + std::string(CClientController::buildId()) +
                               "\nindex=0\nname=\nplatform=" + kernelPlatform() +
                               "\nversion=1.0\n");

  CStringMap merged(false);
  merged["platform"] = "Plan 9";
  merged["site"] = "north";
  controller.mergeSystemInfo(merged);
  merged.clear();
  merged["site"] = "south";
  // A later merge replaces only the keys it holds: site changes to "south" while the first merge's
  // platform stays, giving six keys.
  controller.mergeSystemInfo(merged);
  controller.getSystemInfo(info);
  EXPECT_EQ(info.size(), 6u);
  EXPECT_EQ(info.value("platform"), "Plan 9");
  EXPECT_EQ(info.value("site"), "south");
  EXPECT_EQ(info.value("version"), "1.0");

  // init fills in the host name, which the name key then reports.
  controller.init();
  controller.getSystemInfo(info);
  EXPECT_FALSE(controller.hostName().empty());
  EXPECT_EQ(info.value("name"), controller.hostName());
}

}  // namespace
