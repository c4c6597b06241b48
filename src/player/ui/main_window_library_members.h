// Members of TfrmZUZIzidaVuvid for the library side: the song library list, the cloud status, refresh and
// pushing, the library file operations, the URL downloads, the song scans and the Library tab's hooks.
// This file is included inside the class body of TfrmZUZIzidaVuvid (main_window.h) and nowhere else; it
// keeps that header short. The bodies are in main_window_library_list.cpp, main_window_cloud_status.cpp,
// main_window_library_files.cpp and main_window_url_download.cpp.
//
// Declared in main_window.h already and built by those files: GetFiles, UpdateCloudSyncStatus,
// SyncCloudLibrariesInBackground, ShowLibraryTab, RefreshWorkObserver, CombKaraoke, CombFiles,
// StartCloudAvailabilityCheck, LibraryRowFile, LibraryFileDblClick, GUI_DoURLDownload,
// LW_GetFileAssociations.

// ---- the song library list (vlvFiles) ----
// The row data one comb read gives for a params file.
struct TTrackRowData {
  UnicodeString FileName, Status, ScriptSize, Normalize, GainDB, SetNo, Tags;
};
// The library's files, item i describing row i of vlvFiles (also while rows are hidden by the filter).
std::shared_ptr<TFileInfoList> LibraryFiles = std::make_shared<TFileInfoList>();
LongInt LibraryGeneration = 0;
bool CombBusy = false;
LongInt KaraokeCombIndex = 0;
// Rebuilds the list in the background, then runs after (may be empty) on the GUI thread; with
// checkAvailability the cloud video availability check starts first.
void GetFilesAfter(std::function<void()> after, bool checkAvailability);
// Row data of the params files of folder (background): files and names in display order.
static void BuildParamsFileList(const UnicodeString& folder, TFileInfoList& files,
                                std::vector<UnicodeString>& names);
void ApplyParamsFileList(TVirtualListView* model, TFileInfoList& files,
                         const std::vector<UnicodeString>& names, TFileInfoList& kept);
static TTrackRowData ReadTrackRow(const UnicodeString& paramsFile);
static void ApplyTrackRow(TVirtualListItem* item, const TTrackRowData& row);
bool SyncTrackListSubItems(TVirtualListItem* item);
// Sub-item 6 (the row's full params path) when present, else the caption.
static UnicodeString LibraryRowParamsFile(const TVirtualListItem* item);
UnicodeString GetSelectedFileNameFromDJCatalogue();
void FilterVJFiles(const UnicodeString& text);
void VLVSyncFiles();
void LibraryRegionChange(TObject* sender);
void edDJSearchKeyUp(TObject* sender, Word& key);
void edDJSearchKeyPress(TObject* sender, WideChar& key);

// ---- cloud status, refresh and pushing ----
TZDButton* btnRefreshCloud = nullptr;
TZDProgressBar *pbCloudAvailability = nullptr, *pbCloudRead = nullptr;
TZDLabel *lblCloudAvailability = nullptr, *lblCloudRead = nullptr, *lblCloudSync = nullptr;
bool CloudRefreshRunning = false, CloudRefreshStarted = false, CloudVideosDone = false, CloudSyncDone = false,
     CloudRefreshForced = false;
Int64 CloudRefreshUser = 0;
UnicodeString CloudRefreshError, CloudRefreshStage;
LongInt LastCloudCount = -1;
Int64 LastCloudCountTicker = 0;
// The short status text; the window title shows it.
UnicodeString CloudStatusText;
// The refresh's managed thread and its stop request; StopCloudRefresh asks it to stop and waits for it
// (the window's destruction calls it).
TManagedThread* CloudRefreshThread = nullptr;
std::shared_ptr<TCloudRefreshRun> CloudRefresh;
void StopCloudRefresh();
// The controls and events of the library side (FormCreate calls it after the list models).
void BuildLibrarySideDesign();
// Places the setlist, the library region and the cloud controls inside the intermission tab's size.
void LayoutIntermissionTab();
void LWPushToCloud(bool pushCatalogue);
void mnuPushToCloudClick(TObject* sender);
void btnRefreshCloudClick(TObject* sender);
void lblCloudSyncClick(TObject* sender);
void PushMySongList1Click(TObject* sender);
void btnPushToCloudClick(TObject* sender);
void ReloadCloudVideos();
void CloudStageWaitingForIndex();
void CloudStageMerging();
void PublishCloudKaraoke(LongInt merged, LongInt privateEntries);
void FinishCloudRefresh();
// The Library tab panel's calls, filled by whoever makes the panel (empty: no panel).
std::function<void()> LibraryPanelShown;
std::function<void(const UnicodeString& sync, const UnicodeString& read, const UnicodeString& availability,
                   double readPct, double availabilityPct)>
    LibraryPanelSetCloudStatus;

