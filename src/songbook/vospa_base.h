// TzpVospaBase: the song-book service model. One object carries the operations on the song-book service
// database (tier 20, the book-building master; tier 0, its live replica; the column store "sar" with
// database "roke") and what the song book keeps in memory. TzpQuandrel (songbook/quandrel.h) is its pooled
// form: NeedZP lends one from the unit's pool, and a pooled object lives about ten minutes.
//
// This object builds the service database's schema (UpgradeDB: numbered versions recorded in table ver,
// then the named upgrades recorded by name in table dbupgrade)
// and keeps the upkeep operations: connection checks, named lock leases, table migration, the quality
// push to the column store and dropping a node's tables. The operations of the ingest, the name matching
// and the geo-IP import that some versions call are hooks here: unset, each logs one line and does
// nothing (a new database has no rows for them).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ai/clients/chat_validators.h"
#include "ai/clients/osk_decide.h"
#include "data/backend/book_search_results.h"
#include "data/backend/tarn_base.h"
#include "data/middleware/backend_environment.h"
#include "foundation/commands/anon_command.h"
#include "foundation/strings/string_list.h"
#include "songbook/token_index.h"
#include "songbook/token_search.h"
#include "songbook/vospa_records.h"

namespace zp {

struct TQuickMatch;

class TzpVospaBase : public TzpTarnBase {
  ZP_CLASS(TzpVospaBase, TzpTarnBase)
 public:
  void Init() override;
  ~TzpVospaBase() override;

  // ---- the AI review's model dialogue (the AI clients' routines; they touch no database) ----
  UnicodeString AIGetValidResponse(const TChatLogProc& log, const IPtr<IHolder<TStatefulChatClient>>& chat,
                                   const UnicodeString& info, const UnicodeString& prompt,
                                   const TChatAnswerCheck& check) {
    return zp::AIGetValidResponse(log, chat, info, prompt, check);
  }
  bool OskDecide(const UnicodeString& state, const UnicodeString& instructions, const TStrings* criteria,
                 UnicodeString& choice, double& confidence,
                 const std::function<void(const UnicodeString&)>& log, const TOskTiming& timing = {}) {
    return zp::OskDecide(state, instructions, criteria, choice, confidence, log, timing);
  }

  // ---- upkeep ----
  // True once the master holds more than 350000 filings; asked once per object.
  bool IsDBEstablished();
  // Takes or renews the named lease (table locklease of tier 20) until expires. The owner is this
  // computer and the calling thread: the same thread renews its lease, every other one is refused.
  // False when another owner holds it or anything after taking the connection fails.
  bool TryGetLockLease(const UnicodeString& name, TDateTime expires);
  // Copies a tier-10 table into the column-store pair of the same name (emptied first). A tier-10
  // database without that table logs one line and copies nothing.
  void MigrateTable(const UnicodeString& table);
  // Copies the grade table quality into the column-store pair chquality.
  void PullQualityToCH();
  // Drops every table of the node's database and waits until it reports none; raises after
  // DropRoundsLimit rounds, naming the tables left.
  void DropAllTablesOnNode(Int64 node);
  static constexpr int DropRoundsLimit = 10;
  // A live row set over a column-store table is not available on this class.
  [[noreturn]] void NeedLivers();
  // Diagnostics.
  Int64 TestNextID();
  void Mock();

  // ---- corrections ----
  // Stores one correction rule in table correction of tier 20 (id from the sequence "cid"); with
  // cfApply it is then applied to the catalogue through ApplyCorrection.
  void SubmitCorrection(Int64 artistid, const UnicodeString& kind, const UnicodeString& fixin,
                        const UnicodeString& fixout, bool leftWild, bool rightWild, Byte flags);

  // ---- the corrections store (curation/corrections_store.cpp) ----
  // The current store. Only a call made before any store exists waits, for the first load: it raises
  // that load's error when the load fails, and raises at once while the program shuts down.
  IPtr<IHolder<TCorrections>> NeedCorrections();
  // The current store while it is fresh (younger than CorrectionsLifeDays on the object's clock);
  // otherwise starts a background reload (none runs twice at once) and returns none. A finished load
  // replaces the store only when it read every row; a failed one keeps the old store and is retried
  // CorrectionsRetryDays later (at once while there is no store).
  IPtr<IHolder<TCorrections>> CheckLoadCorrections();
  // Loads a new store on the calling thread and makes it current; its errors reach the caller and keep
  // the current store. The reload cycle goes on unchanged.
  void LoadCorrectionsSynchronous();
  // Nothing: the store loads itself on first need.
  void LoadCorrections();
  // Waits for the background load's command to end (it has reported, or it is the object's last act)
  // and frees it.
  void EndCorrectionsLoad();
  static constexpr TDateTime CorrectionsLifeDays = 1.0 / 48;
  static constexpr TDateTime CorrectionsRetryDays = 1.0 / 1440;
  // The store's state, read and written under the object's lock: the current store, the one a
  // background load fills, that load's command and report, and when the last load started or was
  // swapped in (0: never).
  IPtr<IHolder<TCorrections>> corrections;
  IPtr<IHolder<TCorrections>> pendingCorrections;
  TAnonymousFunctionCommand* correctionsLoad = nullptr;
  std::shared_ptr<TCorrectionsLoadResult> correctionsLoadResult;
  TDateTime correctionsLoadedAt = 0;

  // ---- corrected names (curation/corrected_names.cpp) ----
  // The artist name repaired, passed through the stored artist corrections in order and, when the
  // artist it names is an alias ("aka") of another, that artist's name. p is told every change.
  UnicodeString GetCorrectedArtist(const UnicodeString& Aartistname, const TCorrectionReport& p = nullptr);
  // The song name repaired, snapped to the catalogue's spelling, stripped of version suffixes and passed
  // through the artist's stored song corrections (every song correction when Aartist is empty). Sets
  // in importstatus 0x20 (repaired), 0x80 (snapped or stripped), 0x40 (corrected), 0x100000 (empty
  // result), or 1 when it is still 0 at the end.
  UnicodeString GetCorrectedSong(const UnicodeString& Aartist, const UnicodeString& Asongname,
                                 Int64& importstatus);
  // (Re)makes AllowedArtAndSongSame from "allowed_art_and_song_same.txt" (the application data folder,
  // then where FindMedia looks); no file gives an empty list.
  void LoadSongExceptions();
  static constexpr Int64 StatusRepaired = 0x20, StatusSnapped = 0x80, StatusCorrected = 0x40,
                         StatusEmptyName = 0x100000, StatusUnchanged = 1;

  // ---- artist and song look-ups (ingest/artist_song_lookup.cpp) ----
  // The database forms run one statement on the book-building master, names compared by the column's
  // collation (letter case and trailing blanks ignored). The "Local" forms answer from the name
  // statistics while UseMemoryLookups is on, else as the database forms; the statistics compare with
  // the letters A-Z folded.
  UnicodeString ExistingArtistExactAnyCase(const UnicodeString& art);
  // Always from the statistics: the first artist name equal to art (A-Z folded), else art.
  UnicodeString ExistingArtistExactAnyCaseOrSame(const UnicodeString& art);
  UnicodeString __ExistingSongExactAnyCase(const UnicodeString& song);
  UnicodeString __ExistingSongExactAnyCaseLocal(const UnicodeString& song);
  UnicodeString __ExistingSongExactAnyCaseOrSame(const UnicodeString& song);
  UnicodeString __ExistingSongExactAnyCaseOrSameLocal(const UnicodeString& song);
  // Counts that only tell none from some: songs (or verified songs) whose name or alternative name is
  // song; artists whose name or alternative name is art or alt (alt empty: art).
  Int64 __CountExistingSongExactAnyCase(bool verifiedOnly, const UnicodeString& song);
  Int64 __CountExistingSongExactAnyCaseLocal(bool verifiedOnly, const UnicodeString& song);
  Int64 __CountExistingArtistExactAnyCase(bool verifiedOnly, const UnicodeString& art,
                                          const UnicodeString& alt);
  Int64 __CountExistingArtistExactAnyCaseLocal(bool verifiedOnly, const UnicodeString& art,
                                               const UnicodeString& alt);
  // The first artist (by name) whose name or alternative name is name, with the given name; id -1 when
  // none.
  TRecordMatch FindMatchingArtist(const UnicodeString& name);
  // The lowest id of an artist of that name, or a new artist (its alternative name the abbreviated name).
  // Within this process the look-up and the insert of one name run under a named lock, so two threads
  // never add one name twice; two processes can, and the duplicate-artist sweep merges such pairs.
  Int64 FindOrAddArtist(const UnicodeString& name, const UnicodeString& classification);

