// A raw song-book entry on its way into the catalogue, as the filing batch and the refiling build it
// and PushSPRsToDB / PushSongsForArtist (methods of TzpVospaBase) file it.
#pragma once

#include <memory>
#include <vector>

#include "songbook/vospa_base.h"

namespace zp {

struct TSongPushRec {
  Int64 BookID = 0;
  Int64 Unused = 0;
  // The entry has the same raw song and book as the entry before it in its artist group.
  bool SameAsPrevious = false;
  // The names the entry is pushed under (for log lines).
  UnicodeString Artist;
  UnicodeString Song;
  // As read from the raw entry, trimmed.
  UnicodeString RawArtist;
  UnicodeString RawSong;
  // May name several artists separated by "|".
  UnicodeString CorrectedArtist;
  UnicodeString CorrectedSong;
  Int64 ImportStatus = 0;
  Int64 ImpID = 0;
  // The featured artists' names (shared by the copies of a record) and the ids of every name of the
  // corrected artist, the main artist first.
  std::shared_ptr<std::vector<UnicodeString>> FeatNames;
  std::vector<Int64> FeatIDs;

  void Init() {
    ImportStatus = 0;
    ImpID = 0;
  }
  UnicodeString ToString() const {
    return RawArtist + u"->" + Artist + u" , " + RawSong + u"->" + Song + u" or maybe " + CorrectedSong;
  }
};

// Import status bits of the push.
constexpr Int64 ImpStatProcessed = 1, ImpStatArtistCorrected = 2, ImpStatArtistCorrectedTwice = 4,
                ImpStatCatalogueSpelling = 8, ImpStatRejected = 0x40000, ImpStatNoArtist = 0x80000,
                ImpStatArtistEmptied = 0x200000;
// Statuses from this value on mark an entry finished without a filing.
constexpr Int64 ImpStatFinished = 65536;

}  // namespace zp
