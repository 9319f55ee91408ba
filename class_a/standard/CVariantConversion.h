// The variant's conversion table (81 cells, current type × target type) and the reading of a
// variant from text. Class operations only. The table is filled on first use (a function-local
// static, so its order against other static initialisers does not matter) and is read-only after
// that, so conversions of different variants may run on several threads at once.
#pragma once

#include <string>

#include "standard/CVariantSubType.h"
#include "standard/CVariantType.h"

namespace qelm {
class CVariant;
}

class CVariantConversion {
 public:
  /// Changes the variant in place to the target type; `separator` is used only between the hex
  /// pairs of a byte sequence turned into text (null: the sequence's own).
  using Converter = void (*)(qelm::CVariant& variant, CVariantType type, CVariantSubType subType,
                             const char* separator);

  /// Makes sure the table is filled.
  CVariantConversion();

  /// Runs the cell [variant's type][target type]. A refused cell throws "Cannot convert from type
  /// '%1' to '%2'." / "Invalid conversion."; a converter throws its own failure (a text that is no
  /// number or address, a byte sequence of the wrong size, an address of no family, a time with no
  /// date text). A failure leaves the variant's type, subtype and target member as they were.
  static void convert(qelm::CVariant& variant, CVariantType type, CVariantSubType subType,
                      const char* separator);

  /// Reads the text into the variant: as the hinted type (`_require`) or, for the unknown hint,
  /// with the type deduced from it (`_guess`). The text is taken as given (no trim).
  static void assign(CVariantType hint, std::string text, qelm::CVariant& variant);
  /// Deduces the type by the first test that fits, in this order: a text in double quotes (the
  /// quotes removed), "true"/"false" in any case, an ip address (brackets and blanks around it
  /// ignored), an endpoint "address:port", a decimal number (a sign makes it integer, none
  /// uinteger), a date text, a byte sequence "XX-XX..." (a bad hex digit throws "Cannot convert
  /// character to nybble."), "$name" (a string with subtype function name). Anything else is a
  /// string. The empty text throws "Cannot interpret variant." / "Type cannot be deduced from an
  /// empty value.".
  static void _guess(std::string text, qelm::CVariant& variant);
  /// Reads the text as the hinted type with the same tests; a string only loses its double
  /// quotes, and the integer and uinteger hints both accept any number (its sign decides the
  /// type). A text that does not fit throws "Cannot assign variant from text." with a reason
  /// naming the type ("Value '%1' is not an ip address." and so on); the unknown hint throws
  /// "Unknown data type hint '%1'.". The variant is unchanged on failure.
  static void _require(CVariantType hint, std::string text, qelm::CVariant& variant);

  /// Writes all 81 cells; returns true.
  static bool _initTable();
  /// The converter of every refused cell: throws "Cannot convert from type '%1' to '%2'." /
  /// "Invalid conversion.".
  static void _forbiddenConversion(qelm::CVariant& variant, CVariantType type,
                                   CVariantSubType subType, const char* separator);

 private:
  struct Rules;  // the converters and the recognition tests

  /// The cells, empty until `_initTable` writes them.
  static Converter* _cells();
  /// The cells, filled on the first call.
  static const Converter* _table();
};