  // ---- name similarity (matching/name_similarity.cpp) ----
  // Strict tests: the score must exceed the bound. The bound of AreNamesSimilar is single precision
  // (0.85 is 0.8500000238418579).
  bool AreNamesSimilar(const UnicodeString& a, const UnicodeString& b, Single bound);
  bool AreNamesRoughlySimilar(const UnicodeString& a, const UnicodeString& b);
  bool AreTokensSimilar(const UnicodeString& a, const UnicodeString& b);
  // The mean, over the words of a (split at every blank, empty words kept), of each word's best
  // TokenSimilarity against the words of b, divided by the smaller word count (byShorter) or the larger,
  // above bound; false for an empty name.
  bool AreIndividualTokensSimilar(const UnicodeString& a, const UnicodeString& b, bool byShorter,
                                  Double bound);
  // The pairs (x of first, y of second) with AreNamesSimilar(x, y, 0.85); callerBound is not used.
  Int64 CountSimilarNames(const std::vector<UnicodeString>& first, const std::vector<UnicodeString>& second,
                          Double callerBound);

  // ---- artist and song swap tests (matching/swap_tests.cpp) ----
  // Whether the name is in AllowedArtAndSongSame (compared without regard to case, in Unicode).
  bool ArtAndSongSameAllowed(const UnicodeString& name);
  // Whether more verified songs than artists carry the artist's name and more verified artists than songs
  // the song's name (the artist counts of each name up to its first "&"). The four counts run on the
  // calling thread.
  bool ArtAndSongSwapped(const UnicodeString& sArt, const UnicodeString& sSong);

  // ---- raw book records (ingest/raw_book.cpp; ingest/raw_book.h has the entries' reader) ----
  // Records the entry unless a raw row of the book, artist and song (as the database compares them) has
  // an import status; the insert is written behind. A blank artist is logged and skipped. Never raises.
  void RecordRawBook(Int64 bookid, const UnicodeString& artist, const UnicodeString& song);
  // Records every entry of the list that ResolveImpStats does not know, each with a new import id, in
  // multi-row inserts of a little more than RawBookFlushTuples rows. Never raises: answers whether every
  // new entry was written. A failed insert drops its tuples (none is sent twice), ends the call and is
  // logged; what earlier inserts wrote stays.
  bool RecordRawBooks(Int64 bookid, const std::vector<TArtAndSong>& entries);
  // One status per entry, in entry order: the import status of a raw row of the book whose artist and
  // song equal the entry's exactly (letter case and blanks included), else -1. One query per
  // RawBookResolveBatch entries; errors reach the caller.
  void ResolveImpStats(Int64 bookid, std::vector<Int64>& statuses, const std::vector<TArtAndSong>& entries);
  // Reads a transcribed song list (ReadTranscribedSongList) and records it; RecordRawBooks' answer.
  bool PushTransFileToRawBook(const TStringList* lines, Int64 bookid);
  bool PushTransFileToRawBook(const IPtr<IHolder<TStringList>>& lines, Int64 bookid);
  // Gives every raw row of import id 0 an id of its own (one row rewritten per statement, so two equal
  // rows get two ids), 10000 rows read at a time.
  void GiveImpIDsToRawBook();
  // Sets the filed-under names of every book's raw rows of the artist and song (tier 20), and the same
  // on the column store's copy.
  void UpdateRawBookRecord(const UnicodeString& artist, const UnicodeString& song,
                           const UnicodeString& filedUnderArtist, const UnicodeString& filedUnderSong);

  // ---- pushing raw entries into the catalogue (ingest/song_push.cpp) ----
  // Files the records (sorted so that one raw artist's entries stand together) artist group by artist
  // group: resolves the group's artist names ("|" separates featured artists) to catalogue ids, adding
  // missing artists, works out each entry's corrected song and status, and hands the group to
  // PushSongsForArtist. upsertFilings: filings replaced and push errors raised (else added only and
  // logged).
  void PushSPRsToDB(bool ignored, const std::vector<TSongPushRec>& records, bool upsertFilings);
  void PushSingleSPR(bool ignored, Int64 bookid, Int64 impid, const UnicodeString& artist,
                     const UnicodeString& song);
  // Writes one artist group: songs found or added, then the book songs, filings, featured links and
  // import statuses, one statement per table.
  void PushSongsForArtist(bool ignored, Int64 artistid, const UnicodeString& artist,
                          std::vector<TSongPushRec>& records, bool upsertFilings);
  // Adds to rows a feat row for each featured id of rec not yet linked to the song.
  void PushFeats(const TSongPushRec& rec, Int64 songid, std::vector<UnicodeString>& rows);
  // The catalogue look-up of record i of an artist group (in memory; safe to run in parallel).
  TPushLookUp LookUpPushedSong(Int64 artistid, const UnicodeString& artist,
                               const std::vector<TSongPushRec>& records, size_t i);
  // One artist group's songs found or added and its rows, gathered into the slice's last group. lookUps:
  // the records' look-ups made already (else they are made here, in parallel).
  void GatherSongsForArtist(Int64 artistid, const UnicodeString& artist, std::vector<TSongPushRec>& records,
                            TPushSlice& slice, std::vector<TPushLookUp>* lookUps = nullptr);
  // The slice's artists, songs, book songs, filings, featured links and import statuses, one statement
  // per table (group by group, table by table, where one fails); the groups' errors logged, and raised
  // again when upsertFilings.
  void WritePushSlice(TPushSlice& slice, bool upsertFilings);

  // ---- the raw book filing batch (ingest/raw_book_filing.cpp) ----
  bool HasPendingBooks();
  // One filing run at a time in this process (named lock "RawBookImport").
  void LockProcessAllPendingRawBookRecords();
  // Files the pending rows of every book (by reputation), artists filtered by like ("" all, "{}" + letter
  // clusters, else a prefix); each book under its lease "bookprocess" + id.
  void ProcessAllPendingRawBookRecords(const UnicodeString& like);
  // Batches of the book until one reads nothing or makes no progress.
  void ProcessAllPendingRawBookRecords(Int64 bookid, const UnicodeString& like);
  void ProcessAllPendingRawBookRecordsByPopularity();
  // One batch of at most 500 pending rows; the number of rows read (0: none, or it could not run).
  Int64 ProcessPendingRawBookRecords(Int64 bookid, const UnicodeString& like);
  void UpdateRawBookImportStatus(Int64 bookid, const UnicodeString& artist, const UnicodeString& song,
                                 Int64 impid);
  // One batch; leaseHeld: the caller holds the book's lease for it (a prefix partition of the book's
  // run). impids: the import ids read, in order.
  // place (when given): the batch reads from the artist and song of the last row the batch before read
  // on (when set), and is left at its own last row.
  Int64 FileRawBookBatch(Int64 bookid, const UnicodeString& like, bool leaseHeld, std::vector<Int64>* impids,
                         TRawBookPlace* place = nullptr);
  // The batches of one book and filter until one reads nothing or reads the same rows as the one before.
  void FileRawBookRows(Int64 bookid, const UnicodeString& like, bool leaseHeld);

