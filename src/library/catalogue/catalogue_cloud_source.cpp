// The catalogue cloud source's warehouse queries: the access condition, the metadata walk and its fill,
// lookups by name or checksum, the snapshot of the music-video library's ready assets and the user's
// personal libraries.
#include "library/catalogue/catalogue_cloud_source.h"

#include <algorithm>

#include "data/backend/kj_session.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/command.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/paths.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_progress.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

namespace {

// Text that comes from a caller or a params file passes through here before it is joined into a
// statement; ids go through Num instead.
UnicodeString Lit(const UnicodeString& text) {
  return gvs(Variant(text));
}

UnicodeString Num(Int64 v) {
  return IntToStr(v);
}

// Folds A to Z only and leaves other letters as they are. The snapshot indexes are keyed with this
// function, so a lookup in them has to fold its key the same way.
UnicodeString Lower(const UnicodeString& s) {
  UnicodeString out = s;
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// The columns every query that builds file records selects; the version is the file's modification
// time, ":" and the MD5 of its metadata text.
UnicodeString AssetColumns(bool withText) {
  // Without the text the column is still selected, as an empty string, so both forms give the same
  // set of columns. The version hashes the stored text in either case, which lets PopulateMetadata
  // notice an edit made after a listing that never carried the text.
  return UnicodeString(
             u"f.fileid AS fileid, f.whid AS whid, f.filename AS filename, f.filesize AS filesize, "
             u"f.checksum AS checksum, ") +
         (withText ? u"f.params_text AS params_text" : u"'' AS params_text") +
         u", CAST(CONCAT_WS(CHAR(58), f.modified, MD5(f.params_text)) AS CHAR) AS version";
}

// Joins the half-open range from..to: ids {7, 8, 9} with 1 and 3 give "8,9". An empty range gives
// empty text, which is no valid IN list, so callers pass at least one id.
UnicodeString IdList(const std::vector<Int64>& ids, size_t from, size_t to) {
  UnicodeString out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += u",";
    out += Num(ids[i]);
  }
  return out;
}

}  // namespace

// The user and session are read once, so a source keeps the identity it started with even if
// KJSess changes later. The catalogue may be null; Rows then uses DJCatalogue().
TCatalogueCloudSource::TCatalogueCloudSource(TzpDJCatalogue* catalogue, bool allowSignedOut)
    : Catalogue(catalogue), UserID(KJSess.UserID()), FSessionID(KJSess.SessionID()) {
  if (!allowSignedOut && (UserID < 1 || FSessionID < 1))
    throw ECloudLibrary(u"Sign in to load cloud libraries");
}

std::unique_ptr<TCatalogueCloudSource> OpenCloudSource(TzpDJCatalogue* catalogue) {
  return std::make_unique<TCatalogueCloudSource>(catalogue, false);
}

TCatalogueCloudSource::~TCatalogueCloudSource() {
  // Lanes go through DropLane rather than a plain release, because a client has to return to the
  // pool with the time-out it had before.
  for (LongInt lane = 0; lane < LaneCount; ++lane) DropLane(lane);
  FClient = nullptr;
}

// Two conditions must hold: the row's library is owned by the user or has a permission row with
// canread = 1, and the session belongs to that user and has not expired. Only f.whid is used from
// the outer query, which is why wh_library can be aliased f as well. Callers append "ORDER BY"
// directly, relying on the closing blank.
UnicodeString TCatalogueCloudSource::AllowedSQL() const {
  const UnicodeString u = Num(UserID);
  return u" EXISTS (SELECT 1 FROM wh_library l WHERE l.whid = f.whid AND (l.ownerid = " + u +
         u" OR EXISTS (SELECT 1 FROM wh_permission p WHERE p.whid = l.whid AND p.userid = " + u +
         u" AND p.canread = 1))) AND EXISTS (SELECT 1 FROM session s WHERE s.sessionid = " + Num(FSessionID) +
         u" AND s.userid = " + u + u" AND s.expired = 0) ";
}

