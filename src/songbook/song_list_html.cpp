// The printable song list: the verified songs of a set of song books as one HTML page for a compact
// printed book. Artists come in alphabetical order with a large letter heading where the initial
// changes; each artist has one line and under it one table row per song, with a narrow cell per book
// whose class is "decor" when the song is in that book. Names, marks and headings are HTML-escaped, so a
// "<" or "&" of an imported name shows as itself.
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/command.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/string_list_routines.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

constexpr const char16_t* kOpen = u"<p style='margin-bottom:0in'>";
constexpr const char16_t* kClose = u"</p>";

UnicodeString Escaped(UnicodeStringView s) {
  UnicodeString r;
  r.reserve(s.size());
  for (char16_t c : s) {
    switch (c) {
      case u'&':
        r += u"&amp;";
        break;
      case u'<':
        r += u"&lt;";
        break;
      case u'>':
        r += u"&gt;";
        break;
      case u'"':
        r += u"&quot;";
        break;
      case u'\'':
        r += u"&#39;";
        break;
      default:
        r.push_back(c);
    }
  }
  return r;
}

UnicodeString Text(TSERowSet* rs, Integer x, Int64 y) {
  const Variant v = rs->GetValues(x, y);
  return v.IsNull() ? UnicodeString() : v.AsString();
}

}  // namespace

IPtr<IHolder<TStringList>> TzpVospaBase::GetHTMLListOfSongs(const UnicodeString& marks,
                                                            const std::vector<Int64>& bookIDs,
                                                            const UnicodeString& prefix,
                                                            const UnicodeString& search) {
  return GetHTMLListOfSongs(marks, bookIDs, prefix, std::vector<UnicodeString>{prefix}, search);
}

IPtr<IHolder<TStringList>> TzpVospaBase::GetHTMLListOfSongs(const UnicodeString& marksIn,
                                                            const std::vector<Int64>& bookIDs,
                                                            const UnicodeString& heading,
                                                            const std::vector<UnicodeString>& prefixes,
                                                            const UnicodeString& search) {
  if (bookIDs.empty()) throw ECritical(u"GetHTMLListOfSongs: no song book given");
  if (prefixes.empty()) throw ECritical(u"GetHTMLListOfSongs: no artist prefix given");
  const UnicodeString marks = marksIn.empty() ? UnicodeString(u" ") : marksIn;
  SetCommandStatus(u"Generate HTML List of Songs");

  UnicodeString books, names;
  for (Int64 id : bookIDs) books += (books.empty() ? u"" : u",") + IntToStr(id);
  for (const UnicodeString& p : prefixes)
    names += (names.empty() ? u"" : u" or ") + UnicodeString(u"a.name like ") + gvs(Variant(p + u"%"));
  UnicodeString sql =
      u"select distinct a.name as artistname, s.name as songname, s.songid as songid, bs.bookid as bookid "
      u"from booksong bs join song s on s.songid=bs.songid join artist a on a.artistid=s.artistid where "
      u"bs.bookid in (" +
      books + u") and a.verified=1 and s.verified=1 and (" + names + u")";
  if (!search.empty()) {
    const UnicodeString like = gvs(Variant(u"%" + search + u"%"));
    sql += u" and (a.name like " + like + u" or s.name like " + like + u")";
  }
  sql += u" order by artistname, songname, songid, bookid";
  IPtr<IHolder<TSERowSet>> rows = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(sql);
  TSERowSet* rs = rows->o();

  TStringList* out = nullptr;
  IPtr<IHolder<TStringList>> h = NewStringListH(out);
  for (const char16_t* line :
       {u"<html>", u"<style>", u"h3 { font-size: 22pt; font-family: 'arial, helvetica'; }",
        u"h1 { font-size: 6pt; font-family: 'arial, helvetica'; }",
        u"table { font-size: 6pt; font-family: 'arial, helvetica'; }",
        u".decor { font-size: 3pt; font-family: 'arial, helvetica'; }",
        u".artist { font-size: 3pt; font-family: 'arial, helvetica'; }",
        u".song { font-size: 3pt; font-family: 'arial, helvetica'; }", u"</style>", u"<table>"})
    out->Add(line);

  const Int64 n = rs->GetRowCount();
  const Integer artistCol = rs->IndexOfField(u"artistname"), songCol = rs->IndexOfField(u"songname"),
                bookCol = rs->IndexOfField(u"bookid");
  const UnicodeString span = IntToStr(static_cast<Int64>(bookIDs.size()) + 1);
  // Positions of the book ids that have a mark: the last matching position wins.
  const size_t marked = std::min(marks.size(), bookIDs.size());
  UnicodeString lastArtist, lastSong;
  NativeInt firstMarkCell = 0;
  for (Int64 y = 0; y < n; ++y) {
    SetCommandProgress(y, n);
    const UnicodeString artist = Text(rs, artistCol, y), song = Text(rs, songCol, y);
    const bool newArtist = y == 0 || artist != lastArtist;
    if (newArtist) {
      const UnicodeString initial = artist.substr(0, 1), lastInitial = lastArtist.substr(0, 1);
      if (y == 0 || !SameText(initial, lastInitial)) {
        out->Add(u"</table>");
        out->Add(u"<h3>" + Escaped(heading.empty() ? UpperCase(initial) : heading) + u"</h3>");
        out->Add(u"<table>");
      }
      out->Add(u"<tr><td colspan = " + span + u">" + kOpen + u"<b>" + Escaped(artist) + u"</b>" + kClose +
               u"</td></tr>");
    }
    if (newArtist || song != lastSong) {
      out->Add(u"<tr>");
      firstMarkCell = out->GetCount();
      for (char16_t c : marks)
        out->Add(UnicodeString(u"<td style=\"width:1%;\">") + kOpen + Escaped(UnicodeString(1, c)) + kClose +
                 u"</td>");
      out->Add(UnicodeString(u"<td style=\"width:100%;\">") + kOpen + Escaped(song) + kClose + u"</td>");
      out->Add(u"</tr>");
    }
    const Variant book = rs->GetValues(bookCol, y);
    Int64 j = -1;
    for (size_t k = 0; k < marked; ++k)
      if (!book.IsNull() && bookIDs[k] == book.AsInt64()) j = static_cast<Int64>(k);
    if (j >= 0)
      out->SetStrings(firstMarkCell + static_cast<NativeInt>(j),
                      UnicodeString(u"<td style=\"width:1%;\" class=\"decor\">") + kOpen +
                          Escaped(UnicodeString(1, marks[static_cast<size_t>(j)])) + kClose + u"</td>");
    lastArtist = artist;
    lastSong = song;
  }
  out->Add(u"</table>");
  out->Add(u"</html>");
  return h;
}

}  // namespace zp
