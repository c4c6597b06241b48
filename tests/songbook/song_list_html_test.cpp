// The printable song list over generated books: the letter headings, the artist lines, one song row per
// song with a mark cell per book ("decor" where the song is in that book), the search and prefix
// filters, HTML escaping of names and marks, and the errors for a call without books or prefixes.
#include <gtest/gtest.h>

#include "service_fixture.h"

namespace zp::test {
namespace {

const std::string kOpen = "<p style='margin-bottom:0in'>";

class SongListHtml : public ServiceFixture {
 protected:
  // A verified artist (made once) with a verified song in the books.
  void Add(Int64 artistid, const std::string& artist, Int64 songid, const std::string& song,
           const std::vector<Int64>& books, int verified = 1) {
    MasterLink.Execute("INSERT IGNORE INTO artist (artistid, name, verified) VALUES (" +
                       std::to_string(artistid) + ", " + MasterLink.Literal(artist) + ", 1)");
    MasterLink.Execute("INSERT INTO song (songid, artistid, name, verified) VALUES (" +
                       std::to_string(songid) + ", " + std::to_string(artistid) + ", " +
                       MasterLink.Literal(song) + ", " + std::to_string(verified) + ")");
    for (Int64 b : books)
      MasterLink.Execute("INSERT INTO booksong (bookid, songid) VALUES (" + std::to_string(Book(b)) + ", " +
                         std::to_string(songid) + ")");
  }
  // The lines after the fixed head (the style block and the first "<table>").
  static std::vector<std::string> Body(const IPtr<IHolder<TStringList>>& page) {
    std::vector<std::string> out;
    for (NativeInt i = 10; i < page->o()->GetCount(); ++i)
      out.push_back(StringToUTF8(page->o()->GetStrings(i)));
    return out;
  }
  static std::string Cell(const std::string& mark, bool decor) {
    return std::string("<td style=\"width:1%;\"") + (decor ? " class=\"decor\"" : "") + ">" + kOpen + mark +
           "</p></td>";
  }
  static std::string SongCell(const std::string& song) {
    return "<td style=\"width:100%;\">" + kOpen + song + "</p></td>";
  }
  static std::string ArtistLine(const std::string& artist, int span) {
    return "<tr><td colspan = " + std::to_string(span) + ">" + kOpen + "<b>" + artist + "</b></p></td></tr>";
  }
};

TEST_F(SongListHtml, HeadingsArtistLinesAndTheDecorCellsOfThreeBooks) {
  Add(780001, "ABBA", 780101, "Waterloo", {780901, 780903});
  Add(780002, "abba tribute", 780102, "Waterloo", {780902});
  Add(780003, "Blur", 780103, "Song 2", {780901});
  Add(780003, "Blur", 780104, "Unverified", {780901}, 0);
  Add(780004, "Reror", 780105, "Other Book Song", {780999});
  auto page = Q->GetHTMLListOfSongs(u"ABC", {780901, 780902, 780903}, u"", {u"ABBA", u"Blur", u"Reror"}, u"");
  EXPECT_EQ(StringToUTF8(page->o()->GetStrings(0)), "<html>");
  EXPECT_EQ(StringToUTF8(page->o()->GetStrings(9)), "<table>");
  const std::vector<std::string> expected = {
      "</table>", "<h3>A</h3>", "<table>", ArtistLine("ABBA", 4), "<tr>", Cell("A", true), Cell("B", false),
      Cell("C", true), SongCell("Waterloo"), "</tr>",
      // The same initial in another case: no heading.
      ArtistLine("abba tribute", 4), "<tr>", Cell("A", false), Cell("B", true), Cell("C", false),
      SongCell("Waterloo"), "</tr>", "</table>", "<h3>B</h3>", "<table>", ArtistLine("Blur", 4), "<tr>",
      Cell("A", true), Cell("B", false), Cell("C", false), SongCell("Song 2"), "</tr>", "</table>",
      "</html>"};
  EXPECT_EQ(Body(page), expected);
}

TEST_F(SongListHtml, EmptyMarksTheHeadingTextTheSearchAndEscaping) {
  Add(781001, "Rock & <Roll>", 781101, "Shared Name", {781901});
  Add(781002, "Rock Two", 781102, "Shared Name", {781901});
  Add(781002, "Rock Two", 781103, "Lonely <b>", {781901});
  // Empty marks: one cell holding a space; the one-prefix form shows its prefix in every heading.
  auto page = Q->GetHTMLListOfSongs(u"", {781901}, u"Rock", u"");
  const std::vector<std::string> expected = {
      "</table>", "<h3>Rock</h3>", "<table>", ArtistLine("Rock &amp; &lt;Roll&gt;", 2), "<tr>",
      Cell(" ", true), SongCell("Shared Name"), "</tr>",
      // The next artist's first song has the last one's name: a row of its own.
      ArtistLine("Rock Two", 2), "<tr>", Cell(" ", true), SongCell("Lonely &lt;b&gt;"), "</tr>", "<tr>",
      Cell(" ", true), SongCell("Shared Name"), "</tr>", "</table>", "</html>"};
  EXPECT_EQ(Body(page), expected);

  // A search text in a song name but not in the artist's lists the song under its artist; a mark is
  // escaped too.
  auto found = Q->GetHTMLListOfSongs(u"<", {781901}, u"", {u"Rock"}, u"lonely");
  const std::vector<std::string> only = {"</table>",
                                         "<h3>R</h3>",
                                         "<table>",
                                         ArtistLine("Rock Two", 2),
                                         "<tr>",
                                         Cell("&lt;", true),
                                         SongCell("Lonely &lt;b&gt;"),
                                         "</tr>",
                                         "</table>",
                                         "</html>"};
  EXPECT_EQ(Body(found), only);
  // A prefix holding a quote is a literal: nothing matches, and the page is empty.
  auto none = Q->GetHTMLListOfSongs(u"", {781901}, u"", {u"Rock' or '1'='1"}, u"");
  EXPECT_EQ(Body(none), (std::vector<std::string>{"</table>", "</html>"}));
}

TEST_F(SongListHtml, NoBooksOrNoPrefixesRaise) {
  EXPECT_NE(MessageOf([&] { Q->GetHTMLListOfSongs(u"A", {}, u"", {u"A"}, u""); }), u"<no exception>");
  EXPECT_NE(MessageOf([&] { Q->GetHTMLListOfSongs(u"A", {1}, u"", {}, u""); }), u"<no exception>");
}

}  // namespace
}  // namespace zp::test
