// The book importers' readers on texts made here: the CSV split and the CSV song lists, the KaraFun
// link, the PDF text's footer key and column unwrapping, the catalogue's definition lists and the
// marker-bounded page (checked against libxml2's HTML parser on a well-formed page), the text decoding
// of outside bytes and the redaction of passwords in addresses.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include <string>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/strings/string_list.h"
#include "foundation/strings/string_parse.h"
#include "songbook/ingest/book_import.h"
#include "songbook/ingest/html_song_list_import.h"
#include "songbook/ingest/pdf_book_import.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// A null list gives no lines, and the overload below passes on an empty holder as null, so a
// reader that returns no list can be compared directly.
std::vector<std::string> Lines(const TStringList* l) {
  std::vector<std::string> out;
  for (NativeInt i = 0; l && i < l->GetCount(); ++i) out.push_back(StringToUTF8(l->Item(i)));
  return out;
}
std::vector<std::string> Lines(const IPtr<IHolder<TStringList>>& l) {
  return Lines(l ? l->o() : nullptr);
}
IPtr<IHolder<TStringList>> List(const std::vector<std::string>& lines) {
  auto h = MakeHolder(New<TStringList>());
  for (const auto& s : lines) h->o()->Add(UTF8ToString(s));
  return h;
}
// Catches E alone, so a test that names the exception type also checks it; an exception of another
// type escapes and fails the test.
template <class E, class F>
std::string Raised(F f) {
  try {
    f();
  } catch (const E& e) {
    return StringToUTF8(e.Message());
  }
  return "(nothing raised)";
}

// ---- CSV ----

TEST(BookImportCSV, TheSplitIsTheQuoteAwareParsersAndUnquotingDropsTheOuterQuotes) {
  // The lines cover empty fields, a trailing separator, an escaped quote inside quotes, a quote in
  // mid-field, a quote that never closes, and a backslash outside quotes.
  for (const char16_t* line : {u"a,b,c", u"a,,c,", u"\"x,y\",z", u"\"a\\\"b,c\",d", u"ab\"c,d\"e,f",
                               u"\"q\"tail,\"r\"", u"", u",", u"\"open,never closed", u"a\\,b,c"}) {
    std::vector<UnicodeString> fields;
    SplitCSVLine(line, u',', fields);
    // The general parser, given the same separator, quote and escape character, is the reference.
    // The split has to agree with it on odd input too, empty fields and trailing separators
    // included.
    auto oracle = ParseStringNotInH(line, u',', u'"', u'\\');
    std::vector<std::string> want = Lines(oracle), got;
    for (const auto& f : fields) got.push_back(StringToUTF8(f));
    EXPECT_EQ(got, want) << StringToUTF8(line);
  }
  EXPECT_EQ(UnquoteField(u"\"x,y\""), u"x,y");
  // A field that starts with a quote loses its first and its last character, whatever the last one
  // is, so the l of tail goes and the inner quote stays. A field without a leading quote is left
  // as it is.
  EXPECT_EQ(UnquoteField(u"\"q\"tail"), u"q\"tai");
  EXPECT_EQ(UnquoteField(u"plain"), u"plain");
  EXPECT_EQ(UnquoteField(u"\""), u"");
}

