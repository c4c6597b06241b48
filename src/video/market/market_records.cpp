// The marketplace's rules (channels, platforms, slugs, versions, size texts), its back-end connection,
// id allocation, the marketplace library with its permissions, the publisher checks and the read queries.
#include <cstdio>

#include "data/backend/kj_session.h"
#include "data/backend/tarn_station.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/threads/managed_thread.h"
#include "video/market/market.h"
#include "video/market/market_internal.h"

namespace zp {

namespace mkt {

// Turns text into a SQL literal for the statements built here. Ids go through Num instead, and
// table and column names are joined as they stand.
UnicodeString Lit(const UnicodeString& text) {
  return gvs(Variant(text));
}

UnicodeString Num(Int64 v) {
  return IntToStr(v);
}

// The caller supplies the rest of the statement in tail, WHERE and ORDER BY included, and refers
// to the tables by the aliases r, v and u. A release whose visualizer row is gone drops out
// through the inner join, while one whose publisher has no user row stays, with an empty publisher
// name.
std::vector<TMktRelease> ReleaseRows(Tkvnxdb* db, const UnicodeString& tail) {
  const UnicodeString select =
      u"SELECT r.releaseid, r.visid, v.slug, v.name AS visname, r.platform, r.channel, r.version, "
      u"r.launch_path, COALESCE(r.notes, '') AS notes, r.status, r.file_count, r.total_bytes, "
      u"r.publisher_userid, COALESCE(u.nickname, '') AS publisher, COALESCE(DATE_FORMAT(r.published, "
      u"'%Y-%m-%d %H:%i'), '') AS published_text FROM mkt_visualizer_release r JOIN mkt_visualizer v ON "
      u"v.visid = r.visid LEFT JOIN user u ON u.userid = r.publisher_userid ";
  auto h = db->ReadQueryH(select + tail);
  TSERowSet* r = h->o();
  std::vector<TMktRelease> out;
  for (Int64 y = 0; y < r->GetRowCount(); ++y) {
    TMktRelease x;
    x.releaseid = r->GetValuesByFieldName_Int(u"releaseid", y);
    x.visid = r->GetValuesByFieldName_Int(u"visid", y);
    x.slug = r->GetValuesByFieldName_Str(u"slug", y);
    x.visname = r->GetValuesByFieldName_Str(u"visname", y);
    x.platform = r->GetValuesByFieldName_Str(u"platform", y);
    x.channel = r->GetValuesByFieldName_Str(u"channel", y);
    x.version = r->GetValuesByFieldName_Str(u"version", y);
    x.launch_path = r->GetValuesByFieldName_Str(u"launch_path", y);
    x.notes = r->GetValuesByFieldName_Str(u"notes", y);
    x.status = r->GetValuesByFieldName_Str(u"status", y);
    x.file_count = static_cast<LongInt>(r->GetValuesByFieldName_Int(u"file_count", y));
    x.total_bytes = r->GetValuesByFieldName_Int(u"total_bytes", y);
    x.publisher_userid = r->GetValuesByFieldName_Int(u"publisher_userid", y);
    x.publisher = r->GetValuesByFieldName_Str(u"publisher", y);
    x.published_text = r->GetValuesByFieldName_Str(u"published_text", y);
    out.push_back(std::move(x));
  }
  return out;
}

// The condition is SQL on the alias v. Status is not tested here, so a caller that wants only
// listed visualizers has to say so in the condition.
std::vector<TMktVisualizer> VisualizerRows(const UnicodeString& condition) {
  auto db = DB();
  auto h = db->o()->ReadQueryH(
      u"SELECT v.visid, v.slug, v.name, COALESCE(v.description, '') AS description, v.publisher_userid, "
      u"COALESCE(u.nickname, '') AS publisher FROM mkt_visualizer v LEFT JOIN user u ON u.userid = "
      u"v.publisher_userid WHERE " +
      condition + u" ORDER BY v.name");
  TSERowSet* r = h->o();
  std::vector<TMktVisualizer> out;
  for (Int64 y = 0; y < r->GetRowCount(); ++y) {
    TMktVisualizer v;
    v.visid = r->GetValuesByFieldName_Int(u"visid", y);
    v.slug = r->GetValuesByFieldName_Str(u"slug", y);
    v.name = r->GetValuesByFieldName_Str(u"name", y);
    v.description = r->GetValuesByFieldName_Str(u"description", y);
    v.publisher_userid = r->GetValuesByFieldName_Int(u"publisher_userid", y);
    v.publisher = r->GetValuesByFieldName_Str(u"publisher", y);
    out.push_back(std::move(v));
  }
  return out;
}

// Compares exactly, so the text must already be trimmed and in lower case: "Beta" fails here,
// although MktChannelRank accepts it.
bool IsChannel(const UnicodeString& lowered) {
  return lowered == u"stable" || lowered == u"beta" || lowered == u"alpha";
}

}  // namespace mkt

using namespace mkt;

// ---- rules ----

LongInt MktChannelRank(const UnicodeString& name) {
  // A higher rank admits more: MktNewest accepts releases ranked at or below the chosen channel.
  // The -1 for unknown or empty text also tells MktFindRelease that a pick is not a channel.
  const UnicodeString c = LowerCase(Trim(name));
  if (c == u"stable") return 0;
  if (c == u"beta") return 1;
  if (c == u"alpha") return 2;
  return -1;
}

UnicodeString MktThisPlatform() {
  return u"linux";
}

UnicodeString MktPlatformOfPath(const UnicodeString& path) {
  UnicodeString p = Trim(path);
  // An .app is a directory on the Mac, so its path may end in a slash; "Foo.app/" still has to
  // give "mac".
  if (!p.empty() && p.back() == u'/') p.pop_back();
  const size_t slash = p.rfind(u'/');
  const size_t dot = p.rfind(u'.');
  // A dot before the last slash belongs to a directory name: in "/opt/v1.2/run" the dot is at 7
  // and the slash at 9, so the file has no extension and no platform.
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return u"";
  const UnicodeString ext = LowerCase(p.substr(dot));
  if (ext == u".zvis") return u"linux";
  if (ext == u".app") return u"mac";
  if (ext == u".exe") return u"win64";
  return u"";
}

// For display only; an unknown platform comes back unchanged rather than as an empty text.
UnicodeString MktPlatformName(const UnicodeString& platform) {
  if (platform == u"linux") return u"Linux";
  if (platform == u"mac") return u"Mac";
  if (platform == u"win64") return u"Windows";
  return platform;
}

// Spaces become single dashes and other characters outside a-z, 0-9, dash and underscore are
// dropped, not replaced: " My Cool  Vis! " gives "my-cool-vis" and "a.b" gives "ab". Leading
// spaces add nothing and trailing dashes are cut. Text with no usable character gives an empty
// slug, which callers must expect.
UnicodeString MktNormalizeSlug(const UnicodeString& text) {
  const UnicodeString t = LowerCase(Trim(text));
  UnicodeString out;
  for (char16_t c : t) {
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_')
      out += c;
    else if (c == u' ' && !out.empty() && out.back() != u'-')
      out += u'-';
  }
  while (!out.empty() && out.back() == u'-') out.pop_back();
  return out;
}

// Accepts 1 to 64 ASCII characters, for example "1.0.0-rc+2"; a space or slash fails. At least one
// character must not be a dot, which rules out "." and "..", names that mean directories in a
// path.
bool ValidVersion(const UnicodeString& text) {
  if (text.empty() || text.size() > 64) return false;
  bool onlyDots = true;
  for (char16_t c : text) {
    const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                    c == u'.' || c == u'-' || c == u'_' || c == u'+';
    if (!ok) return false;
    if (c != u'.') onlyDots = false;
  }
  return !onlyDots;
}

// Units are powers of 1024, and only GB shows a decimal. Rounding happens after the unit is
// chosen, so 500 bytes read "0 KB", 1048575 bytes read "1024 KB" rather than "1 MB", and
// 1610612736 bytes read "1.5 GB".
UnicodeString MktSizeText(Int64 bytes) {
  char buf[64];
  if (bytes < 1048576)
    std::snprintf(buf, sizeof buf, "%.0f KB", static_cast<double>(static_cast<float>(bytes) / 1024.0f));
  else if (bytes < 1073741824)
    std::snprintf(buf, sizeof buf, "%.0f MB", static_cast<double>(static_cast<float>(bytes) / 1048576.0f));
  else
    std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(static_cast<float>(bytes) / 1073741824.0f));
  UnicodeString out;
  for (const char* p = buf; *p; ++p) out += static_cast<char16_t>(*p);
  return out;
}

