/*
 * Checks the Blowfish context against fixed block and chaining vectors, then its refusals of bad
 * input, its string padding, string chaining across pieces, and its key files. Small helpers
 * convert between hex text and bytes or two-word blocks, so each result is compared as hex text,
 * and `keyed` builds a context from a hex key. CBlowfishPieces is a friend of the cipher and
 * reaches its private string routines with a small piece size, so chaining across pieces can be
 * checked on short texts. The key-file tests run in a temporary folder. Those that need another
 * user or a file size limit do their work in a child process and report through its exit code.
 */
#include "security/CBlowfish.h"

#include "security/CBlowfishConstants.h"
#include "standard/exception_test.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

// Hands a text on to the cipher in pieces of the test's size, where a caller's text goes in
// pieces of nearly 4 GiB.
class CBlowfishPieces {
 public:
  // Forwards to the private `_encryptString` with the test's piece size, which must be a multiple
  // of 8 above 0 or the piece loop would never end or would run past the buffer.
  static void encrypt(CBlowfish& cipher, const std::string& text, qelm::CHexStore& out,
                      uint32_t piece) {
    cipher._encryptString(text, out, piece);
  }
  // `sealed` is handed on by value, because `_decryptString` takes its store by value, so the
  // caller's store is never changed.
  static void decrypt(CBlowfish& cipher, const qelm::CHexStore& sealed, std::string& out,
                      uint32_t piece) {
    cipher._decryptString(sealed, out, piece);
  }
};

namespace {

using qelm::CHexStore;
using qelm::testing::exceptionOf;
using qelm::testing::failureOf;
using Bytes = std::vector<unsigned char>;

// Copies `length()` bytes from the store's `data()`, so every hex pair becomes one byte in the
// vector.
Bytes bytesOf(const std::string& hex) {
  const CHexStore store(hex, "");
  return Bytes(store.data(), store.data() + store.length());
}

// The separator is cleared so that the text can be compared directly with the unseparated hex of
// the vectors.
std::string hexOf(const Bytes& bytes) {
  CHexStore store(bytes.data(), bytes.size());
  store.setSeparator("");
  return store.string();
}

// The block as two big-endian words.
void wordsOf(const std::string& hex, uint32_t block[2]) {
  // Reads the words most significant byte first, so "0123456789ABCDEF" gives {0x01234567,
  // 0x89ABCDEF}, which matches the cipher's big-endian blocks.
  block[0] = static_cast<uint32_t>(std::stoul(hex.substr(0, 8), nullptr, 16));
  block[1] = static_cast<uint32_t>(std::stoul(hex.substr(8, 8), nullptr, 16));
}

std::string hexOf(const uint32_t block[2]) {
  // Sixteen hex digits and the terminator. `%08X` keeps leading zeros, so an all-zero block prints
  // as sixteen zeros and still matches its vector.
  char text[17];
  std::snprintf(text, sizeof text, "%08X%08X", block[0], block[1]);
  return text;
}

CBlowfish keyed(const std::string& keyHex) {
  CBlowfish cipher;
  const Bytes key = bytesOf(keyHex);
  cipher.init(key.data(), static_cast<uint32_t>(key.size()));
  return cipher;
}

// `data` is a copy, so the caller's plain bytes survive and can be enciphered again in the next
// call.
std::string encrypted(CBlowfish& cipher, Bytes data, int mode) {
  cipher.encrypt_buffer(data.data(), static_cast<uint32_t>(data.size()), mode);
  return hexOf(data);
}

// Deciphers a local copy of the hex bytes in place, so the caller's hex string is not touched.
std::string decrypted(CBlowfish& cipher, const std::string& hex, int mode) {
  Bytes data = bytesOf(hex);
  cipher.decrypt_buffer(data.data(), static_cast<uint32_t>(data.size()), mode);
  return hexOf(data);
}

// Spot-checks the first and last word of both generated tables, so a shifted or truncated table
// fails here.
TEST(CBlowfish, ConstantsAreThePiFraction) {
  EXPECT_EQ(blowfish_constants::kInitialP[0], 0x243F6A88u);
  EXPECT_EQ(blowfish_constants::kInitialP[17], 0x8979FB1Bu);
  EXPECT_EQ(blowfish_constants::kInitialS[0][0], 0xD1310BA6u);
  EXPECT_EQ(blowfish_constants::kInitialS[3][255], 0x3AC372E6u);
}

// The published test vectors (Eric Young's set): key, plain block, cipher block.
TEST(CBlowfish, PublishedBlockVectorsHoldBothWays) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      // Variable key length: prefixes of one long key on one block.
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
      {"F0E1D2C3", "FEDCBA9876543210", "BE1E639408640F05"},
      {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
  };
  // Each case keys a fresh context, so no key schedule carries over from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    CBlowfish cipher = keyed(c.key);
    const Bytes plain = bytesOf(c.plain);
    uint32_t block[2];
    wordsOf(c.plain, block);
    // The block routines take words directly and bypass byte order, while the buffer calls below
    // go through bytes. The two paths must agree.
    cipher._encryptBlock(block);
    EXPECT_EQ(hexOf(block), c.cipher);
    cipher._decryptBlock(block);
    EXPECT_EQ(hexOf(block), c.plain);

