// An output device of the log: named after its kind, configured with one setting text each time
// the log opens, called once per message that passes the log's mask. The log calls a target only
// under its own lock; targets hold no lock of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qelm {

class CTimeT;

class CLogTarget {
 public:
  /// Enabled and managed (owned by the log's target registry).
  explicit CLogTarget(std::string name);
  virtual ~CLogTarget();
  CLogTarget(const CLogTarget&) = delete;
  CLogTarget& operator=(const CLogTarget&) = delete;

  std::string name() const { return _name; }
  bool isEnabled() const { return _enabled; }
  void setEnabled(bool enabled) { _enabled = enabled; }
  /// True when the log's registry owns the target and deletes it.
  bool isManaged() const { return _managed; }
  void setManaged(bool managed) { _managed = managed; }

  /// Applies the target's setting. A setting the target cannot use throws a CException; the log
  /// then keeps the target, disabled.
  virtual void reconfigure(std::string setting) = 0;
  /// Writes one message. A failure throws a CException; the log then disables the target.
  virtual void output(std::string hostName, std::string logName, uint32_t threadId,
                      std::string threadName, std::string module, int32_t facility,
                      int32_t severity, int32_t messageNumber, int32_t reasonNumber,
                      std::string text) = 0;

  /// `text` when it has at most `room` bytes. Otherwise its first bytes followed by the mark
  /// " [cut, N bytes in all]" (N = the text's size), at most `room` bytes together: for a target
  /// whose system drops a message too long for it whole. The cut backs off over up to three
  /// bytes that continue a UTF-8 sequence, so that no character of a UTF-8 text is split. A room
  /// smaller than the mark gives the mark's first `room` bytes.
  static std::string fitText(const std::string& text, size_t room);

  /// The layouts of a target's time stamp, in local time.
  enum class Stamp {
    kDateTime,  // "%x %X": "01/02/70 00:00:00" in the C locale
    kAsctime,   // the C library's asctime layout without the line end: "Fri Jan 02 00:00:00 1970"
  };
  /// `time` in the layout `stamp`. A time that has no such text (before 1970, a clock never set
  /// or set wrong by hand, or beyond the years the C library breaks down) gives a stand-in of the
  /// same shape, "--/--/-- --:--:--" or "--- --- -- --:--:-- ----", so that no message is lost
  /// for its time stamp. Throws std::bad_alloc only.
  static std::string shownTime(const CTimeT& time, Stamp stamp);

 private:
  std::string _name;
  bool _enabled = true;
  bool _managed = true;
};

}  // namespace qelm
