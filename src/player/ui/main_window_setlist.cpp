// The setlist queue of the main window: adding items (titles and tags read from their params files in
// the background, the row shown at once under its file name), the track
// probes that prepare each item in the background with the comb that starts them (the item at the
// queue pointer first, one probe per step, never two for one file), the hand-over to the deck
// controller (the next item, playing a deck, the jukebox's next file), the reaction to a deck change,
// the re-bind with the light-show service's copy, and the row re-bind while cloud downloads run.
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/name_value_list.h"
#include "foundation/files/file_compare.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/date_conversions.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "audio/decks/deck_hooks.h"
#include "library/cloud/cloud_fetch.h"
#include "net/lightshow/lightshow_server.h"
#include "player/ui/main_window.h"

namespace zp {

namespace {

const UnicodeString kLoading = u"loading";

UnicodeString MetaFolder() {
  TzpDecks* d = Decks.load();
  return d ? d->MetaPathBase() : UnicodeString();
}

// The title and "Tags" of a params file: a cloud track shows its artist and title, any other its file
// name. A params file that cannot be read leaves the file name and no tags.
void SetlistTitleOf(const UnicodeString& path, UnicodeString& title, Int64& cloudFileID,
                    UnicodeString& tags) {
  title = ExtractFileName(path);
  cloudFileID = 0;
  tags.clear();
  try {
    // A missing file loads as an empty list.
    TOwned<TNameValuePairList> nv(New<TNameValuePairList>());
    nv->LoadFromFile(path);
    cloudFileID = nv->GetItemEx(u"CloudFileID", Int64(0));
    if (cloudFileID != 0) {
      title = nv->GetItemEx(u"Title", nv->GetItemEx(u"CloudOriginalName", title));
      const UnicodeString artist = nv->GetItemEx(u"Artist", u"");
      if (!artist.empty()) title = artist + u" - " + title;
    }
    tags = nv->GetItemEx(u"Tags", u"");
  } catch (const std::exception& e) {
    Log(u"[QUEUE] params not read source=" + path + u" reason=" + ExceptionMessage(e));
  }
}

void SetSub(TVirtualListItem* item, NativeInt index, const UnicodeString& text) {
  TStringList* s = item->GetSubItems();
  if (index < s->GetCount()) s->SetStrings(index, text);
}

UnicodeString Sub(const TVirtualListItem* item, NativeInt index) {
  TStringList* s = item->GetSubItems();
  return index < s->GetCount() ? s->GetStrings(index) : UnicodeString();
}

// Whether the sub-item reads text (a missing sub-item reads empty), without copying it.
bool SubIs(const TVirtualListItem* item, NativeInt index, UnicodeStringView text) {
  const TStringList* s = item->GetSubItems();
  return index < s->GetCount() ? s->Item(index) == text : text.empty();
}

}  // namespace

// ---- adding and removing -----------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::QueueShit(const UnicodeString& paramsFile, bool noSync) {
  // The metadata folder is only looked up for a relative name (a look-up builds the folder's name).
  UnicodeString path = IsRelative(paramsFile) ? GetAbsoluteFileName(MetaFolder(), paramsFile) : paramsFile;
  QueueShit(std::move(path), noSync);
}

void TfrmZUZIzidaVuvid::QueueShit(UnicodeString&& paramsFile, bool noSync) {
  if (!vlvQueue) return;
  AddSetlistEntries({&paramsFile, 1});
  if (!noSync) {
    VLVSyncPlaylist();
    RefreshQueuePointerState();
    SavePlaylist();
  }
}

