// TzpTarn: the venue station's road to the back end. It finds venues by name or by distance, lists a
// host's shows and books, saves a host's regular shows, adds venues, opens and closes song-request
// submission for the venue, answers and fetches request slips and pushes the station's karaoke files into
// its song book. Every value enters SQL through the literal routine (gvs); reads come back as row-set
// holders. Unless a routine says otherwise it runs on a live-show connection of tier 0.
//
// The one process-wide instance is Tarn, made by the unit "zpTarn" (after "ApplicationLayer"), which
// then loads the station configuration; it is nullptr before that and after shutdown. The calls that
// belong to the song book and the catalogue (files of a song, the book import, the catalogue's CSV) are
// hooks their layers install.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "data/backend/kj_session.h"
#include "data/backend/tarn_base.h"

namespace zp {

class TSERowSet;
using TRowSetHolder = IPtr<IHolder<TSERowSet>>;

// A refusal of the station, whose message is meant for the user.
ZP_EXCEPTION(EStation, Exception);

// What the station's data object asks of the layers above it. Unset members raise ECritical saying
// that the part is not installed.
struct TTarnHooks {
  // The karaoke files filed under the song in the book.
  std::function<TRowSetHolder(Int64 songID, Int64 bookID)> GetFilesForSongID;
  // The song book's import of a host's CSV lines into the book.
  std::function<void(const std::vector<UnicodeString>& lines, Int64 bookID)> PushCompuHostFile;
  // The DJ catalogue's karaoke files as CSV lines.
  std::function<std::vector<UnicodeString>()> KaraokeFilesToCSV;
};
void SetTarnHooks(TTarnHooks hooks);
TTarnHooks GetTarnHooks();

class TzpTarn : public TzpTarnBase {
  ZP_CLASS(TzpTarn, TzpTarnBase)
 public:
  // The session whose venue, book and user the routines without those arguments use.
  TKJSession* Session = &KJSess;
  // How many ids StationInsertVenue and StationSaveMyShow try before they take the last one.
  static constexpr int IDTries = 20;

  // ---- reads ----
  TRowSetHolder StationFindVenues(const UnicodeString& pattern, Int64 userID, Int64 limit);
  TRowSetHolder StationNearVenues(const UnicodeString& pattern, Int64 userID, Int64 limit, Double lat,
                                  Double lon);
  TRowSetHolder StationAssignedShows(Int64 userID);
  TRowSetHolder StationResidentShows(Int64 userID);
  TRowSetHolder StationVenueBooks(Int64 venueID);
  TRowSetHolder StationDJBooks(Int64 userID);
  TRowSetHolder StationOpenShow(Int64 venueID);
  TRowSetHolder StationMyShows(Int64 userID);
  UnicodeString StationVenueName(Int64 venueID, bool& found);
  UnicodeString StationBookName(Int64 bookID, bool& found);
  // Whether song-request submission is open at the session's venue now.
  bool GetSubmissionStatus();
  // The request slips of the session's venue not received yet.
  TRowSetHolder GetNewSlips();
  TRowSetHolder GetFilesForSongID(Int64 songID);

  // ---- writes ----
  Int64 StationInsertVenue(const UnicodeString& name, Double lat, Double lon);
  Int64 StationSaveMyShow(Int64 showID, Int64 userID, Int64 venueID, Int64 bookID,
                          const UnicodeString& config);
  // Deletes the session venue's submission row; when open, writes one open for the hours (as whole
  // minutes, halves to even) with the session's book and user.
  void OpenTicketSubmission(bool open, Double hours);
  void AcceptSlip(Int64 slipID);
  void RejectSlip(Int64 slipID, const UnicodeString& reason);
  void ResetBookData();
  void PushBooks(const std::vector<UnicodeString>& lines);
  void PushMyBook();
  // One raw_book_file row per "<params-file id>:<file name>" line, in statements of 200 rows.
  void PushFilesToCloud(const std::vector<UnicodeString>& files, bool deleteFirst, Int64 bookID);
  void PushFilesToWarehouse(const std::vector<UnicodeString>&) {}

  // ---- configuration ----
  void ReloadConfig();
  void CheckOrLoadConfig();
  bool ConfigLoaded() const { return FConfigLoaded.load(); }

 private:
  TDBHolder Live() { return NeedDBH(nrLiveShow, 0); }
  // A new id of the sequence that no row of the table holds yet (see IDTries).
  Int64 FreeID(Tkvnxdb* db, const UnicodeString& sequence, const UnicodeString& table,
               const UnicodeString& column, const UnicodeString& caller);
  std::atomic<bool> FConfigLoaded{false};
};

// The process-wide station data object; nullptr before the unit "zpTarn" started and after it stopped.
extern std::atomic<TzpTarn*> Tarn;

// A LIKE pattern (for gvs) that matches names containing s literally: blanks and control characters
// trimmed at both ends, "\", "%" and "_" escaped, wrapped in "%".
UnicodeString LikeContains(const UnicodeString& s);
// The "mine" flag of the venue rows (1 when the user has a show at the venue), then the venue table
// aliased v joined with the user's venues: "<flag> AS mine FROM venue v ...", for a venue list's SELECT.
UnicodeString MineJoinedSQL(Int64 userID);

void RegisterUnit_zpTarn();

}  // namespace zp
