// TzpTarnBase: the base of every object that works on the back-end databases. It keeps three pools of
// middleware connections (MySQL tiers, column-store nodes, the mock SQL Server database), hands a
// connection out in a holder for a need reason and a tier or node (the holder's release brings it back),
// configures a new connection for its tier or node, prunes idle pooled connections once a minute, and
// keeps the per-kind id blocks and schema-upgrade counters of the back-end operations.
//
// Hosts come from the back-end environment (data/middleware/backend_environment.h); database names,
// users, passwords and the column-store names are settings of the object (TBackendSettings), none of
// them built in. Contexts carry the password for the middleware; they are never logged.
#pragma once

#include <array>
#include <atomic>
#include <functional>

#include "data/backend/name_helpers.h"
#include "data/backend/name_pair_features.h"
#include "data/middleware/kvnx_db.h"
#include "foundation/objects/object_pool.h"
#include "net/http/stateful_browser.h"

namespace zp {

class TCommand;
class TExternalPeriodicEvent;
class TDBJoinDictionary;
class TLiveRowset_Clickhouse;
class TSERowSet;
class TStringList;

enum TDBNeedReason : Byte { nrBookBuilding = 0, nrLiveShow = 1, nrSocial = 2, nrSearch = 3 };
enum TKaraokeConfigType : Byte { ctProduction = 0, ctStaging = 1, ctDev = 2 };

UnicodeString KaraokeConfigTypeToString(TKaraokeConfigType t);
TKaraokeConfigType StringToKaraokeConfigType(UnicodeStringView s);

// The settings of the back end's connections.
struct TBackendSettings {
  UnicodeString MiddlewareUser;
  UnicodeString MiddlewarePassword;
  UnicodeString AdminUser;
  UnicodeString AdminPassword;
  UnicodeString SecondDatabase = u"musico";
  UnicodeString MySQLMiddlewareHost = u"127.0.0.1";
  UnicodeString CHMiddlewareHost = u"127.0.0.1";
  UnicodeString CHDatabase = u"roke";
  UnicodeString CHCluster = u"sar";
  UnicodeString CHUser = u"default";
  UnicodeString CHPassword;
  UnicodeString CHPort = u"3306";
  UnicodeString MockHost = u"127.0.0.1";
  UnicodeString MockPort = u"1433";
  UnicodeString MockDatabase;
  UnicodeString MockUser;
  UnicodeString MockPassword;
  UnicodeString MockMiddlewareHost = u"127.0.0.1";
  UnicodeString Endpoint = u"235";
};

using TDBHolder = IPtr<IHolder<Tkvnxdb>>;

class TzpTarnBase : public TSharedObject {
  ZP_CLASS(TzpTarnBase, TSharedObject)
 public:
  static constexpr NativeInt PoolKeep = 2048;
  static constexpr Int64 PruneIntervalMs = 60000;
  static constexpr size_t IDKinds = 12;

  void Init() override;
  ~TzpTarnBase() override;

  virtual UnicodeString MySQLDatabaseName() const { return u"roke2"; }

  TDBHolder NeedDBH(TDBNeedReason reason, Int64 tier);
  TDBHolder NeedRWH(TDBNeedReason reason, Int64 tier) { return NeedDBH(reason, tier); }
  TDBHolder NeedCHH(TDBNeedReason reason, Int64 node);
  TDBHolder NeedCH_DBH(TDBNeedReason reason, Int64 node);
  TDBHolder NeedMock();
  // skip: nothing happens. Otherwise the reason sets the tier (strict: checks it, raising ECritical on a
  // mismatch).
  static void ValidateNeedReason(TDBNeedReason reason, Int64& tier, bool skip, bool strict);

  UnicodeString GetMYDBContext(Int64 tier = -1) const;
  UnicodeString GetCHDBContext(Int64 node = -1) const;
  UnicodeString GetMockContext() const;
  void ConfigureMYDBConnection(Tkvnxdb* db, Int64 tier);
  void ConfigureCHDBConnection(Tkvnxdb* db, Int64 node);
  void ConfigureMockConnection(Tkvnxdb* db);

  void PrunePoolsPeriodic(TExternalPeriodicEvent* event);
  void DrainConnectionPools();
  LongInt MySQLPoolCount();
  LongInt CHPoolCount();

  // Sets the text as the status of the calling thread's command (and of command, when given), passes it
  // to OnLog and writes it to the log.
  void Log(const UnicodeString& text, TCommand* command = nullptr);
  // The calling thread's console colour: 1..14, drawn on its first call and kept for its life.
  static Byte PickThreadColor();

  static void NotifyBookDataChanged();
  static void AssertTarnEditMode();
  static bool IsTarnEditMode();
  static void EnableTarnEditMode(bool on);

  // The next id of the kind (0..11 except 7) from a block of 1000 reserved in the kind's id sequence:
  // one middleware round trip per 1000 ids. Kind 7 or an unknown kind raises "put NEXTID const here".
  Int64 GetNextIDCached(Int64 kind);
  // Takes or renews the named lease in table locklease of the book-building master until expires (a
  // local date-time); false when another computer holds it or it could not be written.
  bool TryGetLockLease(const UnicodeString& name, TDateTime expires);
  static const char16_t* IDSequenceName(Int64 kind);

