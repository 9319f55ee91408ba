// The one buffer through which every TFTP packet of an engine passes (RFC 1350, options of RFC
// 2347/2348/2349): datagrams are received into it and packets built in it, in place. The 4-byte
// header holds the opcode and the block number or error code, both big-endian 16-bit; texts end
// with one zero byte. The packet owns its array. One engine thread uses it; no lock.
#pragma once

#include "tftp_base/CTFTPErrorCode.h"
#include "tftp_base/CTFTPLimits.h"
#include "tftp_base/CTFTPOpcode.h"
#include "tftp_base/CTFTPOptions.h"

#include <cstdint>
#include <string>

class CTFTPPacket {
 public:
  static constexpr uint32_t kHeaderSize = 4;
  /// The smallest data capacity `alloc` accepts: a full RFC 1350 DATA block.
  static constexpr int32_t kMinCapacity = CTFTPLimits::kDefaultBlockSize;
  /// `findOption` gives up after this many empty strings.
  static constexpr int kEmptyStringAllowance = 5;
  /// Zero bytes that `received` writes after a datagram, as far as the buffer reaches. A text
  /// that runs to the datagram's end stops in them, and the option scan meets its empty strings
  /// there, so that no reader takes an older datagram's bytes for this one's.
  static constexpr uint32_t kTailZeroes = 8;

  /// No buffer, then `alloc(capacity)`; a refused capacity leaves the packet without buffer.
  explicit CTFTPPacket(int32_t capacity);
  /// Takes `data` (allocated with new[]) as its own array of `size` bytes, as it is: a datagram
  /// of that length.
  CTFTPPacket(unsigned char* data, uint32_t size);
  CTFTPPacket(const CTFTPPacket&) = delete;
  CTFTPPacket& operator=(const CTFTPPacket&) = delete;
  /// `free`.
  ~CTFTPPacket();

  /// Replaces the buffer by a zero-filled one of `capacity` + 4 bytes, holding no datagram.
  /// Returns false, keeping the old buffer, for a capacity below 512 or when the memory cannot be
  /// had.
  bool alloc(int32_t capacity);
  /// Releases the buffer; size and length 0.
  void free();
  /// Exchanges the buffers of the two packets, with their sizes and the datagrams they hold.
  void swap(CTFTPPacket& other);
  /// Zero-fills the whole buffer; length 0.
  void clear();

  /// Takes the first `n` bytes of the buffer, just received into it, as the datagram it holds (a
  /// larger count is taken as the buffer's size) and zeroes kTailZeroes bytes after them. The
  /// readers read that datagram.
  void received(uint32_t n);
  /// The byte count of the datagram the buffer holds: the one `received` recorded, or the packet
  /// a builder made last.
  uint32_t length() const { return _length; }

  bool isValid() const { return _buffer != nullptr; }
  unsigned char* data() { return _buffer; }
  const unsigned char* data() const { return _buffer; }
  /// Bytes in the buffer, header included.
  uint32_t size() const { return _size; }
  static uint32_t headerSize() { return kHeaderSize; }
  /// Bytes after the header; 0 when the buffer is smaller than a header.
  uint32_t dataCapacity() const { return _size >= kHeaderSize ? _size - kHeaderSize : 0; }
  /// Byte 4 on; null without buffer or when the buffer is smaller than a header.
  unsigned char* payload();
  const unsigned char* payload() const;

  // Header fields. Without the bytes a field needs (2 for the opcode, 4 for block and error
  // code) readers give 0 and writers do nothing.

  /// Bytes 0-1; 0 for a value above 6, so unknown opcodes read as none.
  CTFTPOpcode opcode() const;
  void setOpcode(int opcode);
  /// Bytes 2-3.
  uint16_t block() const;
  void setBlock(uint16_t block);
  /// Bytes 2-3 of an ERROR.
  CTFTPErrorCode errorCode() const;
  /// The low 16 bits of `code` into bytes 2-3.
  void setErrorCode(int code);