IPtr<IHolder<TSERowSet>> TCatalogueCloudSource::Rows(const UnicodeString& sql) {
  // Recorded before the statement is sent, so a query that fails is listed and counted too.
  FSent.push_back(sql);
  TzpDJCatalogue* catalogue = Catalogue ? Catalogue : DJCatalogue();
  if (!catalogue) throw ECloudLibrary(u"No catalogue to reach the cloud libraries");
  // The statement carries the session id; a failure that echoes it reaches logs only redacted.
  try {
    // The connection is held for this one query and given up on return, while the rows travel on
    // in their own holder. Failures leave as ECloudLibrary, whatever standard exception the back
    // end raised.
    TDBHolder db = catalogue->NeedDBH(nrBookBuilding, 20);
    return db->o()->ReadQueryH(sql);
  } catch (const std::exception& e) {
    throw ECloudLibrary(RedactCloudSession(ExceptionText(e), FSessionID));
  }
}

TCloudLibraryFile TCatalogueCloudSource::ReadAsset(TSERowSet* rows, Int64 row) {
  TCloudLibraryFile f;
  // A column the query did not select reads as empty text or zero instead of failing. The snapshot
  // query depends on this: it leaves out params_text and version.
  auto text = [&](const char16_t* name) {
    return rows->IndexOfField(name) >= 0 ? rows->GetValuesByFieldName_Str(name, row) : UnicodeString();
  };
  auto number = [&](const char16_t* name) {
    return rows->IndexOfField(name) >= 0 ? rows->GetValuesByFieldName_Int(name, row) : Int64(0);
  };
  f.FileID = number(u"fileid");
  f.WHID = number(u"whid");
  f.Name = text(u"filename");
  f.Size = number(u"filesize");
  f.Checksum = text(u"checksum");
  f.ParamsText = text(u"params_text");
  f.Version = text(u"version");
  return f;
}

TCloudLibraryFiles TCatalogueCloudSource::Assets(const UnicodeString& sql) {
  IPtr<IHolder<TSERowSet>> rows = Rows(sql);
  TCloudLibraryFiles out;
  const Int64 n = rows->o()->GetRowCount();
  out.reserve(static_cast<size_t>(n));
  for (Int64 y = 0; y < n; ++y) out.push_back(ReadAsset(rows->o(), y));
  return out;
}

// No row means the library does not exist, the user may not read it, or the session has ended. The
// three are not told apart; the caller's message covers them all.
void TCatalogueCloudSource::CheckAccess(Int64 WHID, const UnicodeString& message) {
  if (Rows(u"SELECT f.whid AS whid FROM wh_library f WHERE f.whid = " + Num(WHID) + u" AND" + AllowedSQL())
          ->o()
          ->GetRowCount() == 0)
    throw ECloudLibrary(message);
}

std::vector<Int64> TCatalogueCloudSource::PersonalLibraries() {
  if (UserID < 1 || FSessionID < 1) return {};
  // AllowedSQL is not used here because it also admits libraries shared by permission, and only
  // owned ones count as personal. The session test is therefore repeated in the statement.
  IPtr<IHolder<TSERowSet>> rows =
      Rows(u"SELECT l.whid AS whid FROM wh_library l WHERE l.ownerid = " + Num(UserID) +
           u" AND l.name LIKE 'Personal songs (%' AND EXISTS (SELECT 1 FROM session s WHERE s.sessionid = " +
           Num(FSessionID) + u" AND s.userid = " + Num(UserID) + u" AND s.expired = 0) ORDER BY l.whid");
  std::vector<Int64> out;
  for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y)
    out.push_back(rows->o()->GetValuesByFieldName_Int(u"whid", y));
  return out;
}

