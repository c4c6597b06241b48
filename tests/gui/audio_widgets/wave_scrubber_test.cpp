/*
 * Checks the scrolling waveform lane from its data up to its input. The data tests feed bands or
 * PCM into a scrubber without a surface and compare stored values, detail levels and mesh
 * vertices, partly against PlainMeshes, a slow reference builder. The view and input tests place a
 * 600-unit lane on a surface through TLane, where the playing position sits at x 300 and time t is
 * drawn at 300 plus (t - position) times the units per second. Where a test needs a new zoom at
 * once, it takes the lane off the surface, sets the span and puts it back.
 */
#include "gui/audio_widgets/wave_scrubber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "foundation/base/utf.h"
#include "gui/audio_widgets/meter_ramp.h"
#include "gui/controls/form_io.h"
#include "gui/controls/value_controls.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

// A sawtooth that climbs from 0 to 0.99 and restarts every 100 frames, so frame 0 is zero and no
// value needs clamping.
std::vector<Single> Ramp(LongInt n) {
  std::vector<Single> v(static_cast<size_t>(n));
  for (LongInt i = 0; i < n; ++i) v[size_t(i)] = Single(i % 100) / 100;
  return v;
}

// A 600 x 80 lane on a surface (50 units per second at the standard 12 s), with an optional track.
struct TLane {
  explicit TLane(LongInt frames = 0) {
    S = NewControl<TZDWaveScrubber>(nullptr);  // off the surface the zoom jumps instead of easing
    if (frames > 0) {
      const std::vector<Single> b = Ramp(frames);
      // At 50 frames per second, 3000 frames make a 60 s track. With no frames the lane has no
      // waveform, and so no track end.
      S->SetWaveform(b, b, b, 50);
    }
    S->SetParent(F.Root());
    S->SetBounds(0, 0, 600, 80);
  }
  // Builds the draw lists without rendering and looks for a vertex of exactly this colour, which
  // tells whether a part was drawn without reading pixels.
  bool Built(TZDColor c) {
    F.Surface->BuildLists();
    const TZDDrawList* l = F.Surface->BaseList;
    for (LongInt i = 0; i < l->VertexCount; ++i)
      if (l->Vertices[size_t(i)].Color == c) return true;
    return false;
  }
  TGuiSurfaceFixture F{700, 200};
  TZDWaveScrubber* S;
};

// ---- waveform data and markers ----

TEST(WaveData, BandCountsFrameRateAndClamping) {
  TOwned<TZDWaveScrubber> s(New<TZDWaveScrubber>());
  // The third band is one frame short of the first, so it is dropped and two bands remain. 1000
  // frames at 50 per second last 20 s.
  std::vector<Single> a(1000, 0.5f), b(1000, 0.5f), c(999, 0.5f);
  s->SetWaveform(a, b, c, 50);
  EXPECT_EQ(s->BandCount(), 2);
  EXPECT_EQ(s->FrameCount(), 1000);
  EXPECT_TRUE(s->Band(2).empty());
  EXPECT_DOUBLE_EQ(s->Duration(), 20);
  // The first band sets the frame count, so leaving it empty clears the waveform even though the
  // other two have data.
  s->SetWaveform({}, b, b, 50);
  EXPECT_EQ(s->FrameCount(), 0);
  EXPECT_EQ(s->LODLevels(), 0);
  EXPECT_DOUBLE_EQ(s->Duration(), 0);
  // Values are kept to 0..1 on the way in: -1 becomes 0, 2 becomes 1 and NaN becomes 0. A frame
  // rate of 0 is raised to 1, so that times can be divided by it.
  const std::vector<Single> odd = {-1, 2, std::nanf(""), 0.25f};
  s->SetWaveform(odd, {}, {}, 0);
  EXPECT_EQ(s->FrameRate(), 1);
  EXPECT_EQ(s->BandCount(), 1);
  EXPECT_EQ(s->Band(0), (std::vector<Single>{0, 1, 0, 0.25f}));
  s->ClearWaveform();
  EXPECT_EQ(s->FrameCount(), 0);
  EXPECT_EQ(s->BandCount(), 0);
}

