#include "standard/CArgParser.h"

#include <iomanip>
#include <sstream>

#include "standard/CThrow.h"
#include "standard/qelm_text.h"

namespace qelm {
namespace {

// An element that begins with "-" but names no parameter is an option the user mistyped or one
// this program does not have. Taken for a positional value it would quietly become a host or a
// file name, so only a lone "-" and elements without a leading dash fill positions.
bool fillsPosition(const std::string& element) { return element.size() < 2 || element[0] != '-'; }

}  // namespace

CArgParser::CParam::CParam(const std::string& description, const std::string& name, char letter,
                           int32_t mode, int32_t position)
    : _description(description), _name(name), _letter(letter), _mode(mode), _position(position) {}

CArgParser::CParam::~CParam() = default;

CArgParser::CArgParser() : CStringMap(true) {}

CArgParser::~CArgParser() = default;

void CArgParser::addParam(const std::string& description, const std::string& name, char letter,
                          int32_t mode, int32_t position) {
  if (position != notPositional && mode == modeSwitch) {
    QELM_THROW("CArgParser::addParam", CMessage("Cannot register parameter '%1'.") << name,
               CMessage("Parameter has contradictory properties."));
  }
  _params.insert(CParam(description, name, letter, mode, position));
}

void CArgParser::addLongParam(const std::string& description, const std::string& name,
                              int32_t mode, int32_t position) {
  addParam(description, name, noLetter, mode, position);
}

const CArgParser::CParam* CArgParser::findNamedParam(std::string element) const {
  if (element.empty() || element[0] != '-') return nullptr;
  element.erase(0, 1);
  if (element.empty()) return nullptr;
  if (element[0] == '-') {
    const std::string name = element.substr(1);
    for (const CParam& param : _params) {
      if (param.name() == name) return &param;
    }
    return nullptr;
  }
  // One dash takes one letter. Letters run together ("-ap") name nothing: taking the first and
  // dropping the rest would turn a text upload into a download that replaces the local file.
  if (element.size() != 1) return nullptr;
  for (const CParam& param : _params) {
    if (param.letter() != noLetter && param.letter() == element[0]) return &param;
  }
  return nullptr;
}

const CArgParser::CParam* CArgParser::findPositionalParam(int32_t position) const {
  for (const CParam& param : _params) {
    if (param.position() == position) return &param;
  }
  return nullptr;
}

void CArgParser::parse(int argc, const char* const* argv) {
  const CMessage headline("Error parsing command line arguments.");
  int32_t next = 0;  // the position that the next bare element fills
  for (int i = 1; i < argc; ++i) {
    const std::string element(argv[i]);
    const CParam* param = nullptr;
    bool byName = true;
    std::string value;
    if (element.find('=') != std::string::npos) {
      std::string name;
      value = element;
      next_token(value, '=', name);
      param = findNamedParam(name);
      if (param == nullptr) {
        byName = false;
        if (fillsPosition(element)) param = findPositionalParam(next);
        if (param == nullptr) {
          QELM_THROW("CArgParser::parse", headline,
                     CMessage("Unrecognized parameter '%1'.") << name);
        }
      } else if (param->mode() == modeSwitch) {
        QELM_THROW("CArgParser::parse", headline,
                   CMessage("Parameter '%1' does not accept arguments.") << name);
      }
    } else {
      param = findNamedParam(element);
      if (param == nullptr) {
        byName = false;
        if (fillsPosition(element)) param = findPositionalParam(next);
        if (param == nullptr) {
          QELM_THROW("CArgParser::parse", headline,
                     CMessage("Unrecognized parameter '%1'.") << element);
        }
      } else if (param->mode() != modeSwitch) {
        if (i + 1 < argc) {
          value = argv[++i];
        } else if (param->mode() == modeRequired) {
          QELM_THROW("CArgParser::parse", headline,
                     CMessage("Missing argument for parameter '%1'.") << element);
        }
      }
    }
    if (byName) {
      // Given by name, in either form, the last value counts.
      (*this)[param->name()] = value;
    } else {
      // A bare element fills its place after any value given by name, which keeps answering.
      insert(param->name(), element);
    }
    if (param->position() != notPositional) ++next;
  }
}

std::string CArgParser::usage() const {
  std::ostringstream text;
  text << std::left;
  for (const CParam& param : _params) {
    std::string option = "--" + param.name();
    if (param.letter() != noLetter) option += std::string(", -") + param.letter();
    text << std::setw(20) << option << std::setw(50) << param.description() << '\n';
  }
  return text.str();
}

}  // namespace qelm