// A walk starts with an empty cursor and goes on with the name of the last entry returned; an
// empty result is the end. With 2500 entries the calls give 1000, 1000, 500 and then nothing. The
// position lives in this object, so a walk cannot be resumed from an older cursor or on another
// source.
TCloudLibraryFiles TCatalogueCloudSource::MetadataPage(Int64 WHID, const UnicodeString& cursor) {
  if (cursor.empty()) {
    CheckAccess(WHID, u"Cloud library access unavailable: " + Num(WHID));
    SetCommandStatus(u"Reading cloud metadata index for library " + Num(WHID));
    // SQL_BIG_RESULT has the server group by sorting the rows rather than through a temporary table
    // keyed by the long file name (about seven times as fast for 20,000 entries; the same rows).
    IPtr<IHolder<TSERowSet>> rows =
        Rows(u"SELECT SQL_BIG_RESULT MAX(f.fileid) AS fileid FROM wh_file f WHERE f.whid = " + Num(WHID) +
             u" AND f.status = 'ready' AND f.extension = 'params' GROUP BY f.filename ORDER BY f.filename");
    // The index holds one id for each file name, the highest: if ids 5 and 9 share a name, only 9
    // is walked. Later pages come from this list, so files added during the walk do not shift
    // them.
    FMetadataIndex.clear();
    for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y)
      FMetadataIndex.push_back(rows->o()->GetValuesByFieldName_Int(u"fileid", y));
    if (Progress) Progress->SetTotal(static_cast<Int64>(FMetadataIndex.size()));
    FMetadataPos = 0;
    FMetadataWHID = WHID;
    // Makes the stored cursor equal to the empty one passed in, so the check below lets the first
    // page through.
    FMetadataCursor.clear();
  }
  if (FMetadataWHID != WHID || FMetadataCursor != cursor)
    throw ECloudLibrary(u"Cloud metadata cursor mismatch");
  // Rows may have gone or become unreadable since the index was built. A batch that yields nothing
  // is passed over, because returning it empty would tell the caller that the walk is over.
  while (FMetadataPos < FMetadataIndex.size()) {
    const size_t from = FMetadataPos;
    FMetadataPos = std::min(FMetadataIndex.size(), from + MetadataPageSize);
    SetCommandStatus(u"Cloud library " + Num(WHID) + u": " + Num(static_cast<Int64>(FMetadataPos)) + u" / " +
                     Num(static_cast<Int64>(FMetadataIndex.size())) + u" metadata");
    // An IN list does not fix the order of the rows. Sorting by name makes the last row's name the
    // cursor for the next call.
    TCloudLibraryFiles page =
        Assets(u"SELECT " + AssetColumns(false) + u" FROM wh_file f WHERE f.fileid IN (" +
               IdList(FMetadataIndex, from, FMetadataPos) + u") AND f.whid = " + Num(WHID) +
               u" AND f.status = 'ready' AND" + AllowedSQL() + u"ORDER BY f.filename");
    if (!page.empty()) {
      FMetadataCursor = page.back().Name;
      return page;
    }
  }
  return {};
}

// The second half of the metadata walk: pages arrive without text, and this fills ParamsText for
// the entries the caller chose, in one query.
void TCatalogueCloudSource::PopulateMetadata(TCloudLibraryFiles& entries) {
  if (entries.empty()) return;
  std::vector<Int64> ids;
  for (const auto& e : entries) ids.push_back(e.FileID);
  const TCloudLibraryFiles rows =
      Assets(u"SELECT " + AssetColumns(true) + u" FROM wh_file f WHERE f.fileid IN (" +
             IdList(ids, 0, ids.size()) + u") AND f.status = 'ready' AND" + AllowedSQL());
  // The map points into rows, so rows must stay unchanged and alive until the loop below is done.
  std::map<Int64, const TCloudLibraryFile*> byID;
  for (const auto& r : rows) byID[r.FileID] = &r;
  for (auto& e : entries) {
    auto it = byID.find(e.FileID);
    // The text is taken only if the row still matches the listing in each of these fields; a
    // missing row counts as a change. Checksums are compared without regard to case. The throw can
    // come partway, when entries ahead of this one already have their text.
    if (it == byID.end() || it->second->WHID != e.WHID || it->second->Name != e.Name ||
        it->second->Size != e.Size || it->second->Version != e.Version ||
        Lower(it->second->Checksum) != Lower(e.Checksum))
      throw ECloudLibrary(u"Cloud metadata changed while refreshing; retry refresh");
    e.ParamsText = it->second->ParamsText;
  }
}

