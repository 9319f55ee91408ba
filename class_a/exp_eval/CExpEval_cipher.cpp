// The built-in functions for the cipher, digests, encodings, files and pauses: SENCRYPT,
// SDECRYPT, ENCRYPT, DECRYPT, MD5, SHA1, BASE64.ENCODE, BASE64.DECODE, FILE.EXISTS and USLEEP,
// and the keying of the evaluator's cipher.
#include "exp_eval/CBuiltinCall.h"
#include "exp_eval/CExpEval.h"
#include "extended/CMasterController.h"
#include "security/CMD5.h"
#include "security/CSHA1.h"
#include "standard/CBase64.h"
#include "standard/CSleep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qelm {

namespace {

// The length byte in front of ENCRYPT's bytes cannot count more.
constexpr uint64_t kMaxEncryptLength = 255;
constexpr uint64_t kBlock = 8;

// The evaluator's cipher, keyed from the controller's shared key on first use: the configuration
// of that moment decides the key.
CBlowfish& keyedCipher(CExpEval* evaluator) {
  if (!evaluator->cipher()->hasKey()) evaluator->_initCipher();
  return *evaluator->cipher();
}

template <class Digest>
void digestEach(CBuiltinCall& call, CMultiVariant& result) {
  call.forEach([&](const CVariant& value) {
    Digest digest;
    digest.update(value.hexstore());
    result.push_back(CVariant(digest.digest()));
  });
}

}  // namespace

void CExpEval::_initCipher() {
  // Without a controller there is no key; the cipher then refuses to run ("Cipher has no key.").
  if (_controller == nullptr) return;
  _cipher.init_from_store(_controller->getSharedKey());
}

void CExpEval::_sencrypt(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_sencrypt), "SENCRYPT", arguments);
  call.forEach([&](const CVariant& value) {
    CHexStore enciphered;
    keyedCipher(evaluator).encrypt_string(value.string(), enciphered);
    result.push_back(CVariant(enciphered));
  });
}

void CExpEval::_sdecrypt(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_sdecrypt), "SDECRYPT", arguments);
  call.forEach([&](CVariant value) {
    std::string text;
    keyedCipher(evaluator).decrypt_string(value.hexstore(), text);
    value.setType(CVariantType::kString);
    value.set(text);
    result.push_back(value);
  });
}

void CExpEval::_encrypt(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_encrypt), "ENCRYPT", arguments);
  CHexStore joined;
  call.forEach([&](const CVariant& value) { joined += value.hexstore(); });
  const uint64_t length = joined.length();
  if (length > kMaxEncryptLength) {
    call.fail(CMessage("Arguments hold %1 bytes; at most 255 can be enciphered.") << length);
  }
  // The length byte, the bytes, then zeros to a whole number of blocks; a buffer that the length
  // byte already fills to a block boundary gets a whole block of zeros more.
  const uint64_t used = length + 1;
  const uint64_t padding = used <= kBlock ? kBlock - used : kBlock - used % kBlock;
  CHexStore buffer;
  buffer.push_back(static_cast<unsigned char>(length));
  buffer += joined;
  buffer.appendFill(0, padding);
  keyedCipher(evaluator).encrypt_buffer(buffer.data(), static_cast<uint32_t>(buffer.length()),
                                        CBlowfish::kModeCBC);
  result.push_back(CVariant(buffer));
}

void CExpEval::_decrypt(CExpEval* evaluator, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_decrypt), "DECRYPT", arguments);
  call.forEach([&](const CVariant& value) {
    CHexStore bytes = value.hexstore();
    const uint64_t length = bytes.length();
    if (length < kBlock || length % kBlock != 0) {
      call.fail(CMessage("Argument '%1' must be exactly eight (8) bytes long.") << bytes);
    }
    keyedCipher(evaluator).decrypt_buffer(bytes.data(), static_cast<uint32_t>(length),
                                          CBlowfish::kModeCBC);
    const unsigned char* plain = bytes.data();
    // A length byte beyond the bytes that follow it comes from a wrong key or damaged input:
    // clamping it would hand back garbage as if it were the value.
    if (plain[0] > length - 1) call.fail(CMessage("Invalid length byte."));
    result.push_back(CVariant(CHexStore(plain + 1, plain[0])));
  });
}

void CExpEval::_md5(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_md5), "MD5", arguments);
  digestEach<CMD5>(call, result);
}

void CExpEval::_sha1(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_sha1), "SHA1", arguments);
  digestEach<CSHA1>(call, result);
}

void CExpEval::_base64Encode(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_base64Encode), "BASE64.ENCODE", arguments);
  call.forEach([&](const CVariant& value) {
    result.push_back(stringFromText(CBase64::encode(value.hexstore())));
  });
}

void CExpEval::_base64Decode(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_base64Decode), "BASE64.DECODE", arguments);
  call.forEach(
      [&](const CVariant& value) { result.push_back(CVariant(CBase64::decode(value.string()))); });
}

void CExpEval::_fileExists(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_fileExists), "FILE.EXISTS", arguments);
  const std::string path = stringFromText(call.next().string()).string();
  call.end();
  // Opened as an existing file and closed at once; non-blocking, so a FIFO without a writer
  // answers at once instead of waiting for one, and O_NOCTTY, so that a terminal tested by a
  // process without one does not become its controlling terminal. A folder opens here but is no
  // file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  bool exists = false;
  if (fd >= 0) {
    struct stat status {};
    exists = ::fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode);
    ::close(fd);
  }
  result.push_back(CVariant(exists));
}

void CExpEval::_usleep(CExpEval*, CMultiVariant& result, CMultiVariant& arguments) {
  CBuiltinCall call(QELM_BUILTIN_SITE(_usleep), "USLEEP", arguments);
  // The sleep takes the low 32 bits as a signed count; a negative one is refused rather than
  // passed on as an endless or empty wait.
  const int32_t microseconds = low32(call.next().integer());
  call.end();
  if (microseconds < 0) call.fail(CMessage("Invalid count %1.") << microseconds);
  CSleep::usleep(microseconds);
  result.push_back(CVariant(true));
}

}  // namespace qelm
