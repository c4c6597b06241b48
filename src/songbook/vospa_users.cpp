// User accounts, each user's favourite songs and the public index of what outside sources answered for
// a searched name. Passwords are stored only as sign-in's salted one-way hash; neither the password
// nor its hash is ever logged.
#include "data/backend/tarn_login.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/conversions.h"
#include "data/backend/library_model.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}

// Statements here are joined text, so a string has to pass through this to enter as an SQL
// literal; appended raw, it would be parsed as SQL.
UnicodeString S(const UnicodeString& v) {
  return gvs(Variant(v));
}

}  // namespace

// A connection passed in serves both the id request and the insert; without one, a master
// connection does.
Int64 TzpVospaBase::AddUser(const UnicodeString& email, const UnicodeString& nickname,
                            const UnicodeString& password, const TDBHolder& connection) {
  TDBHolder h = connection ? connection : NeedRWH(nrBookBuilding, 20);
  const Int64 id = h->o()->GetNextID(u"userid", 1);
  const UnicodeString stored =
      password.empty() ? UnicodeString() : HashPassword(password, HashOpsLimit, HashMemLimit);
  h->o()->WriteQuery(u"insert into user (userid,email,password,role,nickname) values (" + I(id) + u"," +
                     S(email) + u"," + S(stored) + u",0," + S(nickname) + u")");
  return id;
}

// Returns -1 both for an unknown email and for a password that does not match, so callers cannot
// tell them apart. The unnamed nickname takes no part in the lookup.
Int64 TzpVospaBase::FindUser(const UnicodeString& email, const UnicodeString&,
                             const UnicodeString& password) {
  IPtr<IHolder<TSERowSet>> rows =
      NeedDBH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(u"select userid, password from user where email=" + S(email));
  // rs points into the set held by rows, which must outlive the reads below. A salted hash cannot
  // be matched in the where clause, so the row is found by email and the password verified here.
  TSERowSet* rs = rows->o();
  if (rs->GetRowCount() == 0) return -1;
  const Variant stored = rs->GetValuesByFieldName(u"password", 0);
  bool upgrade = false;
  if (stored.IsNull() || !VerifyPassword(password, stored.AsString(), upgrade)) return -1;
  return rs->GetValuesByFieldName(u"userid", 0).AsInt64();
}

Int64 TzpVospaBase::FindOrAddUser(const UnicodeString& email, const UnicodeString& nickname,
                                  const UnicodeString& password) {
  const Int64 id = FindUser(email, nickname, password);
  return id != -1 ? id : AddUser(email, nickname, password);
}

// A row that clashes with a key of the table is skipped without an error, so the earlier row and
// its time stay.
void TzpVospaBase::AddFavorite(Int64 userid, Int64 songid) {
  NeedRWH(nrLiveShow, 0)
      ->o()
      ->WriteQuery(u"insert ignore into favorite values (" + I(userid) + u"," + I(songid) + u"," +
                   gvs(Variant::FromDate(LocalNow())) + u")");
}

void TzpVospaBase::RemoveFavorite(Int64 userid, Int64 songid) {
  NeedRWH(nrLiveShow, 0)
      ->o()
      ->WriteQuery(u"delete from favorite where userid=" + I(userid) + u" and songid=" + I(songid));
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::GetFavorites(Int64 userid, Int64 venueid) {
  // Without a venue (venueid 0) the atvenue column is 1 in every row.
  UnicodeString atVenue = u"1";
  if (venueid != 0) {
    const std::vector<Int64> books = VenueSearchBookIDs(this, venueid);
    // An empty list is handled apart because "in ()" is not valid SQL. The exists test gives one
    // value however many of the books hold the song; a join to booksong would repeat the
    // favourite.
    atVenue = books.empty() ? UnicodeString(u"0")
                            : u"case when exists(select 1 from booksong bs where bs.songid=s.songid and "
                              u"bs.bookid in (" +
                                  IDList(books) + u")) then 1 else 0 end";
  }
  return NeedRWH(nrLiveShow, 0)
      ->o()
      ->ReadQueryH(u"select a.artistid, f.songid,s.name as songname,a.name as artistname, " + atVenue +
                   u" as atvenue from favorite f join song s on f.songid=s.songid join artist a on "
                   u"s.artistid=a.artistid where userid=" +
                   I(userid) + u" order by artistname, songname ");
}

// An empty list returns null, so callers must test the result.
IPtr<IHolder<TSERowSet>> TzpVospaBase::GetFavoriteSongsIn(Int64 userid, const UnicodeString& songIDs) {
  if (songIDs.empty()) return nullptr;
  UnicodeString ids;
  size_t at = 0;
  // Parsing each item and writing it again lets only integers into the in clause. For "12, 7" the
  // comma is at 2, giving 12; from 3 on, " 7" is trimmed to 7, and ids ends as "12,7".
  for (;;) {
    const size_t comma = songIDs.find(u',', at);
    const UnicodeString item = Trim(UnicodeStringView(songIDs).substr(
        at, comma == UnicodeString::npos ? UnicodeString::npos : comma - at));
    Int64 id = 0;
    if (!TryStrToInt64(item, id))
      throw EConvertError(u"GetFavoriteSongsIn: '" + item + u"' in the song id list is not an integer");
    ids += (ids.empty() ? u"" : u",") + I(id);
    if (comma == UnicodeString::npos) break;
    at = comma + 1;
  }
  return NeedRWH(nrLiveShow, 0)
      ->o()
      ->ReadQueryH(u"select * from favorite where songid in (" + ids + u") and userid=" + I(userid));
}

void TzpVospaBase::AddPublicIndex(const UnicodeString& indexservice, const UnicodeString& searchedFor,
                                  const UnicodeString& name, const UnicodeString& nametype,
                                  const UnicodeString& name2, const UnicodeString& nametype2,
                                  const UnicodeString& name_sort, const UnicodeString& name2_sort,
                                  Int64 ranking) {
  // The first UTF-16 unit of the name is the number passed to chKeys: 65 for "Abba", 0 for an
  // empty name.
  const Int64 shard = name.empty() ? 0 : static_cast<Int64>(name[0]);
  // No columns are named, so the order must match the table; ranking comes before the second name,
  // unlike in the parameter list.
  const UnicodeString q = u"insert into isd values (" + chKeys(shard) + u"," + S(indexservice) + u"," +
                          S(searchedFor) + u"," + S(FixMBString(name)) + u"," + S(nametype) + u"," +
                          I(ranking) + u"," + S(FixMBString(name2)) + u"," + S(nametype2) + u"," +
                          S(name_sort) + u"," + S(FixMBString(name2_sort)) + u")";
  NeedCH_DBH(nrBookBuilding, -2)->o()->WriteBehind(q, false);
}

}  // namespace zp