  // ---- refiling (ingest/refiling.cpp) ----
  // Takes the named filings back and files their sources again: queued, the raw entries lose their
  // filings and statuses and the params files their matches, for the next filing batch and matcher;
  // immediate, the raw entries are pushed again at once with freshly loaded corrections. The number of
  // sources refiled. Not a transaction: the checks before any write are made first, and a failure after
  // them leaves the statements before it done.
  LongInt RefileBookFilings(const std::vector<TBookFilingRef>& references, bool immediate);
  void RefileSong(Int64 songid, bool immediate);
  void RefileSongsForArtist(Int64 artistid, bool immediate, bool undelete);
  // Pending again for the filing batch: status 0, or no status row.
  void RefileRawBookItem(Int64 impid);
  void RefileRawBookItems(const std::vector<Int64>& impids);
  // The song moved to the artist (and renamed when name is not empty); nothing else changes.
  void RefileSongUnderNewArtist(Int64 songid, Int64 artistid, const UnicodeString& name);

  // ---- filing review and book-song rebuilds (ingest/filing_review.cpp) ----
  // At most limit (below 1: 200) groups of the 10 x limit latest filings (matching the search text when
  // it is not empty), newest first.
  IPtr<IHolder<TSERowSet>> GetFilingsForReview(Int64 limit, const UnicodeString& search);
  // Rejects the filings: a note for the matchers in importnotes, the filings removed, their sources
  // queued again, the book songs left without a filing or match removed. skipped names the references
  // whose raw entry is gone; the result counts the others.
  Integer InvalidateFilings(const std::vector<TFilingReviewRef>& references, const UnicodeString& note,
                            UnicodeString& skipped);
  // Every book song's discovered time set to now and human to 0, in one statement (mirrored to the
  // column store).
  void RebuildBookSong();
  // booksong made again from the filings in a shadow table that takes its place in one rename: a failure
  // leaves booksong as it was.
  void RebuildBookSongFromBSFU();

  // ---- raw book queries and repairs (ingest/raw_book_queries.cpp) ----
  std::vector<UnicodeString> GetRawSongs(const UnicodeString& artist);
  std::vector<UnicodeString> GetRawSongsFiledUnder(const UnicodeString& artist);
  std::vector<UnicodeString> GetRawSongsFiledUnder(Int64 artistid);
  IPtr<IHolder<TSERowSet>> GetRawBookDiagnostic(const UnicodeString& pattern);
  IPtr<IHolder<TSERowSet>> GetImportsToVerify(Int64 level, Int64 limit);
  // The import's filing deleted, its book song too when no filing or match keeps it, its params files
  // queued for the matcher again.
  void DeleteImpID(Int64 impid);
  void FixMissingImpIDsInBSFU();
  void ResetRawBookRecordsWithoutFilings();
  void ResetRawBookImportsMissingFromBSFU();
  // Logs what the search makes of the artist and song, then waits ResolveArtistsPauseMs.
  void ResolveArtists(const UnicodeString& artist, const UnicodeString& song);
  void RevertDivergedArtists();
  static constexpr Int64 ResolveArtistsPauseMs = 20000;

  // ---- artist and song swap repairs (matching/swap_repairs.cpp) ----
  void ApplyArtAndSongReversal(Int64 songid);
  void QuickArtAndSongReverseByID(Int64 songid, bool applynow);
  UnicodeString QuickComma(const UnicodeString& name);
  UnicodeString QuickReverseByID(Int64 aid, bool applynow);
  UnicodeString QuickCommaByID(Int64 aid, bool applynow);
  void ScrubSongsWhereArtAndSongReversed();
  void FixRecordsWhereArtAndSongSame();

  // ---- featured artists (curation/featured_artists.cpp) ----
  // Links the artist to the song unless a link with the same bad mark exists; marking bad turns an
  // existing good link bad. The song's summary is rebuilt either way.
  void AddFeaturedArtist(Int64 songid, Int64 artistid, Int64 ranking, const UnicodeString& relation,
                         bool bad);
  // The link as bad: badfeat 1, ranking -1, relation "aka".
  void MarkFeatBad(Int64 songid, Int64 artistid);
  void RemoveFeat(Int64 songid, Int64 artistid);
  // An artist-to-artist relation, written behind.
  void AddFeatA(Int64 artistid, Int64 fartistid, Int64 ranking, const UnicodeString& relation);
  // artistid, name, relation, ranking, fartistid of the artist's relations, by the names reduced to
  // letters and digits (A-Z folded).
  IPtr<IHolder<TSERowSet>> GetFeatA(Int64 artistid);
  // The song's featnames/featids from its good links to verified artists other than its own (ranking 1
  // and up, in order); drops main-artist links to an artist that is no longer the song's.
  void PopulateMissingFeat(Int64 songid);
  // Every song's summary from its good links to other artists (any ranking); NULL for none.
  void PopulateMissingFeats();
  // A main-artist link (ranking 0) for every song that lacks it.
  void FixMissingFeats();
  // A main-artist link of relation "missing" for every song without any link.
  void PopulateMissingFromFeatTable();

  // ---- cascading deletes (curation/cascades.cpp) ----
  // Each cascade runs in one transaction on the book-building master; a failing statement rolls it all
  // back and raises. The song cascade deletes the song's credits, files, matches, filings and book songs
  // before the song itself and unmatches its raw book files; the artist cascade does the same for every
  // song of the artist, then deletes its credits and the artist. The column-store copies of the rows
  // deleted are deleted after the commit.
  void DeleteArtistCascade(Int64 artistid);
  void DeleteSongCascade(Int64 songid);
  // The same statements on a connection whose transaction the caller holds; no column-store mirror.
  void DeleteArtistCascadeOn(Tkvnxdb* c, Int64 artistid);
  void DeleteSongCascadeOn(Tkvnxdb* c, Int64 songid);
  // Queues the song for deletion (under the queue's own lock, waited for); more than
  // DeferredSongDeletesLimit queued flush the queue.
  void DeleteSongLater(Int64 songid);
  // Takes the queued ids out (the queue's lock is waited for, never skipped) and deletes those songs
  // through the song cascade's statements, CurationBatch ids to a transaction. A failure raises; the ids
  // taken are not queued again.
  void ProcessDeferredSongDeletes();
  // Songs without a filing of a non-zero import id that no file match names (of the artist; 0: all),
  // each deleted through the song cascade.
  void DeleteSongsWithoutFilings(Int64 artistid);
  // Filings whose book song is missing, filings whose import id (not 0) has no raw row, then statuses
  // of raw rows without a filing; each on the master, mirrored to the column-store copy.
  void DeleteBSFURecordsNotInBSTable();
  void DeleteBSFURecordsNotInRawBook();
  // Column-store copies of filings and book songs whose song is missing from the column store's songs.
  void DeleteBSFURecordsNotInSongTable();
  void DeleteBSRecordsNotInSongTable();
  // The column-store copies (feat_n, filings_n, booksong_n) of the songs made again from the master's
  // rows: deleted, then the master's current rows inserted.
  // The outside suggestions (ext_n) of the songs that are gone are deleted. A failure is logged (the
  // master has committed; the next column-store cache refresh catches up); the OrRaise form raises it.
  void MirrorSongsToColumnStore(const std::vector<Int64>& songids);
  void MirrorSongsToColumnStoreOrRaise(const std::vector<Int64>& songids);
  static constexpr Int64 DeferredSongDeletesLimit = 64;
  static constexpr Int64 CurationBatch = 250;
  std::mutex DeferredSongDeletesLock;

