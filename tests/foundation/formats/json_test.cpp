// The JSON document: reading, writing, round trips, paths and building.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "foundation/formats/json.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "support/test_env.h"

namespace zp {
namespace {

TOwned<TJSON> Parse(UnicodeStringView text) {
  return TOwned<TJSON>(StrToJSON(text));
}

std::string Msg(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(JSONText, ReadsKindsAndWritesThemBack) {
  auto j = Parse(u"{\"a\":1,\"b\":[true,null,\"x\"],\"c\":{\"d\":-2.5}}");
  EXPECT_EQ(j->GetNode(u"a")->Value.VarType(), varInt64);
  EXPECT_EQ(j->GetNode(u"b.0")->Value.VarType(), varBoolean);
  EXPECT_TRUE(j->GetNode(u"b.1")->Value.IsNull());
  EXPECT_EQ(j->GetNode(u"b.2")->Value.AsString(), u"x");
  EXPECT_EQ(j->GetNode(u"c.d")->Value.VarType(), varDouble);
  EXPECT_EQ(j->GetNode(u"c.d")->Value.AsDouble(), -2.5);
  EXPECT_EQ(j->GetJSON(), u"{\"a\":1,\"b\":[true,null,\"x\"],\"c\":{\"d\":-2.5}}");
  EXPECT_EQ(j->GetNode(u"c.d")->Address, u"c.d");
  EXPECT_EQ(j->GetNode(u"b.[2]")->Address, u"b[2]");
}

// Documents that must come back exactly as written (the writer's own form).
TEST(JSONText, RoundTripTable) {
  const char16_t* docs[] = {
      u"{\"name\":\"Ann \\\"B\\\"\",\"age\":42,\"tags\":[true,null],\"note\":\"\",\"ratio\":0.5}",
      u"[]",
      u"{}",
      u"{\"a\":[],\"b\":{},\"c\":[[],{}]}",
      u"[9223372036854775807,-9223372036854775808,2147483648]",     // 64-bit integers stay integers
      u"[1E-5,0.0001,1.5E300,1E15,100.0,0.1,0.30000000000000004]",  // doubles keep kind and value
      u"[\"tab\\tcr\\rlf\\ncrlf\\r\\n\",\"back\\\\slash\",\"ctl\\u0001\\u001f\"]",
      u"{\"we\\\"ird\\nname\":1,\"\\u0002\":2}",  // names are escaped
      u"[\"caf\u00e9 \U0001F3A4\",\"lone\\ud800x\"]",
      u"[[[[[[[[[[1]]]]]]]]]]",
  };
  for (const char16_t* d : docs) {
    auto j = Parse(d);
    EXPECT_EQ(j->GetJSON(), d) << StringToUTF8(d);
    auto copy = j->ToHolder();
    EXPECT_EQ(copy->o()->GetJSON(), d) << "copy of " << StringToUTF8(d);
  }
}

TEST(JSONText, LiteralTyping) {
  struct TCase {
    const char16_t* Text;
    TVarType Type;
  } cases[] = {
      {u"2147483647", varInt64}, {u"21474836470", varInt64}, {u"99999999999999999999", varDouble},
      {u"1e5", varDouble},       {u"2E3", varDouble},        {u"-1.5e-7", varDouble},
      {u"1-2", varUString},      {u"TRUE", varBoolean},      {u"Null", varNull},
      {u"abc", varUString},      {u"\"123\"", varUString},   {u"\"abc", varUString},
  };
  for (const TCase& c : cases) {
    auto j = Parse(c.Text);
    EXPECT_EQ(j->Value.VarType(), c.Type) << StringToUTF8(c.Text);
  }
  EXPECT_EQ(Parse(u"1e5")->Value.AsDouble(), 100000.0);
  EXPECT_EQ(Parse(u"\"abc")->Value.AsString(), u"abc");
  EXPECT_EQ(Parse(u"ab\"cd\"")->Value.AsString(), u"abcd");
  EXPECT_EQ(Parse(u"\"a\\/b\\u00e9\\n\"")->Value.AsString(), u"a/b\u00e9\n");
  EXPECT_EQ(Parse(u"\"\\ud83c\\udfa4\"")->Value.AsString(), u"\U0001F3A4");  // surrogate pair escapes
  EXPECT_EQ(Parse(u"\"\\uZZZZ\"")->Value.AsString(), u"ZZZZ");
}

// A number keeps its value: what no double can hold stays the text as written, never 0 or infinity,
// and long digit strings are read as numbers.
TEST(JSONText, NumbersNeverChangeSilently) {
  const UnicodeString longInt = u"1" + UnicodeString(69, u'0');
  const UnicodeString longFraction = u"0." + UnicodeString(80, u'0') + u"1";
  struct TCase {
    UnicodeString Text;
    TVarType Type;
    double Value;  // for doubles
  } cases[] = {
      {u"1e400", varUString, 0},
      {u"-1e400", varUString, 0},
      {u"1e-400", varUString, 0},
      {u"-2.5E-999", varUString, 0},
      {u"4e-320", varDouble, 4e-320},
      {u"1.7976931348623157e308", varDouble, 1.7976931348623157e308},
      {longInt, varDouble, 1e69},
      {u"-" + longInt, varDouble, -1e69},
      {longFraction, varDouble, 1e-81},
      {u"123456789012345678901234567890123456789012345678901234567890123456789.5", varDouble,
       1.234567890123456789e68},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Text));
    auto j = Parse(c.Text);
    ASSERT_EQ(j->Value.VarType(), c.Type);
    if (c.Type == varUString)
      EXPECT_EQ(j->Value.AsString(), c.Text);
    else
      EXPECT_EQ(j->Value.AsDouble(), c.Value);
  }
  // Inside a document the kept text is written as text and reads back unchanged.
  auto doc = Parse(u"{\"big\":-1e400,\"tiny\":1e-400}");
  EXPECT_EQ(doc->GetJSON(), u"{\"big\":\"-1e400\",\"tiny\":\"1e-400\"}");
  EXPECT_EQ(Parse(doc->GetJSON())->GetJSON(), doc->GetJSON());
}

TEST(JSONText, LenientReading) {
  struct TCase {
    const char16_t* In;
    const char16_t* Out;
  } cases[] = {
      {u"[ ]", u"[]"},
      {u"[,]", u"[]"},
      {u"[1, ]", u"[1]"},
      {u"[1,,2]", u"[1,2]"},
      {u"[,1]", u"[1]"},
      {u"[1 2]", u"[1]"},
      {u"{\"a\":1,\"a\":2}", u"{\"a\":2}"},
      {u"{\"a\":1", u"{\"a\":1}"},
      {u"{\"a\" 1}", u"{}"},
      {u"{a:1}", u"{\"\":1}"},
      {u" [1] trailing", u"[1]"},
      {u"", u"\"\""},
  };
  for (const TCase& c : cases) EXPECT_EQ(Parse(c.In)->GetJSON(), c.Out) << StringToUTF8(c.In);
}

TEST(JSONText, Errors) {
  EXPECT_EQ(Msg([] { Parse(u"[1,2"); }), "array not terminated @1,2*ERR*");
  EXPECT_EQ(Msg([] { Parse(u"{,\"a\":1}"); }),
            "expecting a colon got a comma at position2 near {,\"a\":1}^here^,\"a\":1}");
  // The comma error leaves a dump beside the program (or in the data folder).
  EXPECT_EQ(DemonstrateErrorPosition(u"abcdef", 3), u"bc*ERR*def");
}

TEST(JSONText, NestingLimit) {
  auto nested = [](int depth) {
    return UnicodeString(static_cast<size_t>(depth), u'[') + u"1" +
           UnicodeString(static_cast<size_t>(depth), u']');
  };
  EXPECT_NO_THROW(Parse(nested(JSONMaxDepth)));
  EXPECT_THROW(Parse(nested(JSONMaxDepth + 1)), Exception);
  UnicodeString objects;
  for (int i = 0; i < 100000; ++i) objects += u"{\"a\":";
  EXPECT_THROW(Parse(objects), Exception);
}

TEST(JSONText, WriterDetails) {
  auto j = Parse(u"{\"a\":1,\"b\":2}");
  j->LineBreaks = true;
  EXPECT_EQ(j->GetJSON(), u"{\"a\":1,\n\"b\":2}\n");
  EXPECT_EQ(JSONEsc(u"say \"hi\""), u"say \\\"hi\\\"");
  EXPECT_EQ(JSONArrayToCCode(Parse(u"[1,2,3]").get()), u"{1,2,3,}");
  EXPECT_EQ(JSONArrayToCCode(Parse(u"[]").get()), u"{}");
  EXPECT_EQ(JSONValueString(Variant(5.0)), u"5.0");
  EXPECT_EQ(JSONValueString(Variant(u"x\ty")), u"\"x\\ty\"");
  EXPECT_EQ(JSONValueString(Variant()), u"\"\"");
  auto blank = NewOwned<TJSON>();
  EXPECT_EQ(blank->GetJSON(), u"\"\"");
  EXPECT_EQ(blank->DebugString(), u"Json Text was: \"\"");
}

// The UTF-8 text is the UTF-16 text encoded, also for texts longer than the writer's blocks, whose
// characters of one to four bytes and escapes fall across block ends at every offset.
TEST(JSONText, UTF8TextAcrossBlocks) {
  // Characters that need escapes at every place of the writer's four-at-a-time copy (a small document
  // first: a difference in the large one below is too big for the failure message).
  auto small = NewOwned<TJSON>();
  for (size_t k = 0; k < 4; ++k) small->AddIndexed(UnicodeString(k, u'x') + u"abc\\defg\"hijk\x1fl ~");
  ASSERT_EQ(small->ToString(), StringToUTF8(small->GetJSON()));
  auto j = NewOwned<TJSON>();
  UnicodeString mixed;
  const char16_t* pieces[] = {u"a", u"\u00e9", u"\u20ac", u"\U0001F3A4", u"\"", u"\n", u"\x01"};
  for (int i = 0; mixed.size() < 300000; ++i) mixed += pieces[i % 7 == 6 ? (i / 7) % 7 : i % 7];
  for (int k = 0; k < 5; ++k) j->AddIndexed(mixed.substr(static_cast<size_t>(k)));
  j->AddIndexed(u"lone \xd800");
  j->AddIndexed()->Value = Variant(1.5e-7);
  const UnicodeString text = j->GetJSON();
  EXPECT_EQ(j->ToString(), StringToUTF8(text));
  EXPECT_EQ(Parse(text)->GetNode(u"4")->GetAsString(), mixed.substr(4));
}

// The exact bytes of a printed document with every kind of value and every escape the writer makes:
// the UTF-8 text and the UTF-16 text are the same document, byte for byte.
TEST(JSONText, PrintsExactText) {
  auto j = Parse(
      u"{\"s\":\"plain\",\"esc\":\"q\\\"b\\\\n\\nr\\rt\\tb\\bf\\f\\u0001\\u001f/"
      u"\",\"caf\u00e9\":\"\u00e9\u20ac\U0001F3A4\","
      u"\"lone\":[\"\\ud800\",\"\\udc00x\",\"a\\ud83c\"],\"moji\":"
      u"\"it\u00c3\u00af\u00c2\u00bf\u00c2\u00bds\","
      u"\"n\":[0,-7,9223372036854775807,-9223372036854775808,0.5,-0.0,1E15,1.5E-7,123456.789,1E300],"
      u"\"b\":[true,false,null],\"e\":[],\"o\":{},\"nest\":[[],{\"a\":{}},[[1]]],\"\":\"\"}");
  TJSON* kinds = j->AddMember(u"kinds");
  const Variant values[] = {Variant(),
                            Variant(static_cast<SmallInt>(-3)),
                            Variant(static_cast<Integer>(-70000)),
                            Variant(static_cast<Byte>(200)),
                            Variant(static_cast<Word>(65535)),
                            Variant(static_cast<LongWord>(4000000000u)),
                            Variant(static_cast<UInt64>(18446744073709551615ull)),
                            Variant(static_cast<Single>(0.25f)),
                            Variant::FromCurrency(12.5),
                            Variant(2.0),
                            Variant(u"t\u00e9xt"),
                            Variant::Array({Variant(1)})};
  for (const Variant& v : values) kinds->AddIndexed()->Value = v;
  kinds->AddIndexed()->Value = Variant(std::numeric_limits<double>::infinity());
  TJSON* lines = j->AddMember(u"lines");
  lines->LineBreaks = true;
  for (int i = 0; i < 18; ++i) lines->AddIndexed()->Value = Variant(static_cast<Int64>(i));
  const std::string expected =
      "{\"s\":\"plain\",\"esc\":\"q\\\"b\\\\n\\nr\\rt\\tb\\bf\\f\\u0001\\u001f/\","
      "\"caf\xC3\xA9\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA4\",\"lone\":[\"\\ud800\",\"\\udc00x\","
      "\"a\\ud83c\"],"
      "\"moji\":\"it's\",\"n\":[0,-7,9223372036854775807,-9223372036854775808,0.5,-0.0,1E15,1.5E-7,123456."
      "789,"
      "1E300],\"b\":[true,false,null],\"e\":[],\"o\":{},\"nest\":[[],{\"a\":{}},[[1]]],\"\":\"\","
      "\"kinds\":[\"\",-3,-70000,200,65535,4000000000,18446744073709551615,0.25,12.5,2.0,\"t\xC3\xA9xt\","
      "\"\","
      "\"INF\"],\"lines\":[0\n,\n1,\n2,\n3,\n4,\n5,\n6,\n7,\n8,\n9,\n10,\n11,\n12,\n13,\n14,\n15,\n16\n,\n17]"
      "\n}";
  EXPECT_EQ(j->ToString(), expected);
  EXPECT_EQ(j->GetJSON(), UTF8ToString(expected));

  // Texts far longer than the pieces the UTF-8 writer escapes at once, with the apostrophe sequence,
  // pairs and lone surrogates falling across every offset: the same as the UTF-16 text encoded.
  UnicodeString longText;
  const char16_t* pieces[] = {u"ab",         u"\u00C3\u00AF\u00C2\u00BF\u00C2\u00BD",
                              u"\U0001F3A4", u"\xd800",
                              u"\xdc00",     u"\u00C3",
                              u"\"",         u"abcdefghijklmnopq"};
  for (int i = 0; longText.size() < 40000; ++i) longText += pieces[(i * 5 + i / 8) % 8];
  auto big = NewOwned<TJSON>();
  for (int k = 0; k < 7; ++k) big->AddIndexed(longText.substr(static_cast<size_t>(k)));
  EXPECT_EQ(big->ToString(), StringToUTF8(big->GetJSON()));
}

// Every double is written with the shortest digits that read back to it: the digits std::to_chars
// finds, and the text reads back to the same double. Short decimals, values at the edges of the plain
// layout (0.0001, 10^15) and random bit patterns.
TEST(JSONText, DoublesPrintShortestDigits) {
  std::vector<double> values = {1e-4,
                                0.00010000000000000002,
                                9.999999999999999e-5,
                                1e15,
                                999999999999999.9,
                                999999999999999.0,
                                0.1,
                                0.2,
                                0.30000000000000004,
                                1.0 / 3,
                                2.0 / 3,
                                1125899906842623.5,
                                112589990684262.37,
                                4503599627370495.5,
                                5e-324,
                                1.7976931348623157e308,
                                123456.789,
                                9.95,
                                9.9999999999999995};
  for (int i = -2000; i <= 2000; ++i) {
    values.push_back(180.5 + i * 0.25);
    values.push_back(i * 0.1);
    values.push_back(i * 0.01);
    values.push_back(i * 1e-7);
    values.push_back(i * 123456789.123);
  }
  std::mt19937_64 random(42);
  while (values.size() < 60000) {
    const std::uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
    values.push_back(static_cast<double>(random() % 100000000) / static_cast<double>(1 + random() % 100000));
  }
  // The significant digits of a number's text: no sign, point, exponent or zeros at either end.
  const auto digitsOf = [](std::string_view text) {
    std::string digits;
    for (char c : text.substr(0, text.find_first_of("eE")))
      if (c >= '0' && c <= '9') digits += c;
    digits.erase(0, digits.find_first_not_of('0'));
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
  };
  for (double d : values) {
    if (d == 0) continue;
    const std::string text = StringToUTF8(JSONValueString(Variant(d)));
    char sci[64];
    const auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    ASSERT_EQ(digitsOf(text), digitsOf(std::string_view(sci, static_cast<size_t>(r.ptr - sci)))) << text;
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(back, d) << text;
  }
}

// Reading UTF-8 text as it stands gives what reading its decoding to UTF-16 gives: the same document
// with the same kinds, or the same error.
TEST(JSONText, UTF8ReadsAsItsDecoding) {
  std::string longText = "[\"";
  for (int i = 0; i < 3000; ++i) longText += i % 5 ? "abc" : "\xc3\xa9\\\"";
  longText += "\",\"\\u00e9\"]";
  const std::string docs[] = {
      "{\"name\":\"Ann "
      "\\\"B\\\"\",\"caf\\u00e9\":\"caf\xc3\xa9\",\"t\":[true,null,1.5,-7,1e400,\"\"],\"x\":{}}",
      "{\"\xc3\xa9t\xc3\xa9\":\"\xf0\x9f\x8e\xa4\",\"k\":\xc3\xa9l\xc3\xa9ment,\"n\":12\xc3\xa9}",
      "[\"bad \xff\xc3 bytes\",\"cut \xe2\x82\",\xe2\x82,\"\xed\xa0\x80\"]",       // malformed sequences
      "[\"\\\xc3\xa9\",\"\\u12\xc3\xa9\\\"x\",\"\\u1\",\"\\u\xf0\x9f\x8e\xa4\"]",  // escapes before
                                                                                   // multi-byte
      "{\"\\\xc3\xa9\":1,\"\\u12\xc3\xa9\":2,\"a\"\"\xc3\xa9\":3}",                // the same in names
      "ab\"cd\"\xc3\xa9"
      "f",
      "\"unclosed \xc3\xa9",
      "\"cut escape \\u12",
      "[1,\xc3\xa9,2",
      "{,\"\xc3\xa9\":1}",
      std::string(JSONMaxDepth + 1, '[') + "\xc3\xa9",
      longText,
  };
  const auto read = [](const std::function<TJSON*()>& parse) -> std::string {
    try {
      TOwned<TJSON> j(parse());
      return StringToUTF8(j->GetJSON());
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  };
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc.substr(0, 80));
    const std::string decoded = read([&] { return StrToJSON(UTF8ToString(doc)); });
    EXPECT_EQ(read([&] { return StrToJSON(std::string_view(doc)); }), decoded);
  }
}

