// Memory that runs out partway through: every allocation of a read, a start, a catalogue load or
// an assignment is made to fail in turn (testsupport/FailingAllocation.h), and whatever then
// happens must not pass a part of a file off as the whole of it, nor leave a value half assigned.
#include "extended/CClientController.h"
#include "extended/CConfig.h"
#include "extended/CConfigNames.h"
#include "extended/CSyncLog.h"
#include "standard/CException.h"
#include "standard/CHexStore.h"
#include "standard/CMessage.h"
#include "standard/CMessageStore.h"
#include "standard/CStringMap.h"
#include "testsupport/FailingAllocation.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <numeric>
#include <string>
#include <vector>

namespace {

using testsupport::FailingAllocation;
using testsupport::TempDir;

// Lines "zone.key00=value 0" ... in key order, so that the text is also the entries' text form.
std::string zoneLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "zone.key%02d=value %d\n", i, i);
    text += line;
  }
  return text;
}

using Names = std::vector<std::string>;

// What `action` threw, as text, with nothing of that work done while the allocation may fail.
std::string outcome(const std::exception_ptr& thrown) {
  if (!thrown) return "no exception";
  try {
    std::rethrow_exception(thrown);
  } catch (const qelm::CException& e) {
    return e.report();
  } catch (const std::bad_alloc&) {
    return "std::bad_alloc";
  }
}

TEST(OutOfMemory, AConfigurationIsReadWholeOrNotAtAll) {
  const TempDir dir;
  const std::string path = dir.write("app.conf", zoneLines(40));
  uint64_t total = 0;
  {
    qelm::CConfig config("1.0", "b", path);
    const FailingAllocation counting(0);
    ASSERT_TRUE(config.read(""));
    total = counting.count();
  }
  ASSERT_GT(total, 40u);

  uint64_t refused = 0;
  for (uint64_t nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    qelm::CConfig config("1.0", "b", path);
    config.set("kept", "1");
    bool read = false;
    int error = 0;
    {
      const FailingAllocation failing(nth);
      read = config.read("");
      error = errno;
    }
    if (read) {
      EXPECT_EQ(config.string(), zoneLines(40));
      continue;
    }
    ++refused;
    EXPECT_EQ(error, ENOMEM);
    EXPECT_EQ(config.string(), "kept=1\n") << "a refused read leaves the entries";
  }
  EXPECT_GT(refused, 0u);
}

// However the start ends, the configuration on disk is the old one or the merged one, and the
// merge file goes only with the merged one in place. What the file holds is settled by the steps
// up to the merge, whose allocations are made to fail in turn. The storage path comes first, so
// that a read cut short still finds the merge file.
TEST(OutOfMemory, AStartNeverLeavesTheConfigurationShorter) {
  const TempDir dir;
  const std::string path = dir.file("app.conf");
  const std::string head = "system.log.targets=null\nsystem.storage.path=" + dir.path() + "\n";
  const std::string original = head + zoneLines(30);
  std::string merged = original;
  merged.replace(merged.find("value 0\n"), 7, "merged");
  const std::string readFailed =
      "Failed to read configuration file '" + path + "'. (Cannot allocate memory)";

  const auto prepare = [&] {
    dir.write("app.conf", original);
    dir.write("merge.conf", "set zone.key00=merged\n");
  };
  uint64_t total = 0;
  {
    prepare();
    CClientController controller;
    controller.config()->setFileName(path);
    const FailingAllocation counting(0);
    controller.init();
    controller.readConfig(controller.config());
    controller.config()->merge(controller.getStoragePath());
    total = counting.count();
  }
  ASSERT_EQ(testsupport::readFileText(path), merged);

  uint64_t refusedReads = 0;
  for (uint64_t nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    prepare();
    CClientController controller;
    controller.config()->setFileName(path);
    std::exception_ptr thrown;
    {
      const FailingAllocation failing(nth);
      try {
        controller.start();
      } catch (...) {
        thrown = std::current_exception();
      }
    }
    const std::string result = outcome(thrown);
    if (result == readFailed) ++refusedReads;
    const std::string onDisk = testsupport::readFileText(path);
    EXPECT_TRUE(onDisk == original || onDisk == merged) << result << "\n" << onDisk;
    // The merge file goes only with the merged file in place, and no new file is left behind.
    const Names names = onDisk == merged ? Names{"app.conf"} : Names{"app.conf", "merge.conf"};
    EXPECT_EQ(testsupport::namesIn(dir.path()), names) << result;
  }
  EXPECT_GT(refusedReads, 0u);
}

// Reopening the log builds its targets anew and hands each to the log's registry; when memory
// runs out on the way, every target is deleted once, by the registry or by the log, never by both.
TEST(OutOfMemory, ReopeningTheLogDeletesEachTargetOnce) {
  CClientController controller;
  // Two targets of one name: the second replaces the first, which the registry then drops.
  controller.config()->set(qelm::CConfigNames::systemLogTargets(), "null, null");
  uint64_t total = 0;
  {
    const FailingAllocation counting(0);
    controller.log()->open();
    total = counting.count();
  }
  ASSERT_GT(total, 2u);

  uint64_t failed = 0;
  for (uint64_t nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    std::exception_ptr thrown;
    {
      const FailingAllocation failing(nth);
      try {
        controller.log()->open();
      } catch (...) {
        thrown = std::current_exception();
      }
      if (failing.failed()) ++failed;
    }
    // The log opens and writes again once memory is there.
    controller.log()->open();
    controller.log()->log(qelm::CException::severityInfo, qelm::CMessage("after %1") << outcome(thrown), 0);
  }
  EXPECT_EQ(failed, total);
}

