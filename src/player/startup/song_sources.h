// The song sources dialog: the places on this computer that karaoke songs come from (this computer's
// karaoke folder first, then added folders and USB drives), with their song counts, whose they are and
// whether they are there. The user adds a folder or drive, removes a source from this computer (its files
// stay), and makes a source their own or lets everyone who uses the computer use it. At most one dialog
// exists. The song catalogue and the station are reached through hooks that the program installs.
#pragma once
#include <functional>
#include <vector>

#include "data/backend/tarn_station.h"
#include "gui/controls/buttons.h"
#include "gui/controls/list_box.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/form_app_base.h"
#include "library/sources/song_places.h"

namespace zp {

struct TSongPlaceCounts {
  std::vector<Int64> Counts;  // by position of the asked ids
  bool KaraokeFolderPresent = false;
  bool OwnerKnown = false;
  Int64 OwnerID = 0;
  UnicodeString OwnerName;
};

// What the dialog asks of the song catalogue and the station. Members may be empty.
struct TSongSourcesHooks {
  std::function<std::vector<TSongPlace>()> SongPlaces;
  std::function<LongInt()> SongSourcesVersion;
  // The catalogue's load stage, -1 without a catalogue.
  std::function<LongInt()> CatalogueState;
  std::function<bool()> SongSourceScansWaiting;
  std::function<bool(Int64 sourceID)> SongSourceScanWaiting;
  // Background thread.
  std::function<TSongPlaceCounts(const std::vector<Int64>& ids)> CountSongPlaces;
  // Whether the owner of place may change, and in which direction (makeMine).
  std::function<bool(const TSongPlace& place, bool& makeMine)> SongPlaceOwnerChange;
  // Start the work and call back on the GUI thread: done(true) on success, else done(false) with the
  // reason for the user (empty when the user cancelled the add).
  std::function<void(const UnicodeString& folder,
                     std::function<void(bool ok, const UnicodeString& message)> done)>
      AddSongFolder;
  std::function<void(Int64 sourceID, std::function<void()> removed)> RemoveSongSourceHere;
  // Background thread; raises EStation with a message for the user.
  std::function<void(Int64 sourceID, bool makeMine)> StationSetSourceOwner;
  std::function<bool()> SignedIn;
  std::function<bool(Int64 userID)> SignedInAs;
  std::function<void(std::function<void()> then)> SignInThen;
  std::function<Int64(std::function<void()>)> AddChangeListener;
  std::function<void(Int64)> RemoveChangeListener;
};
void SetSongSourcesHooks(TSongSourcesHooks hooks);
TSongSourcesHooks SongSourcesHooks();

// The row texts.
UnicodeString PlaceName(const TSongPlace& p);
bool NoFolder(const TSongPlace& p);
UnicodeString WhereText(const TSongPlace& p);
UnicodeString WhoseText(const TSongPlace& p);
UnicodeString StateText(const TSongPlace& p);
UnicodeString SongsText(const TSongPlace& p);

class TfrmSongSources : public lcl::TfrmVUR2Oduz {
  ZP_CLASS(TfrmSongSources, lcl::TfrmVUR2Oduz)
 public:
  static TfrmSongSources* CreateIt();
  void BeginDetach() override;

  void LoadRows();
  void CountSongs();
  void RefreshTimer();
  void UpdateButtons();
  void SayWhatTheRowIs();
  void SelectionChange(bool byUser);
  void AddClick();
  void RemoveClick();
  void OwnerClick();
  void SetStatus(const UnicodeString& text, bool isError);
  bool SelectedRow(TSongPlace& place) const;
  const std::vector<TSongPlace>& Places() const { return FPlaces; }
  bool Busy() const { return FBusy; }
  LongInt CountsShown() const { return FCountsShown; }

  TZDPanel *pnlButtons = nullptr, *pnlBody = nullptr;
  TZDButton *btnOwner = nullptr, *btnRemove = nullptr, *btnClose = nullptr, *btnAdd = nullptr;
  TZDLabel *lblTitle = nullptr, *lblText = nullptr, *lblStatus = nullptr;
  TZDListBox* lbSources = nullptr;
  lcl::TTimer* tmRefresh = nullptr;

 protected:
  void DoCreate() override;
  void DoShow() override;

 private:
  std::vector<TSongPlace> FPlaces;
  LongInt FSeenVersion = 0, FSeenStage = -2;
  bool FSeenScans = false;
  LongInt FCountSerial = 0, FCountsShown = 0;
  bool FBusy = false;
  Int64 FLocalOwnerID = 0;
  UnicodeString FLocalOwnerName;
  bool FLocalPresent = true;
  Int64 FListener = 0;
  bool FHasListener = false;
  bool FLoading = false;
};

// Opens the one dialog (non-modal) or brings it to the front.
void ShowSongSources();
TfrmSongSources* GSongSourcesForm();

}  // namespace zp