TEST(JSONPaths, LookupsAndErrors) {
  auto j = Parse(u"{\"a\":{\"b\":[10,20]},\"Name\":\"n\"}");
  EXPECT_EQ(j->GetNode(u""), j.get());
  EXPECT_TRUE(j->HasNode(u""));
  EXPECT_EQ(j->GetNode(u"a.b.1")->Value.AsInt64(), 20);
  EXPECT_EQ(j->GetNode(u"a.b.[1]")->Value.AsInt64(), 20);
  EXPECT_EQ(j->GetNode(u".a"), j->ValsByString(u"a"));
  EXPECT_TRUE(j->HasNode(u"a.b.1"));
  EXPECT_FALSE(j->HasNode(u"a.b.2"));
  EXPECT_FALSE(j->HasNode(u"a.b.-1"));
  EXPECT_FALSE(j->HasNode(u"a.b.1.c"));
  EXPECT_FALSE(j->HasNode(u".a"));
  EXPECT_FALSE(j->HasNode(u"name"));
  EXPECT_EQ(Msg([&] { j->GetNode(u"a.b.2"); }), "a.b.2 was not found");
  EXPECT_EQ(Msg([&] { j->GetNode(u".a.x"); }), "a.x was not found");
  EXPECT_THROW(j->GetNode(u"a.b.1-2"), EJSONNodeNotFound);
  EXPECT_THROW(j->ValsByString(u"name"), ECritical);
  UnicodeString s = u"old";
  EXPECT_FALSE(j->TryGetValue(u"a.b.1.c", s));
  EXPECT_EQ(s, u"");
  EXPECT_TRUE(j->TryGetValue(u"a.b.0", s));
  EXPECT_EQ(s, u"10");
  EXPECT_EQ(j->ValueOrDefault(u"a.b.1.c", 7.5), 7.5);
  EXPECT_EQ(j->ValueOrDefault(u"a.b.1", 7.5), 20.0);
  EXPECT_EQ(j->ValueOrDefault(u"zz", u"dflt"), u"dflt");
  EXPECT_TRUE(j->ValueOrNull(u"zz").IsNull());
  EXPECT_EQ(Msg([&] { j->GetNode(u"a.b")->ValsByIndex(3); }),
            "Trying to chase index 3 in JSON array of 2 elements.");
  EXPECT_EQ(Msg([&] { j->GetNode(u"a.b")->ValsByIndex(-1); }),
            "Trying to chase index -1 in JSON array of 2 elements.");
  TFindNodeRes res;
  j->FindNodeEx(u"b.1", res);
  EXPECT_TRUE(res.Found);
  EXPECT_EQ(res.Address, u"a.b[1]");
}