  // ---- song and artist merges (curation/song_merges.cpp, curation/artist_merges.cpp) ----
  // Folds the source song into the target in one transaction: book songs the target lacks added,
  // credits moved, filings, matches, files and book songs re-pointed, then the source's song cascade.
  // A failure rolls everything back and raises. The same ids change nothing.
  void MergeSongs(Int64 source, Int64 target);
  void MergeSongsOn(Tkvnxdb* c, Int64 source, Int64 target);
  // The source's credits added to the target (its main artist as the target's), then the source's
  // credits deleted, in one transaction.
  void MergeSongFeats(Int64 source, Int64 target);
  void MergeSongFeatsOn(Tkvnxdb* c, Int64 source, Int64 target);
  // Moves the song to the artist and merges it into the artist's song of the same name (the exact
  // spelling, else the lowest id).
  void ChangeArtistIDOfSong(Int64 songid, Int64 artistid);
  // An empty name deletes the song; otherwise the song merges into the artist's songs spelt exactly as
  // newname (verified first, then the lowest id), or is renamed; newartistid >= 1 also moves it there.
  void MergeOrRenameSong(Int64 artistid, Int64 songid, const UnicodeString& newname, Int64 newartistid);
  // Folds the source artist into the target in one transaction (songs moved or merged into the target's
  // song of the same corrected name, credits, relations and corrections moved, then the source's
  // cascade unless keepSource). A failure rolls everything back and raises; a missing target changes
  // nothing; the same ids change nothing.
  void MergeArtists(Int64 source, Int64 target, bool keepSource);
  // The source's credits moved to the target (a song already crediting the target keeps its own link),
  // then the source's remaining credits deleted.
  void MergeArtistFeats(Int64 source, Int64 target);
  void MergeArtistFeatsOn(Tkvnxdb* c, Int64 source, Int64 target);
  // Renames the artist, or merges it into the other artists spelt exactly as newname (the lowest id).
  void MergeOrRenameArtist(Int64 artistid, const UnicodeString& newname);
  // Credits every song of the artist to the (corrected) names in order, then renames the artist to
  // the first name as given.
  void MergeArtistSplit(Int64 artistid, const std::vector<UnicodeString>& names);
  // The artist's name split at every "|", each piece trimmed.
  void MergePipedSplitArtist(Int64 artistid);
  // A fragment that the book-building master's connection context must contain for an artist merge to
  // run (a setting); empty: not checked.
  UnicodeString MasterHostMarker;

  // ---- applying and submitting corrections (curation/apply_corrections.cpp,
  // curation/submit_corrections.cpp) ----
  // Applies one correction to the catalogue by its kind; an unknown kind does nothing.
  void ApplyCorrection(const UnicodeString& kind, const UnicodeString& fixin, const UnicodeString& fixout,
                       bool leftWild, bool rightWild, Int64 artistid);
  // Every approved correction in dtf order; the first error ends the run.
  void ApplyCorrections(bool flag);
  // The artist's name through the stored artist corrections, written back when it changes.
  void ApplyCorrections(Int64 artistid, bool flag);
  void SubmitArtistCorrection(Int64 artistid, const UnicodeString& fixin, const UnicodeString& fixout,
                              Byte flags);
  void SubmitArtistCorrection(Int64 artistid, const UnicodeString& fixin, const UnicodeString& fixout,
                              bool approved, bool automatic);
  void SubmitSongCorrection(Int64 artistid, const UnicodeString& fixin, const UnicodeString& fixout,
                            Byte flags);
  void SubmitSongDeletion(Int64 songid, Byte flags);
  void SubmitSongUndeleteCorrection(Int64 artistid);
  void SubmitArtistIsSongOfCorrection(const UnicodeString& fixin, const UnicodeString& fixout, Byte flags);
  void SubmitSongChangeArtistCorrection(const UnicodeString& songname, const UnicodeString& artistname,
                                        const UnicodeString& newartists, Byte flags);

  // ---- schema ----
  // Brings the service database to the newest schema built here (version SchemaNewestVersion); a run
  // on an up-to-date database applies nothing. Raises the first error of a step.
  void UpgradeDB();
  static constexpr Int64 SchemaNewestVersion = 1047;
  // How long a run holds the lease "UpgradeDB" (days).
  static constexpr double UpgradeLeaseDays = 2.0 / 24;

  // ---- venues, books and schedules (vospa_venues.cpp) ----
  // The service's day number (1 Sunday .. 7 Saturday) of the object's clock minus six hours: a show day
  // runs from 06:00 to 06:00.
  Int64 ServiceDayNumber() const;
  // A new venue (id from the sequence "venueid") at position 0, 0, on the live tier.
  Int64 AddVenue(const UnicodeString& name);
  // Renaming and moving a venue change the master's table and its column-store pair.
  void RenameVenue(Int64 venueid, const UnicodeString& name);
  // latlon is "<latitude>, <longitude>"; a text without ", " changes nothing.
  void VenueUpdateLatLon(Int64 venueid, const UnicodeString& latlon);
  // The book on the weekday digits (1 Sunday .. 7 Saturday), from 21:00 to 02:00.
  void AddBookToVenue(Int64 venueid, Int64 bookid, const UnicodeString& weekdays);
  void DeleteVenueBook(Int64 venueid, Int64 bookid, const UnicodeString& weekdays);
  void UpdateVenueBookWeekdays(Int64 venueid, Int64 bookid, const UnicodeString& oldWeekdays,
                               const UnicodeString& newWeekdays);
  IPtr<IHolder<TSERowSet>> GetVenues();
  IPtr<IHolder<TSERowSet>> GetAllBooks();
  // bookid, name, weekdays of the venue's books, by name and id.
  IPtr<IHolder<TSERowSet>> GetVenueBookSchedule(Int64 venueid);
  // Today's book of the venue, else any of its books; 0 when it has none.
  Int64 GetIdealVenueBook(Int64 venueid);
  Int64 GetIdealBookForVenue(Int64 venueid, bool flag);
  // The column-store query of the venues with their books, nearest first (not run here).
  UnicodeString GetIdealVenuesQuery(double lat, double lon, bool bAllDays);
  // The geoip ranges that hold the IPv4 address, and the position of the first (0, 0 for none).
  IPtr<IHolder<TSERowSet>> GetGeoIPRec(const UnicodeString& ip);
  TLatLon GetGeoIP(const UnicodeString& ip);

  // ---- users, favourites and the public index (vospa_users.cpp) ----
  // A new user (id from the sequence "userid", role 0) on the connection given, else on the master. The
  // password is stored as sign-in's salted hash; without one the column stays empty and nothing
  // matches it. Raises when the e-mail or the nickname is taken.
  Int64 AddUser(const UnicodeString& email, const UnicodeString& nickname, const UnicodeString& password,
                const TDBHolder& connection = nullptr);
  // The user of the e-mail when the password verifies; -1 otherwise. The nickname takes no part.
  Int64 FindUser(const UnicodeString& email, const UnicodeString& nickname, const UnicodeString& password);
  Int64 FindOrAddUser(const UnicodeString& email, const UnicodeString& nickname,
                      const UnicodeString& password);
  void AddFavorite(Int64 userid, Int64 songid);
  void RemoveFavorite(Int64 userid, Int64 songid);
  // artistid, songid, songname, artistname and atvenue (1 when the song is in a book the venue's search
  // covers, always 1 for venue 0) of the user's favourites, by artist and song name.
  IPtr<IHolder<TSERowSet>> GetFavorites(Int64 userid, Int64 venueid);
  // The user's favourites among the comma-separated song ids; none for an empty list. An item that is
  // no integer raises before any query.
  IPtr<IHolder<TSERowSet>> GetFavoriteSongsIn(Int64 userid, const UnicodeString& songIDs);
  // Queues one row of the public index (isd) on a random column-store node.
  void AddPublicIndex(const UnicodeString& indexservice, const UnicodeString& searchedFor,
                      const UnicodeString& name, const UnicodeString& nametype, const UnicodeString& name2,
                      const UnicodeString& nametype2, const UnicodeString& name_sort,
                      const UnicodeString& name2_sort, Int64 ranking);
  // The cost of the password hashes this object writes (libsodium's interactive limits by default).
  UInt64 HashOpsLimit = 2;
  size_t HashMemLimit = 67108864;