void TfrmZUZIzidaVuvid::AddSetlistEntries(std::span<UnicodeString> paramsFiles) {
  if (!vlvQueue || paramsFiles.empty()) return;
  for (UnicodeString& f : paramsFiles)
    if (IsRelative(f)) f = GetAbsoluteFileName(MetaFolder(), f);
  // The rows show their file names at once; reading the params files would cost the GUI thread more
  // than the rows themselves, so the titles and tags are read in the background and filled in when
  // the read ends. The rows take the paths themselves; the read gets a copy of each in its text of
  // paths.
  const NativeInt first = vlvQueue->GetItemCount();
  vlvQueue->AddTracks(paramsFiles);
  const NativeInt end = vlvQueue->GetItemCount();
  TSetlistDetailsWanted& wanted = SetlistDetailsWanted;
  wanted.Reserve(size_t(end - first));
  for (NativeInt i = first; i < end; ++i) {
    TVirtualListItem* item = vlvQueue->GetItem(i);
    wanted.Add(item, item->GetSubItems()->Item(QUEUE_SUB_ENTRY));
  }
  // The read starts when the GUI loop next comes round: the adds of a burst (a playlist load, a remote
  // batch) are read in one pass, and no read thread competes with the burst itself.
  if (!SetlistDetailsReading && !SetlistDetailsStartQueued) {
    SetlistDetailsStartQueued = true;
    lcl::Application().QueueAsyncCall(Guard([this] {
      SetlistDetailsStartQueued = false;
      StartSetlistDetailsRead();
    }));
  }
  // The pointer rule of an add, once for the run: an add that steps the pointer leaves it off the
  // playing index, so the adds after it would not step it again, and one that does not step leaves
  // the positions as they were for the next.
  if (TzpDecks* d = Decks.load()) d->StepQueuePointerOffPlaying();
  tmCombqueue->SetEnabled(true);
}

void TfrmZUZIzidaVuvid::StartSetlistDetailsRead() {
  if (SetlistDetailsReading || SetlistDetailsWanted.Items.empty()) return;
  SetlistDetailsReading = true;
  auto read = std::make_shared<TSetlistDetailsRead>();
  read->Wanted = std::exchange(SetlistDetailsWanted, {});
  // Rows added while this read runs wait for the next one, which the finishing step starts.
  LazyWork([read] { ReadSetlistDetails(*read); },
           [this, read] {
             SetlistDetailsReading = false;
             FillSetlistDetails(*read);
             // The read's lists go back, emptied, to take the next adds: a burst after this one
             // appends into room already made instead of growing its lists (and copying their paths)
             // from nothing again. Room beyond a few thousand rows is let go.
             TSetlistDetailsWanted& done = read->Wanted;
             if (SetlistDetailsWanted.Items.empty() &&
                 done.Items.capacity() > SetlistDetailsWanted.Items.capacity() &&
                 done.Items.capacity() <= KeptSetlistDetailsRoom) {
               done.Items.clear();
               done.PathText.clear();
               done.PathEnds.clear();
               SetlistDetailsWanted = std::move(done);
             }
             StartSetlistDetailsRead();
           });
}

void TfrmZUZIzidaVuvid::ReadSetlistDetails(TSetlistDetailsRead& read) {
  const size_t n = read.Wanted.Items.size();
  read.Titles.resize(n);
  read.Tags.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const UnicodeString path(read.Wanted.Path(i));
    Int64 cloudFileID = 0;
    SetlistTitleOf(path, read.Titles[i], cloudFileID, read.Tags[i]);
    Log(u"[QUEUE] add title=" + read.Titles[i] + u" source=" + path + u" cloud_file=" +
        IntToStr(cloudFileID));
  }
}

