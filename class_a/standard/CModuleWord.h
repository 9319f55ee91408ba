// Module words as types. A class template cannot take the word from QELM_MODULE (each component
// would compile a different body of the same template), so an instance names its word through one
// of these tags: the word of the component that uses that instance.
#pragma once

namespace qelm {

struct CWordStandard {
  static constexpr const char* word = "standard";
};
struct CWordAceExt {
  static constexpr const char* word = "ace_ext";
};
struct CWordExpEval {
  static constexpr const char* word = "exp_eval";
};
struct CWordSecurity {
  static constexpr const char* word = "security";
};
struct CWordExtended {
  static constexpr const char* word = "extended";
};
struct CWordTftpBase {
  static constexpr const char* word = "tftp_base";
};
struct CWordTftpClient {
  static constexpr const char* word = "tftp_client";
};

}  // namespace qelm
