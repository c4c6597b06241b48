// The records, settings and small routines the song-book service model (vospa_base.h) works with: the
// coin's client settings, a search's where-clause pieces, the forward declarations of the ingest's,
// upkeep's and matcher's records, the vote and verification results, the correction flags, and the
// name statistics.
#pragma once

#include <functional>
#include <vector>

#include "data/backend/book_search_results.h"
#include "data/backend/tarn_base.h"
#include "foundation/commands/anon_command.h"
#include "foundation/strings/string_list.h"

namespace zp {

class TCommandProcessor;
class TSERowSet;

// The coin's command-line client and its RPC account. The password is handed to the client on its
// standard input (never on its command line, never logged) and has no default.
struct TQuibCoinSettings {
  UnicodeString ClientPath = u"QuibCoin-cli.exe";
  Int64 RPCPort = 18835;
  UnicodeString RPCUser = u"quibcoinrpc";
  UnicodeString RPCPassword;
  UnicodeString Wallet = u"ae-nkgu-tsdva";
  // The options of the wallet generation's parallel loop (its thread limit; none: the loop's own).
  TForXOptions Loop;
  // Pause after each send of a distribution (milliseconds).
  Int64 SendPauseMs = 50;
};
// The client's arguments of a command: the RPC port, user and the password's standard-input switch,
// then (QuibRPCArgs) the master wallet, then the command's own words, each one argument.
std::vector<UnicodeString> QuibRPCConnArgs(const TQuibCoinSettings& s, const std::vector<UnicodeString>& cmd);
std::vector<UnicodeString> QuibRPCArgs(const TQuibCoinSettings& s, const std::vector<UnicodeString>& cmd);
// Whether the text is an address of the coin: "quib1" and 6 to 87 characters of its alphabet.
bool IsQuibAddress(UnicodeStringView s);

// The checksum text of a karaoke params file by its id (the caller's catalogue knows it).
using TParamFileChecksum = std::function<UnicodeString(Int64 paramFileID)>;

// The where-clause pieces of a search's entries: "(a.artistid in (...))" for the artist entries,
// "(s.songid in (...))" for the songs, and both joined by "or" (each empty when it has no entry).
UnicodeString ArtistQuery(const TBookSearchResults& r);
UnicodeString SongQuery(const TBookSearchResults& r);
UnicodeString ArtAndSongQuery(const TBookSearchResults& r);
// Keeps, in order, the entries with a verified artist or a verified song.
void DropUnverified(TBookSearchResults& r);
// The first artist entry (song id 0) of the artist / the first entry of the song; -1 when none.
NativeInt IndexOfArtistID(const TBookSearchResults& r, Int64 id);
NativeInt IndexOfSongID(const TBookSearchResults& r, Int64 id);

// The corrections store (curation/corrections.h): the object holds it by reference only.
class TCorrections;
struct TCorrectionsLoadResult;
// An entry handed to the raw-book recording (data/backend/name_pair_features.h).
struct TArtAndSong;
// A raw entry on its way into the catalogue (ingest/song_push.h).
struct TSongPushRec;
struct TPushSlice;
struct TPushLookUp;
// Where in a book's pending rows (in artist and song order) the filing batches have got to.
struct TRawBookPlace {
  bool Set = false;
  UnicodeString Artist, Song;
};
// The records of the books' upkeep (ingest/book_upkeep.h).
struct TBookFilingRef;
struct TFilingReviewRef;
struct TBookStat;
// The master names and the examined-streak memo of the streak table (matching/streak_table.h).
struct TlocalSong;
struct TSeenStreaks;

// The result of the fingerprint vote: the winning artist name (empty when nothing was filed), its votes
// and the votes of every candidate name together.
struct TVotingResults {
  UnicodeString Artist;
  Int64 Votes = 0;
  Int64 TotalVotes = 0;
  void Init() { *this = TVotingResults{}; }
};

// The artist FindSimilarArtist found: id -1 and no name when none matched; Rough when the lenient pass
// matched.
struct TArtistRec {
  Int64 ArtistID = -1;
  UnicodeString Name;
  bool Rough = false;
};

// The verified and unverified rows of a catalogue table; label and the extra counters are not filled.
struct TVerificationStat {
  UnicodeString label;
  Int64 verified = 0;
  Int64 unverified = 0;
  Int64 extra1 = 0, extra2 = 0, extra3 = 0;
  void Init() { *this = TVerificationStat{}; }
};
struct TVerificationStats {
  TVerificationStat artists;
  TVerificationStat songs;
  void Init() { *this = TVerificationStats{}; }
};

// The flags of a stored correction.
enum TCorrectionFlag : Byte { cfApproved = 1, cfAuto = 2, cfApply = 4 };

// An artist found for a name: its id (-1 when none matched) and a name.
struct TRecordMatch {
  Int64 id = -1;
  UnicodeString name;
};

// Told each change a name correction makes: what changed it and the name after the change.
using TCorrectionReport = std::function<void(const UnicodeString& description, const UnicodeString& value)>;

// How many songs and artists carry each name and each alternative name, over all rows and over
// verified rows only. Each list is ascending under the case-insensitive comparison of
// BinarySearchStringList, and element i of its count array counts the list's name i.
class TSongAndArtistStats : public TSharedObject {
  ZP_CLASS(TSongAndArtistStats, TSharedObject)
 public:
  TSongAndArtistStats();
  ~TSongAndArtistStats() override;
  void Init() override;
  IPtr<IHolder<TStringList>> SongNamesVerified, SongAltNamesVerified, SongNames, SongAltNames, ArtistNames,
      ArtistAltNames, ArtistNamesVerified, ArtistAltNamesVerified;
  std::vector<Int64> SongNameCounts, ArtistNameCounts, SongAltNameCounts, ArtistAltNameCounts,
      SongNameCountsVerified, ArtistNameCountsVerified, SongAltNameCountsVerified,
      ArtistAltNameCountsVerified;
};

}  // namespace zp