    // One block of CBC from a zero chaining value is the block cipher itself.
    EXPECT_EQ(encrypted(cipher, plain, CBlowfish::kModeCBC), c.cipher);
    EXPECT_EQ(decrypted(cipher, c.cipher, CBlowfish::kModeCBC), c.plain);
  }
}

// The published chaining vectors: key 0123456789ABCDEFF0E1D2C3B4A59687 over "7654321 Now is the
// time for " and its terminating zeros.
class CBlowfishChaining : public ::testing::Test {
 protected:
  // Thirty-two bytes, so four CBC or CFB-64 blocks.
  const std::string plainHex = "37363534333231204E6F77206973207468652074696D6520666F722000000000";
  CBlowfish cipher = keyed("0123456789ABCDEFF0E1D2C3B4A59687");
};

TEST_F(CBlowfishChaining, CbcAndCfbFromAZeroChainingValue) {
  const Bytes plain = bytesOf(plainHex);
  struct Case {
    const char* name;
    int mode;
    const char* cipherHex;
  };
  const Case cases[] = {
      {"CBC", CBlowfish::kModeCBC,
       "2AFD7DAA60626BA3846FC171FE3298F851229CDCE11CEE0678F360F6CF7B4E90"},
      {"CFB-64", CBlowfish::kModeCFB64,
       "30C6CE1AB13DA990407F5761DE0F41A7C6BC3106D084C5DEA26E2F7AD04FE3A6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encrypted(cipher, plain, c.mode), c.cipherHex);
    // The second identical call gives the same text only because each buffer operation resets the
    // chain when it ends.
    EXPECT_EQ(encrypted(cipher, plain, c.mode), c.cipherHex) << "each call starts afresh";
    EXPECT_EQ(decrypted(cipher, c.cipherHex, c.mode), plainHex);

    // A separate destination checks the `_to` forms, which read the source and write elsewhere.
    Bytes copy(plain.size());
    cipher.encrypt_buffer_to(plain.data(), copy.data(), static_cast<uint32_t>(copy.size()), c.mode);
    EXPECT_EQ(hexOf(copy), c.cipherHex);
    Bytes back(copy.size());
    cipher.decrypt_buffer_to(copy.data(), back.data(), static_cast<uint32_t>(back.size()), c.mode);
    EXPECT_EQ(hexOf(back), plainHex);
  }
}

TEST_F(CBlowfishChaining, PublishedCbcVectorWithItsInitialisationVector) {
  // The chaining value is always 0 here: XOR-ing the published one into the first block gives
  // the published cipher text.
  Bytes plain = bytesOf(plainHex);
  const Bytes iv = bytesOf("FEDCBA9876543210");
  // XORs the initialisation vector into the first block by hand. For example, the first byte
  // becomes 0x37 ^ 0xFE = 0xC9, and the other blocks are left as they are.
  for (size_t i = 0; i < iv.size(); ++i) plain[i] ^= iv[i];
  EXPECT_EQ(encrypted(cipher, plain, CBlowfish::kModeCBC),
            "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
}

TEST(CBlowfish, KeysLongerThan56BytesAreCut) {
  Bytes key(57);
  // The bytes are i * 37 + 5 modulo 256, so byte 56, the one that is cut, is 2077 mod 256 = 29.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 37 + 5);
  CBlowfish full;
  full.init(key.data(), 57);
  CBlowfish cut;
  cut.init(key.data(), 56);
  CBlowfish shorter;
  shorter.init(key.data(), 55);
  const Bytes plain = bytesOf("0011223344556677");
  // A 57-byte key enciphers exactly like its first 56 bytes, while a 55-byte key gives a different
  // result. Mode 1 here is kModeCBC.
  EXPECT_EQ(encrypted(full, plain, CBlowfish::kModeCBC), encrypted(cut, plain, 1));
  EXPECT_NE(encrypted(shorter, plain, CBlowfish::kModeCBC), encrypted(cut, plain, 1));
}

TEST(CBlowfish, BadBuffersAndModesAreRefusedAndLeaveTheData) {
  CBlowfish cipher = keyed("0123456789ABCDEF");
  // Twelve bytes, so a length of 12 is one and a half blocks and is refused.
  const Bytes original = bytesOf("000102030405060708090A0B");
  struct Case {
    const char* name;
    uint32_t length;
    int mode;
    const char* reason;
  };
  const Case cases[] = {
      {"length 12", 12, CBlowfish::kModeCBC, "Invalid buffer length."},
      {"length 0", 0, CBlowfish::kModeCBC, "Invalid buffer length."},
      {"mode 3", 8, 3, "Invalid mode."},
      {"mode 0", 8, 0, "Invalid mode."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = original;
    // The expected failure text is the headline followed by the reason in parentheses.
    const std::string blowfish = std::string("Cannot decipher blowfish buffer. (") + c.reason + ")";
    EXPECT_EQ(failureOf([&] { cipher.encrypt_buffer(data.data(), c.length, c.mode); }), blowfish);
    EXPECT_EQ(failureOf([&] { cipher.decrypt_buffer(data.data(), c.length, c.mode); }), blowfish);
    Bytes out(original.size(), 0xEE);
    EXPECT_EQ(
        failureOf([&] { cipher.encrypt_buffer_to(data.data(), out.data(), c.length, c.mode); }),
        blowfish);
    // Only `decrypt_buffer_to` carries the shorter headline for its length and mode failures.
    EXPECT_EQ(
        failureOf([&] { cipher.decrypt_buffer_to(data.data(), out.data(), c.length, c.mode); }),
        std::string("Cannot decipher buffer. (") + c.reason + ")");
    // After every refusal the source is unchanged and the destination still holds its 0xEE fill.
    EXPECT_EQ(data, original);
    EXPECT_EQ(out, Bytes(original.size(), 0xEE));
  }
  // A null buffer with a bad length still fails with the length error. The exception's module,
  // file, function, object and severity are checked here.
  const qelm::CException e =
      exceptionOf([&] { cipher.encrypt_buffer(nullptr, 12, CBlowfish::kModeCBC); });
  EXPECT_EQ(e.module(), "security");
  EXPECT_EQ(e.file(), "class_a/security/CBlowfish");
  EXPECT_EQ(e.function(), "CBlowfish::init");
  EXPECT_EQ(e.object(), &cipher);
  EXPECT_EQ(e.severity(), qelm::CException::severityError);
}

TEST(CBlowfish, AnUnkeyedContextRefusesEveryOperation) {
  CBlowfish cipher;
  EXPECT_FALSE(cipher.hasKey());
  Bytes data(8, 0x41);
  Bytes out(8);
  std::string text = "kept";
  CHexStore store;
  const std::string refused = "Cannot decipher blowfish buffer. (Cipher has no key.)";
  // Both modes are refused alike, because the key check comes before any buffer or mode check.
  EXPECT_EQ(failureOf([&] { cipher.encrypt_buffer(data.data(), 8, 1); }), refused);
  EXPECT_EQ(failureOf([&] { cipher.decrypt_buffer(data.data(), 8, 1); }), refused);
  EXPECT_EQ(failureOf([&] { cipher.encrypt_buffer_to(data.data(), out.data(), 8, 2); }), refused);
  EXPECT_EQ(failureOf([&] { cipher.decrypt_buffer_to(data.data(), out.data(), 8, 2); }), refused);
  EXPECT_EQ(failureOf([&] { cipher.encrypt_string("secret", store); }), refused);
  // A one-byte store would fail the length check, but the missing key is reported first.
  EXPECT_EQ(failureOf([&] { cipher.decrypt_string(CHexStore("00", ""), text); }), refused);
  EXPECT_EQ(data, Bytes(8, 0x41));
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(store.empty());

  // A failed key schedule keys nothing.
  EXPECT_EQ(failureOf([&] { cipher.init_from_store(CHexStore()); }),
            "Cannot decipher blowfish buffer. (Invalid key length.)");
  // The empty store left `_keyed` false, so the refusal is unchanged.
  EXPECT_EQ(failureOf([&] { cipher.encrypt_buffer(data.data(), 8, 1); }), refused);
  cipher.init_from_store(CHexStore("0123456789ABCDEF", ""));
  // Once `init_from_store` succeeds, the context gives the same vector as the block test above.
  EXPECT_EQ(encrypted(cipher, bytesOf("1111111111111111"), 1), "61F9C3802281B096");
}

TEST(CBlowfish, StringsArePaddedWithAtLeastOneZeroAndComeBack) {
  CBlowfish cipher = keyed("0123456789ABCDEFF0E1D2C3B4A59687");
  struct Case {
    const char* text;
    uint64_t length;
  };
  // Each padded length is the text length plus 1, rounded up to 8: 0+1 gives 8, 7+1 gives 8, 8+1
  // gives 16, and 23+1 gives 24.
  const Case cases[] = {{"", 8}, {"1234567", 8}, {"12345678", 16}, {"a longer text of 23 ch.", 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // `sealed` starts with two bytes, so the test also shows that `encrypt_string` replaces what
    // `out` held.
    CHexStore sealed(bytesOf("FFFF").data(), 2);
    cipher.encrypt_string(c.text, sealed);
    EXPECT_EQ(sealed.length(), c.length);
    Bytes raw(sealed.data(), sealed.data() + sealed.length());
    // Deciphering the raw bytes shows the zero padding, which `decrypt_string` then cuts off.
    cipher.decrypt_buffer(raw.data(), static_cast<uint32_t>(raw.size()), CBlowfish::kModeCBC);
    EXPECT_EQ(raw.back(), 0) << "the padding holds the terminator";
    std::string text = "old";
    cipher.decrypt_string(sealed, text);
    EXPECT_EQ(text, c.text);
  }
  std::string text = "old";
  // An empty store replaces "old" with the empty string.
  cipher.decrypt_string(CHexStore(), text);
  EXPECT_EQ(text, "");
  // Five bytes is no multiple of 8.
  EXPECT_EQ(failureOf([&] { cipher.decrypt_string(CHexStore("0102030405", ""), text); }),
            "Cannot decipher blowfish buffer. (Invalid buffer length.)");
}

// A text longer than one piece runs as one chain: pieces of any whole-block size give what one
// pass over the padded text gives, and come back.
TEST(CBlowfish, StringsInPiecesAreOneChain) {
  CBlowfish cipher = keyed("0123456789ABCDEFF0E1D2C3B4A59687");
  // Forty-two characters plus the terminator round up to 48 bytes, the same padding that
  // `encrypt_string` applies.
  const std::string text = "a text of forty-two characters, six blocks";
  Bytes padded(text.begin(), text.end());
  padded.resize(48, 0);
  cipher.encrypt_buffer(padded.data(), static_cast<uint32_t>(padded.size()), CBlowfish::kModeCBC);
  const CHexStore onePass(padded.data(), padded.size());
  // 8 and 16 give many pieces, 40 leaves one 8-byte tail, and 48 is a single piece. Each must
  // match the one pass.
  for (uint32_t piece : {8u, 16u, 40u, 48u}) {
    SCOPED_TRACE(piece);
    CHexStore sealed;
    CBlowfishPieces::encrypt(cipher, text, sealed, piece);
    EXPECT_EQ(sealed.string(), onePass.string());
    std::string back = "old";
    CBlowfishPieces::decrypt(cipher, onePass, back, piece);
    EXPECT_EQ(back, text);
  }
  CHexStore again;
  cipher.encrypt_string(text, again);
  // The same text through the public call matches the one pass, so no chain is left over from the
  // piece runs.
  EXPECT_EQ(again.string(), onePass.string()) << "each call starts from the initial chain";
}

class CBlowfishKeyFile : public ::testing::Test {
 protected:
  testsupport::TempDir folder;
  CBlowfish cipher;
};

TEST_F(CBlowfishKeyFile, NewFilesAreOwnerOnlyRandomAndReadBack) {
  Bytes first(1024);
  // The one-argument form writes 1024 random bytes, and the result is compared with the other file
  // below.
  cipher.create_key_file(folder.path(), "first.key", first);
  cipher.create_key_file(folder.path(), "second.key");
  const Bytes onDisk = testsupport::readFileBytes(folder.file("first.key"));
  EXPECT_EQ(onDisk, first);
  EXPECT_EQ(testsupport::readFileBytes(folder.file("second.key")).size(), 1024u);
  // Two files made in a row differ, and neither one is all zeros.
  EXPECT_NE(testsupport::readFileBytes(folder.file("second.key")), onDisk);
  EXPECT_NE(first, Bytes(1024, 0));
  struct stat status;
  ASSERT_EQ(::stat(folder.file("first.key").c_str(), &status), 0);
  // Only the permission bits are compared, so file type bits do not matter.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // The key file keys the context as its first bytes do.
  cipher.init_from_file(folder.path(), "first.key", 16);
  CBlowfish direct;
  direct.init(first.data(), 16);
  const Bytes plain = bytesOf("0123456789ABCDEF");
  EXPECT_EQ(encrypted(cipher, plain, 1), encrypted(direct, plain, 1));
}

TEST_F(CBlowfishKeyFile, AnExistingPathIsLeftAlone) {
  const std::string path = folder.write("taken.key", "mine");
  // Both the key and the file's "mine" must survive the call on the taken path.
  Bytes key(16, 7);
  cipher.create_key_file(folder.path(), "taken.key", key);
  EXPECT_EQ(key, Bytes(16, 7));
  EXPECT_EQ(testsupport::readFileBytes(path), (Bytes{'m', 'i', 'n', 'e'}));
}

TEST_F(CBlowfishKeyFile, BadKeyFilesAreRefused) {
  folder.write("short.key", std::string(10, 'k'));
  folder.makeFolder("folder.key");
  const std::string dir = folder.path();
  // Asking for 11 bytes from a 10-byte file fails. A length of 0 fails with a different headline.
  EXPECT_EQ(failureOf([&] { cipher.init_from_file(dir, "short.key", 11); }),
            "Cannot initialize blowfish cipher from key file '" + dir +
                "/short.key'. (Key file is invalid.)");
  EXPECT_EQ(failureOf([&] { cipher.init_from_file(dir, "short.key", 0); }),
            "Cannot initialize blowfish cipher from file '" + dir +
                "/short.key'. (Key cannot be empty.)");
  const qelm::CException missing = exceptionOf([&] { cipher.init_from_file(dir, "none.key", 8); });
  EXPECT_EQ(missing.message().templateText(), "Cannot open blowfish key file '%1'.");
  EXPECT_EQ(missing.errorCode(), ENOENT);
  const qelm::CException isFolder =
      exceptionOf([&] { cipher.init_from_file(dir, "folder.key", 8); });
  EXPECT_EQ(isFolder.report(),
            "Cannot open blowfish key file '" + dir + "/folder.key'. (Is a directory)");
  EXPECT_EQ(isFolder.errorCode(), EISDIR);
  // No failed `init_from_file` keys the context, so only the exact 10-byte read below sets the
  // key.
  EXPECT_FALSE(cipher.hasKey());

  cipher.init_from_file(dir, "short.key", 10);
  EXPECT_TRUE(cipher.hasKey());
}

TEST_F(CBlowfishKeyFile, AReadOnlyKeyFileCannotBeOpened) {
  // The key file is opened for reading and writing. Root opens a read-only file all the same, so
  // the check runs in a child that gives root up first and owns the folder and the file.
  const std::string path = folder.write("read-only.key", std::string(16, 'k'));
  ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
  // Under root, the folder and the file are handed to user and group 65534, so that the child can
  // drop to that identity and still own them.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        const qelm::CException e =
            exceptionOf([&] { cipher.init_from_file(folder.path(), "read-only.key", 16); });
        const bool ok = e.message().templateText() == "Cannot open blowfish key file '%1'." &&
                        e.errorCode() == EACCES && !cipher.hasKey();
        ::_exit(ok ? 0 : 11);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CBlowfishKeyFile, AFileThatCannotBeWrittenWhollyIsRemoved) {
  // A child process whose file size limit cuts the write short.
  const std::string path = folder.file("cut.key");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // A limit of 100 bytes is far below the 1024 bytes being written, so the write falls short.
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const qelm::CException e =
        exceptionOf([&] { cipher.create_key_file(folder.path(), "cut.key"); });
    const bool reported =
        e.message().templateText() == "Failed to write to blowfish key file '%1'." &&
        e.errorCode() == EFBIG;
    ::_exit(reported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write failure was not reported with EFBIG";
  // The parent checks that the partly written file was removed.
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "a cut key file stayed behind";
}

TEST_F(CBlowfishKeyFile, ALinkIsNeverFollowed) {
  const std::string target = folder.file("target");
  // The link points at a target that does not exist. The link itself counts as an existing path,
  // so creation fails with EEXIST and the target is never made.
  ASSERT_EQ(::symlink(target.c_str(), folder.file("link.key").c_str()), 0);
  const qelm::CException e =
      exceptionOf([&] { cipher.create_key_file(folder.path(), "link.key"); });
  EXPECT_EQ(e.message().templateText(), "Failed to create blowfish key file '%1'.");
  EXPECT_EQ(e.errorCode(), EEXIST);
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

}  // namespace