  // Schema upgrade steps. A numbered step runs when DatabaseVersion is below StepVersion and is then
  // recorded in table ver; every completed or skipped step moves StepVersion on by one (a step that
  // raises changes neither counter). A named upgrade runs once per database and is recorded in table
  // dbupgrade.
  void Upgrade(const std::function<void()>& step);
  void UpgradeQueryMy(const UnicodeString& statement);
  void UpgradeQueryCH(const UnicodeString& statement, Int64 node);
  void UpgradeQueryCHMy(const UnicodeString& statement);
  void RecordVersion(Int64 version);
  void UpgradeBothProc(const UnicodeString& name, const std::function<void(const TDBHolder&)>& proc);
  void UpgradeBoth(const UnicodeString& name, const std::vector<UnicodeString>& statements);
  void UpgradeMasterOnce(const UnicodeString& name, const std::function<void()>& proc);
  // Runs one step's work: in a re-run scope when NextStepMayRunAgain is set (which it clears), then the
  // hook BeforeStepRecorded with the step's label.
  void RunUpgradeStep(const UnicodeString& label, const std::function<void()>& step);

  // ---- catalogue writes and reads (tarn_catalogue.cpp) ----
  void AddBookSong(Int64 bookid, Int64 songid);
  void AddFiling(Int64 bookid, Int64 songid, Int64 importID, const UnicodeString& first,
                 const UnicodeString& second);
  Int64 AddSongToArtist(Int64 artist, const UnicodeString& name);
  Int64 FindOrAddSongToArtist(Int64 artist, const UnicodeString& name);
  void UnfileSong(Int64 bookid, Int64 songid, Int64 paramfileid, UnicodeString filename);
  void DeleteSlip(Int64 venueid, Int64 userid, Int64 slipid);
  IPtr<IHolder<TSERowSet>> GetFileReports(const std::vector<UnicodeString>& fileNames,
                                          const std::vector<UnicodeString>& checksums);
  IPtr<IHolder<TSERowSet>> GetFileReports(const std::vector<Int64>& bookIDs,
                                          const std::vector<Int64>& songIDs);
  // The newest dtf of the nine catalogue tables (at least 0).
  TDateTime GetNewestRecord();
  void MyMutate(const UnicodeString& statement);
  // The back end's join dictionary; the caller owns it.
  TDBJoinDictionary* NeedDictionary() const;
  IPtr<IHolder<TDBJoinDictionary>> NeedDictionaryH() const;
  // A live row set over the column-store table (written back to its local tables on the cluster), read
  // at once; its connections are column-store ones.
  IPtr<IHolder<TLiveRowset_Clickhouse>> NeedLiveRS(const UnicodeString& table, const UnicodeString& keyField,
                                                   const UnicodeString& filter);
  // Diagnostic: reads the song table live, times a pass that flags the marker songs for deletion,
  // commits, then waits 30 s.
  void TestLiveDataset();

  // ---- column-store cache upkeep and mutations (tarn_ch_cache.cpp) ----
  void UpdateCHCache();
  void UpdateCHCacheTable(bool truncateFirst, const UnicodeString& table, const UnicodeString& keyField);
  void QuickMutate(const UnicodeString& statement);
  void QuickMutateWait(const UnicodeString& statement);
  void QuickMutateFF(const UnicodeString& statement);
  void CHMutate(const UnicodeString& statement);
  void OptimizeDatabase();
  void PushCHToMy(bool deleteFirst, const UnicodeString& table);
  void SynchronizeMySQLAndCH() {}

  // ---- table copying, node rebuilds and backups (tarn_copy.cpp) ----
  void CopyNodeToNode(Int64 source, Int64 target);
  void DropAllTablesOnNode(Int64 node);
  IPtr<IHolder<TStringList>> GetDatabaseSchema(Int64 node);
  void PushDatabaseSchema(Int64 node, TStringList* statements);
  void CopyTablesFromNodeToNode(Int64 source, Int64 target, bool truncateFirst);
  void CopyTableFromNodeToNode(Int64 source, Int64 target, const UnicodeString& table, bool truncateFirst);
  void CopyTableBruteForce(const TDBHolder& db, const UnicodeString& source, const UnicodeString& target,
                           bool truncateFirst);
  void CopyTableFromCHToMySQL(const UnicodeString& table, bool truncateFirst);
  void CopyTableFromMySQLToCH(const UnicodeString& table);
  void MigrateTable(const UnicodeString& table);
  UnicodeString BackupDatabase(bool force);
  void BackupTruncateRestore();
  void TruncateRestoreTable(const UnicodeString& backupName, const UnicodeString& table);
  // How long DropAllTablesOnNode polls for the node to report no table before it raises.
  Int64 DropPollLimitMs = 600000;