TEST(BookImportCSV, TheColumnFormSortsOrdinallyAndWritesOneArtistLinePerArtist) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::vector<std::string> list;
  };
  // Sorting is by code point: "ABBA" comes before "abba". In the last case a comparison of UTF-16
  // units would put the four-byte character first, because surrogates lie below the other
  // character's unit. In the case with backslashes, the quoted and the plain spelling unescape to
  // the same name, so both songs fall under one artist line.
  const std::vector<Case> cases = {
      {"a header line alone", {"Artist,Title"}, {}},
      {"empty lines are skipped", {"Artist,Title", "", "B,b1", "", "A,a1"}, {"A", "  a1", "B", "  b1"}},
      {"the same row twice gives two song lines", {"h,h", "A,x", "A,x"}, {"A", "  x", "  x"}},
      {"an empty title gives only the artist line", {"h,h", "A,\"\"", "B,b"}, {"A", "B", "  b"}},
      {"letter case makes two artists", {"h,h", "abba,s2", "ABBA,s1"}, {"ABBA", "  s1", "abba", "  s2"}},
      {"a quoted separator stays in one field",
       {"h,h", "\"Crosby, Stills\",\"Ohio, Again\""},
       {"Crosby, Stills", "  Ohio, Again"}},
      {"an empty artist adds no song", {"h,h", ",lonely", "A,a"}, {"A", "  a"}},
      {"a backslash inside quotes takes the next character as it is",
       {"h,h", "\"Guns \\\"N\\\" Roses\",\"a\\,b\"", "Guns \"N\" Roses,c"},
       {"Guns \"N\" Roses", "  a,b", "  c"}},
      {"code points above the surrogates sort after them",
       {"h,h", "\xEF\xBC\xA1,1", "\xF0\x9F\x8E\xA4,2"},
       {"\xEF\xBC\xA1", "  1", "\xF0\x9F\x8E\xA4", "  2"}},
  };
  for (const auto& c : cases) {
    // The arguments say that the first line is a header, the artist is in column 0 and the title
    // in column 1.
    auto lines = List(c.rows);
    EXPECT_EQ(Lines(CSVColumnsToTransList(lines->o(), true, 0, 1, u',')), c.list) << c.what;
  }
  // Many rows over several parallel commands keep every row.
  auto big = MakeHolder(New<TStringList>());
  // The rows repeat after 21, so this also checks that duplicates survive: 40000 song lines plus
  // one line for each of the artists A0, A1 and A2.
  for (int i = 0; i < 40000; ++i) big->o()->Add(u"t" + IntToStr(i % 7) + u",A" + IntToStr(i % 3));
  // Here the title comes first, so the artist column is 1 and the title column 0, and there is no
  // header line to skip.
  auto out = CSVColumnsToTransList(big->o(), false, 1, 0, u',');
  EXPECT_EQ(out->o()->GetCount(), 40000 + 3);
  EXPECT_EQ(out->o()->Item(0), u"A0");
}

TEST(BookImportCSV, ARowShortOfAColumnRaisesTheListIndexErrorAndGivesNoList) {
  auto lines = List({"Artist,Title", "A,a", "only-one-field"});
  // The column index in the message counts from 0, the line number from 1 with the header
  // included: the short row is the third line and lacks field 1.
  EXPECT_EQ(Raised<EListError>([&] { CSVColumnsToTransList(lines->o(), true, 0, 1, u','); }),
            "List index out of bounds (1) in line 3");
  // A trailing separator adds no field.
  auto trailing = List({"A,"});
  // The text "A," splits into one field, so the title column is missing here as well, rather than
  // being an empty title.
  EXPECT_EQ(Raised<EListError>([&] { CSVColumnsToTransList(trailing->o(), false, 0, 1, u','); }),
            "List index out of bounds (1) in line 1");
}

