// Command-line parser: registered parameters (long name, letter, value mode, position) and, as
// the string map it is, the parsed values under the parameters' names, looked up ignoring case.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "standard/CStringMap.h"

namespace qelm {

class CArgParser : public CStringMap {
 public:
  /// How a parameter takes its value.
  static constexpr int32_t modeRequired = 0;
  static constexpr int32_t modeOptional = 1;
  static constexpr int32_t modeSwitch = 2;
  static constexpr int32_t notPositional = -1;
  static constexpr char noLetter = ' ';

  /// One registered parameter; ordered by name, byte for byte.
  class CParam {
   public:
    CParam(const std::string& description, const std::string& name, char letter, int32_t mode,
           int32_t position);
    virtual ~CParam();
    CParam(const CParam&) = default;
    CParam& operator=(const CParam&) = default;

    const std::string& description() const { return _description; }
    const std::string& name() const { return _name; }
    /// ' ' when the parameter has no letter.
    char letter() const { return _letter; }
    int32_t mode() const { return _mode; }
    /// -1 when the parameter is not filled by position.
    int32_t position() const { return _position; }

    bool operator<(const CParam& other) const { return _name < other._name; }

   private:
    std::string _description;
    std::string _name;
    char _letter;
    int32_t _mode;
    int32_t _position;
  };

  CArgParser();
  ~CArgParser() override;

  /// Registers a parameter; a second one with a registered name is dropped silently. Throws
  /// "Cannot register parameter '%1'." / "Parameter has contradictory properties." for a switch
  /// with a position, leaving the registered set unchanged.
  void addParam(const std::string& description, const std::string& name, char letter,
                int32_t mode, int32_t position = notPositional);
  /// `addParam` without a letter.
  void addLongParam(const std::string& description, const std::string& name, int32_t mode,
                    int32_t position = notPositional);

  /// Stores the values of argv[1] to argv[argc-1]: "--name" or "-l" with the next element as the
  /// value (none for a switch, none for an optional value at the end), or "--name=value" or
  /// "-l=value"; and bare elements filling the positional parameters in order (a positional
  /// parameter given by name takes its place too). The values given by name share one entry per
  /// parameter: of several, in whichever forms, the last wins. A bare element's value is added
  /// after that entry, so a value given by name answers before a bare one wherever either stands.
  /// A bare element is one that does not begin with "-", or a lone "-"; a value that begins with
  /// "-" is given as "--name=value" or after "--name".
  /// Throws "Error parsing command line arguments." with the reason "Unrecognized parameter
  /// '%1'." (an element beginning with "-" that names no parameter, also while a position is
  /// free, letters run together after one dash among them, or a bare element with no position
  /// left), "Parameter '%1' does not accept arguments." or "Missing argument for parameter
  /// '%1'."; the values stored before the failing element stay.
  void parse(int argc, const char* const* argv);

  /// One line per parameter in name order: "--name" and ", -l" left-aligned in 20 columns, the
  /// description left-aligned in 50 columns, a line feed. Empty without parameters.
  std::string usage() const;

  /// The parameter that "--name" (case-sensitive) or "-l" (exactly one byte after the dash)
  /// names; of several with that letter, the first in name order. Null when none ("-ap" too).
  const CParam* findNamedParam(std::string element) const;
  /// The first parameter in name order at that position; null when none.
  const CParam* findPositionalParam(int32_t position) const;

 private:
  std::set<CParam> _params;
};

}  // namespace qelm