TEST(JSONPaths, CreateAndAddress) {
  auto j = NewOwned<TJSON>();
  TJSON* y = j->GetOrCreateNode(u"x.y");
  EXPECT_EQ(y->Address, u"x.y");
  EXPECT_EQ(j->GetNode(u"x.y"), y);
  TJSON* slot = j->GetOrCreateNode(u"list.[2]");
  EXPECT_EQ(j->GetNode(u"list")->GetICount(), 3);
  EXPECT_EQ(j->GetNode(u"list")->ElementAt(0), nullptr);
  EXPECT_EQ(slot->Address, u"list[2]");
  EXPECT_THROW(j->GetOrCreateNode(u"list.[2"), ECritical);
  EXPECT_THROW(j->GetOrCreateNode(u"list.-1"), ECritical);
  // Empty slots are written as null so that the text stays valid and keeps positions.
  EXPECT_EQ(j->GetJSON(), u"{\"x\":{\"y\":\"\"},\"list\":[null,null,\"\"]}");

  auto c = NewOwned<TJSON>();
  c->CreateOnAccess = true;
  EXPECT_EQ(c->GetNode(u"p.q")->Address, u"p.q");
  EXPECT_TRUE(c->GetNode(u"p")->CreateOnAccess);
}

TEST(JSONBuilding, MembersElementsAndCopies) {
  auto j = NewOwned<TJSON>();
  j->AddMember(u"a")->Value = Variant(Int64(1));
  j->AddMember(u"b");
  TJSON* a2 = j->AddMember(u"a");
  EXPECT_EQ(j->GetnNamesByIndex(0), u"a");
  EXPECT_EQ(j->GetnValuesByIndex(0), a2);
  EXPECT_TRUE(a2->Value.IsEmpty());
  j->AddMemberPrimitive(u"n", u"5");
  j->AddMemberPrimitive(u"d", 5.0);
  j->AddMemberPrimitive(u"pi", 3.14159265358979);
  j->AddMemberPrimitiveVariant(u"t", Variant(true));
  j->AddMemberPrimitiveVariant(u"z", Variant::Null());
  j->AddMemberJSON(u"sub", u"{\"k\":[1]}");
  EXPECT_EQ(j->GetJSON(),
            u"{\"a\":\"\",\"b\":\"\",\"n\":\"5\",\"d\":5.0,\"pi\":3.14159265358979,\"t\":true,\"z\":null,"
            u"\"sub\":{\"k\":[1]}}");
  EXPECT_EQ(j->GetNode(u"sub.k.0")->Address, u"sub.k[0]");

  auto arr = Parse(u"[\"x\",\"y\",\"z\"]");
  arr->DeleteI(0);
  EXPECT_EQ(arr->GetJSON(), u"[\"y\",\"z\"]");
  EXPECT_EQ(arr->ValsByIndex(0)->Address, u"[0]");
  EXPECT_EQ(arr->ValsByIndex(1)->Address, u"[1]");
  arr->DeleteI(7);
  EXPECT_EQ(arr->GetICount(), 2);
  EXPECT_EQ(arr->AddIndexed(u"w"), 2);
  EXPECT_EQ(arr->AddIndexed(j.get()), 3);
  EXPECT_EQ(arr->GetNode(u"3.sub.k.0")->Address, u"[3].sub.k[0]");

  // Copies are independent and exact (tabs, CR, big integers keep their form).
  auto src = Parse(u"{\"t\":\"a\\tb\\rc\",\"big\":12345678901234}");
  auto copy = src->ToHolder();
  copy->o()->GetNode(u"t")->Value = Variant(u"changed");
  EXPECT_EQ(src->GetNode(u"t")->Value.AsString(), u"a\tb\rc");
  EXPECT_EQ(src->GetNode(u"big")->Value.VarType(), varInt64);

  auto rows = Parse(u"[{\"id\":\"7\"},{\"id\":\"8\"}]");
  EXPECT_EQ(rows->LookupBySubObjectField(u"id", Variant(Int64(8)), false), rows->ValsByIndex(1));
  EXPECT_EQ(rows->IndexOfSubValue(u"id", u"8"), 1);
  EXPECT_EQ(rows->FindSubKey(u"id", u"9"), nullptr);
  EXPECT_FALSE(rows->IsExpired());

  auto v = NewOwned<TJSON>();
  v->SetValsByVariant(Variant(Int64(1)), CreateJSONValue(Variant(u"one")));
  v->SetValsByVariant(Variant(Int64(1)), CreateJSONValue(Variant(u"uno")));  // the displaced node is freed
  EXPECT_EQ(v->GetJSON(), u"[null,\"uno\"]");
  v->SetAsString(u"TRUE");
  EXPECT_EQ(v->Value.VarType(), varBoolean);
}

