// The schema upgrade engine: a run brings the service database from any version to the newest one built,
// one numbered step at a time, recording each in table ver right after it. A run that ended between a
// step and its record leaves that step to the next run, which runs it again taking what it finds made
// as done (TRerunScope), so that it ends at the schema of a run never interrupted.
#include <algorithm>
#include <utility>
#include <vector>

#include "data/middleware/clickhouse_tools.h"
#include "data/rowset/row_set.h"
#include "foundation/base/log.h"
#include "songbook/schema_steps.h"

namespace zp {

namespace songbook {

UnicodeString CEnc(const UnicodeString& s) {
  UnicodeString out;
  out.reserve(s.size());
  for (char16_t c : s) {
    out += c;
    if (c == u'`') out += c;
  }
  return out;
}

void RunCH(TzpVospaBase& z, const UnicodeString& statement, Int64 node) {
  z.Log(CEnc(statement));
  z.NeedCH_DBH(nrBookBuilding, node)->o()->WriteQuery(statement);
}

void RunMy(TzpVospaBase& z, const UnicodeString& statement) {
  z.Log(statement);
  z.NeedDBH(nrBookBuilding, 20)->o()->WriteQuery(statement);
}

TSchemaStep Rule(Int64 v, const UnicodeString& table, const UnicodeString& fixin, const UnicodeString& fixout,
                 bool leftWild, bool rightWild, Byte flags) {
  return Call(v, [=](TzpVospaBase& z, Tkvnxdb*) {
    z.SubmitCorrection(0, table, fixin, fixout, leftWild, rightWild, flags);
  });
}

namespace {

// Logs a pair as it runs: the local statement, sixteen dashes, the front statement.
void RunPair(TzpVospaBase& z, const TStatementPair& q, Int64 node) {
  z.Log(CEnc(q[0]));
  z.Log(u"----------------");
  z.Log(CEnc(q[1]));
  TDBHolder h = z.NeedCH_DBH(nrBookBuilding, node);
  h->o()->WriteQuery(q[0]);
  h->o()->WriteQuery(q[1]);
}

void RunStep(TzpVospaBase& z, const TSchemaStep& s, Tkvnxdb* held) {
  for (const UnicodeString& q : s.Before) RunCH(z, q, s.Node);
  switch (s.Form) {
    case sfEmpty:
      return;
    case sfMy:
      for (const UnicodeString& q : s.Texts) RunMy(z, q);
      return;
    case sfMyHeld:
      for (const UnicodeString& q : s.Texts) {
        z.Log(q);
        held->WriteQuery(q);
      }
      return;
    case sfCH: {
      TDBHolder h = z.NeedCH_DBH(nrBookBuilding, s.Node);
      for (const UnicodeString& q : s.Texts) {
        z.Log(CEnc(q));
        h->o()->WriteQuery(q);
      }
      return;
    }
    case sfPair:
      RunPair(z, GetDistributedCreateQueries(s.Texts[0], u"sar", s.Texts[1], s.Texts[2], s.Texts[3]), s.Node);
      return;
    case sfReplicatedPair:
      RunPair(z, GetDistributedAndReplicatedCreateQueries(s.Texts[0], u"sar", s.Texts[1], s.Texts[2], u""),
              s.Node);
      return;
    case sfReplicatedLocal:
    case sfReplicatedFront: {
      const TStatementPair q =
          GetDistributedAndReplicatedCreateQueries(s.Texts[0], u"sar", s.Texts[1], s.Texts[2], u"");
      RunCH(z, q[s.Form == sfReplicatedLocal ? 0 : 1], s.Node);
      return;
    }
    case sfCall:
      s.Call(z, held);
      return;
  }
}

}  // namespace

void RunSchemaSteps(TzpVospaBase& z, const TSchemaSteps& steps, Tkvnxdb* held) {
  for (const TSchemaStep& s : steps) {
    if (s.Version != z.StepVersion)
      throw ECritical(u"schema step table out of order: an entry for version " + IntToStr(s.Version) +
                      u" where version " + IntToStr(z.StepVersion) + u" comes");
    for (Int64 k = 0; k < s.Count; ++k) z.Upgrade([&] { RunStep(z, s, held); });
  }
}

}  // namespace songbook

namespace {

// The id sequences of the tables the versions seed, each with the columns its ids go into. The seeds
// take fixed ids (the administrator is user 1, the sample venues 1 to 11) without drawing them from a
// sequence, so a new database's sequences would hand those ids out again.
struct TSeededSequence {
  const char16_t* Name;
  std::vector<std::pair<const char16_t*, const char16_t*>> Columns;
};

void MoveSequencesPastSeeds(TzpVospaBase& z, Tkvnxdb* db) {
  static const TSeededSequence kSequences[] = {
      {u"venueid", {{u"venue", u"venueid"}}},
      {u"userid", {{u"user", u"userid"}}},
      {u"liveperfid", {{u"liveperformer", u"perfid"}}},
      {u"slipid", {{u"liveperformersong", u"slipid"}, {u"slip", u"slipid"}}},
  };
  for (const TSeededSequence& s : kSequences) {
    Int64 highest = 0;
    for (const auto& [table, column] : s.Columns) {
      // A step table that leaves a table out (a partial one, as in some checks) seeds nothing in it.
      if (db->FunctionQuery(u"select count(*) from information_schema.tables where table_schema=database() "
                            u"and table_name='" +
                                UnicodeString(table) + u"'",
                            Int64(0)) == 0)
        continue;
      highest = std::max(highest, db->FunctionQuery(u"select coalesce(max(" + UnicodeString(column) +
                                                        u"),0) from " + UnicodeString(table),
                                                    Int64(0)));
    }
    db->SetNextID(s.Name, highest + 1);
    z.Log(u"New database: sequence " + UnicodeString(s.Name) + u" starts at " + IntToStr(highest + 1));
  }
}

}  // namespace

void TzpVospaBase::UpgradeDB() {
  using namespace songbook;
  TDBHolder held = NeedDBH(nrBookBuilding, 20);
  // A second connection of the pool, held until the run ends.
  TDBHolder kept = NeedRWH(nrBookBuilding, 20);
  {
    IPtr<IHolder<TSERowSet>> tables = held->o()->ReadQueryH(u"show tables");
    if (tables->o()->GetRowCount() == 0) {
      Log(u"Database INIT");
      // An invisible key of its own: a cluster replicates rows by their primary key.
      held->o()->WriteQuery(
          u"create table ver (version bigint, rowkey bigint unsigned invisible auto_increment "
          u"primary key)");
      held->o()->WriteQuery(u"insert into ver values (0)");
    } else if (held->o()->FunctionQuery(u"select count(*) from ver", Int64(0)) == 0) {
      // A run that ended between making the version table and its row: the row every record updates.
      Log(u"Database INIT: the version table has no row yet");
      held->o()->WriteQuery(u"insert into ver values (0)");
    }
  }
  DatabaseVersion = held->o()->FunctionQuery(u"select max(version) from ver", Int64(0));
  Log(u"Database is at version " + IntToStr(DatabaseVersion));
  // A run that starts on a new database makes the seeded rows.
  const bool newDatabase = DatabaseVersion == 0;
  // A run that ended part way may have left its last step done but not recorded: the first step this
  // run makes tolerates finding its work done.
  NextStepMayRunAgain = true;
  // Once version 408 has made the lease table, a run holds the lease "UpgradeDB": a second computer's
  // run then leaves the schema alone. Before it, a run goes alone.
  if (DatabaseVersion >= 408 && !TryGetLockLease(u"UpgradeDB", LocalNow() + UpgradeLeaseDays)) {
    Log(u"UpgradeDB: another run holds the lease \"UpgradeDB\"; this run changes nothing");
    return;
  }

  const TSchemaSteps first = SchemaSteps1To130();
  // Versions 1 to 33 run inline on the held connection; one at or below the database's version does
  // nothing and logs nothing.
  size_t at = 0;
  for (; at < first.size() && first[at].Version <= 33; ++at) {
    const TSchemaStep& s = first[at];
    StepVersion = s.Version;
    if (DatabaseVersion >= s.Version) continue;
    Log(u"Upgrading database to version " + IntToStr(s.Version));
    RunUpgradeStep(IntToStr(s.Version), [&] {
      for (const UnicodeString& q : s.Texts) {
        Log(q);
        held->o()->WriteQuery(q);
      }
    });
    DatabaseVersion = s.Version;
    RecordVersion(s.Version);
  }
  StepVersion = 34;
  Log(u"Current database version is: " + IntToStr(DatabaseVersion));
  RunSchemaSteps(*this, TSchemaSteps(first.begin() + static_cast<std::ptrdiff_t>(at), first.end()),
                 held->o());
  RunSchemaSteps(*this, SchemaSteps131To320(), held->o());
  RunSchemaSteps(*this, SchemaSteps321To566(), held->o());
  RunSchemaSteps(*this, SchemaSteps567To676(), held->o());
  RunSchemaSteps(*this, SchemaSteps677To767(), held->o());
  RunSchemaSteps(*this, SchemaSteps768To894(), held->o());
  RunSchemaSteps(*this, SchemaSteps895To1026(), held->o());
  RunSchemaSteps(*this, SchemaSteps1027To1047(), held->o());
  RunNamedUpgrades(*this);
  if (newDatabase) MoveSequencesPastSeeds(*this, held->o());
  Log(u"Database schema is up to date");
}

}  // namespace zp
