/*
 * Pins down the byte format shared by TBinaryObjectWriter and TBinaryObjectReader: a kind byte,
 * then any length and data, with numbers stored low byte first. Values are compared with literal
 * bytes, read back and skipped. Property names carry a length but no kind byte, so they get a test
 * of their own. The last test feeds in malformed bytes and expects EReadError.
 */
#include "gui/controls/form_stream.h"

#include <gtest/gtest.h>

#include <functional>

namespace zp {
namespace {

// The expected bytes are literals because a writer and reader that were wrong in the same way
// would still round trip. WriteInteger takes the smallest kind that fits: -5 needs one data byte,
// 300 (0x012C) is stored as 2C 01, and 0x100000000 needs eight bytes.
TEST(FormStream, ValueKindsAreWrittenByteExactAndReadBack) {
  struct Case {
    const char* Name;
    std::function<void(TBinaryObjectWriter&)> Write;
    TBytes Expected;
    std::function<void(TBinaryObjectReader&)> Check;
  } cases[] = {
      {"int8",
       [](auto& w) { w.WriteInteger(-5); },
       {0x02, 0xFB},
       [](auto& r) { EXPECT_EQ(r.ReadInteger(), -5); }},
      {"int16",
       [](auto& w) { w.WriteInteger(300); },
       {0x03, 0x2C, 0x01},
       [](auto& r) { EXPECT_EQ(r.ReadInteger(), 300); }},
      {"int32",
       [](auto& w) { w.WriteInteger(-70000); },
       {0x04, 0x90, 0xEE, 0xFE, 0xFF},
       [](auto& r) { EXPECT_EQ(r.ReadInteger(), -70000); }},
      {"int64",
       [](auto& w) { w.WriteInteger(0x100000000LL); },
       {0x13, 0, 0, 0, 0, 1, 0, 0, 0},
       [](auto& r) { EXPECT_EQ(r.ReadInteger(), 0x100000000LL); }},
      {"booleans",
       [](auto& w) {
         // A Boolean has no data after it; the kind byte is the value, 0x09 for true and 0x08 for
         // false.
         w.WriteBoolean(true);
         w.WriteBoolean(false);
       },
       {0x09, 0x08},
       [](auto& r) {
         EXPECT_TRUE(r.ReadBoolean());
         EXPECT_FALSE(r.ReadBoolean());
       }},
      {"double",
       [](auto& w) { w.WriteDouble(0.5); },
       {0x17, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F},
       [](auto& r) { EXPECT_EQ(r.ReadDouble(), 0.5); }},
      {"short string",
       [](auto& w) { w.WriteString(u"\u00C4b"); },
       {0x06, 3, 0xC3, 0x84, 'b'},
       [](auto& r) { EXPECT_EQ(r.ReadString(), u"\u00C4b"); }},
      {"ident and special idents",
       [](auto& w) {
         // An ordinary identifier is stored as 0x07, length and letters. The word nil has a kind
         // of its own, 0x0D, without text, and ReadIdent turns it back into the name.
         w.WriteIdent(u"zalTop");
         w.WriteIdent(u"nil");
       },
       {0x07, 6, 'z', 'a', 'l', 'T', 'o', 'p', 0x0D},
       [](auto& r) {
         EXPECT_EQ(r.ReadIdent(), u"zalTop");
         EXPECT_EQ(r.ReadIdent(), u"nil");
       }},
      {"set",
       [](auto& w) {
         // Members are a length and letters without a kind byte, and a zero length ends the set.
         // The empty set is therefore just 0B 00.
         w.WriteSet({u"zaLeft", u"zaTop"});
       },
       {0x0B, 6, 'z', 'a', 'L', 'e', 'f', 't', 5, 'z', 'a', 'T', 'o', 'p', 0},
       [](auto& r) {
         EXPECT_EQ(r.ReadSet(), (std::vector<UnicodeString>{u"zaLeft", u"zaTop"}));
       }},
      {"empty set",
       [](auto& w) { w.WriteSet({}); },
       {0x0B, 0},
       [](auto& r) { EXPECT_TRUE(r.ReadSet().empty()); }},
      {"binary",
       [](auto& w) {
         // The length takes four bytes, so three bytes of data start with 0A 03 00 00 00.
         w.WriteBinary({1, 2, 3});
       },
       {0x0A, 3, 0, 0, 0, 1, 2, 3},
       [](auto& r) {
         EXPECT_EQ(r.ReadBinary(), (TBytes{1, 2, 3}));
       }},
      {"list",
       [](auto& w) {
         w.BeginList();
         w.WriteInteger(1);
         w.WriteListEnd();
       },
       {0x01, 0x02, 1, 0x00},
       [](auto& r) {
         r.ReadListBegin();
         EXPECT_FALSE(r.EndOfList());
         EXPECT_EQ(r.ReadInteger(), 1);
         // EndOfList only looks ahead; ReadListEnd must still consume the 0x00.
         EXPECT_TRUE(r.EndOfList());
         r.ReadListEnd();
       }},
      {"collection",
       [](auto& w) {
         // The item is a list of names and values inside the collection, so the first 0x00 closes
         // the item and the second the collection.
         w.BeginCollection();
         w.BeginList();
         w.WritePropName(u"A");
         w.WriteInteger(7);
         w.WriteListEnd();
         w.WriteListEnd();
       },
       {0x0E, 0x01, 1, 'A', 0x02, 7, 0x00, 0x00},
       [](auto& r) { r.SkipValue(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBinaryObjectWriter w;
    c.Write(w);
    EXPECT_EQ(w.Bytes, c.Expected);
    TBinaryObjectReader r(w.Bytes);
    c.Check(r);
    EXPECT_TRUE(r.AtEnd());
    // Skipping must step over whole values: one that stopped short would take data for the next
    // kind byte. The loop is needed for cases that write two values, such as the Booleans.
    TBinaryObjectReader skip(w.Bytes);
    while (!skip.AtEnd()) skip.SkipValue();
  }
}

TEST(FormStream, LongStringsSwitchKindAfter255Bytes) {
  for (size_t n : {255u, 256u, 300u}) {
    TBinaryObjectWriter w;
    const UnicodeString s(n, u'x');
    w.WriteString(s);
    // Kind 0x06 has a one-byte length and 0x0C a four-byte one: 255 letters take 1 + 1 + 255 = 257
    // bytes, 256 letters take 1 + 4 + 256 = 261.
    EXPECT_EQ(w.Bytes[0], n <= 255 ? 0x06 : 0x0C) << n;
    EXPECT_EQ(w.Bytes.size(), n <= 255 ? n + 2 : n + 5) << n;
    TBinaryObjectReader r(w.Bytes);
    EXPECT_EQ(r.ReadString(), s);
  }
}

// A name's first byte is its length, which must not be taken for a value kind: names of 24 bytes
// and more (past the last kind) end no list early, read or skipped.
TEST(FormStream, NamesOfAnyLengthAreReadAndSkippedInListsAndCollections) {
  // 23 equals the kind byte of a double (0x17), 24 is the first length beyond it, and 255 is the
  // most a one-byte length can hold.
  for (size_t n : {23u, 24u, 200u, 255u}) {
    const UnicodeString name(n, u'N');
    TBinaryObjectWriter w;
    w.BeginCollection();
    w.BeginList();
    w.WritePropName(name);
    w.WriteInteger(7);
    w.WriteListEnd();
    w.WriteListEnd();
    // A marker behind the collection: the skipping reader gets 9 only if SkipValue consumed both
    // end bytes and nothing more.
    w.WriteInteger(9);
    TBinaryObjectReader r(w.Bytes);
    r.ReadCollectionBegin();
    r.ReadListBegin();
    EXPECT_FALSE(r.EndOfList()) << n;
    EXPECT_EQ(r.ReadPropName(), name);
    EXPECT_EQ(r.ReadInteger(), 7);
    EXPECT_TRUE(r.EndOfList()) << n;
    TBinaryObjectReader skip(w.Bytes);
    skip.SkipValue();
    EXPECT_EQ(skip.ReadInteger(), 9) << n;
  }
}

TEST(FormStream, UntrustedInputGivesClearErrors) {
  // Several cases announce more data than follows. The long string claims 0x7FFFFFFF bytes and has
  // one; the binary length has all bits set, which would be -1 as a signed number.
  struct Case {
    const char* Name;
    TBytes Bytes;
  } cases[] = {
      {"unknown kind", {0x40}},
      {"truncated integer", {0x04, 1, 2}},
      {"string past the end", {0x06, 10, 'a'}},
      {"long string with a huge length", {0x0C, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"binary past the end", {0x0A, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"unterminated list", {0x01, 0x02, 1}},
      {"unterminated set", {0x0B, 1, 'a'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBinaryObjectReader r(c.Bytes);
    EXPECT_THROW(r.SkipValue(), EReadError);
  }
  // 200 list starts, each nested in the one before; skipping them must end in an error, not in
  // unbounded recursion.
  TBytes deep(200, 0x01);
  TBinaryObjectReader r(deep);
  EXPECT_THROW(r.SkipValue(), EReadError);
  // An empty string is a valid value, but ReadInteger must refuse its kind instead of converting
  // it.
  TBinaryObjectReader wrongKind(TBytes{0x06, 0});
  EXPECT_THROW(wrongKind.ReadInteger(), EReadError);
  TBytes manyMembers{0x0B};
  // The set is well formed and ends with a zero length, so the number of members is what gets it
  // refused.
  for (int i = 0; i < 300; ++i) manyMembers.insert(manyMembers.end(), {1, 'a'});
  manyMembers.push_back(0);
  TBinaryObjectReader sets(manyMembers);
  EXPECT_THROW(sets.ReadSet(), EReadError);
}

}  // namespace
}  // namespace zp
