/*
 * Supplies the hue builder with a job handler that runs one build as a strict sequence on a fresh
 * file service client: upload, build, download, delete. A step that raises ends the job there.
 */
#include "video/hue_remote.h"

#include "audio/decks/hue_render.h"
#include "foundation/base/exceptions.h"
#include "foundation/platform/paths.h"
#include "services/file_service_client_ex.h"

namespace zp {

void InstallHueRemoteBuild() {
  SetHueRemoteBuilder([](const THueRemoteJob& job) {
    TOwned<TFileServiceClientEx> client(New<TFileServiceClientEx>());
    client->SetHost(job.Host);
    client->EndPoint = job.Port;
    client->Connect();
    const UnicodeString local = ResolveFileName(job.Video);
    const auto status = [&](const UnicodeString& s) {
      if (job.Status) job.Status(s);
    };
    // Usage is reported as 1 around the two transfers and 0 while the service builds.
    const auto disk = [&](Single usage) {
      if (job.DiskExpense) job.DiskExpense(local, usage);
    };
    disk(1);
    status(u"putting " + job.FileName);
    client->PutFileEx(job.Video, job.FileName);
    disk(0);
    status(u"remote build " + job.FileName);
    // A refused build is a failure, not an empty colour track.
    if (!client->BuildHueFile(job.FileName, job.Length))
      throw Exception(u"the file service could not build the colour track of " + job.FileName);
    const UnicodeString remoteHue = ChangeFileExt(job.FileName, u".hue");
    disk(1);
    status(u"getting " + job.FileName);
    client->GetFileEx(remoteHue, job.Target);
    disk(0);
    status(u"cleaning up " + job.FileName);
    // The deletes wait until the track has been fetched, since remoteHue is its source: song.hue
    // for song.mp4.
    client->DeleteFile(remoteHue);
    client->DeleteFile(job.FileName);
  });
}

}  // namespace zp