void TfrmZUZIzidaVuvid::FillSetlistDetails(const TSetlistDetailsRead& read) {
  if (!vlvQueue) return;
  // Only rows still in the setlist are filled: a row removed meanwhile is not touched, and an address
  // taken again by a later row is told apart by its playlist entry.
  std::unordered_map<const TVirtualListItem*, size_t> wanted;
  wanted.reserve(read.Wanted.Items.size());
  for (size_t i = 0; i < read.Wanted.Items.size(); ++i) wanted[read.Wanted.Items[i]] = i;
  bool changed = false;
  for (NativeInt r = 0; r < vlvQueue->GetItemCount(); ++r) {
    TVirtualListItem* row = vlvQueue->GetItem(r);
    const auto at = wanted.find(row);
    if (at == wanted.end() || !SubIs(row, QUEUE_SUB_ENTRY, read.Wanted.Path(at->second))) continue;
    const UnicodeString& title = read.Titles[at->second];
    const UnicodeString& tags = read.Tags[at->second];
    if (row->GetCaption() != title) {
      row->SetCaption(title);
      changed = true;
    }
    // A failed preparation keeps its reason in the tags column.
    if (!SubIs(row, QUEUE_SUB_TIME, u"failed") && !SubIs(row, QUEUE_SUB_TAGS, tags)) {
      SetSub(row, QUEUE_SUB_TAGS, tags);
      changed = true;
    }
  }
  // A playlist load leaves the intermission list to this re-bind, also when no row changed.
  if (changed || IntermissionAfterDetails) SyncQueue();
}

void TfrmZUZIzidaVuvid::UnqueueShit(LongInt index) {
  if (!vlvQueue || index < 0 || index >= vlvQueue->GetItemCount()) return;
  vlvQueue->Items->Delete(index);
  if (vlvQueue->QueueState) vlvQueue->QueueState->Remove(index);
  SyncQueue();
  SavePlaylist();
  RefreshQueuePointerState();
}

void TfrmZUZIzidaVuvid::RemoveDuplicates1Click(TObject*) {
  if (!vlvQueue) return;
  TzpDecks* d = Decks.load();
  std::vector<NativeInt> later;
  vlvQueue->LaterDuplicates(later, d ? NativeInt(d->GetCurrentlyPlayingIdx()) : -1);
  if (later.empty()) return;
  std::sort(later.begin(), later.end());
  for (auto it = later.rbegin(); it != later.rend(); ++it) {
    vlvQueue->Items->Delete(*it);
    if (vlvQueue->QueueState) vlvQueue->QueueState->Remove(*it);
  }
  Log(u"Remove duplicates: removed " + IntToStr(Int64(later.size())) + u" later copies from the setlist");
  SyncQueue();
}

// ---- probes --------------------------------------------------------------------------------------------

bool TfrmZUZIzidaVuvid::HasQueueLoadCommand(const UnicodeString& paramsFile) const {
  return std::any_of(QueueLoadCommands.begin(), QueueLoadCommands.end(),
                     [&](const Tcmd_GetTrackInfo* c) { return c->FileName == paramsFile; });
}

Tcmd_GetTrackInfo* TfrmZUZIzidaVuvid::StartQueueLoadCommand(const UnicodeString& paramsFile) {
  if (HasQueueLoadCommand(paramsFile)) return nullptr;
  auto* c = New<Tcmd_GetTrackInfo>();
  c->SetFileName(paramsFile);
  Log(u"[QUEUE] prepare source=" + paramsFile);
  QueueLoadCommands.push_back(c);
  c->Start();
  return c;
}