TEST(BookImportCSV, TheHeaderFormFindsTheFieldsIgnoringCaseButNotThroughQuotes) {
  // The header has its columns in the opposite order and in capitals, so a match by position or by
  // exact case would fail.
  auto caps = List({"TITLE;ARTIST;Year", "Song;Singer;1999"});
  EXPECT_EQ(Lines(CSVHeaderToTransList(caps->o(), u"Artist", u"Title", u';')),
            (std::vector<std::string>{"Singer", "  Song"}));
  // The quotes remain part of the header field when it is compared, so a quoted name is not found.
  auto quoted = List({"\"Artist\",Title", "A,a"});
  EXPECT_EQ(Raised<ECritical>([&] { CSVHeaderToTransList(quoted->o(), u"Artist", u"Title", u','); }),
            "did not find artist field in CSV named: Artist");
  // With both fields missing, the artist is the one reported, since it is looked for first.
  auto neither = List({"x,y"});
  EXPECT_EQ(Raised<ECritical>([&] { CSVHeaderToTransList(neither->o(), u"Artist", u"Title", u','); }),
            "did not find artist field in CSV named: Artist");
  auto noSong = List({"Artist,Name"});
  EXPECT_EQ(Raised<ECritical>([&] { CSVHeaderToTransList(noSong->o(), u"Artist", u"Title", u','); }),
            "did not find song field in CSV named: Title");
  // An input without any line, and so without a header, gives an empty list and no error.
  EXPECT_EQ(Lines(CSVHeaderToTransList(List({})->o(), u"Artist", u"Title", u',')),
            std::vector<std::string>{});
}

TEST(BookImportCSV, TheHostListKeepsFileOrderAndStartsAnArtistAtEveryChangeOfItsRawField) {
  auto lines = List({"1,\"Queen\",Bohemian", "2,\"Queen\",\"Radio, Ga Ga\"", "3,Abba,SOS",
                     "4,\"Queen\",Innuendo", "5,Queen,Play"});
  // Artists are compared with their quotes still on. Rows 1 and 2 share a heading; rows 4 and 5
  // differ in the raw text, so "Queen" is written twice in a row although the unquoted names are
  // equal. The leading number of a row does not reach the list.
  EXPECT_EQ(Lines(OnCallCSVToTransList(lines->o())),
            (std::vector<std::string>{"Queen", "  Bohemian", "  Radio, Ga Ga", "Abba", "  SOS", "Queen",
                                      "  Innuendo", "Queen", "  Play"}));
}

TEST(BookImportCSV, TheKarafunLinkIsTheLastLinkBeforeTheMarker) {
  // Without the marker the answer is empty, even though the page has a link to a CSV file.
  EXPECT_EQ(KarafunCSVLink(u"<a href=\"https://x/list.csv\">list</a> no marker here"), u"");
  // A quoted address after the marker does not count; the search goes backwards from the marker.
  EXPECT_EQ(KarafunCSVLink(u"no link before <b>Available in CSV format</b> \"https://after/x.csv\""), u"");
  // Two links stand before the marker, and the nearer one wins.
  EXPECT_EQ(KarafunCSVLink(u"<a href=\"http://a/1.html\">x</a> <a href=\"http://b/karaoke.csv\">"
                           u"Available in CSV format</a>"),
            u"http://b/karaoke.csv");
}

// ---- the PDF text ----

