// The singer's queue of request slips, the song flags of karaoke files and the performer object's paper
// users and slips. Every value enters SQL text through gvs.
#include "data/backend/tarn_slips.h"

#include <sodium.h>

#include <set>

#include "data/backend/tarn_login.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}

// A typed slip text: empty for a null, blanks and control characters trimmed, "unverified" as empty.
UnicodeString SlipText(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return u"";
  UnicodeString s = Trim(v.AsString());
  if (SameText(s, u"unverified")) s.clear();
  return s;
}

Int64 SlipIDAt(TSERowSet* rows, Int64 y) {
  return rows->GetValuesByFieldName(u"slipid", y).AsInt64();
}

}  // namespace

// Returns the user's slips that are not yet performed, in queue order. The slips and the song
// names are read over different connections, so the first query only reserves empty artistname and
// songname columns and the loop at the end fills them in. Each holder has a block of its own, so
// the two are not held together.
IPtr<IHolder<TSERowSet>> TzpTarnBase::GetSlipsForUser(Int64 venueID, Int64 userID) {
  IPtr<IHolder<TSERowSet>> slips;
  {
    TDBHolder db = NeedRWH(nrLiveShow, 0);
    slips = db->o()->ReadQueryH(
        u"select lps.*,'' as artistname,'' as songname,sortkey from liveperformer lp join liveperformersong "
        u"lps "
        u"on lp.perfid=lps.perfid where userid=" +
        I(userID) + u" and venueid=" + I(venueID) + u" and performed=0 and lp.inactive=0 order by sortkey");
  }
  TSERowSet* rs = slips->o();
  const Int64 n = rs->GetRowCount();
  // With no slips the list of ids would be empty, and "in ()" is not valid SQL.
  if (n == 0) return slips;
  UnicodeString ids;
  for (Int64 y = 0; y < n; ++y) {
    if (y > 0) ids += u",";
    // A song queued twice appears twice in the list, as in "12,7,12"; IN is not affected by the
    // repeat.
    ids += I(rs->GetValuesByFieldName_Int(u"songid", y));
  }
  IPtr<IHolder<TSERowSet>> names;
  {
    TDBHolder ch = NeedCHH(nrLiveShow, 0);
    names = ch->o()->ReadQueryH(
        u"select s.songid as songid,a.name as artistname,s.name as songname from song s join artist a on "
        u"s.artistid=a.artistid where s.songid in (" +
        ids + u") order by songid");
  }
  TSERowSet* found = names->o();
  const Int64 m = found->GetRowCount();
  for (Int64 y = 0; y < n; ++y) {
    const Int64 songid = rs->GetValuesByFieldName_Int(u"songid", y);
    // Stays -1 when the song query has no row for this song id; the scan stops at the first match.
    Int64 at = -1;
    for (Int64 k = 0; k < m && at < 0; ++k)
      if (found->GetValuesByFieldName_Int(u"songid", k) == songid) at = k;
    UnicodeString song, artist;
    if (at >= 0) {
      song = found->GetValuesByFieldName_Str(u"songname", at);
      artist = found->GetValuesByFieldName_Str(u"artistname", at);
    } else {
      // A song without a catalogue row shows what the singer typed. If only the artist field was
      // filled, say with "Yesterday", the swap moves that text to the song and leaves the artist
      // empty, so a slip with some text has a song title.
      song = SlipText(rs->GetValuesByFieldName(u"slipsong", y));
      artist = SlipText(rs->GetValuesByFieldName(u"slipartist", y));
      if (song.empty()) std::swap(song, artist);
    }
    rs->SetValuesByFieldName(u"songname", y, Variant(song));
    rs->SetValuesByFieldName(u"artistname", y, Variant(artist));
  }
  return slips;
}

// Renumbers the user's queue from 1 without gaps, in its present order. A positive topSlipID first
// moves that slip to the front: with slips 4, 7, 9 and 9 on top, the new keys are 9 to 1, 4 to 2
// and 7 to 3. With 0 the order stays and only the keys are renewed.
void TzpTarnBase::ResortUserSlips(Int64 venueID, Int64 userID, Int64 topSlipID) {
  TDBHolder h = NeedDBH(nrLiveShow, 0);
  IPtr<IHolder<TSERowSet>> slips = GetSlipsForUser(venueID, userID);
  TSERowSet* rs = slips->o();
  const Int64 n = rs->GetRowCount();
  if (topSlipID > 0) {
    Int64 at = -1;
    for (Int64 y = 0; y < n && at < 0; ++y)
      if (SlipIDAt(rs, y) == topSlipID) at = y;
    rs->MoveRecord(at, 0);
  }
  // The updates run inside one Transact call, so the new keys belong to one unit of work.
  h->o()->Transact([&] {
    for (Int64 y = 0; y < n; ++y)
      h->o()->WriteBehind(
          u"update liveperformersong set sortkey=" + I(y + 1) + u" where slipid=" + I(SlipIDAt(rs, y)),
          false);
  });
}

