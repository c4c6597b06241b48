// The rotation's own writes for the host's actions on performers and slips: retiring a performer and
// listing the retired ones, moving a slip within its performer's list, and renaming. None of them
// changes the list in memory; callers reload the rotation when it must follow.
#include <algorithm>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "show/rotation/rotation.h"

namespace zp {

namespace {

UnicodeString V(Int64 v) {
  return gvs(Variant(v));
}
UnicodeString V(const UnicodeString& s) {
  return gvs(Variant(s));
}

}  // namespace

void TzpRotation::DB_DeletePerformer(const TKJSession& session, Int64 perfID) {
  TDBHolder db = NeedRWH(nrLiveShow, 0);
  db->o()->WriteQuery(u"update liveperformer set inactive=1 where venueid=" + V(session.VenueID()) +
                      u" and perfid=" + V(perfID));
}

IPtr<IHolder<TSERowSet>> TzpRotation::DB_GetDeletedPerformers(const TKJSession& session) {
  TDBHolder db = NeedRWH(nrLiveShow, 0);
  return db->o()->ReadQueryH(u"select * from liveperformer where venueid=" + V(session.VenueID()) +
                             u" and inactive=1");
}

void TzpRotation::DB_MoveSong(Int64 perfID, Int64 slipID, LongInt newIndex) {
  TDBHolder h = NeedRWH(nrLiveShow, 0);
  Tkvnxdb* db = h->o();
  db->Transact([&] {
    // The performer's slips stay locked until the commit, so two moves at once do not interleave.
    auto rows = db->ReadQueryH(u"select slipid from liveperformersong where perfid=" + V(perfID) +
                               u" order by sortkey,slipid for update");
    TSERowSet* rs = rows->o();
    const Integer x = rs->IndexOfField(u"slipid");
    std::vector<Int64> ids;
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      const Int64 id = rs->GetValues(x, y).AsInt64();
      if (id != slipID) ids.push_back(id);
    }
    if (static_cast<Int64>(ids.size()) == rs->GetRowCount()) return;  // the slip has gone meanwhile
    const Int64 at = std::clamp<Int64>(newIndex, 0, static_cast<Int64>(ids.size()));
    ids.insert(ids.begin() + at, slipID);
    for (size_t i = 0; i < ids.size(); ++i)
      db->WriteQuery(u"update liveperformersong set sortkey=" + V(static_cast<Int64>(i)) + u" where perfid=" +
                     V(perfID) + u" and slipid=" + V(ids[i]));
  });
}

void TzpRotation::ChangePerformerName(Int64 perfID, const UnicodeString& newName) {
  const UnicodeString name = Trim(newName);
  TDBHolder h = NeedRWH(nrLiveShow, 0);
  Tkvnxdb* db = h->o();
  const UnicodeString old =
      db->FunctionQuery(u"select displayname from liveperformer where perfid=" + V(perfID), UnicodeString());
  db->WriteQuery(u"update liveperformer set displayname=" + V(name) + u" where perfid=" + V(perfID));
  db->WriteQuery(u"update liveperformersong set customdisplayname=" + V(name) + u" where perfid=" +
                 V(perfID) + u" and customdisplayname=" + V(old));
}

void TzpRotation::ChangePerformerDisplayName(Int64 slipID, const UnicodeString& name) {
  TDBHolder db = NeedRWH(nrLiveShow, 0);
  // The name is not trimmed here; the literal routine trims text as in every other write.
  db->o()->WriteQuery(u"update liveperformersong set customdisplayname=" + V(name) + u" where slipid=" +
                      V(slipID));
}

}  // namespace zp
