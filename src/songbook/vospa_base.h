// TzpVospaBase: the song-book service model. One object carries the operations on the song-book service
// database (tier 20, the book-building master; tier 0, its live replica; the column store "sar" with
// database "roke") and what the song book keeps in memory. TzpQuandrel is its pooled form: NeedZP lends
// one from the unit's pool, and a pooled object lives about ten minutes.
//
// This object builds the service database's schema (UpgradeDB: numbered versions recorded in table ver,
// then the named upgrades recorded by name in table dbupgrade)
// and keeps the upkeep operations: connection checks, named lock leases, table migration, the quality
// push to the column store and dropping a node's tables. The operations of the ingest, the name matching
// and the geo-IP import that some versions call are hooks here: unset, each logs one line and does
// nothing (a new database has no rows for them).
#pragma once

#include <functional>

#include "data/backend/tarn_base.h"
#include "foundation/strings/string_list.h"

namespace zp {

class TCommandProcessor;

// The flags of a stored correction.
enum TCorrectionFlag : Byte { cfApproved = 1, cfAuto = 2, cfApply = 4 };

class TzpVospaBase : public TzpTarnBase {
  ZP_CLASS(TzpVospaBase, TzpTarnBase)
 public:
  void Init() override;
  ~TzpVospaBase() override;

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

  // ---- schema ----
  // Brings the service database to the newest schema built here (version SchemaNewestVersion); a run
  // on an up-to-date database applies nothing. Raises the first error of a step.
  void UpgradeDB();
  static constexpr Int64 SchemaNewestVersion = 1047;
  // How long a run holds the lease "UpgradeDB" (days).
  static constexpr double UpgradeLeaseDays = 2.0 / 24;

  // ---- hooks of the ingest, name matching and geo-IP import ----
  // Each unset hook logs one line naming itself and does nothing.
  std::function<void(const UnicodeString& kind, const UnicodeString& fixin, const UnicodeString& fixout,
                     bool leftWild, bool rightWild, Int64 artistid)>
      ApplyCorrectionHook;
  std::function<void()> GiveImpIDsToRawBookHook;
  std::function<void()> PopulateQualityTableHook;
  std::function<void()> ImportGeoIPDatabaseHook;
  void ApplyCorrection(const UnicodeString& kind, const UnicodeString& fixin, const UnicodeString& fixout,
                       bool leftWild, bool rightWild, Int64 artistid);
  void GiveImpIDsToRawBook();
  void PopulateQualityTable();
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
  IPtr<IHolder<TStringList>> AllowedArtAndSongSame;
  IPtr<IHolder<TStringList>> DeferredSongDeletes;
  bool DBEstablished = false;
  bool DBEstablishedKnown = false;

  // The deferred song deletes are kept by the ingest; with none built, there is nothing to run.
  void ProcessDeferredSongDeletes();
};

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

  Int64 CreatedAt = 0;
};

// A service object of the unit's pool; releasing the holder gives it back.
IPtr<IHolder<TzpQuandrel>> NeedZP();
// The unit's command processors of the song-list push and the raw-book processing (none before the
// unit starts).
TCommandProcessor* PushSongsProcessor();
TCommandProcessor* ProcessRawBookProcessor();
// The host of a connection context: the text after "host=" (case ignored) of its first item that
// starts so; empty when none.
UnicodeString ContextHost(const UnicodeString& context);

void RegisterUnit_ZPQuandrel();

}  // namespace zp
