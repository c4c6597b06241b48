// The neural filing of raw book files: each unfiled row of raw_book_file is matched to a verified
// catalogue song (an earlier decision, the network over the quick matches, or the language model with
// a web search when the network is unsure) and filed under it, rows in parallel, each file name under a
// lock lease so that two computers or runs never file one name at once.
#include "songbook/matching/neural_filing.h"

#include <atomic>
#include <memory>

#include "ai/clients/artist_filing_rules.h"
#include "ai/clients/freeform_conversation.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command.h"
#include "foundation/console/console.h"
#include "foundation/formats/json.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/date_calc.h"
#include "foundation/strings/string_positions.h"
#include "songbook/matching/matching_sql.h"
#include "songbook/matching/neural_resolver.h"
#include "songbook/search_updater.h"
#include "songbook/quandrel.h"

namespace zp {

using matching::Dtf;
using matching::I;
using matching::Int;
using matching::S;
using matching::Text;

namespace {

// Sequence kind given to GetNextIDCached when one row is filed or refiled. ResolvePrematchedBulk
// reserves its blocks from the same sequence by name, so both ways of filing share one run of
// import ids.
constexpr Int64 kRawBookSequence = 2;  // GetNextIDCached's kind of the "rawbook" sequence
// In days, the unit of LocalNow(): a twelfth of a day, so a lease on a file name is asked for
// until two hours from now.
constexpr double kLeaseDays = 1.0 / 12;
// Candidates still tried once the best score is above neural::ConfidentScore. The candidate that
// raised the best score counts as the first, so 99 more without a better score end the search.
constexpr Int64 kPatience = 100;
// The same count for a search with no confident score yet. It drops on every candidate and is
// refilled by each improvement: if nothing scores from the start, the 512th candidate is the last
// one tested.
constexpr Int64 kFailurePatience = 512;

UnicodeString D(double v) {
  return gss(varDouble, Variant(v));
}

// The shard of a file name's match row: the code of its first character (0 for an empty name).
Int64 NameShard(const UnicodeString& name) {
  // The code is one UTF-16 unit with its case kept: "Abba" gives 65 and "abba" gives 97. File and
  // Refile both take the shard from here, so a name gets the same shard whichever of them writes
  // its match row.
  return name.empty() ? 0 : static_cast<Int64>(name[0]);
}

// What the rows of one batch share; only read by the rows, apart from the counters.
struct TFilingBatch {
  // Borrowed from the caller's holder, which has to outlive the parallel walk over the rows.
  TSERowSet* Rows = nullptr;
  // True when rows that are already filed are to be decided anew. Earlier decisions are then
  // ignored, and a row that can't be resolved counts as a failure and keeps its old filing.
  bool Refile = false;
  std::vector<TlocalSong> Masters;
  TAnalStreakData Streaks;
  // Const and shared by all rows of the batch; NetworkSearch works on its own copy of the network
  // inside.
  std::shared_ptr<const neural::TWeights> Weights;
  // Rows that got their lock lease, whatever became of them afterwards. The batch's return value
  // rests on this count.
  std::atomic<Int64> Leases{0};
  std::atomic<Int64> Refiled{0};
  // Raised only in a refiling batch, where a count above zero makes the whole call throw at its
  // end.
  std::atomic<Int64> Failures{0};
};

// The decision on one row as it builds up. SongID means something for filing only together with
// ByAI or a Certainty of at least NeuralFilingScore; a weak network match also leaves its song id
// here.
struct TFilingRow {
  UnicodeString FileName;
  Int64 BookID = 0;
  Int64 ParamFileID = 0;
  UnicodeString Scrubbed;
  double Certainty = 0;
  Int64 SongID = 0;
  // The song was settled by the language model or by a match row marked human. Run then files it
  // whatever Certainty says, and the flag is stored in the match row's human column.
  bool ByAI = false;
  // An earlier decision is good enough: the network isn't run and File leaves the match row as it
  // is, but the book row still gets its filing.
  bool Skip = false;
  bool SongExists = false;
  Int64 NoteCount = 0;
  UnicodeString Notes;
  // Name of the best candidate, passed on as a hint in the question to the language model. It
  // stays empty when no candidate beat the certainty the row started with.
  UnicodeString Closest;
  Int64 NewImpID = 0;
};

// One object per row, made and run inside the row's worker. The steps hand their results to each
// other through R alone, so their order in Run matters: earlier decisions, network, language
// model, then exactly one of File, Refile and NoMatch.
class TRowFiler {
 public:
  TRowFiler(TzpVospaBase& z, TFilingBatch& b, Int64 row) : Z(z), B(b), Row(row), Start(GetTicker()) {}
  void Run();