// Addresses follow every change of place, and an address given by ReadAddr leads the subtree's.
TEST(JSONPaths, AddressesFollowMovesAndReadAddr) {
  auto j = Parse(u"{\"a\":[{\"b\":1},{\"b\":2},{\"b\":3}],\"c\":{\"d\":[4]}}");
  TJSON* a = j->GetNode(u"a");
  TJSON* third = a->ValsByIndex(2);
  a->DeleteI(0);
  EXPECT_EQ(third->GetNode(u"b")->Address, u"a[1].b");
  a->SwapElements(0, 1);
  EXPECT_EQ(third->GetNode(u"b")->Address, u"a[0].b");

  j->ReadAddr(u"doc");
  EXPECT_EQ(j->Address, u"doc");
  EXPECT_EQ(j->GetNode(u"c.d.0")->Address, u"doc.c.d[0]");
  TJSON* c = j->GetNode(u"c");
  c->ReadAddr(u"elsewhere");
  EXPECT_EQ(c->GetNode(u"d.0")->Address, u"elsewhere.d[0]");
  // Addressing a node again re-addresses its subtree by the rules.
  j->ReadAddr(u"");
  EXPECT_EQ(c->GetNode(u"d.0")->Address, u"c.d[0]");
  // A node put into a slot takes the slot's address, whatever it had.
  TJSON* loose = StrToJSON(u"{\"e\":5}");
  loose->ReadAddr(u"loose");
  j->GetNode(u"c.d")->SetValsByVariant(Variant(Int64(2)), loose);
  EXPECT_EQ(j->GetNode(u"c.d.2.e")->Address, u"c.d[2].e");
}