bool TzpTarnBase::SetUserSlipOrder(Int64 venueID, Int64 userID, const std::vector<Int64>& slipIDs) {
  IPtr<IHolder<TSERowSet>> slips = GetSlipsForUser(venueID, userID);
  TSERowSet* rs = slips->o();
  const Int64 n = rs->GetRowCount();
  if (n == 0 || static_cast<Int64>(slipIDs.size()) != n) return false;
  // Equal length, membership and no repeats together prove that slipIDs is a permutation of the
  // queue. For the queue 4, 7, 9 the list 9, 4, 7 is accepted; 9, 4 fails on its length, 9, 4, 5
  // on the unknown id and 9, 9, 4 on the repeat. Nothing is written before all the tests have
  // passed.
  std::set<Int64> queue;
  for (Int64 y = 0; y < n; ++y) queue.insert(SlipIDAt(rs, y));
  std::set<Int64> seen;
  for (Int64 id : slipIDs)
    if (!queue.count(id) || !seen.insert(id).second) return false;
  TDBHolder h = NeedDBH(nrLiveShow, 0);
  // Keys start at 1, as in ResortUserSlips, so both methods leave the same numbering.
  h->o()->Transact([&] {
    for (size_t i = 0; i < slipIDs.size(); ++i)
      h->o()->WriteBehind(u"update liveperformersong set sortkey=" + I(static_cast<Int64>(i) + 1) +
                              u" where slipid=" + I(slipIDs[i]),
                          false);
  });
  return true;
}

void TzpTarnBase::SubmitSongFlags(const UnicodeString& fileName, const UnicodeString& checksum,
                                  const UnicodeString& checksum1, Int64 corrupt, Int64 misfiled,
                                  Int64 toolong, Int64 abridged, Int64 duet, Int64 solo, Int64 preferred,
                                  Int64 poormusic, Int64 poorlyrics) {
  TDBHolder h = NeedRWH(nrSocial, 0);
  Tkvnxdb* db = h->o();
  const Int64 id = db->GetNextID(u"reportid", 1);
  // The insert names no columns, so the values must stay in the table's column order, which
  // differs from the order of the parameters. The first flag is derived: it combines corrupt and
  // misfiled, so 0 and 1 give 1. Of the file name only the last part is stored, without its
  // folder.
  db->WriteQuery(u"insert into file_report values( " + chKeys(id) + u"," + I(id) + u"," +
                 gvs(Variant(ExtractFileNamePart(fileName))) + u"," + gvs(Variant(checksum)) + u"," +
                 gvs(Variant(checksum1)) + u"," + I(corrupt | misfiled) + u"," + I(corrupt) + u"," +
                 I(misfiled) + u"," + I(duet) + u"," + I(abridged) + u"," + I(toolong) + u"," + I(poormusic) +
                 u"," + I(poorlyrics) + u"," + I(preferred) + u"," + I(solo) + u");");
}

void TLastSongFlags::FromRowSet(TSERowSet* rows, Int64 y) {
  // Clearing comes first, so a negative y leaves zeros and nothing from an earlier file. If a
  // column raises midway, the fields after it are zero.
  Init();
  if (y < 0) return;
  const auto get = [&](const char16_t* name) { return rows->GetValuesByFieldName(name, y).AsInt64(); };
  preferred = get(u"preferred");
  corrupt = get(u"corrupt");
  toolong = get(u"toolong");
  abridged = get(u"abridged");
  poorlyrics = get(u"poorlyrics");
  poormusic = get(u"poormusic");
  solo = get(u"solo");
  duet = get(u"duet");
  misfiled = get(u"misfiled");
}

void TzpPerformer::CreatePaperUser(const UnicodeString& name, const UnicodeString& email) {
  TDBHolder h = NeedDBH(nrLiveShow, 0);
  Tkvnxdb* db = h->o();
  const Int64 id = db->GetNextID(u"userid", 1);
  // A 128-bit random secret, hashed and forgotten: the row can never be signed in to.
  unsigned char secret[16];
  randombytes_buf(secret, sizeof secret);
  // HashPassword takes text, so the 16 bytes are spelled as 32 hexadecimal digits.
  UnicodeString text;
  for (unsigned char b : secret) text += IntToHex(b, 2);
  sodium_memzero(secret, sizeof secret);
  // The row gets a real hash, so VerifyPassword takes its hash branch. A plain marker text in this
  // column would itself be accepted as the password.
  const UnicodeString hash =
      HashPassword(text, crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
  db->WriteQuery(u"insert into user (userid,email,password,role,nickname) values (" + I(id) + u"," +
                 gvs(Variant(email)) + u"," + gvs(Variant(hash)) + u",0," + gvs(Variant(name)) + u")");
}

// VenueID must be set before the call, since it decides which venue gets the request; it starts as
// 0. The slip id comes from its own sequence, drawn before the insert.
void TzpPerformer::CreateSlip(const UnicodeString&, Int64 songID, Int64 userID,
                              const UnicodeString& fileName) {
  TDBHolder h = NeedDBH(nrLiveShow, 0);
  Tkvnxdb* db = h->o();
  const Int64 id = db->GetNextID(u"slipid", 1);
  db->WriteQuery(u"insert into slip (slipid,venueid,userid,songid,dt,filename) values (" + I(id) + u"," +
                 I(VenueID) + u"," + I(userID) + u"," + I(songID) + u",now()," + gvs(Variant(fileName)) +
                 u")");
}

// Reads the slip table, not the queue that GetSlipsForUser returns. The user is joined loosely, so
// a request whose user row is gone still appears, with null name and email. Song and artist are
// required: a request for a song id without a catalogue row is left out. The venue is the
// argument, whatever VenueID holds.
IPtr<IHolder<TSERowSet>> TzpPerformer::GetSlips(Int64 venueID) {
  TDBHolder h = NeedDBH(nrLiveShow, 0);
  return h->o()->ReadQueryH(
      u"select u.userid as userid, slipid, dt, displayname as name, u.email as email,a.name as Artist, "
      u"s.name "
      u"as Song, s.songid as songid from slip sl join song s on sl.songid = s.songid left join user u on "
      u"sl.userid=u.userid  join artist a on s.artistid=a.artistid where received=0 and venueid=" +
      I(venueID));
}

}  // namespace zp