bool TfrmZUZIzidaVuvid::FinishQueueLoadCommand(Tcmd_GetTrackInfo* cmd) {
  if (!cmd || !cmd->IsComplete()) return false;
  const bool ok = cmd->Success.load() && !cmd->GetHasError();
  const UnicodeString meta = MetaFolder();
  const UnicodeString file = cmd->FileName;
  const UnicodeString path = GetAbsoluteFileName(meta, file);
  TVirtualListItem* row = vlvQueue ? vlvQueue->FindLoadingTrack(file, meta) : nullptr;
  if (ok) {
    const Single length = cmd->GetIntoOutLength();
    Log(u"[QUEUE] ready source=" + file + u" duration=" + FloatToStr(length));
    auto missing = std::make_shared<bool>(false);
    LazyWork([path, missing] { *missing = !FileExistsEx(ChangeFileExt(path, u".hue")); },
             [path, missing] {
               TzpDecks* d = Decks.load();
               if (!*missing || !d) return;
               try {
                 d->ParamsCache.QueueHueBuild(path, d->MediaPath.Get());
               } catch (const std::exception& e) {
                 Log(u"[QUEUE] hue build not started source=" + path + u" reason=" + ExceptionMessage(e));
               }
             });
    if (row) {
      const UnicodeString time = SecondsToTimeString(length), secs = FloatToStr(length);
      SetSub(row, QUEUE_SUB_TIME, time);
      SetSub(row, QUEUE_SUB_TOTTIME, time);
      SetSub(row, QUEUE_SUB_SECONDS, secs);
      SetSub(row, QUEUE_SUB_TOTSEC, secs);
    }
  } else {
    UnicodeString reason = cmd->GetErrorMessage();
    if (reason.empty()) reason = u"Track preparation did not succeed";
    CriticalMessage(u"[QUEUE] failed source=" + file + u" reason=" + reason);
    const auto root = GetDeckHooks().CloudCacheRoot;
    const UnicodeString cacheRoot = root ? root() : UnicodeString();
    if (!cacheRoot.empty() && LowerCase(path).starts_with(LowerCase(cacheRoot)))
      StartCloudAvailabilityCheck();
    if (row) {
      SetSub(row, QUEUE_SUB_TIME, u"failed");
      SetSub(row, QUEUE_SUB_TOTTIME, u"failed");
      SetSub(row, QUEUE_SUB_SECONDS, u"0");
      SetSub(row, QUEUE_SUB_TOTSEC, u"0");
      SetSub(row, QUEUE_SUB_TAGS, reason);
    }
  }
  cmd->Free();
  SyncQueue();
  return ok;
}

bool TfrmZUZIzidaVuvid::FinishQueueLoadCommands() {
  bool any = false;
  for (size_t i = QueueLoadCommands.size(); i-- > 0;) {
    Tcmd_GetTrackInfo* c = QueueLoadCommands[i];
    if (!c->IsComplete()) continue;
    QueueLoadCommands.erase(QueueLoadCommands.begin() + NativeInt(i));
    FinishQueueLoadCommand(c);
    any = true;
  }
  return any;
}

void TfrmZUZIzidaVuvid::FreeQueueLoadCommands() {
  for (Tcmd_GetTrackInfo* c : QueueLoadCommands) {
    c->Cancel();
    try {
      c->WaitFor(-1);
    } catch (const std::exception&) {
      // A probe that failed while the window closes has nothing left to report to.
    }
    c->Free();
  }
  QueueLoadCommands.clear();
}

LongInt TfrmZUZIzidaVuvid::GetUnloadedQueueCount() const {
  if (!vlvQueue) return 0;
  LongInt n = 0;
  for (NativeInt i = 0; i < vlvQueue->GetItemCount(); ++i)
    n += Sub(vlvQueue->GetItem(i), QUEUE_SUB_TIME) == kLoading;
  return n;
}

// ---- the comb ------------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::tmCombqueueTimer(TObject*) {
  const Int64 start = GetTicker();
  try {
    CombQueue();
    CombKaraoke();
    CombFiles();
  } catch (const std::exception& e) {
    Log(u"tmCombqueue AV: " + ExceptionText(e));
    SetCaption(u"CombQueue Timer Exception: " + ExceptionMessage(e));
  }
  CheckGUIStall(u"tmCombqueue", start);
}

