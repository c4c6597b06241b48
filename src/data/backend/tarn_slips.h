// Request slips and song flags: the song-flag record read back from the aggregated file reports, and
// TzpPerformer, the data object of one venue's requests and of the "paper" users and slips a host types
// in. The queue operations and SubmitSongFlags are methods of TzpTarnBase (tarn_slips.cpp).
#pragma once

#include "data/backend/tarn_base.h"

namespace zp {

// The flags of one karaoke file: set by a host as 0 or 1, read back as the aggregated reports' values.
struct TLastSongFlags {
  Int64 preferred = 0;
  Int64 corrupt = 0;
  Int64 toolong = 0;
  Int64 abridged = 0;
  Int64 poorlyrics = 0;
  Int64 poormusic = 0;
  Int64 solo = 0;
  Int64 duet = 0;
  Int64 misfiled = 0;

  void Init() { *this = TLastSongFlags(); }
  // The record from row y of an aggregated file-report row set; y below 0 clears it. A missing column
  // or a value that is not a number raises.
  void FromRowSet(TSERowSet* rows, Int64 y);
};

class TzpPerformer : public TzpTarnBase {
  ZP_CLASS(TzpPerformer, TzpTarnBase)
 public:
  // The venue of the slips this object writes.
  Int64 VenueID = 0;

  // A user row for a singer without an account. Its password is the hash of a random secret that is
  // not kept, so nobody can sign in as a paper user.
  void CreatePaperUser(const UnicodeString& name, const UnicodeString& email);
  // A request slip at VenueID (text is not stored).
  void CreateSlip(const UnicodeString& text, Int64 songID, Int64 userID, const UnicodeString& fileName);
  // The venue's requests not received yet.
  IPtr<IHolder<TSERowSet>> GetSlips(Int64 venueID);
};

}  // namespace zp
