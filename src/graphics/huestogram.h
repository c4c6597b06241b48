// THuestogram: nine hue bins summed over a picture and the two dominant colours. One 116-byte record
// per picture is the ".hue" file's unit (bins as colour word + weight, then the sum of the weights).
#pragma once

#include "foundation/objects/better_object.h"
#include "graphics/color_conversion.h"

namespace zp {

class TFastBitmap;
class TStream;

#pragma pack(push, 1)
struct THuestogramRecord {
  LongWord Color = 0;
  Double Weight = 0;
};
#pragma pack(pop)
static_assert(sizeof(THuestogramRecord) == 12);

struct THueResult {
  TColor Primary = TColor(0);
  TColor Secondary = TColor(0);
};

// Red, orange, yellow, green, cyan, blue, violet, magenta, white (grey, dark and pale pixels).
extern const TColor HueBinColors[9];

class THuestogram : public TBetterObject {
  ZP_CLASS(THuestogram, TBetterObject)
 public:
  THuestogramRecord Bins[9];
  Double Total = 0;
  TColor Primary = TColor(0);
  TColor Secondary = TColor(0);

  void Init() override;
  void FromFastBitmap(TFastBitmap* bitmap);
  void CalcPrimes();
  THueResult GetResult() const;
  void SaveToStream(TStream* stream) const;
  // Never raises for a short stream: parts not read keep their previous values (the sum 0).
  void LoadFromStream(TStream* stream);
  UnicodeString Debug() const;
};

}  // namespace zp