// A checksum takes precedence: when hash is given, name is ignored. With neither, the result is a
// default record and no query is sent.
TCloudLibraryFile TCatalogueCloudSource::FindAsset(Int64 WHID, const UnicodeString& name,
                                                   const UnicodeString& hash) {
  // FSnapshotWHID is 0 until a snapshot has been loaded, so the test for a positive id keeps
  // library 0 from matching an absent snapshot. A miss in the snapshot is final; the database is
  // not asked afterwards.
  if (WHID > 0 && WHID == FSnapshotWHID) {
    const UnicodeString leaf = hash.empty() && !name.empty() ? Lower(CloudLeaf(name)) : UnicodeString();
    for (const auto& a : FSnapshot) {
      if (!hash.empty() ? Lower(a.Checksum) == Lower(hash) : (!leaf.empty() && Lower(a.Name) == leaf))
        return a;
    }
    return {};
  }
  UnicodeString condition;
  if (!hash.empty())
    condition = u"f.checksum = " + Lit(hash);
  else if (name.empty())
    return {};
  else
    condition = u"f.filename = " + Lit(CloudLeaf(name));
  // Several ready files may share a name or checksum; the one with the highest id is taken.
  const TCloudLibraryFiles rows =
      Assets(u"SELECT " + AssetColumns(true) + u" FROM wh_file f WHERE f.whid = " + Num(WHID) +
             u" AND f.status = 'ready' AND " + condition + u" AND" + AllowedSQL() +
             u"ORDER BY f.fileid DESC LIMIT 1");
  return rows.empty() ? TCloudLibraryFile() : rows.front();
}

// A file that is unknown, not ready or not readable gives a default record, so callers compare
// FileID with the id they asked for.
TCloudLibraryFile TCatalogueCloudSource::FileInfo(Int64 fileID) {
  const TCloudLibraryFiles rows =
      Assets(u"SELECT " + AssetColumns(true) + u" FROM wh_file f WHERE f.fileid = " + Num(fileID) +
             u" AND f.status = 'ready' AND" + AllowedSQL());
  return rows.empty() ? TCloudLibraryFile() : rows.front();
}

// Unlike FindAsset, which returns one file, this gives back all the matches, so the caller can try
// one copy after another. A signed-out source answers with none and sends no query.
TCloudLibraryFiles TCatalogueCloudSource::Candidates(Int64 WHID, const UnicodeString& name,
                                                     const UnicodeString& hash) {
  if (UserID < 1 || FSessionID < 1) return {};
  if (WHID > 0 && WHID == FSnapshotWHID) {
    const auto& index = hash.empty() ? FSnapshotByName : FSnapshotByChecksum;
    if (hash.empty() && name.empty()) return {};
    const auto it = index.find(hash.empty() ? Lower(CloudLeaf(name)) : Lower(hash));
    return it == index.end() ? TCloudLibraryFiles() : it->second;
  }
  UnicodeString condition;
  if (!hash.empty())
    condition = u"f.checksum = " + Lit(hash);
  else if (name.empty())
    return {};
  else
    condition = u"f.filename = " + Lit(CloudLeaf(name));
  // WHID sets the order and does not filter. The comparison is 1 or 0, so for library 4, files 10
  // and 11 in library 4 and file 12 in library 7 come back as 11, 10, 12.
  return Assets(u"SELECT " + AssetColumns(true) + u" FROM wh_file f WHERE f.status = 'ready' AND " +
                condition + u" AND" + AllowedSQL() + u"ORDER BY (f.whid = " + Num(WHID) +
                u") DESC, f.fileid DESC");
}

bool TCatalogueCloudSource::CanReadLibrary(Int64 WHID) {
  // Snapshot rows passed AllowedSQL when they were read, so one row of the library proves access
  // without a query. A library with no row there is still asked about below.
  for (const auto& a : FSnapshot)
    if (a.WHID == WHID) return true;
  return Rows(u"SELECT f.whid AS whid FROM wh_library f WHERE f.whid = " + Num(WHID) + u" AND" + AllowedSQL())
             ->o()
             ->GetRowCount() > 0;
}

void TCatalogueCloudSource::SnapshotReadyAssets(Int64 WHID) {
  std::vector<UnicodeString> files;
  if (UserID > 0) {
    // The cache gets no source because it only lists files already on disk. They come from the
    // configured video library, whichever WHID is passed; that id only steers the access check and
    // the order of matches.
    TCloudLibraryCache cache(CloudCacheRoot(), UserID, nullptr);
    files = cache.MetadataFiles(APGet(u"cloud_video_library_id", Int64(4)));
  }
  SnapshotReadyAssetsOf(WHID, files);
}

