// Applying corrections to the catalogue: the rows a correction's pattern selects are only candidates,
// FixName decides each row's new name, every candidate is read before the first change, and each
// change goes through the merge routines (rename, move or merge).
#include <algorithm>
#include <map>
#include <set>

#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_list.h"
#include "foundation/strings/string_parse.h"
#include "songbook/curation/curation_sql.h"
#include "songbook/matching/name_fixing.h"
#include "songbook/quandrel.h"

namespace zp {

using curation::Dtf;
using curation::I;
using curation::Int;
using curation::S;
using curation::Text;

namespace {

bool Is(const UnicodeString& kind, std::initializer_list<const char16_t*> kinds) {
  for (const char16_t* k : kinds)
    if (kind == k) return true;
  return false;
}

struct TChange {
  Int64 artistid = 0, id = 0;
  UnicodeString from, to;
};

}  // namespace

void TzpVospaBase::ApplyCorrection(const UnicodeString& kind, const UnicodeString& fixin,
                                   const UnicodeString& fixout, bool leftWild, bool rightWild,
                                   Int64 artistid) {
  const UnicodeString pattern =
      UnicodeString(leftWild ? u"%" : u"") + fixin + UnicodeString(rightWild ? u"%" : u"");
  const UnicodeString line = cEnc(fixin) + u"-->>>>>>>--" + cEnc(fixout);
  if (Is(kind, {u"song", u"song_auto", u"song_auto_auto"})) {
    Log(line);
    try {
      UnicodeString q = u"select * from song where name like " + S(pattern);
      Log(cEnc(q));
      if (artistid != 0) q += u" and artistid=" + I(artistid);
      std::vector<TChange> changes;
      {
        IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(q);
        TSERowSet* rs = h->o();
        for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
          const UnicodeString name = Text(rs->GetValuesByFieldName(u"name", y));
          const UnicodeString fixed = FixName(name, fixin, fixout, leftWild, rightWild);
          if (fixed != name)
            changes.push_back({Int(rs->GetValuesByFieldName(u"artistid", y)),
                               Int(rs->GetValuesByFieldName(u"songid", y)), name, fixed});
        }
      }
      for (const TChange& c : changes) {
        Log(cEnc(c.from) + u" -> " + cEnc(c.to));
        MergeOrRenameSong(c.artistid, c.id, c.to, -1);
      }
    } catch (const Exception& e) {
      Log(u"ApplyCorrection song auto error: " + e.Message());
    }
    return;
  }
  if (Is(kind, {u"song_change_artist", u"song_change_artist_auto"})) {
    const size_t at = fixin.find(u"::::");
    const UnicodeString song = at == UnicodeString::npos ? fixin : fixin.substr(0, at);
    const UnicodeString artist = at == UnicodeString::npos ? UnicodeString() : fixin.substr(at + 4);
    IPtr<IHolder<TStringList>> artists = ParseStringH(fixout, u'|');
    IPtr<IHolder<TSERowSet>> h =
        NeedRWH(nrBookBuilding, 20)
            ->o()
            ->ReadQueryH(
                u"select a.artistid as artistid,s.songid as songid from artist a join song s on "
                u"s.artistid=a.artistid where a.name=" +
                S(artist) + u" and s.name=" + S(song));
    TSERowSet* rs = h->o();
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      const Int64 songid = Int(rs->GetValuesByFieldName(u"songid", y));
      for (NativeInt i = 0; i < artists->o()->GetCount(); ++i) {
        const Int64 id = FindOrAddArtist((*artists->o())[i], u"");
        if (id < 0) continue;
        if (i == 0) ChangeArtistIDOfSong(songid, id);
        AddFeaturedArtist(songid, id, static_cast<Int64>(i), u"ft", false);
      }
    }
    return;
  }
  if (Is(kind, {u"artist", u"artist_auto", u"artist_auto_auto"})) {
    if (fixin.empty()) return;
    Log(line);
    const UnicodeString q = artistid > 0 ? u"select * from artist where artistid=" + I(artistid)
                                         : u"select * from artist where name like " + S(pattern);
    std::vector<TChange> changes;
    {
      IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(q);
      TSERowSet* rs = h->o();
      for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
        const UnicodeString name = Text(rs->GetValuesByFieldName(u"name", y));
        const UnicodeString fixed = FixName(name, fixin, fixout, leftWild, rightWild);
        if (fixed != name) changes.push_back({Int(rs->GetValuesByFieldName(u"artistid", y)), 0, name, fixed});
      }
    }
    for (const TChange& c : changes) {
      Log(cEnc(c.from) + u" -> " + cEnc(c.to));
      MergeOrRenameArtist(c.artistid, c.to);
      ProcessDeferredSongDeletes();
    }
    return;
  }
  if (kind == u"artist_is_song_of") {
    // The song keeps the title without the pattern's wildcards.
    UnicodeString title;
    for (char16_t ch : fixin)
      if (ch != u'%') title += ch;
    const std::vector<Int64> reals = curation::IdsOf(
        NeedRWH(nrBookBuilding, 20)->o(), u"select artistid from artist where name = " + S(fixout));
    for (Int64 real : reals) {
      Log(line);
      const UnicodeString q =
          u"select a.name as name, s.artistid as artistid, s.songid as songid from song s join artist a on "
          u"(s.artistid=a.artistid) where a.name like " +
          S(pattern);
      Log(cEnc(q));
      std::vector<TChange> songs;
      {
        IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(q);
        TSERowSet* rs = h->o();
        for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
          const Int64 a = Int(rs->GetValuesByFieldName(u"artistid", y));
          // The named artist's own songs are not songs of a false artist.
          if (a != real) songs.push_back({a, Int(rs->GetValuesByFieldName(u"songid", y)), {}, {}});
        }
      }
      std::set<Int64> falseArtists;
      for (const TChange& s : songs) {
        MergeOrRenameSong(s.artistid, s.id, title, real);
        falseArtists.insert(s.artistid);
      }
      for (Int64 a : falseArtists)
        if (NeedRWH(nrBookBuilding, 20)
                ->o()
                ->FunctionQuery(u"select count(*) from song where artistid=" + I(a), Int64(0)) == 0)
          DeleteArtistCascade(a);
    }
  }
}

