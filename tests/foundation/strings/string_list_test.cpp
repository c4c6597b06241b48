/*
 * Takes a string list through editing, sorted mode, text and delimited forms, name and value
 * pairs, attached objects and files. Small helpers fill a list and copy its items out, so that a
 * whole list can be compared in one expectation. Within a test the same list usually goes through
 * many steps, and settings such as sorting, duplicate handling or the delimiter stay in force for
 * the steps after them. Inserting or moving a statement can therefore change what later lines
 * should expect.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "foundation/objects/better_object.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/string_list.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

using Items = std::vector<UnicodeString>;

// Returns copies, so the result stays valid when the list is changed or destroyed afterwards.
Items ItemsOf(const TStrings& sl) {
  Items r;
  for (NativeInt i = 0; i < sl.GetCount(); ++i) r.push_back(sl.GetStrings(i));
  return r;
}

// Items go in through the ordinary add call, so a sorted list reorders them and applies its
// duplicate setting. Clearing comes first and affects the items only; a delimiter or sort flag set
// earlier is still used.
void Fill(TStrings& sl, const Items& items) {
  sl.Clear();
  for (const auto& s : items) sl.Add(s);
}

// Binary mode keeps line ends from being translated, which the byte comparison depends on. A file
// that can't be opened reads as an empty string.
std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// An existing file is replaced. The stream closes on return, so the bytes are written out before
// the caller loads the file.
void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

// Makes destruction visible: each destroyed instance adds one to a counter held by the test, so
// both a missing and a doubled release show up as a wrong number. With a null counter nothing is
// counted.
class TCountedObject : public TObject {
  ZP_CLASS(TCountedObject, TObject)
 public:
  explicit TCountedObject(int* counter = nullptr) : FCounter(counter) {}
  ~TCountedObject() override {
    if (FCounter) ++*FCounter;
  }

 private:
  // Points to a variable of the test, which must outlive the object because the destructor writes
  // through it.
  int* FCounter;
};

TEST(StringList, IndexErrorsAndBasicEditing) {
  TOwned<TStringList> sl(New<TStringList>());
  sl->Add(u"b");
  sl->Insert(0, u"a");
  sl->Add(u"c");
  sl->Delete(1);
  EXPECT_EQ(ItemsOf(*sl), (Items{u"a", u"c"}));
  // The operations run later, one by one, against a list of two items. Indexes 0 and 1 are valid,
  // and inserting also allows 2, which is why the failing insert uses 3. The message names the
  // offending index, for a move or exchange the second one.
  const struct {
    std::function<void()> op;
    const char16_t* msg;
  } bad[] = {
      {[&] { sl->GetStrings(2); }, u"List index out of bounds (2)"},
      {[&] { sl->GetStrings(-1); }, u"List index out of bounds (-1)"},
      {[&] { sl->Delete(5); }, u"List index out of bounds (5)"},
      {[&] { sl->Insert(3, u"x"); }, u"List index out of bounds (3)"},
      {[&] { sl->SetObjects(2, nullptr); }, u"List index out of bounds (2)"},
      {[&] { sl->Move(0, 2); }, u"List index out of bounds (2)"},
      {[&] { sl->Exchange(0, 9); }, u"List index out of bounds (9)"},
  };
  for (const auto& b : bad) {
    try {
      b.op();
      // Reached only if no error was raised. It records the failure and lets the remaining rows
      // run.
      ADD_FAILURE() << "no error for " << U8(b.msg);
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), b.msg);
    }
  }
  EXPECT_EQ(ItemsOf(*sl), (Items{u"a", u"c"}));  // failed calls change nothing
  sl->Insert(2, u"end");                         // inserting at Count appends
  EXPECT_EQ(sl->GetStrings(2), u"end");
}

TEST(StringList, SortedModeDuplicatesAndCase) {
  TOwned<TStringList> sl(New<TStringList>());
  Fill(*sl, {u"pear", u"Apple", u"fig", u"apple"});
  EXPECT_EQ(sl->IndexOf(u"APPLE"), 1);  // unsorted: first match, case-insensitive by default
  sl->SetSorted(true);
  EXPECT_EQ(ItemsOf(*sl), (Items{u"Apple", u"apple", u"fig", u"pear"}));  // stable among equals
  // Default dupIgnore: the equal string is not added and its index comes back.
  EXPECT_EQ(sl->Add(u"FIG"), 2);
  EXPECT_EQ(sl->GetCount(), 4);
  // "banana" sorts after both spellings of "apple" and before "fig", so it lands at 2.
  EXPECT_EQ(sl->Add(u"banana"), 2);
  // In sorted mode the list chooses the places itself. A caller-chosen position or an overwritten
  // item could break the order that the lookup relies on, so both calls are refused.
  EXPECT_THROW(sl->Insert(0, u"x"), EStringListError);
  EXPECT_THROW(sl->SetStrings(0, u"x"), EStringListError);
  sl->SetDuplicates(dupError);
  try {
    sl->Add(u"Pear");
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"String list does not allow duplicates");
  }
  sl->SetDuplicates(dupAccept);
  // The list now reads Apple, apple, banana, fig, pear, PEAR, which is where the indexes 4 and 3
  // below come from.
  sl->Add(u"PEAR");
  NativeInt idx = -1;
  EXPECT_TRUE(sl->Find(u"pear", idx));
  EXPECT_EQ(idx, 4);  // the first of equal items
  EXPECT_FALSE(sl->Find(u"cherry", idx));
  EXPECT_EQ(idx, 3);  // where it would go
  // Case-sensitive mode re-sorts and compares exactly.
  sl->SetCaseSensitive(true);
  // No item is spelled exactly like this, so the lookup that worked before the switch now fails.
  EXPECT_EQ(sl->IndexOf(u"APPLE"), -1);
  EXPECT_EQ(sl->GetStrings(0), u"Apple");
  // The order is now by code unit, which puts the upper-case words ahead of the lower-case ones.
  for (NativeInt i = 1; i < sl->GetCount(); ++i) EXPECT_LE(sl->GetStrings(i - 1), sl->GetStrings(i));
  // Unicode letters compare without case in the default mode.
  TOwned<TStringList> u(New<TStringList>());
  Fill(*u, {u"Éclair"});
  EXPECT_EQ(u->IndexOf(u"éCLAIR"), 0);
}

TEST(StringList, AMovedRunAppendsInOrderOrGoesToItsPlacesWhenSorted) {
  // Unsorted: appended after what is there, in order, without objects; a long value is taken over.
  TOwned<TStringList> sl(New<TStringList>());
  // The list's own address serves only as a recognisable pointer; the list was created without
  // ownership and won't free it.
  sl->AddObject(u"first", sl.get());
  const UnicodeString longText(100, u'x');
  UnicodeString run[] = {u"b", longText, u"", u"a"};
  // The address is taken before the call, since the source string no longer holds the characters
  // afterwards.
  const char16_t* const longData = run[1].data();
  sl->AddMoved(run);
  EXPECT_EQ(ItemsOf(*sl), (Items{u"first", u"b", longText, u"", u"a"}));
  // An equal address proves that the character buffer was handed over and not copied. The text has
  // 100 units so that it is too long to be stored inside a string object itself.
  EXPECT_EQ(sl->Item(2).data(), longData);
  EXPECT_EQ(sl->GetObjects(0), sl.get());
  for (NativeInt i = 1; i < sl->GetCount(); ++i) EXPECT_EQ(sl->GetObjects(i), nullptr);
  // Sorted: each string goes to its place, duplicates as the list's setting says.
  TOwned<TStringList> sorted(New<TStringList>());
  sorted->SetSorted(true);
  Fill(*sorted, {u"fig", u"pear"});
  // "FIG" equals "fig" without case and is dropped under the default duplicate setting, so three
  // strings add only two items.
  UnicodeString more[] = {u"apple", u"FIG", u"kiwi"};
  sorted->AddMoved(more);
  EXPECT_EQ(ItemsOf(*sorted), (Items{u"apple", u"fig", u"kiwi", u"pear"}));
  sorted->SetDuplicates(dupError);
  // "Pear" collides with "pear" and raises the error. Nothing is checked about "plum", which comes
  // before it in the run.
  UnicodeString repeat[] = {u"plum", u"Pear"};
  EXPECT_THROW(sorted->AddMoved(repeat), EStringListError);
}

TEST(StringList, CustomSortSeesTheListAsItWas) {
  TOwned<TStringList> sl(New<TStringList>());
  Fill(*sl, {u"ccc", u"a", u"bb", u"dd"});
  // The callback gets indexes and reads the items back through the list. If items were moved while
  // the sort was still comparing, an index would point to a different string. "bb" and "dd" have
  // equal length and keep their order.
  sl->CustomSort([](TStringList* l, NativeInt a, NativeInt b) {
    return static_cast<int>(l->GetStrings(a).size()) - static_cast<int>(l->GetStrings(b).size());
  });
  EXPECT_EQ(ItemsOf(*sl), (Items{u"a", u"bb", u"dd", u"ccc"}));
}

TEST(StringList, TextGetAndSet) {
  // A break ends a line and does not begin another, so "a\n" is one item and a lone "\n" is one
  // empty item. CR LF counts as a single break.
  const struct {
    const char16_t* in;
    Items lines;
  } cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\nb\rc\nd", {u"a", u"b", u"c", u"d"}},
      {u"a\n", {u"a"}},
      {u"\n", {u""}},
      {u"a\n\nb\r\n\r\n", {u"a", u"", u"b", u""}},
      {u"a\n\rb", {u"a", u"", u"b"}},  // LF CR is two breaks
  };
  TOwned<TStringList> sl(New<TStringList>());
  for (const auto& c : cases) {
    sl->SetText(c.in);
    EXPECT_EQ(ItemsOf(*sl), c.lines) << U8(c.in);
  }
  Fill(*sl, {u"x", u"", u"y"});
  // Each item gets a line feed, the last one included, so reading the text back doesn't add an
  // extra item.
  EXPECT_EQ(sl->GetText(), u"x\n\ny\n");
  Fill(*sl, {u"p\nq"});
  // Clearing the items before the text has been read would destroy the source; the embedded break
  // must still yield two items.
  sl->SetText(sl->Item(0));  // the text may be one of the list's own items
  EXPECT_EQ(ItemsOf(*sl), (Items{u"p", u"q"}));
  Fill(*sl, {u"p,q"});
  sl->SetCommaText(sl->Item(0));
  EXPECT_EQ(ItemsOf(*sl), (Items{u"p", u"q"}));
}

TEST(StringList, DelimitedAndCommaText) {
  // A delimiter at either end yields an empty item there, and blanks around items are dropped in
  // the non-strict rows. Empty text gives no items, whereas a pair of quotes gives one empty item.
  const struct {
    const char16_t* in;
    bool strict;
    Items items;
  } reads[] = {
      {u"a,b,c", false, {u"a", u"b", u"c"}},
      {u"a b,c", false, {u"a", u"b", u"c"}},  // blanks also delimit unless strict
      {u"a b,c", true, {u"a b", u"c"}},
      {u"\"a b\",\"say \"\"hi\"\"\"", false, {u"a b", u"say \"hi\""}},
      {u"a,", false, {u"a", u""}},
      {u",a", false, {u"", u"a"}},
      {u"  a , b  ", false, {u"a", u"b"}},
      {u"\"\"", false, {u""}},
      {u"", false, {}},
  };
  TOwned<TStringList> sl(New<TStringList>());
  for (const auto& r : reads) {
    // The flag steers the parsing, so it has to be set before the text is assigned.
    sl->SetStrictDelimiter(r.strict);
    sl->SetCommaText(r.in);
    EXPECT_EQ(ItemsOf(*sl), r.items) << U8(r.in);
  }
  sl->SetStrictDelimiter(false);
  Fill(*sl, {u"plain", u"with space", u"q\"uote", u"", u"semi;colon"});
  // Items holding a blank or the quote character are quoted, with inner quotes doubled. The empty
  // item in the middle is written as nothing between two commas.
  EXPECT_EQ(sl->GetCommaText(), u"plain,\"with space\",\"q\"\"uote\",,semi;colon");
  sl->SetDelimiter(u';');
  sl->SetQuoteChar(u'\'');
  // What needs quoting follows the current marks: the double quote is now an ordinary character,
  // while the semicolon has become the delimiter.
  EXPECT_EQ(sl->GetDelimitedText(), u"plain;'with space';q\"uote;;'semi;colon'");
  UnicodeString round = sl->GetDelimitedText();
  TOwned<TStringList> back(New<TStringList>());
  back->SetDelimiter(u';');
  back->SetQuoteChar(u'\'');
  back->SetDelimitedText(round);
  EXPECT_EQ(ItemsOf(*back), ItemsOf(*sl));
  Fill(*sl, {u""});
  // A single empty item needs the quotes, because an empty text would read back as no items at
  // all.
  EXPECT_EQ(sl->GetCommaText(), u"\"\"");
}

// What the writer produces reads back as the same items, whatever the delimiter and quote character
// (blanks and control characters among them) and whatever the items hold, U+0000 included.
TEST(StringList, DelimitedTextRoundTrips) {
  const UnicodeString nul(1, u'\0');
  const std::vector<Items> lists = {
      {u"a", u"b c", u"", u" lead", u"trail ", u"\t"},
      {u"x" + nul + u"y", nul, u"tab\there", u"q\"q'q", u"semi;colon,comma"},
      {u""},
      {u"", u""},
      {u" ", u"\x01", u"\x1f"},
  };
  const struct {
    // Some of these marks also occur inside the items, such as the tab and U+001F, so the writer
    // has to quote on the actual marks and not on a fixed set.
    WideChar Delim, Quote;
  } marks[] = {{u',', u'"'}, {u';', u'\''}, {u'\t', u'"'}, {u' ', u'"'}, {u',', u'\x01'}, {u'\x1f', u'\t'}};
  for (const auto& m : marks)
    for (bool strict : {false, true})
      for (const Items& items : lists) {
        TOwned<TStringList> sl(New<TStringList>()), back(New<TStringList>());
        // Both lists need the same settings, as the text doesn't carry its delimiter, quote
        // character or strictness.
        for (TStringList* l : {sl.get(), back.get()}) {
          l->SetStrictDelimiter(strict);
          l->SetDelimiter(m.Delim);
          l->SetQuoteChar(m.Quote);
        }
        Fill(*sl, items);
        const UnicodeString text = sl->GetDelimitedText();
        back->SetDelimitedText(text);
        EXPECT_EQ(ItemsOf(*back), items) << "delimiter " << int(m.Delim) << " quote " << int(m.Quote)
                                         << " strict " << strict << " text " << U8(text);
      }
  // Outside quotes U+0000 still ends the text.
  TOwned<TStringList> sl(New<TStringList>());
  sl->SetCommaText(u"a,b" + nul + u",c");
  EXPECT_EQ(ItemsOf(*sl), (Items{u"a", u"b"}));
}

TEST(StringList, NamesAndValues) {
  TOwned<TStringList> sl(New<TStringList>());
  // Only the first separator divides an item, so "beta" has the value "two=2". An item without a
  // separator has neither name nor value, while "=empty" has a value but an empty name.
  Fill(*sl, {u"Alpha=1", u"beta=two=2", u"novalue", u"=empty"});
  EXPECT_EQ(sl->GetNames(1), u"beta");
  EXPECT_EQ(sl->GetNames(2), u"");
  EXPECT_EQ(sl->GetValues(u"ALPHA"), u"1");
  EXPECT_EQ(sl->GetValues(u"beta"), u"two=2");
  EXPECT_EQ(sl->GetValueFromIndex(2), u"");
  EXPECT_EQ(sl->GetValueFromIndex(3), u"empty");
  EXPECT_EQ(sl->IndexOfName(u"novalue"), -1);
  // Setting a value has three outcomes: an unknown name is appended, a known one is rewritten with
  // the spelling just given, and an empty value removes the item. Removing "beta" moves "gamma" to
  // index 3.
  sl->SetValues(u"gamma", u"3");
  sl->SetValues(u"alpha", u"one");
  sl->SetValues(u"beta", u"");
  EXPECT_EQ(ItemsOf(*sl), (Items{u"alpha=one", u"novalue", u"=empty", u"gamma=3"}));
  sl->SetValueFromIndex(3, u"three");
  EXPECT_EQ(sl->GetStrings(3), u"gamma=three");
  // Existing items are not rewritten; the new separator applies to later lookups.
  sl->SetNameValueSeparator(u':');
  sl->Add(u"k:v");
  EXPECT_EQ(sl->GetValues(u"k"), u"v");
}

TEST(StringList, ObjectsOwnershipAssignAndAddStrings) {
  int freed = 0;
  {
    // The argument makes this list the owner of its objects, so deleting an item or destroying the
    // list frees them.
    TOwned<TStringList> sl(New<TStringList>(true));
    sl->AddObject(u"a", New<TCountedObject>(&freed));
    sl->AddObject(u"b", New<TCountedObject>(&freed));
    sl->AddObject(u"c", New<TCountedObject>(&freed));
    TObject* b = sl->GetObjects(1);
    EXPECT_EQ(sl->IndexOfObject(b), 1);
    // The order is now a, c, b, so the delete below frees the object of "a", and sorting
    // afterwards brings "b" back to the front.
    sl->Move(1, 2);  // moving does not free
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(sl->GetObjects(2), b);
    sl->Delete(0);
    EXPECT_EQ(freed, 1);
    TOwned<TStringList> copy(New<TStringList>());
    copy->SetDelimiter(u'|');
    sl->SetSorted(true);
    sl->SetCaseSensitive(true);
    copy->Assign(sl.get());
    EXPECT_EQ(ItemsOf(*copy), (Items{u"b", u"c"}));
    EXPECT_EQ(copy->GetObjects(0), b);
    EXPECT_TRUE(copy->GetSorted());
    EXPECT_TRUE(copy->GetCaseSensitive());
    // The assignment carries the delimiter along and replaces the "|" set before it.
    EXPECT_EQ(copy->GetDelimiter(), u',');
    copy->AddStrings(copy.get());  // adding itself doubles once (sorted dupIgnore keeps 2)
    EXPECT_EQ(copy->GetCount(), 2);
  }
  EXPECT_EQ(freed, 3);  // the owning list freed the rest; the copy owned nothing
}

TEST(StringList, FilesEncodingsAndAtomicSave) {
  auto dir = test::MakeTempDir("sl");
  // Texts with zero bytes are built with an explicit length of 10, or they would end at the first
  // zero. The first UTF-16 literal is split after the mark because the "a" would otherwise be read
  // as another hex digit of the escape.
  const struct {
    std::string bytes;
    Items lines;
    TStringsEncoding enc;
  } files[] = {
      {"a\r\nb\xC3\xA9\n", {u"a", u"b\u00E9"}, seUTF8},
      {"\xEF\xBB\xBFx\ny", {u"x", u"y"}, seUTF8BOM},
      {std::string("\xFF\xFE"
                   "a\0\n\0\x3D\xD8\x00\xDE",
                   10),
       {u"a", u"\U0001F600"},
       seUTF16LE},
      {std::string("\xFE\xFF\0z\0\r\0\n\0w", 10), {u"z", u"w"}, seUTF16BE},
      {"", {}, seUTF8},
  };
  int n = 0;
  for (const auto& f : files) {
    // The counter moves on here, so the messages below show a number one higher than the one in
    // the file name.
    auto path = dir / ("f" + std::to_string(n++) + ".txt");
    WriteFileBytes(path, f.bytes);
    TOwned<TStringList> sl(New<TStringList>());
    sl->LoadFromFile(UTF8ToString(path.string()));
    EXPECT_EQ(ItemsOf(*sl), f.lines) << n;
    EXPECT_EQ(sl->GetEncoding(), f.enc) << n;
    // Saving keeps the encoding and mark that the file came with.
    sl->SaveToFile(UTF8ToString(path.string()));
    TOwned<TStringList> again(New<TStringList>());
    again->LoadFromFile(UTF8ToString(path.string()));
    EXPECT_EQ(ItemsOf(*again), f.lines);
    EXPECT_EQ(again->GetEncoding(), f.enc);
    // No temporary file may be left beside the saved one.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  }
  TOwned<TStringList> sl(New<TStringList>());
  Fill(*sl, {u"one", u"tw\u00F6"});
  auto out = dir / "out.txt";
  sl->SaveToFile(UTF8ToString(out.string()));
  // A list that was never loaded is saved as UTF-8 without a mark, with a line feed after each
  // item.
  EXPECT_EQ(ReadFileBytes(out), "one\ntw\xC3\xB6\n");
  EXPECT_THROW(sl->LoadFromFile(UTF8ToString((dir / "missing.txt").string())), EFOpenError);
  // The parent folders don't exist, and saving reports that as an error instead of creating them.
  EXPECT_THROW(sl->SaveToFile(UTF8ToString((dir / "no" / "such" / "x.txt").string())), EStreamError);
  EXPECT_EQ(ItemsOf(*sl), (Items{u"one", u"tw\u00F6"}));  // a failed load keeps the list
}

}  // namespace
}  // namespace zp
