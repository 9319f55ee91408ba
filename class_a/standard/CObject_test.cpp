/*
 * Checks, through a base reference, that the C-text set reaches the subclass's setter, that toText
 * equals string(), and that className gives the base pointer type's name for every subclass.
 */
#include "standard/CObject.h"

#include <gtest/gtest.h>

namespace qelm {
namespace {

class CWord : public CObject {
 public:
  void set(const std::string& text) override { _word = text; }
  std::string string() const override { return "<" + _word + ">"; }

 private:
  std::string _word;
};

class COther : public CWord {};

TEST(CObject, TextFormsAndClassName) {
  CWord word;
  CObject& base = word;
  base.set("abc");  // the C-text form forwards to the text form
  EXPECT_EQ(base.toText(), "<abc>");
  EXPECT_EQ(base.toText(), word.string());
  EXPECT_EQ(word.className(), "qelm::CObject const*");
  EXPECT_EQ(COther().className(), word.className());
}

}  // namespace
}  // namespace qelm
