// Copying, moving and deleting files as background commands. Each copy or move declares a custom
// resource per volume it touches, weighted by the file size and the link latency, so that a processor
// can run several copies at once without overloading one volume; while it runs, a copy turns its
// measured transfer rate into new weights. Failures never raise: they are logged and clear the
// command's success flag (GetFinished). The copy itself never destroys the target or the source: it
// goes through a temporary file that is renamed over the target.
#pragma once

#include <atomic>

#include "foundation/commands/command_processor.h"
#include "foundation/objects/holders.h"
#include "foundation/strings/string_list.h"

namespace zp {

enum TFileOp : Byte { foCopy = 0, foMove = 1 };

class TFileCopyCommand : public TCommand {
  ZP_CLASS(TFileCopyCommand, TCommand)
 public:
  void Init() override;
  void InitExpense() override;

  // Fields are written through the setters (under the command's lock) and read by the run.
  UnicodeString Source;
  // One destination, or several candidates, one per line; the run picks the least busy volume.
  UnicodeString Dest;
  Int64 Size = 0;
  LongWord Latency = 0;  // milliseconds, at most 200
  TFileOp FileOp = foCopy;
  Int64 LastTick = 0;
  Int64 StartTick = 0;
  Single LastBytes = 0;
  std::atomic<TResourceHealthData*> SourceHealth{nullptr};
  std::atomic<TResourceHealthData*> DestHealth{nullptr};
  // Rate cap in bytes per second; 0 = none.
  std::atomic<Int64> MaxBytesPerSecond{0};

  // Stores the path and takes the file's size (0 when it cannot be read).
  void SetSource(const UnicodeString& path);
  void SetDest(const UnicodeString& path);
  void SetSize(Int64 bytes);
  void SetLatency(LongWord ms);
  void SetFileOp(TFileOp op);
  UnicodeString GetSource();
  UnicodeString GetDest();

  void RecalculateExpense();
  void AssignStats();
  void ChooseFinalDestination();
  void UpdateProgress(Int64 bytesDone, Int64 bytesTotal);

 protected:
  void DoExecute() override;
};

class TfileMoveCommand : public TFileCopyCommand {
  ZP_CLASS(TfileMoveCommand, TFileCopyCommand)
 public:
  void Init() override;
};

class TFileDeleteCommand : public TCommand {
  ZP_CLASS(TFileDeleteCommand, TCommand)
 public:
  UnicodeString FileName;
  void InitExpense() override;

 protected:
  void DoExecute() override;
};

// Meant to drain folders into a destination; it keeps its settings but moves no files.
class TDrainFolderThread : public TManagedThread {
  ZP_CLASS(TDrainFolderThread, TManagedThread)
 public:
  void InitFromPool() override;
  virtual bool ShouldPause() { return false; }
  // Adds a folder unless it is listed already (compared without regard to case).
  void AddSource(const UnicodeString& folder);
  IPtr<IHolder<TStringList>> GetSources();

  UnicodeString Destination;
  UnicodeString FileSpec = u"*";
  bool Recurse = true;
  std::atomic<Int64> Cycles{0};

 protected:
  void DoExecute() override;

 private:
  IPtr<IHolder<TStringList>> FSources;
};

// A name like sFileName that no file or folder has yet: "a.mp3", "a1.mp3", "a2.mp3" and so on.
UnicodeString UniqueFileName(const UnicodeString& sFileName);
// Started on the background processor; the caller frees the command once it is done with it.
TFileCopyCommand* BeginCopyFile(const UnicodeString& source, const UnicodeString& dest);
TfileMoveCommand* CreateMoveFile(const UnicodeString& source, const UnicodeString& dest);
TfileMoveCommand* BeginMoveFile(const UnicodeString& source, const UnicodeString& dest);

// Progress callback in the shape of a file-copy progress routine; userData is the copy command.
LongWord CopyProgressRoutine(Int64 totalFileSize, Int64 totalBytesTransferred, Int64 streamSize,
                             Int64 streamBytesTransferred, LongWord streamNumber, LongWord callbackReason,
                             NativeUInt sourceFile, NativeUInt destinationFile, void* userData);
// Draining folders is not provided: nothing is moved and the answer is false.
bool MoveFolderUntilEmpty(const UnicodeString& sourceFolder, const UnicodeString& destFolder,
                          const UnicodeString& fileSpec, bool recurse);

// The "File Commands" processor, made by the "commands_file" unit.
extern std::atomic<TCommandProcessor*> FileCommands;
void RegisterUnit_commands_file();

}  // namespace zp
