// The catalogue cloud source's transfers: chunk reads over its lanes, whole-file comparison of a cloud
// copy, local copies among the catalogue's media, conversions with ffmpeg and uploads that repair and
// clean a library's copies of a file.
#include <algorithm>
#include <atomic>

#include "audio/decks/deck_controller.h"
#include "audio/media/ffmpeg_command.h"
#include "data/backend/kj_session.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/validation.h"
#include "library/catalogue/catalogue_cloud_source.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/cloud/cloud_routines.h"
#include "library/cloud/cloud_syncer_lite.h"

namespace zp {

namespace {

// Changes only A to Z and leaves other characters alone, so extensions, statuses and hex checksums
// compare whatever their case: "READY" and "ready" come out equal.
UnicodeString LowerAscii(const UnicodeString& s) {
  UnicodeString out = s;
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

UnicodeString ForwardSlashes(UnicodeString s) {
  std::replace(s.begin(), s.end(), u'\\', u'/');
  return s;
}

// The extension of a name with its dot ("" when none), after the last separator.
UnicodeString ExtOfName(const UnicodeString& name) {
  // A dot ahead of the last separator belongs to a folder name: "a.b/song" gives "", while
  // "a.b/song.mp3" gives ".mp3".
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.rfind(u'.');
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return u"";
  return name.substr(dot);
}

// The folder above a folder (with or without its trailing separator), slashed.
UnicodeString ParentFolder(UnicodeString folder) {
  while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
  // Without the trimming, the path part of "/a/b/" would be that same folder; trimmed to "/a/b" it
  // gives "/a/".
  return ExtractFilePath(folder);
}

// A number for temporary files that no other call of the process uses.
std::atomic<Int64> GVerifyCalls{0};

}  // namespace

// ---- lanes ----

void TCatalogueCloudSource::DropLane(LongInt lane) {
  // A lane out of range or already empty is ignored, so each failure path in ReadChunkOn can call
  // this without first testing what it holds.
  if (lane < 0 || lane >= LaneCount || !FLanes[lane]) return;
  try {
    // The client leaves the lane with the timeout it had before ReadChunkOn set LaneTimeoutMs. An
    // error here is swallowed because the lane must be emptied in either case.
    FLanes[lane]->o()->TransactionTimeout = FLaneTimeouts[lane];
  } catch (...) {
  }
  FLanes[lane] = nullptr;
}

std::unique_ptr<TStream> TCatalogueCloudSource::ReadChunk(Int64 fileID, Int64 offset, Int64 count) {
  return ReadChunkOn(0, fileID, offset, count);
}

// Makes at most two attempts to read. The lane's client is taken and bound to the session on first
// use and then kept for later calls. A second failing read rethrows, and a second empty answer is
// returned as it is, so callers must be ready for a null or empty stream.
std::unique_ptr<TStream> TCatalogueCloudSource::ReadChunkOn(LongInt lane, Int64 fileID, Int64 offset,
                                                            Int64 count) {
  if (lane < 0 || lane >= LaneCount) throw ECloudLibrary(u"Invalid cloud read lane " + IntToStr(lane));
  for (int attempt = 1;; ++attempt) {
    if (!FLanes[lane]) {
      bool bound = false;
      try {
        FLanes[lane] = NeedFileServiceClient();
        TFileServiceClientEx* c = FLanes[lane]->o();
        // The old timeout has to be saved before the next line overwrites it, since DropLane
        // restores it from here.
        FLaneTimeouts[lane] = c->TransactionTimeout;
        c->TransactionTimeout = LaneTimeoutMs;
        bound = c->WHSetSession(FSessionID);
      } catch (...) {
        // If getting the client is what failed, the lane is still empty and this does nothing.
        // Failures while binding go straight to the caller and do not use up the second attempt.
        DropLane(lane);
        throw;
      }
      if (!bound) {
        // The lane must not keep a client whose session was refused: the next call would find the
        // lane filled, skip the binding and read without a session.
        DropLane(lane);
        throw ECloudLibrary(u"Cloud rejected saved session");
      }
    }
    std::unique_ptr<TStream> piece;
    try {
      piece.reset(FLanes[lane]->o()->WHGetFileChunk(fileID, offset, count));
    } catch (...) {
      // A failing lane gets a fresh client for its second attempt.
      FLanes[lane]->o()->AddTransportError();
      // The error is counted on the client first, because dropping the lane lets go of that
      // client. The next round then finds the lane empty and binds a new one.
      DropLane(lane);
      if (attempt >= 2) throw;
      continue;
    }
    // Asking for no bytes may rightly give nothing. An empty answer to a real request is doubted
    // once and read again.
    if (count <= 0 || (piece && piece->GetSize() > 0) || attempt >= 2) return piece;
    piece.reset();
    bool again = false;
    try {
      // The session is set again on the same client, in case the empty answer came from a lost
      // session. If that is refused or throws, the lane is dropped and the second attempt starts
      // with a fresh client.
      again = FLanes[lane]->o()->WHSetSession(FSessionID);
    } catch (...) {
      again = false;
    }
    if (!again) DropLane(lane);
  }
}

// Downloads the whole cloud file into a temporary file and compares its length and MD5 with the
// expected ones. A short read or a failed write answers false; a temporary file that cannot be
// created, or a read that throws, raises instead. UploadFile treats both outcomes as a copy that
// does not match.
bool TCatalogueCloudSource::CloudBytesMatch(Int64 fileID, Int64 size, const UnicodeString& md5) {
  // A temporary file of this call alone: two workers verifying one file never share one.
  const UnicodeString folder = Slash(CloudCacheRoot()) + u"verify";
  CloudForceFolders(folder);
  const UnicodeString temp = folder + u"/" + IntToStr(fileID) + u"." +
                             IntToStr(static_cast<Int64>(GetCurrentThreadID() % 1000000007)) + u"." +
                             IntToStr(++GVerifyCalls) + u".tmp";
  // Removes the temporary file however the function is left, by any return or by an exception.
  struct TRemove {
    UnicodeString Path;
    ~TRemove() { CloudDeleteFile(Path); }
  } remove{temp};
  std::FILE* out = std::fopen(CloudOS(temp).c_str(), "wb");
  if (!out) throw ECloudLibrary(u"Cannot create verification file " + temp);
  Int64 offset = 0;
  bool complete = true;
  while (offset < size) {
    // Reads 1 MiB at a time and never asks beyond the size: 2500000 bytes are asked for as
    // 1048576, 1048576 and 402848.
    std::unique_ptr<TStream> piece = ReadChunk(fileID, offset, std::min<Int64>(1048576, size - offset));
    const Int64 n = piece ? piece->GetSize() : 0;
    // An empty piece must end the loop, because the offset would otherwise stand still and the
    // loop would never finish.
    if (n <= 0) {
      complete = false;
      break;
    }
    std::string bytes(static_cast<size_t>(n), '\0');
    piece->SetPosition(0);
    piece->ReadBuffer(bytes.data(), n);
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
      complete = false;
      break;
    }
    // Advances by what arrived, not by what was asked for, so a short piece is followed by a
    // request for the remainder.
    offset += n;
  }
  // Closing flushes the last buffered bytes, so a write error may show only here. It must also
  // come before the size and MD5 are taken from the file on disk.
  const bool closed = std::fclose(out) == 0;
  // The offset passes the size when a piece was longer than asked for, which is a mismatch too.
  if (!complete || !closed || offset != size) return false;
  return CloudFileSize(temp) == size && LowerAscii(MD5File(temp)) == LowerAscii(md5);
}

// ---- local copies ----

UnicodeString TCatalogueCloudSource::LocalFile(const UnicodeString& name, const UnicodeString& md5) {
  // An empty file is never accepted. With a checksum the content must match; without one, the
  // first non-empty file of the right name is taken. The size is tested first, which spares
  // hashing files that are missing or empty.
  auto acceptable = [&](const UnicodeString& path) {
    if (CloudFileSize(path) <= 0) return false;
    return md5.empty() || LowerAscii(MD5File(path)) == LowerAscii(md5);
  };
  if (name.empty()) return u"";
  // The name is tried as a path in its own right only when a params file is set; otherwise just
  // its last part is looked for in the folders below.
  if (!TrackParamsFile.empty() && acceptable(name)) return name;
  const UnicodeString leaf = CloudLeaf(name);
  // The order of this list is the order of preference, since the first acceptable file wins: the
  // track's own folders, the decks' metadata, the media folder, then the karaoke folders.
  std::vector<UnicodeString> folders;
  if (!TrackParamsFile.empty()) {
    const UnicodeString own = ExtractFilePath(TrackParamsFile);
    folders.push_back(own);
    folders.push_back(ParentFolder(own));
    IPtr<IHolder<TNameValuePairList>> params = TNameValuePairList::CreateH(TrackParamsFile);
    const UnicodeString rel = params->o()->GetItemEx(u"RelativeFileName", u"");
    const UnicodeString base = params->o()->GetItemEx(u"BaseDir", u"");
    // BaseDir "/songs" with RelativeFileName "Rock\a.mp3" adds the folder "/songs/Rock/". The
    // slashes are turned first so that the folder part is cut at the right place.
    if (!rel.empty() && !base.empty()) folders.push_back(ExtractFilePath(ForwardSlashes(Slash(base) + rel)));
    const UnicodeString file = params->o()->GetItemEx(u"FileName", u"");
    if (!file.empty() && FileExistsEx(file)) folders.push_back(ExtractFilePath(file));
  }
  if (TzpDecks* decks = Decks.load()) {
    const UnicodeString meta = decks->MetaPathBase();
    folders.push_back(meta);
    folders.push_back(ParentFolder(meta));
  }
  const UnicodeString media = APGet(u"media_path", GetHomeRoot() + u"MusicVideos");
  folders.push_back(media);
  folders.push_back(Slash(media) + u"vmq_metadata");
  TzpDJCatalogue* catalogue = Catalogue ? Catalogue : DJCatalogue();
  if (catalogue) {
    folders.push_back(catalogue->KaraokePath);
    folders.push_back(catalogue->GetKaraokeAlaCartePath());
  }
  for (const UnicodeString& folder : folders) {
    if (folder.empty()) continue;
    const UnicodeString path = Slash(folder) + leaf;
    if (acceptable(path)) return path;
  }
  // The folders of the whole catalogue are tried last. The index is built on the first miss and
  // then reused, so folders the catalogue gains later are not in it while it is kept.
  if (!FFolderIndex) BuildFolderIndex();
  for (const UnicodeString& folder : *FFolderIndex) {
    const UnicodeString path = Slash(folder) + leaf;
    if (acceptable(path)) return path;
  }
  return u"";
}

void TCatalogueCloudSource::BuildFolderIndex() {
  // The set is made before the catalogue is looked for, so LocalFile can walk it even when there
  // is no catalogue. Being a set, it holds a folder shared by many songs once.
  FFolderIndex = std::make_unique<std::set<UnicodeString>>();
  TzpDJCatalogue* catalogue = Catalogue ? Catalogue : DJCatalogue();
  if (!catalogue) return;
  catalogue->Lock();
  // Unlocks on every way out, including an exception thrown while the folders are gathered.
  struct TUnlock {
    TzpDJCatalogue* C;
    ~TUnlock() { C->Unlock(); }
  } unlock{catalogue};
  auto add = [&](const UnicodeString& folder) {
    if (!folder.empty()) FFolderIndex->insert(folder);
  };
  if (const TFileListPtr files = catalogue->ParamsFiles) {
    for (const auto& f : *files) {
      // A path that yields a cloud file id belongs to cloud metadata, so its folder is not listed
      // as a place for local media.
      if (!f || CloudFileIDFromMetadataPath(f->FullName) >= 1) continue;
      const UnicodeString folder = ExtractFilePath(f->FullName);
      add(folder);
      add(ParentFolder(folder));
    }
  }
  const TDeetsArrayPtr deets = catalogue->GetKaraokeDeets();
  // Get hands out a copy taken under the array's lock, so the entry cannot change while its path
  // is put together. Entries numbered from CLOUD_PARAM_ID_BASE up are left out.
  for (size_t i = 0; i < deets->Size(); ++i)
    if (const TSongID3Deets d = deets->Get(i);
        d.paramfileid < CLOUD_PARAM_ID_BASE && !d.relative_file_name.empty())
      add(ExtractFilePath(ForwardSlashes(Slash(d.basedir) + d.relative_file_name)));
}

// ---- conversion ----

void TCatalogueCloudSource::ConvertMissing(const UnicodeString& source, const UnicodeString& video,
                                           const UnicodeString& audio) {
  const std::pair<UnicodeString, TFFMPEG_Action> jobs[] = {{video, ffToZadVideo}, {audio, ffToMp3}};
  for (const auto& [target, action] : jobs) {
    // An empty target means that this output is not wanted. The jobs run one after the other, so a
    // failed video conversion raises before the audio is begun.
    if (target.empty()) continue;
    const UnicodeString ext = ExtOfName(target);
    // "song.mp3" is first written as "song.converting.mp3": the extension stays last, and the file
    // lies in the target's folder, so publishing it is a plain rename.
    const UnicodeString temp = ChangeFileExt(target, u".converting" + ext);
    struct TCleanup {
      UnicodeString Path;
      ~TCleanup() { CloudDeleteFile(Path); }
    } cleanup{temp};
    {
      // The inner block destroys the command before its output is measured and renamed.
      TOwned<Tcmd_FFMPEG> c(New<Tcmd_FFMPEG>());
      c->Action = action;
      c->SetInputFile(source);
      c->SetOutputFile(temp);
      c->Overwrite = true;
      c->TryGPU = false;
      if (action == ffToMp3) {
        // The command's probe insists on a picture size, which the MP3 job never reads (it drops the
        // video); an audio-only source (a WMA or OGG beside a CD+G) is given a nominal one.
        c->Probe = [](const UnicodeString& file, bool synchronous) {
          UnicodeString text = FProbe_Local(file, synchronous);
          if (text.find(u"Video:") == UnicodeString::npos && text.find(u"Audio:") != UnicodeString::npos)
            text += u"\n    Stream #0:31: Video: none (audio-only source), 2x2\n";
          return text;
        };
      }
      c->Start();
      c->WaitFor();
    }
    if (CloudFileSize(temp) <= 0) throw ECloudLibrary(u"Converter produced no file: " + target);
    // std::rename need not replace an existing file on every platform, so the old target is
    // removed first. That happens only once the new file is known to hold data.
    if (CloudFileExists(target)) CloudDeleteFile(target);
    if (std::rename(CloudOS(temp).c_str(), CloudOS(target).c_str()) != 0)
      throw ECloudLibrary(u"Cannot publish converted media: " + target);
    // Written after the rename, so the checksum is that of the file now standing under the
    // target's name.
    CloudAtomicText(target + u".verified", MD5File(target));
  }
}

// ---- uploads ----

void TCatalogueCloudSource::TakeUploadClient() {
  if (FClient) return;
  FClient = NeedFileServiceClient();
  if (!FClient->o()->WHSetSession(FSessionID)) {
    // A client whose session was refused is let go; kept, it would make the next call return early
    // and upload through it.
    FClient = nullptr;
    throw ECloudLibrary(u"Cloud rejected saved session");
  }
}

// Looks through the library's copies of the name, keeps the first that matches the local file,
// uploads if none does, and then deletes the stale ones. True means a matching copy was found or
// uploaded, even if some deletions failed.
bool TCatalogueCloudSource::UploadFile(Int64 WHID, const UnicodeString& path, const UnicodeString& name,
                                       const UnicodeString& checksum) {
  if (UserID < 1 || FSessionID < 1) return false;
  const UnicodeString ext = LowerAscii(ExtOfName(name));
  // Decides whether a ready copy with other content may be deleted: always for .params, and for
  // .parc, .turb, .hue and .txt only outside personal libraries. Other media of the same name may
  // be a different recording and is kept.
  const bool replaceable =
      ext == u".params" || ((ext == u".parc" || ext == u".turb" || ext == u".hue" || ext == u".txt") &&
                            !IsPersonalCloudLibrary(WHID));
  TakeUploadClient();
  const Int64 size = CloudFileSize(path);
  const UnicodeString leaf = CloudLeaf(name);
  IPtr<IHolder<TSERowSet>> rows = Rows(
      u"SELECT f.fileid AS fileid, f.filesize AS filesize, f.checksum AS checksum, f.status AS status, "
      u"TIMESTAMPDIFF(HOUR, f.created, NOW()) AS age FROM wh_file f WHERE f.whid = " +
      IntToStr(WHID) + u" AND f.filename = " + gvs(Variant(leaf)) + u" AND" + AllowedSQL() +
      u"ORDER BY f.fileid DESC");
  TSERowSet* r = rows->o();
  Int64 existing = 0;
  std::vector<Int64> stale;
  for (Int64 y = 0; y < r->GetRowCount(); ++y) {
    const Int64 id = r->GetValuesByFieldName_Int(u"fileid", y);
    const bool ready = LowerAscii(r->GetValuesByFieldName_Str(u"status", y)) == u"ready";
    const bool same = LowerAscii(r->GetValuesByFieldName_Str(u"checksum", y)) == LowerAscii(checksum);
    // With rows 12 and 11 both ready and matching and row 10 ready but different, 12 is kept and
    // 11 becomes stale as a duplicate; 10 becomes stale only if the type is replaceable.
    if (existing == 0 && ready && same && r->GetValuesByFieldName_Int(u"filesize", y) == size) {
      bool verified = true;
      // Above VerifyLimit the copy is not downloaded, and the size and checksum in its row decide.
      if (size <= VerifyLimit) {
        try {
          verified = CloudBytesMatch(id, size, checksum);
        } catch (const std::exception& e) {
          Log(u"[CLOUD] cannot read cloud copy file=" + IntToStr(id) + u" name=" + name + u": " +
              RedactCloudSession(ExceptionText(e), FSessionID));
          // A copy that cannot be read counts as different, so it is replaced and does not stop
          // the upload.
          verified = false;
        }
      }
      if (verified) {
        existing = id;
        continue;
      }
      Log(u"[CLOUD] cloud copy differs from local; replacing file=" + IntToStr(id) + u" name=" + name);
    }
    if (ready && !replaceable && !same) continue;
    // A copy that is not ready may still be uploading, so it is left alone until it is 24 hours
    // old: at age 23 it stays, at 24 it goes.
    if (ready || r->GetValuesByFieldName_Int(u"age", y) >= 24) stale.push_back(id);
  }
  // The upload comes before the deletions, so a failed upload leaves the old copies where they
  // are.
  if (existing == 0) {
    TCloudSyncerLite syncer(FClient->o(), FSessionID, WHID);
    const Int64 id = syncer.SyncNamedFile(path, leaf, checksum);
    if (id < 1) return false;
    Transferred = true;
    Log(u"[CLOUD] cloud repaired from local file=" + IntToStr(id) + u" name=" + name + u" source=" + path);
  }
  for (const Int64 id : stale) {
    try {
      if (!FClient->o()->WHDeleteFile(id))
        Log(u"[CLOUD] could not delete stale copy file=" + IntToStr(id) + u" name=" + name);
    } catch (const std::exception& e) {
      Log(u"[CLOUD] could not delete stale copy file=" + IntToStr(id) + u" name=" + name + u": " +
          RedactCloudSession(ExceptionText(e), FSessionID));
    }
  }
  return true;
}

}  // namespace zp
