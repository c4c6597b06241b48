// Repairs of catalogue entries whose artist and title are the wrong way round or equal: one song turned
// round into its book's raw entries, the bulk scrub that moves a reversed song under the verified artist
// named like its title, the bulk delete of songs named like their artists, and two artist-name rewrites.
// Songs are deleted through the song cascade, so nothing is left naming them; names that may be both an
// artist and a song (ArtAndSongSameAllowed) are kept.
#include "songbook/matching/swap_repairs.h"

#include <functional>

#include "data/rowset/row_set.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_list.h"
#include "data/rowset/sql_literals.h"
#include "foundation/strings/conversions.h"
#include "songbook/matching/matching_sql.h"
#include "songbook/vospa_base.h"

namespace zp {

using matching::I;
using matching::Int;
using matching::S;
using matching::Text;

UnicodeString quandrel::QuickReverse(const UnicodeString& aname, bool) {
  return aname;
}

UnicodeString TzpVospaBase::QuickComma(const UnicodeString& name) {
  return name;
}

void TzpVospaBase::ApplyArtAndSongReversal(Int64 songid) {
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(
              u"select bookid,s.songid, s.name as songname, a.name as artistname from artist a join song s "
              u"on "
              u"(a.artistid=s.artistid) join booksong bs on (bs.songid=s.songid) where s.songid=" +
              I(songid) + u" limit 1");
  TSERowSet* rs = rows->o();
  if (rs->GetRowCount() == 0) return;
  TOwned<TStringList> list(New<TStringList>());
  list->Add(Text(rs->GetValuesByFieldName(u"songname", 0)));
  list->Add(u"  " + Text(rs->GetValuesByFieldName(u"artistname", 0)));
  PushTransFileToRawBook(list.get(), Int(rs->GetValuesByFieldName(u"bookid", 0)));
  DeleteSongCascade(songid);
}

void TzpVospaBase::QuickArtAndSongReverseByID(Int64 songid, bool applynow) {
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(
              u"select s.songid, s.name as songname, a.name as artistname from artist a join song s on "
              u"(a.artistid=s.artistid) where s.songid=" +
              I(songid) + u" limit 1");
  TSERowSet* rs = rows->o();
  if (rs->GetRowCount() == 0) return;
  SubmitCorrection(0, u"song_art_reverse", Text(rs->GetValuesByFieldName(u"artistname", 0)),
                   Text(rs->GetValuesByFieldName(u"songname", 0)), false, false,
                   static_cast<Byte>(cfApproved | cfAuto));
  if (applynow) ApplyArtAndSongReversal(songid);
}

namespace {

// The artist's name, its rewrite submitted as an automatic correction (not approved) and, with applynow,
// made; empty for an unknown artist.
UnicodeString RewriteArtistName(TzpVospaBase& z, Int64 aid, bool applynow,
                                const std::function<UnicodeString(const UnicodeString&)>& rewrite) {
  const UnicodeString name =
      z.NeedRWH(nrBookBuilding, 20)
          ->o()
          ->FunctionQuery(u"select name from artist where artistid=" + I(aid) + u" limit 1", UnicodeString());
  if (name.empty()) return UnicodeString();
  const UnicodeString renamed = rewrite(name);
  // Automatic, not approved, not applied: kind "artist_auto".
  z.SubmitCorrection(0, u"artist", name, renamed, false, false, static_cast<Byte>(cfAuto));
  if (applynow) z.MergeOrRenameArtist(aid, renamed);
  return renamed;
}

}  // namespace

UnicodeString TzpVospaBase::QuickReverseByID(Int64 aid, bool applynow) {
  return RewriteArtistName(*this, aid, applynow,
                           [](const UnicodeString& n) { return quandrel::QuickReverse(n, false); });
}

UnicodeString TzpVospaBase::QuickCommaByID(Int64 aid, bool applynow) {
  return RewriteArtistName(*this, aid, applynow, [](const UnicodeString& n) {
    const size_t at = n.find(u' ');
    return at == UnicodeString::npos ? n : n.substr(0, at) + u", " + n.substr(at + 1);
  });
}

void TzpVospaBase::ScrubSongsWhereArtAndSongReversed() {
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(
              u"select a.artistid as aid, s.songid as sid, a.name as artist, s.name as song from song s join "
              u"artist a on s.artistid=a.artistid where s.verified=0 and a.verified=0");
  TSERowSet* rs = rows->o();
  rs->IterateMT(1, 64,
                [&](Int64 y) {
                  const UnicodeString artist = Text(rs->GetValuesByFieldName(u"artist", y));
                  const UnicodeString song = Text(rs->GetValuesByFieldName(u"song", y));
                  if (!ArtAndSongSwapped(artist, song)) return;
                  // The title names the artist as it stands: "%" and "_" in it are characters, not wildcards.
                  const Int64 id = NeedRWH(nrBookBuilding, 20)
                                       ->o()
                                       ->FunctionQuery(u"select artistid from artist where (name) = (" +
                                                           S(song) + u") and verified=1",
                                                       Int64(0));
                  if (id <= 0) return;
                  Log(u"SWAPPING!" + cEnc(artist) + u" - " + cEnc(song));
                  RefileSongUnderNewArtist(Int(rs->GetValuesByFieldName(u"sid", y)), id, artist);
                },
                {fxRaiseExceptions, fxNoCPUExpense, fxLimit64Threads});
}

void TzpVospaBase::FixRecordsWhereArtAndSongSame() {
  // The names that may be both an artist and a song keep their filings and songs.
  UnicodeString allowed;
  if (AllowedArtAndSongSame)
    for (NativeInt i = 0; i < AllowedArtAndSongSame->o()->GetCount(); ++i)
      allowed += (i ? u"," : u"") + S(AllowedArtAndSongSame->o()->GetStrings(i));
  MyMutate(u"delete from filings where artist=song" +
           (allowed.empty() ? UnicodeString() : u" and artist not in (" + allowed + u")"));
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(
              u"select s.songid as songid, s.name as name from song s join artist a on s.artistid=a.artistid "
              u"where s.name=a.name");
  TSERowSet* rs = rows->o();
  std::vector<Int64> batch;
  const auto flush = [&] {
    if (batch.empty()) return;
    {
      TDBHolder c = NeedRWH(nrBookBuilding, 20);
      c->o()->Transact([&] {
        for (Int64 id : batch) DeleteSongCascadeOn(c->o(), id);
      });
    }
    MirrorSongsToColumnStore(batch);
    batch.clear();
  };
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    if (ArtAndSongSameAllowed(Text(rs->GetValuesByFieldName(u"name", y)))) continue;
    batch.push_back(Int(rs->GetValuesByFieldName(u"songid", y)));
    if (static_cast<Int64>(batch.size()) >= CurationBatch) flush();
  }
  flush();
}

}  // namespace zp