void TCatalogueCloudSource::SnapshotReadyAssetsOf(Int64 WHID,
                                                  const std::vector<UnicodeString>& metadataFiles) {
  // Checked before anything is cleared, so a refusal leaves an earlier snapshot in place.
  CheckAccess(WHID, u"Cloud library access unavailable");
  std::set<UnicodeString> names;  // SQL literals, sorted, without duplicates
  for (const UnicodeString& file : metadataFiles) {
    IPtr<IHolder<TNameValuePairList>> params = TNameValuePairList::CreateH(file);
    const UnicodeString o = params->o()->GetItemEx(u"CloudOriginalName", u"");
    if (o.empty()) continue;
    // Dropping the last extension leaves the media file's name: "Song.mkv.params" gives
    // "Song.mkv", "Song.mkv.mp4" and "Song.mkv.mp3".
    const UnicodeString stem = ChangeFileExt(o, u"");
    names.insert(Lit(stem));
    names.insert(Lit(ChangeFileExt(o, u".mp4")));
    names.insert(Lit(ChangeFileExt(o, u".mp3")));
  }
  if (Progress) Progress->SetTotal(static_cast<Int64>(names.size()));
  FSnapshot.clear();
  std::vector<UnicodeString> list(names.begin(), names.end());
  // Batches bound the length of the IN list: 250 names go out as 100, 100 and 50.
  for (size_t from = 0; from < list.size(); from += SnapshotBatch) {
    const size_t to = std::min(list.size(), from + SnapshotBatch);
    UnicodeString in;
    for (size_t i = from; i < to; ++i) in += (i > from ? u"," : u"") + list[i];
    // Copies in other readable libraries are collected too, with those of WHID first within each
    // batch.
    const TCloudLibraryFiles rows = Assets(
        u"SELECT f.fileid AS fileid, f.whid AS whid, f.filename AS filename, f.filesize AS filesize, "
        u"f.checksum "
        u"AS checksum FROM wh_file f WHERE f.filename IN (" +
        in + u") AND f.status = 'ready' AND" + AllowedSQL() + u"ORDER BY (f.whid = " + Num(WHID) +
        u") DESC, f.fileid DESC");
    // Progress counts the names asked for, matching the total set above, and not the rows found.
    if (Progress) Progress->Advance(false, false, static_cast<Int64>(to - from));
    FSnapshot.insert(FSnapshot.end(), rows.begin(), rows.end());
  }
  FSnapshotByName.clear();
  FSnapshotByChecksum.clear();
  for (const auto& a : FSnapshot) {
    // Files sharing a key keep the order of FSnapshot, so Candidates returns them in that order.
    if (!a.Name.empty()) FSnapshotByName[Lower(a.Name)].push_back(a);
    if (!a.Checksum.empty()) FSnapshotByChecksum[Lower(a.Checksum)].push_back(a);
  }
  // Set last, since this is what switches the lookups for WHID over to the new snapshot.
  FSnapshotWHID = WHID;
}

LongInt TCatalogueCloudSource::ParallelReads() {
  // A setting that is no number reads as the default.
  const Int64 n = StrToInt64Def(Trim(APGet(u"cloud_download_connections", u"")), 4);
  // A setting of 0 gives 1 and 20 gives 8, so a result stays within the number of lanes.
  return static_cast<LongInt>(std::clamp<Int64>(n, 1, LaneCount));
}

// A result of -1 means no upload at all. Otherwise the owner named by the path's own song source
// wins over DefaultUploadOwner.
Int64 TCatalogueCloudSource::UploadOwner(const UnicodeString& path) {
  if (RefuseUploads) return -1;
  TSongSource source;
  if (SongSourceOfPath(path, source) && source.ownerid > 0) return source.ownerid;
  return DefaultUploadOwner;
}

Int64 TCatalogueCloudSource::PersonalLibrary(Int64 owner) {
  // Another user's id, or none, gives 0, so a personal library is looked up only for the signed-in
  // user.
  return owner > 0 && owner == UserID ? PersonalCloudLibrary(owner) : 0;
}

bool TCatalogueCloudSource::WritesBeside(const UnicodeString& path) {
  TSongSource source;
  // Folders of a source that has an owner or sits on removable media are left untouched; a path
  // outside the known sources may be written to.
  if (SongSourceOfPath(path, source) && (source.ownerid > 0 || source.removable)) return false;
  return true;
}

}  // namespace zp