// Stops work by throwing, so long operations call it between steps and must leave their state fit
// for unwinding. An empty cancel function is allowed; shutdown of the application still stops the
// work then.
void CheckCancel(const TMktCancelFunc& cancel) {
  if (ApplicationShutdown.load() || (cancel && cancel())) throw EMarket(u"Stopped");
}

void Report(const TMktProgressProc& progress, const UnicodeString& text, Int64 done, Int64 total) {
  if (progress) progress(text, done, total);
}

// Checks a path part by part, split at forward slashes. "a/b.txt" passes; "/a", "a//b", "a/../b"
// and "a/" do not.
bool MktSafeRelPath(const UnicodeString& rel) {
  if (rel.empty() || rel.front() == u'/') return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = rel.find(u'/', start);
    const UnicodeString part =
        rel.substr(start, slash == UnicodeString::npos ? UnicodeString::npos : slash - start);
    // A trailing slash is caught here too: for "vis/" the second round starts at 4, the end of the
    // text, and yields an empty part.
    if (part.empty() || part == u"." || part == u"..") return false;
    if (slash == UnicodeString::npos) break;
    start = slash + 1;
  }
  // Windows treats a backslash as a separator, which the loop above does not split on, and a NUL
  // would end the path early in file calls that take C strings.
  return rel.find(u'\\') == UnicodeString::npos && rel.find(u'\0') == UnicodeString::npos;
}

