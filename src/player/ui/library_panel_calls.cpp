// The Library tab's real calls: the station's books and book changes, the song-source watcher, the
// folder and file pickers, the file manager, the HTTP client, the yt-dlp downloads and the display
// link. Setup fills every member a test left empty.
#include <memory>

#include "audio/media/video_downloads.h"
#include "audio/media/yt_dlp.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/process/run_exe.h"
#include "gui/lcl/file_dialog.h"
#include "gui/lcl/select_directory.h"
#include "net/http/http_transport.h"
#include "player/ui/library_panel.h"
#include "show/station/station_onboard.h"
#include "show/station/station_sources.h"
#include "video/video_sync_server.h"

namespace zp {

// Fetches link into file and is the default for Calls.Download. The file is created before the
// request goes out, so a request that fails can leave an empty or partial file behind. RunImport
// therefore passes a name ending in .part and renames it only after this returns. The stream is
// released on return, so the file is closed by the time of that rename.
void LibraryDownload(const UnicodeString& link, const UnicodeString& file) {
  TOwned<TFPHTTPClientX> http = NewOwned<TFPHTTPClientX>();
  // The transport speaks only http and https, redirects included.
  http->AllowRedirect = true;
  // Both limits are in milliseconds: 15 seconds to connect and 60 seconds for reading or writing.
  http->ConnectTimeout = 15000;
  http->IOTimeout = 60000;
  http->AddHeader(u"User-Agent", u"ZeltoPlayer");
  TOwned<TFileStream> out = NewOwned<TFileStream>(file, fmCreate);
  http->HTTPMethod(u"GET", link, out.get(), {200});
}

// Each member is tested on its own, so a call set beforehand stays and the rest get the real one.
// None of the lambdas captures anything, so the copy of Calls that RunImport hands to its
// background work holds no reference to the panel.
void TLibraryPanel::FillDefaultCalls() {
  TLibraryTabCalls& c = Calls;
  if (!c.Books) c.Books = [] { return StationBooks(); };
  if (!c.CountPlaces)
    c.CountPlaces = [](const std::vector<LongInt>& ids, std::vector<LongInt>& counts) {
      // CountSongPlaces also reports presence and owner. The tab needs only counts, so the other
      // results go into locals that are dropped.
      bool present = false, ownerKnown = false;
      Int64 ownerID = 0;
      UnicodeString ownerName;
      CountSongPlaces(ids, counts, present, ownerKnown, ownerID, ownerName);
    };
  if (!c.CanChange)
    c.CanChange = [](const TStationBook& b, UnicodeString& why) { return StationBookCanChange(b, why); };
  if (!c.RenameBook) c.RenameBook = [](Int64 id, const UnicodeString& name) { StationRenameBook(id, name); };
  if (!c.MergeBook) c.MergeBook = [](Int64 from, Int64 to) { StationMergeBook(from, to); };
  if (!c.HideBook) c.HideBook = [](Int64 id) { StationHideBook(id); };
  if (!c.SetSourceOwner) c.SetSourceOwner = [](LongInt id, bool mine) { StationSetSourceOwner(id, mine); };
  if (!c.SignedIn) c.SignedIn = [] { return StationSignedIn(); };
  if (!c.SignedInAs) c.SignedInAs = [](Int64 user) { return StationSignedInAs(user); };
  if (!c.SignInThen) c.SignInThen = [](std::function<void()> then) { StationSignInThen(std::move(then)); };
  if (!c.OwnerChange)
    c.OwnerChange = [](LongInt sourceID, bool& toMine) {
      // The first place with this source ID decides. With no match the answer is false and toMine
      // is left as the caller set it.
      for (const TSongPlace& place : SongPlaces())
        if (place.SourceID == sourceID) return SongPlaceOwnerChange(place, toMine);
      return false;
    };
  if (!c.RemoveSourceHere)
    c.RemoveSourceHere = [](LongInt id, std::function<void()> removed) {
      RemoveSongSourceHere(id, std::move(removed));
    };
  if (!c.SourceHere)
    c.SourceHere = [](LongInt id) {
      // The source found is thrown away; only whether it exists is returned.
      TSongSource source;
      return FindSongSource(id, source);
    };
  if (!c.AddFolder)
    c.AddFolder = [](const UnicodeString& folder, TSongSourceDone done) { AddSongFolder(folder, done); };
  if (!c.SetLibraryFolders)
    c.SetLibraryFolders = [](const UnicodeString& karaoke, const UnicodeString& media) {
      StationSetLibraryFolders(karaoke, media, false, false);
    };
  if (!c.SourcesVersion) c.SourcesVersion = [] { return SongSourcesVersion(); };
  if (!c.AddListener) c.AddListener = [](const TStationListener& l) { StationAddChangeListener(l); };
  if (!c.RemoveListener) c.RemoveListener = [](const TStationListener& l) { StationRemoveChangeListener(l); };
  if (!c.OpenFolder) c.OpenFolder = [](const UnicodeString& folder) { TFileLauncher::Open(folder); };
  if (!c.PickFolder)
    c.PickFolder = [](const UnicodeString& title, const UnicodeString& start, UnicodeString& folder) {
      return lcl::SelectDirectory(title, start, folder);
    };
  if (!c.PickFiles)
    // Several existing files at once, in the order chosen.
    c.PickFiles = [](const UnicodeString& title, const UnicodeString& filter, const UnicodeString& start) {
      TOwned<lcl::TOpenDialog> dialog = NewOwned<lcl::TOpenDialog>();
      dialog->Title = title;
      dialog->Filter = filter;
      dialog->InitialDir = start;
      dialog->AllowMultiSelect = true;
      // Cancelling gives an empty list, which the import methods take as "do nothing".
      return dialog->Execute() ? dialog->Files : std::vector<UnicodeString>();
    };
  if (!c.PickFile)
    c.PickFile = [](const UnicodeString& title, const UnicodeString& filter, const UnicodeString& start) {
      TOwned<lcl::TOpenDialog> dialog = NewOwned<lcl::TOpenDialog>();
      dialog->Title = title;
      dialog->Filter = filter;
      dialog->InitialDir = start;
      // Cancelling gives an empty string, which NoVideoChooseFile tests before it stores anything.
      return dialog->Execute() ? dialog->FileName : UnicodeString();
    };
  if (!c.Download) c.Download = LibraryDownload;
  if (!c.Fetch)
    c.Fetch = [](const UnicodeString& link, const UnicodeString& folder, TImportKind kind) -> UnicodeString {
      if (kind == ikMusicVideo) return GetMusicVideo(link, folder);
      // The format text asks yt-dlp for the best m4a audio first and for the best audio in another
      // container if there is none. That second choice can arrive as .webm, which RunImport
      // renames to .weba.
      if (kind == ikAudio) return GetVideoEx(CleanYTURL(link), u"bestaudio[ext=m4a]/bestaudio", folder);
      return GetKaraokeVideo(link, folder);
    };
  if (!c.Announce)
    c.Announce = [] {
      // The pointer is loaded once, so the null test and the call use the same server. With no
      // server the answer is false and nothing is sent.
      TVideoSyncServer* server = VSync.load();
      if (!server) return false;
      server->SendEventAnnounce();
      return true;
    };
}

}  // namespace zp
