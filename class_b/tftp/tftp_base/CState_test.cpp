/*
 * Tests the session record's text form, copy rules, reset and owning pointer. Most tests start
 * from `downloadInProgress`, a record whose text fields all differ from their reset values, so any
 * field that is dropped or misread shows up. The tests cover the byte order of keys, a round trip
 * for IPv4 and IPv6 peers, defaults for missing keys, exact word matching, value trimming, and
 * partial updates when parsing throws. Further tests pin down how copies, assignment and reset
 * treat the descriptor and user data, along with block wrap, time-out arithmetic and the pointer's
 * ownership and null check.
 */
#include "tftp_base/CState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>

#include "standard/CException.h"
#include "standard/CNumberConversionException.h"

namespace {

// Records only hold descriptor addresses; these stand-ins are never dereferenced.
CIDescriptor* fakeDescriptor(int& storage) { return reinterpret_cast<CIDescriptor*>(&storage); }

// A record in the middle of a download, every text-form field away from its reset value.
CState downloadInProgress(const char* peer) {
  // Receive plus ascii makes "operation" and "mode" differ from their defaults, and need_data is
  // one of the states that has a name.
  CState s;
  s.setId(1);
  s.setBlock(7);
  s.setTsize(70000);
  s.setOffset(3584);
  s.setBlksize(1024);
  // 3 seconds are stored as 3 × 1000000, which shows up as "timeout=3000000".
  s.setTimeoutSeconds(3);
  s.setPeer(qelm::CEndpoint(peer));
  s.setEof(false);
  s.setOverwrite(true);
  // 86400 seconds is one day after the epoch, so the UTC date text reads "Fri Jan 02 00:00:00
  // 1970".
  s.setStartTime(86400);
  s.setFile("/tmp/in/x.bin");
  s.setReqFile("x.bin");
  s.setProtocol("file");
  s.setState(CState::need_data);
  s.setReceive(true);
  s.setBinary(false);
  s.setStatus("timeout");
  return s;
}

TEST(CState, TextFormListsKeysInByteOrder) {
  const CState s = downloadInProgress("192.0.2.7:1069");
  // Keys come out in byte order rather than setter order: "req_file" follows "protocol" and
  // precedes "start_time". "fd=0" appears because no descriptor was set.
  EXPECT_EQ(s.toString(),
            "blksize=1024\n"
            "block=7\n"
            "eof=false\n"
            "fd=0\n"
            "file=/tmp/in/x.bin\n"
            "id=1\n"
            "ip=192.0.2.7\n"
            "mode=ascii\n"
            "offset=3584\n"
            "operation=receive\n"
            "overwrite=true\n"
            "port=1069\n"
            "protocol=file\n"
            "req_file=x.bin\n"
            "start_time=Fri Jan 02 00:00:00 1970\n"
            "state=need_data\n"
            "status=timeout\n"
            "timeout=3000000\n"
            "tsize=70000\n");
  // `string()` and `operator<<` must produce exactly the same text as `toString`.
  EXPECT_EQ(s.string(), s.toString());
  std::ostringstream out;
  out << s;
  EXPECT_EQ(out.str(), s.toString());
}

TEST(CState, TextFormReadsBackIntoAnotherRecord) {
  // The text splits the peer into "ip" and "port". Reading it back must rebuild the same endpoint
  // for both families, including the bracketed IPv6 form.
  for (const char* peer : {"192.0.2.7:1069", "[2001:db8::5]:69"}) {
    SCOPED_TRACE(peer);
    const CState written = downloadInProgress(peer);
    CState read;
    // `fromString` sets every text field, so a fresh record renders the same text as its source.
    read.set(written.toString());
    EXPECT_EQ(read.toString(), written.toString());
    EXPECT_EQ(read.peer().string(), peer);
    EXPECT_EQ(read.state(), CState::need_data);
    EXPECT_TRUE(read.isReceive());
    EXPECT_FALSE(read.binary());
    EXPECT_EQ(read.offset(), qelm::CFileOffset(3584));
    EXPECT_EQ(read.startTime(), qelm::CTimeT(86400));
  }
}

TEST(CState, DescriptorShowsAsANumberAndIsNeverReadBack) {
  int storage = 0;
  CIDescriptor* fd = fakeDescriptor(storage);
  CState s;
  s.setFd(fd);
  // Computes the number the same way the record does, keeping the low 32 bits of the address.
  const auto number = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fd));
  EXPECT_NE(s.toString().find("\nfd=" + std::to_string(number) + "\n"), std::string::npos);

  CState other;
  other.setFd(fd);
  // "fd=0" in the text does not clear the descriptor already held.
  other.fromString("fd=0\nip=127.0.0.1\n");
  EXPECT_EQ(other.fd(), fd);
  other.setFd(nullptr);
  // A nonzero fd number does not become a pointer either.
  other.fromString(s.toString());
  EXPECT_EQ(other.fd(), nullptr);
}