// ---- back end ----

TDBHolder DB() {
  // The pointer is loaded once, so the null test and the call below use the same object.
  TzpTarn* t = Tarn.load();
  if (!t) throw EMarket(u"The database connection is not ready yet. Try again in a moment.");
  return t->NeedDBH(nrLiveShow, 0);
}

void RequireSignedIn() {
  if (KJSess.UserID() <= 0 || KJSess.SessionID() <= 0) throw EMarket(u"Sign in to ZeltoPlayer.com first.");
}

// Takes ids from the sequence until one is not yet used in the table, which covers a sequence that
// lags behind rows already stored. Table and column go into the SQL unquoted, so pass fixed names
// only.
Int64 NextID(const UnicodeString& sequence, const UnicodeString& table, const UnicodeString& column) {
  auto db = DB();
  for (int tries = 1;; ++tries) {
    const Int64 id = db->o()->GetNextID(sequence, 1);
    if (db->o()->FunctionQuery(u"SELECT COUNT(*) FROM " + table + u" WHERE " + column + u" = " + Num(id),
                               Int64(0)) == 0)
      return id;
    Log(u"Market: " + sequence + u" " + Num(id) + u" is taken, next");
    // Ends the search at the fifty-first taken id instead of looping on.
    if (tries > 50) throw EMarket(u"No free id for " + table);
  }
}

