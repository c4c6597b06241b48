// The library side's hooks filled from the song catalogue (TzpDJCatalogue) and its cloud operations.
// This unit includes the catalogue and not the main window.
#include "foundation/strings/string_list.h"
#include "library/catalogue/catalogue_ids.h"
#include "library/catalogue/cloud_cache_limit.h"
#include "library/catalogue/cloud_video.h"
#include "library/catalogue/dj_catalogue.h"
#include "player/ui/library_side_hooks.h"

namespace zp {

// The table is built on the first call and lives until the program ends. Callers get a reference
// to that one table, so hooks set through it are seen by later callers.
TLibrarySideHooks& LibrarySideHooks() {
  static TLibrarySideHooks hooks;
  return hooks;
}

namespace {
// Copies the strings out in their order. A null holder, or a holder with no object, gives an empty
// vector, so callers need no null test of their own.
std::vector<UnicodeString> ToVector(const IPtr<IHolder<TStringList>>& h) {
  std::vector<UnicodeString> out;
  if (!h || !h->o()) return out;
  const TStringList* l = h->o();
  out.reserve(size_t(l->GetCount()));
  for (NativeInt i = 0; i < l->GetCount(); ++i) out.push_back(l->GetStrings(i));
  return out;
}
}  // namespace

// Fills the shared table, and a second call replaces the hooks set by the first. Each lambda keeps
// its own copy of the raw pointer, so a non-null catalogue has to outlive the hooks or be replaced
// by another install.
void InstallLibrarySideCatalogue(TzpDJCatalogue* catalogue) {
  // The catalogue object held for the length of one call (the global one may be replaced meanwhile);
  // without one the call answers its type's empty value.
  auto with = [catalogue](auto&& call) {
    if (catalogue) return call(*catalogue);
    IPtr<IHolder<TzpDJCatalogue>> h = GDJCatalogue;
    using R = decltype(call(*catalogue));
    // R() is zero, false or an empty object: LoadState then answers 0, which the window reads as
    // not loaded, and GetFileAssociations answers an empty pointer that the caller has to test.
    if (!h || !h->o()) return R();
    return call(*h->o());
  };
  TLibrarySideHooks& k = LibrarySideHooks();
  k.CloudVideoMetadata = [] { return CloudVideoMetadata(); };
  k.SetVideoFiles = [with](std::shared_ptr<const TFileInfoList> files) {
    with([&](TzpDJCatalogue& c) {
      c.VideoFiles = std::move(files);
      return 0;
    });
  };
  // The counters are loaded one after another while work may go on, so the copy is not a picture
  // of a single moment: Done can be one step older than Uploaded.
  k.CloudState = [with] {
    return with([](TzpDJCatalogue& c) {
      TLibraryCloudState s;
      const TCloudUploadProgress& p = c.UploadProgress;
      s.Upload.Counting = p.Counting.load();
      s.Upload.Running = p.Running.load();
      s.Upload.StartedAt = p.StartedAt.load();
      s.Upload.FinishedAt = p.FinishedAt.load();
      s.Upload.Total = p.Total.load();
      s.Upload.Done = p.Done.load();
      s.Upload.Verified = p.Verified.load();
      s.Upload.Uploaded = p.Uploaded.load();
      s.Upload.InSync = p.InSync.load();
      s.Upload.Retry = p.Retry.load();
      s.Upload.BytesUploaded = p.BytesUploaded.load();
      s.Upload.Current = p.GetCurrent();
      // Without a progress object the snapshot stays as it was default-built.
      if (c.CloudSyncProgress) s.Read = c.CloudSyncProgress->Snapshot();
      if (c.CloudVideoProgress) s.Availability = c.CloudVideoProgress->Snapshot();
      // The cast hands the window a plain number, so the catalogue's enum and the LibraryLoad
      // constants must keep the same order, with 4 for ready.
      s.LoadState = LongInt(c.LoadState.load());
      s.Examined = c.PassHashed.load();
      s.Synced = c.PassSynced.load();
      s.TotalFiles = c.EntryTotal.load();
      s.DeckPlaying = c.DeckPlaying.load();
      return s;
    });
  };
  k.LoadState = [with] { return with([](TzpDJCatalogue& c) { return LongInt(c.LoadState.load()); }); };
  // Without a catalogue afterVideos is not run, so a caller cannot wait for it as a sign that the
  // sync ended.
  k.SyncCloudLibraries = [with](bool forced, const std::function<void()>& afterVideos) {
    with([&](TzpDJCatalogue& c) {
      SyncCloudLibraries(c, forced, afterVideos);
      return 0;
    });
  };
  // Both counts are written only when there is a catalogue, so the caller sets them to a start
  // value first.
  k.MergeCloudKaraoke = [with](LongInt& merged, LongInt& fromPrivate) {
    with([&](TzpDJCatalogue& c) {
      const TCloudKaraokeMerge m = c.ExamineCloudKaraoke();
      merged = LongInt(m.Deets.size());
      fromPrivate = LongInt(m.PersonalCloudIDs.size());
      // The state is read after the examination because it may have changed meanwhile. The counts
      // tell what was examined, even if nothing is appended.
      if (c.LoadState.load() == klsReady) c.AppendCloudKaraoke(m);
      return 0;
    });
  };
  k.CatalogueFileCount = [with] {
    return with([](TzpDJCatalogue& c) { return Int64(c.GetKaraokeDeets()->Size()); });
  };
  k.CheckCloudVideos = [with] { return with([](TzpDJCatalogue& c) { return CheckCloudVideos(c); }); };
  k.KaraokeFilesFrom = [with](NativeInt start) {
    return with([&](TzpDJCatalogue& c) { return ToVector(c.KaraokeFilesAsStringList(start)); });
  };
  k.KaraokeFilesForSource = [with](LongInt source, Int64 after, Int64& maxID) {
    return with([&](TzpDJCatalogue& c) { return ToVector(c.KaraokeFilesForSource(source, after, maxID)); });
  };
  k.GetTags = [with](const UnicodeString& f) {
    return with([&](TzpDJCatalogue& c) { return c.GetTags(f); });
  };
  k.SetTags = [with](const UnicodeString& f, const UnicodeString& tags) {
    with([&](TzpDJCatalogue& c) {
      c.SetTags(f, tags);
      return 0;
    });
  };
  k.SetFileSet = [with](const UnicodeString& f, LongInt set) {
    with([&](TzpDJCatalogue& c) {
      c.SetFileSet(f, set);
      return 0;
    });
  };
  k.GetFileAssociations = [with](Int64 book, Int64 song) {
    return with([&](TzpDJCatalogue& c) { return c.GetFileAssociations(book, song); });
  };
  // The name follows from the id alone, so this hook works without a catalogue.
  k.ParamsFileOfID = [](Int64 id) { return ParamsIDToFilename(id, u".params"); };
  k.AddYT = [with](const UnicodeString& url, bool karaoke) {
    return with([&](TzpDJCatalogue& c) { return c.AddYT(url, karaoke); });
  };
  k.UnloadKaraoke = [with] {
    with([](TzpDJCatalogue& c) {
      c.UnloadKaraoke();
      return 0;
    });
  };
  k.PrepareToLoadKaraoke = [with] {
    with([](TzpDJCatalogue& c) {
      c.PrepareToloadKaraoke(false);
      return 0;
    });
  };
  // Each hook looks the catalogue up anew, so with a null pointer the prepare and the load reach
  // the same object only if the global one is not replaced between them.
  k.LoadKaraokeDeets = [with] {
    with([](TzpDJCatalogue& c) {
      c.LoadKaraokeDeets();
      return 0;
    });
  };
  k.CreateKaraokeParamsFiles = [with] {
    with([](TzpDJCatalogue& c) {
      c.CreateKaraokeParamsFiles();
      return 0;
    });
  };
  k.WipeKaraokeParamsFiles = [with] {
    with([](TzpDJCatalogue& c) {
      c.WipeKaraokeParamsFiles();
      return 0;
    });
  };
}

}  // namespace zp
