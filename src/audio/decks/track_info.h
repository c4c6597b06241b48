// The track probe: prepares a track before any deck plays it (the catalogue's preparation and, when
// its converted files are missing, their conversion) on a temporary deck that is never heard, and
// reports its in and out points. A track without an out point gets its audio length stored as "Out".
#pragma once

#include <atomic>

#include "foundation/commands/command.h"

namespace zp {

class Tcmd_GetTrackInfo : public TCommand {
  ZP_CLASS(Tcmd_GetTrackInfo, TCommand)
 public:
  void Init() override;
  void InitExpense() override;

  void SetFileName(const UnicodeString& name) { FileName = name; }
  Single GetIntoOutLength() const { return OutTime.load() - InTime.load(); }
  bool BuildTrackFilesIfNeeded();

  // The params file name, relative to the metadata folder or absolute.
  UnicodeString FileName;
  // The media folder the name is relative to; the controller's when empty.
  UnicodeString MediaPathBase;
  bool Karaoke = false;
  std::atomic<Single> InTime{0};
  std::atomic<Single> OutTime{0};
  // Set when the run succeeded (cleared when it raised).
  std::atomic<bool> Success{false};

 protected:
  void DoExecute() override;
};

}  // namespace zp
