/*
 * Checks small tests on text, address and title abbreviations, MD5 digests, byte swapping, and the
 * coloured progress bar. The expected values are literals, except that the file digest is compared
 * with the text digest and the progress line is built around GetTextBar, whose own output is
 * pinned in the last test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/strings/validation.h"
#include "support/test_env.h"

namespace zp {
namespace {

TEST(Validation, TextTests) {
  EXPECT_FALSE(validation::IsInteger(u""));
  EXPECT_FALSE(IsCardinal(u""));
  EXPECT_TRUE(validation::IsInteger(u"-12"));
  // Digits and minus signs pass in any order, so a true result does not promise that the text can
  // be converted to a number.
  EXPECT_TRUE(validation::IsInteger(u"1-2"));
  EXPECT_FALSE(IsCardinal(u"-12"));
  EXPECT_FALSE(validation::IsInteger(u"5.0"));
  EXPECT_TRUE(ContainsLetters(u"12a"));
  // Only ASCII letters count as letters.
  EXPECT_FALSE(ContainsLetters(u"12\u00E9"));
  EXPECT_EQ(RestricttoHex(u"#ff-a0 zz"), u"FFA0");
  EXPECT_EQ(CountSpaces(u"a b c", 0), 2);
  EXPECT_EQ(CountSpaces(u"a b c", 3), 1);
}

TEST(Validation, AbbreviationFixes) {
  const struct {
    UnicodeString in, out;
  } cases[] = {{u"12 main st", u"12 main St."},
               {u"st louis", u"St. louis"},
               {u"mrs smith", u"Mrs. smith"},
               {u"first", u"first"},
               {u"st", u"st"},
               {u"a ln b rd", u"a Ln. b Rd."}};
  // An abbreviation is fixed only as a whole word, so the st in first is left alone, as is a text
  // that is nothing but st.
  for (const auto& c : cases) EXPECT_EQ(FixCockpitErrors(c.in), c.out);
}

TEST(Validation, DigestsOfTextAndFile) {
  // RFC 1321 test suite.
  const struct {
    UnicodeString text;
    UnicodeString md5;
  } rfc[] = {
      {u"", u"d41d8cd98f00b204e9800998ecf8427e"},
      {u"a", u"0cc175b9c0f1b6a831c399e269772661"},
      {u"abc", u"900150983cd24fb0d6963f7d28e17f72"},
      {u"message digest", u"f96b697d7cb7938d525a2f31aaf161d0"},
      {u"abcdefghijklmnopqrstuvwxyz", u"c3fcd3d76192e4007dfb496cca67e13b"},
      {u"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       u"57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : rfc) EXPECT_EQ(MD5Text(c.text), c.md5);
  const auto path = test::MakeTempDir("md5") / "abc.bin";
  // The unnamed stream is destroyed at the end of this statement, which writes the bytes out
  // before MD5File opens the file.
  std::ofstream(path) << "abc";
  EXPECT_EQ(MD5File(UTF8ToString(path.string())), MD5Text(u"abc"));
  EXPECT_THROW(MD5File(UTF8ToString((path.parent_path() / "missing").string())), EFOpenError);
}

TEST(Validation, EndianSwap) {
  Byte b[4] = {1, 2, 3, 4};
  EndianSwap(b, 4);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[3], 1);
  Byte big[40] = {7};
  // The array is larger than 33 bytes, so the length itself is what gets refused; the check after
  // it shows the data was not touched.
  EXPECT_THROW(EndianSwap(big, 33), Exception);
  EXPECT_EQ(big[0], 7);
}

TEST(Validation, ProgressText) {
  TProgress p;
  p.Step = 37;
  p.StepCount = 100;
  // 37 of 100 steps appears both as the percentage and as the fraction 0.37 for the bar.
  EXPECT_EQ(RenderProgressText(p), u"`r``cA`37% " + GetTextBar(0.37f) + u"`cF`");
}

TEST(Validation, TextBars) {
  // The bar has ten cells: 0.37 fills three, the next is shaded, and six dots remain.
  EXPECT_EQ(GetTextBar(0.37f), u"`cE``b0`[`cF``b0`\u2588\u2588\u2588`cF``b7`\u2591`c8``b0`......`cE``b0`]");
  const UnicodeString full = GetTextBar(1.0f);
  // With all ten cells filled there is no room for the shaded one, yet its colour codes are still
  // written.
  EXPECT_EQ(full, u"`cE``b0`[`cF``b0`" + UnicodeString(10, u'\u2588') + u"`c8``b0``cE``b0`]");
  EXPECT_EQ(GetTextBar(0.0f), u"`cE``b0`[`cF``b0``c8``b0`\u2591`c8``b0`.........`cE``b0`]");
  const UnicodeString neg = GetTextBar(-0.37f);
  EXPECT_NE(neg.find(u"!"), UnicodeString::npos);
  // Together with the next check this means exactly twelve dots: by the same sum, ten cells minus
  // -3 filled minus one shaded.
  EXPECT_NE(neg.find(u"............`cE``b0`]"), UnicodeString::npos);
  EXPECT_EQ(neg.find(u".............`cE``b0`]"), UnicodeString::npos);
}

}  // namespace
}  // namespace zp
