// Test helpers for the engine: an engine that records its notification hooks, and a fixture that
// runs it, with its log recorded and a folder to work in, under either reactor: ACE's select
// reactor given to it, or the CGeneralReactor it makes for itself when given none.
#pragma once

#include "ace_ext/CGeneralReactor.h"
#include "extended/CClientController.h"
#include "extended/CSyncLog.h"
#include "extended/RecordingTarget_test.h"
#include "testsupport/ScriptedPeer.h"
#include "testsupport/TempDir.h"
#include "tftp_client/CTFTPClient.h"

#include <ace/Reactor.h>
#include <ace/Select_Reactor.h>

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace enginetest {

using namespace std::chrono_literals;
using testsupport::Bytes;

class RecordingEngine : public CTFTPClient {
 public:
  using CTFTPClient::CTFTPClient;

  void transferStarted(uint32_t total) override {
    started.push_back(total);
    CTFTPClient::transferStarted(total);
    if (onStarted) onStarted();
  }
  void transferComplete() override {
    ++completed;
    CTFTPClient::transferComplete();
  }
  void transferError(std::string text) override {
    errors.push_back(text);
    CTFTPClient::transferError(text);
  }
  void bytesTransferred(int32_t n) override {
    bytes.push_back(n);
    CTFTPClient::bytesTransferred(n);
  }
  void progressText(std::string html, std::string plain) override {
    texts.push_back(plain);
    htmls.push_back(html);
    CTFTPClient::progressText(html, plain);
  }
  void progressThrottled() override { ++throttled; }
  /// Moves the running transfer's offset on by `bytes`, as if they had gone before: counts past
  /// 2 GiB without moving gigabytes.
  void skipAhead(int64_t count) { session().offset() += qelm::CFileOffset(count); }
  int handle_timeout(const ACE_Time_Value& now, const void* act) override {
    ++timerCalls;
    return CTFTPClient::handle_timeout(now, act);
  }

  std::vector<uint32_t> started;
  int completed = 0;
  std::vector<std::string> errors;
  std::vector<int32_t> bytes;
  std::vector<std::string> texts;
  std::vector<std::string> htmls;
  int throttled = 0;
  int timerCalls = 0;  // the engine's timer, each time it fired
  std::function<void()> onStarted;
};

/// Open file descriptors of the process.
inline size_t openDescriptors() {
  size_t count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  return count;
}

enum class ReactorKind { kSelect, kGeneral };

inline const char* reactorName(ReactorKind kind) {
  return kind == ReactorKind::kSelect ? "Select" : "General";
}
inline void PrintTo(ReactorKind kind, std::ostream* out) { *out << reactorName(kind); }

/// A reactor of the kind, deleting its implementation.
inline std::unique_ptr<ACE_Reactor> makeTestReactor(ReactorKind kind) {
  if (kind == ReactorKind::kSelect) {
    return std::make_unique<ACE_Reactor>(new ACE_Select_Reactor(), true);
  }
  return std::make_unique<ACE_Reactor>(new CW32GeneralReactor(), true);
}

class EngineTest : public ::testing::TestWithParam<ReactorKind> {
 protected:
  EngineTest()
      : reactor(&selectReactor), engine(GetParam() == ReactorKind::kSelect ? &reactor : nullptr) {
    EXPECT_EQ(engine.initialize(false), 0);
    engine.controller()->log()->registerTarget(&recorder);
  }
  ~EngineTest() override { engine.controller()->log()->deregisterTarget(&recorder); }

  /// Runs the reactor until the transfer ends or `limit` passes (then the test fails).
  int runToEnd(std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (engine.result() == -1) {
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "the transfer did not end within " << limit.count() << " ms";
        engine.abort();
        break;
      }
      engine.runFor(100);
    }
    return engine.result();
  }

  /// startTransfer with the usual arguments, then runToEnd; the start's failure code when it
  /// fails.
  int download(const testsupport::ScriptedPeer& peer, const std::string& remote,
               const std::string& local, int blockSize = 512, bool binary = true) {
    const int started = engine.startTransfer(peer.serverText(), true, binary, true, blockSize, 1,
                                             dir.path(), remote, local);
    return started != 0 ? started : runToEnd();
  }
  int upload(const testsupport::ScriptedPeer& peer, const std::string& local,
             const std::string& remote, int blockSize = 512, bool binary = true) {
    const int started = engine.startTransfer(peer.serverText(), false, binary, true, blockSize, 1,
                                             dir.path(), remote, local);
    return started != 0 ? started : runToEnd();
  }

  /// The texts the engine logged, in order.
  std::vector<std::string> logged() const { return recorder.texts(); }
  bool loggedLine(const std::string& text) const {
    for (const std::string& line : recorder.texts()) {
      if (line == text) return true;
    }
    return false;
  }

  ACE_Select_Reactor selectReactor;
  ACE_Reactor reactor;
  RecordingEngine engine;
  logtest::RecordingTarget recorder{"rec"};
  testsupport::TempDir dir;
};

}  // namespace enginetest