void TfrmZUZIzidaVuvid::CombQueue() {
  FinishQueueLoadCommands();
  if (!vlvQueue || vlvQueue->GetItemCount() == 0) return;
  const NativeInt count = vlvQueue->GetItemCount();
  const LongInt loading = GetUnloadedQueueCount();
  if (loading == 0) {
    tmCombqueue->SetEnabled(false);
    if (pbLoad) pbLoad->SetVisible(false);
    return;
  }
  if (pbLoad) {
    pbLoad->SetVisible(true);
    pbLoad->Max = Single(count);
    pbLoad->SetPosition(Single(count - loading));
  }
  // The item that plays next is prepared first.
  if (TzpDecks* d = Decks.load()) {
    const Integer pointer = d->GetQueuePointer();
    if (pointer >= 0 && pointer < count && Sub(vlvQueue->GetItem(pointer), QUEUE_SUB_TIME) == kLoading)
      CombCursor = pointer;
  }
  auto searchFrom = [&](NativeInt from) {
    for (NativeInt i = std::max<NativeInt>(from, 0); i < count; ++i)
      if (Sub(vlvQueue->GetItem(i), QUEUE_SUB_TIME) == kLoading) return i;
    return NativeInt(-1);
  };
  NativeInt found = searchFrom(CombCursor);
  if (found < 0 && CombCursor != 0) found = searchFrom(0);
  if (found >= 0) CombCursor = LongInt(found);
  if (CombCursor == 0)
    CombQueue(nullptr, vlvQueue->GetItem(0));
  else if (CombCursor > 0 && CombCursor < count)
    CombQueue(vlvQueue->GetItem(CombCursor - 1), vlvQueue->GetItem(CombCursor));
  else
    CombCursor = 0;
}

void TfrmZUZIzidaVuvid::CombQueue(TVirtualListItem* previous, TVirtualListItem* item) {
  if (!item || !vlvQueue) return;
  TzpDecks* d = Decks.load();
  if (d) d->ParamsCache.ProcessFinishedHues();
  const UnicodeString source = TDJSongQueueModel::SourceFileName(item, MetaFolder());
  if (Sub(item, QUEUE_SUB_TOTTIME) == kLoading) StartQueueLoadCommand(source);
  const NativeInt count = vlvQueue->GetItemCount();
  if (count > 0) CombCursor = LongInt((CombCursor + 1) % count);
  const UnicodeString set = Sub(item, QUEUE_SUB_SET);
  if (set.empty() || set == u"---" || (!previous && set == u"--"))
    SetSub(item, QUEUE_SUB_SET, GUIGetSetOfFile(source));
}

// ---- hand-over to the deck controller ----------------------------------------------------------------

void TfrmZUZIzidaVuvid::PlayTrack(LongInt deck, Int64 cue) {
  TzpDecks* d = Decks.load();
  if (!d) return;
  // The controller drops a request without a cue slot; without one the deck plays from the cue the
  // songs end on (its in point), clamped to the four slots.
  if (cue < 0) cue = std::clamp<Int64>(d->PreferredOutCue.load(), 0, 3);
  zp::PlayTrack(*d, u"frmZUZIzidaVuvid", deck, cue);
}

void TfrmZUZIzidaVuvid::QueueNext(TQueueType kind, Int64 cue) {
  TzpDecks* d = Decks.load();
  if (!d) return;
  TPlaybackTrack* inactive = d->InactiveTrack();
  if ((inactive && inactive->CanPlay()) || kind == qtKaraoke || kind == qtFiller)
    zp::QueueNext(*d, u"frmZUZIzidaVuvid2", kind, cue);
  else
    zp::QueueNext(*d, u"frmZUZIzidaVuvid2-fill cuz not ready", qtFiller, 2);
  // Turning the announcement box over twice runs its handler twice: the box ends as it was and the
  // deck controller holds the current announcement text.
  if (cbAnnounce) {
    cbAnnounce->SetChecked(!cbAnnounce->GetChecked());
    cbAnnounce->SetChecked(!cbAnnounce->GetChecked());
  }
  SyncQueue();
  const Integer pointer = d->GetQueuePointer();
  if (vlvQueue && pointer >= 0 && pointer < vlvQueue->GetItemCount())
    QueueItemMakeVisible(vlvQueue->GetItem(pointer));
  SyncControlsFromTrackParams();
  VLVSyncPlaylist();
}

void TfrmZUZIzidaVuvid::QueueNext_MSG(lcl::TLMessage&) {
  TzpDecks* d = Decks.load();
  if (!d) return;
  QueueNext(qtVideo, d->PreferredOutCue.load());
}

