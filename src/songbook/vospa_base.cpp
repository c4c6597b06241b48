// The song-book service object: construction, the pool, the unit, and the upkeep operations.
#include "songbook/quandrel.h"

#include "net/http/gateway_settings.h"

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "data/rowset/storage_engine_types.h"
#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command_processor.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/critical_section.h"
#include "foundation/strings/conversions.h"
#include "foundation/system/systemx.h"

namespace zp {

namespace {

// The pool of service objects: an object coming back is kept only while its ShouldReturn allows.
class TzpQuandrelPool : public TGiverOf<TzpQuandrel> {
 public:
  // It only ever clears keep, so an object of another type leaves the pool's own choice as it was.
  // The question has a side effect: ShouldReturn runs the queued song deletes on every return.
  void BeforeReturn(TObject* obj, bool& keep) override {
    if (auto* q = dynamic_cast<TzpQuandrel*>(obj); q && !q->ShouldReturn()) keep = false;
  }
};

// Guards the three pointers below. Lending an object and freeing the processors happen after it is
// released.
std::mutex gUnitLock;
TzpQuandrelPool* gPool = nullptr;
TCommandProcessor* gPushSongs = nullptr;
TCommandProcessor* gProcessRawBook = nullptr;

// Grave accents doubled, for a statement shown in marked-up log text.
UnicodeString CEnc(const UnicodeString& s) {
  UnicodeString out;
  for (char16_t c : s) {
    out += c;
    // The character has already been added once, so this second copy doubles it: "a`b" becomes
    // "a``b".
    if (c == u'`') out += c;
  }
  return out;
}

// The comma goes before every line but the first, so "(1)", "(2)" and "(3)" give "(1),(2),(3)"
// with no trailing comma; an empty list gives an empty text.
UnicodeString Joined(const TStringList* lines) {
  UnicodeString out;
  for (NativeInt i = 0; i < lines->GetCount(); ++i) out += (i ? u"," : u"") + lines->GetStrings(i);
  return out;
}

}  // namespace

UnicodeString ContextHost(const UnicodeString& context) {
  size_t at = 0;
  // With "user=a;HOST=db1" the first item ends at the semicolon, the second matches and "db1" is
  // returned. The bound includes the size itself, where substr still gives an empty item; the next
  // step then moves past the size and ends the loop.
  while (at <= context.size()) {
    size_t end = context.find(u';', at);
    if (end == UnicodeString::npos) end = context.size();
    const UnicodeString item = context.substr(at, end - at);
    // The length test keeps shorter items out of the comparison. Items are not trimmed, so one
    // with a blank before "host=" does not match.
    if (item.size() >= 5 && SameText(item.substr(0, 5), u"host=")) return item.substr(5);
    at = end + 1;
  }
  return u"";
}

void TzpVospaBase::Init() {
  TzpTarnBase::Init();
  LoadSongExceptions();
  ReviewLock = MakeHolder(New<TSharedObject>());
}

TzpVospaBase::~TzpVospaBase() {
  // A background corrections load still uses this object's connections: it ends first.
  EndCorrectionsLoad();
  // A destructor is noexcept by default, so an exception leaving it would end the program; a
  // failed flush is therefore logged.
  try {
    ProcessDeferredSongDeletes();
  } catch (const Exception& e) {
    zp::Log(u"TzpVospaBase: deferred song deletes failed at destruction: " + e.Message());
  }
}

bool TzpVospaBase::IsDBEstablished() {
  // The flag is set only after the count has come back, so a query that raises is asked again on
  // the next call. Once known, the answer stays for the object's life, a false one too, even if
  // filings grow past the bound.
  if (!DBEstablishedKnown) {
    TDBHolder h = NeedRWH(nrBookBuilding, 20);
    DBEstablished = h->o()->FunctionQuery(u"select count(*) from filings", Int64(0)) > 350000;
    DBEstablishedKnown = true;
  }
  return DBEstablished;
}

bool TzpVospaBase::TryGetLockLease(const UnicodeString& name, TDateTime expires) {
  TDBHolder h = NeedDBH(nrBookBuilding, 20);
  Tkvnxdb* db = h->o();
  const TDateTime now = LocalNow();
  try {
    // Expired rows have to go first, or a lease left by an ended owner would block the insert
    // below. The comparison is strict: a lease that expires exactly now stays.
    db->WriteQuery(u"delete from locklease where expires < " +
                   gss(varDouble, Variant(static_cast<double>(now))));
  } catch (const Exception&) {
    // A failing clean-up leaves old leases; the insert below still decides.
  }
  // The owner reads like "HOST:1234". Another object used on the same thread counts as the same
  // owner and renews the lease; work handed to another thread does not.
  const UnicodeString owner = (ComputerName ? ComputerName() : GetComputerName()) + u":" +
                              UTF8ToString(std::to_string(static_cast<UInt64>(GetCurrentThreadID())));
  const UnicodeString lit = gvs(Variant(name)), ownerLit = gvs(Variant(owner));
  const UnicodeString until = gss(varDouble, Variant(static_cast<double>(expires)));
  try {
    // This insert is the actual test for a free lease, so exclusion rests on locklease refusing a
    // second row of the same name. A refusal leads to the owner check below.
    db->WriteQuery(u"insert into locklease values (" + lit + u"," + ownerLit + u"," + until + u")");
    return true;
  } catch (const Exception&) {
  }
  UnicodeString holder;
  try {
    // The default is an empty text, which never equals an owner since that contains a colon. A row
    // that has vanished, or an insert that failed for another reason, therefore ends in false.
    holder = db->FunctionQuery(u"select owner from locklease where name=" + lit, UnicodeString());
  } catch (const Exception&) {
    return false;
  }
  if (holder != owner) return false;
  try {
    db->WriteQuery(u"update locklease set expires =" + until + u" where name=" + lit + u" and owner=" +
                   ownerLit);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TzpVospaBase::MigrateTable(const UnicodeString& table) {
  TDBHolder src = NeedRWH(nrSocial, 10);
  // The copy's column-store statements go on the first node's column-store connection: a MySQL tier
  // cannot run them.
  TDBHolder to = NeedCH_DBH(nrBookBuilding, -1);
  Log(u"migrate " + table);
  {
    // The source is looked for before the truncate, so a missing table leaves the rows already in
    // the column store untouched.
    IPtr<IHolder<TSERowSet>> found = src->o()->ReadQueryH(u"show tables like " + gvs(Variant(table)));
    if (found->o()->GetRowCount() == 0) {
      Log(u"migrate " + table + u": tier 10 has no table " + table + u"; nothing copied");
      return;
    }
  }
  // Emptying comes before the inserts so that a repeated run replaces the rows instead of adding
  // them again. The truncate names the "_n" table on the whole cluster, while the inserts name the
  // table without the suffix.
  to->o()->WriteQuery(u"truncate table " + table + u"_n on cluster sar");
  IPtr<IHolder<TSERowSet>> rows = src->o()->ReadQueryH(u"select * from " + table);
  TSERowSet* rs = rows->o();
  // The first callback turns the row at the cursor into one bracketed tuple; the second sends the
  // gathered tuples as one multi-row insert.
  rs->IterateAC(
      [&](TStringList* lines) {
        lines->Add(u"(" + RowToValues_NoParens(rs, rs->Cursor, false, true, true) + u")");
      },
      [&](TStringList* lines) {
        const UnicodeString q = u"insert into " + table + u" values " + Joined(lines);
        // The cut to 80 characters comes before the doubling of accents, so no doubled pair is
        // split.
        Log(CEnc(q.substr(0, 80)) + u"...");
        to->o()->WriteQuery(q);
      },
      1000);
}

void TzpVospaBase::PullQualityToCH() {
  // The connection holder lasts only to the end of this statement; the rows live on in their own
  // holder.
  IPtr<IHolder<TSERowSet>> rows = NeedDBH(nrBookBuilding, 20)->o()->ReadQueryH(u"select * from quality");
  // The column-store statements go on a column-store connection (see MigrateTable).
  NeedCH_DBH(nrBookBuilding, -1)->o()->WriteQuery(u"truncate chquality_n on cluster sar");
  TSERowSet* rs = rows->o();
  rs->IterateAC(
      [&](TStringList* lines) {
        // Each tuple starts with the text of chKeys(0), then the columns of quality in "select *"
        // order. No column list is given in the insert, so a column added to quality needs its
        // match in chquality.
        lines->Add(u"(" + chKeys(0) + u"," + RowToValues_NoParens(rs, rs->Cursor, false, true, true) + u")");
      },
      [&](TStringList* lines) {
        NeedCH_DBH(nrBookBuilding, -1)->o()->WriteQuery(u"insert into chquality values " + Joined(lines));
      },
      250);
}

void TzpVospaBase::DropAllTablesOnNode(Int64 node) {
  TDBHolder h = NeedCH_DBH(nrBookBuilding, node);
  Tkvnxdb* db = h->o();
  const auto tables = [&] {
    std::vector<UnicodeString> out;
    IPtr<IHolder<TSERowSet>> rows = db->ReadQueryH(u"show tables");
    for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y) out.push_back(rows->o()->GetValues(0, y).AsString());
    return out;
  };
  // Only this node's tables: with "on cluster" every node would lose its tables.
  std::vector<UnicodeString> left = tables();
  // "if exists" lets a drop pass over a table that has gone since the list was read.
  for (const UnicodeString& t : left) db->WriteQuery(u"drop table if exists " + t);
  // Each round lists the tables, waits two seconds and only then decides, so even a successful run
  // takes at least two seconds. With a limit of 10, the first drop and those of rounds 1 to 9 make
  // ten passes; round 10 raises after about 20 seconds of pauses.
  for (int round = 1;; ++round) {
    left = tables();
    Pause(2000);
    if (left.empty()) return;
    if (round >= DropRoundsLimit) {
      UnicodeString names;
      for (const UnicodeString& t : left) names += (names.empty() ? u"" : u", ") + t;
      throw ECritical(u"DropAllTablesOnNode: node " + IntToStr(node) + u" still has tables after " +
                      IntToStr(DropRoundsLimit) + u" rounds: " + names);
    }
    for (const UnicodeString& t : left) db->WriteQuery(u"drop table if exists " + t);
  }
}

void TzpVospaBase::NeedLivers() {
  NotImplemented(u"db platform");
}

Int64 TzpVospaBase::TestNextID() {
  return NeedDBH(nrBookBuilding, 20)->o()->GetNextID(u"test", 1);
}

// This is not read-only: the first result is discarded, but the second statement deletes rows on
// the NeedMock connection.
void TzpVospaBase::Mock() {
  NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select count(*)as cnt,chdate from raw_book group by chdate");
  NeedMock()->o()->WriteQuery(u"delete from dt1_duty_data where master_index=20116");
}

void TzpVospaBase::SubmitCorrection(Int64 artistid, const UnicodeString& kind, const UnicodeString& fixin,
                                    const UnicodeString& fixout, bool leftWild, bool rightWild, Byte flags) {
  // Only the stored kind gets the suffix, for example "song" becomes "song_auto"; ApplyCorrection
  // below receives the plain kind.
  const UnicodeString stored = kind + ((flags & cfAuto) ? u"_auto" : u"");
  const Int64 cid = GetNextIDCached(6);
  // A rule of no artist names none: the column refers to table artist, which has no artist 0.
  const UnicodeString artist = artistid > 0 ? gvs(Variant(artistid)) : UnicodeString(u"NULL");
  // The values are positional, so their order must follow the table's columns. The artist goes in
  // twice: for artistid 0 the third value is 0 and the ninth is NULL.
  const UnicodeString q =
      u"insert into correction values(now()," + gss(varDouble, Variant(static_cast<double>(LocalNow()))) +
      u"," + gvs(Variant(artistid)) + u"," + gvs(Variant(cid)) + u"," + gvs(Variant(stored)) + u"," +
      gvs(Variant(fixin)) + u"," + gvs(Variant(fixout)) + u"," +
      gvs(Variant(Int64((flags & cfApproved) ? 1 : 0))) + u"," + artist + u"," +
      gvs(Variant(Int64(leftWild ? 1 : 0))) + u"," + gvs(Variant(Int64(rightWild ? 1 : 0))) + u",0,rand())";
  NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(q);
  // The rule is stored first, so a failing insert applies nothing. cfApply is tested apart from
  // cfApproved: a rule stored as unapproved can still be applied at once.
  if (flags & cfApply) ApplyCorrection(kind, fixin, fixout, leftWild, rightWild, artistid);
}

void TzpVospaBase::ImportGeoIPDatabase() {
  if (ImportGeoIPDatabaseHook) return ImportGeoIPDatabaseHook();
  Log(u"ImportGeoIPDatabase: no geo-IP list is built or given; nothing loaded");
}

// ---- TzpQuandrel ----

void TzpQuandrel::Init() {
  TzpVospaBase::Init();
  // Age counts from creation and lending does not renew it, so a busy object is also replaced in
  // time.
  CreatedAt = GetTicker();
}

bool TzpQuandrel::ShouldReturn() {
  // Flushing before the age test means that songs queued by one borrower do not wait in the pool
  // for the next. An error in the flush reaches the caller.
  ProcessDeferredSongDeletes();
  return GetTicker() - CreatedAt < PooledLifeMs;
}

// Despite its name it checks the ClickHouse nodes as well. A connection or query that fails is
// counted and the run goes on; the result is true only when nothing failed.
bool TzpQuandrel::VerifyMySQLConnections(const std::function<void(const UnicodeString&)>& report) {
  Int64 passed = 0, failed = 0;
  const auto line = [&](const UnicodeString& text) {
    Log(u"VerifyMySQLConnections: " + text);
    if (report) report(text);
  };
  struct TMyCheck {
    const char16_t* Label;
    TDBNeedReason Reason;
    Int64 Tier;
    bool Catalogue;
  };
  for (const TMyCheck& c :
       {TMyCheck{u"sqllive (live replica)", nrSocial, 0, true}, TMyCheck{u"musico", nrSocial, 10, false},
        TMyCheck{u"sqlpre (MASTER)", nrBookBuilding, 20, true}}) {
    // Read before connecting, so that the failure line can name the host too.
    const UnicodeString host = ContextHost(GetMYDBContext(c.Tier));
    const UnicodeString head = u" MySQL tier " + IntToStr(c.Tier) + u" " + c.Label + u" @ " + host;
    try {
      TDBHolder h = NeedDBH(c.Reason, c.Tier);
      Tkvnxdb* db = h->o();
      const Int64 one = db->FunctionQuery(u"SELECT 1", Int64(-1));
      const UnicodeString version = db->FunctionQuery(u"SELECT @@version", UnicodeString(u"?"));
      const UnicodeString id = db->FunctionQuery(u"SELECT @@server_id", UnicodeString(u"?"));
      // The bracket stays open here because the catalogue counts may follow; both report lines
      // below close it.
      UnicodeString detail =
          head + u" (SELECT 1=" + IntToStr(one) + u", version=" + version + u", server_id=" + id;
      UnicodeString countError;
      bool countFailed = false;
      if (c.Catalogue) {
        // The inner try keeps a failed count apart from a failed connection: the line still shows
        // the version and server id, yet the tier counts as failed.
        try {
          const Int64 artists = db->FunctionQuery(u"SELECT COUNT(*) FROM artist", Int64(-1));
          const Int64 songs = db->FunctionQuery(u"SELECT COUNT(*) FROM song", Int64(-1));
          detail += u", artists=" + IntToStr(artists) + u", songs=" + IntToStr(songs);
        } catch (const Exception& e) {
          countFailed = true;
          countError = e.Message();
        }
      }
      if (countFailed) {
        line(u"FAIL" + detail + u") connected, but catalog check failed: " + countError);
        ++failed;
      } else {
        line(u"OK  " + detail + u")");
        ++passed;
      }
    } catch (const Exception& e) {
      line(u"FAIL MySQL tier " + IntToStr(c.Tier) + u" " + c.Label + u" @ " + host + u": " + e.Message());
      ++failed;
    }
  }
  for (const Int64 node : {Int64(0), Int64(1), Int64(2), Int64(3), Int64(20)}) {
    const UnicodeString label = node == 20 ? u"logdb" : u"sar";
    const UnicodeString host = ContextHost(GetCHDBContext(node));
    try {
      TDBHolder h = NeedCH_DBH(nrBookBuilding, node);
      Tkvnxdb* db = h->o();
      const UnicodeString version = db->FunctionQuery(u"SELECT version()", UnicodeString(u"?"));
      const UnicodeString name = db->FunctionQuery(u"SELECT hostName()", UnicodeString(u"?"));
      const Int64 tables = db->FunctionQuery(
          u"SELECT count() FROM system.tables WHERE database = currentDatabase()", Int64(-1));
      // Read-only replicas are only reported; a node that has some still counts as passed.
      const Int64 readOnly =
          db->FunctionQuery(u"SELECT count() FROM system.replicas WHERE is_readonly", Int64(-1));
      line(u"OK   ClickHouse node " + IntToStr(node) + u" " + label + u" @ " + host + u" (hostName=" + name +
           u", version=" + version + u", tables=" + IntToStr(tables) + u", read-only replicas=" +
           IntToStr(readOnly) + u")");
      ++passed;
    } catch (const Exception& e) {
      line(u"FAIL ClickHouse node " + IntToStr(node) + u" " + label + u" @ " + host + u": " + e.Message());
      ++failed;
    }
  }
  // Each tier and node adds one to one of the two counts, so three tiers and five nodes in order
  // give "8 node(s) OK, 0 FAILED".
  line(IntToStr(passed) + u" node(s) OK, " + IntToStr(failed) + u" FAILED");
  return failed == 0;
}

// ---- the unit ----

IPtr<IHolder<TzpQuandrel>> NeedZP() {
  TzpQuandrelPool* pool;
  {
    std::lock_guard<std::mutex> g(gUnitLock);
    // Made here when a caller comes before the unit's start routine, which has the same test;
    // whichever runs first creates the one pool.
    if (!gPool) gPool = New<TzpQuandrelPool>();
    pool = gPool;
  }
  // Called outside the lock, so that building a new object, whose Init loads the song exceptions,
  // does not hold up other users of gUnitLock.
  return pool->Need(u"");
}

// Null before the unit starts and after it ends. The unit keeps ownership and frees the processor
// at its end, so callers must neither free the pointer nor keep it beyond that.
TCommandProcessor* PushSongsProcessor() {
  std::lock_guard<std::mutex> g(gUnitLock);
  return gPushSongs;
}

TCommandProcessor* ProcessRawBookProcessor() {
  std::lock_guard<std::mutex> g(gUnitLock);
  return gProcessRawBook;
}

void RegisterUnit_ZPQuandrel() {
  Init().RegisterProcs(u"ZPQuandrel", TUnitClosure([] {
                         std::lock_guard<std::mutex> g(gUnitLock);
                         // The chat client sends the gateway key to the gateway's models.
                         SetVantorelKey(StemGatewayKey());
                         if (!gPool) gPool = New<TzpQuandrelPool>();
                         gPushSongs = New<TCommandProcessor>(nullptr, u"PushSongs");
                         gProcessRawBook = New<TCommandProcessor>(nullptr, u"ProcessRawBook");
                       }),
                       TUnitClosure([] {
                         TCommandProcessor *push, *raw;
                         {
                           std::lock_guard<std::mutex> g(gUnitLock);
                           push = gPushSongs;
                           raw = gProcessRawBook;
                           // Cleared under the lock first, so a later getter call sees null and
                           // not a processor being freed. The freeing waits until the lock is
                           // released: std::mutex is not recursive, and a command that called
                           // NeedZP while its processor was being ended would otherwise block.
                           gPushSongs = gProcessRawBook = nullptr;
                         }
                         FreeObject(push);
                         FreeObject(raw);
                       }),
                       u"CommandProcessor,RingStats,Balancer,GlobalMultiQueue");
}

}  // namespace zp
