// A raw song-book entry on its way into the catalogue, as the filing batch and the refiling build it
// and PushSPRsToDB / PushSongsForArtist (methods of TzpVospaBase) file it.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <set>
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

// A record's catalogue look-up: its song's id (0: the record has no corrected song; -1: not in the
// catalogue), whether it was found only as its title wrapped onto the next record's (and the status that
// reading gave), and the two titles looked up.
struct TPushLookUp {
  Int64 ID = 0;
  bool Wrapped = false;
  Int64 Status = 0;
  UnicodeString Title, WrappedTitle;
  // What the look-up raised.
  std::exception_ptr Failure;
};

// The rows of one push, gathered artist group by artist group and written with one statement per table
// for all the groups (PushSPRsToDB of the filing batch: a whole slice of raw rows).
struct TPushSlice {
  // An artist the push adds; its insert goes out ahead of the groups' songs.
  struct TNewArtist {
    Int64 ID;
    UnicodeString Name, Alias, Row;
    // The first group that names it.
    size_t Group;
  };
  // A song the push adds. Each keeps the sizes its group's row lists had when it was made: should its
  // insert fail, the group's rows from then on are not sent.
  struct TNewSong {
    Int64 ID;
    UnicodeString Song, Row, LogLine;
    size_t BookSongs, Filings, Statuses, Feats, FeatReads;
  };
  // A record whose song's existing links are read (one query for the slice), with the sizes of its
  // group's lists when it asked.
  struct TFeatRead {
    std::vector<Int64> FeatIDs;
    Int64 SongID;
    size_t BookSongs, Filings, Statuses, Feats, Songs;
  };
  struct TGroup {
    Int64 ArtistID = 0;
    std::vector<UnicodeString> BookSongs, Filings, Statuses, Feats;
    std::vector<TNewSong> Songs;
    std::vector<TFeatRead> FeatReads;
    // The songs of earlier groups of the slice its records are filed under: should one of them not be
    // added, the group is not written (its records stay pending).
    std::set<Int64> Borrowed;
    // What ended the group's gathering early; its rows gathered before are still written.
    std::exception_ptr Failure;
  };
  std::vector<TNewArtist> Artists;
  std::vector<TGroup> Groups;
  // The artists added, by name and alias as the database tells names apart (letter case and trailing
  // blanks aside), and the songs added, by artist id and name: the groups after see them before the
  // slice is written.
  std::map<UnicodeString, Int64> ArtistIDs;
  std::map<std::pair<Int64, UnicodeString>, Int64> SongIDs;
  std::set<Int64> NewSongs;
  // The featured links the slice's rows make, by song id.
  std::map<Int64, std::set<Int64>> Links;
};

// Import status bits of the push.
constexpr Int64 ImpStatProcessed = 1, ImpStatArtistCorrected = 2, ImpStatArtistCorrectedTwice = 4,
                ImpStatCatalogueSpelling = 8, ImpStatRejected = 0x40000, ImpStatNoArtist = 0x80000,
                ImpStatArtistEmptied = 0x200000;
// Statuses from this value on mark an entry finished without a filing.
constexpr Int64 ImpStatFinished = 65536;

// While one stands on a thread, the artist corrections the push resolves its groups' names with (and
// CorrectedArtist) on that thread are kept: a name is corrected, and looked up in the catalogue, once.
// For a stretch in which neither the corrections nor the catalogue's artists change; the push opens one
// for its artist resolution when none stands.
class TCorrectedArtistMemo {
 public:
  TCorrectedArtistMemo();
  ~TCorrectedArtistMemo();
  TCorrectedArtistMemo(const TCorrectedArtistMemo&) = delete;
  TCorrectedArtistMemo& operator=(const TCorrectedArtistMemo&) = delete;
  // The name through z's artist corrections, from the memo standing on this thread when there is one.
  static UnicodeString CorrectedArtist(TzpVospaBase& z, const UnicodeString& name);
  // The names not yet in the memo standing on this thread through z's artist corrections, kept in it:
  // the catalogue is asked about them in a few queries instead of one or two per name. Nothing without
  // a memo.
  static void CorrectAll(TzpVospaBase& z, const std::vector<UnicodeString>& names);
  // Keeps a correction made elsewhere meanwhile (on another thread, say) in this memo.
  void Remember(const UnicodeString& name, const UnicodeString& corrected);
  static bool Active();

 private:
  TCorrectedArtistMemo* FOuter;
  std::map<UnicodeString, UnicodeString> FNames;
};

}  // namespace zp