  // ---- request slips and book requests (vospa_slips.cpp) ----
  // The venue's active performer row of the user for its current book, made when missing; 0 when the
  // venue runs no show.
  Int64 FindOrAddOnlinePerformer(Int64 userid, Int64 venueid);
  // A slip of the user (paper: a singer typed in by the host userid, filed under the account
  // "<nickname>@<host id>"); 0 when none was written.
  Int64 NewSlip(Int64 userid, const UnicodeString& nickname, Int64 venueid, Int64 songid, bool paper,
                double tip);
  // A slip of the account of the e-mail, made when missing; every failure answers 0.
  Int64 NewSlip(const UnicodeString& email, const UnicodeString& nickname, Int64 venueid, Int64 songid,
                double tip);
  // A request for a printed song book; raises for a negative book id.
  Int64 SubmitBookRequest(Int64 bookid, const std::vector<Int64>& songIDs, const UnicodeString& textA,
                          const UnicodeString& textB, const UnicodeString& textC, const UnicodeString& textD,
                          const std::vector<UnicodeString>& textList);
  // songid, artistid, songname, artistname, featnames, featids of the song with its artist.
  IPtr<IHolder<TSERowSet>> GetSongAndArtist(Int64 songid);

  // ---- catalogue look-ups, master lists, graded lists, the printable song list, filings and about
  // texts (vospa_lookups.cpp, vospa_lists.cpp, vospa_grades.cpp, song_list_html.cpp,
  // vospa_filings.cpp) ----
  // One query each on the book-building master; every argument enters as its literal.
  UnicodeString ArtistIDToName(Int64 id);
  UnicodeString SongIDToName(Int64 id);
  // Under the column's collation (case ignored); -1 when no artist has the name.
  Int64 ArtistNameToID(const UnicodeString& name);
  // Byte for byte, the lowest id; 0 when no artist has the name.
  Int64 GetArtistIDByExactName(const UnicodeString& name);
  IPtr<IHolder<TSERowSet>> GetArtistRec(Int64 artistid);
  IPtr<IHolder<TSERowSet>> GetSongRec(Int64 songid);
  // artistname, songname, then every artist column, then every song column.
  IPtr<IHolder<TSERowSet>> GetSongRecEx(Int64 songid);
  // The artist's song names by name.
  std::vector<UnicodeString> GetArtistSongs(Int64 artistid);
  // The raw books' songs filed under the artist's name as the books spell it, by song.
  std::vector<UnicodeString> GetArtistSongsFU(const UnicodeString& artist);
  // The song name of every filing of the artist's songs (a song filed twice comes twice), by name.
  std::vector<UnicodeString> GetArtistSongsFU(Int64 artistid);
  // cnt, name, altname, artistid of the artists with a filed song of the name, most filings first.
  IPtr<IHolder<TSERowSet>> GetArtistsWithSongName(const UnicodeString& songName);
  // artistid, relation, name, altname, ranking of the song's credited artists, by ranking and name.
  IPtr<IHolder<TSERowSet>> GetFeatsOfSong(Int64 songid, bool withoutMainArtist);
  // The songs of the act (its aka names, the hosts that feature it and the songs crediting it), each
  // once, with SongName, ArtistName and feat (0 own, 1 aka, 2 other), by the reduced song name.
  IPtr<IHolder<TSERowSet>> GetSongsOfArtist(Int64 artistid);

  // In-memory copies of the catalogue, each filled on first need and guarded by the object's lock.
  IPtr<IHolder<TSERowSet>> NeedMasterArtistList();
  // Reloaded on the first need after MasterSongListLifeMs.
  IPtr<IHolder<TSERowSet>> NeedMasterSongList();
  void NeedRawMasterArtistList();
  void RefreshMasterArtistList();
  void RefreshMasterSongList();
  void RefreshRawMasterArtistList();
  // Adds (artistid, name) -> songid to the index when it exists and has no such key.
  void RegisterMasterSong(Int64 artistid, const UnicodeString& name, Int64 songid);
  // The song id of the artist's song of exactly that name; -1 when none.
  Int64 RAM_LookupExistingSongID(Int64 artistid, const UnicodeString& name);
  // Through the master artist list (name, then altname) when UseMemoryLookups is on, else the query.
  Int64 ArtistNameToIDLocal(const UnicodeString& name);
  // The name statistics, rebuilt on the first need after SongAndArtistStatsLifeMs.
  IPtr<IHolder<TSongAndArtistStats>> NeedSongAndArtistStats();
  static constexpr Int64 MasterSongListLifeMs = 300000;
  static constexpr Int64 SongAndArtistStatsLifeMs = 1800000;
  IPtr<IHolder<TSERowSet>> MasterArtistList;
  IPtr<IHolder<TSERowSet>> MasterSongList;
  Int64 MasterSongListLoadedAt = 0;
  // Key: the artist id in decimal, the character 1, the song name as stored.
  std::unique_ptr<std::unordered_map<UnicodeString, Int64>> MasterSongIndex;
  IPtr<IHolder<TSERowSet>> RawMasterArtistList;
  IPtr<IHolder<TSongAndArtistStats>> SongAndArtistStatsH;
  Int64 SongAndArtistStatsBuiltAt = 0;

  // Browsing lists with the names' quality grades (pattern: an SQL LIKE pattern, empty for all).
  IPtr<IHolder<TSERowSet>> GetArtistList(const UnicodeString& pattern, const std::vector<Int64>& bookIDs,
                                         bool joinGrade);
  IPtr<IHolder<TSERowSet>> GetArtistListFilterQuality(const std::vector<Int64>& grades,
                                                      const UnicodeString& pattern,
                                                      const std::vector<Int64>& bookIDs);
  IPtr<IHolder<TSERowSet>> GetSongList(const UnicodeString& pattern, const std::vector<Int64>& bookIDs,
                                       bool includeGrade);
  IPtr<IHolder<TSERowSet>> GetQualityList(const UnicodeString& nameType, const UnicodeString& namePattern,
                                          Int64 lowest, Int64 highest);
  Int64 GetQualityOf(const UnicodeString& nameType, const UnicodeString& name);
  static constexpr Int64 GradeBatchSize = 250;

  // The verified songs of the books as a printable HTML page, one line a list item; names and marks
  // are HTML-escaped.
  IPtr<IHolder<TStringList>> GetHTMLListOfSongs(const UnicodeString& marks, const std::vector<Int64>& bookIDs,
                                                const UnicodeString& heading,
                                                const std::vector<UnicodeString>& prefixes,
                                                const UnicodeString& search);
  IPtr<IHolder<TStringList>> GetHTMLListOfSongs(const UnicodeString& marks, const std::vector<Int64>& bookIDs,
                                                const UnicodeString& prefix, const UnicodeString& search);

  // Filings and matched files of a song (or, artistid >= 0, of all the artist's songs).
  IPtr<IHolder<TSERowSet>> GetFilingsOfSong(Int64 songid);
  IPtr<IHolder<TSERowSet>> GetBookFilingsOfSong(Int64 songid, Int64 artistid);
  // songid, bookid, FileName, FileID of the book's files matched to the song, by file name.
  IPtr<IHolder<TSERowSet>> GetFilesForSongID(Int64 songid, Int64 bookid);
  UnicodeString GetSongAbout(Int64 songid);
  void SetSongAbout(Int64 songid, const UnicodeString& text);
  void DeleteSongAbout(Int64 songid);
  UnicodeString GetFileAbout(const UnicodeString& fileName);
  void SetFileAbout(const UnicodeString& fileName, const UnicodeString& text);
  void DeleteFileAbout(const UnicodeString& fileName);
  // ---- end of the catalogue reads ----

  // ---- coin wallets (vospa_coins.cpp) ----
  // A wallet address for every user without one, the coin client run for many users at once.
  void GenerateQuibCoinWallets();
  // Sends amount to every user with a wallet who has received less so far, one at a time.
  void DistributeQuibCoin(double amount);
  TQuibCoinSettings QuibCoin;

