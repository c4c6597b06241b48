// Schema upgrade steps of the back-end data object.
#include "data/backend/tarn_base.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"

namespace zp {

namespace {

// The name is the primary key, so an upgrade is recorded once per database. IF NOT EXISTS lets the
// statement run ahead of each check.
constexpr char16_t kCreateDBUpgrade[] =
    u"CREATE TABLE IF NOT EXISTS dbupgrade (name VARCHAR(190) NOT NULL PRIMARY KEY, applied DATETIME NOT "
    u"NULL)";

// Grave accents doubled, for a statement shown in marked-up log text.
UnicodeString CEnc(const UnicodeString& s) {
  UnicodeString out;
  for (char16_t c : s) {
    out += c;
    if (c == u'`') out += c;
  }
  return out;
}

// Runs the named upgrade on one database unless it is recorded there; true when it ran.
bool NamedUpgradeOn(TzpTarnBase& z, Tkvnxdb* db, const UnicodeString& name,
                    const std::function<void()>& run) {
  db->WriteQuery(kCreateDBUpgrade);
  const UnicodeString lit = gvs(Variant(name));
  if (db->FunctionQuery(u"select count(*) from dbupgrade where name=" + lit, Int64(0)) >= 1) return false;
  // The record is written only after the step has returned: a step that raises stays unrecorded
  // and is run again from its start next time.
  z.RunUpgradeStep(name, run);
  db->WriteQuery(u"INSERT IGNORE INTO dbupgrade (name, applied) VALUES (" + lit + u", NOW())");
  return true;
}

}  // namespace

// Steps are numbered by the order of the calls. With DatabaseVersion 7, the call at StepVersion 7
// is skipped and the one at 8 runs and is recorded. A step put between older ones would shift the
// numbers of all later ones, so new steps belong at the end.
void TzpTarnBase::Upgrade(const std::function<void()>& step) {
  if (DatabaseVersion < StepVersion) {
    Log(u"Upgrading database to version " + IntToStr(StepVersion));
    RunUpgradeStep(IntToStr(StepVersion), step);
    RecordVersion(StepVersion);
    DatabaseVersion = StepVersion;
  } else {
    zp::Log(u"dbver already applied: " + IntToStr(StepVersion), u"debug");
  }
  // Counts skipped steps as well, to keep the numbering the same on each start; a step that raises
  // does not get here.
  ++StepVersion;
}

void TzpTarnBase::RunUpgradeStep(const UnicodeString& label, const std::function<void()>& step) {
  const bool again = NextStepMayRunAgain;
  // Cleared before the step runs, so the permission covers this one step even if it raises.
  NextStepMayRunAgain = false;
  {
    TRerunScope scope(again);
    step();
  }
  // Runs after the rerun scope has ended and before the caller records the step; an exception here
  // leaves the step unrecorded.
  if (BeforeStepRecorded) BeforeStepRecorded(label);
}

void TzpTarnBase::UpgradeQueryMy(const UnicodeString& statement) {
  Upgrade([&] {
    Log(statement);
    // The connection is asked for inside the step, so a step already applied needs none.
    NeedDBH(nrBookBuilding, 20)->o()->WriteQuery(statement);
  });
}

void TzpTarnBase::UpgradeQueryCH(const UnicodeString& statement, Int64 node) {
  Upgrade([&] {
    Log(CEnc(statement));
    NeedCH_DBH(nrBookBuilding, node < 0 ? 0 : node)->o()->WriteQuery(statement);
  });
}

void TzpTarnBase::UpgradeQueryCHMy(const UnicodeString& statement) {
  // Uses up two version numbers, one for each statement, so a failure of the second does not
  // repeat the first. The -1 ends up as node 0.
  UpgradeQueryCH(statement, -1);
  UpgradeQueryMy(statement);
}

void TzpTarnBase::RecordVersion(Int64 version) {
  // There is no condition: the statement changes the rows ver already has and adds none.
  NeedDBH(nrBookBuilding, 20)->o()->WriteQuery(u"update ver set version=" + IntToStr(version));
}

void TzpTarnBase::UpgradeBothProc(const UnicodeString& name,
                                  const std::function<void(const TDBHolder&)>& proc) {
  for (const std::pair<TDBNeedReason, Int64>& target :
       {std::pair{nrBookBuilding, Int64(20)}, std::pair{nrLiveShow, Int64(0)}}) {
    const Int64 tier = target.second;
    // Each database keeps its own record. If tier 20 succeeds and tier 0 fails, the next run skips
    // tier 20 and repeats tier 0 only.
    TDBHolder h = NeedDBH(target.first, tier);
    const bool ran = NamedUpgradeOn(*this, h->o(), name, [&] {
      Log(u"Upgrading tier " + IntToStr(tier) + u": " + name);
      proc(h);
    });
    if (!ran) zp::Log(u"upgrade already applied on tier " + IntToStr(tier) + u": " + name, u"debug");
  }
}

void TzpTarnBase::UpgradeBoth(const UnicodeString& name, const std::vector<UnicodeString>& statements) {
  UpgradeBothProc(name, [&](const TDBHolder& h) {
    // The list is recorded as a whole. When the third statement fails, the first two run again
    // next time, so they should bear repeating.
    for (const UnicodeString& s : statements) h->o()->WriteQuery(s);
  });
}

void TzpTarnBase::UpgradeMasterOnce(const UnicodeString& name, const std::function<void()>& proc) {
  TDBHolder h = NeedDBH(nrBookBuilding, 20);
  const bool ran = NamedUpgradeOn(*this, h->o(), name, [&] {
    Log(u"Upgrading the master: " + name);
    // The procedure is handed no connection and has to get its own; the holder here serves the
    // check and the record.
    proc();
  });
  if (!ran) zp::Log(u"upgrade already applied on the master: " + name, u"debug");
}

}  // namespace zp
