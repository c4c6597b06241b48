// Phase 2 of the review of a flagged search: the tracks filed under each song and the raw book file names
// matched to it in the flagged book.
#include "ai/review/flagged_searches_review.h"
#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "songbook/songbook_sql.h"
#include "songbook/vospa_base.h"

namespace zp {

using namespace songbook_sql;

namespace {

const UnicodeString CRLF = u"\r\n";

// One filing record of the pass. Song is an index into the pass's Songs, not a song id, and the
// record's position in the track list plus one is the number the model sees and answers with.
struct TTrack {
  Int64 ImpID = 0;
  size_t Song = 0;
  Int64 BookID = 0;
};
// A raw file name that lacks the name of its song. Numbered and linked to its song in the same way
// as a track; ParamFileID is only shown in the listing, since the remap finds its row by file name
// and song.
struct TRawFile {
  Int64 ParamFileID = 0;
  UnicodeString FileName;
  size_t Song = 0;
};

Int64 Scalar(TzpVospaBase& z, const UnicodeString& q) {
  return z.NeedRWH(nrBookBuilding, 20)->o()->FunctionQuery(q, Int64(0));
}
void Write(TzpVospaBase& z, const UnicodeString& q) {
  z.NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(q);
}

// Looks for the pair first, so that refiling several tracks of one book to the same song does not
// add a row each time.
void AddBookSongIfMissing(TzpVospaBase& z, Int64 songid, Int64 bookid) {
  if (Scalar(z, u"select count(*) from booksong where songid=" + I(songid) + u" and bookid=" + I(bookid)) !=
      0)
    return;
  // The insert names no columns, so the values have to stay in the column order of table booksong.
  Write(z, u"insert into booksong values (now()," + Dtf(z) + u"," + I(bookid) + u"," + I(bookid) + u"," +
               I(songid) + u"," + gvs(Variant::FromDate(z.LocalNow())) + u",0)");
}

// SongID is what the updates write. ArtistName serves the messages: it is the current artist's
// name, or the trimmed answer when the model named another one.
struct TTarget {
  Int64 SongID = 0;
  UnicodeString ArtistName;
};

// The song a track or file moves to: an existing song of the artist the model names (or of the current
// artist for "same"), or a new one of that name.
TTarget ChooseTarget(TFlaggedReview& r, const UnicodeString& newSong, const UnicodeString& artistAnswer,
                     Int64 currentArtist, const UnicodeString& currentArtistName, bool withIDs,
                     const UnicodeString& closing) {
  Int64 artist = currentArtist;
  TTarget t{0, currentArtistName};
  const UnicodeString a = ReviewTrim(artistAnswer);
  // An empty answer counts as "same". Trimming and lower-casing come first, so " Same " also keeps
  // the current artist instead of creating one of that name.
  if (!a.empty() && LowerCase(a) != u"same") {
    artist = r.Z.FindOrAddArtist(a, u"");
    t.ArtistName = a;
  }
  // Read after the artist is settled, because the menu has to offer the songs of the target
  // artist, who may differ from the current one.
  IPtr<IHolder<TSERowSet>> h = r.Z.NeedRWH(nrBookBuilding, 20)
                                   ->o()
                                   ->ReadQueryH(u"select songid, name from song where artistid=" +
                                                gvs(Variant(artist)) + u" order by name");
  TSERowSet& rows = *h->o();
  if (rows.GetRowCount() > 0) {
    UnicodeString q = u"Songs by " + Qt(t.ArtistName) + u":" + CRLF;
    // Row y is shown as number y + 1, which leaves 0 free for "create". With three songs the model
    // may answer 0 to 3, and answer 2 picks row 1.
    for (Int64 y = 0; y < rows.GetRowCount(); ++y) {
      q += I(y + 1) + u") " + Text(rows.GetValuesByFieldName(u"name", y));
      if (withIDs) q += u" [SongID:" + I(Int(rows.GetValuesByFieldName(u"songid", y))) + u"]";
      q += CRLF;
    }
    const Int64 k = r.Chat->ReadIntRange(0, rows.GetRowCount(), q + closing);
    if (k >= 1) {
      t.SongID = Int(rows.GetValuesByFieldName(u"songid", k - 1));
      return t;
    }
  }
  // Reached by answer 0, and without any question when the artist has no songs yet, as with one
  // that was just added. The new song takes the name the model gave earlier.
  t.SongID = r.Z.AddSongToArtist(artist, newSong);
  return t;
}

}  // namespace

// Each pass builds a listing, asks for one of four choices and carries it out. Choices 1 and 2
// lead to another pass, even when nothing was changed; choices 3 and 4 end the phase, as does a
// pass with nothing to show. FlaggedPasses bounds the loop at ten passes.
void ExamineFlaggedTracks(TFlaggedReview& r) {
  TzpVospaBase& z = r.Z;
  for (int pass = 0; pass < FlaggedPasses; ++pass) {
    // Gathered anew in each pass, because the refiles and remaps of the pass before may have
    // changed what belongs to each song.
    const TFlaggedPass p = GatherFlaggedPass(r, true);
    if (p.Empty) {
      r.Report(u"No results for track examination");
      return;
    }
    if (p.Songs.empty()) {
      r.Report(u"Phase 2: All songs are stale");
      return;
    }
    // Both lists run across all songs of the pass, so a number identifies a track or raw file
    // without naming its song.
    std::vector<TTrack> tracks;
    std::vector<TRawFile> raws;
    UnicodeString listing;
    for (size_t k = 0; k < p.Songs.size(); ++k) {
      const TFlaggedSong& s = p.Songs[k];
      IPtr<IHolder<TSERowSet>> fh = z.GetFilingsOfSong(s.SongID);
      TSERowSet& f = *fh->o();
      std::vector<TRawFile> mismatched;
      Int64 rawCount = 0;
      // Raw files are looked up per book. For a search without a book this step is skipped, raws
      // stays empty and the phase deals with tracks alone.
      if (r.BookID >= 1) {
        IPtr<IHolder<TSERowSet>> rh = z.ResolveParamFileIDsFromSongID(r.BookID, s.SongID);
        TSERowSet& rf = *rh->o();
        rawCount = rf.GetRowCount();
        for (Int64 y = 0; y < rawCount; ++y) {
          const UnicodeString file = Text(rf.GetValuesByFieldName(u"filename", y));
          // A plain substring test that ignores case: for song "Hey Jude" the file "beatles - HEY
          // JUDE.mp3" passes, while "Beatles - Yesterday.mp3" is listed as a mismatch. It merely
          // preselects candidates, and the model decides. A song without a name yields none, as
          // there is nothing to compare.
          if (!s.Name.empty() && LowerCase(file).find(LowerCase(s.Name)) == UnicodeString::npos)
            mismatched.push_back({Int(rf.GetValuesByFieldName(u"paramfileid", y)), file, k});
        }
      }
      UnicodeString summary;
      if (rawCount > 0) {
        summary = u", " + I(rawCount) + u" raw files";
        if (!mismatched.empty())
          summary += u", " + I(static_cast<Int64>(mismatched.size())) + u" RAW FILE MISMATCHES";
      }
      const Int64 filings = f.GetRowCount();
      listing += I(static_cast<Int64>(k + 1)) + u") ARTIST=" + Qt(p.ArtistName(s.ArtistID)) + u" SONG=" +
                 Qt(s.Name) + u" [ArtistID:" + I(s.ArtistID) + u" SongID:" + I(s.SongID) + u"] (" +
                 I(filings) + u" filings" + summary + u")" + CRLF;
      if (!mismatched.empty()) {
        listing += u"   *** MISMATCHED RAW FILES (from raw_file_match2 - what RIZ2 shows): ***" + CRLF;
        for (const TRawFile& m : mismatched) {
          // Added before its line is written, so that raws.size() is already the file's own
          // number, counted from 1.
          raws.push_back(m);
          listing += u"   RawFile " + I(static_cast<Int64>(raws.size())) + u": " + Qt(m.FileName) +
                     u" [ParamFileID:" + I(m.ParamFileID) + u"]" + CRLF;
        }
      }
      for (Int64 y = 0; y < filings; ++y) {
        // Every filing is stored, even those not listed, to keep numbers equal to positions. If
        // the first song has 25 filings, its lines show tracks 1 to 20 and the next song starts at
        // track 26.
        tracks.push_back(
            {Int(f.GetValuesByFieldName(u"impid", y)), k, Int(f.GetValuesByFieldName(u"bookid", y))});
        if (y >= 20) continue;
        const UnicodeString artist = Text(f.GetValuesByFieldName(u"artist", y)),
                            song = Text(f.GetValuesByFieldName(u"song", y));
        listing += u"   Track " + I(static_cast<Int64>(tracks.size())) + u": " +
                   (artist.empty() ? song : artist + u" - " + song) + CRLF;
      }
      if (filings > 20) listing += u"   ... and " + I(filings - 20) + u" more tracks" + CRLF;
      listing += CRLF;
    }
    // Without a track or a mismatched file there is no question to ask, so the phase ends before
    // the chat is used.
    if (tracks.empty() && raws.empty()) {
      r.Report(u"No tracks or paramfiles to examine");
      return;
    }
    UnicodeString q =
        u"*** KARAOKE DATABASE MAINTENANCE TERMINAL - PHASE 2: TRACK EXAMINATION ***\r\n"
        u"Now examine the individual tracks and raw file matches filed under each song.\r\n"
        u"A track is MISFILED if it belongs to a different song than the one it is listed under.\r\n"
        u"A \"RawFile\" marked as MISMATCHED means the raw book filename (what the DJ sees in the search "
        u"UI)\r\n"
        u"is mapped to the WRONG song in raw_file_match2. These are critical to fix!\r\n\r\n"
        u"Search phrase: " +
        Qt(r.Phrase) + CRLF + CRLF;
    // Tells the model in a later pass what has already been done, so that it can judge the new
    // listing in that light.
    if (!r.Notes.empty()) q += u"PREVIOUS ACTIONS THIS SESSION: " + r.Notes + CRLF + CRLF;
    q += u"TRACKS AND RAW FILES BY SONG:\r\n" + listing + CRLF +
         u"What do you see? Choose one:\r\n"
         u"1) MISFILED TRACKS - one or more filing records belong to a different song\r\n"
         u"2) MISMATCHED RAW FILES - one or more raw file names are mapped to the wrong song (fixes "
         u"raw_file_match2)\r\n"
         u"3) NO PROBLEM FOUND - all tracks and raw files are correctly filed\r\n"
         u"4) UNCLEAR - needs human review\r\n"
         u"Enter choice [1-4]>";
    r.Report(q);
    const Int64 choice = r.Chat->ReadIntRange(1, 4, q);
    r.Report(u"Phase 2 AI chose: " + I(choice));
    UnicodeString result;
    if (choice == 1) {
      UnicodeString done;
      // A model that never answers 0 is stopped after as many rounds as a reader accepts refusals.
      for (int round = 0; round < TStatefulChatClient::MaxRefusals; ++round) {
        // The upper bound is the size of the list, which together with the break on 0 keeps n - 1
        // a valid index below.
        const Int64 n = r.Chat->ReadIntRange(0, static_cast<Int64>(tracks.size()),
                                             u"Which track number is misfiled? (0 when done):");
        if (n == 0) break;
        const TTrack& t = tracks[static_cast<size_t>(n - 1)];
        const TFlaggedSong& s = p.Songs[t.Song];
        const UnicodeString curArtist = p.ArtistName(s.ArtistID);
        const UnicodeString song =
            ReviewTrim(r.Chat->ReadString(u"Track " + I(n) + u" is under ARTIST=" + Qt(curArtist) +
                                          u" SONG=" + Qt(s.Name) + u". What is the CORRECT song name?"));
        // A blank name leaves the track where it is; the round is spent all the same.
        if (song.empty()) continue;
        const UnicodeString artist =
            r.Chat->ReadString(u"What is the CORRECT artist? (Enter \"same\" if artist is correct):");
        const TTarget target = ChooseTarget(r, song, artist, s.ArtistID, curArtist, false,
                                            u"Select song number, or 0 to create " + Qt(song) + u":");
        r.Report(u"REFILING track " + I(n) + u" (impid=" + I(t.ImpID) + u") from ARTIST=" + Qt(curArtist) +
                 u" SONG=" + Qt(s.Name) + u" to ARTIST=" + Qt(target.ArtistName) + u" SONG=" + Qt(song));
        // Moves this one filing, found by its impid. The list in memory is not changed, so the
        // track numbers stay valid for the remaining rounds of this pass.
        Write(z, u"update filings set dtf=" + Dtf(z) + u",songid=" + I(target.SongID) + u" where impid=" +
                     I(t.ImpID));
        // Uses the book of the track itself, which need not be the book of the flagged search.
        AddBookSongIfMissing(z, target.SongID, t.BookID);
        const UnicodeString line = u"REFILED track " + I(n) + u" from ARTIST=" + Qt(curArtist) + u" SONG=" +
                                   Qt(s.Name) + u" to ARTIST=" + Qt(target.ArtistName) + u" SONG=" + Qt(song);
        r.Report(line);
        done += (done.empty() ? u"" : u"; ") + line;
      }
      result = done.empty() ? UnicodeString(u"No tracks refiled") : done;
    } else if (choice == 2) {
      if (raws.empty()) {
        // The model can choose 2 although the listing had no mismatch. The answer is then noted
        // like any other result and the next pass asks again.
        result = u"No mismatched raw files found";
      } else {
        UnicodeString done;
        for (int round = 0; round < TStatefulChatClient::MaxRefusals; ++round) {
          const Int64 k = r.Chat->ReadIntRange(0, static_cast<Int64>(raws.size()),
                                               u"Which RawFile number is mismatched? (0 when done):");
          if (k == 0) break;
          const TRawFile& f = raws[static_cast<size_t>(k - 1)];
          const TFlaggedSong& s = p.Songs[f.Song];
          const UnicodeString curArtist = p.ArtistName(s.ArtistID);
          const UnicodeString song = ReviewTrim(r.Chat->ReadString(
              u"RawFile " + I(k) + u": " + Qt(f.FileName) + u" is mapped to SONG=" + Qt(s.Name) +
              u" but looks wrong. What song does this filename actually represent?"));
          if (song.empty()) continue;
          const UnicodeString artist = r.Chat->ReadString(
              u"What is the CORRECT artist? (Enter \"same\" if artist " + Qt(curArtist) + u" is correct):");
          const TTarget target =
              ChooseTarget(r, song, artist, s.ArtistID, curArtist, true,
                           u"Select song number to remap to, or 0 to create " + Qt(song) + u":");
          // The target must be known by now, since the question names its artist. A "no" skips the
          // update and goes on to the next round.
          if (!r.Chat->ReadBoolean(u"Confirm: Remap " + Qt(f.FileName) + u" from SONG=" + Qt(s.Name) +
                                   u" to SONG=" + Qt(song) + u" by " + Qt(target.ArtistName) + u"? (Y/N)"))
            continue;
          r.Report(u"REMAPPING raw_file_match2: " + Qt(f.FileName) + u" from songid=" + I(s.SongID) +
                   u" to songid=" + I(target.SongID));
          // The row is found by file name and old song together, so matches of the same file name
          // to other songs stay untouched. The statement has no book condition: the mapping
          // changes for each book that holds this file name.
          Write(z, u"update raw_file_match2 set songid=" + I(target.SongID) +
                       u", certainty=1.0, human=1 where filename=" + S(f.FileName) + u" and songid=" +
                       I(s.SongID));
          AddBookSongIfMissing(z, target.SongID, r.BookID);
          // Has to run after the update, as it counts what the old song still has in this book. If
          // two files were mapped to it, remapping the first gives 1 and the booksong row stays;
          // remapping the second gives 0 and the row is deleted.
          if (Scalar(z,
                     u"select count(*) from raw_book_file rbf join raw_file_match2 rfm on "
                     u"rbf.filename=rfm.filename "
                     u"where rfm.songid=" +
                         I(s.SongID) + u" and rbf.bookid=" + I(r.BookID)) == 0) {
            r.Report(u"No more raw files for song #" + I(s.SongID) + u" in book #" + I(r.BookID) +
                     u", removing stale booksong entry");
            Write(z, u"delete from booksong where songid=" + I(s.SongID) + u" and bookid=" + I(r.BookID));
          }
          const UnicodeString line = u"REMAPPED raw file " + Qt(f.FileName) + u" from SONG=" + Qt(s.Name) +
                                     u" to SONG=" + Qt(song) + u" by " + Qt(target.ArtistName);
          r.Report(line);
          done += (done.empty() ? u"" : u"; ") + line;
        }
        result = done.empty() ? UnicodeString(u"No raw files remapped") : done;
      }
    } else if (choice == 3) {
      result = u"Phase 2: AI found no misfiled tracks or mismatched raw files";
    } else {
      result = u"Phase 2: NEEDS HUMAN REVIEW";
    }
    r.Report(u"Phase 2 result: " + result);
    r.Note(result);
    // Choices 3 and 4 change nothing, so another pass would show the same listing. After 1 or 2
    // the loop goes on, which lets the model check its corrections and find further ones.
    if (choice >= 3) return;
  }
}

}  // namespace zp
