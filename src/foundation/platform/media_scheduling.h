// Scheduling of media work: the converter's thread budget and the rewriting of its parameters, the
// real-time request of the audio render thread, and lowering a worker thread for a background job.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// True when the file-name part of path, lower-cased, begins with "ffmpeg".
bool IsFFmpegExecutable(UnicodeStringView path);

// Half the processors, at least 1. The second form takes the processor count (test seam).
LongInt FFmpegCPUBudget();
LongInt FFmpegCPUBudget(LongInt processorCount);

// Rewrites converter parameters so that the run uses at most the budget. Raises Exception
// "Missing FFmpeg thread count" when a thread option is the last word.
UnicodeString LimitFFmpegThreads(UnicodeStringView params);
UnicodeString LimitFFmpegThreads(UnicodeStringView params, LongInt budget);

// Priority states of the render thread.
constexpr LongInt apsNotInitialized = 0;
constexpr LongInt apsRealTime = 1;
constexpr LongInt apsInteractive = 4;
constexpr LongInt apsFailed = -1;

UnicodeString AudioPriorityName(LongInt state);

// Makes one real-time request per thread (SCHED_FIFO; before it, a negative nice value for the
// thread) and returns the thread's state; error receives the last system result (0 for success).
// After the first call on a thread it only reads thread-local values.
LongInt EnsureAudioRenderPriority(LongWord framesPerBuffer, LongWord sampleRate, LongInt& error);

// Class numbers of the calling thread's scheduling class.
constexpr LongWord qosUserInteractive = 0x21;
constexpr LongWord qosDefault = 0x15;
constexpr LongWord qosUtility = 0x11;

// Lowers the calling thread to the utility class (nice 10) and returns the class it had before
// (0 when it cannot be read). A thread that could not come back, or already runs at nice 10 or lower,
// is left as it is. EndBackgroundWork puts back the exact nice value the matching begin found (a
// thread started under `nice 5` ends at 5); for a job the thread did not begin it sets the class's
// value (the default class for 0).
LongWord BeginBackgroundWork();
void EndBackgroundWork(LongWord previous);

}  // namespace zp
