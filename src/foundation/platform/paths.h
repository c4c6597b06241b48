// Well-known folders, path-separator routines and small file operations. Folders follow the XDG base
// directories: the application data folder is $XDG_DATA_HOME/<program>/ (else ~/.local/share/<program>/),
// documents and downloads come from user-dirs.dirs when present, else ~/Documents/ and ~/Downloads/.
// Nothing is cached: every call reads the environment afresh, so tests can point HOME and XDG_* at a
// temporary folder. A slashed folder path ends with exactly one separator.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// ---- well-known folders ----
char16_t PathSeparator();
// The full file name of the running executable.
UnicodeString DLLName();
UnicodeString PackageName();
// The executable's folder, slashed.
UnicodeString DLLPath();
// The folder that holds the application bundle (X.app) around the executable; DLLPath without one.
UnicodeString PackagePath();
// $HOME, slashed.
UnicodeString GetHomeRoot();
// The application data folder, created (with its parents) when missing; raises when it cannot be made.
UnicodeString AppDataPath();
// The documents and downloads folders, slashed.
UnicodeString GetWriteablePath();
UnicodeString GetDownloadsFolder();
// The first non-empty of TEMP, TMP, TMPDIR, else /tmp/; slashed.
UnicodeString GetTempPath();
UnicodeString GetTempPathForThread();
UnicodeString GetUniqueTempBase();
// GetUniqueTempBase + the next number of a process-wide counter in hexadecimal + "/"; not created.
UnicodeString GetUniqueTempPath();
UnicodeString GetPDFPath();
// GetWriteablePath + name when that file exists, else empty.
UnicodeString FindDeployedFile(UnicodeStringView name);
UnicodeString GetSystemDir(bool native);

// ---- separators and names ----
UnicodeString FixSlashes(UnicodeStringView path);
UnicodeString ComplyFilePath(UnicodeStringView path, UnicodeStringView slash);
UnicodeString WinSlash(UnicodeStringView path);
UnicodeString LinSlash(UnicodeStringView path);
UnicodeString Slash(UnicodeStringView path, UnicodeStringView slashType = u"");
UnicodeString UnSlash(UnicodeStringView path);
UnicodeString NP(UnicodeStringView path);
UnicodeString DbPath(UnicodeStringView path);
bool IsRelative(UnicodeStringView path);
UnicodeString ExtractNetworkRoot(UnicodeStringView path);
// The file name without folder, cut before its first "." (a leading dot is skipped over).
UnicodeString ExtractFileNamePart(UnicodeStringView file);
// The part after the last "/".
UnicodeString ExtractFileName(UnicodeStringView file);
// The part up to and including the last "/".
UnicodeString ExtractFilePath(UnicodeStringView file);
// The name with the extension of its file-name part (from its last dot) replaced by ext.
UnicodeString ChangeFileExt(UnicodeStringView file, UnicodeStringView ext);
UnicodeString LongFileName(UnicodeStringView file, bool force = false);
bool FileNameCompare(UnicodeStringView a, UnicodeStringView b);
// Absolute POSIX paths, drive paths ("C:") and "\\" network paths stay; others go below DLLPath.
UnicodeString ResolveFileName(UnicodeStringView file);
// Removes "." and ".." items, working in the backslash form; relative paths get the current folder.
UnicodeString ResolveRelativePath(UnicodeStringView path);

// ---- files ----
bool FileExistsEx(UnicodeStringView name);
// True when a file (not a folder) exists there, links followed.
bool IsFile(UnicodeStringView name);
bool DirectoryExists(UnicodeStringView name);
void DeleteFile(UnicodeStringView name);
// Copies the whole content; the flags have no effect and an existing target is replaced. The copy goes
// to target + ".tmp" first and is renamed into place, so a failed copy never loses the old target; a
// copy of a file onto itself is refused.
void CopyFile(UnicodeStringView source, UnicodeStringView target, bool failIfExists = false);
void CopyFileNative(UnicodeStringView source, UnicodeStringView target, bool flag = true);
// Renames old to new (replacing new atomically; never deleting first); true once new exists.
bool RenameFile_Verify(UnicodeStringView oldName, UnicodeStringView newName, LongInt attempts = 1000);
void LoadFileIntoMemory(void* buffer, Int64 size, UnicodeStringView name);
void SaveMemoryAsFile(const void* buffer, Int64 size, UnicodeStringView name);
bool WaitForWritable(UnicodeStringView name, Int64 timeoutMs);
bool WaitForReadable(UnicodeStringView name, Int64 timeoutMs);
LongInt FileOpenX(UnicodeStringView name, LongWord mode, LongInt unused = 0);
LongInt FileCreateX(UnicodeStringView name, LongInt a, LongInt b, LongInt c);
Int64 FileSeek64(LongInt handle, Int64 offset, LongInt origin);
LongInt FileGetAttr(UnicodeStringView name);
void FileSetAttr(UnicodeStringView name, LongInt attributes);
LongInt FileGetDateUTC(LongInt handle);
LongInt FileSetDateUTC(LongInt handle, LongInt date);
// The date-time of file date -1 (no date is read on this platform); setting always fails (-1).
TDateTime FileGetDateAsGMT(LongInt handle);
LongInt FileSetDateFromGMT(LongInt handle, TDateTime dateTime);
Int64 GetFreeSpaceOnPath(UnicodeStringView path);
// Fixed answers: nothing is written, false / 0 returned.
bool GetVolumeInformation(UnicodeStringView root, char16_t* nameBuffer, LongWord nameSize,
                          LongWord* serialNumber, LongWord& maxComponentLength, LongWord& flags,
                          char16_t* fileSystemName, LongWord fileSystemNameSize);
LongWord GetModuleFileName(NativeUInt module, char16_t* buffer, LongWord size);
LongWord GetLogicalDrives();
bool IsDLL();

// Creates a folder with all missing parents; true when it exists afterwards.
bool ForceDirectories(UnicodeStringView path);

}  // namespace zp
