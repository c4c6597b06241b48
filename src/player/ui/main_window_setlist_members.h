// Members of TfrmZUZIzidaVuvid for the setlist queue, the Settings tab and network audio tuning.
// This file is included inside the class body of TfrmZUZIzidaVuvid (main_window.h) and nowhere else; it
// keeps that header short. The bodies are in main_window_setlist.cpp, main_window_setlist_moves.cpp,
// main_window_settings_tab.cpp, main_window_settings_remaster.cpp and main_window_netaudio.cpp.

// An add that takes the params file's name over.
void QueueShit(UnicodeString&& paramsFile, bool noSync);
// The adding steps of QueueShit for each params file in turn, without its refresh and save, taking
// the names over (a playlist load hands its entries on in runs): the rows, the background read of
// their titles and tags, the pointer rule and the comb.
void AddSetlistEntries(std::span<UnicodeString> paramsFiles);

// Playlist files (main_window_playlists.cpp): the setlist's entries as a playlist file holds them (UTF-8,
// a line feed after each), and the count of saves started, by which a load tells that no save came
// between its read and its end.
std::string PlaylistText() const;
// Whether text is byte for byte what PlaylistText gives now.
bool PlaylistTextIs(std::string_view text) const;
Int64 PlaylistSavesStarted = 0;

// The setlist: the running track probes (at most one per params file), the comb's cursor, the row
// re-bind of cloud downloads and the setlist's controls.
std::vector<Tcmd_GetTrackInfo*> QueueLoadCommands;
LongInt CombCursor = 0;
Int64 DownloadRefreshTime = 0;
bool DownloadsActive = false;
TZDEdit* edFilterQueue = nullptr;
TZDImage* Image3 = nullptr;
TZDButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr, *SpeedButton8 = nullptr, *SpeedButton9 = nullptr;
TZDLabel* lblQueueHint = nullptr;
TZDProgressBar* pbLoad = nullptr;
TZDPopupMenu* popQueue = nullptr;
void BuildSetlistDesign();
void UnqueueShit(LongInt index);
void QueueNext_MSG(lcl::TLMessage& message);
void MoveQueueUp_MSG(lcl::TLMessage& message);
void MoveQueueDown_MSG(lcl::TLMessage& message);
Tcmd_GetTrackInfo* StartQueueLoadCommand(const UnicodeString& paramsFile);
bool HasQueueLoadCommand(const UnicodeString& paramsFile) const;
bool FinishQueueLoadCommand(Tcmd_GetTrackInfo* cmd);
bool FinishQueueLoadCommands();
// Destruction: the running probes are waited for and freed.
void FreeQueueLoadCommands();
LongInt GetUnloadedQueueCount() const;
void CombQueue();
void CombQueue(TVirtualListItem* previous, TVirtualListItem* item);
void FilterQueue(const UnicodeString& filter);
void QueueItemMakeVisible(TVirtualListItem* item);
void CriticalMessage(const UnicodeString& text);
void SpeedButton1Click(TObject*);
void SpeedButton2Click(TObject*);
void SpeedButton8Click(TObject*);
void SpeedButton9Click(TObject*);
// A "Move to ..." entry of the setlist's menu: slot 1 ("Move to next") to 5 ("Move to 5th").
void MoveQueueToSlotClick(LongInt slot);
void IntermissionQueueKeyDown(TObject*, Word& key, TZDShiftState shift);
void edFilterQueueKeyUp(TObject*, Word& key, TZDShiftState shift);
void edFilterQueueKeyPress(TObject*, WideChar& key);
void Image3Click(TObject*);
void lvvFilesKeyPress(TObject*, WideChar& key);
// The setlist's details read: an add shows its row at once under the file name; the params files of
// the rows added since the last read are read in the background (title, tags, the add's log line)
// and their rows filled on the GUI thread when the read ends (main_window_setlist.cpp).
struct TSetlistDetailsWanted {
  std::vector<TVirtualListItem*> Items;
  // The rows' paths one after another in one text, so that an add copies its path without an
  // allocation of its own; path i ends at PathEnds[i].
  UnicodeString PathText;
  std::vector<size_t> PathEnds;
  // Room for n more rows (the paths' text grows as it goes), at least doubling what there is.
  void Reserve(size_t n) {
    if (Items.capacity() >= Items.size() + n) return;
    const size_t room = std::max(Items.size() + n, 2 * Items.capacity());
    Items.reserve(room);
    PathEnds.reserve(room);
  }
  void Add(TVirtualListItem* item, UnicodeStringView path) {
    Items.push_back(item);
    PathText.append(path);
    PathEnds.push_back(PathText.size());
  }
  UnicodeStringView Path(size_t i) const {
    const size_t from = i == 0 ? 0 : PathEnds[i - 1];
    return UnicodeStringView(PathText).substr(from, PathEnds[i] - from);
  }
};
struct TSetlistDetailsRead {
  TSetlistDetailsWanted Wanted;
  std::vector<UnicodeString> Titles, Tags;
};
TSetlistDetailsWanted SetlistDetailsWanted;
// The most rows whose room a finished read hands back to the next adds.
static constexpr size_t KeptSetlistDetailsRoom = 8192;
bool SetlistDetailsReading = false, SetlistDetailsStartQueued = false;
// Set by a playlist load, whose re-bind leaves out the intermission list: the next fill re-binds in
// full even when no row changed. Any rebuild of the list clears it.
bool IntermissionAfterDetails = false;
// SyncQueue's first part: the light-show copy of the captions and the default playlist button.
void SyncQueueCopy();
// True while rows wait for their details (not read yet, or read and not applied yet).
bool SetlistDetailsPending() const {
  return SetlistDetailsReading || !SetlistDetailsWanted.Items.empty();
}
void StartSetlistDetailsRead();
// The background step: every wanted params file read, each add's log line written.
static void ReadSetlistDetails(TSetlistDetailsRead& read);
// The finishing step: the rows still in the setlist get their titles and tags, then the re-bind.
void FillSetlistDetails(const TSetlistDetailsRead& read);
// The library popup's "Use High Res &Hue File": turns the check mark over, stores it in the selected
// library file's params ("UseHighResHueFile") and deletes its hue file, which the next build makes anew
// (main_window_visualizer.cpp).
void MenuUseHighResHueFileClick(TObject* sender);
// The Settings tab: sound output, latency, network audio, remaster, stems, cache and the views.
bool Updating = false;
std::vector<UnicodeString> AudioOutputValues;
lcl::TTimer* LatencyTimer = nullptr;
UnicodeString TrackRemasterKey;
LongInt TrackRemasterDeck = -1;
TZDPanel *panSettingsAudio = nullptr, *panSettingsShow = nullptr, *panSettingsTuning = nullptr,
         *panStemPython = nullptr, *panStemServer = nullptr;
