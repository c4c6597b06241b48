// A singer's song request at a venue: whether the venue takes requests now, the singer's performer row
// for the venue's current book, and the slip itself; paper slips (typed in by the host) get an account
// of their own per host and singer name. Also a request for a printed song book, and the song-and-artist
// row the slip reads.
//
// The live tables are written with their columns named, in the order the singer rotation writes them.
// The slip's last column is the song's pitch: a new slip starts at 0 (the tip a request carries has no
// column of its own and is not stored).
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "data/rowset/storage_engine_types.h"
#include "foundation/strings/conversions.h"
#include "songbook/quandrel.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}

UnicodeString S(const UnicodeString& v) {
  return gvs(Variant(v));
}

UnicodeString DateText(TDateTime d) {
  return gss(varDate, Variant::FromDate(d));
}

// The document name's part taken from the requester's text: without path separators, drive colons,
// the other characters a file name may not hold and control characters.
UnicodeString FileNamePart(const UnicodeString& s) {
  UnicodeString r;
  for (char16_t c : s)
    if (c >= u' ' && UnicodeString(u"/\\:*?\"<>|").find(c) == UnicodeString::npos) r += c;
  return r;
}

}  // namespace

bool TzpQuandrel::IsVenueAcceptingSlips(Int64 venueid) {
  return NeedDBH(nrLiveShow, 0)
             ->o()
             ->FunctionQuery(u"select count(*) from venuestatus where venueid=" + I(venueid) +
                                 u" and (now() < submissionsOpenUntil)",
                             Int64(0)) == 1;
}

Int64 TzpVospaBase::FindOrAddOnlinePerformer(Int64 userid, Int64 venueid) {
  TDBHolder h = NeedRWH(nrLiveShow, 0);
  Tkvnxdb* db = h->o();
  const Int64 bookid =
      db->FunctionQuery(u"select bookid from venuestatus where venueid=" + I(venueid), Int64(0));
  if (bookid == 0) return 0;
  IPtr<IHolder<TSERowSet>> user = db->ReadQueryH(u"select * from user where userid=" + I(userid));
  UnicodeString nickname;
  if (user->o()->GetRowCount() > 0) {
    const Variant v = user->o()->GetValuesByFieldName(u"nickname", 0);
    if (!v.IsNull()) nickname = v.AsString();
  }
  Int64 perfid = db->FunctionQuery(u"select perfid from liveperformer where venueid=" + I(venueid) +
                                       u" and userid=" + I(userid) + u" and inactive=0",
                                   Int64(0));
  if (perfid != 0) return perfid;
  perfid = db->GetNextID(u"liveperfid", 1);
  db->WriteQuery(
      u"insert into liveperformer (perfid,venueid,bookid,userid,anonid,displayname,unspenttips,banneduntil,"
      u"timepenalties,inactive,notes,waitstarttime) values (" +
      I(perfid) + u"," + I(venueid) + u"," + I(bookid) + u"," + I(userid) + u",0," + S(nickname) + u",0," +
      DateText(0) + u"," + DateText(0) + u",0,''," + DateText(LocalNow()) + u")");
  return perfid;
}

Int64 TzpVospaBase::NewSlip(Int64 userid, const UnicodeString& nickname, Int64 venueid, Int64 songid,
                            bool paper, double tip) {
  if (paper) return NewSlip(nickname + u"@" + I(userid), nickname, venueid, songid, tip);
  const Int64 perfid = FindOrAddOnlinePerformer(userid, venueid);
  if (perfid == 0) return 0;
  IPtr<IHolder<TSERowSet>> song = GetSongAndArtist(songid);
  TSERowSet* rs = song->o();
  if (rs->GetRowCount() == 0) return 0;
  TDBHolder h = NeedRWH(nrLiveShow, 0);
  const Int64 slipid = h->o()->GetNextID(u"slipid", 1);
  h->o()->WriteQuery(
      u"insert into liveperformersong (slipid,perfid,slipartist,slipsong,songid,paramfileid,sortkey,"
      u"timeperformed,performed,customdisplayname,pitchsemitones) values (" +
      I(slipid) + u"," + I(perfid) + u"," + gvs(rs->GetValuesByFieldName(u"artistname", 0)) + u"," +
      gvs(rs->GetValuesByFieldName(u"songname", 0)) + u"," + I(songid) + u",0," + I(slipid) + u"," +
      DateText(0) + u",0," + S(nickname) + u",0)");
  return slipid;
}

Int64 TzpVospaBase::NewSlip(const UnicodeString& email, const UnicodeString& nickname, Int64 venueid,
                            Int64 songid, double tip) {
  try {
    Int64 userid;
    {
      TDBHolder h = NeedDBH(nrLiveShow, 0);
      userid = h->o()->FunctionQuery(u"select userid from user where email=" + S(email), Int64(0));
      if (userid == 0) userid = AddUser(email, nickname, u"", h);
    }
    return NewSlip(userid, nickname, venueid, songid, false, tip);
  } catch (const Exception& e) {
    Log(u"NewSlip: no slip for " + email + u" at venue " + I(venueid) + u": " + e.Message());
    return 0;
  }
}

Int64 TzpVospaBase::SubmitBookRequest(Int64 bookid, const std::vector<Int64>& songIDs,
                                      const UnicodeString& textA, const UnicodeString& textB,
                                      const UnicodeString& textC, const UnicodeString& textD,
                                      const std::vector<UnicodeString>& textList) {
  if (bookid < 0) throw ECritical(u"give me bookid, mf");
  const Int64 rqid = GetNextIDCached(3);
  const UnicodeString filename =
      u"tarn\\bookrequest" + I(bookid) + u"_" + I(rqid) + u"_" + FileNamePart(textB) + u".docx";
  // The request table keeps the book, the title (textB), the document and the request's state; the
  // request is the first part of its document.
  NeedDBH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(
          u"insert into bookrequest (rqid,part,bookids,title,filename,requested,status,step,stepcount,"
          u"state) values (" +
          I(rqid) + u",'A'," + S(I(bookid)) + u"," + S(textB) + u"," + S(filename) + u",now(),'',0,1,0)");
  // What the table has no column for is named in the log, so that it is not lost without a trace.
  UnicodeString unstored;
  const auto note = [&](const UnicodeString& what, bool present) {
    if (present) unstored += (unstored.empty() ? u"" : u", ") + what;
  };
  note(u"song ids (" + I(static_cast<Int64>(songIDs.size())) + u")", !songIDs.empty());
  note(u"textA", !textA.empty());
  note(u"textC", !textC.empty());
  note(u"textD", !textD.empty());
  note(u"text list (" + I(static_cast<Int64>(textList.size())) + u")", !textList.empty());
  if (!unstored.empty())
    Log(u"SubmitBookRequest: request " + I(rqid) + u" of book " + I(bookid) +
        u": the request table has no column for " + unstored + u"; not stored");
  return rqid;
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::GetSongAndArtist(Int64 songid) {
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->ReadQueryH(
          u"select s.songid as songid, s.artistid as artistid, s.name as songname, a.name as artistname, "
          u"s.featnames as featnames, s.featids as featids from song s join artist a on "
          u"s.artistid=a.artistid "
          u"where s.songid=" +
          I(songid));
}

}  // namespace zp