TEST(CState, MissingKeysReadAsDefaultsAndFieldsOutsideTheTextStay) {
  int storage = 0;
  CState s = downloadInProgress("192.0.2.7:1069");
  // These fields lie outside the text form. Each gets a distinct value so the test can show that
  // `fromString` leaves them alone.
  s.setFd(fakeDescriptor(storage));
  s.setRetries(4);
  s.setUserData(77);
  s.setErrorCode(3);
  s.setSpareFlag2(true);
  s.setLocalEndpoint(qelm::CEndpoint("127.0.0.1:5000"));

  // Only "ip" is given, because every other key may be missing but a missing ip throws.
  s.fromString("ip=127.0.0.1\n");

  EXPECT_EQ(s.id(), 0u);
  EXPECT_EQ(s.block(), 0);
  EXPECT_EQ(s.tsize(), 0u);
  EXPECT_EQ(s.offset(), qelm::CFileOffset(0));
  EXPECT_EQ(s.blksize(), 0u);
  EXPECT_EQ(s.timeout(), 0u);
  // The ip comes from the text, and the port key is missing, so the port becomes 0.
  EXPECT_EQ(s.peer().string(), "127.0.0.1:0");
  EXPECT_TRUE(s.eof());
  EXPECT_FALSE(s.overwrite());
  EXPECT_EQ(s.startTime(), qelm::CTimeT(0));
  EXPECT_EQ(s.file(), "");
  EXPECT_EQ(s.reqFile(), "");
  EXPECT_EQ(s.protocol(), "");
  EXPECT_EQ(s.state(), CState::kNoState);
  EXPECT_TRUE(s.transmit());
  EXPECT_TRUE(s.binary());
  EXPECT_EQ(s.status(), "");

  EXPECT_EQ(s.fd(), fakeDescriptor(storage));
  EXPECT_EQ(s.retries(), 4u);
  EXPECT_EQ(s.userData(), 77u);
  EXPECT_EQ(int(s.errorCode()), 3);
  EXPECT_TRUE(s.spareFlag2());
  EXPECT_EQ(s.localEndpoint().string(), "127.0.0.1:5000");
}