TZDComboBox *cbAudioOutput = nullptr, *cbRemaster = nullptr, *cbStemBackend = nullptr,
            *cbTrackRemaster = nullptr, *cbRenderer = nullptr;
TZDSpinEdit *edOutputLatency = nullptr, *edNetAudioLatency = nullptr, *edCacheLimitGB = nullptr,
            *edCloudSyncThreads = nullptr;
TZDCheckBox* cbNetworkAudio = nullptr;
TZDLabel *lblRemasterStatus = nullptr, *lblTechFile = nullptr;
TZDEdit *edStemPython = nullptr, *edStemServer = nullptr;
TZDButton *btnTrimCache = nullptr, *btnTechClear = nullptr;
lcl::TMenuItem* TechFromLibrary1 = nullptr;
void BuildSettingsTabDesign();
void FillAudioOutputs();
void cbAudioOutputChange(TObject*);
void edOutputLatencyChange(TObject*);
void LatencyTimerTimer(TObject*);
void cbNetworkAudioChange(TObject*);
void edNetAudioLatencyChange(TObject*);
void cbRemasterChange(TObject*);
void cbTrackRemasterChange(TObject*);
// The remaster status line: the decks' remaster states, the mix-out level of a linear peak in dB
// ("-inf" for silence) and the number of network listeners.
static UnicodeString RemasterStatusLine(TzpDecks& decks, double peak, NativeInt listeners);
void LoadStemSettings();
void SyncStemRows();
void cbStemBackendChange(TObject*);
// The renderer of the windows: the choice in force, and a new one (saved as the setting "renderer").
void LoadRendererSetting();
void cbRendererChange(TObject*);
void edStemPythonChange(TObject*);
void edStemServerChange(TObject*);
void edCacheLimitGBChange(TObject*);
void btnTrimCacheClick(TObject*);
void edCloudSyncThreadsChange(TObject*);
void cbActiveDeckOnlyChange(TObject*);
void cbAdvancedControlsChange(TObject*);
void rgTimeSourceChange(TObject*);
void TechFromLibraryClick(TObject*);
void btnTechClearClick(TObject*);
// Network audio tuning: the eight boxes of the Settings tab and the remote queue request.
bool UDPTuningDirty = false;
TZDEdit *edUDPBufferSize = nullptr, *edUDPTargetLag = nullptr, *edUDPSmoothingUnlocked = nullptr,
        *edUDPSmoothingLocked = nullptr, *edUDPCoarseAdjust = nullptr, *edUDPFineAdjust = nullptr,
        *edUDPLockMArgin = nullptr, *edUDPUnlockMargin = nullptr;
std::array<TZDEdit*, 8> UDPTuningBoxes() const {
  return {edUDPBufferSize,   edUDPTargetLag,  edUDPSmoothingUnlocked, edUDPSmoothingLocked,
          edUDPCoarseAdjust, edUDPFineAdjust, edUDPLockMArgin,        edUDPUnlockMargin};
}
void BuildNetAudioTuningDesign();
void LoadUDPTuning();
void edUDPChange(TObject*);
void edUDPEnterKey(TObject*);
void edUDPFocusChanged(TObject* sender);
void SaveUDPSettings();
void Remote_MSG(lcl::TLMessage& message);