// Returns the library's whid and makes sure the current user holds a permission row for it. Only
// publishing may create the library; an install before that ends in an exception. It expects a
// signed-in user, because the session's user id goes into the permission row as it is.
Int64 MarketLibrary(bool publishing) {
  static const UnicodeString name = u"Visualizer Marketplace";
  static const UnicodeString attributes = u"{\"marketplace\":\"visualizers\"}";
  auto db = DB();
  // MIN picks the oldest id if several rows match, and COALESCE turns no match into 0, which the
  // test below reads as missing. The attributes must match as well, so a library that merely
  // shares the name is not taken.
  Int64 whid = db->o()->FunctionQuery(u"SELECT COALESCE(MIN(whid), 0) FROM wh_library WHERE name = " +
                                          Lit(name) + u" AND attributes LIKE " + Lit(u"%\"marketplace\"%"),
                                      Int64(0));
  if (whid < 1) {
    if (!publishing) throw EMarket(u"Nothing has been published yet.");
    whid = NextID(u"wh_whid", u"wh_library", u"whid");
    // No parent is NULL: a complete schema keys parentid to wh_library, where 0 names no row.
    db->o()->WriteQuery(
        u"INSERT INTO wh_library (whid, ownerid, name, attributes, created, parentid) VALUES (" + Num(whid) +
        u", 0, " + Lit(name) + u", " + Lit(attributes) + u", NOW(), NULL)");
    Log(u"Market: made the marketplace library, whid " + Num(whid));
  }
  const UnicodeString level = publishing ? u"1" : u"0";
  const Int64 user = KJSess.UserID();
  // The comparison is "at least", so a row with canwrite 1 also serves an install, and nothing is
  // written when the right is already there.
  if (db->o()->FunctionQuery(u"SELECT COUNT(*) FROM wh_permission WHERE whid = " + Num(whid) +
                                 u" AND userid = " + Num(user) + u" AND canread = 1 AND canwrite >= " + level,
                             Int64(0)) > 0)
    return whid;
  const Int64 permid = NextID(u"wh_permid", u"wh_permission", u"permid");
  // If the row's key already exists, the rights are raised and never lowered: GREATEST keeps
  // canwrite 1 when an install asks for level 0.
  db->o()->WriteQuery(
      u"INSERT INTO wh_permission (permid, whid, userid, canread, canwrite, granted, grantedby) VALUES (" +
      Num(permid) + u", " + Num(whid) + u", " + Num(user) + u", 1, " + level +
      u", NOW(), 0) ON DUPLICATE KEY UPDATE canread = 1, canwrite = GREATEST(canwrite, " + level + u")");
  Log(u"Market: user " + Num(user) + u" may now " + (publishing ? u"publish to" : u"install from") +
      u" the marketplace library");
  return whid;
}

void RequirePublisherOf(Int64 releaseid) {
  RequireSignedIn();
  TMktRelease r;
  if (!ReleaseByID(releaseid, r)) throw EMarket(u"No such release");
  // The right to change a release follows the visualizer's publisher, not the publisher_userid
  // stored with the release itself. The default 0 cannot match, since RequireSignedIn has demanded
  // a user id above 0.
  const Int64 owner = DB()->o()->FunctionQuery(
      u"SELECT publisher_userid FROM mkt_visualizer WHERE visid = " + Num(r.visid), Int64(0));
  if (owner != KJSess.UserID())
    throw EMarket(u"Only " + r.visname + u"'s publisher can change its releases.");
}

// Hands back the slug from the row it has already read, which saves the caller a second query.
UnicodeString RequirePublisherOfVis(Int64 visid) {
  RequireSignedIn();
  auto db = DB();
  auto h = db->o()->ReadQueryH(u"SELECT slug, name, publisher_userid FROM mkt_visualizer WHERE visid = " +
                               Num(visid));
  TSERowSet* r = h->o();
  if (r->GetRowCount() < 1) throw EMarket(u"No such visualizer");
  if (r->GetValuesByFieldName_Int(u"publisher_userid", 0) != KJSess.UserID())
    throw EMarket(u"Only " + r->GetValuesByFieldName_Str(u"name", 0) +
                  u"'s publisher can change its screenshots.");
  return r->GetValuesByFieldName_Str(u"slug", 0);
}

