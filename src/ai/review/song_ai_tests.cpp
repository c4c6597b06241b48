/*
 * Keeps the per-song test bits and the answers a model gave about a song, and uses both to merge
 * duplicate filings of one artist. Bits are changed inside the database by a single update
 * statement. The year and cover type lookups first try the song row, then ask and store the
 * answer, and turn errors into a plain return value. The redundant-filings test calls these
 * lookups for each song of a same-name group before it opens its own chat, and there errors do
 * reach the caller.
 */
#include "ai/review/song_ai_tests.h"

#include "ai/clients/chat_client.h"
#include "ai/clients/freeform_conversation.h"
#include "ai/clients/gpt_providers.h"
#include "ai/clients/ls_client.h"
#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "foundation/formats/json.h"
#include "foundation/strings/string_clean.h"
#include "foundation/strings/string_positions.h"
#include "songbook/songbook_sql.h"
#include "songbook/vospa_base.h"

namespace zp {

using namespace songbook_sql;

namespace {

// expr goes into the statement as SQL, so it must be built by code, not taken from data. Because
// it refers to the column itself, the old value is read and the new one written in one statement,
// and other bits survive.
void WriteBit(TzpVospaBase& z, const UnicodeString& expr, Int64 songid) {
  UnicodeString q = u"update song set  dtf=" + Dtf(z) + u",aitested=" + expr;
  // An id of 0 leaves out the where clause and updates the whole table, so 0 must not be passed to
  // mean "not found".
  if (songid != 0) q += u" where songid=" + I(songid);
  z.NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(q);
}

// Bit 2 gives 4 and bit 3 gives 8. The shift is done in 64 bits because bit 31 gives 2147483648,
// which a signed 32-bit integer cannot hold.
UnicodeString BitValue(int bit) {
  if (bit < 0 || bit > 31) throw ERangeError(u"AI test bit " + IntToStr(bit) + u" is outside 0 to 31");
  return IntToStr(Int64(1) << bit);
}

// The first row of the song with its artist, or nullptr.
IPtr<IHolder<TSERowSet>> SongRow(TzpVospaBase& z, Int64 songid) {
  IPtr<IHolder<TSERowSet>> h = z.GetSongRecEx(songid);
  // A missing holder and an empty row set both become nullptr, so callers need one test.
  return h && h->o()->GetRowCount() > 0 ? h : nullptr;
}

// A column absent from the row set reads as empty text instead of failing; the row y must exist.
UnicodeString Cell(TSERowSet& rs, UnicodeStringView field, Int64 y) {
  return rs.IndexOfField(field) < 0 ? UnicodeString() : Text(rs.GetValuesByFieldName(field, y));
}

}  // namespace

// 9 with bit 2 set becomes 13. Without coalesce a null column would stay null, since null | 4 is
// null.
void SetAITestBit(TzpVospaBase& z, int bit, Int64 songid) {
  WriteBit(z, u"(coalesce(aitested,0) | " + BitValue(bit) + u")", songid);
}

void ClearAITestBit(TzpVospaBase& z, int bit, Int64 songid) {
  WriteBit(z, u"(coalesce(aitested,0) & ~" + BitValue(bit) + u")", songid);
}

// The 8 is bit 3, the one AITestArtistSongs_RedundantFeats sets; the two must change together.
IPtr<IHolder<TSERowSet>> GetArtistsWithUntestedSongs(TzpVospaBase& z) {
  return z.NeedRWH(nrBookBuilding, 20)
      ->o()
      ->ReadQueryH(
          u"select distinct a.artistid from song s join artist a on s.artistid=a.artistid where "
          u"coalesce(AITested,0) & "
          u"8=0 order by artistid");
}

IPtr<IHolder<TSERowSet>> GetArtistAKA(TzpVospaBase& z, Int64 artistid) {
  return z.NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select * from feata where artistid=" + I(artistid));
}

void SetArtistClass(TzpVospaBase& z, Int64 artistid, const UnicodeString& classification) {
  z.NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"update artist set  dtf=" + Dtf(z) + u",classification=" + S(classification) +
                   u" where artistid=" + I(artistid));
}