  // ---- request slips and song flags (tarn_slips.cpp) ----
  IPtr<IHolder<TSERowSet>> GetSlipsForUser(Int64 venueID, Int64 userID);
  void ResortUserSlips(Int64 venueID, Int64 userID, Int64 topSlipID);
  bool SetUserSlipOrder(Int64 venueID, Int64 userID, const std::vector<Int64>& slipIDs);
  void SubmitSongFlags(const UnicodeString& fileName, const UnicodeString& checksum,
                       const UnicodeString& checksum1, Int64 corrupt, Int64 misfiled, Int64 toolong,
                       Int64 abridged, Int64 duet, Int64 solo, Int64 preferred, Int64 poormusic,
                       Int64 poorlyrics);

  // ---- song suggestion, one song's names and the object's HTTP (tarn_suggest.cpp) ----
  // The best verified catalogue song for a karaoke file name, scored by the network of "weights.txt":
  // candidates are the verified songs whose artist or title contains a word of 5 or more characters of
  // the name; the best score above 0.9 wins, one above 0.985 ends the scan. A name without such a word
  // gives the empty record without a query. The id is not used. A missing or unreadable weight
  // document raises.
  TArtAndSong SuggestSongAI(Int64 id, const UnicodeString& name);
  // One song with its artist: songid, artistid, song, artist, featnames.
  IPtr<IHolder<TSERowSet>> GetArtistAndSong(Int64 songID);
  // HTTP through the object's browser, one request at a time. Get first waits out GetIntervalMs since
  // the last Get (on the object's clock and sleeper). Both log the request, the answer's cookies, its
  // code and its size; the results are the browser's as they are.
  THTTPResults Get(const UnicodeString& url);
  THTTPResults Post(const UnicodeString& url, const UnicodeString& data);
  // The folder of "weights.txt": the program's folder when empty.
  UnicodeString WeightsFolder;
  // Least time between two Gets in milliseconds; 0 means none.
  Int64 GetIntervalMs = 0;
  // Character-run frequencies of the reference names, empty until the song-name matching fills them.
  TAnalStreakData AnalStreaks;

  // Seams of the leases, the night pause, the backups and the waits: this computer's name, the local
  // time and the sleep (GetComputerName, the clock and Sleep when empty).
  std::function<UnicodeString()> ComputerName;
  std::function<TDateTime()> Clock;
  std::function<void(Int64 ms)> Sleeper;
  TDateTime LocalNow() const;
  void Pause(Int64 ms) const;

  // The in-memory look-up switch of the song book's catalogue reads: off unless the object's user turns
  // it on (then artist names are looked up in the object's master artist list before the database).
  bool UseMemoryLookups = false;
  TBackendSettings Settings;
  TKaraokeConfigType ConfigType = ctStaging;
  std::function<void(const UnicodeString&)> OnLog;
  // Id blocks per kind and the schema-upgrade counters of the back-end operations.
  std::array<Int64, IDKinds> NextID{};
  std::array<Int64, IDKinds> IDLimit{};
  Int64 StepVersion = 0;
  Int64 DatabaseVersion = 0;
  // Set by a run's start: the first step (numbered or named) the run makes may have completed in an
  // earlier run that ended before recording it, so its writes take what they find done as done
  // (TRerunScope). Every step clears it.
  bool NextStepMayRunAgain = false;
  // Called after a step's statements and before its record, with the version (as text) or the named
  // upgrade's name: the hook of the tests that end a run there.
  std::function<void(const UnicodeString&)> BeforeStepRecorded;

 private:
  TDBHolder NeedFrom(TGiverOf<Tkvnxdb>* pool, const UnicodeString& context,
                     const std::function<void(Tkvnxdb*)>& configure);
  TGiverOf<Tkvnxdb>* NewPool(NativeInt keep);
  // Pools replaced by DrainConnectionPools stay alive until this object goes: connections handed out
  // from them still come back to them.
  std::mutex FPoolLock;
  std::vector<TGiverOf<Tkvnxdb>*> FOldPools;
  TGiverOf<Tkvnxdb>* FMySQLPool = nullptr;
  TGiverOf<Tkvnxdb>* FCHPool = nullptr;
  TGiverOf<Tkvnxdb>* FMockPool = nullptr;
  TExternalPeriodicEvent* FPruneEvent = nullptr;
  // The local time of the last Get (0: none yet) and the browser of Get and Post.
  std::atomic<TDateTime> FLastGetTime{0};
  IPtr<IHolder<TStatefulBrowser>> FBrowser;
};

// The column-store keys of an insert: "now()," + the local time as a floating-point literal + "," +
// the shard.
UnicodeString chKeys(Int64 shard);
// The last word moved to the front ("John Smith" -> "Smith, John"; before an "&" only the part before it).
UnicodeString QuickReverse(const UnicodeString& name);

// Process-wide flags of the back-end layer.
extern std::atomic<bool> LiveMode;
extern std::atomic<bool> GUseLocalSimpleDB;
extern std::function<void()> OnBookDataChanged;

void RegisterUnit_zpTarnBase();

}  // namespace zp