TEST(WaveData, FillWaveformWritesTheBandsInPlaceKeptToTheRangeAsSetWaveformDoes) {
  TOwned<TZDWaveScrubber> s(New<TZDWaveScrubber>());
  const std::vector<Single> odd = {-1, 2, std::nanf(""), 0.25f, 1.0f, 0.5f};
  s->FillWaveform(6, 3, [&](std::span<Single> low, std::span<Single> mid, std::span<Single> high) {
    ASSERT_EQ(low.size(), 6u);
    ASSERT_EQ(mid.size(), 6u);
    ASSERT_EQ(high.size(), 6u);
    std::copy(odd.begin(), odd.end(), low.begin());
    // The reversed copy puts the out-of-range values at other places, so each band has to be
    // clamped by itself.
    std::copy(odd.rbegin(), odd.rend(), mid.begin());
    std::fill(high.begin(), high.end(), 0.75f);
  });
  const std::vector<Single> kept[3] = {
      {0, 1, 0, 0.25f, 1, 0.5f}, {0.5f, 1, 0.25f, 0, 1, 0}, std::vector<Single>(6, 0.75f)};
  EXPECT_EQ(s->BandCount(), 3);
  EXPECT_EQ(s->FrameRate(), 3);
  EXPECT_EQ(s->LODLevels(), 1);
  for (LongInt b = 0; b < 3; ++b) EXPECT_EQ(s->Band(b), kept[b]) << b;
  // A shorter waveform over the same storage: its own frames only.
  s->FillWaveform(2, 3, [](std::span<Single> low, std::span<Single> mid, std::span<Single> high) {
    // The list copies the spans and not the samples, so the fill still reaches the scrubber's own
    // storage.
    for (std::span<Single> band : {low, mid, high}) std::fill(band.begin(), band.end(), 0.125f);
  });
  for (LongInt b = 0; b < 3; ++b) EXPECT_EQ(s->Band(b), std::vector<Single>(2, 0.125f)) << b;
  // The wave's own bands handed back to SetWaveform stay as they are.
  s->SetWaveform(kept[0], kept[1], kept[2], 3);
  // Source and destination are the same storage here, so SetWaveform must not clear or resize a
  // band before it has read it.
  s->SetWaveform(s->Band(0), s->Band(1), s->Band(2), 3);
  for (LongInt b = 0; b < 3; ++b) EXPECT_EQ(s->Band(b), kept[b]) << b;
  // A fill that throws leaves no waveform; no frames give none either.
  EXPECT_THROW(s->FillWaveform(6, 3,
                               [](std::span<Single>, std::span<Single>, std::span<Single>) {
                                 throw std::runtime_error("no records");
                               }),
               std::runtime_error);
  EXPECT_EQ(s->FrameCount(), 0);
  EXPECT_EQ(s->LODLevels(), 0);
  EXPECT_TRUE(s->Band(0).empty());
  s->SetWaveform(kept[0], kept[1], kept[2], 3);
  s->FillWaveform(0, 3, [](std::span<Single>, std::span<Single>, std::span<Single>) {});
  EXPECT_EQ(s->FrameCount(), 0);
  EXPECT_EQ(s->LODLevels(), 0);
}

TEST(WaveData, LevelsOfDetailAndMeshLayout) {
  struct TCase {
    LongInt Frames;
    std::vector<LongInt> Columns;
  };
  TOwned<TZDWaveScrubber> s(New<TZDWaveScrubber>());
  // Each level halves the columns, rounding up, until one has 256 or fewer: 375 becomes 188 and
  // 257 becomes 129. A single frame spans no column and gives no level.
  for (const TCase& c :
       {TCase{3000, {3000, 1500, 750, 375, 188}}, TCase{256, {256}}, TCase{257, {257, 129}}, TCase{1, {}}}) {
    const std::vector<Single> b = Ramp(c.Frames);
    s->SetWaveform(b, b, b, 50);
    std::vector<LongInt> cols;
    for (LongInt i = 0; i < s->LODLevels(); ++i) cols.push_back(s->LevelColumns(i));
    EXPECT_EQ(cols, c.Columns) << c.Frames;
  }
  // 257 frames of three bands: 12 vertices per band and column.
  EXPECT_EQ(s->MeshTriangles(), 0);
  const std::vector<Single> low = {0.2f, 1.0f, 0.4f, 0.0f};
  s->SetWaveform(low, {}, {}, 2);
  ASSERT_EQ(s->LODLevels(), 1);
  const TZDMesh* m = s->LevelMesh(0);
  // A column of one band is an upper and a lower quad, each two triangles of three vertices. Four
  // columns give 48 vertices, or 16 triangles.
  EXPECT_EQ(m->VertexCount, 4 * 12);
  EXPECT_EQ(s->MeshTriangles(), 16);
  // Column 1 (frames 1 and 2, 0.5 s to 1 s): the upper quad rises to -0.5 and -0.2 at its outer edge.
  const TZDVertex* v = &m->Vertices[12];
  EXPECT_FLOAT_EQ(v[0].X, 0.5f);
  EXPECT_FLOAT_EQ(v[0].Y, -0.5f);
  EXPECT_FLOAT_EQ(v[1].X, 1.0f);
  EXPECT_FLOAT_EQ(v[1].Y, -0.2f);
  EXPECT_EQ(v[0].Color, WaveColor(0xFF1E5BFF, 1.0f, 0.18f));  // faint at the edge
  const std::vector<Single> two = Ramp(1024);
  s->SetWaveform(two, two, two, 50);
  const LongInt triangles = s->MeshTriangles();
  s->SetBandColor(1, 0xFF00FF00);
  EXPECT_EQ(s->MeshTriangles(), triangles);  // rebuilt in the new colour
  // With three bands, vertices 12 to 23 are the second band of column 0. The third vertex of its
  // first triangle is on the axis at the left edge, where the ramp's first value gives shade 0 and
  // the alpha is 0.92.
  EXPECT_EQ(s->LevelMesh(0)->Vertices[12 + 2].Color, WaveColor(0xFF00FF00, 0.0f, 0.92f));
}

// The waveform's shade is the colour's lerp from black with the alpha replaced: shades across and beyond
// 0..1 (the ramp's clamp), NaN, channels from 0 to 255 and alphas outside 0..1.
TEST(WaveData, WaveColorIsTheLerpFromBlack) {
  const TZDColor colours[] = {0xFF1E5BFF, 0xFFFF9A2E, 0xFFE6F2FF, 0x00FFFFFF, 0x80010203, 0xFF7F8081};
  const Single alphas[] = {0.92f, 0.18f, 0.0f, 1.0f, -1.0f, 2.0f, std::nanf("")};
  for (const TZDColor c : colours)
    for (const Single a : alphas) {
      const Byte alpha = Byte(ZDRound(std::clamp(a, 0.0f, 1.0f) * 255));
      // Runs the shade from about -1.1 to 1.1. The lerp factor is 0.4 + 0.6 * shade: shade 0 gives
      // 0.4, 1 gives the full colour, and below about -0.67 the factor is negative and has to
      // clamp to black.
      for (LongInt i = -9000; i <= 9000; ++i) {
        const Single shade = Single(i) / 8192.0f;
        ASSERT_EQ(WaveColor(c, shade, a),
                  ZDColorSetAlpha(ZDColorLerp(0xFF000000, c, 0.4f + 0.6f * shade), alpha))
            << std::hex << c << " " << shade << " " << a;
      }
      // A NaN shade must come out as black and not as whatever a conversion of NaN to a byte would
      // give.
      EXPECT_EQ(WaveColor(c, std::nanf(""), a), ZDColorSetAlpha(0xFF000000, alpha));
    }
}