// A 0 is not stored, so a song without a found year is asked about again on the next call. An
// error while storing also gives 0, even though the model had answered.
Int64 AITestArtistSongs_Year(TzpVospaBase& z, Int64 songid) {
  try {
    IPtr<IHolder<TSERowSet>> row = SongRow(z, songid);
    if (!row) return 0;
    const Int64 stored = Int(row->o()->GetValuesByFieldName(u"year", 0));
    if (stored > 0) return stored;
    const UnicodeString song = Cell(*row->o(), u"songname", 0), artist = Cell(*row->o(), u"artistname", 0);
    IPtr<IHolder<TFreeformAIconversation>> conv = TFreeformAIconversation::CreateH();
    const UnicodeString answer = conv->o()->Converse(
        u">>>>PERFORM A SEARCH<<<< IF NEEDED AND ANSWER THE FOLLOWING QUESTION: What year was the track " +
        song + u" originally released by artist " + artist +
        u"?  Return your answer in JSON format e.g. { \"known\": true, \"year\": \"2004\" } or it will be "
        u"rejected.  Do not chat or include additional text.");
    TJSONHolder doc = StrToJSONH(UnicodeStringView(answer));
    TJSON* known = doc->o()->FindMember(u"known");
    if (!known) return 0;
    // Comparing the lower-cased text covers both a JSON false and a quoted "False".
    if (LowerCase(known->GetAsString()) == u"false") return 0;
    TJSON* year = doc->o()->FindMember(u"year");
    if (!year) return 0;
    // Text that is no whole number, such as "circa 2004", raises here and ends as 0 through the
    // catch below.
    const Int64 y = StrToInt64(Trim(year->GetAsString()));
    z.NeedRWH(nrBookBuilding, 20)
        ->o()
        ->WriteQuery(u"update song set year=" + I(y) + u" where songid=" + I(songid));
    return y;
  } catch (const std::exception&) {
    return 0;
  }
}

UnicodeString AITestArtistSongs_CoverType(TzpVospaBase& z, Int64 songid) {
  UnicodeString song, artist;
  try {
    IPtr<IHolder<TSERowSet>> row = SongRow(z, songid);
    if (!row) return u"unknown";
    // A stored "unknown" is not empty, so it is returned as it is and the question is not
    // repeated.
    const UnicodeString stored = Cell(*row->o(), u"coverType", 0);
    if (!stored.empty()) return stored;
    song = Cell(*row->o(), u"songname", 0);
    artist = Cell(*row->o(), u"artistname", 0);
  } catch (const std::exception&) {
    return u"";
  }
  try {
    // May itself ask the model and store a year; 0 becomes "unknown" in the question.
    const Int64 year = AITestArtistSongs_Year(z, songid);
    IPtr<IHolder<TFreeformAIconversation>> conv = TFreeformAIconversation::CreateH();
    const UnicodeString answer = conv->o()->Converse(
        u"PERFORM A SEARCH and tell answer this question: Is the track " + song + u" released in year " +
        (year > 0 ? I(year) : UnicodeString(u"unknown ")) + u" by artist " + artist +
        u" the original version? Respond " +
        u"by completeling the following XML document "
        u"<coverType>original|cover|remaster|remix|live|movieAdaption|stageAdaption</coverType>");
    UnicodeString result = u"unknown";
    const Int64 open = ZPos(u"<coverType>", answer);
    if (open >= 0) {
      // 11 is the length of the opening tag. For "<coverType>cover</coverType>" the text starts at
      // 11, the closing tag at 16, and the 5 characters between them are "cover".
      const Int64 from = open + 11;
      const Int64 close = ZPos(u"</coverType>", answer, from);
      if (close >= 0) result = answer.substr(static_cast<size_t>(from), static_cast<size_t>(close - from));
    }
    z.NeedRWH(nrBookBuilding, 20)
        ->o()
        ->WriteQuery(u"update song set coverType=" + S(result) + u" where songid=" + I(songid));
    return result;
  } catch (const std::exception&) {
    return u"";
  }
}

