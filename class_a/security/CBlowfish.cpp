/*
 * Keys a 16-round Feistel cipher of 64-bit blocks from a byte key, using Blowfish's schedule over
 * an 18-entry P array and four 256-entry S-boxes. It enciphers buffers in place or into another
 * buffer, in CBC or 64-bit CFB mode. Some form of `init` (a key, a store or a key file) must run
 * first; `_keyed` makes every operation refuse until then. Each buffer and string operation chains
 * blocks through `_chain` and resets it to `_initialChain` afterwards, so no call continues
 * another's chain. Strings are zero-padded to whole blocks and ciphered in pieces through
 * security_pieces::inPieces.
 */
#include "security/CBlowfish.h"

#include "platform/RegularFile.h"
#include "platform/SystemError.h"
#include "security/CBlowfishConstants.h"
#include "security/Pieces.h"
#include "standard/CStat.h"
#include "standard/CThrow.h"

#include <ace/ACE.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

using qelm::CMessage;

namespace {

const char kBufferHeadline[] = "Cannot decipher blowfish buffer.";
// Used only by decrypt_buffer_to; every other operation reports failures under kBufferHeadline.
const char kBufferToHeadline[] = "Cannot decipher buffer.";
// P holds kRounds + 2 subkeys: one per round, then two XORed into the halves after the last round.
const int kRounds = 16;

// The first byte is the most significant, whatever the host's byte order: bytes 01 02 03 04 give
// 0x01020304.
uint32_t loadBigEndian(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

void storeBigEndian(uint32_t word, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(word >> 24);
  bytes[1] = static_cast<unsigned char>(word >> 16);
  bytes[2] = static_cast<unsigned char>(word >> 8);
  bytes[3] = static_cast<unsigned char>(word);
}

// The first four bytes form the left half, the next four the right half.
void loadBlock(const unsigned char* bytes, uint32_t block[2]) {
  block[0] = loadBigEndian(bytes);
  block[1] = loadBigEndian(bytes + 4);
}

void storeBlock(const uint32_t block[2], unsigned char* bytes) {
  storeBigEndian(block[0], bytes);
  storeBigEndian(block[1], bytes + 4);
}

void copyBlock(const uint32_t from[2], uint32_t to[2]) {
  to[0] = from[0];
  to[1] = from[1];
}

void xorBlock(const uint32_t with[2], uint32_t block[2]) {
  block[0] ^= with[0];
  block[1] ^= with[1];
}

std::string keyFilePath(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

// Stands in for the C run time's generator: the kernel's, which needs no seeding and never hands
// two key files the same bytes. Returns false with errno set.
bool fillRandom(std::vector<unsigned char>& bytes) {
  // getrandom may return fewer bytes than asked, so the loop resumes at `done`. EINTR retries; any
  // other failure returns false.
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

CBlowfish::CBlowfish() {
  // A context that was never keyed must not pass for one: zero tables turn "encryption" into a
  // swap of each block's halves, so the operations refuse until `init` (see _checkUsable).
  std::memset(_p, 0, sizeof _p);
  std::memset(_s, 0, sizeof _s);
}

void CBlowfish::init(const unsigned char* key, uint32_t length) {
  // The chain is reset before the length check, so it is back at `_initialChain` even when this
  // call throws.
  reset_chain();
  if (length == 0) {
    QELM_THROW("CBlowfish::init", CMessage(kBufferHeadline), CMessage("Invalid key length."));
  }
  // Key bytes beyond kMaxKeyLength are ignored, so keys that agree up to that length give the same
  // tables.
  length = std::min(length, kMaxKeyLength);
  std::memcpy(_p, blowfish_constants::kInitialP, sizeof _p);
  std::memcpy(_s, blowfish_constants::kInitialS, sizeof _s);
  // Key bytes are used cyclically, four per subkey, most significant first. A 3-byte key k0 k1 k2
  // XORs k0k1k2k0 into P[0], k1k2k0k1 into P[1], and so on.
  uint32_t next = 0;
  for (uint32_t& subkey : _p) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
      word = word << 8 | key[next];
      next = (next + 1) % length;
    }
    subkey ^= word;
  }
  // A block starting at zero is enciphered 9 + 4 × 128 = 521 times, each result replacing the next
  // two entries of P and then of each S-box in turn. Every encryption uses the entries already
  // replaced, so this order is what defines the tables.
  uint32_t block[2] = {0, 0};
  for (int i = 0; i < 18; i += 2) {
    _encryptBlock(block);
    _p[i] = block[0];
    _p[i + 1] = block[1];
  }
  for (auto& box : _s) {
    for (int i = 0; i < 256; i += 2) {
      _encryptBlock(block);
      box[i] = block[0];
      box[i + 1] = block[1];
    }
  }
  // Set only once every table is complete; a throw earlier leaves `_checkUsable` refusing an
  // unkeyed context.
  _keyed = true;
}

void CBlowfish::init_from_store(const qelm::CHexStore& key) {
  init(key.data(), static_cast<uint32_t>(key.length()));
}

void CBlowfish::init_from_file(const std::string& folder, const std::string& name,
                               uint32_t length) {
  const std::string path = keyFilePath(folder, name);
  if (length == 0) {
    QELM_THROW("CBlowfish::init_from_file",
               CMessage("Cannot initialize blowfish cipher from file '%1'.") << path,
               CMessage("Key cannot be empty."));
  }
  // Read and write access, as a key file that cannot be written is refused; only a plain file
  // is taken (a pipe would block the read).
  struct stat status {};
  // Fails for a folder (EISDIR), for any non-regular file (EINVAL) or a failed open; errno is read
  // at once, before anything can change it.
  const int fd = qelm::platform::openRegularFile(path, O_RDWR, &status);
  if (fd < 0) {
    const int code = qelm::platform::lastError();
    QELM_THROW_SYS("CBlowfish::init_from_file", code,
                   CMessage("Cannot open blowfish key file '%1'.") << path, CMessage());
  }
  // A file shorter than the key is refused before a buffer of the asked length is made.
  bool complete = static_cast<uint64_t>(status.st_size) >= length;
  std::vector<unsigned char> key;
  if (complete) {
    key.resize(length);
    size_t got = 0;
    // `got` must equal the length, so a file that shrank after its status was taken is refused as
    // well.
    complete = ACE::read_n(fd, key.data(), key.size(), &got) >= 0 && got == key.size();
  }
  ::close(fd);
  if (!complete) {
    QELM_THROW("CBlowfish::init_from_file",
               CMessage("Cannot initialize blowfish cipher from key file '%1'.") << path,
               CMessage("Key file is invalid."));
  }
  init(key.data(), length);
}

// Writes `key.size()` random bytes to a new owner-only file and leaves them in `key`. When the
// path already exists, it returns at once and leaves `key` untouched.
void CBlowfish::create_key_file(const std::string& folder, const std::string& name,
                                std::vector<unsigned char>& key) {
  const std::string path = keyFilePath(folder, name);
  if (qelm::CStat::exists(path)) return;
  if (!fillRandom(key)) {
    const int code = qelm::platform::lastError();
    QELM_THROW_SYS("CBlowfish::create_key_file", code,
                   CMessage("Failed to create blowfish key file '%1'.") << path, CMessage());
  }
  // A secret: readable by its owner only, never created through a link or in place of a file
  // that appeared meanwhile.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  // If a file appears between the existence check and this open, O_EXCL makes the open fail with
  // EEXIST, and that failure is thrown.
  if (fd < 0) {
    const int code = qelm::platform::lastError();
    QELM_THROW_SYS("CBlowfish::create_key_file", code,
                   CMessage("Failed to create blowfish key file '%1'.") << path, CMessage());
  }
  size_t put = 0;
  const ssize_t result = ACE::write_n(fd, key.data(), key.size(), &put);
  // errno is taken before close, which could overwrite it.
  int code = result < 0 ? qelm::platform::lastError() : 0;
  const bool closed = ::close(fd) == 0;
  // Success needs a full write, a clean close and a non-empty key. An empty `key` creates an empty
  // file that is then removed, and the throw carries code 0.
  if (closed && !key.empty() && put == key.size()) return;
  // A close failure after a good write reports close's own error.
  if (code == 0 && !closed) code = qelm::platform::lastError();
  // A cut key file would be read back as a valid key by every later call: it goes.
  ::unlink(path.c_str());
  QELM_THROW_SYS("CBlowfish::create_key_file", code,
                 CMessage("Failed to write to blowfish key file '%1'.") << path, CMessage());
}

// The generated key is not returned; it exists only in the file.
void CBlowfish::create_key_file(const std::string& folder, const std::string& name) {
  std::vector<unsigned char> key(kKeyFileLength);
  create_key_file(folder, name, key);
}

// The length and mode are checked before any byte changes. The chain is reset afterwards, so the
// next call starts again from `_initialChain`.
void CBlowfish::encrypt_buffer(unsigned char* buffer, uint32_t length, int mode) {
  _checkUsable("CBlowfish::encrypt_buffer");
  _checkBuffer(length, mode, kBufferHeadline);
  _encipher(buffer, buffer, length, mode);
  reset_chain();
}

void CBlowfish::decrypt_buffer(unsigned char* buffer, uint32_t length, int mode) {
  _checkUsable("CBlowfish::decrypt_buffer");
  _checkBuffer(length, mode, kBufferHeadline);
  _decipher(buffer, buffer, length, mode);
  reset_chain();
}

void CBlowfish::encrypt_buffer_to(const unsigned char* source, unsigned char* destination,
                                  uint32_t length, int mode) {
  _checkUsable("CBlowfish::encrypt_buffer_to");
  _checkBuffer(length, mode, kBufferHeadline);
  _encipher(source, destination, length, mode);
  reset_chain();
}

void CBlowfish::decrypt_buffer_to(const unsigned char* source, unsigned char* destination,
                                  uint32_t length, int mode) {
  _checkUsable("CBlowfish::decrypt_buffer_to");
  _checkBuffer(length, mode, kBufferToHeadline);
  _decipher(source, destination, length, mode);
  reset_chain();
}

void CBlowfish::encrypt_string(std::string text, qelm::CHexStore& out) {
  _encryptString(std::move(text), out, security_pieces::kMaxPieceLength);
}

void CBlowfish::decrypt_string(qelm::CHexStore cipher, std::string& out) {
  _decryptString(std::move(cipher), out, security_pieces::kMaxPieceLength);
}

void CBlowfish::_encryptString(std::string text, qelm::CHexStore& out, uint32_t maxPiece) {
  _checkUsable("CBlowfish::encrypt_string");
  // Rounds text plus one terminating zero up to whole blocks: "" and 7 characters give 8 bytes, 8
  // characters give 16. At least one zero byte always follows the text.
  const size_t padded = std::max<size_t>(8, (text.size() + 1 + 7) / 8 * 8);
  std::vector<unsigned char> buffer;
  try {
    buffer.assign(padded, 0);
  } catch (const std::bad_alloc&) {
    QELM_THROW("CBlowfish::encrypt_string", CMessage("Cannot encrypt string."),
               CMessage("Not enough memory for this operation."));
  }
  // strlen stops at the first embedded NUL, so any text after one is left as zero padding.
  std::memcpy(buffer.data(), text.c_str(), std::strlen(text.c_str()));
  _cbcInPieces(&CBlowfish::_encipher, buffer, maxPiece);
  out.clear();
  // The output holds the whole padded ciphertext, so its length is a multiple of 8.
  out.append(buffer.data(), buffer.size());
}

void CBlowfish::_decryptString(qelm::CHexStore cipher, std::string& out, uint32_t maxPiece) {
  _checkUsable("CBlowfish::decrypt_string");
  // An empty cipher gives empty text without a length check; any other length must be a non-zero
  // multiple of 8.
  if (cipher.empty()) {
    out.clear();
    return;
  }
  _checkBuffer(cipher.length(), kModeCBC, kBufferHeadline);
  std::vector<unsigned char> buffer;
  try {
    buffer.assign(cipher.data(), cipher.data() + cipher.length());
  } catch (const std::bad_alloc&) {
    QELM_THROW("CBlowfish::decrypt_string", CMessage("Cannot decrypt string."),
               CMessage("Not enough memory for this operation."));
  }
  _cbcInPieces(&CBlowfish::_decipher, buffer, maxPiece);
  // The text ends at the first zero byte, so a plaintext containing no zero is taken whole.
  const auto end = std::find(buffer.begin(), buffer.end(), 0);
  out.assign(buffer.begin(), end);
}

void CBlowfish::_cbcInPieces(Cipher cipher, std::vector<unsigned char>& buffer,
                             uint32_t maxPiece) {
  // Pieces of whole blocks keep each piece's boundary on a block; the assert applies only in
  // builds that keep asserts.
  assert(maxPiece > 0 && maxPiece % 8 == 0 && "pieces of whole blocks");
  unsigned char* const data = buffer.data();
  // The chain is not reset between pieces, so each piece's call starts from the chain the previous
  // call left behind.
  security_pieces::inPieces(
      buffer.size(),
      [&](size_t offset, uint32_t length) {
        (this->*cipher)(data + offset, data + offset, length, kModeCBC);
      },
      maxPiece);
  reset_chain();
}

// Each round XORs the left half with P[round], mixes F of it into the right half, then swaps. The
// final swap undoes the last one before P[16] and P[17] are XORed in.
void CBlowfish::_encryptBlock(uint32_t block[2]) const {
  uint32_t left = block[0];
  uint32_t right = block[1];
  for (int round = 0; round < kRounds; ++round) {
    left ^= _p[round];
    right ^= _f(left);
    std::swap(left, right);
  }
  std::swap(left, right);
  right ^= _p[kRounds];
  left ^= _p[kRounds + 1];
  block[0] = left;
  block[1] = right;
}

// Uses the same steps with P in reverse order (17 down to 2, then 1 and 0), which inverts
// `_encryptBlock`.
void CBlowfish::_decryptBlock(uint32_t block[2]) const {
  uint32_t left = block[0];
  uint32_t right = block[1];
  for (int round = kRounds + 1; round > 1; --round) {
    left ^= _p[round];
    right ^= _f(left);
    std::swap(left, right);
  }
  std::swap(left, right);
  right ^= _p[1];
  left ^= _p[0];
  block[0] = left;
  block[1] = right;
}

void CBlowfish::reset_chain() { copyBlock(_initialChain, _chain); }

// The four bytes of x, most significant first, index the four S-boxes. The results are combined by
// addition modulo 2^32 and XOR.
uint32_t CBlowfish::_f(uint32_t x) const {
  const uint32_t a = _s[0][x >> 24];
  const uint32_t b = _s[1][(x >> 16) & 0xFF];
  const uint32_t c = _s[2][(x >> 8) & 0xFF];
  const uint32_t d = _s[3][x & 0xFF];
  return ((a + b) ^ c) + d;
}

void CBlowfish::_checkUsable(const char* function) const {
  if (!_keyed) QELM_THROW(function, CMessage(kBufferHeadline), CMessage("Cipher has no key."));
}

void CBlowfish::_checkBuffer(size_t length, int mode, const char* headline) const {
  // Blocks are 8 bytes: a length of 12 or 0 is refused.
  if (length == 0 || length % 8 != 0) {
    QELM_THROW("CBlowfish::init", CMessage(headline), CMessage("Invalid buffer length."));
  }
  // An unknown mode used to hand the plain bytes back as if enciphered.
  if (mode != kModeCBC && mode != kModeCFB64) {
    QELM_THROW("CBlowfish::init", CMessage(headline), CMessage("Invalid mode."));
  }
}

// CBC: c = E(p XOR chain). CFB64: c = p XOR E(chain). Either way the chain becomes c. Each block
// is loaded before it is stored, so source and destination may be the same buffer.
void CBlowfish::_encipher(const unsigned char* source, unsigned char* destination, uint32_t length,
                          int mode) {
  for (uint32_t offset = 0; offset < length; offset += 8) {
    uint32_t block[2];
    loadBlock(source + offset, block);
    if (mode == kModeCBC) {
      xorBlock(_chain, block);
      _encryptBlock(block);
    } else {
      uint32_t stream[2];
      copyBlock(_chain, stream);
      _encryptBlock(stream);
      xorBlock(stream, block);
    }
    copyBlock(block, _chain);
    storeBlock(block, destination + offset);
  }
}

void CBlowfish::_decipher(const unsigned char* source, unsigned char* destination, uint32_t length,
                          int mode) {
  for (uint32_t offset = 0; offset < length; offset += 8) {
    uint32_t cipher[2];
    loadBlock(source + offset, cipher);
    uint32_t block[2];
    // The ciphertext is kept apart from `block` because the chain must become the ciphertext. When
    // working in place, storing the plaintext overwrites it in the buffer.
    copyBlock(cipher, block);
    if (mode == kModeCBC) {
      _decryptBlock(block);
      xorBlock(_chain, block);
    } else {
      // CFB runs the cipher forwards in both directions.
      uint32_t stream[2];
      copyBlock(_chain, stream);
      _encryptBlock(stream);
      xorBlock(stream, block);
    }
    copyBlock(cipher, _chain);
    storeBlock(block, destination + offset);
  }
}
