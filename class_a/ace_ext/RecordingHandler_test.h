// A reactor handler for tests: owns a UDP socket on the loopback address and records every
// callback it gets; its results are chosen by the test.
#pragma once

#include "testsupport/UdpSocket.h"

#include <ace/Event_Handler.h>
#include <ace/Time_Value.h>

#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <utility>
#include <vector>

class RecordingHandler : public ACE_Event_Handler {
 public:
  explicit RecordingHandler(testsupport::Family family = testsupport::Family::kIPv4)
      : socket(family) {}

  ACE_HANDLE get_handle() const override { return handle; }
  /// Takes one datagram off the socket (when there is one) and counts the call.
  int handle_input(ACE_HANDLE fd) override {
    ++inputs;
    char buffer[512];
    const ssize_t received = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (received >= 0) lastInput.assign(buffer, buffer + received);
    return inputResult;
  }
  int handle_exception(ACE_HANDLE) override {
    ++exceptions;
    return 0;
  }
  int handle_timeout(const ACE_Time_Value&, const void*) override {
    ++timeouts;
    return 0;
  }
  int handle_signal(int, siginfo_t* info, ucontext_t*) override {
    ++signals;
    signalledFd = info != nullptr ? info->si_fd : -1;
    return 0;
  }
  int handle_close(ACE_HANDLE fd, ACE_Reactor_Mask mask) override {
    closes.emplace_back(fd, mask);
    return 0;
  }

  /// Waits up to a second for a datagram to be queued, without taking it.
  bool readable() const {
    pollfd entry{socket.handle(), POLLIN, 0};
    return ::poll(&entry, 1, 1000) == 1;
  }

  testsupport::UdpSocket socket;
  ACE_HANDLE handle = socket.handle();
  int inputResult = 0;
  int inputs = 0;
  int exceptions = 0;
  int timeouts = 0;
  int signals = 0;
  int signalledFd = -1;
  std::vector<uint8_t> lastInput;
  std::vector<std::pair<ACE_HANDLE, ACE_Reactor_Mask>> closes;
};