// Nodes that reading made are freed alone (replaced, deleted, cleared) and read into again; the
// sanitizer builds catch a node freed twice or used after it went.
TEST(JSONBuilding, ReadNodesFreedAloneAndReadAgain) {
  auto j = Parse(u"{\"a\":{\"x\":[1,2,3]},\"b\":[{\"y\":1},{\"y\":2}],\"a\":\"again\"}");
  EXPECT_EQ(j->GetJSON(), u"{\"a\":\"again\",\"b\":[{\"y\":1},{\"y\":2}]}");
  j->GetNode(u"b")->DeleteI(0);
  j->AddMember(u"b");
  j->GetNode(u"a")->FromString(u"[\"read\",\"into\",{\"a\":\"child\"}]");
  j->GetNode(u"a")->FromString(u"{\"k\":\"v\"}");
  j->AddMemberJSON(u"c", u"{\"n\":[true]}");
  EXPECT_EQ(j->GetNode(u"c.n.0")->Address, u"c.n[0]");
  auto copy = j->ToHolder();
  j->ClearAndFree();
  EXPECT_EQ(copy->o()->GetJSON(), u"{\"a\":{\"k\":\"v\"},\"b\":\"\",\"c\":{\"n\":[true]}}");
  j->FromString(copy->o()->GetJSON());
  EXPECT_EQ(j->GetJSON(), copy->o()->GetJSON());
  // An object with many members, a name repeated far apart: the later value takes the first place.
  UnicodeString wide = u"{";
  for (int i = 0; i < 40; ++i) wide += u"\"m" + IntToStr(i) + u"\":" + IntToStr(i) + u",";
  wide += u"\"m3\":\"late\"}";
  auto w = Parse(wide);
  EXPECT_EQ(w->GetNCount(), 40);
  EXPECT_EQ(w->GetnNamesByIndex(3), u"m3");
  EXPECT_EQ(w->ValsByString(u"m3")->GetAsString(), u"late");
  EXPECT_EQ(w->GetNode(u"m39")->Address, u"m39");
}