  // ---- token index and token search (token_index_build.cpp, token_search.cpp) ----
  // The stop flag (nil for none) abandons the work; progress goes to the parallel loop; force has no
  // effect on the result.
  void NeedTokenLists(const std::atomic<bool>* stop, bool force, Int64 bookID, bool rebuild,
                      const TForXProgress& progress = nullptr);
  bool LoadTokenLists(const std::atomic<bool>* stop, const TForXProgress& progress = nullptr);
  void SaveTokenLists();
  void BuildTokenList(const std::atomic<bool>* stop, bool force, Int64 bookID);
  double TokenSimilarity(UnicodeStringView a, UnicodeStringView b);
  // The column-store search while GCHSearchEnabled is on, else the token index (which ignores the books).
  void TokenSearch(TKSearchResults& results, const UnicodeString& text, bool onlyArtists,
                   const std::vector<Int64>& bookIDs);
  TKSearchResults TokenSearch(const UnicodeString& text, bool onlyArtists);
  // One word in the token index, limited to the previous set's songs when one is given.
  TKSearchResults TokenSearch(const UnicodeString& word, const TKSearchResults* previous, bool onlyArtists);
  bool IsTokenRelevant(const UnicodeString& text);
  void CastVote(Int64 userID, Int64 artistID, Int64 songID, Int64 vote);
  // The column-store search (ch_search.cpp): the best 400 songs and artists of the text; an empty text
  // gives none and a failing statement raises.
  void CHTokenSearch(TKSearchResults& results, const UnicodeString& text, bool onlyArtists,
                     const std::vector<Int64>& bookIDs = {});
  // The number of rows of the column-store index; -1 (logged) when it cannot be counted.
  Int64 CHSearchIndexCount();
  // Rebuilds the column-store index (full: dropped and made again first); false when a create or a
  // refresh statement failed (each is logged and the next one runs).
  bool CHSearchRefresh(bool full);
  // The token tree set (empty until built or loaded) and the book it covers (0: all books).
  TKTreeSet TokenLists;
  std::atomic<Int64> SearchBookID{0};
  // ---- end of the token index and token search ----

  // ---- search front, result resolution, throttle and flagged searches (search_front.cpp) ----
  // The results of the search (at most 2001) as entries without names or files; with onlyArtists a song
  // whose artist row says not verified is left out.
  TBookSearchResults Search(const UnicodeString& text, bool onlyArtists,
                            const std::vector<Int64>& bookIDs = {});
  // The same with names, one query per entry on every worker (console use).
  TBookSearchResults SearchCon(const UnicodeString& text, bool onlyArtists);
  // The host's online karaoke search: the songs that have a params file in the books, each file with its
  // report's flags (the checksum of a file comes from checksum); never artist entries.
  TBookSearchResults SearchKJ(const std::vector<Int64>& bookIDs, const UnicodeString& text,
                              const TParamFileChecksum& checksum);
  // One book when bookID > 0, else no book.
  TBookSearchResults SearchKJ(Int64 bookID, const UnicodeString& text, const TParamFileChecksum& checksum);
  // Names and verified flags of every entry from the artist and song rows; missing rows change nothing.
  void ResolveSearchResults(TBookSearchResults& results);
  // paramfileid, bookid, songid, songname, artistname, featnames, filename of the song's matched files
  // (in the books when any are given).
  IPtr<IHolder<TSERowSet>> ResolveParamFileIDsFromSongID(const std::vector<Int64>& bookIDs, Int64 songID);
  IPtr<IHolder<TSERowSet>> ResolveParamFileIDsFromSongID(Int64 bookID, Int64 songID);
  // The same columns for many songs in one statement (logged before it runs).
  IPtr<IHolder<TSERowSet>> ResolveParamFileIDsFromSongIDs(const std::vector<Int64>& bookIDs,
                                                          const std::vector<Int64>& songIDs);
  IPtr<IHolder<TSERowSet>> ResolveSongIDParamFileID(Int64 bookID, Int64 paramFileID);
  // The result's files in the books; whether it has any.
  bool ResolveBSRParamFile(const std::vector<Int64>& bookIDs, TBookSearchResult& result);
  bool ResolveBSRParamFile(Int64 bookID, TBookSearchResult& result);
  // When the book's search may be looked up on the web again (0: never recorded); recording one sets it
  // to now plus a random 0 to 13.99 days.
  TDateTime GetTimeLastSearched(Int64 bookID, const UnicodeString& search);
  void RecordSearchThrottle(Int64 bookID, const UnicodeString& search);
  // A row of flaggedsearch for the AI review (book 0 without one).
  void FlagSearchForReview(Int64 bookID, const UnicodeString& phrase);
  void FlagSearchForReview(const UnicodeString& phrase);

  // ---- MusicBrainz into the public index isd (spiders/catalogue_spiders.cpp) ----
  // 0 and no request.
  NativeInt MB_CrawlAPI(const UnicodeString& text, NativeInt limit);
  // The artists recorded from the pages of the artist search (search placed in the address as given):
  // none when it was searched within MBThrottleDays; pages until one records nothing, repeats the page
  // before it or passes the page cap.
  NativeInt MB_CrawlPages(const UnicodeString& search);
  // The artists recorded from one search page, ranked from startRank.
  NativeInt MB_CrawlURL(const UnicodeString& url, NativeInt startRank);
  // The recordings the web service finds for the search (percent-encoded into the address), up to limit,
  // 1000 a request. One request at a time in the process (named lock "musicbrainz"); a refused page is
  // tried again after a random 4 to 19 s pause for up to MBRetryWindowMs, then the routine ends.
  void MB_CrawlSongAPI(const UnicodeString& search, NativeInt limit);
  static constexpr Int64 MBThrottleBook = 99;
  static constexpr double MBThrottleDays = 30;
  static constexpr Int64 MBRetryWindowMs = 300000;
  // The next search time's random hundredths of a day (0 to 1399); empty: a random number.
  std::function<Int64()> ThrottleSpread;
  // ---- end of the search front ----

  // ---- the streak table (matching/streak_table.cpp) ----
  // AnalStreaks loaded on first use: every analstreak row, sorted as its look-ups search it, and the
  // largest count (1 for an empty table), published together only when both reads succeeded. A failed
  // load is logged and tried again on the next call; it never raises.
  TAnalStreakData NeedAnalStreaks();
  // Adds a row for every run of characters that non-prefix occurrences in the master names of more than
  // one verified song share (the master names: artist - song, one per credited artist, scrubbed). Rows
  // already stored keep their count.
  void MakeAnalStreaks();
  // The streaks of one master name, and of one streak, examined against every master name; each
  // examined streak is remembered in seen and examined only once.
  void MakeStreaksOfSong(const UnicodeString& name, const std::vector<TlocalSong>& masters,
                         TSeenStreaks& seen);
  void MakeStreaksOfSongPart(const UnicodeString& streak, const std::vector<TlocalSong>& masters,
                             TSeenStreaks& seen);
  // The master names of the verified catalogue, one slot per song.
  std::vector<TlocalSong> FetchMasterSongNames();
  // The rows of one MakeAnalStreaks insert statement.
  static constexpr size_t StreakInsertRows = 1000;

  // ---- training data and the training run (matching/training_data.cpp) ----
  // Writes "forpython.csv" (in SongBookWorkFolder()) from train: the 38 network inputs of every pair and
  // its label; with sample only the rows whose trainid is a multiple of 100. An Affirm above 1 raises
  // ECritical and writes no file. Returns the file's path.
  UnicodeString SavePythonTrainingData(bool sample);
  // The path SavePythonTrainingData writes.
  static UnicodeString TrainingDataFile();
  // The seam of the negative picks: a random integer in [0, below); empty: the object's generator.
  std::function<Int64(Int64 below)> TrainingRandom;
  Int64 NextTrainingRandom(Int64 below);
  std::mutex FTrainingRandomLock;