TEST(BookImportPDFText, TheFooterKeyIsTheMostFrequentTotalAndTheSmallestOnATie) {
  struct Case {
    std::vector<std::string> lines;
    const char16_t* key;
  };
  // In the first case the total 40 occurs twice and 12 once. A total has to be a number at the end
  // of the line: words, a negative number, 70000 and a number followed by text do not count, and
  // with no total at all the key falls back to " of 0".
  const std::vector<Case> cases = {
      {{"Page 1 of 40", "Page 2 of 40", "Page 1 of 12"}, u" of 40"},
      {{"Queen of Hearts", "Lord of the Rings"}, u" of 0"},
      {{"x of 9", "x of 7"}, u" of 7"},
      {{"x of 70000", "x of -3", "x of 5 pages"}, u" of 0"},
      {{}, u" of 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(VegasFooterKey(List(c.lines)->o()), c.key) << c.lines.size();
}

// The lines without the spaces the left half's cut leaves at their ends.
std::vector<std::string> TrimmedRight(const IPtr<IHolder<TStringList>>& l) {
  auto out = Lines(l);
  // Trailing spaces depend on where the column was cut, not on the entry, so they are dropped
  // before the comparison.
  for (auto& s : out)
    while (!s.empty() && s.back() == ' ') s.pop_back();
  return out;
}

// A page line: left text at column 0, right text at column `at`.
std::string Row(const std::string& left, const std::string& right, size_t at = 40) {
  std::string s = left;
  if (!right.empty()) {
    // Padding to the column puts the right text at exactly that position. A left text longer than
    // the column would be cut by the same call, so the tests keep it shorter.
    s.resize(at, ' ');
    s += right;
  }
  return s;
}

TEST(BookImportPDFText, PagesSplitAtLaterHeadersAndUnwrapLeftHalfThenRightHalf) {
  // The line with "Radio Queen of 2" ends like a page footer and goes out with the footers, which
  // is why the expected list lacks it. The form feeds stand both in front of a header and on lines
  // of their own.
  auto lines = List({"Entertainment Plus Karaoke", "", Row("ABBA", "QUEEN"), Row("    SOS", "    Innuendo"),
                     Row("    Waterloo", ""), Row("", "    Radio Queen of 2"), "       Page 1 of 2",
                     "\fEntertainment Plus Karaoke", Row("BLONDIE", "RUSH"),
                     Row("    Atomic", "    Limelight"), "\f", "       Page 2 of 2", "\f"});
  TVegasLayout layout;
  std::vector<std::string> logged;
  auto out = UnwrapVegasText(
      lines->o(), [&](const UnicodeString& t) { logged.push_back(StringToUTF8(t)); }, &layout);
  // Within a page the whole left half comes before the right half, so a song stays below its own
  // artist: SOS and Waterloo under ABBA, then Innuendo under QUEEN.
  EXPECT_EQ(TrimmedRight(out),
            (std::vector<std::string>{"ABBA", "    SOS", "    Waterloo", "QUEEN", "    Innuendo", "BLONDIE",
                                      "    Atomic", "RUSH", "    Limelight"}));
  // Boundaries are running counts of the lines that are kept: three on the first page, then two
  // more, making 5. Headers, footers and blank lines are not counted.
  EXPECT_EQ(layout.Boundaries, (std::vector<Int64>{3, 5}));
  ASSERT_EQ(layout.Columns.size(), 2u);
  // On the first page the texts after wide gaps start at 4, 40 and 44, so the entry at index 2 is
  // the start of the right half.
  EXPECT_EQ(layout.Columns[0][2], 40);
  EXPECT_EQ(logged.front(), "determine footer key");
  EXPECT_EQ(logged[1], "footkey= of 2");
}

TEST(BookImportPDFText, ATextWithoutHeadersIsOnePageOfAllButTheLastLine) {
  // The last line is left out when there is no header to end the page, so three lines give a
  // boundary of 2 and "LAST" and "LINE" do not appear.
  auto lines = List({Row("ABBA", "CHER"), Row("    SOS", "    Believe"), Row("LAST", "LINE")});
  TVegasLayout layout;
  // The log callback may be null; the layout is still filled in.
  auto out = UnwrapVegasText(lines->o(), nullptr, &layout);
  EXPECT_EQ(layout.Boundaries, (std::vector<Int64>{2}));
  EXPECT_EQ(TrimmedRight(out), (std::vector<std::string>{"ABBA", "    SOS", "CHER", "    Believe"}));
}

TEST(BookImportPDFText, AnEmptyHistogramGivesColumnStartsOfZeroAndTheWholeLinesToTheRightPass) {
  // No line has four spaces in a row, so no column start is found. With the starts at 0 the left
  // half is empty and the right half takes each line whole, which keeps the text instead of losing
  // it.
  auto lines = List({"ABBA", "SOS", "Waterloo", "end"});
  TVegasLayout layout;
  auto out = UnwrapVegasText(lines->o(), nullptr, &layout);
  ASSERT_EQ(layout.Columns.size(), 1u);
  EXPECT_EQ(layout.Columns[0], (std::array<Int64, 4>{0, 0, 0, 0}));
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"ABBA", "SOS", "Waterloo"}));
}

