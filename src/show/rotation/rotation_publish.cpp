// Publishing the rotation into the back end's table `rotation` (one background command at a time), the
// automatic-announcement request of the web service, and the performer search.
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/commands/command_resources.h"
#include "foundation/strings/encoding.h"
#include "net/http/stateful_browser.h"
#include "show/rotation/rotation.h"

namespace zp {

namespace {

// How long the rotation's end waits for the last publish to finish.
constexpr Int64 PublishWaitAtEndMs = 10000;

UnicodeString Encoded(UnicodeStringView s) {
  return UTF8ToString(UrlEncode(s));
}

}  // namespace

TzpRotation::~TzpRotation() {
  // A destructor must not throw and must not hold up shutdown on a stuck back end: it waits a bounded
  // time and logs what the last publish left.
  if (!FPublishCommand) return;
  try {
    if (!FPublishCommand->WaitFor(PublishWaitAtEndMs)) {
      zp::Log(u"Rotation: the last publish did not finish in 10 s; it is left to end on its own", u"warning");
      FPublishCommand->SetFireForget(true);
      FPublishCommand = nullptr;
      return;
    }
  } catch (const Exception& e) {
    zp::Log(u"Rotation: the last publish failed: " + e.Message(), u"warning");
  } catch (...) {
    zp::Log(u"Rotation: the last publish failed", u"warning");
  }
  FPublishCommand->Free();
  FPublishCommand = nullptr;
}

bool TzpRotation::PublishRotation(Int64 venueID) {
  if (venueID < 1) return false;
  auto l = LockI();
  if (FPublishCommand) {
    if (!FPublishCommand->IsComplete()) return false;
    // A failed earlier publish was logged when it failed (see below).
    FPublishCommand->Free();
    FPublishCommand = nullptr;
  }
  auto statements = std::make_shared<std::vector<UnicodeString>>();
  statements->push_back(u"delete from rotation where venueid=" + gvs(Variant(venueID)));
  // The published performers go in one multi-row insert: one round trip instead of one per performer. The
  // table's columns are venueid, pos, displayname, songid, song, artist; a slip without a catalogue song
  // publishes NULL (the table's key to song refuses 0).
  UnicodeString insert;
  for (size_t pos = 0; pos < FPerformers.size(); ++pos) {
    const TPerformer& p = FPerformers[pos];
    if (p.Songs.empty()) continue;
    const TPerformerSong& s = p.Songs[0];
    insert += (insert.empty() ? u"insert into rotation (venueid,pos,displayname,songid,song,artist) values ("
                              : u",(") +
              gvs(Variant(venueID)) + u"," + gvs(Variant(static_cast<Int64>(pos))) + u"," +
              gvs(Variant(p.CombinedName())) + u"," + IdOrNull(s.SongID) + u"," + gvs(Variant(s.Song)) +
              u"," + gvs(Variant(s.Artist)) + u")";
  }
  if (!insert.empty()) statements->push_back(std::move(insert));
  // The command works on a connection of its own, configured here, and on its statement list: it never
  // touches the rotation, so it may outlive it (see the destructor).
  std::shared_ptr<Tkvnxdb> db(zp::New<Tkvnxdb>(), [](Tkvnxdb* d) { d->Free(); });
  ConfigureMYDBConnection(db.get(), 0);
  TAnonymousFunctionCommand* c = InlineProcUnstarted([db, statements, venueID] {
    try {
      db->Transact([&] {
        for (const auto& q : *statements) db->WriteQuery(q);
      });
    } catch (const Exception& e) {
      // The table keeps its previous rows (rolled back); the command ends failed, and the log says why:
      // the web's view of the rotation is stale until a publish succeeds.
      zp::Log(u"Rotation: publishing the rotation of venue " + IntToStr(venueID) + u" failed: " + e.Message(),
              u"warning");
      throw;
    }
  });
  c->Resources()->SetResourceUsage(u"publish_rotation", 1.0f, false);
  c->SetFireForget(false);
  FPublishCommand = c;
  c->Start();
  return true;
}

TCommand* TzpRotation::PublishCommand() {
  auto l = LockI();
  return FPublishCommand;
}

UnicodeString TzpRotation::AutoAnnounceURL(const UnicodeString& baseURL, Int64 songID, Int64 venueID,
                                           Int64 userID, const UnicodeString& performerName,
                                           const UnicodeString& sessionID, const UnicodeString& fileName) {
  // The session id is percent-encoded like the other values: raw, an "&", "#" or "+" in it would
  // change the query.
  UnicodeString url = baseURL + u"/api/karaoke/auto_announce.json?songid=" + IntToStr(songID) + u"&venueid=" +
                      IntToStr(venueID) + u"&userid=" + IntToStr(userID) + u"&performername=" +
                      Encoded(performerName) + u"&sessionid=" + Encoded(sessionID);
  if (!fileName.empty()) url += u"&filename=" + Encoded(fileName);
  return url;
}

void TzpRotation::TriggerAutoAnnounce(const UnicodeString& baseURL, Int64 songID, Int64 venueID, Int64 userID,
                                      const UnicodeString& performerName, const UnicodeString& sessionID,
                                      const UnicodeString& fileName) {
  // The address carries the session id: it is never logged.
  THTTPResults results;
  HttpsGetEx(results, AutoAnnounceURL(baseURL, songID, venueID, userID, performerName, sessionID, fileName),
             nullptr, 10000, 120000);
}

std::vector<TPerformerMatchCandidate> TzpRotation::PerformerSearch(const UnicodeString& text) {
  std::vector<UnicodeString> words;
  {
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
      if (i == text.size() || text[i] == u' ') {
        if (i > start) words.push_back(LowerCase(UnicodeStringView(text).substr(start, i - start)));
        start = i + 1;
      }
  }
  std::vector<TPerformerMatchCandidate> result;
  auto l = LockI();
  for (const auto& p : FPerformers) {
    TPerformerMatchCandidate c{LowerCase(p.Name), p.Name};
    bool all = true;
    for (const auto& w : words) all = all && c.LowerName.find(w) != UnicodeString::npos;
    if (all) result.push_back(std::move(c));
  }
  return result;
}

}  // namespace zp

