// The neural scrub of one artist's songs: each unverified song merges into the verified song of the same
// artist that the network is more than NeuralScrubScore sure it is.
#include "foundation/base/utf.h"
#include "foundation/commands/command.h"
#include "songbook/matching/matching_sql.h"
#include "songbook/matching/neural_resolver.h"

namespace zp {

namespace {

// Loads one artist's songs into a list of these records, scores each unverified song against the
// artist's verified ones and merges it into the best match above the threshold. A record starts as
// its own target, and a merge points it at the verified song. Song deletions put off until then
// are processed after the loop.
struct TScrubSong {
  Int64 ArtistID = 0;
  Int64 SongID = 0;
  UnicodeString SongName;
  UnicodeString Key;
  UnicodeString ArtistName;
  bool Verified = false;
  Int64 TargetSongID = 0;
};

}  // namespace

// An exception is logged and ends the scrub early; nothing here takes back merges already made.
// The result is false in every case, so it tells nothing about success.
bool TzpVospaBase::ScrubSongsForArtistNeural(Int64 artistID) {
  try {
    Log(u"Fetching song list for ");
    TDBHolder db = NeedRWH(nrBookBuilding, 20);
    const UnicodeString artistName = ArtistIDToName(artistID);
    IPtr<IHolder<TSERowSet>> rows = db->o()->ReadQueryH(
        u"select s.name as songname, a.name as artistname, s.songid as songid, s.verified as verified from "
        u"song s "
        u"join feat f on f.songid=s.songid join artist a on f.artistid=a.artistid where a.artistid=" +
        matching::I(artistID) + u" order by s.songid, ranking,artistname,songname");
    TSERowSet* rs = rows->o();
    Log(u"Adjusting song names");
    std::vector<TScrubSong> songs;
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      TScrubSong s;
      s.ArtistID = artistID;
      s.SongID = matching::Int(rs->GetValuesByFieldName(u"songid", y));
      s.SongName = matching::Text(rs->GetValuesByFieldName(u"songname", y));
      s.ArtistName = artistName;
      // Artist and title are scored as one text, the same form AddNewSongFile expects.
      s.Key = AIStringScrub(artistName + u" - " + s.SongName);
      s.Verified = matching::Int(rs->GetValuesByFieldName(u"verified", y)) != 0;
      s.TargetSongID = s.SongID;
      songs.push_back(std::move(s));
    }
    const UnicodeString weights = neural::WeightsFile(*this);
    for (size_t j = 0; j < songs.size(); ++j) {
      // The last index is the end value, so the final song shows full progress. An empty list
      // never gets here, so the end is never -1.
      SetCommandProgress(static_cast<Int64>(j), static_cast<Int64>(songs.size()) - 1);
      TScrubSong& sj = songs[j];
      if (sj.Verified) continue;
      // Read anew for each entry, so that weights replaced during a long scrub take effect.
      TNeuralNetwork net = neural::ReadWeights(weights);
      const TPairName first = TPairName::Make(sj.Key, true);
      Single best = 0;
      Int64 target = sj.SongID;
      for (const TScrubSong& si : songs) {
        if (!si.Verified || si.SongID == sj.SongID) continue;
        const Single score = neural::ScorePair(net, first, TPairName::Make(si.Key, false), AnalStreaks);
        // Equal scores keep the earlier song, which is the lower song ID by the query's order.
        if (score > best && score > static_cast<Single>(NeuralScrubScore)) {
          best = score;
          // Verified songs are skipped as sources, so this is still the verified song's own ID and
          // merges never chain.
          target = si.TargetSongID;
        }
      }
      if (best > static_cast<Single>(NeuralScrubScore)) {
        sj.TargetSongID = target;
        MergeSongs(sj.SongID, target);
      }
      Log(sj.Key + u" has finished checking neural scrubbing");
    }
  } catch (const std::exception& e) {
    Log(UTF8ToString(e.what()));
  }
  // Stands outside the try block, so it also runs after a scrub that failed halfway.
  ProcessDeferredSongDeletes();
  return false;
}

}  // namespace zp