UnicodeString TfrmZUZIzidaVuvid::GetNextJukeboxVideo() {
  TzpDecks* d = Decks.load();
  if (!vlvQueue || !d) return {};
  const Integer pointer = d->GetQueuePointer();
  if (pointer < 0 || pointer >= vlvQueue->GetItemCount()) return {};
  return TDJSongQueueModel::SourceFileName(vlvQueue->GetItem(pointer), d->MetaPathBase());
}

void TfrmZUZIzidaVuvid::OnDeckQueuedHandler(Int64 wasIdx, Int64 activeWas, Int64 activeIs) {
  if (activeIs > 3) return;
  Log(u"WasIdx:" + IntToStr(wasIdx) + u" activewas:" + IntToStr(activeWas) + u" Activeis: " +
      IntToStr(activeIs));
  // An index at or past the end names no item (the setlist may have shrunk since it played).
  if (activeWas < 2 && wasIdx >= 0 && vlvQueue && wasIdx < vlvQueue->GetItemCount())
    SetSub(vlvQueue->GetItem(NativeInt(wasIdx)), QUEUE_SUB_PLAYED, u"1");
  KaraokeDeckChanged(activeWas, activeIs);
  VLVSyncPlaylist();
}

// ---- re-binds ------------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::SyncQueue() {
  SyncQueueCopy();
  // The re-bind of the list follows the intermission box's (VLVSyncPlaylist does both).
  VLVSyncPlaylist();
}

void TfrmZUZIzidaVuvid::SyncQueueCopy() {
  if (vlvQueue) {
    // The light-show copy is rewritten in place under its lock: a caption that reads as before is
    // left alone, so a re-bind after a small change copies little.
    if (TLightshowServerSharedData* lsd = LSD()) {
      TObjectLockGuard g(lsd);
      TStringList* copy = lsd->Queue;
      const NativeInt n = vlvQueue->GetItemCount(), had = std::min(n, copy->GetCount());
      for (NativeInt i = 0; i < had; ++i) {
        const UnicodeString& caption = vlvQueue->GetItem(i)->GetCaption();
        if (copy->Item(i) != caption) copy->SetStrings(i, caption);
      }
      // The rows past the copy's end go in as one run.
      std::vector<UnicodeString> more;
      more.reserve(size_t(n - had));
      for (NativeInt i = had; i < n; ++i) more.push_back(vlvQueue->GetItem(i)->GetCaption());
      copy->AddMoved(more);
      while (copy->GetCount() > n) copy->Delete(copy->GetCount() - 1);
    }
    // The intermission panel offers the default playlist while the setlist is empty.
    if (btnLoadDefaultPlaylist) btnLoadDefaultPlaylist->SetVisible(vlvQueue->GetItemCount() == 0);
  }
}

void TfrmZUZIzidaVuvid::QueueItemMakeVisible(TVirtualListItem* item) {
  if (!item || !flvQueue || !vlvQueue || !bindQueue) return;
  NativeInt row = 0;
  for (NativeInt i = 0; i < vlvQueue->GetItemCount(); ++i) {
    TVirtualListItem* it = vlvQueue->GetItem(i);
    if (it == item) {
      bindQueue->ScrollToVisibleRow(row);
      return;
    }
    row += it->GetVisible() ? 1 : 0;
  }
}

void TfrmZUZIzidaVuvid::CriticalMessage(const UnicodeString& text) {
  Log(text);
  if (memState) memState->GetLines()->Add(text);
}

void TfrmZUZIzidaVuvid::SyncQueueDownloads() {
  if (!flvQueue || !bindQueue) return;
  const LongInt n = CloudDownloadCount();
  if (n <= 0 && !DownloadsActive) return;
  const Int64 now = GetTicker();
  if (n > 0 && now - DownloadRefreshTime < 500) return;
  DownloadRefreshTime = now;
  DownloadsActive = n > 0;
  flvQueue->RebindRows();
}

}  // namespace zp
