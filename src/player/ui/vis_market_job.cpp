/*
 * Carries a job from its start to its finishing step and turns its progress into text and bar
 * positions. StartJob hands a background step and a finishing step to View.RunWork; the worker
 * reports through JobProgress into the job record, and WorkTimer copies that record out and passes
 * it to the View callbacks. Stop travels the other way, through the flag that JobCancel reads.
 * View.RunWork has to be set, by SetWorkForm or directly, before StartJob can run any work.
 */
#include "player/ui/vis_market_job.h"

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "gui/lcl/form_app_base.h"

namespace zp {

TMktJob::TMktJob() {
  ICS(Lock, u"TMktJob");
}

TMktJob::~TMktJob() {
  DCS(Lock);
}

void TMktJob::SetProgress(const UnicodeString& text, Int64 done, Int64 total) {
  TCSGuard g(Lock);
  Text = text;
  Done = done;
  Total = total;
}

void TMktJob::Get(UnicodeString& text, Int64& done, Int64& total) {
  TCSGuard g(Lock);
  text = Text;
  done = Done;
  total = Total;
}

TMktProgressProc JobProgress(IMktJob job) {
  return
      [job](const UnicodeString& text, Int64 done, Int64 total) { job->o()->SetProgress(text, done, total); };
}

TMktCancelFunc JobCancel(IMktJob job) {
  return [job] { return job->o()->Cancelled.load(); };
}

TMktJobRunner::TMktJobRunner() : FAlive(std::make_shared<bool>(true)) {}

TMktJobRunner::~TMktJobRunner() {
  *FAlive = false;
}

void TMktJobRunner::SetWorkForm(lcl::TfrmVUR2Oduz* form) {
  View.RunWork = [form](std::function<void()> work, std::function<void()> finish) {
    form->LazyWorkWhileOpen(std::move(work), std::move(finish), lcl::TWorkOptions{lcl::woNeverCancel});
  };
}

void TMktJobRunner::StartJob(const UnicodeString& caption, TMktJobKind kind, TMktWork work, TMktDone done) {
  TMktJob* record = New<TMktJob>();
  // Set before the record is shared, since WorkTimer reads Kind without the lock.
  record->Kind = kind;
  IMktJob job = MakeHolder(record);
  record->SetProgress(caption, 0, 0);
  // Job is set before ShowPage is called, because the page is laid out from Busy().
  Job = job;
  if (View.SetStatus) View.SetStatus(caption, false);
  if (View.SetProgressPosition) View.SetProgressPosition(0);
  if (View.ShowPage) View.ShowPage();
  // Both steps share the error through the heap: the work writes it, the finishing step reads it.
  auto error = std::make_shared<UnicodeString>();
  auto background = [job, work = std::move(work), caption, error] {
    try {
      if (work) work(job);
    } catch (const std::exception& e) {
      *error = ExceptionMessage(e);
      Log(u"Visualizers tab: " + caption + u": " + ExceptionText(e));
    }
  };
  std::shared_ptr<bool> alive = FAlive;
  auto finish = [this, alive, job, done = std::move(done), error] {
    // Tested before anything else: the runner may be gone by now, while the captured flag and job
    // live on in this closure.
    if (!*alive) return;
    // Cleared ahead of ShowPage and done, so the page is drawn idle and done may start the next
    // job.
    if (Job.Get() == job.Get()) Job = nullptr;
    if (View.ShowPage) View.ShowPage();
    if (done) done(*error);
  };
  if (!View.RunWork) {
    // Nothing to run it on (the tab was not given its window): the job ends at once with that error.
    *error = u"No background work for the job: " + caption;
    Log(u"Visualizers tab: " + *error);
    finish();
    return;
  }
  View.RunWork(std::move(background), std::move(finish));
}

void TMktJobRunner::WorkTimer() {
  ++Ticks;
  if (!Job) {
    if (Ticks % 4 == 0 && View.UpdateButtons) View.UpdateButtons();
    return;
  }
  UnicodeString text;
  Int64 done = 0, total = 0;
  Job->o()->Get(text, done, total);
  const TMktJobKind kind = Job->o()->Kind;
  // Leaving here also keeps a total of 0 out of the divisions below.
  if (total < 1) {
    if (View.SetStatus) View.SetStatus(text, false);
    return;
  }
  // The bar runs from 0 to 1000: 1 of 4 gives 250.
  if (View.SetProgressPosition) View.SetProgressPosition(LongInt(Round(Double(done) * 1000 / Double(total))));
  // The count stays in range at the end: done 3 of 3 shows 3, not 4.
  if (kind == mjkScreenshots) {
    // Done is the index of the file being sent: shown counted from 1.
    const Int64 file = done + 1 < total ? done + 1 : total;
    if (View.SetStatus)
      View.SetStatus(text + u"   " + IntToStr(file) + u" of " + IntToStr(total) + u" files", false);
  } else {
    const UnicodeString sizes = View.SizeText ? View.SizeText(done) + u" of " + View.SizeText(total)
                                              : IntToStr(done) + u" of " + IntToStr(total);
    if (View.SetStatus) View.SetStatus(text + u"   " + sizes, false);
  }
  if (kind == mjkInstall && View.SetUseCaption)
    View.SetUseCaption(u"Installing...  " + IntToStr(Round(Double(done) * 100 / Double(total))) + u"%");
  if (View.InvalidateProgress) View.InvalidateProgress();
}

void TMktJobRunner::StopClick() {
  if (!Job) return;
  // This only raises the flag. Job stays set, and Busy() true, until the finishing step runs.
  Job->o()->Cancelled = true;
  if (View.SetStatus) View.SetStatus(u"Stopping...", false);
}

}  // namespace zp
