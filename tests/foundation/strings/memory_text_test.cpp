#include <gtest/gtest.h>

#include "foundation/base/exceptions.h"
#include "foundation/strings/memory_text.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::MessageOf;

TEST(MemoryText, DumbRamRoundTrip) {
  for (const UnicodeString& s :
       {UnicodeString(u""), UnicodeString(u"plain"), UnicodeString(u"caf\u00e9 \U0001F600")}) {
    PDumbRamString p = StringToDumbRam(s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->n, static_cast<Integer>(s.size()));
    EXPECT_EQ(DumbRamToString(p), s);
    FreeDumbRamString(p);
    EXPECT_EQ(p, nullptr);
    FreeDumbRamString(p);  // nothing for nullptr
  }
  EXPECT_EQ(DumbRamToString(nullptr), u"");
  EXPECT_EQ(StrSize(u"hello"), 10);
}

TEST(MemoryText, HexImages) {
  const Byte raw[] = {0, 15, 255};
  EXPECT_EQ(MemoryToString(raw, 3), u"000FFF");
  EXPECT_EQ(memtext::MemoryToHex(raw, 3), u"000FFF");
  EXPECT_EQ(MemoryToString(TBytes{0xAB, 0x01}), u"AB01");
  EXPECT_EQ(MemoryToString(TBytes{}), u"");
  EXPECT_EQ(StringToMemory(u"000FFF"), (TBytes{0, 15, 255}));
  EXPECT_EQ(StringToMemory(u"abCD"), (TBytes{0xAB, 0xCD}));
  EXPECT_TRUE(StringToMemory(u"").empty());
  EXPECT_EQ(MessageOf([] { StringToMemory(u"ABC"); }),
            u"ECritical: StringToMemory requires an even number of bytes");
  EXPECT_THROW(StringToMemory(u"ZZ"), EConvertError);
  EXPECT_THROW(StringToMemory(u"0-"), EConvertError);

  int x = 0;
  const UnicodeString a = PAddr(&x);
  ASSERT_GT(a.size(), 1u);
  EXPECT_EQ(a[0], u'@');
  EXPECT_NE(a[1], u'0');
  EXPECT_EQ(a.find_first_not_of(u"@0123456789ABCDEF"), UnicodeString::npos);
}

TEST(MemoryText, ByteConversions) {
  EXPECT_EQ(StringToBytes(u"\u00e9"), (TBytes{0xC3, 0xA9}));
  EXPECT_EQ(BytesToString(TBytes{0xC3, 0xA9}), u"\u00e9");
  EXPECT_EQ(BytesToString(TBytes{0xF0, 0x9F, 0x98, 0x80}, true), u"\U0001F600");
  // Malformed UTF-8: a clear error when asked for, otherwise the lenient decoding.
  const TBytes bad{0x61, 0xE9, 0x62};
  EXPECT_THROW(BytesToString(bad, true), EConvertError);
  EXPECT_EQ(BytesToString(bad), u"a\uFFFDb");
  EXPECT_THROW(BytesToString(TBytes{0xC0, 0x80}, true), EConvertError);        // overlong NUL
  EXPECT_THROW(BytesToString(TBytes{0xED, 0xA0, 0x80}, true), EConvertError);  // surrogate

  // Code page 437: the box-drawing and accented upper half, and ASCII unchanged.
  EXPECT_EQ(ConsoleBytesToString(TBytes{0x82}), u"\u00e9");
  EXPECT_EQ(ConsoleBytesToString(TBytes{0x41, 0x80, 0x9B, 0xC4, 0xDB, 0xE1, 0xFE}),
            u"A\u00C7\u00A2\u2500\u2588\u00DF\u25A0");
  EXPECT_EQ(ConsoleBytesToString(TBytes{}), u"");

  EXPECT_EQ(AnsiStringToBytes(std::string("a\0b", 3)), (TBytes{'a', 0, 'b'}));
  EXPECT_EQ(AnsiStringToTBytes("\xff"), (TBytes{0xFF}));
  EXPECT_EQ(BytesToAnsiString(TBytes{0xC3, 0xA9}), "\xC3\xA9");
}

TEST(MemoryText, AddressesAndBinaryContent) {
  EXPECT_EQ(IPToBytes(u"1.2.3.4"), (TBytes{1, 2, 3, 4}));
  EXPECT_EQ(IPToInt32(u"1.2.3.4"), 0x01020304u);
  EXPECT_EQ(IPToInt32(u"255.255.255.255"), 0xFFFFFFFFu);
  EXPECT_EQ(IPToBytes(u"256.1.1.1")[0], 0);
  EXPECT_THROW(IPToInt32(u"1.2.3"), EConvertError);
  EXPECT_THROW(IPToBytes(u"1.2.x.4"), EConvertError);
  EXPECT_THROW(IPToBytes(u"1.2.3.4.5"), EConvertError);
  EXPECT_TRUE(IsIPv6(u"::1"));
  EXPECT_FALSE(IsIPv6(u"1.2.3.4"));

  EXPECT_FALSE(StrIsBinary(u""));
  EXPECT_FALSE(StrIsBinary(UnicodeString(99, u'a') + u"\u0001"));
  EXPECT_TRUE(StrIsBinary(UnicodeString(98, u'a') + u"\u0001\u0008"));
  EXPECT_FALSE(StrIsBinary(UnicodeString(98, u'a') + u"\u0009\u000A"));
  EXPECT_TRUE(StrIsBinary(UnicodeString(1, u'\0')));
}

TEST(MemoryText, NullTerminatedStrings) {
  const char block[] = {'a', 'b', 0, 0, 'c', 0, 'd', 'e'};
  TOwned<TStringList> list(StringListFromNullTerminatedStrings(block, sizeof block));
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->Item(0), u"ab");
  EXPECT_EQ(list->Item(1), u"c");
  EXPECT_EQ(StringsFromMemory(block, sizeof block), u"ab\nc\n");
  const char utf8[] = "caf\xC3\xA9";  // with its terminating zero
  EXPECT_EQ(StringsFromMemory(utf8, sizeof utf8), u"caf\u00e9\n");
  EXPECT_EQ(StringsFromMemory(nullptr, 5), u"");
}

}  // namespace
}  // namespace zp