TEST(BookImportPDFText, ColumnStartsCountPositionsAfterFourSpacesLeftmostFirstOnATie) {
  const std::vector<UnicodeString> page = {u"A       B", u"    C   D", u"        E", u"    ", u"     F"};
  // 4: "C" and the end of "    "; 8: "B" and "E" ("D" follows only three spaces); 5: "F".
  EXPECT_EQ(VegasColumnStarts(page.data(), page.size()), (std::array<Int64, 4>{0, 4, 5, 8}));
}

TEST(BookImportPDFText, AWholePDFBeginsWithItsMarkAndEndsWithItsEndMarker) {
  const auto dir = MakeTempDir("pdfcheck");
  const UnicodeString html = UTF8ToString((dir / "a.pdf").string());
  // The message quotes the first 40 characters of the file, which is why it breaks off after
  // "Internal ". This shows what a server sent in place of the book.
  WriteFileAtomic(html, "<!DOCTYPE html><html><body>500 Internal error</body></html>");
  EXPECT_EQ(Raised<ECritical>([&] { CheckWholePDF(html); }),
            "a.pdf is not a PDF file (it begins with \"<!DOCTYPE html><html><body>500 Internal \")");
  const UnicodeString cut = UTF8ToString((dir / "b.pdf").string());
  // This file has the opening mark but no end marker. Its three lines have 9, 21 and 7 bytes, the
  // 37 of the message.
  WriteFileAtomic(cut, "%PDF-1.5\n1 0 obj << >> endobj\nstream\n");
  EXPECT_EQ(Raised<ECritical>([&] { CheckWholePDF(cut); }),
            "b.pdf is cut short: no end-of-file marker after 37 bytes");
  const UnicodeString whole = UTF8ToString((dir / "c.pdf").string());
  // A line break after the end marker is accepted. The content between the two marks is no real
  // document, so the check looks at the ends and not at the structure.
  WriteFileAtomic(whole, "%PDF-1.5\ntrailer\n%%EOF\n");
  EXPECT_NO_THROW(CheckWholePDF(whole));
}

// ---- the catalogue page ----

const std::string kCatalogue =
    "<html><body><a id=\"num\"></a><h1>#</h1>\n"
    "<dl>\n<dt>AC/DC</dt>\n<dd>\nBack In Black [<b>M</b>]<br>\nRock &amp; Roll Ain't Noise Pollution<br>\n"
    "T.N.T. [<b>VR</b>]\n</dd>\n</dl>\n"
    "<dl>\n<dt>Beyonc&#233;</dt>\n<dd>\nHalo<br>\nno break and no end follows\nCrazy In Love\n</dd>\n"
    "<dt>Broken</dt\n</dl>\n"
    "<dl>\n<dt>Cher</dt>\n<dd>\nBelieve\n</dd></dl>\n</body></html>";

TEST(BookImportHTML, TheCatalogueGivesOneListPerDefinitionList) {
  auto lists = InfernalCatalogueLists(UTF8ToString(kCatalogue), nullptr);
  ASSERT_EQ(lists.size(), 3u);
  // The bracketed flags after a title are cut off, but the space before them stays, and the entity
  // for the ampersand is decoded. The last title has no break tag and counts because the closing
  // dd tag is on the next line.
  EXPECT_EQ(Lines(lists[0]),
            (std::vector<std::string>{"AC/DC", "    Back In Black ", "    Rock & Roll Ain't Noise Pollution",
                                      "    T.N.T. "}));
  // The line with neither a break nor a closing dd tag after it is skipped, while "Crazy In Love"
  // is kept as the last song before that tag. The dt entry that is not properly closed adds no
  // artist.
  EXPECT_EQ(Lines(lists[1]), (std::vector<std::string>{"Beyonc\xC3\xA9", "    Halo", "    Crazy In Love"}));
  // "Believe" is on the second-last line of its block: never a last song.
  EXPECT_EQ(Lines(lists[2]), (std::vector<std::string>{"Cher"}));
}