  /// The text up to its first zero byte, and a zero byte, from byte 2; a text too long for the
  /// buffer is cut so that its zero byte is the buffer's last byte.
  void setFileName(const std::string& name);
  /// As `setFileName`, from byte 4.
  void setErrorMessage(const std::string& message);
  /// The text from byte 2 up to its zero byte or the end of the buffer.
  std::string fileName() const;
  /// The text from byte 4 up to its zero byte or the end of the buffer.
  std::string errorMessage() const;

  // Builders: each returns the packet's length, the count of bytes to send, and keeps it as the
  // `length` of the packet held (a refused build leaves that as it was).

  /// ACK of `block`: opcode 4 and the block; returns 4 (0 without a header's room). The bytes
  /// after the header stay as they are.
  uint32_t makeAck(uint16_t block);
  /// A request after the opcode the caller set (1 or 2): the options' file name, the mode
  /// ("octet" when binary, else "netascii"), then each present option in the order "blksize"
  /// (unsigned), "timeout" (whole seconds), "tsize" (64 bits), each name and value with a zero
  /// byte. Nothing is cleared first. Returns 0, writing nothing, when the opcode is neither 1 nor
  /// 2, or when the request does not fit the buffer.
  uint32_t buildRequest(const CTFTPOptions& options);
  /// ERROR with `code` and the message up to its first zero byte, cut to the buffer less the
  /// header and the zero byte; the buffer is zero-filled first. Returns the message's length + 5
  /// (5 for an empty message); 0 when the buffer cannot hold 5 bytes.
  uint32_t buildError(int code, const std::string& message);
  /// OACK of the present options in the order "blksize", "tsize" (64 bits), "timeout" (whole
  /// seconds), values signed; the buffer is zero-filled first. Returns 0, writing nothing, when it
  /// does not fit.
  uint32_t buildOack(const CTFTPOptions& options);

  // Readers of the datagram the buffer holds (`length`): option values are read within it only.
  // Option names are found with `findOption` over the buffer from byte 2, which the zeroes after
  // a received datagram end; each option's value is the string after the found one, read like
  // atoi (leading blanks, a sign, digits up to another byte; none gives 0). Both set the buffer's
  // last byte to 0 first. A value outside 32 bits (below -2147483648 or above 4294967295 for
  // "blksize", beyond 4294 seconds or negative for "timeout") makes the packet malformed; a
  // "tsize" beyond 64 bits (below -2^63 or above 2^63 - 1) is an unknown size, 0.

  /// When the buffer holds an OACK: sets "timeout", "blksize" and "tsize" present with their
  /// values when found (whole names, in any case of A-Z) and absent when not, and returns true.
  /// Returns false, the options untouched, for a buffer of 2 bytes or less, another opcode, or a
  /// malformed value.
  bool parseOack(CTFTPOptions& options);
  /// When the buffer holds an RRQ or WRQ: lower-cases (A-Z only) the buffer from the mode to the
  /// byte before the last, then sets opcode, file name (case kept), binary (false only for a
  /// mode beginning with "n") and the three options as `parseOack` does, and returns true.
  /// Returns false, the options untouched, for a buffer below 3 bytes, another opcode, or a
  /// malformed value.
  bool parseRequest(CTFTPOptions& options);

  /// The text of option `name`'s value in the OACK the buffer holds, as `parseOack` finds it, up
  /// to its zero byte or the datagram's end; empty when the option is not there or has no value.
  std::string optionValue(const char* name) const;

  /// Among the zero-terminated strings of the `n` bytes at `data`, the first that is `name` with
  /// the letters A-Z in any case (a whole string: "blksizeX" is not "blksize"), or null. Values
  /// are strings too. A string is tested only when `name` ends before the last of the n bytes; a
  /// string without zero byte in the n bytes ends the scan. Empty strings count against
  /// kEmptyStringAllowance, after which the scan ends.
  static const unsigned char* findOption(const unsigned char* data, uint32_t n, const char* name);

 private:
  const unsigned char* _valueOf(uint32_t from, const char* name) const;
  bool _parseOptions(uint32_t from, CTFTPOptions& options) const;
  uint32_t _built(uint32_t length);

  unsigned char* _buffer = nullptr;  // owned, new[]
  uint32_t _size = 0;
  uint32_t _length = 0;  // of the datagram held, at most _size
};