bool AITestArtistSongs_RedundantFeats(TzpVospaBase& z, Int64 artistid) {
  IPtr<IHolder<TSERowSet>> listH = z.GetSongsOfArtist(artistid);
  TSERowSet& list = *listH->o();
  const Int64 n = list.GetRowCount();
  auto entryOf = [&](Int64 y) {
    return Cell(list, u"songname", y) + u" [by] " + Cell(list, u"artistname", y) + u" [featuring] " +
           Cell(list, u"featnames", y);
  };
  bool merged = false;
  // Stops after the first group with a merge, because the list was read before it and may name
  // songs that are gone. A true result tells the caller so.
  for (Int64 outer = 0; outer < n && !merged; ++outer) {
    const UnicodeString name = Cell(list, u"songname", outer);
    // entries, ids, years and kinds share one index, with the outer song at 0, and the model's
    // answer is used as that index.
    std::vector<UnicodeString> entries{entryOf(outer)};
    std::vector<Int64> ids{Int(list.GetValuesByFieldName(u"songid", outer))};
    for (Int64 y = 0; y < n; ++y)
      if (y != outer && LowerAscii(Cell(list, u"songname", y)) == LowerAscii(name)) {
        entries.push_back(entryOf(y));
        ids.push_back(Int(list.GetValuesByFieldName(u"songid", y)));
      }
    if (entries.size() < 2) continue;
    std::vector<Int64> years;
    std::vector<UnicodeString> kinds;
    for (Int64 id : ids) {
      years.push_back(AITestArtistSongs_Year(z, id));
      kinds.push_back(AITestArtistSongs_CoverType(z, id));
    }
    IPtr<IHolder<TStatefulChatClient>> chatH = TStatefulChatClient::CreateH(u"");
    TStatefulChatClient* chat = chatH->o();
    chat->SetModel(GPTP->FindModel(0, 350));
    IPtr<IHolder<TLSClient>> ls = TLSClient::CreateH(u"");
    const UnicodeString research = ls->o()->Research(u"song " + name, u"", 20)->o()->GetText();
    chat->AddChat(TChatHistoryRecord::Nu(u"user", u"SEARCH RESULTS FOR " + entries[0] + u"----\r\n" +
                                                      research + u"\r\nEND OF SEARCH DATA ---\r\n"));
    chat->ChuffForTerminal();
    auto numbered = [&](size_t k) { return IntToStr(static_cast<Int64>(k)) + u") " + entries[k]; };
    UnicodeString question =
        u"It appears that the song: \r\n" + entries[0] +
        u"\r\nMay be a collaboration of multiple artists or featured productions.\r\n"
        u"Use all the knowledge provided aboveto choose ONE of the following filings to be "
        u"the primary artist. Note that other featured artists will then be merged and "
        u"listed as featured artists of the final song record.\r\n\r\n";
    // Numbering starts at 0 to match the range read below.
    for (size_t k = 0; k < entries.size(); ++k) question += numbered(k) + u"\n";
    const size_t chosen =
        static_cast<size_t>(chat->ReadIntRange(0, static_cast<Int64>(entries.size()) - 1, question));
    z.Log(chat->DebugPrompt());
    z.Log(u"AI chose " + numbered(chosen));
    auto yearText = [](Int64 y) { return y > 0 ? IntToStr(y) : UnicodeString(u"unknown year"); };
    for (size_t k = 0; k < entries.size(); ++k) {
      // Compares ids, not positions: one song may appear in the list more than once and must not
      // be merged into itself.
      if (ids[k] == ids[chosen]) continue;
      UnicodeString warning;
      // An unknown year (0) against 1999 counts as different and brings the warning too.
      if (years[k] != years[chosen] || kinds[k] != kinds[chosen])
        warning = u"WARNING* " + numbered(k) + u" released in " + yearText(years[k]) + u" might be a " +
                  kinds[k] + u" of " + u"the original track " + numbered(chosen) + u" released in " +
                  yearText(years[chosen]) +
                  u"DO NOT merge tracks unless they represent IDENTICAL original tracks.\r\n";
      if (chat->ReadBoolean(warning + u"Merge " + numbered(k) + u" into " + numbered(chosen) + u" (Y/N)?")) {
        z.Log(chat->DebugPrompt());
        z.Log(u"Merging " + numbered(k));
        z.Log(chat->DebugPrompt());
        z.MergeSongs(ids[k], ids[chosen]);
        merged = true;
      } else {
        // A refused merge still marks the song as tested.
        SetAITestBit(z, 3, ids[k]);
      }
    }
    SetAITestBit(z, 3, ids[chosen]);
  }
  return merged;
}

}  // namespace zp
