// Saves of params files gathered over a run of examinations and made durable together, instead of one
// atomic replace with its two waits for the disk per file.
//
// Stage writes a list's text to a temporary file of its own beside its file (named as an atomic replace
// names it) and starts the disk on it without waiting. Commit then syncs every temporary file, renames
// each over its file, and syncs each folder once. A file is renamed only once its own text is synced,
// so a crash at any point leaves every file either as it was or wholly replaced by synced text (plus
// stray temporary files, which are never read as metadata files). Until Commit answers, nothing of the
// batch is saved; a caller publishes an entry only once its save committed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

class TNameValuePairList;

class TParamsSaveBatch {
 public:
  TParamsSaveBatch() = default;
  // The temporary files of saves not committed are removed; their files stay as they were.
  ~TParamsSaveBatch();
  TParamsSaveBatch(const TParamsSaveBatch&) = delete;
  TParamsSaveBatch& operator=(const TParamsSaveBatch&) = delete;

  // Writes the list's text for its FileName to a temporary file when the list is modified (else does
  // nothing and answers false). Raises as SaveToFile would (EFCreateError, EWriteError; the test seam
  // of the atomic writes is asked before each block); the file stays as it was. The list stays modified:
  // it is not saved until Commit.
  bool Stage(const TNameValuePairList& list, size_t tag);
  // The same for a file's whole text (a new file, or one written anew).
  void StageBytes(const UnicodeString& fileName, std::string_view bytes, size_t tag);
  size_t Staged() const { return FSaves.size(); }

  // Makes every staged save durable, in the order above. Answers the tags of the saves that did not
  // commit, each with the reason; their files stay as they were (a save whose file was renamed but
  // whose folder could not be synced is among them: it may not survive a crash). The batch is empty
  // afterwards.
  struct TFailure {
    size_t Tag;
    UnicodeString Reason;
  };
  std::vector<TFailure> Commit();
  // Commit for a caller whose saves all have to land: raises EWriteError with the first failure's
  // reason once the others are committed.
  void CommitOrRaise();

 private:
  struct TSave {
    std::string Path, Temp;
    size_t Tag;
  };
  std::vector<TSave> FSaves;
};

// Test seam: asked before each step of a commit with the file (its temporary file for the sync, the
// file for the rename, the folder for its sync). false stops the commit there as if the program had
// died: nothing after it is done and no temporary file is removed; the saves not finished are
// answered as failed ("stopped").
enum TParamsCommitStep { pcsSyncTemp, pcsRename, pcsSyncFolder };
using TParamsCommitHook = std::function<bool(TParamsCommitStep step, const std::string& path)>;
void SetParamsCommitHook(TParamsCommitHook hook);

}  // namespace zp
