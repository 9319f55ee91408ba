// The engine object, its set-up and its request, against the scripted peer.
#include "tftp_client/CTFTPClient.h"

#include "tftp_base/CTFTPResult.h"
#include "tftp_client/CSignalAbort.h"
#include "tftp_client/EngineFixture_test.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {
namespace {

using testsupport::kAck;
using testsupport::kData;
using testsupport::kRrq;
using testsupport::kWrq;
using testsupport::makeAck;
using testsupport::makeData;
using testsupport::makeError;
using testsupport::makeOack;
using testsupport::makeRequest;
using testsupport::OptionList;
using testsupport::patternBytes;
using testsupport::PeerSocket;
using testsupport::ScriptedPeer;

using Clock = std::chrono::steady_clock;

TEST_P(EngineTest, RequestCarriesNameModeAndOptionsAsAsked) {
  testsupport::writeFileBytes(dir.file("up.bin"), patternBytes(70000));
  struct Case {
    const char* name;
    bool download;
    bool binary;
    bool options;
    int blockSize;
    Bytes request;
  };
  const Case cases[] = {
      {"download with options", true, true, true, 1024,
       makeRequest(kRrq, "a.bin", "octet",
                   {{"blksize", "1024"}, {"timeout", "1"}, {"tsize", "0"}})},
      {"text download asks no size", true, false, true, 512,
       makeRequest(kRrq, "a.bin", "netascii", {{"blksize", "512"}, {"timeout", "1"}})},
      {"basic download", true, true, false, 1024, makeRequest(kRrq, "a.bin", "octet")},
      {"upload tells the size", false, true, true, 1428,
       makeRequest(kWrq, "a.bin", "octet",
                   {{"blksize", "1428"}, {"timeout", "1"}, {"tsize", "70000"}})},
      {"text upload tells the size", false, false, true, 512,
       makeRequest(kWrq, "a.bin", "netascii",
                   {{"blksize", "512"}, {"timeout", "1"}, {"tsize", "70000"}})},
      {"basic upload", false, false, false, 512, makeRequest(kWrq, "a.bin", "netascii")},
      {"block size below 1 asks 512", true, true, true, 0,
       makeRequest(kRrq, "a.bin", "octet", {{"blksize", "512"}, {"timeout", "1"}, {"tsize", "0"}})},
      {"block size beyond the range is asked as given", true, true, true, 100000,
       makeRequest(kRrq, "a.bin", "octet",
                   {{"blksize", "100000"}, {"timeout", "1"}, {"tsize", "0"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    peer.expectOpcode(c.download ? kRrq : kWrq).reply(makeError(1, "enough")).start();
    engine.setOptionsEnabled(c.options);
    engine.started.clear();
    const int started =
        engine.startTransfer(peer.serverText(), c.download, c.binary, true, c.blockSize, 1,
                             dir.path(), "a.bin", c.download ? "down.bin" : "up.bin");
    ASSERT_EQ(started, 0);
    // An upload announces its size as soon as the request is out, before any answer.
    EXPECT_EQ(engine.started, c.download ? std::vector<uint32_t>{} : std::vector<uint32_t>{70000});
    EXPECT_EQ(runToEnd(), CTFTPResult::tftpError(CTFTPErrorCode::kFileNotFound));
    EXPECT_EQ(peer.waitForEnd(2s), "");
    ASSERT_FALSE(peer.received().empty());
    EXPECT_EQ(peer.received()[0].packet.raw, c.request) << peer.received()[0].packet.describe();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("down.bin")))
      << "a download that fails before its first block creates no file";
}

// RFC 2349 sets the size no limit: a file of 4 GiB or more announces its whole size, never its
// low 32 bits; the start hook, 32 bits wide, hears of it as unknown (0).
TEST_P(EngineTest, UploadAnnouncesItsWholeSize) {
  struct Case {
    const char* name;
    int64_t size;
    const char* tsize;
    uint32_t started;
  };
  const Case cases[] = {
      {"4 GiB less one byte", (int64_t{4} << 30) - 1, "4294967295", 4294967295u},
      {"4 GiB", int64_t{4} << 30, "4294967296", 0},
      {"5 GiB", int64_t{5} << 30, "5368709120", 0},
  };
  const std::string path = dir.file("huge.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::writeFileBytes(path, {});
    ASSERT_EQ(::truncate(path.c_str(), c.size), 0) << "a sparse file";
    ScriptedPeer peer;
    peer.expectOpcode(kWrq).reply(makeError(3, "enough")).start();
    engine.started.clear();
    EXPECT_EQ(upload(peer, "huge.bin", "r"), CTFTPResult::tftpError(CTFTPErrorCode::kDiskFull));
    EXPECT_EQ(engine.started, std::vector<uint32_t>{c.started});
    ASSERT_EQ(peer.waitForEnd(2s), "");
    EXPECT_EQ(peer.received()[0].packet.option("tsize"), c.tsize);
  }
  for (const std::string& line : logged()) {
    EXPECT_EQ(line.find("Cannot stat"), std::string::npos) << line;
  }
}

TEST_P(EngineTest, DefaultTimeOutIsThreeSeconds) {
  ScriptedPeer peer;
  peer.expectOpcode(kRrq).reply(makeError(1, "enough")).start();
  ASSERT_EQ(
      engine.startTransfer(peer.serverText(), true, true, true, 512, -5, dir.path(), "a", "a"), 0);
  EXPECT_EQ(runToEnd(), CTFTPResult::tftpError(CTFTPErrorCode::kFileNotFound));
  ASSERT_FALSE(peer.received().empty());
  EXPECT_EQ(peer.received()[0].packet.option("timeout"), "3");
}

// One row per script: the engine downloads "s.bin" (600 bytes) while strangers cut in.
TEST_P(EngineTest, OnlyTheServerAnswersAndItsFirstReplyFixesItsPort) {
  const Bytes content = patternBytes(600);
  const Bytes first(content.begin(), content.begin() + 512);
  const Bytes last(content.begin() + 512, content.end());
  struct Case {
    const char* name;
    std::function<void(ScriptedPeer&)> script;
    PeerSocket serverSocket;  // where the engine's ACKs must go
  };
  const Case cases[] = {
      {"answer from the request's port",
       [&](ScriptedPeer& p) {
         p.expectOpcode(kRrq).reply(makeData(1, first)).expectAck(1).reply(makeData(2, last));
       },
       PeerSocket::kMain},
      {"answer from another port is adopted",
       [&](ScriptedPeer& p) {
         p.expectOpcode(kRrq)
             .replyFrom(PeerSocket::kSecond, makeData(1, first))
             .expectAck(1)
             .reply(makeData(2, last));
       },
       PeerSocket::kSecond},
      {"once adopted, the request's port is a stranger",
       [&](ScriptedPeer& p) {
         p.expectOpcode(kRrq)
             .replyFrom(PeerSocket::kSecond, makeData(1, first))
             .expectAck(1)
             .replyFrom(PeerSocket::kMain, makeError(4, "stranger"))
             .reply(makeData(2, last));
       },
       PeerSocket::kSecond},
      {"once settled, another port is a stranger",
       [&](ScriptedPeer& p) {
         p.expectOpcode(kRrq)
             .reply(makeData(1, first))
             .expectAck(1)
             .replyFrom(PeerSocket::kSecond, makeData(2, Bytes(88, 'x')))
             .reply(makeData(2, last));
       },
       PeerSocket::kMain},
      {"another host before the first reply",
       [&](ScriptedPeer& p) {
         p.expectOpcode(kRrq)
             .replyFrom(PeerSocket::kOtherHost, makeError(1, "stranger"))
             .reply(makeData(1, first))
             .expectAck(1)
             .reply(makeData(2, last));
       },
       PeerSocket::kMain},
      {"another host after the first reply",
       [&](ScriptedPeer& p) {
         p.expectOpcode(kRrq)
             .replyFrom(PeerSocket::kSecond, makeData(1, first))
             .expectAck(1)
             .replyFrom(PeerSocket::kOtherHost, makeData(2, Bytes(88, 'x')))
             .reply(makeData(2, last));
       },
       PeerSocket::kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer::Options options;
    options.otherHost = "127.0.0.2";
    ScriptedPeer peer(options);
    c.script(peer);
    peer.expectAck(2).end().start();
    EXPECT_EQ(download(peer, "s.bin", "s.bin"), 0) << ::testing::PrintToString(engine.errors);
    EXPECT_EQ(peer.waitForEnd(2s), "");
    EXPECT_EQ(testsupport::readFileBytes(dir.file("s.bin")), content);
    const auto received = peer.received();
    for (size_t i = 1; i < received.size(); ++i) {
      EXPECT_EQ(received[i].socket, c.serverSocket) << received[i].packet.describe();
    }
  }
}

TEST_P(EngineTest, SetUpFailuresEndWithTheirCodes) {
  const std::string longName(70000, 'n');
  struct Case {
    const char* name;
    std::string server;
    bool download;
    std::string local;
    std::string remote;
    int code;
    std::string message;
  };
  const Case cases[] = {
      // The host as written, and the resolver's reason in words.
      {"server text with a blank", "bad host:69", true, "x", "x", CTFTPResult::kBadServer,
       "Error: Cannot resolve server name 'bad host'. (Name or service not known)"},
      {"empty server text", "", true, "x", "x", CTFTPResult::kBadServer,
       "Error: Cannot resolve server name."},
      {"upload of a missing file", "127.0.0.1:9", false, "missing.bin", "x",
       CTFTPResult::kCannotOpenFile,
       "Cannot open file '" + dir.file("missing.bin") + "'. (No such file or directory)"},
      // Nothing leaves the host: without SO_BROADCAST the send itself is refused, and the
      // system's words for it follow, as they follow every failure the system reports.
      {"a send the socket refuses", "255.255.255.255", true, "x", "x", CTFTPResult::kCannotSend,
       "Error: Network failure. (Permission denied)"},
      {"a request too long for the packet", "127.0.0.1:9", true, "x", longName,
       CTFTPResult::kRequestTooLong, "Error: The remote file name is too long for a request."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.errors.clear();
    EXPECT_EQ(engine.startTransfer(c.server, c.download, true, true, 512, 1, dir.path(), c.remote,
                                   c.local),
              c.code);
    EXPECT_EQ(engine.result(), c.code);
    EXPECT_EQ(engine.errors, std::vector<std::string>{c.message});
  }
}

// The descriptor of this process's UDP socket bound to `port`, or -1.
int udpSocketOnPort(uint16_t port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM) {
      continue;
    }
    const uint16_t bound =
        address.ss_family == AF_INET6
            ? ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port)
            : ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (bound == port) return fd;
  }
  return -1;
}

// A receive that fails, not for a moment, ends the transfer with the system's words for the
// failure. In the socket's place the engine finds a pipe with a byte in it: readable, and a
// receive from it fails with ENOTSOCK.
TEST_P(EngineTest, FailedReceiveEndsWithTheSystemsWords) {
  ScriptedPeer peer;
  peer.expectOpcode(kRrq).end().start();
  ASSERT_EQ(engine.startTransfer(peer.serverText(), true, true, true, 512, 1, dir.path(), "r",
                                 "never.bin"),
            0);
  ASSERT_EQ(peer.waitForEnd(2s), "");
  const int socket = udpSocketOnPort(peer.received()[0].senderPort);
  ASSERT_GE(socket, 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "x", 1), 1);
  ASSERT_EQ(::dup2(ends[0], socket), socket);
  ::close(ends[0]);
  EXPECT_EQ(runToEnd(), CTFTPResult::kCannotReceive);
  ::close(ends[1]);
  EXPECT_EQ(engine.errors, std::vector<std::string>{
                               "Error: Failed to read from a socket (Socket operation on non-socket)"});
  EXPECT_FALSE(std::filesystem::exists(dir.file("never.bin")));
}

// The set-up holds a server text's port to the rule (decimal, 1 to 65535, or none for 69) before
// anything is sent, where the endpoint alone would read any text as some port.
TEST_P(EngineTest, ServerPortIsCheckedBeforeAnythingIsSent) {
  ScriptedPeer peer;
  peer.start();  // records only
  const std::string port = std::to_string(peer.port());
  struct Case {
    std::string server;
    std::string portText;  // as the message names it; "" when accepted
  };
  const std::string wrapping = std::to_string(peer.port() + 65536);
  const Case cases[] = {
      {"127.0.0.1:0", "0"},
      {"127.0.0.1:65536", "65536"},
      {"127.0.0.1:" + wrapping, wrapping},
      {"127.0.0.1:" + port + "x", port + "x"},
      {"127.0.0.1:abc", "abc"},
      {"127.0.0.1:-1", "-1"},
      {"127.0.0.1:", ""},
      {"[::1]:", ""},
      {"[::1]x" + port, "x" + port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    engine.errors.clear();
    EXPECT_EQ(engine.startTransfer(c.server, true, true, true, 512, 1, dir.path(), "a", "a"),
              CTFTPResult::kBadServer);
    EXPECT_EQ(engine.errors,
              std::vector<std::string>{"Error: Cannot use port '" + c.portText + "' of server '" +
                                       c.server + "': a port is a number from 1 to 65535."});
  }
  EXPECT_FALSE(peer.waitForReceived(1, 300ms)) << "nothing was sent";

  for (const std::string& server : {std::string("127.0.0.1:" + port), "127.0.0.1:0" + port,
                                    std::string("127.0.0.1:65535"), std::string("127.0.0.1")}) {
    SCOPED_TRACE(server);
    EXPECT_EQ(engine.startTransfer(server, true, true, true, 512, 1, dir.path(), "a", "a"),
              CTFTPResult::kSuccess);
    engine.abort();
  }
  // The peer's port twice (once with a leading zero): a request and the abort's ERROR each.
  ASSERT_TRUE(peer.waitForReceived(4, 2s));
  size_t requests = 0;
  for (const auto& r : peer.received()) requests += r.packet.opcode == kRrq ? 1 : 0;
  EXPECT_EQ(requests, 2u);
}

// The host of a server text is held to what the user can have meant before anything is sent:
// the endpoint alone would read past a typo in an IPv4 address, drop a bracket without its
// partner, or drop an IPv6 zone, and send to an address the user did not name.
TEST_P(EngineTest, ServerHostIsCheckedBeforeAnythingIsSent) {
  ScriptedPeer peer;
  peer.start();  // records only
  ScriptedPeer::Options v6;
  v6.family = testsupport::Family::kIPv6;
  ScriptedPeer peer6(v6);
  peer6.start();
  const std::string port = std::to_string(peer.port());
  const std::string port6 = std::to_string(peer6.port());
  const auto address = [](const std::string& host, const std::string& server,
                          const std::string& rule) {
    return "Error: Cannot use address '" + host + "' of server '" + server + "': " + rule;
  };
  const std::string v4Rule = "an IPv4 address is four decimal numbers joined by dots.";
  const auto brackets = [](const std::string& server) {
    return "Error: Cannot use server '" + server + "': its brackets do not pair up.";
  };
  struct Case {
    std::string server;
    std::string message;
  };
  const Case cases[] = {
      // The letter O for a zero: 127.0.0.1 to the endpoint.
      {"127.0.0.1O:" + port, address("127.0.0.1O", "127.0.0.1O:" + port, v4Rule)},
      {"127.0.0.1 " + port, address("127.0.0.1 " + port, "127.0.0.1 " + port, v4Rule)},
      {"127.0.0.1/24", address("127.0.0.1/24", "127.0.0.1/24", v4Rule)},
      {"+127.0.0.1:" + port, address("+127.0.0.1", "+127.0.0.1:" + port, v4Rule)},
      {"[127.0.0.1:" + port, brackets("[127.0.0.1:" + port)},
      {"127.0.0.1]:" + port, brackets("127.0.0.1]:" + port)},
      {"[::1:" + port, brackets("[::1:" + port)},
      {"[[::1]]:" + port6, brackets("[[::1]]:" + port6)},
      {"x[::1]:" + port6, brackets("x[::1]:" + port6)},
      {"[::1%lo]:" + port6, address("::1%lo", "[::1%lo]:" + port6,
                                    "an address with a zone (\"%lo\") is not supported.")},
      {"::1%1", address("::1%1", "::1%1", "an address with a zone (\"%1\") is not supported.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    engine.errors.clear();
    EXPECT_EQ(engine.startTransfer(c.server, true, true, true, 512, 1, dir.path(), "a", "a"),
              CTFTPResult::kBadServer);
    EXPECT_EQ(engine.errors, std::vector<std::string>{c.message});
  }
  EXPECT_FALSE(peer.waitForReceived(1, 300ms)) << "nothing was sent";
  EXPECT_FALSE(peer6.waitForReceived(1, 0ms)) << "nothing was sent";

  // Written as the address they mean, and the system resolver's own numeric forms, which are no
  // address to the endpoint and reach the resolver as names.
  for (const std::string& server :
       {"[127.0.0.1]:" + port, "127.0.0.1.:" + port, "127.1:" + port, "2130706433:" + port}) {
    SCOPED_TRACE(server);
    engine.errors.clear();
    EXPECT_EQ(engine.startTransfer(server, true, true, true, 512, 1, dir.path(), "a", "a"),
              CTFTPResult::kSuccess)
        << ::testing::PrintToString(engine.errors);
    engine.abort();
  }
  // A request and the abort's ERROR each.
  ASSERT_TRUE(peer.waitForReceived(8, 2s));
  size_t requests = 0;
  for (const auto& r : peer.received()) requests += r.packet.opcode == kRrq ? 1 : 0;
  EXPECT_EQ(requests, 4u);
}

// The reactor does not run while a name is looked up, so a signal that the program's CSignalAbort
// caught ends the look-up itself: a local abort, with nothing sent. An address literal needs no
// look-up, and its request goes out for the reactor's abort to end.
TEST_P(EngineTest, CaughtSignalEndsTheLookUpOfANameAsAnAbort) {
  ScriptedPeer peer;
  peer.start();  // records only
  const std::string port = std::to_string(peer.port());
  const CSignalAbort signals;
  ASSERT_GE(CSignalAbort::caughtHandle(), 0);
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(engine.startTransfer("localhost:" + port, true, true, true, 512, 1, dir.path(), "a",
                                 "a"),
            CTFTPResult::kLocalAbort);
  EXPECT_EQ(engine.result(), CTFTPResult::kLocalAbort);
  EXPECT_EQ(engine.errors, std::vector<std::string>{"Locally aborted"});
  EXPECT_FALSE(peer.waitForReceived(1, 300ms)) << "nothing was sent";

  EXPECT_EQ(engine.startTransfer("127.0.0.1:" + port, true, true, true, 512, 1, dir.path(), "a",
                                 "a"),
            CTFTPResult::kSuccess);
  EXPECT_TRUE(peer.waitForReceived(1, 2s));
  engine.abort();
}

TEST_P(EngineTest, FailedSetUpClosesTheUploadFile) {
  testsupport::writeFileBytes(dir.file("up.bin"), patternBytes(100));
  const size_t before = openDescriptors();
  EXPECT_EQ(engine.startTransfer("255.255.255.255", false, true, true, 512, 1, dir.path(), "up.bin",
                                 "up.bin"),
            CTFTPResult::kCannotSend);
  EXPECT_EQ(openDescriptors(), before);
}

// The request goes once and waits as long as a block's three sendings together (8.5 time-outs),
// so that the server's copies of a lost first reply, which come as a block's do, find it waiting.
TEST_P(EngineTest, SilentServerEndsAfterOneRequestAndOneWait) {
  testsupport::writeFileBytes(dir.file("up.bin"), patternBytes(100));
  for (const bool download : {true, false}) {
    SCOPED_TRACE(download ? "download" : "upload");
    ScriptedPeer peer;
    peer.silence(10s).start();
    engine.errors.clear();
    recorder.outputs.clear();
    // A front end's hook may take its time; the time-out runs from the request all the same.
    engine.onStarted = [] { std::this_thread::sleep_for(150ms); };
    engine.timerCalls = 0;
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(engine.transfer(peer.serverText(), download, true, true, 512, 1, dir.path(), "up.bin",
                              download ? "down.bin" : "up.bin"),
              CTFTPResult::kTimedOut);
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(took, 8500ms);
    EXPECT_LT(took, 10500ms);
    // One time-out, not two: the clock of the time-out starts before its timer, so the timer's
    // first firing finds it run out.
    EXPECT_EQ(engine.timerCalls, 1);
    EXPECT_EQ(engine.errors, std::vector<std::string>{"Error: No response from server."});
    EXPECT_TRUE(loggedLine("No response from server '" + peer.serverText() + "'."));
    EXPECT_FALSE(peer.waitForReceived(2, 600ms)) << "the request is never sent again";
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("down.bin")));
}

TEST_P(EngineTest, ServerOnIPv6Loopback) {
  ScriptedPeer::Options options;
  options.family = testsupport::Family::kIPv6;
  ScriptedPeer peer(options);
  const Bytes content = patternBytes(100);
  peer.serveDownload(content, 512).start();
  EXPECT_EQ(download(peer, "v6.bin", "v6.bin"), 0);
  EXPECT_EQ(testsupport::readFileBytes(dir.file("v6.bin")), content);
}

TEST_P(EngineTest, LocalNameJoinsTheFolderOnlyWithoutASlash) {
  std::filesystem::create_directory(dir.file("sub"));
  struct Case {
    const char* name;
    std::string folder;
    std::string local;
    std::string lands;
  };
  const Case cases[] = {
      {"name alone goes into the folder", dir.path() + "/", "a.bin", dir.file("a.bin")},
      {"empty local name takes the remote name", dir.path(), "", dir.file("remote.bin")},
      {"a name with a slash ignores the folder", "/nonexistent", dir.file("sub/b.bin"),
       dir.file("sub/b.bin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    peer.serveDownload(Bytes{1, 2, 3}, 512).start();
    ASSERT_EQ(engine.startTransfer(peer.serverText(), true, true, true, 512, 1, c.folder,
                                   "remote.bin", c.local),
              0);
    EXPECT_EQ(runToEnd(), 0);
    EXPECT_EQ(testsupport::readFileBytes(c.lands), (Bytes{1, 2, 3}));
  }
}

TEST_P(EngineTest, ResultRunsFromMinusOneToTheOutcome) {
  ScriptedPeer peer;
  peer.serveDownload(patternBytes(10), 512).start();
  EXPECT_EQ(engine.result(), -1) << "after initialize";
  ASSERT_EQ(engine.startTransfer(peer.serverText(), true, true, true, 512, 1, dir.path(), "r", "r"),
            0);
  EXPECT_EQ(engine.result(), -1);
  EXPECT_EQ(runToEnd(), 0);
  EXPECT_EQ(engine.completed, 1);
  EXPECT_TRUE(engine.errors.empty());
  engine.abort();  // nothing runs: changes nothing
  EXPECT_EQ(engine.result(), 0);
  EXPECT_TRUE(engine.errors.empty());
}

TEST_P(EngineTest, EngineInstallsItsReactorForTheProcess) {
  if (GetParam() == ReactorKind::kSelect) {
    EXPECT_EQ(ACE_Reactor::instance(), &reactor);
  } else {
    ASSERT_NE(ACE_Reactor::instance(), nullptr);
    EXPECT_NE(ACE_Reactor::instance(), &reactor);
    EXPECT_NE(dynamic_cast<CW32GeneralReactor*>(ACE_Reactor::instance()->implementation()),
              nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Reactors, EngineTest,
                         ::testing::Values(ReactorKind::kSelect, ReactorKind::kGeneral),
                         [](const auto& kind) { return std::string(reactorName(kind.param)); });

class EngineLifeTest : public ::testing::TestWithParam<ReactorKind> {};

TEST_P(EngineLifeTest, UninitialisedEngineRefusesToStart) {
  const std::unique_ptr<ACE_Reactor> reactor = makeTestReactor(GetParam());
  RecordingEngine engine(reactor.get());
  EXPECT_EQ(engine.startTransfer("127.0.0.1", true, true, true, 512, 1, ".", "a", "a"),
            CTFTPResult::kNoMemory);
  EXPECT_EQ(engine.errors, std::vector<std::string>{"Error: Not enough memory."});
}

TEST_P(EngineLifeTest, VerboseEngineLogsToStandardOutput) {
  const std::unique_ptr<ACE_Reactor> reactor = makeTestReactor(GetParam());
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    RecordingEngine engine(reactor.get());
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(engine.initialize(verbose), 0);
    engine.abort();  // no transfer yet: nothing to abort, nothing sent
    EXPECT_EQ(engine.startTransfer("", true, true, true, 512, 1, ".", "a", "a"),
              CTFTPResult::kBadServer);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[tftp_client] Error: Cannot resolve server name.\n") != std::string::npos,
              verbose)
        << out;
    EXPECT_EQ(engine.controller()->config()->value("system.log.targets"),
              verbose ? "stdout" : "null");
    EXPECT_EQ(engine.errors, std::vector<std::string>{"Error: Cannot resolve server name."});
  }
}

TEST_P(EngineLifeTest, EnginesComeAndGoUnderOneReactor) {
  const std::unique_ptr<ACE_Reactor> reactor = makeTestReactor(GetParam());
  testsupport::TempDir dir;
  ScriptedPeer peer;
  peer.silence(5s).start();
  const size_t before = openDescriptors();
  for (int i = 0; i < 5; ++i) {
    RecordingEngine engine(reactor.get());
    ASSERT_EQ(engine.initialize(false), 0);
    // Each leaves with its request out and its timer armed.
    ASSERT_EQ(
        engine.startTransfer(peer.serverText(), true, true, true, 512, 1, dir.path(), "a", "a"), 0);
    EXPECT_EQ(ACE_Reactor::instance(), reactor.get());
  }
  EXPECT_EQ(openDescriptors(), before) << "every engine closed its socket";
  // Their timers would fire now; the reactor must not call into the engines that are gone.
  const auto until = Clock::now() + 1500ms;
  while (Clock::now() < until) {
    ACE_Time_Value slice(0, 100000);
    reactor->handle_events(slice);
  }
  EXPECT_EQ(peer.received().size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Reactors, EngineLifeTest,
                         ::testing::Values(ReactorKind::kSelect, ReactorKind::kGeneral),
                         [](const auto& kind) { return std::string(reactorName(kind.param)); });

}  // namespace
}  // namespace enginetest