TEST(CState, WordsAreReadExactly) {
  struct Case {
    const char* name;
    const char* text;
    bool eof;
    bool transmit;
    bool binary;
  };
  // eof goes through the bool parser: "yes" and an empty value read false, while "True" and "TRUE"
  // read true. operation and mode match exactly: capitals fail, and empty values take the defaults
  // transmit and binary.
  const Case cases[] = {
      {"exact words", "eof=true\noperation=transmit\nmode=binary\n", true, true, true},
      {"other words", "eof=yes\noperation=receive\nmode=ascii\n", false, false, false},
      {"capitals", "eof=True\noperation=Transmit\nmode=Binary\n", true, false, false},
      {"all capitals", "eof=TRUE\noperation=TRANSMIT\nmode=BINARY\n", true, false, false},
      {"empty values", "eof=\noperation=\nmode=\n", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CState s;
    // "ip" is appended so that parsing does not throw before the words are checked.
    s.fromString(std::string(c.text) + "ip=::1\n");
    EXPECT_EQ(s.eof(), c.eof);
    EXPECT_EQ(s.transmit(), c.transmit);
    EXPECT_EQ(s.binary(), c.binary);
  }
}

TEST(CState, ValuesLoseOuterBlanksAndALineBreakStartsAnotherEntry) {
  CState s;
  s.setPeer(qelm::CEndpoint("127.0.0.1:69"));
  // The outer blanks are dropped on reading. The line break in the file name makes "b" its own
  // line, so only "a" comes back as the file.
  s.setStatus("  Disk full  ");
  s.setFile("a\nb");
  CState read;
  read.fromString(s.toString());
  EXPECT_EQ(read.status(), "Disk full");
  EXPECT_EQ(read.file(), "a");
}

TEST(CState, UnreadableTextThrowsAfterTheKeysBeforeIt) {
  CState s;
  s.setFile("old");
  try {
    // The text has no ip. id is read before ip and takes 5, while file is read after it and keeps
    // "old".
    s.fromString("id=5\nfile=new\nstate=complete\n");
    FAIL() << "a text without ip must throw";
  } catch (const qelm::CException& e) {
    EXPECT_EQ(e.message().templateText(), "Cannot create an ip address.");
  }
  EXPECT_EQ(s.id(), 5u) << "read before ip";
  EXPECT_EQ(s.file(), "old") << "read after ip";

  // An empty ip and a host name both fail to parse as an address.
  for (const char* text : {"ip=\n", "ip=host.example\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(s.fromString(text), qelm::CException);
  }
  // 65536 does not fit the 16-bit block, -1 is not unsigned, and "3s" is not a number; each throws
  // the number failure.
  for (const char* text : {"block=65536\nip=::1\n", "id=-1\nip=::1\n", "timeout=3s\nip=::1\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(s.fromString(text), qelm::CNumberConversionException);
  }
}

TEST(CState, TextFormOfAStartTimeBefore1970Throws) {
  CState s;
  // -1 lies before 1970, so no date text exists for it.
  s.setStartTime(-1);
  try {
    s.toString();
    FAIL() << "no date text for -1";
  } catch (const qelm::CException& e) {
    EXPECT_EQ(e.message().templateText(), "Cannot display time string.");
  }
}

TEST(CState, StateNames) {
  struct Case {
    int32_t state;
    const char* name;
    int32_t readBack;
  };
  // need_reply, send_error, 8 and -1 all print "unknown", which reads back as kNoState. The other
  // six states survive a round trip.
  const Case cases[] = {
      {CState::need_ack, "need_ack", CState::need_ack},
      {CState::need_reply, "unknown", CState::kNoState},
      {CState::need_data, "need_data", CState::need_data},
      {CState::send_ack, "send_ack", CState::send_ack},
      {CState::send_oack, "send_oack", CState::send_oack},
      {CState::send_data, "send_data", CState::send_data},
      {CState::send_error, "unknown", CState::kNoState},
      {CState::complete, "complete", CState::complete},
      {8, "unknown", CState::kNoState},
      {-1, "unknown", CState::kNoState},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    CState s;
    s.setState(c.state);
    EXPECT_EQ(s.stateName(), c.name);
    CState read;
    read.fromString(s.toString());
    EXPECT_EQ(read.state(), c.readBack);
  }
  // Case, a trailing blank, the two unprinted state names and empty text all miss the name table.
  for (const char* text : {"Complete", "complete ", "need_reply", "send_error", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CState::parseStateName(text), CState::kNoState);
  }
}

TEST(CState, CopiesStartWithoutDescriptor) {
  int storage = 0;
  CState source = downloadInProgress("192.0.2.7:1069");
  source.setFd(fakeDescriptor(storage));
  source.setUserData(11);
  source.setRetries(2);
  source.setLocalEndpoint(qelm::CEndpoint("127.0.0.1:5000"));
  // A reference text from the same record without a descriptor, so it contains "fd=0".
  const std::string withoutDescriptor = downloadInProgress("192.0.2.7:1069").toString();

  // The copy takes retries and the text fields, but starts with a null descriptor and user data 0.
  const CState copy(source);
  EXPECT_EQ(copy.fd(), nullptr);
  EXPECT_EQ(copy.userData(), 0u);
  EXPECT_EQ(copy.retries(), 2u);
  EXPECT_EQ(copy.toString(), withoutDescriptor);

  int otherStorage = 0;
  CState target;
  target.setFd(fakeDescriptor(otherStorage));
  target.setUserData(22);
  // Assignment nulls the target's own descriptor, keeps the target's user data 22, and takes
  // retries and the local endpoint from the source.
  target = source;
  EXPECT_EQ(target.fd(), nullptr) << "the target's own descriptor is dropped";
  EXPECT_EQ(target.userData(), 22u);
  EXPECT_EQ(target.retries(), 2u);
  EXPECT_EQ(target.localEndpoint().string(), "127.0.0.1:5000");
  EXPECT_EQ(target.toString(), withoutDescriptor);
  EXPECT_EQ(source.fd(), fakeDescriptor(storage)) << "the source keeps its descriptor";

  CState& self = source;
  // Assigning a record to itself through a reference still nulls its descriptor, keeps user data
  // 11, and leaves the other fields intact.
  source = self;
  EXPECT_EQ(source.fd(), nullptr);
  EXPECT_EQ(source.userData(), 11u);
  EXPECT_EQ(source.file(), "/tmp/in/x.bin");
}

TEST(CState, ResetStartsAFreshSession) {
  int storage = 0;
  CState s = downloadInProgress("192.0.2.7:1069");
  s.setFd(fakeDescriptor(storage));
  s.setUserData(5);
  s.setRetries(2);
  s.setErrorCode(1);
  s.setSpareFlag1(true);
  s.setLastActivity(CTimeValue(10, 0));
  s.setLocalEndpoint(qelm::CEndpoint("127.0.0.1:5000"));
  // Taken before the reset so the new start time can be checked to lie between two clock readings.
  const time_t before = time(nullptr);

  s.reset();

  EXPECT_EQ(s.fd(), nullptr);
  EXPECT_EQ(s.userData(), 5u);
  EXPECT_EQ(s.state(), CState::complete);
  EXPECT_EQ(int(s.errorCode()), 255);
  EXPECT_EQ(s.retries(), 0u);
  EXPECT_EQ(s.block(), 0);
  EXPECT_FALSE(s.eof());
  EXPECT_TRUE(s.binary());
  EXPECT_TRUE(s.transmit());
  EXPECT_FALSE(s.overwrite());
  EXPECT_FALSE(s.spareFlag1());
  EXPECT_EQ(s.lastActivity(), CTimeValue());
  EXPECT_GE(s.startTime().value(), before);
  EXPECT_LE(s.startTime().value(), time(nullptr));
  // The old peer was IPv4, so the zeroed endpoint stays IPv4.
  EXPECT_EQ(s.peer().string(), "0.0.0.0:0") << "zeroed, the IPv4 size kept";
  EXPECT_EQ(s.localEndpoint().string(), "0.0.0.0:0");
  EXPECT_EQ(s.id(), 0u);
  // Each of the three values is 0, so their sum must be 0.
  EXPECT_EQ(s.blksize() + s.tsize() + s.timeout(), 0u);
  EXPECT_EQ(s.offset(), qelm::CFileOffset(0));
  EXPECT_EQ(s.file() + s.reqFile() + s.protocol() + s.status(), "");
}

TEST(CState, EngineRecordStartsWaitingForTheReply) {
  const qelm::CEndpoint server("127.0.0.1:69");
  // The arguments are id 0, state need_reply, the server, a time-out of 3000000 microseconds and a
  // block size of 512.
  const CState s(0, CState::need_reply, server, 3000000, 512);
  EXPECT_EQ(s.state(), CState::need_reply);
  EXPECT_EQ(s.id(), 0u);
  EXPECT_EQ(s.timeout(), 3000000u);
  EXPECT_EQ(s.timeoutSeconds(), 3u);
  EXPECT_EQ(s.blksize(), 512u);
  // The peer is read through a copy, because `peer()` is only available on a non-const record.
  EXPECT_EQ(CState(s).peer().string(), "127.0.0.1:69");
  EXPECT_EQ(s.fd(), nullptr);
  EXPECT_EQ(s.userData(), 0u);
  EXPECT_EQ(int(s.errorCode()), 255);
}

TEST(CState, BlockNumbersWrapAndTimeOutsSplitIntoSeconds) {
  CState s;
  // 65535 + 1 wraps to 0 in 16 bits.
  s.setBlock(65535);
  EXPECT_EQ(s.nextBlock(), 0);
  s.setBlock(0);
  EXPECT_EQ(s.nextBlock(), 1);

  // 2500000 microseconds round down to 2 whole seconds.
  s.setTimeout(2500000);
  EXPECT_EQ(s.timeoutSeconds(), 2u);
  // 4294 × 1000000 = 4294000000, which still fits below the 32-bit limit of 4294967295.
  s.setTimeoutSeconds(4294);
  EXPECT_EQ(s.timeout(), 4294000000u);
}

// Counts its own deletion, to see the owning pointer free the record.
class CountedState : public CState {
 public:
  // Counts through a caller's integer, so the count survives the record's deletion.
  explicit CountedState(int* deletions) : _deletions(deletions) {}
  ~CountedState() override { ++*_deletions; }

 private:
  int* _deletions;
};

TEST(CStatePtr, OwnsTheRecordAndRefusesANullDereference) {
  int deletions = 0;
  CStatePtr held(new CountedState(&deletions));
  {
    // A copied pointer reaches the same record, since the block set through it is visible through
    // `held`. Dropping the copy deletes nothing.
    CStatePtr shared(held);
    shared->setBlock(3);
  }
  EXPECT_EQ(deletions, 0);
  EXPECT_EQ(held->block(), 3);
  // Replacing the last holder with a null pointer deletes the record once.
  held = CStatePtr();
  EXPECT_EQ(deletions, 1);
  EXPECT_TRUE(held.isNull());

  try {
    // Dereferencing a null pointer throws instead of crashing, and the module is reported as
    // "tftp_client".
    held->reset();
    FAIL() << "a null record must not be reached";
  } catch (const qelm::CException& e) {
    EXPECT_EQ(e.message().templateText(), "Cannot dereference pointer.");
    EXPECT_EQ(e.module(), "tftp_client");
  }
}

}  // namespace
