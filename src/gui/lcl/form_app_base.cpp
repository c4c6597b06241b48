#include "gui/lcl/form_app_base.h"

#include "foundation/base/log.h"

namespace zp::lcl {

IFormAlive TfrmVUR2Oduz::AliveToken() {
  if (!FAlive) {
    auto* t = New<TFormAlive>();
    t->Alive = true;
    FAlive = MakeHolder(t);
  }
  return FAlive;
}

void TfrmVUR2Oduz::BeginDetach() {
  if (FAlive) FAlive->o()->Alive = false;
  inherited::BeginDetach();
}

TProc TfrmVUR2Oduz::WhileOpen(TProc finish) {
  IFormAlive token = AliveToken();
  return [token, finish] {
    if (token->o()->Alive && finish) finish();
  };
}

void TfrmVUR2Oduz::LazyWorkWhileOpen(TProc work, TProc finish, TWorkOptions options) {
  LazyWork(std::move(work), WhileOpen(std::move(finish)), options);
}

void TfrmVUR2Oduz::LaneWorkWhileOpen(TLanePolicy policy, const UnicodeString& lane, TProc work,
                                     TProc finish) {
  LaneWork(policy, lane, nullptr, TCommandWork([work](TCommand*) {
             if (work) work();
           }),
           nullptr, WhileOpen(std::move(finish)), TWorkOptions{woCanCancel});
}

void TfrmVUR2Oduz::FrmBaseCreate(TObject*) {
  Log(u"create TfrmVUR2Oduz");
}

}  // namespace zp::lcl
