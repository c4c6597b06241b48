/*
 * Turns an artist's songs into a numbered text, has a chat model answer it, and counts the answers
 * as votes in SQL. The song ids read at the start go into the text and also serve as the list of
 * ids whose votes are accepted. Songs the model passes over get a line that votes for their
 * present name, so silence weighs against a change in the tally. The runs share no state in memory
 * and meet in table songsuggest, which is why the tally has to wait until they have stored their
 * votes. The table is created or completed before votes are written or read.
 */
#include "ai/review/scrub_votes.h"

#include <algorithm>
#include <mutex>

#include "ai/clients/chat_client.h"
#include "ai/clients/gpt_providers.h"
#include "data/rowset/row_set.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/formats/json.h"
#include "foundation/strings/string_positions.h"
#include "songbook/songbook_sql.h"
#include "songbook/vospa_base.h"

namespace zp {

using namespace songbook_sql;

// The four-character marks taught here have to match the markers in StoreAIScrubbingVotes; a
// changed mark would make its lines pass without a vote. The sample lines with "//" remarks may
// lead the model to add such remarks itself, and CutComment removes them from the targets.
const UnicodeString ScrubberRulesText =
    u"EXAMPLE Data:\n"
    u"Artist:Beatles, The\n"
    u"Verified Songs:\n"
    u"0:Hey Jude\n"
    u"1:Let It Be\n"
    u"2:Yesterday\n"
    u"3:A Hard Day's Night\n"
    u"4:Here Comes The Sun\n"
    u"Unverified Songs:\n"
    u"5:Hey Jude (Karaoke)\n"
    u"6:Let it be (Official music video)\n"
    u"7:Yesturday\n"
    u"8:Hard Day's Night, A\n"
    u"9:Bohemian Rhapsody\n"
    u"Expected Results from EXAMPLE Data:\n"
    u"5:Hey Jude (Karaoke)>>>>Hey Jude\n"
    u"6:Let it be (Official music video)>>>>Let It Be\n"
    u"7:Yesturday>>>>Yesterday\n"
    u"8:Hard Day's Night, A>>>>A Hard Day's Night\n"
    u"3:A Hard Day's Night>>>>A Hard Day's Night\n"
    u"9:Bohemian Rhapsody>AA>Queen\n"
    u"\n"
    u"INSTRUCTIONS:\n"
    u"Below you will find the songs of one artist of a karaoke song book. Suggest corrected song names.\n"
    u"Your response will be parsed by a computer as instructions.\n"
    u"If a song has a better speeling or representation, suggest a change by writing as follows\n"
    u"{id}:{old song name}>>>>{new song name}\n"
    u"If a song does not represent a real song and should be deleted write\n"
    u"{id}:{old song name}>>xx\n"
    u"If you are positive that the song belongs to a different artist write\n"
    u"{id}:{old song name}>AA>{new artist name}\n"
    u"If no change is required for a song title, do not write anything at all\n"
    u"Make suggestions for verified and unverified songs alike; unverified songs should converge towards the "
    u"spelling of the verified songs they stand for.\n"
    u"\n"
    u"FILING RULES:\n"
    u"- Articles (A, An, The) stay at the beginning of song titles. A title filed with its article at the "
    u"end "
    u"(\"Hard Day's Night, A\") is corrected by moving the article to the front.\n"
    u"- Names of people are written first name then last name, never \"Lastname, Firstname\".\n"
    u"- Remix and duet remarks are dropped, and so are words such as (Karaoke) or (Official music video).\n"
    u"- Featured-artist remarks (feat. X, ft. X, with X) are dropped from titles.\n"
    u"- The number before each title is an id: it must be preserved exactly in your answer.\n"
    u"\n"
    u"LINES FROM EARLIER ANSWERS:\n"
    u"12:Yesterday>>>>Yesterday // wrong: the line changes nothing, write nothing instead\n"
    u"13:Hey Jude>>>>Hey Jude (feat. Paul McCartney) // wrong: never add featured artists to a title\n"
    u"14:The Long And Winding Road>>>>Long And Winding Road, The // wrong: the article stays at the front\n"
    u"15:Long And Winding Road, The>>>>The Long And Winding Road // right: the article moves to the front\n"
    u"16:Yellow Submarine (Remix)>>>>Yellow Submarine // right: remix remarks are dropped\n"
    u"Correct filing examples: \"A Hard Day's Night\", \"The Long And Winding Road\", \"Hey Jude\".\n";

namespace {

// IDs and Names run in parallel: position k of both is the same row of the song table. Message
// holds the same songs as text, split into verified and unverified.
struct TArtistSongs {
  UnicodeString Message;
  std::vector<Int64> IDs;
  std::vector<UnicodeString> Names;
};

TArtistSongs ReadArtistSongs(TzpVospaBase& z, Int64 artistid) {
  TDBHolder db = z.NeedRWH(nrBookBuilding, 20);
  IPtr<IHolder<TSERowSet>> songsH = db->o()->ReadQueryH(u"select * from song where artistid=" +
                                                        gvs(Variant(artistid)) + u" order by verified desc");
  const UnicodeString artist = db->o()->FunctionQuery(
      u"select name from artist where artistid=" + gvs(Variant(artistid)), UnicodeString());
  TSERowSet& songs = *songsH->o();
  TArtistSongs out;
  UnicodeString verified, unverified;
  for (Int64 y = 0; y < songs.GetRowCount(); ++y) {
    const Int64 id = Int(songs.GetValuesByFieldName(u"songid", y));
    const UnicodeString name = Text(songs.GetValuesByFieldName(u"name", y));
    // A song counts as verified when the field reads as "1". Null, empty and other values put it
    // among the unverified ones.
    const Variant v = songs.GetValuesByFieldName(u"verified", y);
    const bool isVerified = !v.IsNull() && !v.IsEmpty() && Text(v) == u"1";
    (isVerified ? verified : unverified) += I(id) + u":" + name + u"\n";
    out.IDs.push_back(id);
    out.Names.push_back(name);
  }
  // The number before each title is the songid itself, not a position in the list, so an answer
  // line leads straight back to its row.
  out.Message =
      u"Artist:" + artist + u"\nVerified Songs:\n" + verified + u"\nUnverified Songs:\n" + unverified;
  return out;
}

// Gives instruction lines on success. When the request or its parsing fails, the error is logged
// and a diagnostic text is returned instead of an exception.
UnicodeString Instructions(TzpVospaBase& z, const TArtistSongs& songs) {
  IPtr<IHolder<TStatefulChatClient>> chatH = TStatefulChatClient::CreateH(ChatProjectKey());
  TStatefulChatClient* chat = chatH->o();
  // The scrubber names no model of its own: the reviews' model of the table answers it.
  chat->SetModel(GPTP->FindModel(0, 350));
  chat->AddChat(TChatHistoryRecord::Nu(u"user", ScrubberRulesText));
  chat->AddChat(TChatHistoryRecord::Nu(u"user", songs.Message));
  // Declared outside the try block so that the handler can return it: empty if Submit threw, the
  // full reply if the reply arrived but could not be read.
  UnicodeString received;
  UnicodeString answer;
  try {
    received = chat->Submit();
    TJSONHolder doc = StrToJSONH(UnicodeStringView(received));
    // The text sits at choices[0].message.content. Each missing step is turned into an exception,
    // so that a reply of another shape takes the same path as a failed request.
    TJSON* choices = doc->o()->FindMember(u"choices");
    if (!choices || choices->GetICount() < 1 || !choices->ElementAt(0)) throw EConvertError(u"no choices");
    TJSON* message = choices->ElementAt(0)->FindMember(u"message");
    TJSON* content = message ? message->FindMember(u"content") : nullptr;
    if (!content) throw EConvertError(u"no message content");
    answer = content->GetAsString();
  } catch (const std::exception& e) {
    z.Log(u"GetAIScrubbingInstructions: " + UTF8ToString(e.what()));
    return received + u"****ERROR INPUT****\r\n" + chat->RenderJSONRequest();
  }
  std::vector<UnicodeString> lines;
  size_t at = 0;
  // The loop runs while at <= size and ends because the last line sets at to size + 1. For "a\nb"
  // (size 3) at goes 0, 2, 4; an empty answer makes one round and adds no line.
  while (at <= answer.size()) {
    size_t nl = answer.find(u'\n', at);
    if (nl == UnicodeString::npos) nl = answer.size();
    UnicodeString line = answer.substr(at, nl - at);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    at = nl + 1;
  }
  for (size_t k = 0; k < songs.IDs.size(); ++k) {
    // The colon belongs to the prefix: without it, a line for song 12 would count as a mention of
    // song 1.
    const UnicodeString prefix = I(songs.IDs[k]) + u":";
    const bool mentioned = std::any_of(lines.begin(), lines.end(),
                                       [&](const UnicodeString& l) { return l.starts_with(prefix); });
    // A song left out, say 7 named Yesterday, gets "7:Yesterday<<<<", which is later stored as a
    // rename to its present name. A change proposed by one run thus competes with the runs that
    // saw no need for it.
    if (!mentioned) lines.push_back(prefix + songs.Names[k] + u"<<<<");
  }
  UnicodeString out;
  for (const UnicodeString& l : lines) out += l + u"\n";
  return out;
}

// "Yesterday // right: spelling" becomes "Yesterday". The cut is made at the mark wherever it
// stands, so a name that itself contains "//" is shortened as well.
UnicodeString CutComment(const UnicodeString& s) {
  const Int64 c = ZPos(u"//", s);
  return Trim(c >= 0 ? s.substr(0, static_cast<size_t>(c)) : s);
}

}  // namespace

// The first statement serves a database without the table, the second a table that lacks some of
// the columns. Both are conditional, so repeated calls leave a complete table as it is.
void EnsureSongSuggestTable(TzpVospaBase& z) {
  TDBHolder db = z.NeedRWH(nrBookBuilding, 20);
  db->o()->WriteQuery(
      u"create table if not exists songsuggest (songid bigint not null, actid bigint, votes int, "
      u"act varchar(32), target varchar(255), index idx_songid (songid))");
  db->o()->WriteQuery(
      u"alter table songsuggest add column if not exists actid bigint, add column if not exists votes int, "
      u"add "
      u"column if not exists act varchar(32), add column if not exists target varchar(255)");
}

UnicodeString GetAIScrubbingInstructions(TzpVospaBase& z, Int64 artistid) {
  return Instructions(z, ReadArtistSongs(z, artistid));
}

Int64 StoreAIScrubbingVotes(TzpVospaBase& z, const UnicodeString& instructions,
                            const std::vector<Int64>& allowed) {
  // All marks are four characters long, which the "+ 4" below relies on; a mark of another length
  // would need its own offset. "<<<<" shares the act of ">>>>", so a vote to keep a name and a
  // vote to rename to that same name fall into one group of the tally.
  static const std::pair<const char16_t*, const char16_t*> markers[] = {
      {u">>>>", u"rename"}, {u">AA>", u"change_artist"}, {u">>xx", u"delete"}, {u"<<<<", u"rename"}};
  EnsureSongSuggestTable(z);
  TDBHolder db = z.NeedRWH(nrBookBuilding, 20);
  Int64 stored = 0;
  size_t at = 0;
  while (at < instructions.size()) {
    size_t nl = instructions.find(u'\n', at);
    if (nl == UnicodeString::npos) nl = instructions.size();
    UnicodeString line = instructions.substr(at, nl - at);
    at = nl + 1;
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    // Each line is tried against every mark, and a line that contains none of them, such as a
    // stray remark of the model, stores nothing.
    for (const auto& [marker, act] : markers) {
      const Int64 m = ZPos(marker, line);
      if (m < 0) continue;
      const UnicodeString before = line.substr(0, static_cast<size_t>(m));
      // Searched in the part before the mark, so a colon in the new name plays no role. In
      // "7:Yesturday>>>>Yesterday" the mark is at 11 and the colon at 1, which gives song 7 and a
      // target that starts at 15.
      const Int64 colon = ZPos(u":", before);
      if (colon < 0) continue;
      const Int64 songid = StrToInt64(before.substr(0, static_cast<size_t>(colon)));
      const UnicodeString after = line.substr(static_cast<size_t>(m) + 4);
      UnicodeString target;
      // For "<<<<" the target is the old name, uncut, since that line was completed from the song
      // table's own name. A deletion keeps an empty target.
      if (UnicodeString(marker) == u"<<<<")
        target = before.substr(static_cast<size_t>(colon) + 1);
      else if (UnicodeString(marker) != u">>xx")
        target = CutComment(after);
      // The id comes from the model's text. Without this check a mistyped one would leave a vote
      // on a song of some other artist, and the tally of that artist would count it.
      if (std::find(allowed.begin(), allowed.end(), songid) == allowed.end()) {
        z.Log(u"SuggestAIScrubbingToDB: refused a line for song " + I(songid) +
              u", not one of the artist's songs");
        continue;
      }
      // Taken for each vote, so every stored row gets an actid of its own even when act and target
      // repeat.
      const Int64 actid = z.GetNextIDCached(8);
      db->o()->WriteQuery(u"insert into songsuggest (songid, actid, votes, act, target) values (" +
                          gvs(Variant(songid)) + u"," + gvs(Variant(actid)) + u",1," +
                          gvs(Variant(UnicodeString(act))) + u"," +
                          (target.empty() ? UnicodeString(u"''") : gvs(Variant(target))) + u")");
      ++stored;
    }
  }
  return stored;
}

void SuggestAIScrubbingToDB(TzpVospaBase& z, Int64 artistid) {
  // Read once and used twice, so the ids accepted are those of the very list the model was shown.
  const TArtistSongs songs = ReadArtistSongs(z, artistid);
  StoreAIScrubbingVotes(z, Instructions(z, songs), songs.IDs);
}

IPtr<IHolder<TSERowSet>> GetAIScrubberFromDB(TzpVospaBase& z, Int64 artistid) {
  EnsureSongSuggestTable(z);
  ForX(0, 5, 1, 1, [&](Int64) { SuggestAIScrubbingToDB(z, artistid); }, {fxNoCPUExpense});
  // Equal proposals collapse into one row whose cnt is the number of votes rows behind it; column
  // votes is not used. The order by song and then falling cnt carries the two loops below. The
  // constant 0.0 creates the ratio field that the first loop fills.
  IPtr<IHolder<TSERowSet>> h =
      z.NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(
              u"select 0.0 as ratio, count(*) as cnt, s.artistid as artistid, s.name as name, ss.songid as "
              u"songid, ss.act, ss.target  from song s join songsuggest ss on (s.songid=ss.songid) where "
              u"artistid=" +
              gvs(Variant(artistid)) + u" group by ss.songid,act,target order by ss.songid,cnt desc");
  TSERowSet& rs = *h->o();
  const Int64 n = rs.GetRowCount();
  Int64 current = 0, start = -1, sum = 0;
  bool any = false;
  for (Int64 y = 0; y < n; ++y) {
    const Int64 songid = Int(rs.GetValuesByFieldName(u"songid", y));
    // A new songid opens a new group. The flag covers the first row, whose id could otherwise
    // equal the initial 0 of current.
    if (!any || songid != current) {
      any = true;
      current = songid;
      start = y;
      sum = 0;
    }
    // The sum grows row by row and the shares of the group so far are rewritten each time, so its
    // last row leaves the final values. Counts 3, 1, 1 give 1.0, then 0.75 and 0.25, and at last
    // 0.6, 0.2 and 0.2.
    sum += Int(rs.GetValuesByFieldName(u"cnt", y));
    if (sum > 0)
      for (Int64 g = start; g <= y; ++g)
        rs.SetValuesByFieldName(
            u"ratio", g,
            Variant(static_cast<double>(Int(rs.GetValuesByFieldName(u"cnt", g))) / static_cast<double>(sum)));
  }
  // Keeps the first row of each song, which has the highest count. It must follow the loop above,
  // as the shares need the counts of the rows dropped here. Going from the end means a deletion
  // does not shift rows still to be visited: songs 7, 7, 7, 9 lose rows 2 and 1 and leave 7, 9.
  for (Int64 y = rs.GetRowCount() - 1; y >= 1; --y)
    if (Int(rs.GetValuesByFieldName(u"songid", y)) == Int(rs.GetValuesByFieldName(u"songid", y - 1)))
      rs.DeleteRow(y);
  return h;
}

}  // namespace zp
