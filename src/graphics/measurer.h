// TMeasurer: a stopwatch table for profiling code by name. Measure(name) closes the section that was
// running and opens the named one, defining it on first use; each section keeps the duration of its
// last run, the sum of its runs and their count. One thread uses a measurer at a time.
//
//   m->InitMeasurement();
//   m->Measure(u"decode");  ...  m->Measure(u"draw");  ...  m->ConcludeMeasurement();
#pragma once

#include "foundation/base/types.h"
#include "foundation/objects/better_object.h"

namespace zp {

struct TMEasurement {
  // The millisecond ticker's low 32 bits at the last OpenMeasurement.
  LongWord StartTick = 0;
  UnicodeString Name;
  // Milliseconds from StartTick to the last CloseMeasurement.
  LongInt LastTime = 0;
  // The sum of LastTime over all closed runs, and their count.
  Int64 TotalTime = 0;
  Int64 RunCount = 0;

  // TotalTime and RunCount 0, empty name.
  void Init();
  void OpenMeasurement();
  // Sets LastTime and adds the run to TotalTime and RunCount.
  void CloseMeasurement();
  // TotalTime / RunCount; 0 before the first closed run.
  Single AvgTime() const;
};

class TMeasurer : public TBetterObject {
  ZP_CLASS(TMeasurer, TBetterObject)
 public:
  static constexpr NativeInt MaxMeasurements = 64;

  NativeInt Count() const { return FCount; }
  // The entry at index Count, cleared and named (no check for duplicates). When all 64 are defined it
  // raises ECritical and defines nothing.
  void DefineMeasurement(UnicodeStringView name);
  // Current index := the first entry with exactly this name (case-sensitive), else -1.
  void SetCurrentMeasurement(UnicodeStringView name);
  // Current index := -1.
  void InitMeasurement();
  // Closes the current entry, if any; the index stays.
  void EndCurrentMeasurement();
  void ConcludeMeasurement() { EndCurrentMeasurement(); }
  // Ends the current section and opens the named one, defining it when new. With all 64 entries in use
  // a new name raises ECritical after the current section was ended; no section is open then.
  void Measure(UnicodeStringView name);

  LongInt CurrentIndex() const { return FCurrent; }
  // Entry 0 to Count - 1; another index raises ERangeError.
  const TMEasurement& GetMeasurement(NativeInt index) const;

 private:
  NativeInt FCount = 0;
  LongInt FCurrent = 0;
  TMEasurement FTable[MaxMeasurements];
};

// Meant to plot a measurer; does nothing.
void MeasurerToChart(TObject* chart, TMeasurer* measurer);

}  // namespace zp
