// Writes the shipped "optimal" reference profile from a fixed recipe, so the data file can be made
// again and checked by anyone:
//   60 s of stereo at 44100 Hz from a seeded generator (std::mt19937, seed 1);
//   mid = pink noise (Paul Kellet's economy filter over white noise), side = the same kind of noise
//   from the same generator at 0.35 of the mid level (about 9 dB below);
//   the whole signal scaled to a peak of 0.98 and analysed with normalisation, like any reference.
// Usage: make_remaster_profile <output.mref>
// Built with the rest (target make_remaster_profile, in build/<preset>/bin):
//   build/release/bin/make_remaster_profile data/remaster/optimal.mref
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "audio/mastering/reference_profiles.h"
#include "foundation/base/utf.h"

using namespace zp;
using namespace zp::mastering;

namespace {

struct TPink {
  double b0 = 0, b1 = 0, b2 = 0;
  double Next(double white) {
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    return b0 + b1 + b2 + white * 0.1848;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* usage = "usage: make_remaster_profile <output.mref>\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  // The one argument is a file name; anything that looks like an option is refused, never written to.
  if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
    if (argc >= 2 && argv[1][0] == '-')
      std::fprintf(stderr, "make_remaster_profile: unknown option %s\n", argv[1]);
    std::fputs(usage, stderr);
    return 2;
  }
  constexpr Int64 frames = 60 * 44100;
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> white(-1, 1);
  TPink pm, ps;
  std::vector<double> mid(frames), side(frames);
  double peak = 0;
  for (Int64 i = 0; i < frames; i++) {
    const auto k = static_cast<size_t>(i);
    mid[k] = pm.Next(white(rng));
    side[k] = 0.35 * ps.Next(white(rng));
    peak = std::max({peak, std::fabs(mid[k] + side[k]), std::fabs(mid[k] - side[k])});
  }
  const double scale = 0.98 / peak;
  TStreamingAnalyzer analyzer(frames, 131072);
  for (size_t k = 0; k < mid.size(); k++)
    analyzer.Push((mid[k] + side[k]) * scale, (mid[k] - side[k]) * scale);
  TReferenceProfile profile;
  profile.Title = "optimal";
  profile.Description = "pink noise, side 0.35 of mid, 60 s, peak 0.98, std::mt19937 seed 1";
  profile.Info = 1;
  if (!analyzer.Snapshot(true, profile.Side)) {
    std::fprintf(stderr, "analysis failed\n");
    return 1;
  }
  profile.Side.PieceRMS.clear();
  profile.Side.PieceAutocorrelation.clear();
  profile.Side.PieceFrames.clear();
  profile.SaveToFile(UTF8ToString(argv[1]));
  std::printf("RMS %.6f, scale %.6f, %d/%d loud pieces\n", profile.Side.RMS, profile.Side.Scale,
              profile.Side.LoudPieces, profile.Side.PieceCount);
  return 0;
}
