#include "library/cloud/cloud_syncer_lite.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/formats/json.h"
#include "foundation/objects/remote_exceptions.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/validation.h"
#include "foundation/threads/managed_thread.h"
#include "library/cloud/cloud_internal.h"
#include "library/cloud/cloud_routines.h"
#include "net/socket_classes.h"
#include "services/file_service_client_ex.h"

namespace zp {

namespace {

constexpr char16_t kLibraryOptions[] = u"{\"karaoke\": true}";

cloud::TSleepSeam GSleep;

void WaitBeforeRetry(Int64 ms) {
  GSleep.Wait(ms);
}

UnicodeString AddressText(const void* p) {
  return IntToHex(static_cast<Int64>(reinterpret_cast<std::uintptr_t>(p)), 16);
}

// Equal length and equal ignoring ASCII letter case.
bool SameNameASCII(UnicodeStringView a, UnicodeStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

// A member read as text and converted to a number; a non-number counts as 0.
Int64 MemberNumber(const TJSON* node) {
  return node ? StrToInt64Def(Trim(node->GetAsString()), 0) : 0;
}

// The library list parsed; nullptr for an empty answer, "[]" or a text that does not parse.
TJSONHolder ParseLibraryList(const UnicodeString& text) {
  if (text.empty() || text == u"[]") return nullptr;
  try {
    return TJSON::CreateFromString(text);
  } catch (const Exception&) {
    return nullptr;
  }
}

// A broken connection reaches the caller as the KVNX client's ETransportError, or, on the streaming
// transport, as the socket layer's ESocketError ("Connection drop detected.").
bool IsTransportFailure(const Exception& e) {
  return dynamic_cast<const wyx::ETransportError*>(&e) || dynamic_cast<const ESocketError*>(&e);
}

Int64 CreateLibrary(TFileServiceClientEx* client, const UnicodeString& name) {
  return client->WHCreateLibrary(name, kLibraryOptions);
}

}  // namespace

void SetCloudSyncerSleep(TCloudSyncerSleep sleep) {
  GSleep.Set(std::move(sleep));
}

// ---- libraries ----

Int64 GetExistingCloudLibraryLite(TFileServiceClientEx* client, Int64 whid) {
  TJSONHolder list = ParseLibraryList(client->WHListLibraries());
  if (!list) return 0;
  const TJSON* root = list->o();
  for (NativeInt i = 0; i < root->GetICount(); ++i)
    if (MemberNumber(root->ElementAt(i)->FindMember(u"whid")) == whid) return whid;
  return 0;
}

Int64 GetOrCreateCloudLibraryLite(TFileServiceClientEx* client, const UnicodeString& name) {
  TJSONHolder list = ParseLibraryList(client->WHListLibraries());
  if (!list || list->o()->GetICount() == 0) return CreateLibrary(client, name);
  const TJSON* root = list->o();
  for (NativeInt i = 0; i < root->GetICount(); ++i) {
    const TJSON* e = root->ElementAt(i);
    const TJSON* n = e->FindMember(u"name");
    if (n && SameNameASCII(n->GetAsString(), name)) return MemberNumber(e->FindMember(u"whid"));
  }
  return CreateLibrary(client, name);
}

Int64 GetOrCreateOwnedCloudLibraryLite(TFileServiceClientEx* client, const UnicodeString& name,
                                       Int64 ownerid) {
  TJSONHolder list = ParseLibraryList(client->WHListLibraries());
  if (list) {
    const TJSON* root = list->o();
    for (NativeInt i = 0; i < root->GetICount(); ++i) {
      const TJSON* e = root->ElementAt(i);
      const TJSON* id = e->FindMember(u"whid");
      const TJSON* n = e->FindMember(u"name");
      const TJSON* owner = e->FindMember(u"ownerid");
      if (id && n && owner && SameNameASCII(n->GetAsString(), name) && MemberNumber(owner) == ownerid)
        return MemberNumber(id);
    }
  }
  return CreateLibrary(client, name);
}

// ---- the syncer ----

TCloudSyncerLite::TCloudSyncerLite(TFileServiceClientEx* client, Int64 sessionid, Int64 whid) {
  Log(u"TCloudSyncerLite.Create: client=" + AddressText(client) + u" whid=" + IntToStr(whid));
  Client = client;
  SessionID = sessionid;
  WHID = whid;
  OwnsClient = false;
  Log(u"TCloudSyncerLite.Create: Skipping WHSetSession (caller already authenticated)");
  Log(u"TCloudSyncerLite.Create: DONE");
}

TCloudSyncerLite::TCloudSyncerLite(const UnicodeString& host, LongInt port, Int64 sessionid, Int64 whid) {
  // The client is freed here when the connect or the binding raises or is refused: a syncer that is
  // not made owns nothing.
  TOwned<TFileServiceClientEx> client(New<TFileServiceClientEx>());
  client->SetHost(host);
  client->EndPoint = IntToStr(port);
  client->Connect();
  SessionID = sessionid;
  WHID = whid;
  if (!client->WHSetSession(sessionid)) throw Exception(u"Failed to set warehouse session");
  Client = client.release();
  OwnsClient = true;
}

TCloudSyncerLite::~TCloudSyncerLite() {
  if (OwnsClient && Client) FreeObject(Client);
  Client = nullptr;
}

void TCloudSyncerLite::ReportProgress(const TCloudSyncProgressLite& p) {
  if (OnProgress) OnProgress(p);
}

Int64 TCloudSyncerLite::SyncNamedFile(const UnicodeString& localPath, const UnicodeString& remoteName,
                                      const UnicodeString& checksum) {
  return UploadFile(localPath, remoteName, checksum);
}

Int64 TCloudSyncerLite::UploadFile(const UnicodeString& localPath, const UnicodeString& remoteName,
                                   const UnicodeString& checksum) {
  Log(u"CloudSyncLite.UploadFile: START localPath=" + localPath + u" remoteName=" + remoteName);
  if (!CloudFileExists(localPath)) {
    Log(u"CloudSyncLite: File not found: " + localPath);
    return 0;
  }
  try {
    TOwned<TFileStream> file(New<TFileStream>(localPath, Word(fmOpenRead | fmShareDenyNone)));
    const Int64 size = file->GetSize();
    for (int attempt = 1; attempt <= UploadAttempts; ++attempt) {
      const UnicodeString n = IntToStr(attempt);
      try {
        if (attempt > 1) {
          Log(u"CloudSyncLite: Re-authenticating session before retry (attempt " + n + u")");
          Client->WHSetSession(SessionID);
        }
        Log(u"CloudSyncLite: Calling WHPutFileStart whid=" + IntToStr(WHID) + u" remoteName=" + remoteName +
            u" fileSize=" + IntToStr(size) + u" (attempt " + n + u")");
        IFileTransferReference ref;
        if (!Client->WHPutFileStart(SessionID, WHID, remoteName, size, ref)) {
          Log(u"CloudSyncLite: WHPutFileStart returned false for: " + remoteName +
              u"; re-authenticating session");
          if (!Client->WHSetSession(SessionID) ||
              !Client->WHPutFileStart(SessionID, WHID, remoteName, size, ref)) {
            Log(u"CloudSyncLite: WHPutFileStart returned false after re-authenticating for: " + remoteName);
            return 0;
          }
        }
        const Int64 id = ref && ref->o() ? ref->o()->Handle : 0;
        if (id < 1) {
          Log(u"CloudSyncLite: Failed to start upload for: " + remoteName + u" (fileID=" + IntToStr(id) +
              u")");
          return 0;
        }
        Log(u"CloudSyncLite: WHPutFileStart returned fileID=" + IntToStr(id));
        for (Int64 offset = 0; offset < size;) {
          // A started upload is left as it is: the server never marks it ready without its end call.
          if (ApplicationShutdown.load()) return 0;
          const Int64 length = std::min(ChunkSize, size - offset);
          Log(u"CloudSyncLite: Uploading chunk offset=" + IntToStr(offset) + u" chunkSize=" +
              IntToStr(length) + u" fileID=" + IntToStr(id));
          IFileTransferReference chunk = MakeHolder(New<TFileTransferReferenceObj>());
          TFileTransferReferenceObj* c = chunk->o();
          c->FileName = remoteName;
          c->ContainsData = true;
          c->EOF_ = offset + length >= size;
          c->StartBlock = offset;
          c->Length = length;
          c->Buffer = std::malloc(static_cast<size_t>(length));
          if (!c->Buffer) throw EOutOfMemory(u"CloudSyncLite: no memory for a chunk of " + IntToStr(length));
          // Exactly the chunk's bytes, or EReadError: a file that shrank is never sent with a short chunk.
          file->SetPosition(offset);
          file->ReadBuffer(c->Buffer, length);
          Log(u"CloudSyncLite: Calling WHPutFileChunk fileID=" + IntToStr(id) + u" offset=" +
              IntToStr(offset));
          if (!Client->WHPutFileChunk(ref, offset, chunk)) {
            Log(u"CloudSyncLite: Failed to upload chunk at offset " + IntToStr(offset));
            Client->WHDeleteFile(id);
            return 0;
          }
          Log(u"CloudSyncLite: Chunk uploaded successfully offset=" + IntToStr(offset));
          offset += length;
        }
        Log(u"CloudSyncLite: Calling WHPutFileEnd fileID=" + IntToStr(id) + u" checksum=" + checksum);
        if (!Client->WHPutFileEnd(ref, checksum)) {
          Log(u"CloudSyncLite: Server rejected upload of " + remoteName + u" fileID=" + IntToStr(id) +
              u" (attempt " + n + u"); resending");
          try {
            Client->WHDeleteFile(id);
          } catch (const Exception&) {
          }
          continue;
        }
        Log(u"CloudSyncLite: Uploaded " + remoteName + u" (fileID=" + IntToStr(id) + u")");
        return id;
      } catch (const Exception& e) {
        if (!IsTransportFailure(e)) throw;
        Log(u"CloudSyncLite: Transport error during upload (attempt " + n + u"): " + e.ClassName() + u": " +
            e.Message());
        // A pooled client with errors is freed instead of being handed out again while broken.
        Client->AddTransportError();
        try {
          Client->Disconnect();
        } catch (const Exception&) {
        }
        if (attempt == UploadAttempts) {
          Log(u"CloudSyncLite: Max retries exceeded, failing upload");
          throw;
        }
        Log(u"CloudSyncLite: Reconnecting after transport error...");
        try {
          Client->Connect();
          Client->WHSetSession(SessionID);
          Client->ResetTransportErrors();
          Log(u"CloudSyncLite: Reconnected successfully");
        } catch (const Exception& re) {
          Log(u"CloudSyncLite: Reconnect failed: " + re.Message());
        }
        const Int64 wait = Int64(100) << attempt;
        Log(u"CloudSyncLite: Waiting " + IntToStr(wait) + u"ms before retry");
        WaitBeforeRetry(wait);
      }
    }
  } catch (const Exception& e) {
    if (!IsTransportFailure(e))
      Log(u"CloudSyncLite: EXCEPTION during upload: " + e.ClassName() + u": " + e.Message());
    throw;
  }
  return 0;
}

bool TCloudSyncerLite::SyncFiles(const std::vector<UnicodeString>& files) {
  return SyncFiles(files, {});
}

bool TCloudSyncerLite::SyncFiles(const std::vector<UnicodeString>& files,
                                 const std::vector<UnicodeString>& checksums) {
  Log(u"TCloudSyncerLite.SyncFiles: START fileCount=" + IntToStr(static_cast<Int64>(files.size())));
  if (files.empty()) {
    Log(u"CloudSyncLite: No files to sync");
    return false;
  }
  Int64 total = 0;
  for (const UnicodeString& f : files) total += std::max<Int64>(CloudFileSize(f), 0);
  Log(u"TCloudSyncerLite.SyncFiles: totalBytes=" + IntToStr(total));
  TCloudSyncProgressLite p;
  p.FileCount = static_cast<LongInt>(files.size());
  p.BytesDone = 0;
  p.BytesTotal = total;
  p.ErrorMessage.clear();
  for (size_t i = 0; i < files.size(); ++i) {
    const UnicodeString& path = files[i];
    const UnicodeString name = ExtractFileName(path);
    try {
      const UnicodeString checksum =
          i < checksums.size() && !checksums[i].empty() ? checksums[i] : MD5File(path);
      Log(u"TCloudSyncerLite.SyncFiles: Processing file " + IntToStr(static_cast<Int64>(i + 1)) + u"/" +
          IntToStr(static_cast<Int64>(files.size())) + u": " + path);
      p.CurrentFile = path;
      p.FileIndex = static_cast<LongInt>(i + 1);
      p.Status = u"Uploading " + name;
      ReportProgress(p);
      const Int64 id = UploadFile(path, name, checksum);
      if (id == 0) {
        p.ErrorMessage = u"Failed to upload: " + name;
        p.Status = u"Error";
        ReportProgress(p);
        continue;
      }
      p.BytesDone += std::max<Int64>(CloudFileSize(path), 0);
      Log(u"TCloudSyncerLite.SyncFiles: Uploaded fileID=" + IntToStr(id));
    } catch (const Exception& e) {
      Log(u"TCloudSyncerLite.SyncFiles: EXCEPTION in UploadFile: " + e.ClassName() + u": " + e.Message());
      p.ErrorMessage = u"Exception uploading: " + name + u": " + e.Message();
      p.Status = u"Error";
      ReportProgress(p);
    }
  }
  p.Status = u"Complete";
  ReportProgress(p);
  const bool ok = p.ErrorMessage.empty();
  Log(ok ? u"TCloudSyncerLite.SyncFiles: END result=TRUE" : u"TCloudSyncerLite.SyncFiles: END result=FALSE");
  return ok;
}

}  // namespace zp
