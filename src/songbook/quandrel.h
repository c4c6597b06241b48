// TzpQuandrel: the pooled form of the song-book service model. NeedZP lends one from the unit's pool;
// a pooled object lives about ten minutes. It adds the operations that run on a pooled object: the
// connection checks, the venues' slips, the training data, the verification counts, the book importers
// and the books' upkeep.
#pragma once

#include <functional>
#include <vector>

#include "songbook/vospa_base.h"

namespace zp {

class TzpQuandrel : public TzpVospaBase {
  ZP_CLASS(TzpQuandrel, TzpVospaBase)
 public:
  static constexpr Int64 PooledLifeMs = 600000;
  void Init() override;
  // Runs the deferred song deletes; true while the object is younger than PooledLifeMs.
  bool ShouldReturn() override;
  UnicodeString MySQLDatabaseName() const override { return u"roke2"; }
  // One line per check (the three MySQL tiers, the column-store nodes 0 to 3 and the log node 20) and
  // a summary; true when every check passed.
  bool VerifyMySQLConnections(const std::function<void(const UnicodeString&)>& report = nullptr);
  // True when exactly one status row of the venue takes requests until a time still to come.
  bool IsVenueAcceptingSlips(Int64 venueid);
  // Book songs whose song has no filing (a failed delete is logged and ignored).
  void DeleteOrphanedRecords();
  // When the song's artist can be read, an approved and applied correction moving the song to newartists.
  void ChangeArtistNameOfSong(Int64 songid, const UnicodeString& songname, const UnicodeString& newartists);
  // Every earlier spelling that artist corrections turn into name, directly or through a chain (each once).
  std::vector<UnicodeString> TraceBackArtistCorrections(const UnicodeString& name);
  // For every artist (in name order) whose name approved artist corrections produce, one altname row
  // (valid, from a correction) per earlier spelling the artist lacks, 250 rows to a statement.
  void BuildAltNamesFromCorrection();
  // Diagnostic: a doubly mis-encoded title and what FixName makes of it, logged.
  void TestCorrections();

  // ---- training data and the training run (matching/training_data.cpp) ----
  // Empties train and fills it from the filings of verified songs (books other than 10): one affirming
  // row per filing and random negative rows, every write on one transaction's connection.
  void BuildTrainingData();
  // Optionally builds and exports the training data, runs the training command and installs its weight
  // files in the network's folder. A failed run or a missing or failed copy raises and leaves the
  // installed files as they were.
  void TrainAI(bool build, bool exportData);
  // The training command's words: the setting "training_command" (split as a command line), by default
  // python3 and the project's training script; the feature file's path is added as the last argument.
  static std::vector<UnicodeString> TrainingCommand();
  // The folder the training command runs in and leaves its weight files in.
  static UnicodeString TrainingFolder();
  // Files one raw book file under the song by hand (certainty 1.1).
  void ManualAIMatch(Int64 bookid, Int64 paramfileid, Int64 songid);
  // Marks raw book files unmatched again (impid -1): all matched ones, and/or those whose match failed.
  void WipeAIImports(bool all, bool zeroOnly);
  // At most 300 raw book files left unmatched.
  IPtr<IHolder<TSERowSet>> GetFailedAIFilings();
  // The older generator: emptied train rows of its own layout, one affirming row per filing and ten
  // random picks of negatives.
  void GenerateTrainingData();
  // Reads the filing list when no rows are given and walks it; writes nothing.
  void GenerateUnstructuredTrainingFiles(const IPtr<IHolder<TSERowSet>>& rows);

  // ---- verification counts (curation/verification.cpp) ----
  TVerificationStats GetVerificationStats();

  // ---- book importers (ingest/book_import.cpp, pdf_book_import.cpp, html_song_list_import.cpp) ----
  // Each turns one outside song list into a transcribed song list and records it for its book; a source
  // that fails raises before anything of it is recorded. Work files go to SongBookWorkFolder(), input
  // files come from "book_imports" (FindBookImportFile), addresses are settings.
  // CSV rows: the header form finds the two fields by name, the column form takes their positions.
  void ImportCSVBook(const IPtr<IHolder<TStringList>>& lines, Int64 bookID, const UnicodeString& artistField,
                     const UnicodeString& songField, WideChar sep);
  void ImportCSVBook(const IPtr<IHolder<TStringList>>& lines, Int64 bookID, bool header, Int64 artistColumn,
                     Int64 songColumn, WideChar sep);
  // A karaoke host program's list: title first, artist second, no header line.
  void GoCompuHost(const UnicodeString& fileName, Int64 bookID);
  void GoCompuHost(const IPtr<IHolder<TStringList>>& lines, Int64 bookID);
  void GoKarafunCSV();
  void GoKarafun();
  void GoEaglesOnCallStick();
  void GoVegasKJList();
  void GoTestCSV();
  void Go1029();
  // The PDF song book (setting "vegas_pdf_url") through pdftotext -layout, book 1.
  void GoVegas();
  // " of " and the most frequent page total of the footers (the smallest on a tie; 0 when none).
  static UnicodeString DetermineVegasFooterKey(const TStrings* sl);
  // The KJ's HTML catalogue (setting "infernal_url"), book 2.
  void GoInfernal();
  // A page whose artists and songs are bounded by fixed markers; an empty marker counts as absent.
  void ProcessGenericURL(const UnicodeString& url, Int64 bookID, const UnicodeString& startMarker,
                         const UnicodeString& endMarker, const UnicodeString& artistOpen,
                         const UnicodeString& artistClose, const UnicodeString& songOpen,
                         const UnicodeString& songClose);
  void ProcessGenericHTML(Int64 bookID, const UnicodeString& page, const UnicodeString& startMarker,
                          const UnicodeString& endMarker, const UnicodeString& artistOpen,
                          const UnicodeString& artistClose, const UnicodeString& songOpen,
                          const UnicodeString& songClose);
  // A performer's song list page (setting "pianioke_url"), book 10.
  void GoPianioke();

  // ---- the books' upkeep (ingest/refiling.cpp, ingest/book_statistics.cpp, ingest/archive_restore.cpp) ----
  // Queued refiling, with undelete, of every artist whose name matches the like pattern (as given).
  void RefileArtistsLike(const UnicodeString& pattern);
  // One record per book, sorted by total.
  std::vector<TBookStat> BookImportStats();
  // The visible books by name; the other arguments steer nothing yet.
  std::vector<Int64> GetIdealBooks(Int64 bookid = 0, Int64 first = 0, Int64 second = 0, Double x = 0,
                                   Double y = 0);
  // Copies the rows of artist, song, feat, filings, booksong and impstatus that the book-building master
  // lacks from the archive server's database of the same name on host.
  void RestoreFromArchive(const UnicodeString& host);
  // The archive server's login (its administrator account; no built-in password, never logged) and the
  // SQL middleware host of its connections.
  UnicodeString ArchiveUser;
  UnicodeString ArchivePassword;
  UnicodeString ArchiveMiddlewareHost = u"127.0.0.1";
  static constexpr Int64 RestoreBatch = 500;

  Int64 CreatedAt = 0;
};

// A service object of the unit's pool; releasing the holder gives it back.
IPtr<IHolder<TzpQuandrel>> NeedZP();
// The unit's command processors of the song-list push and the raw-book processing (none before the
// unit starts).
TCommandProcessor* PushSongsProcessor();
TCommandProcessor* ProcessRawBookProcessor();

void RegisterUnit_ZPQuandrel();

}  // namespace zp