void TzpVospaBase::ApplyCorrections(bool) {
  IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)
                                   ->o()
                                   ->ReadQueryH(u"select * from correction where  approved=1 order by dtf");
  TSERowSet* rs = h->o();
  for (Int64 y = 0; y < rs->GetRowCount(); ++y)
    ApplyCorrection(
        Text(rs->GetValuesByFieldName(u"tbl", y)), Text(rs->GetValuesByFieldName(u"fixin", y)),
        Text(rs->GetValuesByFieldName(u"fixout", y)), Int(rs->GetValuesByFieldName(u"leftwild", y)) != 0,
        Int(rs->GetValuesByFieldName(u"rightwild", y)) != 0, Int(rs->GetValuesByFieldName(u"artistid", y)));
}

void TzpVospaBase::ApplyCorrections(Int64 artistid, bool) {
  IPtr<IHolder<TSERowSet>> rec = GetArtistRec(artistid);
  if (rec->o()->GetRowCount() == 0) return;
  const UnicodeString name = Text(rec->o()->GetValuesByFieldName(u"name", 0));
  const UnicodeString corrected = GetCorrectedArtist(name);
  if (corrected == name) return;
  zp::Log(corrected);
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteBehind(u"update artist set dtf=" + Dtf(*this) + u",name=" + S(corrected) + u" where artistid=" +
                        I(artistid),
                    false);
}

