// The display link's units: "VideoSync" (the records, nothing to start) and "VideoSyncServer", which makes
// the player's one server on the link port (ZELTO_VSYNC_PORT or 920) over the deck controller and frees it
// at the end. The rotation reaches the link through TDecksLinkSource's hook, so the server does not wait
// for the rotation's unit.
#include "audio/decks/deck_controller.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "video/decks_link_source.h"
#include "video/video_sync_server.h"
#include "video/video_sync_unit.h"

namespace zp {

namespace {

TDecksLinkSource* LinkSource = nullptr;

void VideoSyncServerStart() {
  Log(u"VSYNC: oinit -- creating global vsync");
  LinkSource = new TDecksLinkSource(Decks.load());
  VSync = New<TVideoSyncServer>(LinkSource, VSyncPortFromEnvironment());
  Log(u"VSYNC: oinit -- global vsync created");
}

void VideoSyncServerFinish() {
  Log(u"*** FINALIZE VideoSyncServer START ***");
  if (TVideoSyncServer* s = VSync.exchange(nullptr)) {
    Log(u"*** Freeing global vsync object ***");
    s->Free();
  } else {
    Log(u"*** Global vsync was nil during finalization ***");
  }
  delete LinkSource;
  LinkSource = nullptr;
  Log(u"*** FINALIZE VideoSyncServer END ***");
}

void Nothing() {}

}  // namespace

void RegisterUnit_VideoSync() {
  Init().RegisterProcs(u"VideoSync", &Nothing, &Nothing, u"ManagedThread");
}

void RegisterUnit_VideoSyncServer() {
  Init().RegisterProcs(u"VideoSyncServer", &VideoSyncServerStart, &VideoSyncServerFinish,
                       u"VideoSync,ManagedThread,zpDecks");
}

}  // namespace zp