// ---- library file operations ----
// The library popup's items as a menu tree (popfiles) and the flat pop-up that shows it on flvFiles.
lcl::TMenuItem *popfiles = nullptr, *menuUseAlternateAudioExtraction = nullptr, *UseHighResHueFile1 = nullptr;
TZDPopupMenu* popfilesView = nullptr;
void FullShow1Click(TObject* sender);
void popfilesPopup(TObject* sender);
void EditTags1Click(TObject* sender);
void N01Click(TObject* sender);
void N0DontPlay1Click(TObject* sender);
void Rename1Click(TObject* sender);
void Bad1Click(TObject* sender);
void BasicShow1Click(TObject* sender);
void Untouched1Click(TObject* sender);
void SetFileStatus(const UnicodeString& status);
static void SetFileStatus(const UnicodeString& file, const UnicodeString& status);
void MarkasPlayed1Click(TObject* sender);
void MarkasUnplayed1Click(TObject* sender);
void DeclareErrorFileswillberebuiltonnextload1Click(TObject* sender);
void menuUseAlternateAudioExtractionClick(TObject* sender);
void CleanAudio1Click(TObject* sender);
static void CleanExtractedAudio(const UnicodeString& file);
void mpeg2Click(TObject* sender);
// Marks one "Choose Video" item for the selected track as the pop-up takes its items.
void mpeg2DrawItem(TObject* sender);
void misfile2Click(TObject* sender);
void Original1Click(TObject* sender);
void Export1Click(TObject* sender);
void btnSaveDeetsToCSVClick(TObject* sender);
void DeleteVideoAndRelated();

// ---- URL download, song scans and the Library tab hooks ----
void AddYT1Click(TObject* sender);
void btnAddYTClick(TObject* sender);
// Asks for a link and, when it is a web link, downloads it in the lane "AddYT" (from the tab's button or
// the library menu), then runs finish on the GUI thread.
void AskLinkAndAddYT(bool fromButton, std::function<void()> finish);
void btnScanKaraokeClick(TObject* sender);
void ScanSongSources(const std::vector<LongInt>& ids);
void btnResetBookDataClick(TObject* sender);
// The one-second timer's library steps (the push after a scan, the queued song-source rescans).
void LibrarySecond();
// The Debug tab's background-work list (columns "Lane", "Status", "Class"; may be missing).
TZDListView* lvLazywork = nullptr;
// The tab page "Library" of tabControlMain (set by whoever makes the Library tab; may stay nullptr).
TZDTabPage* LibraryPage = nullptr;
// The Library tab page is shown.
void TabLibraryShow(TObject* sender);
// Sets the station's relaunch request and closes the window (cleared again when the close is refused).
void LibraryRestart();
// The program's relaunch request (filled by the program; empty: no relaunch is asked for).
std::function<void(bool requested)> SetRelaunchRequested;
// Same as "Refresh cloud libraries".
void LibrarySyncNow();
// LWPushToCloud(true).
void LibraryPushNow();
// -2 rebuilds the library list; 0 or below scans all karaoke; above 0 queues a rescan of that source.
void LibraryScan(LongInt sourceID);
void Fastmayaffectperformanceofotherareas1Click(TObject* sender);
void SVNCommit1Click(TObject* sender);
void BeginSvnCommit();
void BeginSvnUpdate();
TriBool TryEndSvnCommand();