 private:
  // Puts the time since the object was made in front of the text: 1500 ticks are logged as 1.5
  // seconds.
  void Timed(const UnicodeString& text) {
    Z.Log(FloatPrecision(static_cast<double>(GetTicker() - Start) / 1000.0, 1) + u"sec:" + text);
  }
  // The query falls back to -1 when no row is found, which can't equal a positive song id.
  bool SongExists(Tkvnxdb* c, Int64 songid) {
    return c->FunctionQuery(u"select songid from song where songid=" + I(songid), Int64(-1)) == songid;
  }
  void EarlierDecisions(Tkvnxdb* c);
  void NetworkSearch(Tkvnxdb* c);
  void AskLanguageModel(Tkvnxdb* c);
  void File(Tkvnxdb* c);
  void Refile(Tkvnxdb* c);
  void NoMatch(Tkvnxdb* c);

  TzpVospaBase& Z;
  TFilingBatch& B;
  Int64 Row;
  Int64 Start;
  TFilingRow R;
};

void TRowFiler::Run() {
  const UnicodeString i = I(Row);
  Timed(u"Start row " + i);
  TSERowSet* rs = B.Rows;
  R.ParamFileID = Int(rs->GetValuesByFieldName(u"paramfileid", Row));
  R.FileName = Text(rs->GetValuesByFieldName(u"filename", Row));
  R.BookID = Int(rs->GetValuesByFieldName(u"bookid", Row));
  // The lease is on the file name and not on the row, because match rows are kept per name: two
  // books listing the same name would otherwise decide it at the same time. A normal batch just
  // leaves a busy name alone, and its row stays unfiled for a later batch; a refiling batch was
  // asked for this very row and counts a failure.
  if (!Z.TryGetLockLease(u"AI " + R.FileName, Z.LocalNow() + kLeaseDays)) {
    Timed(u"COULD NOT GET Lock Lease " + i);
    if (B.Refile) ++B.Failures;
    return;
  }
  Timed(u"Got Lock Lease " + i);
  ++B.Leases;
  R.Scrubbed = AIStringScrub(R.FileName);
  Timed(u"Finished AIStringScrub " + i);

  TDBHolder h = Z.NeedRWH(nrBookBuilding, 20);
  Tkvnxdb* c = h->o();
  // Asked again under the lease, since the row set was read earlier and another run may have filed
  // this entry meanwhile. When refiling, a positive impid is the expected state and doesn't stop
  // the row.
  const Int64 filed = c->FunctionQuery(u"select impid from raw_book_file where impid > 0 and bookid=" +
                                           I(R.BookID) + u" and paramfileid=" + I(R.ParamFileID),
                                       Int64(-1));
  if (filed > 0 && !B.Refile) {
    Timed(u"Skipping (already done or duplicate file name previously matched): row " + i + u" \"" +
          R.FileName + u"\"");
    return;
  }
  if (!B.Refile) EarlierDecisions(c);
  if (!R.Skip) {
    NetworkSearch(c);
    // Supervisor notes overrule the network's confidence. Setting Certainty to 0 sends the row to
    // the language model, and if that gives no answer the row ends in NoMatch instead of under the
    // network's song. Closest is kept, so the model still sees the network's suggestion.
    R.NoteCount =
        c->FunctionQuery(u"select count(*) from importnotes where filename=" + S(R.FileName), Int64(0));
    if (R.NoteCount > 0 && !R.ByAI) {
      Z.Log(R.FileName + u" has " + I(R.NoteCount) +
            u" supervisor note(s): AI decides instead of the match at " + FloatPrecision(R.Certainty, 4));
      R.Certainty = 0;
    }
  }
  // AskLanguageModel reports success only by setting ByAI; Certainty keeps the network's low
  // score. That is why the next test accepts either of the two.
  if (!R.ByAI && R.Certainty < TzpVospaBase::NeuralFilingScore) AskLanguageModel(c);
  if (R.ByAI || R.Certainty >= TzpVospaBase::NeuralFilingScore) {
    if (B.Refile)
      Refile(c);
    else
      File(c);
  } else {
    NoMatch(c);
  }
}

// Looks for a decision already made for this file name, first in the match table and then among
// filed rows of any book. A find in the second place replaces the first.
void TRowFiler::EarlierDecisions(Tkvnxdb* c) {
  const UnicodeString i = I(Row);
  const UnicodeString lower = S(LowerCase(R.FileName));
  IPtr<IHolder<TSERowSet>> prematch =
      c->ReadQueryH(u"select * from raw_file_match2 where (filename) = " + lower);
  Timed(u"Checked Prematch " + i);
  IPtr<IHolder<TSERowSet>> cached =
      c->ReadQueryH(u"select * from raw_book_file where impid>0 and (filename) = " + lower);
  Timed(u"Checked Cached match " + i);
  TSERowSet* p = prematch->o();
  if (p->GetRowCount() > 0) {
    Z.Log(u"file already matched " + R.FileName);
    const Variant cert = p->GetValuesByFieldName(u"certainty", 0);
    // A match row without a certainty counts as 0, so the network search still runs for it.
    R.Certainty = cert.IsNull() || cert.IsEmpty() ? 0 : cert.AsDouble();
    R.SongID = Int(p->GetValuesByFieldName(u"songid", 0));
    // The human column outranks the stored certainty. A language model answer is saved with the
    // network's low score and human set to 1, so without this step a later row of the same name
    // would pay for the same question again.
    if (Int(p->GetValuesByFieldName(u"human", 0)) > 0) {
      R.ByAI = true;
      R.Certainty = 1;
    }
    R.SongExists = SongExists(c, R.SongID);
    // A match whose file has supervisor notes (a person or the review rejected it) is decided again,
    // with the notes, instead of being filed once more under the same song.
    const bool noted =
        c->FunctionQuery(u"select count(*) from importnotes where filename=" + S(R.FileName), Int64(0)) > 0;
    R.Skip = R.Certainty >= TzpVospaBase::NeuralFilingScore && R.SongExists && !noted;
  }
  TSERowSet* f = cached->o();
  if (f->GetRowCount() > 0) {
    // The filed row knows only its import id; the song comes from the filing with that id. The
    // join on song leaves out filings whose song is gone from the catalogue, and then nothing
    // found here is used.
    const Int64 songid = c->FunctionQuery(
        u"select f.songid from filings f join song s on s.songid=f.songid where s.songid>0 and "
        u"f.impid=" +
            I(Int(f->GetValuesByFieldName(u"impid", 0))),
        Int64(-1));
    if (songid > 0) {
      R.SongID = songid;
      Z.Log(u"file already matched " + R.FileName);
      R.Certainty = 1;
      R.Skip = true;
    }
  }
}

// Scores the shortlisted catalogue songs in order of their quick match and keeps the best.
// Certainty may already hold an earlier match's value, and a candidate has to beat that to replace
// the song.
void TRowFiler::NetworkSearch(Tkvnxdb* c) {
  const UnicodeString i = I(Row);
  // A copy for this row alone, as rows run in parallel and the weights in the batch are shared.
  TNeuralNetwork net = B.Weights->Net;
  Timed(u"Configured from Keras " + i);
  const std::vector<UnicodeString> tokens = neural::FileNameTokens(R.FileName);
  Timed(u"Generated filparts " + i);
  std::vector<TQuickMatch> matches = neural::BuildQuickMatches(tokens, B.Masters);
  Timed(u"Built Quickmatches " + i);
  // The early exits below depend on this order: they give up on the tail of the list, so the
  // likeliest candidates must come first.
  neural::SortQuickMatches(matches);
  Timed(u"Sorted Quickmatches " + i);
  neural::CutQuickMatches(R.FileName, matches, [this](const UnicodeString& s) { Z.Log(s); });
  const neural::TNameVariants variants = neural::TNameVariants::Of(R.FileName);
  Int64 patience = kPatience, failures = kFailurePatience;
  for (size_t p = 0; p < matches.size(); ++p) {
    if (p % 32 == 0)
      Timed(u"Tested Quickmatches <" + i + u">" + I(static_cast<Int64>(p)) + u" best: " +
            FloatPrecision(R.Certainty, 4));
    size_t winner = 0;
    const Single score = neural::ScoreCandidate(net, variants, matches[p].Name, B.Streaks, &winner);
    // Strictly greater, so on equal scores the candidate earlier in the sorted list stays. Both
    // counters start afresh, which gives every new best song a full stretch of challengers.
    if (score > R.Certainty) {
      patience = kPatience;
      failures = kFailurePatience;
      R.Certainty = score;
      R.SongID = matches[p].SongID;
      R.Closest = matches[p].Name;
      Z.Log(u">>quick>> " + FloatPrecision(R.Certainty, 8) + u" " + variants.Texts[winner] + u" = " +
            matches[p].Name);
    }
    // Counts down only while the best score is a confident one. With a weaker best score the
    // search goes on until the failure count or the list runs out.
    if (R.Certainty > neural::ConfidentScore) {
      if (patience > 0) --patience;
      if (patience == 0) {
        Timed(R.FileName + u" QUICKMATCH_BREAK");
        break;
      }
    }
    if (--failures == 0) {
      Timed(R.FileName + u" FAIL BREAK!");
      break;
    }
  }
  Timed(R.FileName + u" has finished checking quick matches");
  // The song id can come from the master list or from an old match row, and either may name a song
  // that no longer exists. Dropping the certainty sends the row to the language model instead of
  // filing it under a missing song.
  if (R.Certainty >= TzpVospaBase::NeuralFilingScore && R.SongID > 0 && !SongExists(c, R.SongID)) {
    Z.Log(R.FileName + u" quick match songid " + I(R.SongID) + u" is not in song, dropping it");
    R.Certainty = 0;
  }
  if (R.Certainty < TzpVospaBase::NeuralFilingScore) {
    Timed(R.FileName + u" checking LLM");
    // EarlierDecisions may have set this for a person's choice whose song has since gone. Left
    // set, it would skip the language model and file the row under that song.
    R.ByAI = false;
    if (R.Certainty >= 0) {
      if (TCommand* cmd = ThreadCommand()) cmd->SetMemoryExpenseGB(0.25f);
      Timed(R.FileName + u" checked LLM result:" + u"FALSE");
    }
  }
}

// Asks for artist and song and turns the answer into a catalogue song, adding artist or song where
// they are missing. ByAI is set last, so every early return or exception leaves the row undecided
// and Run passes it to NoMatch.
void TRowFiler::AskLanguageModel(Tkvnxdb* c) {
  IPtr<IHolder<TSERowSet>> noteRows =
      c->ReadQueryH(u"select * from importnotes where filename=" + S(R.FileName) + u" order by impid");
  for (Int64 y = 0; y < noteRows->o()->GetRowCount(); ++y) {
    if (!R.Notes.empty()) R.Notes += u"\r\n";
    R.Notes += u"Supervisor note:\r\n" + Text(noteRows->o()->GetValuesByFieldName(u"notes", y));
  }
  try {
    IPtr<IHolder<TFreeformAIconversation>> conv = TFreeformAIconversation::CreateH();
    conv->o()->Pause = [this](Int64 ms) { Z.Pause(ms); };
    const UnicodeString reply = conv->o()->Converse(NeuralFilingQuestion(R.Notes, R.FileName, R.Closest));
    Z.Log(u"AI conversation : " + reply);
    const UnicodeString text = NeuralFilingReplyText(reply);
    TJSONHolder doc;
    // The question allows the plain reply UNKNOWN, so text that isn't JSON is an expected answer.
    // Whether parsing throws, yields no document or yields one without the names, the row ends
    // undecided and not in an error.
    try {
      doc = StrToJSONH(text);
    } catch (const std::exception&) {
      return;
    }
    if (!doc || !doc->o()) return;
    Z.Log(u"AI responded with : " + text);
    const TJSON* artistField = doc->o()->FindMember(u"artist");
    const TJSON* songField = doc->o()->FindMember(u"song");
    const UnicodeString artistText = artistField ? Trim(artistField->GetAsString()) : UnicodeString();
    const UnicodeString songText = songField ? Trim(songField->GetAsString()) : UnicodeString();
    // An empty name is no answer: it would make an empty catalogue entry.
    if (artistText.empty() || songText.empty()) {
      Z.Log(u"AI gave no artist or no song for " + R.FileName);
      return;
    }
    // The artist is corrected first because the song's correction takes the corrected artist. Both
    // are tested for being empty once more afterwards, since the text has changed.
    const UnicodeString artist = Z.GetCorrectedArtist(artistText);
    Int64 status = 0;
    const UnicodeString song = Z.GetCorrectedSong(artist, songText, status);
    Z.Log(SGRInverse(true) + u"AI JSON valid (corrected) : " + SGRInverse(false) + artist + u" - " + song);
    if (Trim(artist).empty() || Trim(song).empty()) {
      Z.Log(u"AI gave no artist or no song for " + R.FileName);
      return;
    }
    const Int64 artistID = Z.FindOrAddArtist(artist, u"");
    R.SongID = Z.FindOrAddSongToArtist(artistID, song);
    R.ByAI = true;
  } catch (const std::exception& e) {
    Z.Log(u"************************ AI failure " + UTF8ToString(e.what()));
  }
}

// Files a row for the first time: match row, book row, filing and book song. One new import id
// goes into both the book row and the filing; that shared id is how EarlierDecisions later gets
// from a filed row to its song.
void TRowFiler::File(Tkvnxdb* c) {
  if (!R.Skip) {
    // Deleted first because the insert ignores duplicates: an old row for the name could otherwise
    // stay in place with its old song.
    c->WriteQuery(u"delete from raw_file_match2 where filename=" + S(R.FileName));
    const UnicodeString match = u"insert ignore into raw_file_match2 values (" +
                                chKeys(NameShard(R.FileName)) + u"," + S(R.FileName) + u"," + I(R.SongID) +
                                u"," + D(R.Certainty) + u"," + (R.ByAI ? u"1" : u"0") + u")";
    Z.Log(match);
    c->WriteQuery(match);
    Timed(match);
  }
  R.NewImpID = Z.GetNextIDCached(kRawBookSequence);
  const UnicodeString now = Dtf(Z);
  // Reaches every row of this book with the file name, not just the current one, so duplicates in
  // a book share one filing.
  const UnicodeString update = u"update raw_book_file set shard=" + I(R.BookID) + u",chdate=" +
                               gvs(Variant::FromDate(Z.LocalNow())) + u",dtf=" + now + u",impid=" +
                               I(R.NewImpID) + u" where filename=" + S(R.FileName) + u" and bookid=" +
                               I(R.BookID);
  Z.Log(update);
  c->WriteQuery(update);
  const UnicodeString insert = u"insert ignore into raw_book_file values (" + chKeys(R.BookID) + u"," +
                               I(R.BookID) + u"," + S(R.FileName) + u"," + I(R.NewImpID) + u"," +
                               I(R.ParamFileID) + u",now())";
  Z.Log(insert);
  c->WriteBehind(insert, false);
  // Catches rows of the same parameter file that the update by name didn't reach, and gives them
  // the same import id.
  const UnicodeString byParams = u"update ignore raw_book_file set dtf=" + now + u",impid=" + I(R.NewImpID) +
                                 u" where bookid=" + I(R.BookID) + u" and paramfileid=" + I(R.ParamFileID);
  Z.Log(byParams);
  c->WriteBehind(byParams, false);
  Timed(insert);
  Z.AddFiling(R.BookID, R.SongID, R.NewImpID, u"", R.FileName);
  Timed(u"Added filing");
  Z.AddBookSong(R.BookID, R.SongID);
  Timed(u"Added booksong");
}

// Replaces the decision for a name that is already filed. The filing changes for this book only,
// while the match row and the book songs are kept per file name and so affect every book that
// lists it.
void TRowFiler::Refile(Tkvnxdb* c) {
  R.NewImpID = Z.GetNextIDCached(kRawBookSequence);
  const UnicodeString fn = S(R.FileName), book = I(R.BookID), song = I(R.SongID);
  // Read before the transaction, because its deletes remove the very rows that tell which songs
  // the name stood for. The list is needed at the end to clear book songs that have lost their
  // reason.
  IPtr<IHolder<TSERowSet>> before =
      c->ReadQueryH(u"select songid from raw_file_match2 where filename=" + fn +
                    u" union select f.songid from filings f join raw_book_file rbf on f.impid=rbf.impid and "
                    u"f.bookid=rbf.bookid where rbf.bookid=" +
                    book + u" and rbf.filename=" + fn);
  std::vector<Int64> earlier;
  for (Int64 y = 0; y < before->o()->GetRowCount(); ++y)
    earlier.push_back(Int(before->o()->GetValuesByFieldName(u"songid", y)));
  const UnicodeString now = Dtf(Z);
  // One transaction, so that a failure halfway doesn't leave the name without filing or match.
  c->Transact([&] {
    // Must come before the book row gets its new impid: the old filing is found through the old
    // id, and after the update this join would no longer reach it.
    c->WriteQuery(
        u"delete f from filings f join raw_book_file rbf on f.impid=rbf.impid and f.bookid=rbf.bookid "
        u"where rbf.bookid=" +
        book + u" and rbf.filename=" + fn);
    c->WriteQuery(u"delete from raw_file_match2 where filename=" + fn);
    c->WriteQuery(u"insert into raw_file_match2 values (" + chKeys(NameShard(R.FileName)) + u"," + fn + u"," +
                  song + u"," + D(R.Certainty) + u"," + (R.ByAI ? u"1" : u"0") + u")");
    c->WriteQuery(u"update raw_book_file set dtf=" + now + u",impid=" + I(R.NewImpID) + u" where bookid=" +
                  book + u" and filename=" + fn);
    c->WriteQuery(u"insert into filings values (" + chKeys(R.NewImpID) + u"," + book + u"," + song + u"," +
                  S(u"") + u"," + fn + u",1," + I(R.NewImpID) + u"," + S(u"") + u")");
    // Covers every book with this file name, as the new match holds for all of them.
    c->WriteQuery(u"insert ignore into booksong select now()," + now + u",bookid,bookid," + song +
                  u",now(),0 from raw_book_file where filename=" + fn);
    // Takes an earlier song out of a book only if no filing and no match of another file there
    // still leads to it. If the new song equals the old one, say 7 and 7, the match row written
    // above still points to 7 and the book song stays. This is why the deletes run last.
    for (Int64 old : earlier)
      c->WriteQuery(
          u"delete bs from booksong bs where bs.songid=" + I(old) +
          u" and exists (select 1 from raw_book_file rbf where rbf.bookid=bs.bookid and rbf.filename=" + fn +
          u") and not exists (select 1 from filings f where f.bookid=bs.bookid and f.songid=bs.songid) "
          u"and not exists (select 1 from raw_book_file rbf join raw_file_match2 rfm on "
          u"rfm.filename=rbf.filename where rbf.bookid=bs.bookid and rfm.songid=bs.songid)");
  });
  // Reached only when the transaction returned normally; an exception goes to the batch's handler,
  // which counts a failure.
  ++B.Refiled;
  Z.Log(u"Refiled book=" + book + u" filename=" + R.FileName + u" to songid=" + song);
}

// The sign of impid is the row's state: negative is waiting, 0 is tried without a match, positive
// is filed. Writing 0 takes the row out of later batches, which select negative ids. When
// refiling, the exception comes before any write, so the old filing stays.
void TRowFiler::NoMatch(Tkvnxdb* c) {
  if (B.Refile) throw Exception(u"Could not resolve filename " + R.FileName + u"; previous filing retained");
  Z.Log(u"no AI match: " + R.FileName);
  Timed(u"no match ");
  const UnicodeString q = u"update raw_book_file set  dtf=" + Dtf(Z) + u",impid=0 where  bookid=" +
                          I(R.BookID) + u" and paramfileid=" + I(R.ParamFileID);
  c->WriteBehind(q, false);
  Timed(u"no match " + q);
}

}  // namespace

// Order of the text: filing rules, then the warning with the notes if there are any, then the file
// name, the closest match and the form of the reply. The field names song and artist must stay in
// step with those AskLanguageModel reads.
UnicodeString NeuralFilingQuestion(const UnicodeString& notes, const UnicodeString& fileName,
                                   const UnicodeString& closest) {
  UnicodeString text = notes;
  if (!text.empty())
    text =
        u"***We've had trouble importing/agreeing on this file in the past. READ THE FOLLOWING NOTES FROM "
        u"PREVIOUS IMPORTS!***\r\n" +
        text;
  UnicodeString rules = ArtistFilingRulesText;
  // Without its final empty line.
  if (rules.size() >= 2 && rules.compare(rules.size() - 2, 2, u"\r\n") == 0) rules.resize(rules.size() - 2);
  text = rules + text;
  return text + u"Show should I file this troublesome file?: " + u"\r\n" + fileName + u"\r\n" +
         u"The closes match I can find is " + u"\r\n" + closest + u"\r\n" +
         u"but an internet search might be required to get the match exactly right.  " +
         u"Please respond by filling out this JSON document. " + u"\r\n" +
         u"{ \"song\": string, \"artist\": string, \"featuring\" : [string array] }" + u"\r\n" +
         u"If you cannot determine the artist and song from this filename after a search, reply" + u"\r\n" +
         u"UNKNOWN" + u"\r\n" +
         u"DO NOT INCLUDE ANY FORMATTING OR MARKUP OR CONVERSATION! YOUR REPLY WILL BE PARSED BY COMPUTER!" +
         u"\r\n";
}

// Takes the JSON out of a reply fenced as json. The opening fence has 7 characters and the closing
// one is counted as 3, so 10 come off: a 12-character reply with {} between the fences keeps 2.
// Line breaks inside the fences stay. A reply that doesn't start with that fence is only trimmed.
UnicodeString NeuralFilingReplyText(const UnicodeString& reply) {
  UnicodeString text = Trim(reply);
  if (text.rfind(u"```json", 0) == 0) {
    const size_t keep = text.size() >= 10 ? text.size() - 10 : 0;
    text = text.size() > 7 ? text.substr(7, keep) : UnicodeString();
  }
  return text;
}

// Takes the next waiting rows. The sort key is a comparison giving 0 or 1, so rows of
// NeuralFilingLastBook come after those of all other books and get a place only if the others
// don't fill the limit.
bool TzpVospaBase::ProcessRawFilesNeural() {
  IPtr<IHolder<TSERowSet>> rows =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(u"select * from raw_book_file where impid<0 order by bookid=" +
                       I(NeuralFilingLastBook) + u" limit " + I(NeuralFilingMaxRows));
  Int64 refiled = 0;
  return ProcessRawFilesNeural(rows, false, refiled);
}

// Returns true when at least one row got its lease, even if nothing was filed. A refiling batch
// tries all its rows and only then throws if some failed; refiledCount is set before that, so it
// holds the number of successes even then.
bool TzpVospaBase::ProcessRawFilesNeural(const IPtr<IHolder<TSERowSet>>& rows, bool refile,
                                         Int64& refiledCount) {
  refiledCount = 0;
  TFilingBatch b;
  b.Rows = rows ? rows->o() : nullptr;
  b.Refile = refile;
  Log(u"Grabbing work to do");
  const Int64 count = b.Rows ? b.Rows->GetRowCount() : 0;
  if (count == 0) {
    Log(u"No entries require neural processing at this time.s");
    return false;
  }
  // The weights are read and checked before anything else: a missing or broken document stops the
  // batch with one error before any row is touched.
  b.Weights = neural::NeedWeights(neural::WeightsFile(*this));
  b.Masters = FetchMasterSongNames();
  Log(u"Getting Streak Data");
  b.Streaks = NeedAnalStreaks();
  Log(u"Loaded Keras weights once (" + I(b.Weights->TextLength) + u" chars) for this batch");
  Log(u"Starting MT Iterator");
  // Each row catches its own exception, so one bad row doesn't stop the rest. A row without a
  // lease returns normally after counting itself in Run, and so isn't counted a second time here.
  // The batch is a local that the workers use by reference, so the walk has to be finished before
  // this method goes on.
  b.Rows->IterateMT(1, 1,
                    [&](Int64 y) {
                      try {
                        TRowFiler(*this, b, y).Run();
                      } catch (const std::exception& e) {
                        Log(UTF8ToString(e.what()));
                        if (b.Refile) ++b.Failures;
                      }
                    },
                    {fxLimit8Threads, fxNoCPUExpense, fxRaiseExceptions});
  const bool result = b.Leases.load() > 0;
  refiledCount = b.Refiled.load();
  Log(u"ProcessRawFilesNeural: " + I(b.Leases.load()) + u" rows got lock leases out of " + I(count) +
      u" total");
  if (refile && b.Failures.load() > 0)
    throw Exception(I(b.Refiled.load()) + u" files refiled; " + I(b.Failures.load()) +
                    u" files could not be refiled. See the log for the filenames and errors");
  // Adds book songs for all book rows that have a match row, not just those of this batch. Refile
  // has already brought its own book songs up to date.
  if (!refile)
    NeedRWH(nrBookBuilding, 20)
        ->o()
        ->WriteBehind(
            u"insert ignore into booksong select now(), rf.dtf, rbf.shard,rbf.bookid,rf.songid,now(),0 from "
            u"raw_book_file rbf join raw_file_match2 rf on rbf.filename=rf.filename;",
            false);
  return result;
}

// Files waiting rows whose name already has a good match, using a few set-wide statements and
// neither network nor language model. A bookID of 0 means all books. A group is one file name in
// one book: a name standing three times in a book makes one group and one filing, but three rows
// filed.
bool TzpVospaBase::ResolvePrematchedBulk(Int64 bookID, Int64& groups, Int64& rowsFiled) {
  groups = 0;
  rowsFiled = 0;
  const UnicodeString r = bookID != 0 ? u" and r.bookid=" + I(bookID) : UnicodeString();
  const UnicodeString rbf = bookID != 0 ? u" and rbf.bookid=" + I(bookID) : UnicodeString();
  const UnicodeString plain = bookID != 0 ? u" and bookid=" + I(bookID) : UnicodeString();
  // Written into importnotes of every filing this run inserts. The count of groups and the book
  // songs below find the run's own filings by it.
  const UnicodeString tagText =
      u"bulkprematch " + datecalc::FormatDateTimePattern(u"yyyymmddhhnnss", LocalNow());
  const UnicodeString tag = S(tagText);
  // One time value for every statement of the run: the rows the update changes are the rows counted
  // after it, whatever second the clock has reached meanwhile.
  const UnicodeString time = Dtf(*this);
  TDBHolder h = NeedRWH(nrBookBuilding, 20);
  Tkvnxdb* c = h->o();
  // A derived table numbering the groups from 1 in rn. A group qualifies if its match is certain
  // enough or marked human, the song exists and the book has no filing for that name yet. The same
  // text serves the count and the insert, so both apply the same conditions.
  const UnicodeString groupsQuery =
      u"(select d.bookid as bookid, d.filename as filename, m.songid as songid, row_number() over (order by "
      u"d.bookid, d.filename) as rn from (select distinct r.bookid, r.filename from raw_book_file r join "
      u"raw_file_match2 m2 on m2.filename=lower(r.filename) join song s2 on s2.songid=m2.songid where "
      u"r.impid<0 "
      u"and (m2.certainty>=" +
      D(NeuralFilingScore) + u" or m2.human<>0)" + r +
      u" and not exists (select 1 from filings fx where fx.bookid=r.bookid and fx.song=r.filename)) d join "
      u"raw_file_match2 m on m.filename=lower(d.filename) join song s on s.songid=m.songid) g";
  // The import ids come from the "rawbook" sequence, as the per-row filing's do: a block of exactly the
  // rows to file is reserved, so that no later filing hands out the same ids.
  const Int64 wanted = c->FunctionQuery(u"select count(*) from " + groupsQuery, Int64(0));
  if (wanted <= 0) {
    Log(u"ResolvePrematchedBulk: nothing prematched to resolve");
    return false;
  }
  const Int64 first = c->GetNextID(u"rawbook", wanted);
  if (first <= 0) {
    Log(u"ResolvePrematchedBulk: could not read an impid base; refusing to guess");
    return false;
  }
  // One below the block, because rn starts at 1: with first = 501 and three groups the base is 500
  // and the ids are 501 to 503. The insert's limit on rn keeps it inside the block if more groups
  // qualify by then than were counted.
  const UnicodeString base = I(first - 1);
  c->WriteQuery(
      u"insert ignore into filings "
      u"(chdate,dtf,shard,bookid,songid,artist,song,importstatus,impid,importnotes) "
      u"select curdate(), " +
      time + u", " + base + u"+g.rn, g.bookid, g.songid, '', g.filename, 1, " + base + u"+g.rn, " + tag +
      u" from " + groupsQuery + u" where g.rn<=" + I(wanted));
  // Counted from the table and not taken from wanted, as the insert may have ignored some rows.
  groups = c->FunctionQuery(u"select count(*) from filings where importnotes=" + tag, Int64(0));
  if (groups == 0) {
    Log(u"ResolvePrematchedBulk: nothing prematched to resolve");
    return false;
  }
  // Links waiting rows to the filing of their book and name, whichever run made it. If there are
  // several, the smallest id wins: of 40 and 501 the rows get 40.
  c->WriteQuery(
      u"update raw_book_file rbf join (select bookid, song, min(impid) as impid from filings group by "
      u"bookid, song) f on f.bookid=rbf.bookid and f.song=rbf.filename set rbf.impid=f.impid, rbf.dtf=" +
      time + u", rbf.chdate=curdate() where rbf.impid<0" + rbf);
  rowsFiled =
      c->FunctionQuery(u"select count(*) from raw_book_file where impid>0 and dtf=" + time + plain, Int64(0));
  c->WriteQuery(
      u"insert ignore into booksong (chdate,dtf,shard,bookid,songid,discovered,human) select curdate(), " +
      time + u", f.bookid, f.bookid, f.songid, now(), 0 from filings f where f.importnotes=" + tag);
  Log(u"ResolvePrematchedBulk: tag=" + tagText + u" groups=" + I(groups) + u" rows=" + I(rowsFiled) +
      u" impid_base=" + base);
  return rowsFiled > 0;
}

// Lets the search updater start the neural filing without knowing it directly. Without an argument
// the hook goes to the global updater, and if there is none either, nothing happens. The lambda
// captures nothing and works on the object it is handed at each call.
void InstallNeuralFilingHook(TKSearchUpdater* updater) {
  TKSearchUpdater* u = updater ? updater : GSearch();
  if (!u) return;
  u->ProcessRawFilesNeural = [](TzpQuandrel* z) { return z->ProcessRawFilesNeural(); };
}

}  // namespace zp
