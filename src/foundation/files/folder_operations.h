// Folder walks, sizes, deletes and copies built on TDirectory listings. Deleting walks never follow a
// symbolic link into another tree (the link itself is removed), and no recursive walk visits a folder
// twice, so a link cycle ends the walk.
#pragma once

#include <functional>

#include "foundation/commands/command_processor.h"
#include "foundation/files/directory.h"
#include "foundation/files/files_detail.h"
#include "foundation/strings/string_list.h"

namespace zp {

// Full names of the matching files of a sorted listing; with recurse, then those of each sub-folder.
TStringList* GetFileList(const UnicodeString& sDir, const UnicodeString& sFileSpec, LongInt attributes = 0,
                         LongInt mask = 0, bool recurse = false);
IPtr<IHolder<TStringList>> GetFileListH(const UnicodeString& sDir, const UnicodeString& sFileSpec,
                                        LongInt attributes = 0, LongInt mask = 0, bool recurse = false);
void IterateTree(const UnicodeString& sDir, const UnicodeString& sFileSpec,
                 const std::function<void(TFileInformation*)>& proc);
// The first existing file named like sOriginalFile with one of the extensions (given with their dot).
UnicodeString FindAnyExtension(const UnicodeString& sOriginalFile, const std::vector<UnicodeString>& exts);
UnicodeString FindSingleFileSpec(const UnicodeString& sDir, const UnicodeString& sFileSpec);
// Matching files plus all sub-folders.
LongInt GetFileCount(const UnicodeString& sDir, const UnicodeString& sFileSpec);
// Deletes the files of dir (not its sub-folders); true when none is left. A dir that is itself a link
// deletes nothing.
bool EmptyPath(const UnicodeString& dir);

// 0 for a missing file; errors propagate.
Int64 GetFileSize(const UnicodeString& name);
Int64 GetFolderSize(const UnicodeString& dir, bool recurse);
// 0 for a missing file; never raises.
TDateTime GetFileDate(const UnicodeString& name);

Int64 DeleteFileSpec(const UnicodeString& dir, const UnicodeString& spec, bool recurse);
// A dir that is itself a link, like a linked sub-folder, is left alone.
Int64 DeleteFileSpecEx(const UnicodeString& dir, const UnicodeString& spec, Int64& count, Int64 limit,
                       bool recurse, TDateTime olderThan);
void DeleteFolder(const UnicodeString& dir, bool flag);
inline void DeleteFolderContents(const UnicodeString& dir) {
  DeleteFolder(dir, true);
}
void DeleteFilesInFolder(const UnicodeString& dir);
// Deletes the unique temporary base folder with everything in it.
void DeleteUniqueTempFolder();

// Copies through target + ".tmp" and a rename over the target; a copy of a file onto itself is refused
// (ECritical) and neither file is touched when the copy fails.
bool CopyFile(const UnicodeString& source, const UnicodeString& target);
bool CompareThenCopyFile(const UnicodeString& source, const UnicodeString& target);
// Copies the files of SourceFolder that match FileSpec ("*.*" unless set), and every sub-folder whatever
// FileSpec is, to TargetFolder. A failed copy ends the command with its error. Folders reached twice
// (through a link cycle) and folders the copy itself made are not copied again.
class Tcmd_CopyFolder : public TCommand {
  ZP_CLASS(Tcmd_CopyFolder, TCommand)
 public:
  void InitExpense() override;
  void GoSub(const UnicodeString& source, const UnicodeString& target);

  // Set before the command starts.
  UnicodeString SourceFolder;
  UnicodeString TargetFolder;
  UnicodeString FileSpec;

 protected:
  void DoExecute() override;

 private:
  files_detail::TWalkGuard FGuard;
};

// Starts a Tcmd_CopyFolder on the global background processor; the caller owns it (EndCopyFolder).
Tcmd_CopyFolder* BeginCopyFolder(const UnicodeString& source, const UnicodeString& target,
                                 const UnicodeString& spec = u"*.*");
// Waits for the command and frees it; its failure is raised after the command was freed.
void EndCopyFolder(Tcmd_CopyFolder* command);
// Waits for every command of the processor, then clears it (also when a command's failure is raised).
void EndCopyFolder(TCommandProcessor* processor);
void CopyFolder(const UnicodeString& source, const UnicodeString& target, const UnicodeString& spec = u"*.*");

int FileInfoCompare(const TFileInformation* a, const TFileInformation* b);
int FileInfoCompareHex(const TFileInformation* a, const TFileInformation* b);
int DateCompare(const TFileInformation* a, const TFileInformation* b);

}  // namespace zp
