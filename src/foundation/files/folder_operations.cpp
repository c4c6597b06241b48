#include "foundation/files/folder_operations.h"

#include <cerrno>
#include <filesystem>
#include <random>

#include "foundation/files/file_compare.h"
#include "foundation/files/file_find.h"
#include "foundation/files/files_detail.h"
#include "foundation/streams/stream_routines.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/directory_reader.h"
#include "foundation/platform/file_system.h"

namespace zp {

using namespace files_detail;

namespace {

IPtr<IHolder<TDirectory>> List(const UnicodeString& dir, const UnicodeString& spec, bool sorted,
                               LongInt attributes = 0, LongInt mask = 0) {
  return TDirectory::CreateH(dir, spec, attributes, mask, false, sorted, false);
}

std::string OS(const UnicodeString& s) {
  return StringToUTF8(s);
}

void GetFileListInto(TStringList* out, const UnicodeString& sDir, const UnicodeString& spec,
                     LongInt attributes, LongInt mask, bool recurse, TWalkGuard& guard) {
  if (!guard.Enter(sDir)) return;
  auto d = List(sDir, spec, true, attributes, mask);
  for (const auto& f : d->o()->Files) out->Add(f->GetFullName());
  if (recurse)
    for (const auto& f : d->o()->Folders)
      GetFileListInto(out, f->GetFullName(), spec, attributes, mask, true, guard);
}

void IterateTreeGuarded(const UnicodeString& sDir, const UnicodeString& spec,
                        const std::function<void(TFileInformation*)>& proc, TWalkGuard& guard) {
  if (!guard.Enter(sDir)) return;
  auto d = List(sDir, spec, false);
  for (const auto& f : d->o()->Files) proc(f.get());
  for (const auto& f : d->o()->Folders) IterateTreeGuarded(f->GetFullName(), spec, proc, guard);
}

Int64 GetFolderSizeGuarded(const UnicodeString& dir, bool recurse, TWalkGuard& guard) {
  if (!guard.Enter(dir)) return 0;
  auto d = List(dir, u"*", true);
  Int64 total = 0;
  for (const auto& f : d->o()->Files) total += f->GetSize();
  if (recurse)
    for (const auto& f : d->o()->Folders) total += GetFolderSizeGuarded(f->GetFullName(), true, guard);
  return total;
}

// Removes symbolic links the listing could not show (their target is missing).
void RemoveDanglingLinks(const UnicodeString& dir) {
  fsys::TDirectoryReader d(OS(dir));
  if (!d.IsOpen()) return;
  fsys::TDirectoryEntry e;
  while (d.Next(e)) {
    fsys::TFileStatus lst, st;
    if (fsys::StatAt(d.Handle(), e.Name, false, lst) && lst.IsLink() &&
        !fsys::StatAt(d.Handle(), e.Name, true, st))
      fsys::UnlinkAt(d.Handle(), e.Name);
  }
}

void RemoveLinkItself(const UnicodeString& path) {
  UnicodeString p = path;
  while (p.size() > 1 && p.back() == u'/') p.pop_back();
  fsys::Unlink(OS(p));
}

}  // namespace

TStringList* GetFileList(const UnicodeString& sDir, const UnicodeString& sFileSpec, LongInt attributes,
                         LongInt mask, bool recurse) {
  auto* out = New<TStringList>();
  TWalkGuard guard;
  try {
    GetFileListInto(out, sDir, sFileSpec, attributes, mask, recurse, guard);
  } catch (...) {
    out->Free();
    throw;
  }
  return out;
}

IPtr<IHolder<TStringList>> GetFileListH(const UnicodeString& sDir, const UnicodeString& sFileSpec,
                                        LongInt attributes, LongInt mask, bool recurse) {
  return MakeHolder(GetFileList(sDir, sFileSpec, attributes, mask, recurse));
}

void IterateTree(const UnicodeString& sDir, const UnicodeString& sFileSpec,
                 const std::function<void(TFileInformation*)>& proc) {
  TWalkGuard guard;
  IterateTreeGuarded(sDir, sFileSpec, proc, guard);
}

UnicodeString FindAnyExtension(const UnicodeString& sOriginalFile, const std::vector<UnicodeString>& exts) {
  const size_t slash = sOriginalFile.rfind(u'/');
  const size_t dot = sOriginalFile.rfind(u'.');
  const UnicodeString stem = dot != UnicodeString::npos && (slash == UnicodeString::npos || dot > slash)
                                 ? sOriginalFile.substr(0, dot)
                                 : sOriginalFile;
  for (const auto& e : exts)
    if (FileExistsEx(stem + e)) return stem + e;
  return UnicodeString();
}

UnicodeString FindSingleFileSpec(const UnicodeString& sDir, const UnicodeString& sFileSpec) {
  auto d = List(sDir, sFileSpec, true);
  return d->o()->Files.empty() ? UnicodeString() : d->o()->Files.front()->GetFullName();
}

LongInt GetFileCount(const UnicodeString& sDir, const UnicodeString& sFileSpec) {
  auto d = List(sDir, sFileSpec, false);
  return d->o()->GetFileCount() + d->o()->GetFolderCount();
}

bool EmptyPath(const UnicodeString& dir) {
  // A folder that is itself a link belongs to another tree: nothing in it is deleted.
  if (IsSymLink(dir)) return List(dir, u"*", false)->o()->GetFileCount() == 0;
  {
    auto d = List(dir, u"*", false);
    for (const auto& f : d->o()->Files) fsys::Unlink(OS(f->GetFullName()));
  }
  auto again = List(dir, u"*", false);
  return again->o()->GetFileCount() == 0;
}

Int64 GetFileSize(const UnicodeString& name) {
  TOwned<TFileInformation> fi(New<TFileInformation>());
  fi->LoadFromFile(name);
  return fi->GetSize();
}

Int64 GetFolderSize(const UnicodeString& dir, bool recurse) {
  TWalkGuard guard;
  return GetFolderSizeGuarded(dir, recurse, guard);
}

TDateTime GetFileDate(const UnicodeString& name) {
  fsys::TFileStatus st;
  if (!fsys::Stat(OS(name), st)) return 0;
  return FileTimeToDateTime(static_cast<time_t>(st.Modified.Seconds),
                            static_cast<long>(st.Modified.Nanoseconds));
}

Int64 DeleteFileSpec(const UnicodeString& dir, const UnicodeString& spec, bool recurse) {
  Int64 count = 0;
  return DeleteFileSpecEx(dir, spec, count, 0, recurse, 0);
}

Int64 DeleteFileSpecEx(const UnicodeString& dir, const UnicodeString& spec, Int64& count, Int64 limit,
                       bool recurse, TDateTime olderThan) {
  // A folder that is itself a link belongs to another tree, as a linked sub-folder does: its files stay.
  if (IsSymLink(dir)) return count;
  auto d = List(dir, spec, true);
  for (const auto& f : d->o()->Files) {
    if (olderThan != 0 && !(f->GetDate() < olderThan)) continue;
    fsys::Unlink(OS(f->GetFullName()));
    ++count;
    if (limit > 0 && count >= limit) return count;
  }
  if (recurse) {
    for (const auto& f : d->o()->Folders) {
      // A linked folder belongs to another tree: its files stay.
      if (IsSymLink(f->GetFullName())) continue;
      DeleteFileSpecEx(f->GetFullName(), spec, count, limit, true, olderThan);
      if (limit > 0 && count >= limit) return count;
    }
  }
  return count;
}

void DeleteFolder(const UnicodeString& dir, bool) {
  if (IsSymLink(dir)) {
    // A link to a folder: the link goes, what it points to stays.
    RemoveLinkItself(dir);
    return;
  }
  auto d = List(dir, u"*", true);
  for (const auto& f : d->o()->Files) {
    const Int64 start = GetTicker();
    const std::string name = OS(f->GetFullName());
    for (;;) {
      if (fsys::Unlink(name) || errno == ENOENT) break;
      if (GetTimeSince(start) > 4000) break;
      Log(u"Could not delete file " + f->GetFullName() + u" because error " + IntToStr(errno));
      Sleep(400);
    }
  }
  for (const auto& f : d->o()->Folders) DeleteFolder(f->GetFullName(), false);
  RemoveDanglingLinks(dir);
  fsys::RemoveDir(OS(dir));
}

void DeleteFilesInFolder(const UnicodeString& dir) {
  if (IsSymLink(dir)) {
    RemoveLinkItself(dir);
    return;
  }
  auto d = List(dir, u"*", true);
  for (const auto& f : d->o()->Files) fsys::Unlink(OS(f->GetFullName()));
  for (const auto& f : d->o()->Folders) DeleteFolder(f->GetFullName(), false);
  RemoveDanglingLinks(dir);
  fsys::RemoveDir(OS(dir));
}

void DeleteUniqueTempFolder() {
  DeleteFolder(GetUniqueTempBase(), false);
}

bool CopyFile(const UnicodeString& source, const UnicodeString& target) {
  fsys::TFileStatus ss, ts;
  if (fsys::Stat(OS(source), ss) && fsys::Stat(OS(target), ts) && ss.SameFile(ts))
    throw ECritical(u"Cannot copy " + source + u" onto itself (" + target + u")");
  const UnicodeString temp = target + u".tmp";
  static thread_local std::minstd_rand rng(std::random_device{}());
  for (int attempt = 0;;) {
    try {
      {
        TFileStream src(source, fmOpenRead | fmShareDenyWrite);
        TFileStream dst(temp, fmCreate);
        Stream_GuaranteeCopy(&src, &dst, src.GetSize());
        if (!fsys::Sync(dst.GetHandle()))
          throw EWriteError(u"Unable to write " + temp + u": " + IntToStr(errno));
      }
      if (!fsys::Rename(OS(temp), OS(target)))
        throw EInOutError(u"Unable to replace " + target + u": " + IntToStr(errno));
      return true;
    } catch (const Exception& e) {
      fsys::Unlink(OS(temp));
      if (e.Message().find(u"quota") == UnicodeString::npos) throw;
      if (++attempt > 19) throw;
      Sleep(1000 + static_cast<Int64>(rng() % 1000));
    }
  }
}

bool CompareThenCopyFile(const UnicodeString& source, const UnicodeString& target) {
  if (GetFileDate(source) == GetFileDate(target) && GetFileSize(source) == GetFileSize(target)) return false;
  if (CompareFiles(source, target)) return false;
  CopyFile(source, target);
  return true;
}

void Tcmd_CopyFolder::InitExpense() {
  SetCPUExpense(0);
  FileSpec = u"*.*";
}

void Tcmd_CopyFolder::DoExecute() {
  GoSub(SourceFolder, TargetFolder);
}

void Tcmd_CopyFolder::GoSub(const UnicodeString& source, const UnicodeString& target) {
  if (!FGuard.Enter(source)) return;
  std::error_code ec;
  std::filesystem::create_directories(OS(Slash(target)), ec);
  // The target counts as visited: a target inside the source is not copied into itself without end.
  FGuard.Enter(target);
  auto d = List(source, FileSpec, true);
  const TFileInfoList& files = d->o()->Files;
  const TFileInfoList& folders = d->o()->Folders;
  SetStepCount(static_cast<Int64>(files.size()) - 1);
  for (size_t i = 0; i < files.size(); ++i) {
    SetStep(static_cast<Int64>(i));
    SetStatus(u"Copying " + source);
    CopyFile(Slash(source) + files[i]->GetName(), Slash(target) + files[i]->GetName());
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    SetStep(static_cast<Int64>(i));
    SetStatus(u"Copying " + source);
    GoSub(Slash(source) + folders[i]->GetName(), Slash(target) + folders[i]->GetName());
  }
}

Tcmd_CopyFolder* BeginCopyFolder(const UnicodeString& source, const UnicodeString& target,
                                 const UnicodeString& spec) {
  auto* c = New<Tcmd_CopyFolder>();
  c->SourceFolder = source;
  c->TargetFolder = target;
  c->FileSpec = spec;
  c->Start();
  return c;
}

void EndCopyFolder(Tcmd_CopyFolder* command) {
  command->EndCommand();
}

void EndCopyFolder(TCommandProcessor* processor) {
  TFirstFailure failure;
  failure.Run([processor] { processor->WaitForAll(); });
  processor->Clear();
  failure.Raise();
}

void CopyFolder(const UnicodeString& source, const UnicodeString& target, const UnicodeString& spec) {
  EndCopyFolder(BeginCopyFolder(source, target, spec));
}

int FileInfoCompare(const TFileInformation* a, const TFileInformation* b) {
  const UnicodeString x = LowerCase(a->GetName()), y = LowerCase(b->GetName());
  return x < y ? -1 : (x > y ? 1 : 0);
}

int FileInfoCompareHex(const TFileInformation* a, const TFileInformation* b) {
  const Int64 x = StrToInt64(u"$" + a->GetNamePart()), y = StrToInt64(u"$" + b->GetNamePart());
  return x < y ? -1 : (x > y ? 1 : 0);
}

int DateCompare(const TFileInformation* a, const TFileInformation* b) {
  const TDateTime x = a->GetDate(), y = b->GetDate();
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace zp
