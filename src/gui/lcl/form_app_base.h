// TfrmVUR2Oduz: the base of the application's own windows. It hands out an alive token whose flag
// clears when the window is destroyed, and the while-open forms of lazy and lane work, whose finish
// runs only while the window still lives.
#pragma once
#include "foundation/objects/holders.h"
#include "gui/lcl/form_base.h"

namespace zp::lcl {

class TFormAlive : public TBetterObject {
  ZP_CLASS(TFormAlive, TBetterObject)
 public:
  // Read and written on the GUI thread only.
  bool Alive = false;
};
using IFormAlive = IPtr<IHolder<TFormAlive>>;

class TfrmVUR2Oduz : public TfrmBase {
  ZP_CLASS(TfrmVUR2Oduz, TfrmBase)
 public:
  void BeginDetach() override;
  // Made on the first call (alive), then the same token.
  IFormAlive AliveToken();
  bool HasAliveToken() const { return bool(FAlive); }
  void LazyWorkWhileOpen(TProc work, TProc finish, TWorkOptions options = {});
  void LaneWorkWhileOpen(TLanePolicy policy, const UnicodeString& lane, TProc work, TProc finish);
  // The create handler descendants call from their own: logs "create TfrmVUR2Oduz".
  void FrmBaseCreate(TObject* sender);

 private:
  TProc WhileOpen(TProc finish);
  IFormAlive FAlive;
};

}  // namespace zp::lcl
