// The drive watcher (part of the unit "SongSourceWatch"): keeps the song sources in step with the
// drives that come and go. The main window calls SongSourcesTick from its one-second timer; at most
// every 3000 ms the tick asks which drive letters are present and hands what changed to one background
// worker, which makes the first pass of the run, takes sources offline whose drive was unplugged and
// examines drives that arrived. A drive whose folders carry markers brings those sources back; a drive
// with karaoke songs and no marker raises a question, asked on the GUI thread after the worker ended,
// whose songs they are.
//
// Linux reports no drive letters (foundation/platform/volumes.h): there the watcher's whole effect in
// a run is the first pass at the first tick (online flags refreshed, every online source queued for a
// rescan).
#pragma once

#include <functional>

#include "foundation/base/types.h"

namespace zp {

// A drive whose owner is to be asked.
struct TDriveQuestion {
  UnicodeString root;
  UnicodeString label;
};

// The timer entry; GUI thread.
void SongSourcesTick();
// The background worker's loop: drains the pending changes, then ends.
void DriveWorker();
// The first pass of the run: online flags refreshed, sources on another drive now taken offline, every
// online source queued for a rescan.
void FirstPass();
// Takes offline the online sources on the drives of the mask whose folders are gone.
void DrivesLeft(LongWord mask);
// Examines the removable drives of the mask (and fixed ones plugged in after the first pass).
void DrivesArrived(LongWord mask, bool firstPass);
// Examines one drive: markers bring their sources online; new songs raise a question.
void DriveArrived(const UnicodeString& driveRoot);
// Takes the oldest waiting question; false when none waits.
bool PopQuestion(TDriveQuestion& question);
// Shows the question when its drive is still there and was not declined; true when shown.
bool AskAbout(const TDriveQuestion& question);
// Shows the next waiting question unless one is on screen; GUI thread.
void AskQuestions();

// A worker runs (or is about to); and how many workers of the run have had their finishing step on
// the GUI thread.
bool DriveWorkerBusy();
LongInt DriveWorkersFinished();
// Workers started by the tick; one started and not finished has its end still to run on the GUI thread
// (the questions), also when DriveWorkerBusy is false already.
LongInt DriveWorkersStarted();

// The millisecond count the tick paces its polls by (unset: GetTicker); GUI thread.
void SetDriveWatcherTicks(std::function<Int64()> ticks);

// Empties the pending changes and the questions; the unit's shutdown calls it under the watcher lock.
void DropDriveWatcherState();
// Forgets the whole drive state of the run, the GUI thread's too (tests that start over).
void ResetDriveWatcherForTest();

}  // namespace zp
