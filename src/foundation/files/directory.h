// TDirectory: the listing of one folder. It enumerates the entries that match a file spec into a list of
// files and a list of sub-folders, optionally sorted by name, optionally in the background on the
// "DirCommands" processor (dir_commands.h). Records are shared: a refresh builds new lists and never
// frees a record that a reader still holds.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/files/file_information.h"
#include "foundation/files/files_detail.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/small_types.h"
#include "foundation/objects/shared_object.h"

namespace zp {

class TDirCommand;

using TFileInfoPtr = std::shared_ptr<TFileInformation>;
using TFileInfoList = std::vector<TFileInfoPtr>;
using TFileInfoComparison = std::function<int(const TFileInformation*, const TFileInformation*)>;

// The directory bit of the attribute word.
constexpr LongInt DirAttr = 16;

class TDirectory : public TSharedObject {
  ZP_CLASS(TDirectory, TSharedObject)
 public:
  // Lists at once on the calling thread; a failure of that first listing sets RefreshFailed and is not
  // raised. The asynchronous request is not applied (see SetAsync).
  TDirectory(const UnicodeString& path, const UnicodeString& fileSpec, LongInt attributes = 0,
             LongInt attributeMask = 0, bool asyncRequest = false, bool sorted = false,
             bool withSubdirs = false, LongInt folderAttributes = DirAttr,
             LongInt folderAttributeMask = DirAttr);
  ~TDirectory() override;
  // Stops a background refresh early, waits until none runs and hands the last refresh command to the
  // garbage processor.
  void BeginDetach() override;

  static IPtr<IHolder<TDirectory>> CreateH(const UnicodeString& path, const UnicodeString& fileSpec,
                                           LongInt attributes = 0, LongInt attributeMask = 0,
                                           bool asyncRequest = false, bool sorted = false,
                                           bool withSubdirs = false, LongInt folderAttributes = DirAttr,
                                           LongInt folderAttributeMask = DirAttr);
  // An empty listing that its creator fills (a listing received from a peer).
  static TDirectory* CreateFromRemote();
  void AddFileInfo(TFileInfoPtr info);
  void AddFolderInfo(TFileInfoPtr info);

  // Fields.
  std::atomic<bool> FilterFolders{false};
  LongInt Attributes = 0;
  TFileInfoList Files;
  TFileInfoList Folders;
  std::vector<TOwned<TDirectory>> Subdirs;
  bool Async = false;
  // Background refreshes started and not yet ended (a superseded one may still be winding down); the
  // listing is refreshing while this is above 0.
  std::atomic<LongInt> Refreshing{0};
  UnicodeString FileSpec;
  UnicodeString Path;
  // The running or last background refresh command (freed through the garbage processor).
  TDirCommand* Thr = nullptr;
  LongInt FileIndex = 0, FolderIndex = 0;
  LongInt LastFoundIndex = 0;
  bool RefreshFailed = false;
  bool Sorted = false;
  bool WithSubdirs = false;
  LongInt FolderAttributes = DirAttr, FolderAttributeMask = DirAttr;
  TVolatileProgression FileProgress, FolderProgress;
  LongInt AttributeMask = 0;

  LongInt GetAttributes();
  void SetAttributes(LongInt v);
  bool GetAsync();
  // Applies to the next Refresh.
  void SetAsync(bool v);
  bool GetRefreshing() const { return Refreshing.load() > 0; }
  // A background refresh begins (true) or ends (false). Refreshes may overlap while a superseded one
  // winds down, so each begin counts and each end takes one back.
  void SetRefreshing(bool b) {
    if (b)
      Refreshing.fetch_add(1);
    else
      Refreshing.fetch_sub(1);
  }
  TDirCommand* GetThr();
  void SetThr(TDirCommand* v);
  UnicodeString GetPath();
  void SetPath(const UnicodeString& v);
  UnicodeString GetFileSpec();
  void SetFileSpec(const UnicodeString& v);
  bool GetFilterFolders() const { return FilterFolders; }
  void SetFilterFolders(bool v);

  TFileInfoPtr GetFile(LongInt index);
  TFileInfoPtr GetFolder(LongInt index);
  LongInt GetFileCount();
  LongInt GetFolderCount();
  LongInt IndexOfByName(const UnicodeString& name);
  LongInt IndexOfFolderByName(const UnicodeString& name);
  bool HasFile(const UnicodeString& name) { return IndexOfByName(name) != -1; }
  bool HasFolder(const UnicodeString& name) { return IndexOfFolderByName(name) != -1; }
  void ResetIndex();
  bool GetNextFile(TFileInfoPtr& info);
  bool GetNextFolder(TFileInfoPtr& info);

  std::vector<UnicodeString> ToArray(bool files, bool folders, bool recurse);
  // Copies of the records (sorted by full name), each passed to callback when one is given.
  TFileInfoList ToFileList(bool files, bool folders, bool recurse,
                           const std::function<void(TFileInformation*)>& callback = nullptr);

  void SortByCustom(const TFileInfoComparison& comparison);
  void SortByDate();
  void SortBySizeDesc();

  // Lists again. With Async set it returns at once: a TDirCommand lists on DirCommands, readers that
  // need the whole result wait for it, and the cursors follow an unsorted listing as entries arrive. A
  // refresh started while another runs supersedes it: the older one stops at its next entry. Not called
  // while holding the listing's lock (a synchronous refresh waits for a background pass that needs it).
  void Refresh();
  void RefreshFiles();
  void RefreshFolders();
  void SyncSubdirs();
  void ClearSubdirs();
  [[noreturn]] TDirectory* GetSubdir(LongInt index);
  UnicodeString GetParentFolder();
  // Hands the refresh command in Thr to a garbage command, which waits for it and frees it.
  void DetachThread();
  static void EmptyList(TFileInfoList& list) { list.clear(); }

 private:
  friend class TDirCommand;
  TDirectory() = default;
  LongInt GetFileCountNoWait();
  LongInt GetFolderCountNoWait();
  void ToFileListInto(TFileInfoList& out, bool files, bool folders, bool recurse,
                      const std::function<void(TFileInformation*)>& callback,
                      files_detail::TWalkGuard& guard);
  void WithSubdirsGuarded(files_detail::TWalkGuard& guard);
  void FillList(TVolatileProgression& progress, const UnicodeString& spec, LongInt attributes, LongInt mask,
                TFileInfoList& target, bool folderPass, Int64 generation);
  void RefreshFilesOf(Int64 generation);
  void RefreshFoldersOf(Int64 generation);
  // The two passes of a background refresh; nothing when a newer refresh superseded it.
  void RunBackgroundRefresh(TDirCommand* command, Int64 generation);
  void WaitWhileRefreshing() const;

  // Serialises the passes of refreshes (taken before the listing's lock). Each Refresh, and freeing the
  // listing, takes a new generation; a pass of an older generation stops at its next entry.
  std::recursive_mutex FRefreshLock;
  std::atomic<Int64> FGeneration{0};
};

int FileNameComparison(const TFileInformation* a, const TFileInformation* b);
int FileNameHexComparison(const TFileInformation* a, const TFileInformation* b);
int FileNameDateComparison(const TFileInformation* a, const TFileInformation* b);
int FileSizeComparisonDesc(const TFileInformation* a, const TFileInformation* b);
// True when every record's name part is 1 to 16 hexadecimal digits (and for an empty list).
bool IsAllHex(const TFileInfoList& list);

}  // namespace zp
