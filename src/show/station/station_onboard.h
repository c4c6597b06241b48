// Onboarding steps and library folders: before the main window is built, the program asks which
// onboarding steps this computer still needs (the karaoke folder, the filler-music folder, a show to
// run); the onboarding window then stores the folders through StationSetLibraryFolders. Looking at the
// folders (slow or absent drives) and at the show status (the back end) can block, so the check runs in
// the background while the caller keeps the windows alive and waits a bounded time.
#pragma once

#include <initializer_list>

#include "show/station/station.h"

namespace zp {

enum TOnboardStep : Byte { obKaraokeFolder = 0, obVideoFolder = 1, obPickShow = 2 };

// A set of onboarding steps (step n is bit n).
struct TOnboardSteps {
  Byte Bits = 0;
  constexpr TOnboardSteps() = default;
  constexpr TOnboardSteps(std::initializer_list<TOnboardStep> steps) {
    for (TOnboardStep s : steps) Include(s);
  }
  constexpr bool Contains(TOnboardStep s) const { return (Bits >> unsigned(s)) & 1u; }
  constexpr void Include(TOnboardStep s) { Bits = Byte(Bits | (1u << unsigned(s))); }
  constexpr void Exclude(TOnboardStep s) { Bits = Byte(Bits & ~(1u << unsigned(s))); }
  constexpr bool IsEmpty() const { return Bits == 0; }
  friend constexpr bool operator==(TOnboardSteps a, TOnboardSteps b) { return a.Bits == b.Bits; }
};

// How long the caller waits for each part of the check: the folders, then the show status.
inline constexpr Int64 OnboardFolderWaitMs = 4000;
inline constexpr Int64 OnboardShowWaitMs = 4000;

// The steps still due (main thread). A folder is fine when the user said there is none
// ("no_karaoke_files", "no_filler_videos") or it names a usable folder; a folder look that does not end
// within its wait counts as fine (and is logged). Signed in, a show is to be picked unless the
// station's venue has the signed-in DJ's show open; a show status that does not come within its wait
// counts as no show.
TOnboardSteps OnboardingStepsNeeded();
// Background checks of OnboardingStepsNeeded that have not ended yet (one the caller gave up on goes on).
LongInt OnboardingChecksRunning();
// Stores the folders (through the catalogue and the decks when they exist) and the two flags: a flag
// set is stored as "True"; unset, it is stored as "False" when its folder was given, else left alone.
void StationSetLibraryFolders(const UnicodeString& karaokePath, const UnicodeString& mediaPath,
                              bool noKaraokeFiles, bool noFillerVideos);

}  // namespace zp