TEST(BookImportHTML, TheCatalogueWithoutListsOrWithoutItsMarkers) {
  // A page that has the start marker but no definition list is an empty catalogue, not an error.
  EXPECT_TRUE(InfernalCatalogueLists(u"<a id=\"num\"></a><h1>#</h1><p>nothing yet</p>", nullptr).empty());
  EXPECT_EQ(Raised<ECritical>([] { InfernalCatalogueLists(u"<dl><dt>A</dt></dl>", nullptr); }),
            "couldn't find start of list");
  // The second list never closes. The whole page is refused, although the first list is complete,
  // so a partial catalogue is never returned.
  EXPECT_EQ(Raised<ECritical>([] {
              InfernalCatalogueLists(u"<a id=\"num\"></a><h1>#</h1><dl>\n<dt>A</dt>\n</dl><dl>\n<dt>B</dt>",
                                     nullptr);
            }),
            "couldn't find END of list");
  EXPECT_EQ(
      RepairInfernalQuotes(UTF8ToString("Don\xC3\x83\xC2\xA2\xC3\xA2\xE2\x80\x9A\xC2\xAC\xC3\x8B\xC5\x93t")),
      u"Don't");
}

// ---- the marker-bounded page ----

const TSongListMarkers kPianioke = {u"What Song Do You Want Tovra to Sing",
                                    u"</article>",
                                    u"<span style=\"color:#fce0ae;\" class=\"has-inline-color\"><strong>",
                                    u"</strong>",
                                    u"><strong>",
                                    u"</strong>"};

// The artist's opening marker ends in the same characters as the song's opening marker. It begins
// earlier in the text, so the name is read as an artist and not as a song.
std::string PianiokeArtist(const std::string& name) {
  return "<p><span style=\"color:#fce0ae;\" class=\"has-inline-color\"><strong>" + name +
         "</strong></span></p>\n";
}
// The song marker starts at the bracket that closes the paragraph tag, so the class in front of it
// means nothing to the importer. The class is there for CollectEntries, which recognises a song by
// it.
std::string PianiokeSong(const std::string& name) {
  return "<p class=\"song\"><strong>" + name + "</strong></p>\n";
}