// The meshes as the plain per-level scan builds them: every level's columns taken from all frames, four
// colours per column and band, and each quad appended as two triangles.
std::vector<std::vector<TZDVertex>> PlainMeshes(const TZDWaveScrubber& s) {
  std::vector<std::vector<TZDVertex>> levels;
  const LongInt n = s.FrameCount();
  if (n < 2) return levels;
  const Double rate = s.FrameRate();
  const Double T = Double(n) / rate;
  static constexpr Single kScale[3] = {1.0f, 0.85f, 0.6f};
  auto tri = [](std::vector<TZDVertex>& out, TZDPoint a, TZDPoint b, TZDPoint c, TZDColor ca, TZDColor cb,
                TZDColor cc) {
    out.push_back({a.X, a.Y, 0, ca, 0, 0});
    out.push_back({b.X, b.Y, 0, cb, 0, 0});
    out.push_back({c.X, c.Y, 0, cc, 0, 0});
  };
  auto quad = [&](std::vector<TZDVertex>& out, TZDPoint p0, TZDPoint p1, TZDPoint p2, TZDPoint p3,
                  TZDColor c0, TZDColor c1, TZDColor c2, TZDColor c3) {
    tri(out, p0, p1, p3, c0, c1, c3);
    tri(out, p1, p2, p3, c1, c2, c3);
  };
  for (LongInt level = 0;; ++level) {
    const LongInt c = 1 << level;
    // Rounds up, so leftover frames get a column of their own: 257 frames at two per column give
    // (257 + 1) / 2 = 129, the last column holding one frame.
    const LongInt b = (n + c - 1) / c;
    std::vector<Single> cols[3];
    for (LongInt band = 0; band < s.BandCount(); ++band) {
      const std::vector<Single>& src = s.Band(band);
      for (LongInt j = 0; j < b; ++j) {
        Single v = 0;
        // A column shows the loudest of its frames, so a short peak stays visible at every level.
        // The min keeps the last column inside the data.
        for (LongInt f = j * c; f < std::min((j + 1) * c, n); ++f) v = std::max(v, src[size_t(f)]);
        cols[band].push_back(v);
      }
    }
    std::vector<TZDVertex>& out = levels.emplace_back();
    for (LongInt j = 0; j < b; ++j) {
      const Single x0 = Single(Double(j) * c / rate);
      // The last column can reach past the track and is cut at its end: at two frames per column,
      // 257 frames end at 257 / rate and not at 258 / rate.
      const Single x1 = Single(std::min(Double(j + 1) * c / rate, T));
      for (LongInt band = 0; band < s.BandCount(); ++band) {
        const Single e0 = cols[band][size_t(j)];
        // The last column has no neighbour and reuses its own value, which gives it a flat top.
        const Single e1 = cols[band][size_t(std::min(j + 1, b - 1))];
        const Single h0 = e0 * 0.5f * kScale[band], h1 = e1 * 0.5f * kScale[band];
        const TZDColor colour = s.GetBandColor(band);
        const TZDColor s0 = WaveColor(colour, e0, 0.92f), s1 = WaveColor(colour, e1, 0.92f);
        const TZDColor f0 = WaveColor(colour, e0, 0.18f), f1 = WaveColor(colour, e1, 0.18f);
        // Points go round from the outer left corner to the axis. The outer edge gets the faint
        // colours and the axis the strong ones; the lower quad below mirrors this with the pairs
        // swapped.
        quad(out, ZDPoint(x0, -h0), ZDPoint(x1, -h1), ZDPoint(x1, 0), ZDPoint(x0, 0), f0, f1, s1, s0);
        quad(out, ZDPoint(x0, 0), ZDPoint(x1, 0), ZDPoint(x1, h1), ZDPoint(x0, h0), s0, s1, f1, f0);
      }
    }
    // Tested after the level is built, so a waveform of 256 frames or fewer still gets its one
    // level.
    if (b <= 256) break;
  }
  return levels;
}

