// A Blowfish cipher context (64-bit blocks, 16 rounds, keys of 1 to 56 bytes; blocks are two
// big-endian words) with CBC and CFB-64 over whole buffers, text encryption and key files.
// Every buffer operation starts from the initial chaining value (always 0) and resets to it, so
// calls are independent. No lock: one operation at a time per context.
#pragma once

#include "standard/CHexStore.h"

#include <cstdint>
#include <string>
#include <vector>

class CBlowfish {
 public:
  static constexpr int kModeCBC = 1;
  static constexpr int kModeCFB64 = 2;
  /// Longer keys are cut to this many bytes.
  static constexpr uint32_t kMaxKeyLength = 56;
  /// The key length of `create_key_file` without a buffer.
  static constexpr size_t kKeyFileLength = 1024;

  /// Chaining values 0; subkeys and S-boxes zeroed and the context unkeyed: every buffer and text
  /// operation throws "Cannot decipher blowfish buffer." / "Cipher has no key." until `init`.
  CBlowfish();

  /// Runs the key schedule with the first min(length, 56) bytes of `key`. Length 0 throws "Cannot
  /// decipher blowfish buffer." / "Invalid key length." and keeps the previous key.
  void init(const unsigned char* key, uint32_t length);
  /// `init` with the store's bytes; an empty store throws "Invalid key length.".
  void init_from_store(const qelm::CHexStore& key);
  /// Keys the context from the first `length` bytes of the file folder + "/" + name. The file must
  /// be a regular file open for reading and writing (nothing is written). Throws "Cannot
  /// initialize blowfish cipher from file '%1'." / "Key cannot be empty." for length 0, "Cannot
  /// open blowfish key file '%1'." with errno (EISDIR for a folder), "Cannot initialize blowfish
  /// cipher from key file '%1'." / "Key file is invalid." when the file is shorter.
  void init_from_file(const std::string& folder, const std::string& name, uint32_t length);
  /// Fills `key` with random bytes and writes them to the new file folder + "/" + name (mode 0600,
  /// never through a link). An existing path is left alone, and so is `key`. Throws "Failed to
  /// create blowfish key file '%1'." with errno when no random bytes or no file can be had, and
  /// "Failed to write to blowfish key file '%1'." with errno when not every byte is written; the
  /// new file is then removed.
  void create_key_file(const std::string& folder, const std::string& name,
                       std::vector<unsigned char>& key);
  /// As above with a key of 1024 bytes, which is dropped afterwards.
  void create_key_file(const std::string& folder, const std::string& name);

  /// Enciphers `length` bytes in place in `mode` (kModeCBC or kModeCFB64). A length of 0 or not a
  /// multiple of 8 throws "Cannot decipher blowfish buffer." / "Invalid buffer length.", another
  /// mode "Invalid mode."; the data are then untouched.
  void encrypt_buffer(unsigned char* buffer, uint32_t length, int mode);
  /// The inverse of `encrypt_buffer`, with its failures.
  void decrypt_buffer(unsigned char* buffer, uint32_t length, int mode);
  /// As `encrypt_buffer`, reading `source` and writing `destination` (which may be the source).
  void encrypt_buffer_to(const unsigned char* source, unsigned char* destination, uint32_t length,
                         int mode);
  /// As `decrypt_buffer`, reading `source` and writing `destination`; its length and mode
  /// failures carry the headline "Cannot decipher buffer.".
  void decrypt_buffer_to(const unsigned char* source, unsigned char* destination, uint32_t length,
                         int mode);

  /// The text's bytes up to its first zero character, zero-padded to the text length plus one
  /// rounded up to a multiple of 8 (at least 8), enciphered in CBC into `out`. One chain runs over
  /// the whole text, however long.
  void encrypt_string(std::string text, qelm::CHexStore& out);
  /// Deciphers `cipher` in CBC as one chain; `out` is the bytes up to the first zero byte (or
  /// all). An empty store gives "". A length not a multiple of 8 throws "Invalid buffer length.".
  /// A wrong key is not detected.
  void decrypt_string(qelm::CHexStore cipher, std::string& out);

  /// One Blowfish encryption of the block {left, right}, in place.
  void _encryptBlock(uint32_t block[2]) const;
  /// One Blowfish decryption of the block {left, right}, in place.
  void _decryptBlock(uint32_t block[2]) const;
  /// Sets the current chaining value to the initial one.
  void reset_chain();

  bool hasKey() const { return _keyed; }

 private:
  uint32_t _f(uint32_t x) const;
  void _checkUsable(const char* function) const;
  /// Throws `headline` with "Invalid buffer length." or "Invalid mode." unless both are sound.
  void _checkBuffer(size_t length, int mode, const char* headline) const;
  /// Enciphers from the current chaining value on and leaves the chain at the last block, so a
  /// buffer may be handed on in pieces; the caller resets the chain at the end.
  void _encipher(const unsigned char* source, unsigned char* destination, uint32_t length,
                 int mode);
  /// The inverse of `_encipher`, as it leaves the chain.
  void _decipher(const unsigned char* source, unsigned char* destination, uint32_t length,
                 int mode);
  // The buffer operations take a 32-bit length, so a text is handed on to them in pieces. The
  // piece size is no caller's choice (every size gives the same result, and one that is 0 or no
  // multiple of 8 would never end or would run past the buffer): only the tests, through this
  // friend, make pieces far below 4 GiB.
  friend class CBlowfishPieces;
  /// `encrypt_string` and `decrypt_string` with pieces of at most `maxPiece` bytes, a multiple
  /// of 8 above 0.
  void _encryptString(std::string text, qelm::CHexStore& out, uint32_t maxPiece);
  void _decryptString(qelm::CHexStore cipher, std::string& out, uint32_t maxPiece);
  using Cipher = void (CBlowfish::*)(const unsigned char*, unsigned char*, uint32_t, int);
  /// Runs `cipher` in CBC over the whole buffer, in place, as one chain handed on in pieces of at
  /// most `maxPiece` bytes; the chain is reset at the end.
  void _cbcInPieces(Cipher cipher, std::vector<unsigned char>& buffer, uint32_t maxPiece);

  uint32_t _initialChain[2] = {0, 0};  // no operation changes it
  uint32_t _chain[2] = {0, 0};
  uint32_t _p[18];
  uint32_t _s[4][256];
  bool _keyed = false;  // set by the first successful init
};
