/*
 * Tests the per-thread map with `int` pointers under a `CNRMutex`: one entry per thread, failure
 * reports, pop order and inserts from several threads at once. `onOtherThread` runs a body on a
 * fresh thread, which gets its own thread id and so sees its own entry or none. It joins that
 * thread and rethrows the body's exception on the test thread, so expectations about exceptions
 * can check it there.
 */
#include "standard/CMultiPtr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "standard/CNRMutex.h"

namespace qelm {
namespace {

using Map = CMultiPtr<int*, CNRMutex>;

// Runs `body` on a new thread, waits for it and rethrows what it threw.
template <class F>
void onOtherThread(F body) {
  // Carries the body's exception across the join.
  std::exception_ptr failure;
  std::thread other([&] {
    try {
      body();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  other.join();
  if (failure) std::rethrow_exception(failure);
}

TEST(CMultiPtr, KeepsOneValuePerThread) {
  Map map;
  int mine = 1;
  int theirs = 2;
  EXPECT_TRUE(map.empty());
  EXPECT_FALSE(map.exists());
  EXPECT_EQ(map.insert(&mine), 1u);
  EXPECT_TRUE(map.exists());
  EXPECT_FALSE(map.empty());
  // The new thread has no entry of its own; its insert makes two entries.
  onOtherThread([&] {
    EXPECT_FALSE(map.exists());
    EXPECT_EQ(map.insert(&theirs), 2u);
    EXPECT_EQ(map.get(), &theirs);
  });
  EXPECT_EQ(map.get(), &mine);
}

TEST(CMultiPtr, FailuresNameTheMapAndKeepItsState) {
  Map map;
  int first = 1;
  int second = 2;
  map.insert(&first);
  struct Case {
    const char* name;
    const char* function;
    std::string report;
    std::function<void()> act;
  };
  const std::string id = std::to_string(platform::currentThreadId());
  const Case cases[] = {
      {"get without entry", "CMultiPtr::get",
       "Failed to find in multi-pointer. (No Thread Local Storage.)",
       [&] { onOtherThread([&] { map.get(); }); }},
      {"second insert", "CMultiPtr::insert",
       "Failed to insert multi-pointer for thread id " + id +
           ". (Thread Local Storage already exists.)",
       [&] { map.insert(&second); }},
      {"pop of an empty map", "CMultiPtr::pop",
       "Failed to pop from multi-pointer. (Multi-pointer is empty.)",
       [&] {
         map.pop();
         map.pop();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.act();
      ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
      EXPECT_EQ(e.report(), c.report);
      EXPECT_EQ(e.function(), c.function);
      EXPECT_EQ(e.module(), "extended");
      EXPECT_EQ(e.message().module(), "extended");
      EXPECT_EQ(e.file(), "class_a/standard/CMultiPtr");
      EXPECT_EQ(e.object(), &map);
      EXPECT_EQ(e.errorCode(), 0);
      // `rfind` at position 0 checks that the origin starts with the class name.
      EXPECT_EQ(e.origin().rfind("qelm::CMultiPtr<", 0), 0u) << e.origin();
    }
    if (map.empty()) continue;
    EXPECT_EQ(map.get(), &first) << "the entry stays";
  }
  EXPECT_TRUE(map.empty());
}

TEST(CMultiPtr, PopTakesTheSmallestThreadIdFirst) {
  Map map;
  int values[2] = {10, 20};
  uint32_t ids[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    onOtherThread([&, i] {
      ids[i] = platform::currentThreadId();
      map.insert(&values[i]);
    });
  }
  // Pop follows the map's key order, so the smaller thread id comes out first.
  const int smaller = ids[0] < ids[1] ? 0 : 1;
  EXPECT_EQ(map.pop(), &values[smaller]);
  EXPECT_FALSE(map.empty());
  EXPECT_EQ(map.pop(), &values[1 - smaller]);
  EXPECT_TRUE(map.empty());
}

TEST(CMultiPtr, ThreadsInsertAtOnce) {
  Map map;
  constexpr int kThreads = 8;
  int values[kThreads] = {};
  uint64_t sizes[kThreads] = {};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // A spin barrier makes all eight inserts start together and contend for the lock.
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      sizes[i] = map.insert(&values[i]);
      EXPECT_EQ(map.get(), &values[i]);
    });
  }
  for (auto& thread : threads) thread.join();
  // Sorted sizes must be exactly 1 to 8: each insert saw a distinct count under the lock.
  std::sort(sizes, sizes + kThreads);
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(sizes[i], static_cast<uint64_t>(i + 1));
  int popped = 0;
  while (!map.empty()) {
    map.pop();
    ++popped;
  }
  EXPECT_EQ(popped, kThreads);
}

}  // namespace
}  // namespace qelm