// Every vertex of every level, bit for bit, against the plain scan: lengths around the level steps, one to
// three bands, awkward frame rates, and values that are zero, negative zero, clamped, NaN or repeated.
TEST(WaveData, MeshesMatchThePlainScanBitForBit) {
  struct TCase {
    LongInt Frames;
    LongInt Bands;
    Double Rate;
  };
  TOwned<TZDWaveScrubber> s(New<TZDWaveScrubber>());
  s->SetBandColor(2, 0x80C0FF10);
  for (const TCase c : {TCase{2, 1, 50}, TCase{3, 3, 7}, TCase{255, 2, 45}, TCase{256, 3, 45},
                        TCase{257, 3, 45}, TCase{513, 1, 3}, TCase{1000, 3, 44.1}, TCase{4097, 2, 45},
                        TCase{16200, 3, 45}, TCase{6001, 3, 0.3}}) {
    // Bands beyond c.Bands stay empty, which is how SetWaveform learns that there are fewer than
    // three.
    std::vector<Single> bands[3];
    for (LongInt b = 0; b < c.Bands; ++b)
      for (LongInt i = 0; i < c.Frames; ++i) {
        // Scatters the values in a repeatable way. The largest product, 16199 x 7919, is about 128
        // million and fits a 32-bit integer.
        const LongInt k = (i * 7919 + b * 104729) % 1009;
        Single v = Single(k) / 997.0f + Single(std::sin(Double(i) * 0.01)) * 0.3f;
        // Later lines win where several divisors match: k = 0 passes all four tests and ends as
        // 1.5. The runs of 0.5 come last and overwrite 40 frames out of every 200.
        if (k % 13 == 0) v = -0.0f;
        if (k % 17 == 0) v = 0.0f;
        if (k % 19 == 0) v = std::nanf("");
        if (k % 23 == 0) v = 1.5f;
        if (i / 40 % 5 == 0) v = 0.5f;  // runs of equal values
        bands[b].push_back(v);
      }
    s->SetWaveform(bands[0], bands[1], bands[2], c.Rate);
    const std::vector<std::vector<TZDVertex>> plain = PlainMeshes(*s);
    ASSERT_EQ(s->LODLevels(), LongInt(plain.size())) << c.Frames;
    for (LongInt level = 0; level < s->LODLevels(); ++level) {
      const TZDMesh* m = s->LevelMesh(level);
      ASSERT_EQ(m->VertexCount, LongInt(plain[size_t(level)].size())) << c.Frames << " level " << level;
      // Compares bytes because == treats 0.0 and -0.0 as equal, and a changed sign of zero should
      // be caught here.
      ASSERT_EQ(std::memcmp(m->Vertices.data(), plain[size_t(level)].data(),
                            plain[size_t(level)].size() * sizeof(TZDVertex)),
                0)
          << c.Frames << " frames, " << c.Bands << " bands, level " << level;
    }
  }
}

TEST(WaveData, BandAtInterpolatesInsideTheTrackOnly) {
  TOwned<TZDWaveScrubber> s(New<TZDWaveScrubber>());
  const std::vector<Single> low = {0, 1, 0.5f};
  s->SetWaveform(low, {}, {}, 10);
  struct TCase {
    LongInt Band;
    Double Time;
    Single Value;
  };
  // At 10 frames per second, 0.05 s lies halfway between frames 0 and 1, and 0.15 s halfway
  // between 1 and 0.5. Values end at the last frame, 0.2 s, although the track lasts 0.3 s. A band
  // that does not exist reads as 0.
  for (const TCase c : {TCase{0, 0.05, 0.5f}, TCase{0, 0.15, 0.75f}, TCase{0, 0.2, 0.5f}, TCase{0, 0.2001, 0},
                        TCase{0, -0.01, 0}, TCase{1, 0.05, 0}, TCase{-1, 0.05, 0}})
    EXPECT_FLOAT_EQ(s->BandAt(c.Band, c.Time), c.Value) << c.Band << " " << c.Time;
}

TEST(WaveData, PcmAnalysisSplitsAndNormalisesBands) {
  TOwned<TZDWaveScrubber> s(New<TZDWaveScrubber>());
  const LongInt rate = 8000;
  std::vector<Single> stereo(static_cast<size_t>(rate) * 2);
  for (LongInt i = 0; i < rate; ++i) {
    const Single x = Single(0.5 * std::sin(2 * std::numbers::pi * 60 * i / rate));
    stereo[size_t(2 * i)] = x;
    // The channels are exact opposites and cancel when mixed. The bands must then stay at 0, so
    // scaling to the loudest column may not divide by a peak of zero.
    stereo[size_t(2 * i + 1)] = -x;
  }
  s->LoadPCM(stereo, 2, rate, 50);
  ASSERT_EQ(s->FrameCount(), 50);
  for (LongInt b = 0; b < 3; ++b)
    for (const Single v : s->Band(b)) EXPECT_EQ(v, 0) << b;
  // A low hum and a short high burst: each band's loudest column is 1, and they differ in time.
  std::vector<Single> mono(static_cast<size_t>(rate));
  for (LongInt i = 0; i < rate; ++i) {
    mono[size_t(i)] = Single(0.5 * std::sin(2 * std::numbers::pi * 60 * i / rate));
    // A column covers 8000 / 50 = 160 samples, so samples 4000 to 4159 fill exactly column 25.
    if (i >= 4000 && i < 4160)
      mono[size_t(i)] += Single(0.3 * std::sin(2 * std::numbers::pi * 3000 * i / rate));
  }
  s->LoadPCM(TZDPCMInput{mono, 1, rate}, 50);
  ASSERT_EQ(s->BandCount(), 3);
  for (LongInt b = 0; b < 3; ++b)
    EXPECT_FLOAT_EQ(*std::max_element(s->Band(b).begin(), s->Band(b).end()), 1) << b;
  EXPECT_GT(s->Band(2)[25], 0.9f);  // the burst's column
  EXPECT_LT(s->Band(2)[10], 0.2f);
  // A channel count of zero leaves the waveform loaded before untouched, hence still 50 frames.
  s->LoadPCM(mono, 0, rate, 50);  // ignored
  EXPECT_EQ(s->FrameCount(), 50);
}