TEST(BookImportHTML, TheGenericPageReadsArtistsAndSongsBetweenTheMarkers) {
  const std::string page =
      "<p><strong>before the start</strong></p>What Song Do You Want Tovra to Sing<article>" +
      PianiokeArtist("ABBA") + PianiokeSong("SOS") + PianiokeSong("Dancing <em>Queen</em>") +
      PianiokeArtist("Cher") + PianiokeSong("Believe") + "</article>" + PianiokeSong("after the end");
  // Entries before the start marker and after the end marker are left out, and tags inside a name
  // are removed while their text stays.
  EXPECT_EQ(Lines(GenericHTMLToTransList(UTF8ToString(page), kPianioke)),
            (std::vector<std::string>{"ABBA", "  SOS", "  Dancing Queen", "Cher", "  Believe"}));
  struct Case {
    const char* what;
    TSongListMarkers markers;
    const char16_t* page;
    std::vector<std::string> list;
  };
  // The outer markers are not treated alike: a start marker that is not found gives an empty list,
  // while an end marker that is not found leaves the text to its end. An opening marker whose
  // closing marker is empty or missing stops the reading, so entries after it are lost, but those
  // before it are kept. A song that comes before any artist is listed without one.
  const std::vector<Case> cases = {
      {"an opening marker without its closing marker ends the list",
       {u"", u"", u"<h2>", u"</h2>", u"<li>", u"</li>"},
       u"<h2>A</h2><li>a</li><h2>B<li>b</li>",
       {"A", "  a"}},
      {"an empty end marker leaves the whole rest",
       {u"S", u"", u"<h2>", u"</h2>", u"<li>", u"</li>"},
       u"<h2>X</h2>S<h2>A</h2><li>a</li>",
       {"A", "  a"}},
      {"a missing start marker empties the body",
       {u"Nowhere", u"", u"<h2>", u"</h2>", u"<li>", u"</li>"},
       u"<h2>A</h2>",
       {}},
      {"a missing end marker leaves the body",
       {u"", u"STOP", u"<h2>", u"</h2>", u"<li>", u"</li>"},
       u"<h2>A</h2><li>a</li>",
       {"A", "  a"}},
      {"an empty closing marker counts as absent",
       {u"", u"", u"<h2>", u"", u"<li>", u"</li>"},
       u"<li>a</li><h2>A</h2><li>b</li>",
       {"  a"}},
      {"empty opening markers find nothing", {u"", u"", u"", u"</h2>", u"", u"</li>"}, u"<h2>A</h2>", {}},
      {"an opening marker inside double quotes does not count",
       {u"", u"", u"<h2>", u"</h2>", u"<li>", u"</li>"},
       u"<a title=\"<li>x</li>\"><h2>A</h2>",
       {"A"}},
      {"the artist marker wins a tie", {u"", u"", u"<b>", u"</b>", u"<b>", u"</b>"}, u"<b>A</b>", {"A"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(GenericHTMLToTransList(c.page, c.markers)), c.list) << c.what;
}

// The entries libxml2's HTML parser finds in the page: the text of every <strong> inside a span of class
// "has-inline-color" (an artist) or directly inside a paragraph of class "song" (a song).
void CollectEntries(xmlNode* n, std::vector<std::string>& out) {
  // Siblings are walked by the loop and children by recursion after the node itself, so the
  // entries come out in document order, the order in which the importer reads them.
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST "strong") == 0 && n->parent) {
      // A missing attribute gives null, which is read as an empty class. Both this string and the
      // node's text are allocated by libxml2 and belong to the caller, hence the calls to xmlFree.
      xmlChar* cls = xmlGetProp(n->parent, BAD_CAST "class");
      const std::string parentClass = cls ? reinterpret_cast<const char*>(cls) : "";
      xmlFree(cls);
      xmlChar* text = xmlNodeGetContent(n);
      const std::string name = text ? reinterpret_cast<const char*>(text) : "";
      xmlFree(text);
      if (parentClass == "has-inline-color") out.push_back(name);
      // The two spaces match the song lines of the importer, so the two lists can be compared line
      // by line.
      if (parentClass == "song") out.push_back("  " + name);
    }
    CollectEntries(n->children, out);
  }
}

TEST(BookImportHTML, AWellFormedPageGivesTheEntriesLibxml2Finds) {
  std::string page =
      "<!DOCTYPE html><html><head><title>Songs</title></head><body><main>"
      "<p>What Song Do You Want Tovra to Sing</p><article>";
  // Sixty artists have between none and four songs, as the remainder of the number by 5 gives:
  // artist 5 has none, artist 9 has four. That makes 120 songs, and it covers artists that
  // directly follow each other. One artist in seven has an entity in the name.
  for (int a = 0; a < 60; ++a) {
    page += PianiokeArtist("Artist " + std::to_string(a) + (a % 7 == 0 ? " &amp; Friends" : ""));
    for (int s = 0; s < a % 5; ++s)
      page += PianiokeSong("Song " + std::to_string(a) + "." + std::to_string(s));
  }
  page += "</article><footer><p class=\"song\"><strong>not a song</strong></p></footer></main></body></html>";
  // The length is passed, so the text is not searched for its end, and the options silence the
  // parser's messages and forbid network access.
  htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  ASSERT_NE(doc, nullptr);
  std::vector<std::string> want;
  CollectEntries(xmlDocGetRootElement(doc), want);
  // The document can be freed here because CollectEntries copied the names into strings of their
  // own.
  xmlFreeDoc(doc);
  want.pop_back();  // the footer's entry lies after the end marker
  // Names with entities come through as the toolkit's plain text keeps them.
  std::vector<std::string> got = Lines(GenericHTMLToTransList(UTF8ToString(page), kPianioke));
  // The generic reader keeps the entity as it is written, while libxml2 decodes it, so it is
  // decoded here before the comparison.
  for (auto& g : got)
    for (size_t at; (at = g.find("&amp;")) != std::string::npos;) g.replace(at, 5, "&");
  EXPECT_EQ(got, want);
}

