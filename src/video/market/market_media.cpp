// Screenshots, descriptions, channels and withdrawal: the publisher's changes after publishing, and the
// local cache of screenshots (one file per media id in the install root's "media" folder).
#include <mutex>

#include "data/backend/kj_session.h"
#include "data/rowset/row_set.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "video/market/market_internal.h"

namespace zp {

using namespace mkt;

namespace {

// Serialises the screenshot cache: two jobs that want the same picture never write one file at once.
std::mutex& MediaLock() {
  // Constructed on the first call; the language guarantees a single construction even when several
  // threads arrive together.
  static std::mutex m;
  return m;
}

// The extension of a file name in lower case with its dot ("" when it has none).
UnicodeString LowerExt(const UnicodeString& name) {
  const size_t slash = name.find_last_of(u"/");
  const size_t dot = name.rfind(u'.');
  // A dot before the last slash belongs to a folder: in "a.b/shot" the dot is at 1 and the slash
  // at 3, so the result is empty.
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return u"";
  return LowerCase(name.substr(dot));
}

// A cache file's extension: the file name's, kept only when it is made of [.a-z0-9] (the name comes
// from the database and becomes part of a local path); ".jpg" otherwise.
UnicodeString CacheExt(const UnicodeString& filename) {
  const UnicodeString ext = LowerExt(filename);
  // The length counts the dot, so a lone "." falls back too. "Shot.PNG" gives ".png", while
  // "shot.p_g" fails the letter check below and gives ".jpg".
  if (ext.size() < 2 || ext.size() > 16) return u".jpg";
  for (char16_t c : ext)
    if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.')) return u".jpg";
  return ext;
}

}  // namespace

std::vector<TMktMedia> MktMedia(Int64 visid) {
  auto db = DB();
  // Rows hidden by MktRemoveScreenshot stay out. mediaid settles the order of rows with the same
  // sort, so the list comes out the same on every call.
  auto h = db->o()->ReadQueryH(
      u"SELECT mediaid, visid, fileid, COALESCE(filename, '') AS filename, filesize, COALESCE(checksum, '') "
      u"AS "
      u"checksum FROM mkt_visualizer_media WHERE visid = " +
      Num(visid) + u" AND status = 'listed' ORDER BY sort, mediaid");
  TSERowSet* r = h->o();
  std::vector<TMktMedia> out;
  for (Int64 y = 0; y < r->GetRowCount(); ++y) {
    TMktMedia m;
    m.mediaid = r->GetValuesByFieldName_Int(u"mediaid", y);
    m.visid = r->GetValuesByFieldName_Int(u"visid", y);
    m.fileid = r->GetValuesByFieldName_Int(u"fileid", y);
    m.filename = r->GetValuesByFieldName_Str(u"filename", y);
    m.filesize = r->GetValuesByFieldName_Int(u"filesize", y);
    // MD5Hex writes lower-case hex, so the stored text is brought to the same case.
    m.checksum = LowerCase(r->GetValuesByFieldName_Str(u"checksum", y));
    out.push_back(std::move(m));
  }
  return out;
}

Int64 MktAddScreenshot(Int64 visid, const UnicodeString& path) {
  const UnicodeString slug = RequirePublisherOfVis(visid);
  const UnicodeString ext = LowerExt(path);
  if (ext != u".png" && ext != u".jpg" && ext != u".jpeg")
    throw EMarket(u"A screenshot is a .png or .jpg: " + path);
  const Int64 size = LocalSize(path);
  // An empty file is refused here as well, so the hashing and the upload have at least one byte to
  // work on.
  if (size <= 0) throw EMarket(u"Not found: " + path);
  if (size > kMktScreenshotLimit) throw EMarket(u"Too big (at most 25 MB): " + path);
  const Int64 whid = MarketLibrary(true);
  Int64 done = 0;
  const UnicodeString md5 = MD5Range(path, 0, size, nullptr, nullptr, u"", done, size);
  auto db = DB();
  Tkvnxdb* q = db->o();
  // MAX inside COALESCE gives one row in any case: the highest id when several files match, 0 when
  // none does. Only a ready file counts, since an upload has its id before the warehouse has
  // checked it.
  Int64 fileid = q->FunctionQuery(u"SELECT COALESCE(MAX(fileid), 0) FROM wh_file WHERE whid = " + Num(whid) +
                                      u" AND checksum = " + Lit(md5) + u" AND filesize = " + Num(size) +
                                      u" AND status = 'ready'",
                                  Int64(0));
  if (fileid < 1) {
    // UploadPart counts on from the value it is given, and the hashing was handed this same
    // counter.
    done = 0;
    fileid = UploadPart(whid, path, u"visualizers/" + slug + u"/screenshots/" + md5 + ext, 0, size, md5,
                        nullptr, nullptr, u"", done, size);
  }
  // The row is written only once a ready file id is known, so a failed upload leaves no screenshot
  // pointing at nothing.
  const Int64 mediaid = NextID(u"mkt_mediaid", u"mkt_visualizer_media", u"mediaid");
  // Hidden rows count too: with sorts 1, 2 and a hidden 3 the new one gets 4. The first screenshot
  // gets 1.
  const Int64 sort = q->FunctionQuery(
      u"SELECT COALESCE(MAX(sort), 0) + 1 FROM mkt_visualizer_media WHERE visid = " + Num(visid), Int64(1));
  q->WriteQuery(
      u"INSERT INTO mkt_visualizer_media (mediaid, visid, kind, fileid, filename, filesize, checksum, sort, "
      u"uploaded_by, status, created) VALUES (" +
      Num(mediaid) + u", " + Num(visid) + u", 'screenshot', " + Num(fileid) + u", " +
      Lit(ExtractFileName(path)) + u", " + Num(size) + u", " + Lit(md5) + u", " + Num(sort) + u", " +
      Num(KJSess.UserID()) + u", 'listed', NOW())");
  q->WriteQuery(u"UPDATE mkt_visualizer SET modified = NOW() WHERE visid = " + Num(visid));
  Log(u"Market: screenshot " + Num(mediaid) + u" for " + slug + u": " + path);
  return mediaid;
}

void MktRemoveScreenshot(Int64 mediaid) {
  // The right to remove hangs on the visualizer, so its id is looked up first; an unknown mediaid
  // gives 0.
  const Int64 visid = DB()->o()->FunctionQuery(
      u"SELECT COALESCE(MAX(visid), 0) FROM mkt_visualizer_media WHERE mediaid = " + Num(mediaid), Int64(0));
  if (visid < 1) throw EMarket(u"No such screenshot");
  RequirePublisherOfVis(visid);
  // The warehouse file stays: MktAddScreenshot reuses files by checksum, so another row may hold
  // the same fileid.
  DB()->o()->WriteQuery(u"UPDATE mkt_visualizer_media SET status = 'hidden' WHERE mediaid = " + Num(mediaid));
}

void MktSetDescription(Int64 visid, const UnicodeString& text) {
  const UnicodeString slug = RequirePublisherOfVis(visid);
  // An empty text clears the description here, whereas MktPublish keeps the old one when its
  // request has none.
  DB()->o()->WriteQuery(u"UPDATE mkt_visualizer SET description = " + Lit(Trim(text)) +
                        u", modified = NOW() WHERE visid = " + Num(visid));
  Log(u"Market: description of " + slug + u" changed");
}

UnicodeString MktMediaFile(const TMktMedia& media) {
  // Held through the whole download, so a second caller for the same picture waits and then finds
  // the finished file by its size.
  std::lock_guard g(MediaLock());
  const UnicodeString dir = MktInstallRoot() + u"media";
  const UnicodeString path = dir + u"/" + Num(media.mediaid) + CacheExt(media.filename);
  // A hit compares the size alone and returns before the sign-in and the warehouse are needed.
  if (LocalSize(path) == media.filesize) return path;
  RequireSignedIn();
  MarketLibrary(false);
  ForceDirectories(dir);
  // The temporary file lies in the same folder, so the rename stays within one file system and a
  // broken download never bears the final name.
  const std::string temp = StringToUTF8(path) + ".download";
  {
    // Truncating drops what an earlier broken try left. The block closes the descriptor before the
    // rename.
    TFd f(fsys::Open(temp, fsys::ofReadWrite | fsys::ofCreate | fsys::ofTruncate | fsys::ofNoFollow));
    if (!f.Ok()) throw EMarket(u"Could not write " + path);
    Int64 done = 0;
    DownloadPart(media.fileid, f.Get(), 0, media.filesize, media.checksum, media.filename, nullptr, nullptr,
                 u"", done, media.filesize);
  }
  if (!fsys::Rename(temp, StringToUTF8(path))) throw EMarket(u"Could not write " + path);
  return path;
}

void MktSetChannel(Int64 releaseid, const UnicodeString& channel) {
  const UnicodeString ch = LowerCase(Trim(channel));
  if (!IsChannel(ch)) throw EMarket(u"The channel is stable, beta or alpha.");
  RequirePublisherOf(releaseid);
  // MktPublish writes the channel again when it finishes, so a change made while the release is
  // still uploading is replaced by the request's channel.
  DB()->o()->WriteQuery(u"UPDATE mkt_visualizer_release SET channel = " + Lit(ch) + u" WHERE releaseid = " +
                        Num(releaseid));
  Log(u"Market: release " + Num(releaseid) + u" is now " + ch);
}

void MktWithdraw(Int64 releaseid) {
  RequirePublisherOf(releaseid);
  // The row stays, and its status is no longer 'uploading', so MktPublish refuses the same version
  // for that platform afterwards; a replacement needs a new version.
  DB()->o()->WriteQuery(u"UPDATE mkt_visualizer_release SET status = 'withdrawn' WHERE releaseid = " +
                        Num(releaseid));
  Log(u"Market: release " + Num(releaseid) + u" withdrawn");
}

}  // namespace zp