TEST(WaveMarkers, AddFindNearestColoursAndRemoval) {
  TOwned<TZDWaveScrubber> s(New<TZDWaveScrubber>());
  int reports = 0;
  s->OnMarkersChanged = [&](TZDControl*) { ++reports; };
  TZDWaveMarkers* ms = s->GetMarkers();
  // Group 7 is brought down to 2, and adding the marker makes one report, not a second one for the
  // corrected group.
  TZDWaveMarker* in = ms->Add(5, wmkIn, 7, 0);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(in->GetGroup(), 2);
  EXPECT_EQ(ms->Find(wmkIn, 2), in);
  EXPECT_EQ(ms->Find(wmkOut, 2), nullptr);
  TZDWaveMarker* a = ms->Add(9, wmkMarker, 1, 0);
  TZDWaveMarker* b = ms->Add(11, wmkLight, 0, 5);
  // The markers at 9 and 11 are both exactly 1 s away, so the distance limit is inclusive. Naming
  // a kind in the next call leaves the light out and the marker at 9 wins.
  EXPECT_EQ(ms->Nearest(10, 1), b);  // a tie goes to the later marker
  EXPECT_EQ(ms->Nearest(10, wmkMarker, 1), a);
  EXPECT_EQ(ms->Nearest(20, 1), nullptr);
  struct TCase {
    TZDWaveMarkerKind Kind;
    LongInt Group, Value;
    TZDColor Color;
  };
  TZDWaveMarker* m = ms->Add(0, wmkMarker, 0, 0);
  // One marker is changed from case to case. A light takes its colour from its value, and 20 and
  // -3 must still give one; the other kinds go by group. A colour set explicitly, as below,
  // overrides both.
  for (const TCase c :
       {TCase{wmkLight, 0, 5, 0xFFFFFF00}, TCase{wmkLight, 0, 20, 0xFFFF0000},
        TCase{wmkLight, 0, -3, 0xFF0000FF}, TCase{wmkIn, 1, 0, 0xFFFFD60A}, TCase{wmkOut, 2, 0, 0xFF32D74B},
        TCase{wmkMarker, 2, 0, 0xFF3F00FF}, TCase{wmkMarker, 0, 0, 0xFFCCCCCC}}) {
    m->SetKind(c.Kind);
    m->SetGroup(c.Group);
    m->SetValue(c.Value);
    EXPECT_EQ(m->DisplayColor(), c.Color) << int(c.Kind) << " " << c.Value;
  }
  m->SetColor(0xFF123456);
  EXPECT_EQ(m->DisplayColor(), 0xFF123456u);
  reports = 0;
  // Freeing a marker takes it out of the collection and reports that once. The rest keep the order
  // they were added in: b has index 1, although the marker at time 0 is earlier.
  FreeObject(a);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(ms->Count(), 3);
  EXPECT_EQ(ms->IndexOf(b), 1);
  reports = 0;
  b->SetTime(11);  // unchanged: nothing to report
  EXPECT_EQ(reports, 0);
}

// ---- view ----

TEST(WaveScrubber, VisibleSpanLimitsAndZoomToFit) {
  struct TCase {
    LongInt Frames;  // at 50 per second
    Double Asked, Got;
  };
  // The span has a floor of 0.25 s. A 10 s track allows four times its length, 40 s, while a 5 s
  // track still gets 30 s. Without a waveform there is no upper limit at 5000 s.
  for (const TCase c :
       {TCase{0, 0.1, 0.25}, TCase{500, 100, 40}, TCase{250, 100, 30}, TCase{0, 5000, 5000}}) {
    TLane l(c.Frames);
    l.S->SetVisibleSeconds(c.Asked);
    EXPECT_DOUBLE_EQ(l.S->GetVisibleSeconds(), c.Got) << c.Frames << " " << c.Asked;
  }
  TLane l(3000);
  l.S->ZoomToFit();
  // The position stays in the middle of the lane, so the 60 s track needs room on both sides:
  // 122.4 is 60 x 2.04.
  EXPECT_NEAR(l.S->GetVisibleSeconds(), 122.4, 1e-4);
  EXPECT_DOUBLE_EQ(l.S->VisibleSecondsNow(), 12);  // on a surface the span eases there
  for (int i = 0; i < 1000 && l.F.Surface->IsAnimating(); ++i) l.F.Surface->Update(16);
  EXPECT_DOUBLE_EQ(l.S->VisibleSecondsNow(), l.S->GetVisibleSeconds());
}

TEST(WaveScrubber, FollowEasesSmallCorrectionsAndJumpsLargeOnes) {
  TLane l(3000);
  l.S->SetPosition(10);
  int frames = 0;
  l.S->OnFrame = [&](TZDControl*) { ++frames; };
  l.S->SetPlaying(true);
  // While playing, a difference of 0.4 s is held back as a pending correction and worked off over
  // the following frames, so the wave does not jerk.
  l.S->Follow(10.4);
  EXPECT_DOUBLE_EQ(l.S->GetPosition(), 10);
  EXPECT_NEAR(l.S->PendingCorrection(), 0.4, 1e-12);
  for (int i = 0; i < 10; ++i) l.F.Tick(50);
  // Ten ticks of 50 ms play 0.5 s. In that time the correction has decayed by a factor of e, which
  // puts its time constant at 0.5 s.
  EXPECT_NEAR(l.S->GetPosition(), 10 + 0.5 + 0.4 * (1 - std::exp(-1.0)), 1e-9);
  EXPECT_EQ(frames, 10);
  l.S->Follow(20);
  EXPECT_DOUBLE_EQ(l.S->GetPosition(), 20);
  // A difference of 0.6 s is taken over at once, so the limit for easing lies between 0.4 and 0.6
  // s. When stopped, even the 0.1 s below jumps.
  l.S->Follow(20.6);
  EXPECT_DOUBLE_EQ(l.S->GetPosition(), 20.6);
  l.S->SetPlaying(false);
  l.S->Follow(20.7);
  EXPECT_DOUBLE_EQ(l.S->GetPosition(), 20.7);
  // While the user scrubs, the deck's position is ignored.
  l.F.Surface->MouseDown(zmbLeft, 200, 40, {zssLeft});
  ASSERT_TRUE(l.S->Scrubbing());
  l.S->Follow(40);
  EXPECT_DOUBLE_EQ(l.S->GetPosition(), 20.7);
  l.F.Surface->MouseUp(zmbLeft, 200, 40, {});
}

