// Records the seed corpus of the fuzz target "packet": the replies of both real servers (OACK,
// DATA, ACK, ERROR) to a raw client, and the requests and packets a client sends. One file per
// datagram, named after the server and the exchange. Run by hand after
// scripts/fetch-tftp-servers, as root (tftpd-hpa needs it):
//   build/fuzz/fuzz_capture_packets fuzz/corpus/packet
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "testsupport/RealServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TftpPacket.h"
#include "testsupport/UdpSocket.h"

namespace {

using namespace testsupport;
using namespace std::chrono_literals;

class Recorder {
 public:
  explicit Recorder(std::string folder) : _folder(std::move(folder)) {}

  void save(const std::string& name, const Bytes& bytes) {
    writeFileBytes(_folder + "/" + name, bytes);
    std::printf("%-28s %5zu bytes  %s\n", name.c_str(), bytes.size(),
                TftpPacket::parse(bytes).describe().c_str());
  }

 private:
  std::string _folder;
};

// One exchange with a server: sends, returns the reply (the sender's port in `from`).
Datagram ask(const UdpSocket& client, const Bytes& request, uint16_t port) {
  client.sendTo(request, port);
  auto reply = client.receive(3s);
  if (!reply) {
    throw std::runtime_error("no reply to " + TftpPacket::parse(request).describe());
  }
  return *reply;
}

void recordServer(ServerKind kind, const std::string& prefix, Recorder& recorder) {
  RealServer server(kind);
  writeFileBytes(server.root() + "/small.bin", patternBytes(600));
  const uint16_t port = server.port();
  const auto save = [&](const std::string& name, const Datagram& d) {
    recorder.save(prefix + "-" + name, d.bytes);
  };

  {  // A plain download: a full block, then the last one.
    const UdpSocket client(Family::kIPv4);
    const Datagram first = ask(client, makeRequest(kRrq, "small.bin"), port);
    save("data-full", first);
    const Datagram last = ask(client, makeAck(1), first.senderPort);
    save("data-last", last);
    client.sendTo(makeAck(2), first.senderPort);
  }
  {  // A download with the three options.
    const UdpSocket client(Family::kIPv4);
    const Datagram oack = ask(
        client,
        makeRequest(kRrq, "small.bin", "octet", {{"blksize", "1428"}, {"tsize", "0"}, {"timeout", "3"}}),
        port);
    save("oack-read", oack);
    const Datagram data = ask(client, makeAck(0), oack.senderPort);
    save("data-one-block", data);
    client.sendTo(makeAck(1), oack.senderPort);
  }
  {  // A block size beyond what the server allows, an unknown option, upper-case names: an OACK
     // that keeps the names' case (tftpd-hpa) or an ERROR 8 (atftpd).
    const UdpSocket client(Family::kIPv4);
    const Datagram oack = ask(client,
                              makeRequest(kRrq, "small.bin", "octet",
                                          {{"BLKSIZE", "100000"}, {"windowsize", "4"},
                                           {"TSIZE", "0"}}),
                              port);
    save("reply-odd-request", oack);
    client.sendTo(makeError(0, "done"), oack.senderPort);
  }
  {  // Uploads: with options, and without.
    const UdpSocket client(Family::kIPv4);
    const Datagram oack = ask(client,
                              makeRequest(kWrq, "up-options.bin", "octet",
                                          {{"tsize", "6"}, {"blksize", "512"}}),
                              port);
    save("oack-write", oack);
    const Datagram ack = ask(client, makeData(1, Bytes{'h', 'e', 'l', 'l', 'o', '\n'}),
                             oack.senderPort);
    save("ack-1", ack);
  }
  {
    const UdpSocket client(Family::kIPv4);
    const Datagram ack = ask(client, makeRequest(kWrq, "up-plain.txt", "netascii"), port);
    save("ack-0", ack);
    client.sendTo(makeData(1, Bytes{}), ack.senderPort);
    client.receive(1s);
  }
  {  // Refusals, though atftpd serves the mode "mail" as octet.
    const UdpSocket client(Family::kIPv4);
    save("error-not-found", ask(client, makeRequest(kRrq, "missing.bin"), port));
  }
  {
    const UdpSocket client(Family::kIPv4);
    save("reply-mail-mode", ask(client, makeRequest(kRrq, "small.bin", "mail"), port));
  }
}

void recordClient(Recorder& recorder) {
  recorder.save("client-rrq-plain", makeRequest(kRrq, "a.bin"));
  recorder.save("client-rrq-options",
                makeRequest(kRrq, "a.bin", "octet",
                            {{"blksize", "1024"}, {"timeout", "3"}, {"tsize", "0"}}));
  recorder.save("client-wrq-netascii",
                makeRequest(kWrq, "notes.txt", "netascii", {{"tsize", "1234"}}));
  recorder.save("client-rrq-upper",
                makeRequest(kRrq, "Dir/File.BIN", "OCTET", {{"BLKSIZE", "1428"}, {"TSIZE", "0"}}));
  recorder.save("client-ack", makeAck(5));
  recorder.save("client-data", makeData(1, Bytes{'h', 'e', 'l', 'l', 'o', '\n'}));
  recorder.save("client-error", makeError(0, "Locally aborted"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  try {
    Recorder recorder(argv[1]);
    recordClient(recorder);
    recordServer(ServerKind::kTftpdHpa, "hpa", recorder);
    recordServer(ServerKind::kAtftpd, "atftpd", recorder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