  // ---- book vote and similar artists (matching/artist_vote.cpp) ----
  // The fingerprint vote over song names: every artist name the books file the songs under, weighed by
  // its filings times its distinct books; the list loses its duplicates. name is not used.
  TVotingResults GetMostPopularArtistNameFromSongFingerprint(const UnicodeString& name, TStringList* songs);
  // The first verified master-list artist whose name is token-similar to name: a strict pass over the
  // list, then a lenient one (Rough). The flags do not change the result.
  TArtistRec FindSimilarArtist(const UnicodeString& name, bool flag1, Double threshold, bool flag2);
  // Artists whose name or alternative name contains a word of 5 or more bytes of the name, closest
  // first; none (and no query) when it has no such word.
  IPtr<IHolder<TSERowSet>> GetQuickMatchesRoughArtist(const UnicodeString& name);
  // The artist most often filed with songs of exactly that title; "unknown" when none.
  UnicodeString SuggestArtistForUnknownSong(const UnicodeString& song, const UnicodeString& hints);
  // SuggestArtistForUnknownSong of the artist's own name; empty for an unknown id.
  UnicodeString ArtistMightBeSong(Int64 aid);

  // ---- artist guesses from outside sources, song fingerprints and MusicBrainz song look-ups
  // (matching/artist_guess.cpp, matching/song_fingerprint.cpp, matching/musicbrainz_lookups.cpp) ----
  // The seed-list (thirdparty) artist most like the name, from the artists holding one of its words of 4
  // or more characters (the whole name when it has none); empty when none.
  UnicodeString Seed_GuessArtist(const UnicodeString& aname);
  // The name and classification word that the web search (setting "google_search_url", key "q") shows
  // for aname + " wiki music": from the public index's "wiki" row when there is one, else from the page,
  // recorded only when the page came with 200. During a web-search ban (WebSearchBanMs after a refusal)
  // and without the setting: empty, nothing asked or recorded. At most WikiPageLimit characters of a page
  // are read, decoded as its Content-Type says.
  UnicodeString Wiki_GetInfo(const UnicodeString& aname, UnicodeString& classification);
  // The best-ranked MusicBrainz artist row of the public index for the name; when none, and the artist
  // crawl's throttle (book 99, "name") is more than MBThrottleDays old, a crawl and a second read.
  UnicodeString SuggestArtistNameFromMBrainz(const UnicodeString& name);
  // The same for the catalogue artist's name; empty for an unknown id.
  UnicodeString SuggestArtistNameFromMBrainz(Int64 aid);
  // MB_CrawlAPI(aname, 100); 0 and nothing asked for an empty name.
  NativeInt MB_SearchArtistAPI(const UnicodeString& aname);
  // The verified catalogue artists found inside a name that joins several, "|" between them, in the
  // order found; the search ends when a found artist takes none of the remaining words away.
  UnicodeString SuggestMultipleArtists(const UnicodeString& sArtName);
  // The songs filed under every raw artist name roughly like aname that carries at least as many songs
  // and shares one (duplicates kept); empty when aname has no raw songs. aid is only logged.
  IPtr<IHolder<TStringList>> GetSongFingerprint(const UnicodeString& aname, Int64 aid);
  // The artist the filings of the fingerprint's songs vote for; aname when the fingerprint is empty,
  // nobody voted, or a one-song fingerprint's winner is not like aname.
  UnicodeString SuggestArtistNameFromFingerprint(const UnicodeString& aname, Int64 aid);
  // The exact catalogue match (unless deep; id -1 when none); with deep or without a match, logs the
  // catalogue artist of a close name (edit ratio below 0.6) whose songs overlap most, never aid itself.
  TRecordMatch SuggestMatchingArtist(const UnicodeString& aname, Int64 aid, bool deep);
  // GetArtistSongsFU(id) of many artists, FiledSongsBatch ids to a read; an artist without filings is
  // absent.
  std::unordered_map<Int64, std::vector<UnicodeString>> FiledSongsOfArtists(
      const std::vector<Int64>& artistids);
  static constexpr size_t FiledSongsBatch = 500;
  // The master artist list's names and ids as plain columns, made once for each list loaded (the song-
  // overlap search walks them without a row set's cell lock or copies).
  struct TArtistNameColumns {
    IPtr<IHolder<TSERowSet>> Source;
    std::vector<UnicodeString> Names;
    std::vector<Int64> Ids;
  };
  std::shared_ptr<const TArtistNameColumns> NeedMasterArtistColumns();
  std::shared_ptr<const TArtistNameColumns> MasterArtistColumns;
  // The public index's MusicBrainz song rows of the text, by ranking, read on the column store. Missing
  // rows, or a first row older than MBSongCacheDays, are deleted and crawled again (MB_CrawlSongAPI);
  // the crawl's rows are waited for (FlushPublicIndexWrites) before the read that answers.
  IPtr<IHolder<TSERowSet>> MB_SearchSong(const UnicodeString& text, Integer limit);
  bool MB_IsThisSongByArtist(const UnicodeString& artist, const UnicodeString& song);
  // The title of the first row whose artist is like aname and title like sname; empty when none.
  UnicodeString MB_SongLikeThisByArtist(const UnicodeString& aname, const UnicodeString& sname);
  // The sort name (FixMBString) of the first row whose title is like sname and sort name like aname
  // (roughly like, with bRoughArtistName); empty when none.
  UnicodeString MB_SimilarArtistNameForSong(const UnicodeString& aname, const UnicodeString& sname,
                                            bool bRoughArtistName);
  // aname when it is a verified artist; else the sort name MusicBrainz gives most often for the catalogue
  // songs of its part before " & " (looked up MBGuessLanes at a time; ties keep the first tallied).
  UnicodeString MB_GuessArtistFromSongList(const UnicodeString& aname);
  // An ext row (the MusicBrainz title, possibly empty) for every column-store song that has none.
  void SuggestSongTitlesFromMusicBrainz();
  // Makes the rows written behind on this object's idle column-store connections land: one synchronous
  // round trip on each (a session runs its writes behind before its next request).
  void FlushPublicIndexWrites();
  // The GetTicker value of the last refused web search, 0 for none; shared by every web-search guess.
  std::atomic<Int64> googleBanTick{0};
  // The tick of the ban (GetTicker when empty).
  std::function<Int64()> WebSearchTicker;
  Int64 WebSearchTick() const { return WebSearchTicker ? WebSearchTicker() : GetTicker(); }
  static constexpr Int64 WebSearchBanMs = 300000;
  static constexpr size_t WikiPageLimit = 2 * 1024 * 1024;
  static constexpr double MBSongCacheDays = 30;
  static constexpr Int64 MBGuessLanes = 8;
  // ---- end of the outside-source guesses ----

  // ---- quality grades (curation/quality_grades.cpp) ----
  // Sets one grade, adding the spelling's row (grade 0) first when it is missing.
  void UpdateQuality(const UnicodeString& nametyp, const UnicodeString& name, Int64 quality);
  // A grade-0 row for every artist name with songs and every song name with an artist, existing rows
  // kept; 250 rows a statement.
  void PopulateQualityTable();
  // Every grade-4 artist name of one word becomes grade 5; a failing row is reported in the command
  // status, paused over (MassVerifyPauseMs) and passed.
  void MassVerify4To5SingleWord();
  static constexpr Int64 MassVerifyPauseMs = 12000;

  // ---- verification (curation/verification.cpp) ----
  void VerifyArtist(Int64 artistid, bool verified);
  void VerifySong(Int64 songid, bool verified);
  void ToggleArtistVerified(Int64 artistid);
  void ToggleSongVerified(Int64 songid);
  // Verifies every artist whose name has artist grade 4 or 5.
  void VerifyGoodQuality();
  // Clears the flag of every artist whose name has an artist grade other than 5: the grades read from
  // the column-store copy (refreshed first), the flags cleared on the master and on the column store's
  // copy of the artists.
  void UnverifyPoorQuality();
  // Verify the unverified songs (artists) whose song books weigh AutoVerifyWeight or more together.
  void AutoVerifySongs();
  void AutoVerifyArtists();
  void MassVerifyArtistStrings() {}
  static constexpr Int64 AutoVerifyWeight = 7;