TEST(WaveScrubber, PositionClampsToTheEndAndTheLaneDarkensOutsideTheTrack) {
  TLane l(3000);
  // The end of the track holds the position at 60 s, but there may be lead-in before the start, so
  // -5 is kept.
  l.S->SetPosition(100);
  EXPECT_DOUBLE_EQ(l.S->GetPosition(), 60);
  l.S->SetPosition(10);
  // At 10 s the lane shows 4 s to 16 s, all inside the track. At -5 s it shows -11 s to 1 s and
  // the part before 0 is covered in this colour.
  EXPECT_FALSE(l.Built(0xB0000000));
  l.S->SetPosition(-5);
  EXPECT_DOUBLE_EQ(l.S->GetPosition(), -5);
  EXPECT_TRUE(l.Built(0xB0000000));
}

TEST(WaveScrubber, RulerStepsAndClockText) {
  TLane l;
  EXPECT_EQ(l.S->RulerMajorStep(), 2);  // 50 units per second: 1 s is 50 units, 2 s reach 72
  // Off the surface the span changes at once, so the steps below belong to the new zoom and not to
  // one still easing.
  l.S->SetParent(nullptr);
  l.S->SetVisibleSeconds(1e6);
  // At a million seconds across 600 units a step of 1200 s takes 0.72 units, so this is simply the
  // largest step there is.
  EXPECT_EQ(l.S->RulerMajorStep(), 1200);
  l.S->SetVisibleSeconds(1);
  EXPECT_FLOAT_EQ(l.S->RulerMajorStep(), 0.25f);
  l.S->SetParent(l.F.Root());
  struct TCase {
    Double T;
    bool Tenths;
    const char16_t* Text;
  };
  // Clock text is cut off and not rounded: 3599.99 s stays 59:59, and 75.35 s shows .3. A small
  // negative time keeps its sign even when all its digits are zero.
  for (const TCase c :
       {TCase{75.35, false, u"1:15"}, TCase{75.35, true, u"1:15.3"}, TCase{-5, false, u"-0:05"},
        TCase{-0.04, true, u"-0:00.0"}, TCase{3599.99, false, u"59:59"}, TCase{0, true, u"0:00.0"}})
    EXPECT_EQ(FormatClock(c.T, c.Tenths), c.Text) << c.T;
}

