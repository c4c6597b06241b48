// The visualizer marketplace tab's one long job at a time (installing, removing, moving a release to
// another channel, publishing, adding and removing screenshots, saving a description): the job record
// whose progress the worker writes under its lock and whose stop flag the GUI thread raises, the two
// adapters that hand them to the marketplace's operations, and the runner the tab drives: it starts the
// job as background work with a finishing step on the GUI thread, shows the progress on every tick of
// the tab's 250 ms timer and passes Stop on.
//
// A job carries its kind: only an install writes the Use button's caption, and a screenshot upload
// shows its progress as files ("2 of 3 files") rather than sizes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "foundation/objects/better_object.h"
#include "foundation/objects/holders.h"
#include "foundation/platform/critical_section.h"

namespace zp {

namespace lcl {
class TfrmVUR2Oduz;
}

// The marketplace's callbacks: a progress report (text, done, total) and the question whether to stop.
using TMktProgressProc = std::function<void(const UnicodeString& text, Int64 done, Int64 total)>;
using TMktCancelFunc = std::function<bool()>;

enum TMktJobKind : Byte { mjkInstall, mjkRemove, mjkChannel, mjkPublish, mjkScreenshots, mjkDescription };

class TMktJob : public TBetterObject {
  ZP_CLASS(TMktJob, TBetterObject)
 public:
  TMktJob();
  ~TMktJob() override;

  // Stores all three under Lock.
  void SetProgress(const UnicodeString& text, Int64 done, Int64 total);
  // Reads all three under Lock.
  void Get(UnicodeString& text, Int64& done, Int64& total);

  // Guards Text, Done and Total.
  TCLXCriticalSection Lock;
  UnicodeString Text;
  // Progress so far and its goal (bytes for installs and publishing, files for screenshot uploads);
  // a goal below 1 means no measurable progress.
  Int64 Done = 0;
  Int64 Total = 0;
  // Set by Stop on the GUI thread, read by the worker at any time; it only ever goes from false to true.
  std::atomic<bool> Cancelled{false};
  TMktJobKind Kind = mjkInstall;
};

using IMktJob = IPtr<IHolder<TMktJob>>;
// The background step, and the finishing step with an empty error on success.
using TMktWork = std::function<void(const IMktJob& job)>;
using TMktDone = std::function<void(const UnicodeString& error)>;

// Each report goes to the held job's SetProgress; the holder keeps the job alive.
TMktProgressProc JobProgress(IMktJob job);
// The held job's Cancelled flag; the holder keeps the job alive.
TMktCancelFunc JobCancel(IMktJob job);

// What the job shows on: the tab's status line, progress bar and Use button, its page layout, and the
// background work it runs on (a background step, then a finishing step on the GUI thread that is
// skipped once the window has gone).
struct TMktJobView {
  std::function<void(const UnicodeString& text, bool error)> SetStatus;
  std::function<void(LongInt position)> SetProgressPosition;
  std::function<void()> InvalidateProgress;
  std::function<void(const UnicodeString& caption)> SetUseCaption;
  // Shows or hides Stop, the progress bar, "Publish a visualizer..." and "Refresh" as Busy says.
  std::function<void()> ShowPage;
  std::function<void()> UpdateButtons;
  // A byte count as text (the marketplace's size text).
  std::function<UnicodeString(Int64 bytes)> SizeText;
  std::function<void(std::function<void()> work, std::function<void()> finish)> RunWork;
};

class TMktJobRunner {
 public:
  TMktJobRunner();
  ~TMktJobRunner();
  TMktJobRunner(const TMktJobRunner&) = delete;
  TMktJobRunner& operator=(const TMktJobRunner&) = delete;

  // Runs the work as the form's while-open lazy work that is never marked cancellable at quit.
  void SetWorkForm(lcl::TfrmVUR2Oduz* form);

  // A job is running.
  bool Busy() const { return bool(Job); }
  // Starts the job (callers test Busy first): caption as its first progress text and in the status
  // line, the bar at 0, the page redrawn busy; the work on a worker, an exception there becoming the
  // error passed to done (and logged); the finishing step clears the job, redraws the page, then done.
  void StartJob(const UnicodeString& caption, TMktJobKind kind, TMktWork work, TMktDone done);
  // The 250 ms tick: a running job's progress in the status line, bar and (installs) Use button;
  // without a job, the buttons brought up to date about once a second.
  void WorkTimer();
  // Asks the running job to stop; nothing when none runs.
  void StopClick();

  IMktJob Job;
  Int64 Ticks = 0;
  TMktJobView View;

 private:
  // Cleared when the runner goes, so that a late finishing step touches nothing.
  std::shared_ptr<bool> FAlive;
};

}  // namespace zp
