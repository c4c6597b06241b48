// Unit registration of the display link (called from main()).
#pragma once

namespace zp {

// "VideoSync" (needs "ManagedThread"): the link's records; nothing to start.
void RegisterUnit_VideoSync();
// "VideoSyncServer" (needs "VideoSync,ManagedThread,zpDecks"): the global VSync.
void RegisterUnit_VideoSyncServer();

}  // namespace zp
