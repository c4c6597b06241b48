// Publishing a release: the build's files listed, cut into parts with their MD5s, the parts the warehouse
// lacks uploaded, the manifest rows written, the release marked published and recorded as installed here.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "data/backend/kj_session.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "library/cloud/file_service_pool.h"
#include "video/market/market_internal.h"

namespace zp {

namespace fs = std::filesystem;
using namespace mkt;

namespace {

std::string U8(const UnicodeString& s) {
  return StringToUTF8(s);
}

UnicodeString Unslashed(UnicodeString s) {
  s = Trim(s);
  while (s.size() > 1 && s.back() == u'/') s.pop_back();
  return s;
}

// The warehouse name of one part.
UnicodeString PartName(const UnicodeString& slug, const UnicodeString& platform, const UnicodeString& version,
                       const TManifestRow& row, LongInt parts) {
  UnicodeString n = u"visualizers/" + slug + u"/" + platform + u"/" + version + u"/" + row.relpath;
  if (parts > 1) n += u".part" + Num(row.part);
  return n;
}

}  // namespace

bool Skipped(const UnicodeString& name, bool isFolder) {
  const UnicodeString n = LowerCase(name);
  if (isFolder) return n == u"saved" || n == u".svn" || n == u".git";
  if (n == u".ds_store" || n == u"thumbs.db") return true;
  return n.size() >= 9 && n.substr(n.size() - 9) == u".download";
}

void Walk(const UnicodeString& folder, const UnicodeString& prefix, std::vector<TLocalFile>& files) {
  std::error_code ec;
  const UnicodeString base = folder.empty() || folder.back() == u'/' ? folder : folder + u"/";
  for (fs::directory_iterator it(U8(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const UnicodeString name = UTF8ToString(it->path().filename().string());
    TLocalFile f;
    f.Full = base + name;
    f.Rel = prefix + name;
    fsys::TFileStatus st;
    const bool known = fsys::LinkStat(U8(f.Full), st);
    if (known && st.IsLink()) {
      std::error_code lec;
      f.IsLink = true;
      f.LinkTarget = UTF8ToString(fs::read_symlink(U8(f.Full), lec).string());
      files.push_back(f);
      continue;
    }
    f.IsExec = known && (st.Permissions & 0111) != 0;
    if (known && st.IsDirectory()) {
      if (!Skipped(name, true)) Walk(f.Full, f.Rel + u"/", files);
      continue;
    }
    if (Skipped(name, false)) continue;
    f.size = known ? st.Size : 0;
    files.push_back(f);
  }
}

void SortFiles(std::vector<TLocalFile>& files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const TLocalFile& a, const TLocalFile& b) { return U8(a.Rel) < U8(b.Rel); });
}

void ScanBuild(const UnicodeString& path, std::vector<TLocalFile>& files, UnicodeString& root,
               UnicodeString& launch) {
  files.clear();
  const UnicodeString p = Unslashed(path);
  const UnicodeString platform = MktPlatformOfPath(p);
  if (platform == u"mac" || platform == u"linux") {
    if (!DirectoryExists(p)) throw EMarket(u"Not found: " + p);
    root = ExtractFilePath(p);
    launch = ExtractFileName(p);
    Walk(p, launch + u"/", files);
  } else {
    if (!FileExistsEx(p)) throw EMarket(u"Not found: " + p);
    root = ExtractFilePath(p);
    launch = ExtractFileName(p);
    Walk(root, u"", files);
  }
  SortFiles(files);
  if (files.empty()) throw EMarket(u"No files in " + p);
}

LongInt PartCount(Int64 size) {
  const Int64 part = MktPartSize();
  return static_cast<LongInt>(std::max<Int64>(1, (size + part - 1) / part));
}

UnicodeString MD5Range(const UnicodeString& path, Int64 offset, Int64 size, const TMktProgressProc& progress,
                       const TMktCancelFunc& cancel, const UnicodeString& text, Int64& done, Int64 total) {
  TFd fd(fsys::Open(U8(path), fsys::ofRead));
  if (!fd.Ok()) throw EMarket(u"Could not read " + path);
  return MD5Fd(fd.Get(), path, offset, size, progress, cancel, text, done, total);
}

namespace {

// One part's upload with its tries. With hashed set, the part's MD5 is worked out from the chunks as
// they are read (afresh on every try) and given out there; otherwise md5 is the known one.
Int64 UploadPartWith(Int64 whid, const UnicodeString& path, const UnicodeString& name, Int64 offset,
                     Int64 size, UnicodeString md5, UnicodeString* hashed, const TMktProgressProc& progress,
                     const TMktCancelFunc& cancel, const UnicodeString& text, Int64& done, Int64 total) {
  const Int64 start = done;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  for (int attempt = 1;; ++attempt) {
    done = start;
    IFileServiceClientHolder client;
    if (hashed) EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
    try {
      client = NeedFileServiceClient();
      TFileServiceClientEx* c = client->o();
      const Int64 session = KJSess.SessionID();
      if (!c->WHSetSession(session)) throw EMarket(u"The warehouse turned the session down");
      IFileTransferReference ref;
      if (!c->WHPutFileStart(session, whid, name, size, ref)) throw EMarket(u"The warehouse refused " + name);
      const Int64 fileid = ref && ref->o() ? ref->o()->Handle : 0;
      if (fileid < 1) throw EMarket(u"The warehouse gave no file id for " + name);
      TFd fd(fsys::Open(U8(path), fsys::ofRead));
      if (!fd.Ok()) throw EMarket(u"Could not read " + path);
      // On the streaming transport several chunks are on their way at once (their answers come back in
      // the order they were sent), so that reading the file, the wire and the warehouse's writing
      // overlap; the legacy transport sends one chunk per round trip.
      const int depth = c->GetStreamingNegotiated() ? kMktInFlight : 1;
      std::deque<Int64> flying;  // the lengths of the chunks sent whose answers are still to come
      auto answered = [&] {
        if (!c->WHPutFileChunk_Response()) throw EMarket(u"The warehouse refused a piece of " + name);
        done += flying.front();
        flying.pop_front();
        Report(progress, text, done, total);
      };
      try {
        for (Int64 pos = 0; pos < size;) {
          CheckCancel(cancel);
          const Int64 n = std::min<Int64>(size - pos, kMktChunk);
          IFileTransferReference chunk = MakeHolder(New<TFileTransferReferenceObj>());
          TFileTransferReferenceObj* b = chunk->o();
          b->FileName = name;
          b->ContainsData = true;
          b->EOF_ = pos + n >= size;
          b->StartBlock = pos;
          b->Length = n;
          b->Buffer = std::malloc(static_cast<size_t>(n));
          if (!b->Buffer) throw EMarket(u"No memory for a piece of " + name);
          for (Int64 got = 0; got < n;) {
            const Int64 r =
                fsys::ReadAt(fd.Get(), static_cast<char*>(b->Buffer) + got, n - got, offset + pos + got);
            if (r < 1) throw EMarket(u"Could not read " + path);
            got += r;
          }
          if (hashed) EVP_DigestUpdate(ctx.get(), b->Buffer, static_cast<size_t>(n));
          if (depth == 1) {
            if (!c->WHPutFileChunk(ref, pos, chunk))
              throw EMarket(u"The warehouse refused a piece of " + name);
            done += n;
            Report(progress, text, done, total);
          } else {
            c->WHPutFileChunk_Async(ref, pos, chunk);
            flying.push_back(n);
            if (static_cast<int>(flying.size()) >= depth) answered();
          }
          pos += n;
        }
        while (!flying.empty()) answered();
      } catch (...) {
        // Answers still on their way would be read as the next call's: the connection goes.
        if (!flying.empty()) DropClient(client);
        throw;
      }
      if (hashed) md5 = MD5Hex(ctx.get());
      Report(progress, text + u" (the warehouse is checking it)", done, total);
      if (!c->WHPutFileEnd(ref, md5)) {
        // The refused copy is never made ready: it is deleted, as the cloud library does with its own,
        // so that no pending file is left behind for each failed try (a failure of that is ignored).
        try {
          c->WHDeleteFile(fileid);
        } catch (const std::exception& e) {
          Log(u"Market: could not delete the refused copy of " + name + u": " + ExceptionMessage(e));
        }
        throw EMarket(u"The warehouse's copy of " + name + u" did not match");
      }
      if (hashed) *hashed = md5;
      return fileid;
    } catch (const std::exception& e) {
      TransferTryFailed(e, u"upload", name, attempt, client);
    }
  }
}

}  // namespace

Int64 UploadPart(Int64 whid, const UnicodeString& path, const UnicodeString& name, Int64 offset, Int64 size,
                 const UnicodeString& md5, const TMktProgressProc& progress, const TMktCancelFunc& cancel,
                 const UnicodeString& text, Int64& done, Int64 total) {
  return UploadPartWith(whid, path, name, offset, size, md5, nullptr, progress, cancel, text, done, total);
}

Int64 UploadPartHashing(Int64 whid, const UnicodeString& path, const UnicodeString& name, Int64 offset,
                        Int64 size, UnicodeString& md5, const TMktProgressProc& progress,
                        const TMktCancelFunc& cancel, const UnicodeString& text, Int64& done, Int64 total) {
  return UploadPartWith(whid, path, name, offset, size, UnicodeString(), &md5, progress, cancel, text, done,
                        total);
}

TMktRelease MktPublish(const TMktPublishRequest& request, const TMktProgressProc& progress,
                       const TMktCancelFunc& cancel) {
  RequireSignedIn();
  const UnicodeString platform = MktPlatformOfPath(request.folder);
  if (platform.empty())
    throw EMarket(
        u"Choose the packaged visualizer: the .zvis (Linux), the .exe (Windows) or the .app (Mac).");
  const UnicodeString slug = MktNormalizeSlug(request.slug);
  if (slug.size() < 2) throw EMarket(u"Give it a short id: letters and digits, like vyr2.");
  const UnicodeString version = Trim(request.version);
  if (!ValidVersion(version))
    throw EMarket(u"Give it a version: letters, digits, dots and dashes, like 2026.10.28.");
  const UnicodeString channel = LowerCase(Trim(request.channel));
  if (!IsChannel(channel)) throw EMarket(u"The channel is stable, beta or alpha.");
  Report(progress, u"Looking at the files", 0, 0);
  std::vector<TLocalFile> files;
  UnicodeString root, launch;
  ScanBuild(request.folder, files, root, launch);
  Int64 total = 0;
  for (const TLocalFile& f : files) total += f.size;
  // A link that leads out of the build would lead out of every install folder: refused here already.
  for (const TLocalFile& f : files)
    if (f.IsLink && !LinkStaysInside(f.Rel, f.LinkTarget))
      throw EMarket(u"The link " + f.Rel + u" leads out of the build (" + f.LinkTarget + u")");
  const Int64 whid = MarketLibrary(true);
  UnicodeString name = Trim(request.name);
  const UnicodeString description = Trim(request.description), notes = Trim(request.notes);
  const Int64 user = KJSess.UserID();
  auto db = DB();
  Tkvnxdb* q = db->o();

  Int64 visid = 0;
  TMktVisualizer existing;
  if (MktVisualizerBySlug(slug, existing)) {
    if (existing.publisher_userid != user)
      throw EMarket(existing.name + u" (" + slug + u") is published by " + existing.publisher +
                    u". Only they can publish its updates; give yours another id.");
    visid = existing.visid;
    q->WriteQuery(u"UPDATE mkt_visualizer SET modified = NOW(), status = 'listed'" +
                  (name.empty() ? UnicodeString() : u", name = " + Lit(name)) +
                  (description.empty() ? UnicodeString() : u", description = " + Lit(description)) +
                  u" WHERE visid = " + Num(visid));
  } else {
    if (name.empty()) name = slug;
    visid = NextID(u"mkt_visid", u"mkt_visualizer", u"visid");
    q->WriteQuery(
        u"INSERT INTO mkt_visualizer (visid, slug, name, description, publisher_userid, whid, status, "
        u"created, "
        u"modified) VALUES (" +
        Num(visid) + u", " + Lit(slug) + u", " + Lit(name) + u", " + Lit(description) + u", " + Num(user) +
        u", " + Num(whid) + u", 'listed', NOW(), NOW())");
    Log(u"Market: new visualizer " + slug + u" (visid " + Num(visid) + u") by user " + Num(user));
  }

  Int64 releaseid = 0;
  {
    auto h =
        q->ReadQueryH(u"SELECT releaseid, status FROM mkt_visualizer_release WHERE visid = " + Num(visid) +
                      u" AND platform = " + Lit(platform) + u" AND version = " + Lit(version));
    TSERowSet* r = h->o();
    if (r->GetRowCount() < 1) {
      releaseid = NextID(u"mkt_releaseid", u"mkt_visualizer_release", u"releaseid");
      q->WriteQuery(
          u"INSERT INTO mkt_visualizer_release (releaseid, visid, platform, channel, version, launch_path, "
          u"file_count, total_bytes, notes, publisher_userid, status, created) VALUES (" +
          Num(releaseid) + u", " + Num(visid) + u", " + Lit(platform) + u", " + Lit(channel) + u", " +
          Lit(version) + u", " + Lit(launch) + u", " + Num(static_cast<Int64>(files.size())) + u", " +
          Num(total) + u", " + Lit(notes) + u", " + Num(user) + u", 'uploading', NOW())");
    } else if (r->GetValuesByFieldName_Str(u"status", 0) != u"uploading") {
      throw EMarket(u"Version " + version + u" for " + MktPlatformName(platform) +
                    u" is already published. Give the update a new version.");
    } else {
      releaseid = r->GetValuesByFieldName_Int(u"releaseid", 0);
      q->WriteQuery(u"DELETE FROM mkt_visualizer_file WHERE releaseid = " + Num(releaseid));
      Log(u"Market: carrying on with release " + Num(releaseid));
    }
  }

  // The part sizes that some ready file of the library has, or that several parts of this build share:
  // only a part of such a size can be in the warehouse already by the time the upload step asks for it
  // by checksum and size, so only those parts are hashed first. Every other part is uploaded in any
  // case, its MD5 worked out while it is read and sent.
  const Int64 partSize = MktPartSize();
  std::set<Int64> heldSizes;
  {
    std::vector<Int64> sizes;
    for (const TLocalFile& f : files)
      if (!f.IsLink)
        for (LongInt i = 0, n = PartCount(f.size); i < n; ++i)
          sizes.push_back(std::min(f.size - i * partSize, partSize));
    std::sort(sizes.begin(), sizes.end());
    for (size_t k = 1; k < sizes.size(); ++k)
      if (sizes[k] == sizes[k - 1]) heldSizes.insert(sizes[k]);
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    for (size_t from = 0; from < sizes.size(); from += 500) {
      UnicodeString list;
      for (size_t k = from; k < sizes.size() && k < from + 500; ++k)
        list += (k > from ? u"," : u"") + Num(sizes[k]);
      auto h = q->ReadQueryH(u"SELECT DISTINCT filesize FROM wh_file WHERE whid = " + Num(whid) +
                             u" AND status = 'ready' AND filesize IN (" + list + u")");
      TSERowSet* r = h->o();
      for (Int64 y = 0; y < r->GetRowCount(); ++y)
        heldSizes.insert(r->GetValuesByFieldName_Int(u"filesize", y));
    }
  }

  // The manifest, with the checksums of the parts that may be held already. Those parts are hashed side
  // by side (each part's MD5 on a lane of its own), as the parts are independent.
  std::vector<TManifestRow> rows;
  std::vector<LongInt> partsOf;
  std::vector<size_t> fileOf;                  // each row's entry in files
  std::vector<Int64> stamps(files.size(), 0);  // taken before the file is read
  {
    Int64 hashing = 0;
    for (const TLocalFile& f : files)
      if (!f.IsLink)
        for (LongInt i = 0, n = PartCount(f.size); i < n; ++i)
          if (heldSizes.count(std::min(f.size - i * partSize, partSize)))
            hashing += std::min(f.size - i * partSize, partSize);
    TLanes lanes(LaneCount(), progress, cancel, hashing);
    for (size_t e = 0; e < files.size(); ++e) {
      const TLocalFile& f = files[e];
      if (f.IsLink) {
        TManifestRow m;
        m.relpath = f.Rel;
        m.kind = u"link";
        m.link_target = f.LinkTarget;
        rows.push_back(m);
        partsOf.push_back(1);
        fileOf.push_back(e);
        continue;
      }
      stamps[e] = LocalStamp(f.Full);
      const LongInt parts = PartCount(f.size);
      for (LongInt i = 0; i < parts; ++i) {
        TManifestRow m;
        m.relpath = f.Rel;
        m.part = i;
        m.kind = u"file";
        m.exec = f.IsExec;
        m.file_size = f.size;
        m.part_offset = i * partSize;
        m.part_size = std::min(f.size - m.part_offset, partSize);
        rows.push_back(m);
        partsOf.push_back(parts);
        fileOf.push_back(e);
      }
    }
    // The rows are all in place before a job refers to one of them.
    for (TManifestRow& m : rows)
      if (m.kind == u"file" && heldSizes.count(m.part_size)) {
        const UnicodeString full = files[fileOf[&m - rows.data()]].Full;
        lanes.Add([&m, full](const TMktProgressProc& p, const TMktCancelFunc& c, Int64& done) {
          m.checksum = MD5Range(full, m.part_offset, m.part_size, p, c, u"Checking " + m.relpath, done, 0);
        });
      }
    lanes.WaitAll();
  }

  // The parts the warehouse lacks are uploaded side by side, each on a connection of its own (the
  // warehouse checks each upload on its own thread); the manifest rows are written in order as their
  // parts are settled. A part that an earlier row of this build uploads (the same checksum and size)
  // takes that row's file, so that identical parts are stored once.
  Int64 uploaded = 0;
  {
    TLanes lanes(LaneCount(), progress, cancel, total);
    std::vector<Int64> job(rows.size(), -1);     // the row's upload job
    std::vector<Int64> sameAs(rows.size(), -1);  // the earlier row whose upload holds this part
    std::map<std::pair<UnicodeString, Int64>, size_t> uploading;
    for (size_t k = 0; k < rows.size(); ++k) {
      TManifestRow& m = rows[k];
      CheckCancel(cancel);
      if (m.kind != u"file") continue;
      if (!m.checksum.empty()) {
        const auto same = uploading.find({m.checksum, m.part_size});
        if (same != uploading.end()) {
          sameAs[k] = static_cast<Int64>(same->second);
          continue;
        }
      }
      const Int64 have =
          m.checksum.empty()
              ? 0
              : q->FunctionQuery(u"SELECT COALESCE(MAX(fileid), 0) FROM wh_file WHERE whid = " + Num(whid) +
                                     u" AND checksum = " + Lit(m.checksum) + u" AND filesize = " +
                                     Num(m.part_size) + u" AND status = 'ready'",
                                 Int64(0));
      if (have > 0) {
        m.fileid = have;
        lanes.AddDone(m.part_size, u"Already in the warehouse: " + m.relpath);
        continue;
      }
      if (!m.checksum.empty()) uploading[{m.checksum, m.part_size}] = k;
      const UnicodeString part = PartName(slug, platform, version, m, partsOf[k]);
      const UnicodeString local = LocalPath(root, m.relpath);
      job[k] = static_cast<Int64>(
          lanes.Add([&m, part, local, whid](const TMktProgressProc& p, const TMktCancelFunc& c, Int64& done) {
            if (m.checksum.empty())
              m.fileid = UploadPartHashing(whid, local, part, m.part_offset, m.part_size, m.checksum, p, c,
                                           u"Uploading " + m.relpath, done, 0);
            else
              m.fileid = UploadPart(whid, local, part, m.part_offset, m.part_size, m.checksum, p, c,
                                    u"Uploading " + m.relpath, done, 0);
          }));
      uploaded += m.part_size;
    }
    for (size_t k = 0; k < rows.size(); ++k) {
      TManifestRow& m = rows[k];
      if (job[k] >= 0) lanes.WaitFor(static_cast<size_t>(job[k]));
      if (sameAs[k] >= 0) {
        lanes.WaitFor(static_cast<size_t>(job[static_cast<size_t>(sameAs[k])]));
        m.fileid = rows[static_cast<size_t>(sameAs[k])].fileid;
        lanes.AddDone(m.part_size, u"Already in the warehouse: " + m.relpath);
      }
      q->WriteQuery(
          u"INSERT INTO mkt_visualizer_file (releaseid, relpath, part, kind, exec, file_size, part_offset, "
          u"part_size, checksum, fileid, link_target) VALUES (" +
          Num(releaseid) + u", " + Lit(m.relpath) + u", " + Num(m.part) + u", " + Lit(m.kind) + u", " +
          (m.exec ? u"1" : u"0") + u", " + Num(m.file_size) + u", " + Num(m.part_offset) + u", " +
          Num(m.part_size) + u", " + Lit(m.checksum) + u", " + Num(m.fileid) + u", " + Lit(m.link_target) +
          u")");
    }
  }

  // The record lines of the files, with their parts' checksums.
  std::vector<TRecFile> record;
  for (size_t k = 0; k < rows.size(); ++k) {
    const TLocalFile& f = files[fileOf[k]];
    if (f.IsLink) continue;
    if (rows[k].part == 0) record.push_back(TRecFile{f.Rel, f.size, stamps[fileOf[k]], u""});
    record.back().Checksums += (rows[k].part ? u"," : u"") + rows[k].checksum;
  }

  q->WriteQuery(u"UPDATE mkt_visualizer_release SET status = 'published', published = NOW(), channel = " +
                Lit(channel) + u", launch_path = " + Lit(launch) + u", file_count = " +
                Num(static_cast<Int64>(files.size())) + u", total_bytes = " + Num(total) + u", notes = " +
                Lit(notes) + u" WHERE releaseid = " + Num(releaseid));
  q->WriteQuery(u"UPDATE mkt_visualizer SET modified = NOW() WHERE visid = " + Num(visid));
  Log(u"Market: published " + slug + u" " + version + u" (" + platform + u", " + channel + u"), release " +
      Num(releaseid) + u": " + Num(static_cast<Int64>(files.size())) + u" files, " + MktSizeText(total) +
      u", " + MktSizeText(uploaded) + u" uploaded");

  TMktRelease release;
  if (!ReleaseByID(releaseid, release)) throw EMarket(u"The release is not there after publishing");
  TMktInstalled install;
  install.releaseid = releaseid;
  install.slug = slug;
  install.name = release.visname;
  install.platform = platform;
  install.version = version;
  install.channel = channel;
  install.folder = Unslashed(root);
  install.launch = launch;
  install.origin = u"published";
  WriteRecord(install, record);
  return release;
}

}  // namespace zp
