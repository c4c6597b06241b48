// Publishing what the deck code learns about a track to the track's cloud library, so that the user's
// other computers get it: its edited params (a remaster preference, stem settings) and the sidecar
// files generated for it. Publishing never uploads on the caller's thread: it queues an outbox ticket
// and asks for one background retry walk of the outbox. The reverse direction is here too: a sidecar
// another computer published is fetched into a local file.
//
// Every operation does nothing (ResolveTrackSidecar answers false) unless a user (id above 0) is signed
// in with a session and the named files exist.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// The library of a local track: its "CloudWHID" and "CloudOriginalName" when both are set, otherwise
// the karaoke library ("cloud_karaoke_library_id", 1) or the music-video library
// ("cloud_video_library_id", 4) under the params file's own name.
void PublishTrackParams(const UnicodeString& paramsFile, bool karaoke);
// Ext is the cloud name's extension ("": the generated file's own). Empty files are not published.
void PublishGeneratedFile(const UnicodeString& paramsFile, const UnicodeString& filePath, bool karaoke,
                          const UnicodeString& ext);
// Fetches the cloud copy of the track's sidecar with the extension into Target (through Target +
// ".part", so Target is never left partly written); true when Target holds it.
bool ResolveTrackSidecar(const UnicodeString& paramsFile, const UnicodeString& ext,
                         const UnicodeString& target);
// Processes the signed-in user's whole outbox now.
void RetryCachedUploads();
// Queues one background run of RetryCachedUploads unless one is queued and not started yet (the runs
// share the command resource "cloud-upload-retry", so one runs at a time).
void QueueCachedUploadRetry();
// How many retry walks have run in this process.
LongInt CloudUploadRetryWalks();
// True when no retry walk is queued or running.
bool CloudUploadRetryIdle();

}  // namespace zp