// A failed parse leaves a dump; dumps are bounded: one holds at most the head of the text, and a full
// dump folder takes no more. One test, as both steps use the one dump folder beside the executable.
TEST(JSONText, ParseFailureDumpIsWrittenAndBounded) {
  namespace fs = std::filesystem;
  EXPECT_THROW(Parse(u"{,}"), Exception);
  fs::path folder = fs::path(StringToUTF8(DLLPath())) / "FailedJSON";
  if (!fs::exists(folder))
    for (auto& e : fs::recursive_directory_iterator(std::getenv("XDG_DATA_HOME")))
      if (e.path().filename() == "FailedJSON") folder = e.path();
  ASSERT_TRUE(fs::exists(folder));
  EXPECT_FALSE(fs::is_empty(folder));
  const auto dumpsHolding = [&folder](const std::string& marker) {
    int n = 0;
    for (auto& e : fs::directory_iterator(folder)) {
      std::ifstream f(e.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (text.find(marker) != std::string::npos) ++n;
    }
    return n;
  };

  for (auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
  const UnicodeString huge = u"{,\"first\"" + UnicodeString(3 * JSONFailureDumpMaxChars, u'x');
  TJSON::LogJSONParseFailure(u"huge document", huge);
  ASSERT_EQ(dumpsHolding("huge document"), 1);
  for (auto& e : fs::directory_iterator(folder))
    EXPECT_LT(fs::file_size(e.path()), JSONFailureDumpMaxChars + 100);

  for (size_t i = 0; i < JSONFailureDumpMaxFiles; ++i)
    std::ofstream(folder / ("earlier" + std::to_string(i) + ".json")) << "x";
  TJSON::LogJSONParseFailure(u"one too many", u"{,}");
  EXPECT_EQ(dumpsHolding("one too many"), 0);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace zp