namespace zp {

namespace {

constexpr TDateTime OneDay = 1.0;

UnicodeString CellText(TSERowSet* rows, UnicodeStringView field) {
  const Integer x = rows->IndexOfField(field);
  if (x < 0) return {};
  const Variant v = rows->GetValues(x, 0);
  return v.IsNull() || v.IsEmpty() ? UnicodeString() : v.AsString();
}

}  // namespace

void TzpRotation::ResolvePerformerSongOnline(TPerformerSong& song) {
  if (song.Artist.empty() && song.SongID != 0) {
    TDBHolder db = NeedRWH(nrLiveShow, 0);
    auto rows = db->o()->ReadQueryH(
        u"select s.name as song,a.name as artist from song s join artist a on s.artistid=a.artistid where "
        u"s.songid=" +
        gvs(Variant(song.SongID)));
    if (rows->o()->GetRowCount() > 0) {
      song.Artist = CellText(rows->o(), u"artist");
      song.Song = CellText(rows->o(), u"song");
    }
  }
  if (song.ParamFileID != 0 && Now() - song.CheckedAt > OneDay && ResolveSongIDParamFileID) {
    IPtr<IHolder<TSERowSet>> rows = ResolveSongIDParamFileID(KJSess.BookID(), song.ParamFileID);
    if (rows && rows->o()->GetRowCount() > 0) {
      const UnicodeString id = Trim(CellText(rows->o(), u"songid"));
      song.SongID = id.empty() ? 0 : Variant(id).AsInt64();
      song.Song = CellText(rows->o(), u"songname");
      song.Artist = CellText(rows->o(), u"artistname");
      song.FeatNames = CellText(rows->o(), u"featnames");
    }
  }
}

void TzpRotation::ResolvePerformerSongBest(TPerformerSong& song) {
  if (song.ParamFileID != 0 && song.SongID == 0) song.ResolveDataFromParamFile();
  if (song.SongID == 0 || !song.Artist.empty()) return;
  ResolvePerformerSongOnline(song);
}

}  // namespace zp