// ---- outside bytes and addresses ----

TEST(BookImportText, BytesThatAreNotUTF8AreReadAsWindows1252AndLoggedOnce) {
  std::vector<std::string> logged;
  auto log = [&](const UnicodeString& t) { logged.push_back(StringToUTF8(t)); };
  // Valid UTF-8 after a byte order mark loses the mark and is not logged. The literal is split
  // because the letters after the last escape are hexadecimal digits and would be taken as part of
  // it.
  EXPECT_EQ(SourceBytesToText("\xEF\xBB\xBF"
                              "Caf\xC3\xA9",
                              u"page", log),
            u"Caf\u00E9");
  EXPECT_TRUE(logged.empty());
  // One byte that is not valid UTF-8 makes the whole text Windows-1252: 93 and 94 become curly
  // quotes and 80 the euro sign. The byte 81 has no character there and passes through as the code
  // point of the same value, so no input byte is dropped.
  EXPECT_EQ(SourceBytesToText("Caf\xE9 \x93quoted\x94 \x80 \x81", u"page", log),
            u"Caf\u00E9 \u201Cquoted\u201D \u20AC \u0081");
  // Five bytes had to be converted, but there is one log line for the text.
  EXPECT_EQ(logged, (std::vector<std::string>{"page: not valid UTF-8, read as Windows-1252"}));
}

TEST(BookImportText, AFileIsReadWholeAndAMissingFileOrAFolderRaises) {
  const auto dir = MakeTempDir("bytes");
  // The length is given because the zero byte would otherwise end the string after its first
  // letter. The zero, the lone E9 and the line break have to come back unchanged.
  const std::string bytes("a\0b\xE9\r\n", 6);
  WriteFileAtomic(UTF8ToString((dir / "f.bin").string()), bytes);
  EXPECT_EQ(zp::ReadFileBytes(UTF8ToString((dir / "f.bin").string())), bytes);
  struct TCase {
    const char* Name;
    std::string Error;
  };
  // The empty name yields the folder itself with a trailing separator. That fails with "Cannot
  // read", while the missing file fails with "Cannot open".
  const std::vector<TCase> cases = {
      {"missing.bin", "Cannot open file \"" + (dir / "missing.bin").string() + "\""},
      {"", "Cannot read file \"" + (dir / "").string() + "\""},
  };
  for (const auto& c : cases) {
    std::string raised = "(nothing raised)";
    try {
      zp::ReadFileBytes(UTF8ToString((dir / c.Name).string()));
    } catch (const EStreamError& e) {
      raised = StringToUTF8(e.Message());
    }
    EXPECT_EQ(raised, c.Error) << c.Name;
  }
}

TEST(BookImportText, PasswordValuesAreRedactedInAddresses) {
  // The value is replaced up to the next ampersand, so the parameters around it stay readable in a
  // log line.
  EXPECT_EQ(RedactPasswords(u"http://h/login?Email=a@b&Password=s3cret&x=1"),
            u"http://h/login?Email=a@b&Password=***&x=1");
  // The name is matched in any letter case but written back as it was. A value also ends at the
  // hash sign, and a second password in the same address is replaced too.
  EXPECT_EQ(RedactPasswords(u"http://h/?password=a#f&PASSWORD=b"), u"http://h/?password=***#f&PASSWORD=***");
  EXPECT_EQ(RedactPasswords(u"http://h/plain"), u"http://h/plain");
}

}  // namespace
}  // namespace zp::test