  // ---- neural filing of raw book files, the matcher's language-model fall-back and the neural scrub
  //      (matching/neural_filing.cpp, matching/matcher_llm.cpp, matching/neural_scrub.cpp) ----
  // Files the unfiled raw book files (at most NeuralFilingMaxRows, book NeuralFilingLastBook last).
  // True when at least one row got its lock lease.
  bool ProcessRawFilesNeural();
  // Files the given rows (bookid, filename and paramfileid at least). Refile mode files rows that are
  // filed already again, and raises after the batch when any of them failed; refiledCount: the rows
  // refiled.
  bool ProcessRawFilesNeural(const IPtr<IHolder<TSERowSet>>& rows, bool refile, Int64& refiledCount);
  // An older entry: does nothing.
  bool ProcessRawFiles() { return false; }
  // Files in bulk every unfiled raw row whose file name has a confident or person-decided match (book 0:
  // every book), with import ids reserved from the "rawbook" sequence. True when rows were filed.
  bool ResolvePrematchedBulk(Int64 bookID, Int64& groups, Int64& rowsFiled);
  // The chat model picks one candidate's song id for the file name; true when its answer is one of the
  // candidates' ids (songID: the answer, -1 when there is none). Never raises.
  bool ResolveThroughLLM(const std::vector<TQuickMatch>& matches, const UnicodeString& fileName,
                         Int64& songID, double topP);
  // The candidates the model repeats as possible matches (kept unchanged for no candidates).
  void WittleMatchesPartLLM(std::vector<TQuickMatch>& kept, Int64 target,
                            const std::vector<TQuickMatch>& matches, const UnicodeString& fileName,
                            double topP);
  // Narrows the candidates in batches of WittleBatch, pass after pass, until fewer than target remain
  // or a pass removes nothing.
  void WittleMatchesLLM(std::vector<TQuickMatch>& kept, Int64 target, std::vector<TQuickMatch> matches,
                        const UnicodeString& fileName, double topP);
  // Merges every unverified song of the artist into the verified song of the artist that the network
  // scores above NeuralScrubScore against it. Returns false.
  bool ScrubSongsForArtistNeural(Int64 artistID);
  static constexpr Int64 NeuralFilingMaxRows = 10000;
  static constexpr Int64 NeuralFilingLastBook = 1010011010;
  static constexpr double NeuralFilingScore = 0.97;
  static constexpr double NeuralScrubScore = 0.98;
  static constexpr Int64 WittleBatch = 100;
  // ---- end of the neural filing ----

  // ---- hooks of the ingest and geo-IP import ----
  // Each unset hook logs one line naming itself and does nothing.
  std::function<void()> ImportGeoIPDatabaseHook;
  void ImportGeoIPDatabase();

  // The administrator seeded by the schema (user 1): its e-mail address and password are settings with
  // no default; the password is stored hashed as sign-in checks it.
  UnicodeString AdminEmail;
  UnicodeString AdminPasswordSetting;
  // The cost of that hash: libsodium's interactive limits of Argon2id (2 passes, 64 MiB) by default.
  UInt64 AdminHashOpsLimit = 2;
  size_t AdminHashMemLimit = 67108864;

  // ---- fields ----
  IPtr<IHolder<TSharedObject>> ReviewLock;
  // The names that may be both an artist and a song (sorted, case-insensitive), from LoadSongExceptions.
  IPtr<IHolder<TStringList>> AllowedArtAndSongSame;
  IPtr<IHolder<TStringList>> DeferredSongDeletes;
  bool DBEstablished = false;
  bool DBEstablishedKnown = false;

  // ---- duplicate sweeps, title scrub, name scrubs and repairs (curation/duplicate_sweeps.cpp,
  // curation/artist_sweeps.cpp, matching/title_scrub.cpp, name_scrubs.cpp, name_repairs_bulk.cpp) ----
  struct TDuplicatePair {
    Int64 Duplicate = 0, Survivor = 0;
  };
  // Pairs merged and pairs whose merge failed in this object's last merge sweep.
  struct TMergeOutcome {
    Int64 Merged = 0, Failed = 0;
  };
  // Song groups the database's grouping finds (artistid <= 0: all artists), each folded into its first
  // verified copy after the first row, else the first, pair by pair (favourites first); failures counted.
  void MergeDuplicateSongNames2(Int64 artistid);
  // Adjacent rows of one artist whose names are equal ignoring ASCII case (verified first, then the
  // oldest survives): under BulkMergeThreshold pairs MergeDuplicateSongNames2, else FoldDuplicateSongs.
  Int64 MergeDuplicateSongNames(Int64 artistid);
  std::vector<TDuplicatePair> ScanDuplicateSongNames(Int64 artistid);
  // CurationBatch pairs per transaction re-pointed to their survivors, then the duplicates deleted through
  // the song cascade; a failing batch merged pair by pair.
  void FoldDuplicateSongs(const std::vector<TDuplicatePair>& pairs);
  // One pair merged under the survivor's named lock; false (logged) when it failed.
  bool MergeDuplicateSongPair(const TDuplicatePair& p);
  bool MergeDuplicateArtistPair(const TDuplicatePair& p);
  void MergeDuplicateArtists2();
  // Adjacent artists with names equal ignoring ASCII case (verified, then the lowest id survives): songs
  // and credits moved, then MergeArtists per pair, sixteen at once.
  void MergeDuplicateArtists();
  std::vector<TDuplicatePair> ScanDuplicateArtists(Int64& rows);
  // Logs "<what>: COMPLETE - merged x, failed 0" (or INCOMPLETE with the failures) and records them.
  void ReportMergeOutcome(const UnicodeString& what, Int64 merged, Int64 failed);
  TMergeOutcome LastMergeOutcome;
  static constexpr Int64 BulkMergeThreshold = 200, DuplicatePairsLimit = 1000000;
  // The best-supported spelling among the artist's filed and live titles similar to the song's name,
  // after the corrections; empty when none is similar. certainty is set to 0.
  UnicodeString ScrubSongTitle(Int64 aid, Int64 songid, Double& certainty);
  // With cfApply submits the settled title, with cfApproved also renames or merges. Never raises.
  UnicodeString QuickSongScrub(Int64 songid, Byte flags);
  void ScrubSongTitlesForArtist(Int64 aid, Byte flags);
  void MergeDuplicatesAndScrubSongTitlesForArtist(Int64 aid, Byte flags);
  void ScrubSongTitles(const UnicodeString& artistname, bool verifiedOnly);
  // Automatic article and bracket corrections; the rules for one name (fixout, approved) or title.
  void ScrubArtistNamesBruteForce();
  void ScrubSongNamesBruteForce();
  static std::vector<std::pair<UnicodeString, bool>> ArtistNameScrubs(const UnicodeString& name);
  static std::vector<UnicodeString> SongNameScrubs(const UnicodeString& title);
  void ScrubSongsWithUnknownArtists();
  void ScrubSplitArtistsPiped();
  void ScrubSplitArtistsAmpersand() {}
  // Mis-decoded names repaired through approved, applied corrections; the count.
  LongInt RepairMisencodedNames(const std::function<void(const UnicodeString&)>& say = nullptr);
  // Titles capitalised word by word (a-z only), each changed row updated in place.
  void FixSongCase();
  static UnicodeString SongCaseOf(const UnicodeString& title);
  void FixUnidacTrimming();
  // altname recomputed and updated in place, AltNameBatch rows a statement: no row is deleted.
  void FixArtistAltNames();
  void FixSongAltNames();
  static constexpr Int64 AltNameBatch = 1000;
  // FixSongCase's sampling of unchanged titles: a random integer in [0, below); empty: its own generator.
  std::function<Int64(Int64 below)> NameRepairRandom;
};

// The host of a connection context: the text after "host=" (case ignored) of its first item that
// starts so; empty when none.
UnicodeString ContextHost(const UnicodeString& context);

}  // namespace zp
