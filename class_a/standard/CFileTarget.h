// The log target that appends one line per message to a file. The file is opened, written and
// closed for every message, so a file moved away (log rotation) is created anew by the next
// message, and other logs or processes may append to the same file between two lines.
#pragma once

#include "standard/CException.h"
#include "standard/CLogTarget.h"

#include <cstdint>
#include <string>

namespace qelm {

class CFileTarget : public CLogTarget {
 public:
  /// Empty file-name setting.
  explicit CFileTarget(std::string name);
  ~CFileTarget() override;

  /// Stores the setting as the file name. Never throws; the file is not touched.
  void reconfigure(std::string setting) override;
  /// Appends the standard-output target's line and a line end to the file named by `fileName`,
  /// creating it (mode 0644, less the umask) when missing. Only a regular file is written, and
  /// opening never waits. Throws, with this target as the throwing object: "Cannot open log file
  /// target." / "File name must be specified." for an empty name; "Cannot open log file '%1'."
  /// with the system error when it cannot be opened (EINVAL: not a regular file; ENXIO: a FIFO
  /// that nobody reads);
  /// "Cannot write log file '%1'." with the system error when the line cannot be written whole or
  /// the file not closed; and whatever `fileName` throws.
  void output(std::string hostName, std::string logName, uint32_t threadId, std::string threadName,
              std::string module, int32_t facility, int32_t severity, int32_t messageNumber,
              int32_t reasonNumber, std::string text) override;
  /// The file to write the next message to: here the setting itself.
  virtual std::string fileName();

 protected:
  /// Throws a copy of `failure` with this target as the throwing object, so the log names the
  /// target it disables.
  [[noreturn]] void _throwAsOwn(const CException& failure);

 private:
  void _append(const std::string& name, const std::string& line);

  std::string _fileName;
};

}  // namespace qelm
