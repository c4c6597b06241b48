/*
 * Accumulates run times per name in a fixed table, with one current index that says which entry is
 * running. Measure closes that entry, finds or defines the next and opens it, so sections follow
 * one another and never nest. InitMeasurement belongs before a new series, so that no earlier
 * entry is closed again.
 */
#include "graphics/measurer.h"

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"

namespace zp {

void TMEasurement::Init() {
  StartTick = 0;
  Name.clear();
  LastTime = 0;
  TotalTime = 0;
  RunCount = 0;
}

void TMEasurement::OpenMeasurement() {
  StartTick = GetTickCount();
}

void TMEasurement::CloseMeasurement() {
  const Int64 elapsed = GetTimeSince(GetTickCount(), StartTick);
  LastTime = static_cast<LongInt>(elapsed);
  TotalTime += elapsed;
  ++RunCount;
}

Single TMEasurement::AvgTime() const {
  if (RunCount == 0) return 0;
  return static_cast<Single>(static_cast<double>(TotalTime) / static_cast<double>(RunCount));
}

void TMeasurer::DefineMeasurement(UnicodeStringView name) {
  if (FCount >= MaxMeasurements)
    throw ECritical(u"Measurer: all " + IntToStr(MaxMeasurements) +
                    u" measurements are defined, no room for \"" + UnicodeString(name) + u"\"");
  TMEasurement& m = FTable[FCount];
  m.Init();
  m.Name = UnicodeString(name);
  ++FCount;
}

void TMeasurer::SetCurrentMeasurement(UnicodeStringView name) {
  FCurrent = -1;
  for (NativeInt i = 0; i < FCount; ++i)
    if (FTable[i].Name == name) {
      FCurrent = static_cast<LongInt>(i);
      return;
    }
}

void TMeasurer::InitMeasurement() {
  FCurrent = -1;
}

// The index stays set, so a second call without a Measure in between adds another run counted from
// the same StartTick.
void TMeasurer::EndCurrentMeasurement() {
  if (FCurrent >= 0) FTable[FCurrent].CloseMeasurement();
}

void TMeasurer::Measure(UnicodeStringView name) {
  EndCurrentMeasurement();
  SetCurrentMeasurement(name);
  // The failed search left FCurrent at -1, and DefineMeasurement doesn't set it, hence the second
  // search.
  if (FCurrent < 0) {
    DefineMeasurement(name);
    SetCurrentMeasurement(name);
  }
  FTable[FCurrent].OpenMeasurement();
}

const TMEasurement& TMeasurer::GetMeasurement(NativeInt index) const {
  if (index < 0 || index >= FCount) throw ERangeError(u"Measurement index out of range: " + IntToStr(index));
  return FTable[index];
}

void MeasurerToChart(TObject*, TMeasurer*) {}

}  // namespace zp
