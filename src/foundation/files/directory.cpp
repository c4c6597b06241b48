/*
 * Reads a directory's files and folders into two lists, on the caller's thread or through a
 * background TDirCommand. Each Refresh takes a new number from FGeneration, and a pass that sees a
 * newer number gives up, so the latest refresh decides the contents. FRefreshLock admits one
 * refresh at a time; the object lock covers the short moments when a list is changed or read.
 * Counts and name searches wait for background work to end, while GetNextFile can hand out records
 * of an unsorted listing as they arrive. Optional child listings share one guard against link
 * cycles.
 */
#include "foundation/files/directory.h"

#include <algorithm>

#include "foundation/commands/commands_system.h"
#include "foundation/files/dir_commands.h"
#include "foundation/files/file_find.h"
#include "foundation/files/files_detail.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"

namespace zp {

using namespace files_detail;

namespace {

bool IsHexName(const UnicodeString& s) {
  // Sixteen hex digits are the most that 64 bits hold. An empty name part is not hex, so one such
  // record switches the whole list to the text sort.
  if (s.empty() || s.size() > 16) return false;
  for (char16_t c : s)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
  return true;
}

Int64 HexValue(const UnicodeString& s) {
  // The leading dollar sign makes StrToInt64 read hexadecimal: "1F" gives 31.
  return StrToInt64(u"$" + s);
}

template <class T>
int Sign(T a, T b) {
  // Compares instead of subtracting, because the difference of two 64-bit sizes may not fit in an
  // int.
  return a < b ? -1 : (a > b ? 1 : 0);
}

void SortList(TFileInfoList& list, const TFileInfoComparison& cmp) {
  std::sort(list.begin(), list.end(),
            [&](const TFileInfoPtr& a, const TFileInfoPtr& b) { return cmp(a.get(), b.get()) < 0; });
}

// The name sorts of a pass, with each record's key worked out once.
void SortByName(TFileInfoList& list) {
  // One name that is not hex decides for the whole list. The names 9, 10 and 1F sort by value as
  // 9, 10, 1F (9, 16, 31), while the text sort would give 10, 1F, 9.
  const bool hex = IsAllHex(list);
  struct TKeyed {
    UnicodeString Name;
    Int64 Value;
    TFileInfoPtr Rec;
  };
  std::vector<TKeyed> keyed;
  keyed.reserve(list.size());
  for (auto& r : list) {
    // Braced initialisers are evaluated from left to right, so the name is read before r is moved
    // from. After this line the record is reachable only through k.Rec.
    TKeyed k{r->GetName(), 0, std::move(r)};
    if (hex) k.Value = HexValue(k.Rec->GetNamePart());
    keyed.push_back(std::move(k));
  }
  if (hex)
    std::sort(keyed.begin(), keyed.end(), [](const TKeyed& a, const TKeyed& b) { return a.Value < b.Value; });
  else
    std::sort(keyed.begin(), keyed.end(),
              [](const TKeyed& a, const TKeyed& b) { return CompareText(a.Name, b.Name) < 0; });
  // The loop above left empty pointers in the list; this gives every slot a record again.
  for (size_t i = 0; i < keyed.size(); ++i) list[i] = std::move(keyed[i].Rec);
}

}  // namespace

int FileNameComparison(const TFileInformation* a, const TFileInformation* b) {
  // A null record sorts before a real one. Two nulls give 1 either way round, which SortList
  // treats as equal because it asks only for a negative result.
  if (!b) return 1;
  if (!a) return -1;
  return CompareText(a->GetName(), b->GetName());
}

int FileNameHexComparison(const TFileInformation* a, const TFileInformation* b) {
  if (!b) return 1;
  if (!a) return -1;
  return Sign(HexValue(a->GetNamePart()), HexValue(b->GetNamePart()));
}

int FileNameDateComparison(const TFileInformation* a, const TFileInformation* b) {
  if (!b) return 1;
  if (!a) return -1;
  return Sign(a->GetDate(), b->GetDate());
}

int FileSizeComparisonDesc(const TFileInformation* a, const TFileInformation* b) {
  if (!b) return 1;
  if (!a) return -1;
  // The operands are swapped to put the largest first: with a of 10 bytes and b of 500, the result
  // is 1 and a goes after b.
  return Sign(b->GetSize(), a->GetSize());
}

bool IsAllHex(const TFileInfoList& list) {
  return std::all_of(list.begin(), list.end(),
                     [](const TFileInfoPtr& r) { return IsHexName(r->GetNamePart()); });
}

TDirectory::TDirectory(const UnicodeString& path, const UnicodeString& fileSpec, LongInt attributes,
                       LongInt attributeMask, bool, bool sorted, bool withSubdirs, LongInt folderAttributes,
                       LongInt folderAttributeMask)
    : Attributes(attributes),
      FileSpec(fileSpec),
      Path(path),
      Sorted(sorted),
      WithSubdirs(withSubdirs),
      FolderAttributes(folderAttributes),
      FolderAttributeMask(folderAttributeMask),
      AttributeMask(attributeMask) {
  // A failure of the first listing does not fail the construction. The object stays usable with
  // whatever was read, and SyncSubdirs can go on past a folder that cannot be listed.
  try {
    Refresh();
  } catch (...) {
    RefreshFailed = true;
  }
}

TDirectory::~TDirectory() {
  Folders.clear();
  Files.clear();
  Subdirs.clear();
}

void TDirectory::BeginDetach() {
  // A refresh still running stops at its next entry; its records would be thrown away anyway.
  FGeneration.fetch_add(1);
  // Has to come before the rest of the teardown, since a running command still uses this object's
  // lists and locks until it leaves the Refreshing count.
  WaitWhileRefreshing();
  DetachThread();
  inherited::BeginDetach();
}

IPtr<IHolder<TDirectory>> TDirectory::CreateH(const UnicodeString& path, const UnicodeString& fileSpec,
                                              LongInt attributes, LongInt attributeMask, bool asyncRequest,
                                              bool sorted, bool withSubdirs, LongInt folderAttributes,
                                              LongInt folderAttributeMask) {
  return MakeHolder(New<TDirectory>(path, fileSpec, attributes, attributeMask, asyncRequest, sorted,
                                    withSubdirs, folderAttributes, folderAttributeMask));
}

TDirectory* TDirectory::CreateFromRemote() {
  auto* d = new TDirectory();
  d->Init();
  return d;
}

void TDirectory::AddFileInfo(TFileInfoPtr info) {
  TObjectLockGuard g(this);
  Files.push_back(std::move(info));
}

void TDirectory::AddFolderInfo(TFileInfoPtr info) {
  TObjectLockGuard g(this);
  Folders.push_back(std::move(info));
}

// Call it without holding the object lock: the refresh needs that lock to merge its records, so
// waiting with it held would never end. That is why callers here lock only afterwards.
void TDirectory::WaitWhileRefreshing() const {
  while (GetRefreshing()) SleepEx(1, false);
}

LongInt TDirectory::GetAttributes() {
  TObjectLockGuard g(this);
  return Attributes;
}
void TDirectory::SetAttributes(LongInt v) {
  TObjectLockGuard g(this);
  Attributes = v;
}
bool TDirectory::GetAsync() {
  TObjectLockGuard g(this);
  return Async;
}
void TDirectory::SetAsync(bool v) {
  TObjectLockGuard g(this);
  Async = v;
}
TDirCommand* TDirectory::GetThr() {
  TObjectLockGuard g(this);
  return Thr;
}
void TDirectory::SetThr(TDirCommand* v) {
  TObjectLockGuard g(this);
  Thr = v;
}
UnicodeString TDirectory::GetPath() {
  TObjectLockGuard g(this);
  return Slash(Path);
}
void TDirectory::SetPath(const UnicodeString& v) {
  TObjectLockGuard g(this);
  Path = v;
}
UnicodeString TDirectory::GetFileSpec() {
  TObjectLockGuard g(this);
  return FileSpec;
}
void TDirectory::SetFileSpec(const UnicodeString& v) {
  TObjectLockGuard g(this);
  FileSpec = v;
}

void TDirectory::SetFilterFolders(bool v) {
  // The wait comes before both locks, and the refresh lock before the object lock, the same order
  // as in a refresh; the reverse order could deadlock with one.
  WaitWhileRefreshing();
  std::lock_guard r(FRefreshLock);
  TObjectLockGuard g(this);
  FilterFolders = v;
  // Relists the folders at once on the caller's thread and leaves the files alone. It reuses the
  // current number, so it supersedes nothing but stops if a newer refresh begins.
  RefreshFoldersOf(FGeneration.load());
}

// Does not wait for a running refresh, so the valid range can change between calls. The returned
// pointer shares ownership, which keeps the record alive after the list is cleared.
TFileInfoPtr TDirectory::GetFile(LongInt index) {
  TObjectLockGuard g(this);
  if (index < 0 || index >= static_cast<LongInt>(Files.size()))
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return Files[static_cast<size_t>(index)];
}

TFileInfoPtr TDirectory::GetFolder(LongInt index) {
  TObjectLockGuard g(this);
  if (index < 0 || index >= static_cast<LongInt>(Folders.size()))
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return Folders[static_cast<size_t>(index)];
}

LongInt TDirectory::GetFileCount() {
  WaitWhileRefreshing();
  TObjectLockGuard g(this);
  return static_cast<LongInt>(Files.size());
}

LongInt TDirectory::GetFolderCount() {
  WaitWhileRefreshing();
  TObjectLockGuard g(this);
  return static_cast<LongInt>(Folders.size());
}

LongInt TDirectory::IndexOfByName(const UnicodeString& name) {
  WaitWhileRefreshing();
  TObjectLockGuard g(this);
  const LongInt n = static_cast<LongInt>(Files.size());
  // Starts at the last hit and then wraps round, so lookups in list order are short. With the last
  // hit at 5 of 8 records it tries 5 to 7, then 0 to 4; if the list has shrunk below the last hit,
  // only the second loop runs.
  for (LongInt i = LastFoundIndex; i < n; ++i)
    if (SameText(Files[static_cast<size_t>(i)]->GetName(), name)) return LastFoundIndex = i;
  for (LongInt i = 0; i < std::min(LastFoundIndex, n); ++i)
    if (SameText(Files[static_cast<size_t>(i)]->GetName(), name)) return LastFoundIndex = i;
  return -1;
}

LongInt TDirectory::IndexOfFolderByName(const UnicodeString& name) {
  WaitWhileRefreshing();
  TObjectLockGuard g(this);
  const UnicodeString up = UpperCase(name);
  for (size_t i = 0; i < Folders.size(); ++i)
    if (UpperCase(Folders[i]->GetName()) == up) return static_cast<LongInt>(i);
  return -1;
}

void TDirectory::ResetIndex() {
  FileIndex = 0;
  FolderIndex = 0;
}

// A sorted listing is handed out only after its refresh has ended, because the sort moves records.
// An unsorted one waits just until the record at the cursor has arrived, or until the refresh ends
// without it. False means that the cursor is past the last record.
bool TDirectory::GetNextFile(TFileInfoPtr& info) {
  info.reset();
  while (GetRefreshing() && Sorted) SleepEx(1, false);
  while (GetRefreshing() && GetFileCountNoWait() <= FileIndex) SleepEx(1, false);
  TObjectLockGuard g(this);
  if (FileIndex >= static_cast<LongInt>(Files.size())) return false;
  info = Files[static_cast<size_t>(FileIndex++)];
  return true;
}

bool TDirectory::GetNextFolder(TFileInfoPtr& info) {
  info.reset();
  while (GetRefreshing() && Sorted) SleepEx(1, false);
  while (GetRefreshing() && GetFolderCountNoWait() <= FolderIndex) SleepEx(1, false);
  TObjectLockGuard g(this);
  if (FolderIndex >= static_cast<LongInt>(Folders.size())) return false;
  info = Folders[static_cast<size_t>(FolderIndex++)];
  return true;
}

LongInt TDirectory::GetFileCountNoWait() {
  TObjectLockGuard g(this);
  return static_cast<LongInt>(Files.size());
}

LongInt TDirectory::GetFolderCountNoWait() {
  TObjectLockGuard g(this);
  return static_cast<LongInt>(Folders.size());
}

std::vector<UnicodeString> TDirectory::ToArray(bool files, bool folders, bool recurse) {
  if (recurse) throw ENotImplemented(u"recursion is not yet implemented");
  std::vector<UnicodeString> out;
  TFileInfoPtr fi;
  if (files) {
    size_t slot = out.size();
    out.resize(out.size() + static_cast<size_t>(GetFileCount()));
    while (slot < out.size() && GetNextFile(fi)) out[slot++] = fi->GetFullName();
  }
  if (folders) {
    size_t slot = out.size();
    out.resize(out.size() + static_cast<size_t>(GetFolderCount()));
    while (slot < out.size() && GetNextFolder(fi)) out[slot++] = fi->GetFullName();
  }
  return out;
}

TFileInfoList TDirectory::ToFileList(bool files, bool folders, bool recurse,
                                     const std::function<void(TFileInformation*)>& callback) {
  TFileInfoList out;
  // One guard serves the whole walk, so a folder reached by two routes through links is listed
  // once.
  files_detail::TWalkGuard guard;
  ToFileListInto(out, files, folders, recurse, callback, guard);
  // Sorted once at the end, as the walk appends the records of each folder behind those of its
  // parent.
  std::sort(out.begin(), out.end(), [](const TFileInfoPtr& a, const TFileInfoPtr& b) {
    return CompareText(a->FullName, b->FullName) < 0;
  });
  return out;
}

// Appends this listing's records to out, then descends into its folders one by one. Both out and
// guard are shared by all levels.
void TDirectory::ToFileListInto(TFileInfoList& out, bool files, bool folders, bool recurse,
                                const std::function<void(TFileInformation*)>& callback,
                                files_detail::TWalkGuard& guard) {
  if (!guard.Enter(Path)) return;  // a link cycle led back here
  TFileInfoPtr fi;
  auto add = [&](const TFileInfoPtr& r) {
    // Works on a copy, so that changes made by the callback or by the owner of the result do not
    // reach this listing's records.
    TFileInfoPtr copy(TFileInformation::CopyCreate(*r));
    if (callback) callback(copy.get());
    out.push_back(std::move(copy));
  };
  if (files) {
    out.reserve(out.size() + static_cast<size_t>(GetFileCount()));
    while (GetNextFile(fi)) add(fi);
  }
  if (folders) {
    out.reserve(out.size() + static_cast<size_t>(GetFolderCount()));
    // Rewinds the folder cursor, so that the folders are walked from the first one even if a
    // caller had already read some.
    ResetIndex();
    while (GetNextFolder(fi)) add(fi);
  }
  FolderIndex = 0;
  if (recurse) {
    ResetIndex();
    while (GetNextFolder(fi)) {
      // The child is made without subdirectories of its own, because this recursion does the
      // descending and carries the shared guard along.
      auto child = CreateH(fi->GetFullName(), FileSpec, Attributes, AttributeMask, false, true, false);
      child->o()->ToFileListInto(out, files, folders, recurse, callback, guard);
    }
  }
}

void TDirectory::SortByCustom(const TFileInfoComparison& comparison) {
  SortList(Files, comparison);
}
void TDirectory::SortByDate() {
  SortList(Files, FileNameDateComparison);
}
void TDirectory::SortBySizeDesc() {
  SortList(Files, FileSizeComparisonDesc);
}

// Empties target, then fills it in batches and sorts it at the end. The caller must hold
// FRefreshLock: the object lock is released between batches, so by itself it would not keep a
// second pass out of the same list.
void TDirectory::FillList(TVolatileProgression& progress, const UnicodeString& spec, LongInt attributes,
                          LongInt mask, TFileInfoList& target, bool folderPass, Int64 generation) {
  Int64 lastMerge = GetTicker();
  TFileInfoList batch;
  {
    // Readers keep the records they hold: only this listing's references go.
    TObjectLockGuard g(this);
    target.clear();
  }
  const size_t slash = spec.rfind(u'/');
  const UnicodeString folder = slash == UnicodeString::npos ? UnicodeString() : spec.substr(0, slash + 1);
  TFindScope scope;
  ResetEasyFind(scope);
  TSearchRec sr;
  // Closes the search on each way out, including the early return for a newer generation and an
  // exception.
  struct TCloser {
    TFindScope& s;
    TSearchRec& r;
    ~TCloser() { CloseEasyFind(s, r); }
  } closer{scope, sr};
  while (EasyFindFile(scope, spec, attributes, mask, sr)) {
    // A newer refresh (or freeing the listing) took over: it lists again from the start.
    if (FGeneration.load(std::memory_order_relaxed) != generation) return;
    // These entries stand for the folder itself and its parent; kept as folders, they would lead a
    // recursive walk back to where it came from.
    if (sr.Name == u"." || sr.Name == u"..") continue;
    auto fi = std::make_shared<TFileInformation>();
    fi->IsFolder = folderPass;
    fi->FullName = folder + sr.Name;
    fi->Size = sr.Size;
    fi->SetDateUTC(sr.TimeUTC);
    if (sr.IsLink) fi->Attributes.Include(faSymLink);
    batch.push_back(std::move(fi));
    // Merging in batches avoids taking the lock for every record. The time limit lets readers
    // waiting in GetNextFile see records of a slow folder before 8000 have been collected; it is
    // checked only when a record arrives.
    if (batch.size() > 8000 || GetTimeSince(lastMerge) > 100) {
      TObjectLockGuard g(this);
      target.insert(target.end(), batch.begin(), batch.end());
      batch.clear();
      lastMerge = GetTicker();
    }
    progress.Counter = static_cast<NativeInt>(batch.size() + target.size());
  }
  // Reached when the enumeration has run to its end, not after a superseded pass.
  progress.Flag = true;
  TObjectLockGuard g(this);
  target.insert(target.end(), batch.begin(), batch.end());
  // Sorted under the same lock as the last merge, because SortByName leaves the list full of empty
  // pointers while it works.
  if (Sorted) SortByName(target);
}

// Runs on the caller's thread whatever Async says. It takes no new number, so it does not stop
// another refresh, but a newer one stops it.
void TDirectory::RefreshFiles() {
  std::lock_guard r(FRefreshLock);
  RefreshFilesOf(FGeneration.load());
}

void TDirectory::RefreshFolders() {
  std::lock_guard r(FRefreshLock);
  RefreshFoldersOf(FGeneration.load());
}

void TDirectory::RefreshFilesOf(Int64 generation) {
  UnicodeString spec;
  LongInt attributes, mask;
  {
    TObjectLockGuard g(this);
    spec = Slash(Path) + FileSpec;
    // With the directory bit off here and on in the mask, the search asks for entries that are not
    // directories; the folder pass sets the bit in both.
    attributes = Attributes & ~DirAttr;
    mask = AttributeMask | DirAttr;
  }
  FillList(FileProgress, spec, attributes, mask, Files, false, generation);
}

void TDirectory::RefreshFoldersOf(Int64 generation) {
  UnicodeString spec;
  LongInt attributes, mask;
  {
    TObjectLockGuard g(this);
    if (FilterFolders) {
      spec = Slash(Path) + FileSpec;
      attributes = Attributes | DirAttr;
      mask = AttributeMask | DirAttr;
    } else {
      // Without FilterFolders the folder names are not filtered, so a spec such as "*.txt" does
      // not hide the subfolders.
      spec = Slash(Path) + u"*";
      attributes = FolderAttributes | DirAttr;
      mask = FolderAttributeMask | DirAttr;
    }
  }
  FillList(FolderProgress, spec, attributes, mask, Folders, true, generation);
  // A superseded pass may have left a partial folder list, so child listings are built only while
  // this generation is still the current one.
  if (WithSubdirs && FGeneration.load() == generation) SyncSubdirs();
}

void TDirectory::Refresh() {
  FileProgress.Reset();
  FolderProgress.Reset();
  // fetch_add returns the old value: with 4 stored, 5 is both stored and kept as this refresh's
  // number. Taking it before the lock makes a pass that is still running stop early and give the
  // lock up.
  const Int64 generation = FGeneration.fetch_add(1) + 1;
  if (!GetAsync()) {
    std::lock_guard r(FRefreshLock);
    RefreshFilesOf(generation);
    RefreshFoldersOf(generation);
    return;
  }
  DetachThread();
  auto* c = New<TDirCommand>(this);  // counts in Refreshing from here
  // The number and Thr are set before Start, since the command may begin on another thread at once
  // and compares this number with FGeneration.
  c->FGeneration = generation;
  SetThr(c);
  TCommandProcessor* p = DirCommands.load();
  // DirCommands is null before the "Dir" unit starts and after it stops; the general background
  // processor then takes the command.
  c->Start(p ? p : BGCmd());
}

void TDirectory::RunBackgroundRefresh(TDirCommand* command, Int64 generation) {
  std::lock_guard r(FRefreshLock);
  if (FGeneration.load() != generation) return;  // superseded while it waited
  command->SetStatus(GetPath());
  command->SetStepCount(2);
  command->SetStep(0);
  RefreshFilesOf(generation);
  command->SetStep(1);
  RefreshFoldersOf(generation);
  command->SetStep(2);
}

void TDirectory::DetachThread() {
  TDirCommand* old = nullptr;
  {
    TObjectLockGuard g(this);
    // The swap under the lock makes sure that only one caller gets the command, so it is handed to
    // GarbageCollect once.
    std::swap(old, Thr);
  }
  if (!old) return;
  // Nobody waits for a superseded refresh: a failure it stored stays with it and does not stop the
  // garbage command from freeing it.
  old->SetRaiseExceptions(false);
  GarbageCollect(old);
}

void TDirectory::SyncSubdirs() {
  ClearSubdirs();
  UnicodeString path, spec;
  LongInt attributes, mask;
  bool async;
  TFileInfoList folders;
  {
    // The settings and folder pointers are copied under the lock, so that the children, whose
    // constructors read the disk, are made without holding it.
    TObjectLockGuard g(this);
    path = Path;
    spec = FileSpec;
    attributes = Attributes;
    mask = AttributeMask;
    async = Async;
    folders = Folders;
  }
  TWalkGuard guard;
  // The listing's own path is entered first, so a link inside it that leads back here gets no
  // child.
  guard.Enter(path);
  for (const TFileInfoPtr& f : folders) {
    // A folder reached again through a link (a cycle) gets no child listing of its own.
    if (!guard.Enter(f->GetFullName())) continue;
    // The child is created with withSubdirs false, as its constructor would otherwise descend with
    // a fresh guard that knows nothing of the folders already visited. WithSubdirsGuarded then
    // continues with the shared one.
    Subdirs.emplace_back(
        New<TDirectory>(f->GetFullName(), spec, attributes, mask, async, Sorted, false, DirAttr, DirAttr));
    if (WithSubdirs) Subdirs.back()->WithSubdirsGuarded(guard);
  }
}

// Builds the child listings depth first. Each folder must pass the guard before it gets a listing,
// which ends the recursion even when links form a cycle.
void TDirectory::WithSubdirsGuarded(TWalkGuard& guard) {
  // A child made just now by SyncSubdirs: no other thread sees it yet.
  WithSubdirs = true;
  for (const TFileInfoPtr& f : Folders) {
    if (!guard.Enter(f->GetFullName())) continue;
    Subdirs.emplace_back(New<TDirectory>(f->GetFullName(), FileSpec, Attributes, AttributeMask, Async, Sorted,
                                         false, DirAttr, DirAttr));
    Subdirs.back()->WithSubdirsGuarded(guard);
  }
}

void TDirectory::ClearSubdirs() {
  Subdirs.clear();
}

TDirectory* TDirectory::GetSubdir(LongInt) {
  throw Exception(u"unimplemented");
}

// For "/a/b" the slashed form is "/a/b/"; cutting the last slash and then the last name leaves
// "/a", returned as "/a/". The root has no second slash to find and gives an empty string.
UnicodeString TDirectory::GetParentFolder() {
  const UnicodeString p = Slash(Path);
  const UnicodeString left = p.substr(0, p.rfind(u'/'));
  const size_t s = left.rfind(u'/');
  if (s == UnicodeString::npos) return UnicodeString();
  return Slash(left.substr(0, s));
}

}  // namespace zp