// ---- queries ----

std::vector<TMktVisualizer> MktVisualizers() {
  return VisualizerRows(u"v.status = 'listed'");
}

// The slug is normalized before the lookup, so "My Vis" finds "my-vis". Visualizers are found
// whatever their status, and the output is left untouched when the result is false.
bool MktVisualizerBySlug(const UnicodeString& slug, TMktVisualizer& visualizer) {
  const auto rows = VisualizerRows(u"v.slug = " + Lit(MktNormalizeSlug(slug)));
  if (rows.empty()) return false;
  visualizer = rows.front();
  return true;
}

// The order is part of the contract: MktNewest takes the first match, so newest must come first,
// with the higher releaseid winning a tie. An empty platform means all platforms.
std::vector<TMktRelease> MktReleases(Int64 visid, const UnicodeString& platform) {
  UnicodeString tail = u"WHERE r.visid = " + Num(visid) + u" AND r.status = 'published' ";
  if (!platform.empty()) tail += u"AND r.platform = " + Lit(platform) + u" ";
  tail += u"ORDER BY r.published DESC, r.releaseid DESC";
  auto db = DB();
  return ReleaseRows(db->o(), tail);
}

// Unlike in MktReleases, the platform is not optional here: an empty one matches only rows whose
// platform is empty.
LongInt MktUnfinishedReleases(Int64 visid, const UnicodeString& platform) {
  return static_cast<LongInt>(
      DB()->o()->FunctionQuery(u"SELECT COUNT(*) FROM mkt_visualizer_release WHERE visid = " + Num(visid) +
                                   u" AND platform = " + Lit(platform) + u" AND status = 'uploading'",
                               Int64(0)));
}

// Finds a release in any status, including one still uploading, which MktReleases leaves out.
bool ReleaseByID(Int64 releaseid, TMktRelease& release) {
  auto db = DB();
  const auto rows = ReleaseRows(db->o(), u"WHERE r.releaseid = " + Num(releaseid));
  if (rows.empty()) return false;
  release = rows.front();
  return true;
}

// Expects the list newest first and takes the first release on the chosen channel or a steadier
// one. With "beta" and the list alpha 3.0, stable 2.1, beta 2.0, the answer is stable 2.1. An
// unknown or empty channel counts as stable.
bool MktNewest(const std::vector<TMktRelease>& releases, const UnicodeString& channel, TMktRelease& release) {
  LongInt rank = MktChannelRank(channel);
  if (rank < 0) rank = 0;
  for (const TMktRelease& r : releases) {
    const LongInt own = MktChannelRank(r.channel);
    // Without this skip, a release with an unknown channel would pass the next test, as -1 is
    // below every rank.
    if (own < 0) continue;
    if (own <= rank) {
      release = r;
      return true;
    }
  }
  return false;
}

bool MktFindRelease(const UnicodeString& slug, const UnicodeString& platform, const UnicodeString& pick,
                    TMktRelease& release) {
  TMktVisualizer v;
  if (!MktVisualizerBySlug(slug, v)) return false;
  const auto releases = MktReleases(v.visid, platform);
  const UnicodeString p = Trim(pick);
  // Empty text also ranks -1, so it is tested separately and goes on to MktNewest as stable. Any
  // other non-channel text, such as "2.1", is a version: it must match apart from case, and there
  // is no fallback to the newest release.
  if (!p.empty() && MktChannelRank(p) < 0) {
    for (const TMktRelease& r : releases)
      if (SameText(r.version, p)) {
        release = r;
        return true;
      }
    return false;
  }
  return MktNewest(releases, p, release);
}

}  // namespace zp