std::vector<UnicodeString> TzpQuandrel::TraceBackArtistCorrections(const UnicodeString& name) {
  std::vector<UnicodeString> result;
  std::set<UnicodeString> seen{name};
  std::vector<UnicodeString> todo{name};
  for (size_t next = 0; next < todo.size(); ++next) {
    IPtr<IHolder<TSERowSet>> h =
        NeedRWH(nrBookBuilding, 20)
            ->o()
            ->ReadQueryH(u"select fixin from correction where fixout=" + S(todo[next]) +
                         u" and tbl in ('artist','artist_auto') order by dtf, cid");
    TSERowSet* rs = h->o();
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      const UnicodeString earlier = Text(rs->GetValues(0, y));
      if (!seen.insert(earlier).second) continue;
      result.push_back(earlier);
      todo.push_back(earlier);
    }
  }
  return result;
}

void TzpQuandrel::BuildAltNamesFromCorrection() {
  TDBHolder c = NeedRWH(nrBookBuilding, 20);
  // Earlier spellings by the spelling they were corrected into.
  std::map<UnicodeString, std::vector<UnicodeString>> earlier;
  {
    IPtr<IHolder<TSERowSet>> h = c->o()->ReadQueryH(
        u"select fixin, fixout from correction where approved=1 and tbl in ('artist','artist_auto') order by "
        u"dtf, "
        u"cid");
    for (Int64 y = 0; y < h->o()->GetRowCount(); ++y)
      earlier[Text(h->o()->GetValues(1, y))].push_back(Text(h->o()->GetValues(0, y)));
  }
  if (earlier.empty()) return;
  std::set<std::pair<Int64, UnicodeString>> have;
  {
    IPtr<IHolder<TSERowSet>> h =
        c->o()->ReadQueryH(u"select artistid, aname from altname where correction=1");
    for (Int64 y = 0; y < h->o()->GetRowCount(); ++y)
      have.insert({Int(h->o()->GetValues(0, y)), Text(h->o()->GetValues(1, y))});
  }
  IPtr<IHolder<TSERowSet>> artists = c->o()->ReadQueryH(u"select artistid, name from artist order by name");
  std::vector<UnicodeString> rows;
  const auto flush = [&] {
    if (rows.empty()) return;
    UnicodeString values;
    for (size_t i = 0; i < rows.size(); ++i) values += (i ? u"," : u"") + rows[i];
    c->o()->WriteQuery(u"insert into altname values " + values);
    rows.clear();
  };
  for (Int64 y = 0; y < artists->o()->GetRowCount(); ++y) {
    const Int64 id = Int(artists->o()->GetValues(0, y));
    const UnicodeString name = Text(artists->o()->GetValues(1, y));
    if (!earlier.count(name)) continue;
    // The chain traced back, each spelling once (a loop of corrections ends).
    std::vector<UnicodeString> todo{name};
    std::set<UnicodeString> seen{name};
    for (size_t next = 0; next < todo.size(); ++next) {
      const auto it = earlier.find(todo[next]);
      if (it == earlier.end()) continue;
      for (const UnicodeString& e : it->second) {
        if (!seen.insert(e).second) continue;
        todo.push_back(e);
        if (!have.insert({id, e}).second) continue;
        rows.push_back(u"(" + chKeys(id) + u"," + I(id) + u"," + I(id) + u"," + S(e) + u",1,1)");
        if (static_cast<Int64>(rows.size()) == CurationBatch) flush();
      }
    }
  }
  flush();
}

void TzpQuandrel::TestCorrections() {
  const UnicodeString bad = u"Somebody\u00C3\u00A2\u00E2\u201A\u00AC\u00CB\u0153s Been Sleeping";
  const UnicodeString q = u"select * from song where name = " + S(bad);
  Log(cEnc(q));
  IPtr<IHolder<TSERowSet>> h = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(q);
  for (Int64 y = 0; y < h->o()->GetRowCount(); ++y) {
    const UnicodeString name = Text(h->o()->GetValuesByFieldName(u"name", y));
    Log(cEnc(name) + u" -> " + cEnc(FixName(name, bad, u"Somebody's Been Sleeping", false, false)));
  }
  Log(u"fin");
}

}  // namespace zp
