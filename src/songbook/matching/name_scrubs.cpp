// Bulk scrubs of artist and song names: a leading "The " or "A " moved behind the name and bracketed
// parts of artist names dropped, each submitted as an automatic correction for review; songs titled as
// their own artist moved to the artist the books file that title under; artists whose names list
// several artists with "|" split into them.
#include "data/backend/song_names.h"
#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/string_list.h"
#include "foundation/strings/string_list_routines.h"
#include "foundation/strings/string_parse.h"
#include "songbook/matching/matching_sql.h"

namespace zp {

using matching::Dtf;
using matching::I;
using matching::Int;
using matching::S;
using matching::Text;

namespace {

UnicodeString TrimBlanks(const UnicodeString& s) {
  return Trim(s);
}

bool StartsWithLower(const UnicodeString& s, UnicodeStringView prefix) {
  return s.size() >= prefix.size() && LowerCase(UnicodeStringView(s).substr(0, prefix.size())) == prefix;
}

// The article of length len moved behind the name: at the first separator sep the rest follows the
// article's suffix, else the suffix ends the name.
UnicodeString MoveArticle(const UnicodeString& s, size_t len, const UnicodeString& suffix,
                          const UnicodeString& sep, const UnicodeString& joint) {
  const size_t at = s.find(sep);
  if (at == UnicodeString::npos) return TrimBlanks(s.substr(len)) + suffix;
  return TrimBlanks(s.substr(len, at >= len ? at - len : 0)) + suffix + joint + s.substr(at + sep.size());
}

}  // namespace

std::vector<std::pair<UnicodeString, bool>> TzpVospaBase::ArtistNameScrubs(const UnicodeString& name) {
  // The brute-force clean tells whether the name carries version marks (the approval of two rules); the
  // article rules look at the name as read, as that clean moves a leading article itself.
  const bool changed = CorrectSongNameBruteForce(name) != name;
  UnicodeString s = name;
  if (const size_t p = s.find(u'('); p != UnicodeString::npos) s = s.substr(0, p);
  if (StartsWithLower(s, u"the ")) return {{MoveArticle(s, 4, u", The", u" & ", u" & "), false}};
  if (StartsWithLower(s, u"a ")) return {{MoveArticle(s, 2, u", A", u" & ", u" & "), changed}};
  const size_t open = name.find(u'(');
  if (open == UnicodeString::npos) return {};
  const UnicodeString left = name.substr(0, open), right = name.substr(open + 1);
  const size_t close = right.rfind(u')');
  const UnicodeString fixed =
      close == UnicodeString::npos ? left : TrimBlanks(left) + u" " + TrimBlanks(right.substr(close + 1));
  return {{TrimBlanks(fixed), changed}};
}

std::vector<UnicodeString> TzpVospaBase::SongNameScrubs(const UnicodeString& title) {
  std::vector<UnicodeString> out;
  if (StartsWithLower(title, u"the ")) out.push_back(MoveArticle(title, 4, u", The", u"(", u" ("));
  if (StartsWithLower(title, u"a ")) out.push_back(MoveArticle(title, 2, u", A", u"(", u" ("));
  return out;
}

void TzpVospaBase::ScrubArtistNamesBruteForce() {
  IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select name from artist");
  TSERowSet* rs = h->o();
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    const UnicodeString name = Text(rs->GetValues(0, y));
    // Stored as automatic artist corrections of no artist, approved where the rule says so.
    for (const auto& [fixout, approved] : ArtistNameScrubs(name))
      SubmitCorrection(0, u"artist", name, fixout, false, false,
                       static_cast<Byte>(cfAuto | (approved ? cfApproved : 0)));
  }
}

void TzpVospaBase::ScrubSongNamesBruteForce() {
  IPtr<IHolder<TSERowSet>> h =
      NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select name,artistid from song");
  TSERowSet* rs = h->o();
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    const UnicodeString title = Text(rs->GetValues(0, y));
    for (const UnicodeString& fixout : SongNameScrubs(title))
      SubmitSongCorrection(Int(rs->GetValues(1, y)), title, fixout, cfAuto);
  }
}

void TzpVospaBase::ScrubSongsWithUnknownArtists() {
  IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)
                                   ->o()
                                   ->ReadQueryH(
                                       u"select s.name as songname, a.name as artistname, s.songid as "
                                       u"songid from song s join artist a on a.artistid=s.artistid "
                                       u"where s.name=a.name");
  TSERowSet* rs = h->o();
  // A failing row ends the pass with its error, as every other failure of these scrubs does.
  rs->IterateMT(1, 64,
                [&](Int64 y) {
                  const UnicodeString title = Text(rs->GetValuesByFieldName(u"songname", y));
                  const UnicodeString guess = SuggestArtistForUnknownSong(title, UnicodeString());
                  if (guess == title) return;
                  Log(u"unknown REFILE: " + title + u"   >>>>  " + guess);
                  const Int64 artistid =
                      NeedRWH(nrBookBuilding, 20)
                          ->o()
                          ->FunctionQuery(u"select artistid from artist where name = " + S(guess), Int64(0));
                  if (artistid > 0)
                    MyMutate(u"update song set  dtf=" + Dtf(*this) + u",artistid=" + I(artistid) +
                             u" where songid=" + I(Int(rs->GetValuesByFieldName(u"songid", y))));
                },
                {fxRaiseExceptions});
  ProcessDeferredSongDeletes();
}

void TzpVospaBase::ScrubSplitArtistsPiped() {
  IPtr<IHolder<TSERowSet>> h =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(u"select * from artist where verified=0 and name like '%|%' order by name");
  TSERowSet* rs = h->o();
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    IPtr<IHolder<TStringList>> parts = ParseStringH(Text(rs->GetValuesByFieldName(u"name", y)), u'|');
    MergeArtistSplit(Int(rs->GetValuesByFieldName(u"artistid", y)), StringListToArray(parts->o()));
  }
}

}  // namespace zp
