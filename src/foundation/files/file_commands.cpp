/*
 * Runs file copies, moves and deletes as queued commands that book a share of the source and
 * destination volumes. Setting a path, size or latency works out the booking again through
 * RecalculateExpense, before the command is started. On execution DoExecute settles on one
 * destination, creates its folder, then copies or renames; UpdateProgress turns the bytes reported
 * so far into steps, health statistics, a corrected booking and, under a rate cap, a pause.
 * Failures of a copy or move end in the success flag and the log. A shared processor, created and
 * freed by the unit's init and finalize procedures, and a routine that finds a free file name
 * complete it.
 */
#include "foundation/files/file_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "foundation/files/folder_operations.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"
#include "foundation/base/tick_count.h"

namespace zp {

// Null until FileCommandsInit has run and again once FileCommandsFinalize has begun, so a reader
// has to check it.
std::atomic<TCommandProcessor*> FileCommands{nullptr};

namespace {

// 1/64 and 63/64: the bounds of the weight that one copy adds for its source root and again for
// its destination root.
constexpr Single kMinWeight = 0.015625f;
constexpr Single kMaxWeight = 0.984375f;

std::string OS(const UnicodeString& s) {
  return StringToUTF8(s);
}

// Anything at the path, a dangling link included.
bool PathTaken(const UnicodeString& path) {
  fsys::TFileStatus st;
  return fsys::LinkStat(OS(path), st);
}

// Copies through the safe copy (temporary file, then a rename over the target) and gives the target
// the source's modification time.
void CopyKeepingDate(const UnicodeString& source, const UnicodeString& dest) {
  // The copy comes first because the times are set on the finished target. If the source's status
  // cannot be read afterwards, the copy stands with the times it got.
  CopyFile(source, dest);
  fsys::TFileStatus st;
  if (!fsys::Stat(OS(source), st)) return;
  fsys::SetTimes(OS(dest), st.Accessed, st.Modified);
}

UnicodeString Lower(const UnicodeString& s) {
  return LowerCase(s);
}

}  // namespace

// ---- TFileCopyCommand ----

void TFileCopyCommand::Init() {
  inherited::Init();
  LastTick = GetTicker();
  SetFileOp(foCopy);
}

void TFileCopyCommand::InitExpense() {
  inherited::InitExpense();
  SetCPUExpense(0);
}

// The size is read before the lock is taken, so a slow volume does not block other users of the
// command. A size that cannot be read counts as 0, which gives the smallest weight. This
// overwrites an earlier SetSize, so a size given by hand must be set after the source.
void TFileCopyCommand::SetSource(const UnicodeString& path) {
  Int64 size = 0;
  try {
    size = GetFileSize(path);
  } catch (const std::exception&) {
    size = 0;
  }
  {
    TObjectLockGuard g(this);
    Source = path;
    Size = size;
  }
  RecalculateExpense();
}

void TFileCopyCommand::SetDest(const UnicodeString& path) {
  {
    TObjectLockGuard g(this);
    Dest = path;
  }
  RecalculateExpense();
}

void TFileCopyCommand::SetSize(Int64 bytes) {
  {
    TObjectLockGuard g(this);
    Size = bytes;
  }
  RecalculateExpense();
}

void TFileCopyCommand::SetLatency(LongWord ms) {
  {
    TObjectLockGuard g(this);
    Latency = ms;
  }
  RecalculateExpense();
}

// The operation enters the weight, but the weight is not worked out again here; set the operation
// before the paths.
void TFileCopyCommand::SetFileOp(TFileOp op) {
  {
    TObjectLockGuard g(this);
    FileOp = op;
  }
  SetIcon(op == foMove ? &CMD_ICON_FILE_MOVE : &CMD_ICON_FILE_COPY);
}

UnicodeString TFileCopyCommand::GetSource() {
  TObjectLockGuard g(this);
  return Source;
}

UnicodeString TFileCopyCommand::GetDest() {
  TObjectLockGuard g(this);
  return Dest;
}

// Books the same weight on both roots. The weight falls with latency and grows with size up to
// 2,000,000 bytes. With latency 0 and 1,000,000 bytes it is 1 * 0.5 = 0.5; with latency 200 the
// first factor is held at 0.125, giving 0.0625. An unknown size or a move within one volume ends
// at 1/64. The object's lock is held throughout and AssignStats takes it again, so it must be
// re-entrant.
void TFileCopyCommand::RecalculateExpense() {
  TObjectLockGuard g(this);
  TCommandResources* res = Resources();
  TObjectLockGuard gr(res);
  // The usages below are added to what is already booked, so without this each setter call would
  // pile another weight on top.
  res->Clear();
  // Held at 200 first so that 200 - Latency cannot pass below zero.
  if (Latency > 200) Latency = 200;
  Single w = static_cast<Single>(200 - Latency) / 200.0f;
  SetMemoryExpense(0.015625f);
  if (w < 0.125f) w = 0.125f;
  try {
    // A move within one volume is a rename and costs next to nothing.
    if (FileOp == foMove && Lower(ExtractNetworkRoot(Dest)) == Lower(ExtractNetworkRoot(Source))) w = 0;
    if (Size > 0) {
      Single s = static_cast<Single>(static_cast<double>(Size) / 2000000.0);
      if (s > 1) s = 1;
      w = s * w;
      if (w < 0) w = 0;
    } else {
      w = 0;
    }
    w = std::clamp(w, kMinWeight, kMaxWeight);
    const UnicodeString sourceRoot = ExtractNetworkRoot(Source);
    res->SetResourceUsage(sourceRoot, res->GetResourceUsage(sourceRoot).Usage + w, false);
    const UnicodeString destRoot = ExtractNetworkRoot(Dest);
    // Reads the usage back after the source was booked, so when both paths share a root the two
    // weights add up instead of the second replacing the first.
    res->SetResourceUsage(destRoot, res->GetResourceUsage(destRoot).Usage + w, false);
    AssignStats();
  } catch (const std::exception&) {
    // A weight that cannot be worked out leaves the command as cheap as it is.
  }
}

// Without a processor there are no statistics to look up, and the health pointers stay as they
// were. The paths are copied under the lock, which this method itself does not hold during the
// lookups.
void TFileCopyCommand::AssignStats() {
  TCommandProcessor* p = GetProcessor();
  if (!p) return;
  UnicodeString source, dest;
  {
    TObjectLockGuard g(this);
    source = Source;
    dest = Dest;
  }
  TResourceHealthStats* health = p->GetResourceHealth();
  SourceHealth = health->GetStatForResource(ExtractNetworkRoot(source));
  DestHealth = health->GetStatForResource(ExtractNetworkRoot(dest));
}

// Dest may hold several candidates, one per line; the one whose root has the lowest scheduled
// usage replaces the list. Blank lines are skipped and the comparison is strict, so the earliest
// wins a tie: usages 0.5, 0.2, 0.2 pick the second line. Without a processor each counts as 0 and
// the first line wins.
void TFileCopyCommand::ChooseFinalDestination() {
  TCommandProcessor* p = GetProcessor();
  auto lines = MakeHolder(New<TStringList>());
  lines->o()->SetText(GetDest());
  UnicodeString best, first;
  Single bestUsage = 9999999.0f;
  for (NativeInt i = 0; i < lines->o()->GetCount(); ++i) {
    const UnicodeString line = Trim(lines->o()->GetStrings(i));
    if (line.empty()) continue;
    if (first.empty()) first = line;
    const Single usage = p ? p->GetCurrentScheduledCustomResourceExpense(ExtractNetworkRoot(line)) : 0;
    if (usage < bestUsage) {
      bestUsage = usage;
      best = line;
    }
  }
  // With no line below the bound the first candidate is used rather than the whole list.
  if (best.empty()) best = first;
  SetDest(best);
}

// Takes running totals, not increments. From 100,000,000 bytes a step is 1,000,000 bytes, below
// that 10,000: a file of 250,000,000 bytes has 250 steps, one of 5,000,000 has 500.
void TFileCopyCommand::UpdateProgress(Int64 bytesDone, Int64 bytesTotal) {
  if (bytesTotal / 1000000 >= 100) {
    SetStepCount(bytesTotal / 1000000);
    SetStep(bytesDone / 1000000);
  } else {
    SetStepCount(bytesTotal / 10000);
    SetStep(bytesDone / 10000);
  }
  const Int64 now = GetTicker();
  const double sinceLast = static_cast<double>(GetTimeSince(now, LastTick)) / 1000.0;
  const double sinceStart = static_cast<double>(GetTimeSince(now, StartTick)) / 1000.0;
  const double delta = static_cast<double>(bytesDone) - static_cast<double>(LastBytes);
  LastBytes = static_cast<Single>(bytesDone);
  LastTick = now;
  // Two reports within one tick would divide by zero below; such a report updates the steps but
  // skips the statistics and the throttle.
  if (sinceLast == 0) return;
  AssignStats();
  TResourceHealthData* src = SourceHealth.load();
  TResourceHealthData* dst = DestHealth.load();
  if (delta > 0) {
    if (dst) dst->ApplyStat(sinceStart, static_cast<double>(bytesDone));
    if (src) src->ApplyStat(sinceStart, static_cast<double>(bytesDone));
    if (src && dst) {
      const bool small = bytesTotal < 1000001;
      auto peakOf = [small](TResourceHealthData* h) {
        TObjectLockGuard g(h);
        Single& slot = small ? h->BestSmallRate : h->BestLargeRate;
        // A best rate below 1 is raised to 1 and stored, so the shares below never divide by zero.
        if (slot < 1) slot = 1;
        return static_cast<double>(slot);
      };
      // A share is the rate since the last report against the best rate of that volume. 5,000,000
      // bytes in 0.5 s against a best of 20,000,000 per second is 0.5; that is above 0.4, so 0.75
      // is booked. If neither share is above 0.4 but one is at least 0.1, the booking stays as it
      // is.
      const double srcShare = delta / sinceLast / peakOf(src);
      const double dstShare = delta / sinceLast / peakOf(dst);
      UnicodeString srcName, dstName;
      {
        TObjectLockGuard g(src);
        srcName = src->Name;
      }
      {
        TObjectLockGuard g(dst);
        dstName = dst->Name;
      }
      auto set = [this](const UnicodeString& name, double usage, double cap) {
        Resources()->SetResourceUsage(name, static_cast<Single>(std::min(usage, cap)), false);
      };
      if (InheritsFrom(TfileMoveCommand::StaticClass()) && SameText(srcName, dstName)) {
        set(srcName, 5 * srcShare, 0.05);
        set(dstName, 5 * dstShare, 0.05);
      } else if (srcShare > 0.4 || dstShare > 0.4) {
        set(srcName, 1.5 * srcShare, 1);
        set(dstName, 1.5 * dstShare, 1);
      } else if (srcShare < 0.1 && dstShare < 0.1) {
        set(srcName, 5 * srcShare, 1);
        set(dstName, 5 * dstShare, 1);
      }
    }
  }
  // Throttle: wait until the average rate is back at the cap, at most 4 s per report. Nothing is
  // gained by waiting once the last byte is through.
  const Int64 cap = MaxBytesPerSecond.load();
  // With a cap of 1,000,000 and 3,000,000 bytes done after 2 s, the bytes were due at 3 s, so this
  // sleeps 1001 ms. The sleep blocks the thread that reports the progress.
  if (cap > 0 && bytesDone < bytesTotal && sinceStart > 0 &&
      static_cast<double>(bytesDone) / sinceStart > static_cast<double>(cap)) {
    const double due = static_cast<double>(bytesDone) / static_cast<double>(cap) - sinceStart;
    Sleep(std::min<Int64>(4000, static_cast<Int64>(due * 1000.0) + 1));
  }
}

void TFileCopyCommand::DoExecute() {
  UnicodeString source;
  TFileOp op = foCopy;
  {
    TObjectLockGuard g(this);
    op = FileOp;
  }
  try {
    if (!GetProcessor()) throw Exception(u"No processor set");
    const UnicodeString candidates = GetDest();
    // A line break marks a list of candidates. The choice is made here, at execution, so it
    // reflects the load at that moment, and it must precede the GetDest below.
    if (candidates.find_first_of(u"\r\n") != UnicodeString::npos) ChooseFinalDestination();
    source = GetSource();
    const UnicodeString dest = GetDest();
    SetStatus(source + u"->" + dest);
    const UnicodeString folder = ExtractFilePath(dest);
    if (!folder.empty()) ForceDirectories(folder);
    Int64 total = 0;
    {
      TObjectLockGuard g(this);
      total = Size;
    }
    if (op == foMove) {
      zp::Log(u"Start move of " + source + u" to " + dest, u"filecopy");
      // Started after the folder has been created, so that work does not lower the measured rate.
      StartTick = GetTicker();
      // A rename is tried first; where it fails, as it does between volumes, the file is copied
      // and the source deleted.
      bool ok = fsys::Rename(OS(source), OS(dest));
      if (!ok) {
        try {
          // Reporting 0 bytes resets LastTick and LastBytes, so time spent before the transfer is
          // not counted in the next rate.
          UpdateProgress(0, total);
          CopyKeepingDate(source, dest);
          DeleteFile(source);
          // A source that is still there after the delete makes the move a failure, although the
          // target has already been written.
          ok = !FileExistsEx(source);
          UpdateProgress(total, total);
        } catch (const std::exception&) {
          ok = false;
        }
      }
      if (ok) {
        zp::Log(u"move Finished " + source, u"filecopy");
      } else {
        zp::Log(u"move FAILED! " + source, u"filecopy");
        SetFinished(false);
      }
    } else {
      zp::Log(u"Start copy of " + source, u"filecopy");
      StartTick = GetTicker();
      bool ok = true;
      try {
        UpdateProgress(0, total);
        CopyKeepingDate(source, dest);
        UpdateProgress(total, total);
      } catch (const std::exception&) {
        ok = false;
      }
      if (ok) {
        zp::Log(u"Copy Finished " + source, u"filecopy");
      } else {
        zp::Log(u"Copy FAILED! " + source + u"->" + dest, u"error");
        SetFinished(false);
      }
    }
  } catch (const std::exception& e) {
    // Failures are reported through the success flag and the log, never raised to waiters.
    zp::Log(this, UTF8ToString(e.what()));
    SetFinished(false);
  }
}

void TfileMoveCommand::Init() {
  inherited::Init();
  // Must follow the inherited Init, which sets foCopy and would otherwise undo this.
  SetFileOp(foMove);
}

// ---- TFileDeleteCommand ----

void TFileDeleteCommand::InitExpense() {
  inherited::InitExpense();
  SetCPUExpense(0);
}

void TFileDeleteCommand::DoExecute() {
  // A file that is already gone is not an error.
  if (FileExistsEx(FileName)) DeleteFile(FileName);
}

// ---- TDrainFolderThread ----

void TDrainFolderThread::InitFromPool() {
  inherited::InitFromPool();
  Loop = true;
  MinIdleInterval = 10000;
  MaxIdleInterval = 10000;
  SetRunHot(false);
  TObjectLockGuard g(this);
  FileSpec = u"*";
  Recurse = true;
  // A new list rather than a cleared one: a list handed out earlier by GetSources keeps its
  // entries.
  FSources = MakeHolder(New<TStringList>());
  Destination.clear();
}

// Folders that differ only in case count as duplicates, and the first spelling is kept.
void TDrainFolderThread::AddSource(const UnicodeString& folder) {
  TObjectLockGuard g(this);
  if (!FSources) FSources = MakeHolder(New<TStringList>());
  TStringList* list = FSources->o();
  for (NativeInt i = 0; i < list->GetCount(); ++i)
    if (SameText(list->GetStrings(i), folder)) return;
  list->Add(folder);
}

// Returns the live list, not a copy; the lock covers fetching it, not its use afterwards.
IPtr<IHolder<TStringList>> TDrainFolderThread::GetSources() {
  TObjectLockGuard g(this);
  if (!FSources) FSources = MakeHolder(New<TStringList>());
  return FSources;
}

void TDrainFolderThread::DoExecute() {
  inherited::DoExecute();
  ++Cycles;
}

// ---- routines ----

UnicodeString UniqueFileName(const UnicodeString& sFileName) {
  if (!PathTaken(sFileName)) return sFileName;
  const UnicodeString folder = ExtractFilePath(sFileName);
  const UnicodeString name = ExtractFileName(sFileName);
  UnicodeString base = ExtractFileNamePart(sFileName);
  // A hidden file stays hidden: its leading dot is kept.
  if (!name.empty() && name[0] == u'.' && (base.empty() || base[0] != u'.')) base = u"." + base;
  // The extension runs from the last dot of the name; a leading dot starts no extension.
  const size_t dot = name.rfind(u'.');
  const UnicodeString ext = dot != UnicodeString::npos && dot > 0 ? name.substr(dot) : UnicodeString();
  for (Int64 i = 1;; ++i) {
    const UnicodeString candidate = folder + base + IntToStr(i) + ext;
    if (!PathTaken(candidate)) return candidate;
  }
}

TFileCopyCommand* BeginCopyFile(const UnicodeString& source, const UnicodeString& dest) {
  auto* c = New<TFileCopyCommand>();
  c->SetSource(source);
  c->SetDest(dest);
  c->Start();
  return c;
}

// Returns the command unstarted, so the caller can still adjust it before calling Start.
TfileMoveCommand* CreateMoveFile(const UnicodeString& source, const UnicodeString& dest) {
  auto* c = New<TfileMoveCommand>();
  c->SetSource(source);
  c->SetDest(dest);
  return c;
}

TfileMoveCommand* BeginMoveFile(const UnicodeString& source, const UnicodeString& dest) {
  TfileMoveCommand* c = CreateMoveFile(source, dest);
  c->Start();
  return c;
}

// Has the parameter order of the Windows copy progress callback, where returning 0 means continue.
// userData must be null or point to a TFileCopyCommand, since the cast is unchecked; note that
// UpdateProgress takes the bytes done first.
LongWord CopyProgressRoutine(Int64 totalFileSize, Int64 totalBytesTransferred, Int64, Int64, LongWord,
                             LongWord, NativeUInt, NativeUInt, void* userData) {
  if (auto* c = static_cast<TFileCopyCommand*>(userData))
    c->UpdateProgress(totalBytesTransferred, totalFileSize);
  return 0;
}

bool MoveFolderUntilEmpty(const UnicodeString&, const UnicodeString&, const UnicodeString&, bool) {
  return false;
}

namespace {

void FileCommandsInit() {
  FileCommands = New<TCommandProcessor>(nullptr, u"File Commands");
}

void FileCommandsFinalize() {
  // The pointer is emptied before the processor is freed, so later readers find null, and a second
  // call does nothing.
  if (TCommandProcessor* p = FileCommands.exchange(nullptr)) p->Free();
}

}  // namespace

void RegisterUnit_commands_file() {
  Init().RegisterProcs(u"commands_file", &FileCommandsInit, &FileCommandsFinalize,
                       u"Debug,ManagedThread,CommandProcessor");
}

}  // namespace zp