TEST(OutOfMemory, ACatalogueIsLoadedWholeOrTheLoadFails) {
  const TempDir dir;
  std::string records;
  for (int i = 0; i < 10; ++i) {
    records += "id=" + std::to_string(i) + "\nen_US=Message " + std::to_string(i) +
               "\nde_DE=Meldung " + std::to_string(i) + "\n\n";
  }
  dir.write("messages.txt", records);
  uint64_t total = 0;
  {
    qelm::CMessageStore store;
    const FailingAllocation counting(0);
    store.execute(dir.path(), "messages.txt");
    total = counting.count();
  }

  uint64_t failedLoads = 0;
  for (uint64_t nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    qelm::CMessageStore store;
    std::exception_ptr thrown;
    {
      const FailingAllocation failing(nth);
      try {
        store.execute(dir.path(), "messages.txt");
      } catch (...) {
        thrown = std::current_exception();
      }
    }
    if (thrown) {
      ++failedLoads;
      continue;
    }
    store.setLocale("de_DE");
    for (int i = 0; i < 10; ++i) {
      qelm::CMessage message("Message " + std::to_string(i));
      store.translate(message);
      EXPECT_EQ(message.templateText(), "Meldung " + std::to_string(i));
      EXPECT_EQ(message.id(), i);
    }
  }
  EXPECT_GT(failedLoads, 0u);
}

// Runs `assign` on a new target from `make` with each of its allocations made to fail in turn:
// the target is then either assigned, or, when the assignment threw std::bad_alloc or returned
// false, as it was.
template <class Target>
void expectAssignedOrKept(const std::function<Target()>& make,
                          const std::function<bool(Target&)>& assign,
                          const std::function<std::string(const Target&)>& state) {
  Target first = make();
  const std::string kept = state(first);
  uint64_t total = 0;
  {
    const FailingAllocation counting(0);
    ASSERT_TRUE(assign(first));
    total = counting.count();
  }
  const std::string assigned = state(first);
  ASSERT_GT(total, 0u);
  ASSERT_NE(assigned, kept);
  for (uint64_t nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    Target target = make();
    bool done = false;
    {
      const FailingAllocation failing(nth);
      try {
        done = assign(target);
      } catch (const std::bad_alloc&) {
      }
    }
    EXPECT_EQ(state(target), done ? assigned : kept);
  }
}

// Also where the target's bytes lie on the heap: a block given up before the new one was had
// would be read after the failure, and freed a second time with the sequence.
TEST(OutOfMemory, AFailedByteSequenceAssignmentKeepsTheSeparatorToo) {
  const qelm::CHexStore source(std::string(400, 'A'), "", 16);  // 200 bytes on the heap
  std::vector<unsigned char> bytes(100);
  std::iota(bytes.begin(), bytes.end(), 1);
  const auto text = [](const qelm::CHexStore& target) { return target.string(); };
  struct Case {
    const char* name;
    uint64_t count;  // of `bytes`, the target's; the object holds 64 itself
  };
  const Case cases[] = {{"bytes in the object", 2}, {"bytes on the heap", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto make = [&] { return qelm::CHexStore(bytes.data(), c.count, ":"); };
    expectAssignedOrKept<qelm::CHexStore>(
        make,
        [&](qelm::CHexStore& target) {
          target = source;
          return true;
        },
        text);
    expectAssignedOrKept<qelm::CHexStore>(
        make,
        [&](qelm::CHexStore& target) {
          target.assignRaw(source.data(), source.length());
          return true;
        },
        text);
  }
}

// A message half copied would hold the source's long texts and free them with its own.
TEST(OutOfMemory, AFailedMessageAssignmentKeepsItsOwnLongTexts) {
  qelm::CMessage source("%1 and %2");
  source << std::string(300, 'a') << std::string(400, 'b');
  expectAssignedOrKept<qelm::CMessage>(
      [] {
        qelm::CMessage message("kept %1");
        message << std::string(250, 'k');
        return message;
      },
      [&](qelm::CMessage& target) {
        target = source;
        return true;
      },
      [](const qelm::CMessage& target) { return qelm::CMessage(target).format(); });
}

TEST(OutOfMemory, AFailedStringMapAssignmentKeepsTheEntries) {
  const auto text = [](const qelm::CStringMap& map) { return map.string(); };
  const auto kept = [] { return qelm::CStringMap("kept=1", "\n"); };
  {
    SCOPED_TRACE("from another map");
    const qelm::CStringMap source("a=1,b=2,c=3,d=4", ",");
    expectAssignedOrKept<qelm::CStringMap>(
        kept,
        [&](qelm::CStringMap& target) {
          target.assign(source);
          return true;
        },
        text);
  }
  {
    SCOPED_TRACE("from a text");
    expectAssignedOrKept<qelm::CStringMap>(
        kept, [](qelm::CStringMap& target) { return target.assignText("a=1\nb=2\nc=3\nd=4"); },
        text);
  }
}

}  // namespace
