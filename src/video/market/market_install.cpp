// Installing and updating: a release's manifest brought onto this computer file by file, the cheapest
// sound way first (in place, a recorded copy, the parts of a partial download, the warehouse), every part
// verified, links and execute bits restored, the install recorded; the followed channel and the update
// check.
//
// The manifest comes from the database, so nothing of it is trusted: a relative path must stay below the
// install folder, a link must point inside it, and every file is opened below the install folder's
// descriptor with O_NOFOLLOW at each part, so no row can write through a link or outside the folder.
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <deque>
#include <filesystem>

#include "data/backend/kj_session.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/threads/simple_queue.h"
#include "foundation/threads/thread_pool.h"
#include "library/cloud/file_service_pool.h"
#include "video/market/market_internal.h"

namespace zp {

namespace fs = std::filesystem;
using namespace mkt;

namespace {

std::string U8(const UnicodeString& s) {
  return StringToUTF8(s);
}

Int64 FdSize(int fd) {
  fsys::TFileStatus st;
  return fsys::HandleStat(fd, st) ? st.Size : -1;
}

// The regular file rel below the folder (no link anywhere on the way), its size or -1.
Int64 SizeBelow(int folder, const std::string& rel) {
  TFd f = OpenFileBelow(folder, rel, fsys::ofRead, false);
  if (!f.Ok()) return -1;
  fsys::TFileStatus st;
  if (!fsys::HandleStat(f.Get(), st) || st.Kind != fsys::fkRegular) return -1;
  return st.Size;
}

// Moves the finished ".download" file over rel inside the same folder (the link-free folder of both).
void MoveInPlace(int folder, const std::string& rel, const UnicodeString& local) {
  TFd parent = OpenFolderBelow(folder, ParentOf(rel), false);
  const std::string base = BaseOf(rel);
  // rename replaces the old file (or a link of that name) without ever following it.
  if (!parent.Ok() ||
      std::rename(("/proc/self/fd/" + std::to_string(parent.Get()) + "/" + base + ".download").c_str(),
                  ("/proc/self/fd/" + std::to_string(parent.Get()) + "/" + base).c_str()) != 0)
    throw EMarket(u"Could not write " + local);
}

}  // namespace

std::vector<TManifestRow> Manifest(Int64 releaseid) {
  auto db = DB();
  auto h = db->o()->ReadQueryH(
      u"SELECT relpath, part, kind, exec, file_size, part_offset, part_size, COALESCE(checksum, '') AS "
      u"checksum, "
      u"fileid, COALESCE(link_target, '') AS link_target FROM mkt_visualizer_file WHERE releaseid = " +
      Num(releaseid) + u" ORDER BY relpath, part");
  TSERowSet* r = h->o();
  std::vector<TManifestRow> out;
  for (Int64 y = 0; y < r->GetRowCount(); ++y) {
    TManifestRow m;
    m.relpath = r->GetValuesByFieldName_Str(u"relpath", y);
    m.part = static_cast<LongInt>(r->GetValuesByFieldName_Int(u"part", y));
    m.kind = r->GetValuesByFieldName_Str(u"kind", y);
    m.exec = r->GetValuesByFieldName_Int(u"exec", y) != 0;
    m.file_size = r->GetValuesByFieldName_Int(u"file_size", y);
    m.part_offset = r->GetValuesByFieldName_Int(u"part_offset", y);
    m.part_size = r->GetValuesByFieldName_Int(u"part_size", y);
    m.checksum = LowerCase(r->GetValuesByFieldName_Str(u"checksum", y));
    m.fileid = r->GetValuesByFieldName_Int(u"fileid", y);
    m.link_target = r->GetValuesByFieldName_Str(u"link_target", y);
    out.push_back(std::move(m));
  }
  return out;
}

void CopyRange(const UnicodeString& source, const UnicodeString& target, Int64 count,
               const TMktProgressProc& progress, const TMktCancelFunc& cancel, const UnicodeString& text,
               Int64& done, Int64 total) {
  TFd in(fsys::Open(U8(source), fsys::ofRead));
  if (!in.Ok()) throw EMarket(u"Could not read " + source);
  TFd out(fsys::Open(U8(target), fsys::ofWrite | fsys::ofCreate | fsys::ofTruncate | fsys::ofNoFollow));
  if (!out.Ok()) throw EMarket(u"Could not write " + target);
  std::vector<char> buffer(static_cast<size_t>(std::min<Int64>(kMktBuffer, std::max<Int64>(count, 1))));
  for (Int64 at = 0; at < count;) {
    CheckCancel(cancel);
    const Int64 got = fsys::ReadAt(in.Get(), buffer.data(), std::min<Int64>(buffer.size(), count - at), at);
    if (got < 1) throw EMarket(u"Could not read " + source);
    for (Int64 w = 0; w < got;) {
      const Int64 n = fsys::WriteAt(out.Get(), buffer.data() + w, got - w, at + w);
      if (n < 1) throw EMarket(u"Could not write " + target);
      w += n;
    }
    at += got;
    done += got;
    Report(progress, text, done, total);
  }
}

void SetExec(const UnicodeString& path) {
  fsys::ChangePathPermissions(U8(path), 0755);
}

void DownloadPart(Int64 fileid, int target, Int64 offset, Int64 size, const UnicodeString& md5,
                  const UnicodeString& name, const TMktProgressProc& progress, const TMktCancelFunc& cancel,
                  const UnicodeString& text, Int64& done, Int64 total) {
  const Int64 start = done;
  for (int attempt = 1;; ++attempt) {
    done = start;
    IFileServiceClientHolder client;
    try {
      client = NeedFileServiceClient();
      TFileServiceClientEx* c = client->o();
      if (!c->WHSetSession(KJSess.SessionID())) throw EMarket(u"The warehouse turned the session down");
      // On the streaming transport the next chunks are asked for before the answer in hand is written
      // and hashed (the answers come back in the order asked), so that the warehouse's reading, the wire
      // and this side's work overlap; the legacy transport asks for one chunk per round trip.
      const int depth = c->GetStreamingNegotiated() ? kMktInFlight : 1;
      // Each chunk is written and hashed behind, side by side, while the next one is received (so that
      // a slow write holds up neither the wire nor the hash). Streamed answers are read straight into a
      // ring of chunk buffers made once for the part, taken in turn: the writer and the hash each hold
      // at most kMktInFlight of them, the newest ones, so the next one read into is never one they still
      // use (also when short answers make more answers than chunks). The ring outlives both, whose ends
      // wait for what they still hold.
      std::vector<std::unique_ptr<Byte[]>> ring;
      const Int64 room = std::min<Int64>(size, kMktChunk);
      if (depth > 1)
        for (int k = 0; k <= kMktInFlight; ++k) ring.emplace_back(new Byte[static_cast<size_t>(room)]);
      TWriteBehind written(target, kMktInFlight);
      THashBehind hash(kMktInFlight);
      std::deque<std::pair<Int64, Int64>> flying;  // the ranges asked for whose answers are still to come
      Int64 asked = 0;
      try {
        for (Int64 got = 0, answer = 0; got < size; ++answer) {
          CheckCancel(cancel);
          while (depth > 1 && asked < size && static_cast<int>(flying.size()) < depth) {
            const Int64 n = std::min<Int64>(size - asked, kMktChunk);
            c->WHGetFileChunk_Async(fileid, asked, n);
            flying.emplace_back(asked, n);
            asked += n;
          }
          Int64 n = std::min<Int64>(size - got, kMktChunk);
          // The bytes in memory, kept (with the chunk's stream on the legacy transport) until they are
          // written and hashed.
          std::shared_ptr<TStream> chunk;
          const Byte* bytes = nullptr;
          Int64 len = 0;
          if (depth == 1) {
            chunk.reset(c->WHGetFileChunk(fileid, got, n), TFreeDeleter());
            len = chunk ? chunk->GetSize() : 0;
            // A stream of another kind than one in memory is copied into one.
            if (len > 0 && !dynamic_cast<TCustomMemoryStream*>(chunk.get())) {
              TOwned<TStream> copy(New<TMemoryStream>());
              chunk->SetPosition(0);
              static_cast<TMemoryStream*>(copy.get())->LoadFromStream(chunk.get());
              chunk.reset(copy.release(), TFreeDeleter());
            }
            if (len > 0) bytes = static_cast<TCustomMemoryStream*>(chunk.get())->GetMemory();
          } else {
            n = flying.front().second;
            flying.pop_front();
            Byte* into = ring[static_cast<size_t>(answer) % ring.size()].get();
            len = c->WHGetFileChunk_ResponseInto(into, room);
            bytes = into;
          }
          if (len < 1)
            throw EMarket(u"The warehouse sent nothing for " + name + u" (no access, or the file is gone)");
          // More than asked would spill into the next part: refused as damage.
          if (len > n) throw EMarket(u"The download of " + name + u" was damaged");
          written.Add(chunk, bytes, len, offset + got);
          if (!written.Ok()) throw EMarket(u"Could not write " + name);
          hash.Add(std::move(chunk), bytes, len);
          got += len;
          done += len;
          Report(progress, text, done, total);
          if (len < n) {
            // A short answer: the rest of its range is asked for again before the later answers, which
            // are read and set aside so that the connection stays in step.
            while (!flying.empty()) {
              TOwned<TStream> skipped(c->WHGetFileChunk_Response());
              flying.pop_front();
            }
            asked = got;
          }
        }
      } catch (...) {
        // Answers still on their way would be read as the next call's: the connection goes.
        if (!flying.empty()) DropClient(client);
        throw;
      }
      if (!written.Finish()) throw EMarket(u"Could not write " + name);
      const UnicodeString hexed = hash.Hex();
      if (!SameText(hexed, md5)) throw EMarket(u"The download of " + name + u" was damaged");
      return;
    } catch (const std::exception& e) {
      TransferTryFailed(e, u"download", name, attempt, client);
    }
  }
}

namespace {

// What becomes of one file of a release: done already (in place or copied), or the parts still to be
// downloaded into its open ".download" file.
struct TFilePlan {
  TRecFile Line;
  bool Finished = false;
  TFd Partial;
  std::vector<size_t> Fetch;  // rows to download
};

// One file of a release (rows [g, end), its parts) looked at in the install folder below root: kept in
// place when every part matches, else copied from a recorded copy, else its ".download" file opened
// with the parts of a partial download that still match kept and the others listed for downloading.
void PrepareFile(const std::vector<TManifestRow>& rows, size_t g, size_t end, int rootFd,
                 const UnicodeString& folder, const std::vector<TReuse>& sources, TFilePlan& plan,
                 const TMktProgressProc& progress, const TMktCancelFunc& cancel, Int64& done) {
  const Int64 total = 0;  // the lanes know the whole operation's total
  CheckCancel(cancel);
  const TManifestRow& row = rows[g];
  const std::string rel = U8(row.relpath);
  const UnicodeString local = LocalPath(folder, row.relpath);
  TFd parent = OpenFolderBelow(rootFd, ParentOf(rel), true);
  if (!parent.Ok()) throw EMarket(u"Could not write " + local);
  const std::string base = BaseOf(rel);
  UnicodeString checksums;
  for (size_t k = g; k < end; ++k) checksums += (k > g ? u"," : u"") + rows[k].checksum;
  TRecFile line{row.relpath, row.file_size, 0, checksums};
  bool finished = false;

  // In place: the file is already there and every part matches.
  if (SizeBelow(rootFd, rel) == row.file_size) {
    const Int64 before = done;
    TFd f = OpenFileBelow(rootFd, rel, fsys::ofRead, false);
    finished = f.Ok();
    for (size_t k = g; finished && k < end; ++k)
      finished = MD5Fd(f.Get(), local, rows[k].part_offset, rows[k].part_size, progress, cancel,
                       u"Checking " + row.relpath, done, total) == rows[k].checksum;
    if (!finished) {
      done = before;
      // The stale copy becomes the partial download (when none is there), so that its parts that
      // still match are kept and only the others come again.
      fsys::TFileStatus st;
      if (f.Ok() && !fsys::StatAt(parent.Get(), (base + ".download").c_str(), false, st)) {
        const std::string dir = "/proc/self/fd/" + std::to_string(parent.Get()) + "/";
        std::rename((dir + base).c_str(), (dir + base + ".download").c_str());
      }
    }
  }

  // Reuse: a recorded copy with the same bytes elsewhere whose size and stamp are unchanged.
  const UnicodeString key = Num(row.file_size) + u"|" + checksums;
  for (size_t s = 0; !finished && s < sources.size(); ++s) {
    const TReuse& src = sources[s];
    if (src.ReuseKey != key || SamePath(src.path, local) || LocalSize(src.path) != src.size ||
        LocalStamp(src.path) != src.Stamp)
      continue;
    const Int64 before = done;
    try {
      TFd out =
          OpenFileBelow(rootFd, rel + ".download", fsys::ofWrite | fsys::ofCreate | fsys::ofTruncate, false);
      if (!out.Ok()) throw EMarket(u"Could not write " + local + u".download");
      out.Reset();
      CopyRange(
          src.path,
          UnicodeString(u"/proc/self/fd/") + Num(parent.Get()) + u"/" + UTF8ToString(base) + u".download",
          row.file_size, progress, cancel, u"Copying " + row.relpath, done, total);
      MoveInPlace(rootFd, rel, local);
      finished = true;
    } catch (const EMarket& e) {
      if (e.Message() == u"Stopped") throw;
      Log(u"Market: copy failed: " + e.Message());
      done = before;
    } catch (const std::exception& e) {
      Log(u"Market: copy of " + src.path + u" failed: " + ExceptionMessage(e));
      done = before;
    }
  }

  // Download, keeping the parts of a partial download that still match.
  plan.Line = line;
  plan.Finished = finished;
  if (finished) return;
  plan.Partial = OpenFileBelow(rootFd, rel + ".download", fsys::ofReadWrite | fsys::ofCreate, false);
  if (!plan.Partial.Ok()) throw EMarket(u"Could not write " + local + u".download");
  for (size_t k = g; k < end; ++k) {
    const TManifestRow& p = rows[k];
    if (FdSize(plan.Partial.Get()) >= p.part_offset + p.part_size) {
      const Int64 before = done;
      if (MD5Fd(plan.Partial.Get(), local + u".download", p.part_offset, p.part_size, progress, cancel,
                u"Checking " + row.relpath, done, total) == p.checksum)
        continue;
      done = before;
    }
    if (p.fileid < 1) throw EMarket(u"The release is missing " + row.relpath);
    plan.Fetch.push_back(k);
  }
}

// The file of plan, complete: its ".download" file cut to the file's size and moved in place (when it
// was downloaded), its execute bits, and its record line with the stamp.
TRecFile FinishFile(const TManifestRow& row, int rootFd, const UnicodeString& folder, TFilePlan& plan) {
  const std::string rel = U8(row.relpath);
  const UnicodeString local = LocalPath(folder, row.relpath);
  if (!plan.Finished) {
    fsys::Truncate(plan.Partial.Get(), row.file_size);
    plan.Partial.Reset();
    MoveInPlace(rootFd, rel, local);
  }
  if (row.exec) {
    TFd f = OpenFileBelow(rootFd, rel, fsys::ofRead, false);
    if (f.Ok()) fsys::ChangePermissions(f.Get(), 0755);
  }
  TRecFile line = plan.Line;
  line.Stamp = LocalStamp(local);
  return line;
}

}  // namespace

TMktInstalled MktInstall(const TMktRelease& release, const TMktProgressProc& progress,
                         const TMktCancelFunc& cancel) {
  RequireSignedIn();
  if (release.platform != MktThisPlatform())
    throw EMarket(u"That is the " + MktPlatformName(release.platform) + u" build; this computer needs the " +
                  MktPlatformName(MktThisPlatform()) + u" one.");
  MarketLibrary(false);
  const std::vector<TManifestRow> rows = Manifest(release.releaseid);
  if (rows.empty()) throw EMarket(u"The release lists no files");
  // What the database names is checked before anything is written.
  const UnicodeString slug = MktNormalizeSlug(release.slug);
  if (slug.empty() || !ValidVersion(release.version) || !MktSafeRelPath(release.launch_path))
    throw EMarket(u"The release names an unsafe place: " + release.slug + u" " + release.version + u" " +
                  release.launch_path);
  for (const TManifestRow& m : rows) {
    if (!MktSafeRelPath(m.relpath)) throw EMarket(u"The release names an unsafe path: " + m.relpath);
    if (m.kind == u"link" && !LinkStaysInside(m.relpath, m.link_target))
      throw EMarket(u"The release's link " + m.relpath + u" leads out of its folder");
  }
  const UnicodeString folder = MktInstallRoot() + slug + u"/" + release.platform + u"/" + release.version;
  ForceDirectories(folder);
  TFd root(fsys::Open(U8(folder), fsys::ofRead | fsys::ofDirectory | fsys::ofNoFollow));
  if (!root.Ok()) throw EMarket(u"Could not write " + folder);
  const std::vector<TReuse> sources = ReuseSources();
  Int64 total = 0;
  for (const TManifestRow& m : rows) total += m.part_size;
  std::vector<TRecFile> record;

  // Links are made here; each file (its group of parts) is brought in by a job of its own, side by side
  // with the others (each download on a connection of its own, hashed on a thread of its own); the
  // record lines keep the manifest's order.
  std::vector<std::pair<size_t, size_t>> groups;  // [first, end) rows of each file
  // What the jobs use outlives the lanes, which halt and wait for their jobs when a failure leaves.
  std::vector<TFilePlan> plans;
  std::vector<size_t> looks;
  std::vector<std::vector<size_t>> fetches;
  {
    TLanes lanes(LaneCount(), progress, cancel, total);
    for (size_t g = 0; g < rows.size();) {
      size_t end = g + 1;
      while (end < rows.size() && rows[end].relpath == rows[g].relpath) ++end;
      CheckCancel(cancel);
      const TManifestRow& row = rows[g];
      if (row.kind == u"link") {
        const std::string rel = U8(row.relpath);
        TFd parent = OpenFolderBelow(root.Get(), ParentOf(rel), true);
        if (!parent.Ok()) throw EMarket(u"Could not write " + LocalPath(folder, row.relpath));
        const std::string base = BaseOf(rel);
        fsys::TFileStatus st;
        if (!fsys::StatAt(parent.Get(), base.c_str(), false, st)) {
          std::error_code ec;
          fs::create_symlink(U8(row.link_target),
                             "/proc/self/fd/" + std::to_string(parent.Get()) + "/" + base, ec);
        }
        g = end;
        continue;
      }
      groups.emplace_back(g, end);
      g = end;
    }
    // Each file is looked at by a job; the parts it still needs are then downloaded by a job each, and
    // the file is finished here once they are in.
    plans.resize(groups.size());
    looks.resize(groups.size());
    fetches.resize(groups.size());
    for (size_t i = 0; i < groups.size(); ++i)
      looks[i] = lanes.Add([&, i](const TMktProgressProc& p, const TMktCancelFunc& c, Int64& done) {
        PrepareFile(rows, groups[i].first, groups[i].second, root.Get(), folder, sources, plans[i], p, c,
                    done);
      });
    for (size_t i = 0; i < groups.size(); ++i) {
      lanes.WaitFor(looks[i]);
      for (const size_t k : plans[i].Fetch)
        fetches[i].push_back(
            lanes.Add([&, i, k](const TMktProgressProc& p, const TMktCancelFunc& c, Int64& done) {
              const TManifestRow& part = rows[k];
              DownloadPart(part.fileid, plans[i].Partial.Get(), part.part_offset, part.part_size,
                           part.checksum, part.relpath, p, c, u"Downloading " + part.relpath, done, 0);
            }));
    }
    for (size_t i = 0; i < groups.size(); ++i) {
      for (const size_t job : fetches[i]) lanes.WaitFor(job);
      record.push_back(FinishFile(rows[groups[i].first], root.Get(), folder, plans[i]));
    }
  }

  TMktInstalled install;
  install.releaseid = release.releaseid;
  install.slug = slug;
  install.name = release.visname;
  install.platform = release.platform;
  install.version = release.version;
  install.channel = release.channel;
  install.folder = folder;
  install.launch = release.launch_path;
  install.origin = u"download";
  WriteRecord(install, record);
  Log(u"Market: installed " + release.slug + u" " + release.version + u" in " + folder);
  return install;
}

UnicodeString MktFollowedChannel() {
  const UnicodeString c = LowerCase(Trim(APGet(kMktChannelSetting, u"stable")));
  return IsChannel(c) ? c : UnicodeString(u"stable");
}

void MktSetFollowedChannel(const UnicodeString& channel) {
  const UnicodeString c = LowerCase(Trim(channel));
  if (IsChannel(c)) APPut(kMktChannelSetting, c);
}

bool MktUpdateFor(const UnicodeString& launchFile, TMktRelease& release) {
  TMktInstalled install;
  if (!MktInstallForPath(launchFile, install)) return false;
  TMktVisualizer v;
  if (!MktVisualizerBySlug(install.slug, v)) return false;
  TMktRelease candidate;
  if (!MktNewest(MktReleases(v.visid, MktThisPlatform()), MktFollowedChannel(), candidate)) return false;
  release = candidate;
  return install.releaseid < candidate.releaseid;
}

}  // namespace zp
