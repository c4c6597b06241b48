// Id blocks and lock leases of the back-end data object.
#include "data/backend/tarn_base.h"
#include "data/rowset/sql_literals.h"
#include "foundation/system/debug_log.h"
#include "foundation/system/systemx.h"

namespace zp {

namespace {
// One reservation serves 1000 calls for a kind, so 999 of them need no round trip to the back end.
constexpr Int64 kIDBlock = 1000;
}

const char16_t* TzpTarnBase::IDSequenceName(Int64 kind) {
  // The position in the table is the kind's number: 0 is artistid and 11 is wh_fileid. Kind 7 has
  // no sequence, and its null makes GetNextIDCached raise just as a number out of range does.
  static const char16_t* const names[IDKinds] = {u"artistid",    u"songid",      u"rawbook", u"bookrqid",
                                                 u"bookrqsubid", u"trainid",     u"cid",     nullptr,
                                                 u"actid",       u"paramfileid", u"logid",   u"wh_fileid"};
  if (kind < 0 || kind >= static_cast<Int64>(IDKinds)) return nullptr;
  return names[kind];
}

Int64 TzpTarnBase::GetNextIDCached(Int64 kind) {
  const char16_t* name = IDSequenceName(kind);
  if (!name) throw ECritical(u"put NEXTID const here");
  const auto k = static_cast<size_t>(kind);
  // The object's lock is held across the reservation: two threads never reserve two blocks for one
  // exhausted kind.
  TObjectLockGuard g(this);
  // If the reservation returns 5000, the limit becomes 6000: calls hand out 5000 to 5999 and the
  // next one reserves again. If GetNextID raises, both fields keep their old values, so a later
  // call tries anew.
  if (NextID[k] >= IDLimit[k]) {
    TDBHolder db = NeedDBH(nrBookBuilding, 20);
    const Int64 first = db->o()->GetNextID(name, kIDBlock);
    NextID[k] = first;
    IDLimit[k] = first + kIDBlock;
  }
  return NextID[k]++;
}

bool TzpTarnBase::TryGetLockLease(const UnicodeString& name, TDateTime expires) {
  TDBHolder h = NeedDBH(nrBookBuilding, 20);
  Tkvnxdb* db = h->o();
  const TDateTime now = Clock ? Clock() : LogNow();
  // Lapsed rows go first, so that another machine's expired lease is not read as the owner below.
  // This statement stands outside the try block: its failure reaches the caller as an exception,
  // not as false.
  db->WriteQuery(u"delete from locklease where expires < " + gvs(Variant(static_cast<double>(now))));
  const UnicodeString me = ComputerName ? ComputerName() : GetComputerName();
  const UnicodeString lit = gvs(Variant(name));
  try {
    const UnicodeString owner =
        db->FunctionQuery(u"select owner from locklease where name=" + lit, UnicodeString());
    // A lease this machine already holds gets a new expiry; in the other cases a row is inserted.
    // The result is false exactly when one of the statements in this block raises.
    if (owner != me)
      db->WriteQuery(u"insert into locklease values (" + lit + u"," + gvs(Variant(me)) + u"," +
                     gvs(Variant(static_cast<double>(expires))) + u")");
    else
      db->WriteQuery(u"update locklease set expires =" + gvs(Variant(static_cast<double>(expires))) +
                     u" where name=" + lit);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace zp