TEST(WaveScrubber, MeterFollowsTheWaveAndFallsWithRelease) {
  TLane l;
  const std::vector<Single> low = {0.2f, 0.8f, 0.4f};
  l.S->SetWaveform(low, {}, {}, 1);
  l.S->SetPosition(1);
  for (LongInt i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(l.S->GetMeter(i), 0.8f) << i;  // one band feeds all three
  // Setting levels by hand turns the automatic meter off; otherwise the wave's 0.8 would overwrite
  // them.
  l.S->SetMeter(1, 1, 1);
  EXPECT_FALSE(l.S->AutoMeter);
  // Feeds 0.5 with a release of 2 per second. The meter stands at 1, so it does not drop at once:
  // 250 ms later it is at 1 - 2 x 0.25 = 0.5, while band 1 falls at 1 per second to 0.75.
  l.S->FeedMeter(0, 0.5f, 2);
  EXPECT_FLOAT_EQ(l.S->GetMeter(2), 1);
  EXPECT_FLOAT_EQ(l.S->GetMeter(0), 1);  // falls with the release
  l.F.Tick(250);
  EXPECT_NEAR(l.S->GetMeter(0), 0.5f, 1e-6);
  EXPECT_NEAR(l.S->GetMeter(1), 0.75f, 1e-6);
  // A single feed does not hold the level: the meter falls on past 0.5 to 0, and the surface must
  // then go idle.
  for (int i = 0; i < 100 && l.F.Surface->IsAnimating(); ++i) l.F.Tick(100);
  EXPECT_EQ(l.S->GetMeter(0), 0);
  EXPECT_FALSE(l.F.Surface->IsAnimating());
}

TEST(WaveScrubber, PaintsEveryPartAndPicksTheLevelOfDetail) {
  TLane l(3000);
  TZDWaveMarkers* ms = l.S->GetMarkers();
  ms->Add(1, wmkIn, 0, 0);
  ms->Add(30, wmkOut, 0, 0);
  ms->Add(2, wmkMarker, 1, 0)->SetCaption(u"Drop");
  ms->Add(0.2, wmkLight, 0, 7)->SetFlash(true);
  l.S->SetCaption(u"Deck A");
  l.S->SetPosition(0.5);
  l.F.Surface->MouseMove(100, 30, {});
  l.F.Surface->Render();
  EXPECT_EQ(l.S->LevelInUse(), 0);
  EXPECT_NE(l.F.PixelAt(300, 40), l.F.PixelAt(650, 40));  // the now line and meter over the lane
  l.S->SetParent(nullptr);
  // Four times the 60 s track is the longest span allowed. The lane then has 2.5 units per second
  // and a level 4 column of 16 frames is 0.8 units wide, whereas at 12 s each frame has a unit to
  // itself and level 0 fits.
  l.S->SetVisibleSeconds(240);
  l.S->SetParent(l.F.Root());
  l.F.Surface->Render();
  EXPECT_EQ(l.S->LevelInUse(), 4);
}

// ---- input ----

TEST(WaveScrubber, MarkerHitDistances) {
  TLane l(3000);
  l.S->SetPosition(10);  // time 10 sits on the now line at x 300
  TZDWaveMarker* plain = l.S->GetMarkers()->Add(10, wmkMarker, 0, 0);
  TZDWaveMarker* lamp = l.S->GetMarkers()->Add(10, wmkLight, 0, 3);
  const Single row = l.S->LightRowY();
  struct TCase {
    Single X, Y;
    TZDWaveMarker* Hit;
  };
  // A plain marker is hit from 5 units away but not from 7, a light from 9 but not from 11. At 303
  // on the light row both are near, and the light wins.
  for (const TCase c : {TCase{305, 30, plain}, TCase{307, 30, nullptr}, TCase{309, row, lamp},
                        TCase{311, row, nullptr}, TCase{303, row, lamp}})
    EXPECT_EQ(l.S->MarkerAt(c.X, c.Y), c.Hit) << c.X << "," << c.Y;
  lamp->SetTime(20);
  EXPECT_EQ(l.S->MarkerAt(303, row), nullptr);  // a plain marker 3 units away does not count on the light row
  l.F.Surface->MouseDown(zmbLeft, 305, 30, {zssLeft});
  // Mode 2 is a marker drag and mode 1 a scrub, so a press that just misses the marker scrubs the
  // lane.
  EXPECT_EQ(l.S->DragMode(), 2);
  l.F.Surface->MouseUp(zmbLeft, 305, 30, {});
  l.F.Surface->MouseDown(zmbLeft, 307, 30, {zssLeft});
  EXPECT_EQ(l.S->DragMode(), 1);
  l.F.Surface->MouseUp(zmbLeft, 307, 30, {});
}

TEST(WaveScrubber, LockedMarkersAreNeitherHoveredNorDraggedButLightsStillDelete) {
  TLane l(3000);
  l.S->SetPosition(10);
  l.S->MarkersLocked = true;
  l.S->GetMarkers()->Add(10, wmkMarker, 0, 0);
  l.S->GetMarkers()->Add(11, wmkLight, 0, 4);
  l.F.Surface->MouseMove(300, 30, {});
  EXPECT_EQ(l.S->HoveredMarker(), nullptr);
  l.F.Surface->MouseDown(zmbLeft, 300, 30, {zssLeft});
  EXPECT_EQ(l.S->DragMode(), 1);
  l.F.Surface->MouseUp(zmbLeft, 300, 30, {});
  // Key 46 removes the light at 11 s, although the plain marker at 10 s is right on the now line:
  // the lock protects plain markers from this key but not lights.
  Word k = 46;
  l.S->KeyDown(k, {});
  EXPECT_EQ(k, 0);
  ASSERT_EQ(l.S->GetMarkers()->Count(), 1);
  EXPECT_EQ(l.S->GetMarkers()->GetItem(0)->GetKind(), wmkMarker);
}

TEST(WaveScrubber, DraggingScrubsRulersSeekAndMarkersMove) {
  TLane l(5000);  // 100 s
  l.S->SetParent(nullptr);
  l.S->SetVisibleSeconds(60);  // 10 units per second
  l.S->SetParent(l.F.Root());
  l.S->SetPosition(20);
  int scrubs = 0, ends = 0, moved = 0;
  l.S->OnScrub = [&](TZDControl*) { ++scrubs; };
  l.S->OnScrubEnd = [&](TZDControl*) { ++ends; };
  l.S->OnMarkerChanged = [&](TZDControl*, TZDWaveMarker*) { ++moved; };
  l.F.Surface->MouseDown(zmbLeft, 400, 25, {zssLeft});
  // The wave follows the mouse: 100 units to the left at 10 units per second bring later audio to
  // the middle, from 20 s to 30 s.
  l.F.Surface->MouseMove(300, 25, {zssLeft});
  EXPECT_NEAR(l.S->GetPosition(), 30, 1e-9);
  l.F.Surface->MouseUp(zmbLeft, 300, 25, {});
  EXPECT_EQ(scrubs, 1);
  EXPECT_EQ(ends, 1);
  // The top ruler seeks at once.
  l.F.Surface->MouseDown(zmbLeft, 200, 5, {zssLeft});
  EXPECT_NEAR(l.S->GetPosition(), 20, 1e-9);
  EXPECT_EQ(scrubs, 2);
  l.F.Surface->MouseUp(zmbLeft, 200, 5, {});
  EXPECT_EQ(ends, 2);
  // A marker drag moves the marker, is held to the track's end and ends without OnScrubEnd.
  TZDWaveMarker* m = l.S->GetMarkers()->Add(25, wmkIn, 0, 0);
  // With the position at 20 s, the marker at 25 s is drawn at x 350. Ten units to the right add
  // one second.
  l.F.Surface->MouseDown(zmbLeft, 350, 25, {zssLeft});
  l.F.Surface->MouseMove(360, 25, {zssLeft});
  EXPECT_NEAR(m->GetTime(), 26, 1e-9);
  l.S->SetPosition(95);
  // The drag goes on outside the 600-unit lane and uses the new position: 95 + 390 / 10 is 134 s,
  // which is held to the 100 s end. Each move reports once, hence two in all.
  l.F.Surface->MouseMove(690, 25, {zssLeft});
  EXPECT_DOUBLE_EQ(m->GetTime(), 100);
  l.F.Surface->MouseUp(zmbLeft, 690, 25, {});
  EXPECT_EQ(moved, 2);
  EXPECT_EQ(ends, 2);
}

TEST(WaveScrubber, AMarkerFreedDuringItsDragIsForgotten) {
  TLane l(3000);
  l.S->SetPosition(10);
  TZDWaveMarker* m = l.S->GetMarkers()->Add(10, wmkMarker, 0, 0);
  // The owner drops the marker while it is dragged (its cue was deleted on the deck).
  l.S->OnMarkerChanged = [&](TZDControl*, TZDWaveMarker* marker) { FreeObject(marker); };
  l.F.Surface->MouseDown(zmbLeft, 300, 25, {zssLeft});
  ASSERT_EQ(l.S->DraggedMarker(), m);
  l.F.Surface->MouseMove(310, 25, {zssLeft});
  EXPECT_EQ(l.S->DraggedMarker(), nullptr);
  EXPECT_EQ(l.S->GetMarkers()->Count(), 0);
  l.F.Surface->MouseMove(320, 25, {zssLeft});
  l.F.Surface->MouseUp(zmbLeft, 320, 25, {});
  l.F.Surface->Render();
}

TEST(WaveScrubber, KeysAndWheel) {
  TLane l(3000);
  l.S->SetPosition(12.5);
  // Typed characters go to the focused control. A return of 0 means the lane used the character,
  // while an unknown one such as x comes back unchanged.
  l.S->SetFocus();
  EXPECT_EQ(l.F.Char(u'0'), 0);
  TZDWaveMarkers* ms = l.S->GetMarkers();
  ASSERT_EQ(ms->Count(), 1);
  EXPECT_EQ(ms->GetItem(0)->GetKind(), wmkLight);
  EXPECT_EQ(ms->GetItem(0)->GetValue(), 10);
  EXPECT_DOUBLE_EQ(ms->GetItem(0)->GetTime(), 12.5);
  l.S->ActiveCueGroup = 1;
  l.F.Char(u'i');
  l.S->SetPosition(14);
  // The group already has an in marker, so it moves to 14 s instead of a second one being added;
  // upper and lower case do the same.
  l.F.Char(u'I');
  ASSERT_EQ(ms->Count(), 2);
  EXPECT_DOUBLE_EQ(ms->Find(wmkIn, 1)->GetTime(), 14);
  l.F.Char(u'm');
  EXPECT_EQ(ms->GetItem(2)->GetGroup(), 2);  // two markers before it
  EXPECT_EQ(l.F.Char(u'x'), u'x');
  struct TKey {
    Word Key;
    TZDShiftState Shift;
    Double Position;
  };
  // The keys build on each other: 14 + 0.1, then one second back with shift, then the end and the
  // start of the track.
  for (const TKey c : {TKey{ZDKeyRight, {}, 14.1}, TKey{ZDKeyLeft, {zssShift}, 13.1}, TKey{ZDKeyEnd, {}, 60},
                       TKey{ZDKeyHome, {}, 0}}) {
    Word k = c.Key;
    l.S->KeyDown(k, c.Shift);
    EXPECT_EQ(k, 0);
    EXPECT_NEAR(l.S->GetPosition(), c.Position, 1e-9) << c.Key;
  }
  const Double v = l.S->GetVisibleSeconds();
  l.S->MouseWheel(120, 10, 10, {});
  // Each wheel step changes the span by a factor of 1.05, so -240 is two steps out, or 1.1025. The
  // plus character shortens the span to two thirds. With shift, the wheel moves the position by a
  // tenth of the span instead.
  EXPECT_NEAR(l.S->GetVisibleSeconds(), v / 1.05, 1e-5);
  l.S->MouseWheel(-240, 10, 10, {});
  EXPECT_NEAR(l.S->GetVisibleSeconds(), v / 1.05 * 1.1025, 1e-5);
  l.F.Char(u'+');
  EXPECT_NEAR(l.S->GetVisibleSeconds(), v / 1.05 * 1.1025 * 2 / 3, 1e-4);
  l.S->SetPosition(30);
  l.S->MouseWheel(120, 10, 10, {zssShift});
  EXPECT_NEAR(l.S->GetPosition(), 30 - l.S->GetVisibleSeconds() * 0.1, 1e-9);
}

TEST(WaveScrubber, StoredFormKeepsMarkersAndSettings) {
  // The reader creates objects from class names in the stream, so the classes have to be
  // registered before anything is read.
  ZDRegisterAudioWidgetClasses();
  TOwned<TZDWaveScrubber> s(New<TZDWaveScrubber>());
  s->SetName(u"LaneA");
  s->SetCaption(u"A");
  s->SetVisibleSeconds(30);
  s->SetBandColor(2, 0xFF101010);
  s->GetMarkers()->Add(3.5, wmkOut, 1, 0)->SetCaption(u"end");
  s->GetMarkers()->Add(7, wmkLight, 0, 9);
  TBinaryObjectWriter w;
  WriteControl(w, s.get(), nullptr);
  // Reads straight from the writer's bytes, so w has to outlive the reader. The control that comes
  // back is a new one, owned by c, and is compared with the values set above.
  TBinaryObjectReader r(w.Bytes);
  TOwned<TZDControl> c(ReadControl(r, nullptr, nullptr));
  auto* g = dynamic_cast<TZDWaveScrubber*>(c.get());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetCaption(), u"A");
  EXPECT_DOUBLE_EQ(g->GetVisibleSeconds(), 30);
  EXPECT_EQ(g->GetBandColor(2), 0xFF101010u);
  ASSERT_EQ(g->GetMarkers()->Count(), 2);
  const TZDWaveMarker* m = g->GetMarkers()->GetItem(0);
  EXPECT_EQ(m->GetKind(), wmkOut);
  EXPECT_EQ(m->GetGroup(), 1);
  EXPECT_EQ(m->GetCaption(), u"end");
  EXPECT_DOUBLE_EQ(m->GetTime(), 3.5);
  EXPECT_EQ(g->GetMarkers()->GetItem(1)->GetValue(), 9);
}

}  // namespace
}  // namespace zp
