/*
 * Checks the crossover equaliser from its numbers up to its painting: band limits, response and
 * label texts, stored band data, mouse and key gestures, and the live spectrum. Tests of pure
 * arithmetic create a bare control, while those needing input, time or drawing use TEQScene, which
 * logs each OnChange and counts each OnChangeEnd. Many expected values build on the defaults of
 * five bands with gain 1 and crossovers at 100, 400, 1600 and 6400 Hz. Steps within a test often
 * continue from the state the previous step left, so their order matters.
 */
#include "gui/audio_widgets/crossover_eq.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/audio_widgets/wave_scrubber.h"
#include "gui/controls/form_io.h"
#include "gui/controls/value_controls.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

// The surface is 600 by 300 and the control 520 by 220, which leaves uncovered background for the
// paint test to compare with. The callbacks capture this, so a scene must not be copied or moved.
struct TEQScene {
  TEQScene() {
    EQ = NewControl<TZDCrossoverEQ>(F.Root());
    EQ->SetBounds(0, 0, 520, 220);
    EQ->OnChange = [this](TZDControl*, TZDEQPart part, LongInt index) { Changes.push_back({part, index}); };
    EQ->OnChangeEnd = [this](TZDControl*) { ++Ends; };
  }
  TGuiSurfaceFixture F{600, 300};
  TZDCrossoverEQ* EQ;
  std::vector<std::pair<TZDEQPart, LongInt>> Changes;
  int Ends = 0;
};

TEST(CrossoverEQ, BandCountsAndDefaultCrossovers) {
  TOwned<TZDCrossoverEQ> eq(New<TZDCrossoverEQ>());
  EXPECT_EQ(eq->GetBandCount(), 5);
  for (LongInt i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(eq->GetCrossover(i), 100 * std::pow(4.0f, Single(i)));
  // The band count is held within 2 to 8: asking for 1 gives 2, asking for 12 gives 8. Two bands
  // split at 1000 Hz, while eight double from 100 up to 6400 Hz.
  eq->SetBandCount(1);
  EXPECT_EQ(eq->GetBandCount(), 2);
  EXPECT_FLOAT_EQ(eq->GetCrossover(0), 1000);
  eq->SetGain(1, 1.5f);
  eq->SetBandCount(12);
  EXPECT_EQ(eq->GetBandCount(), 8);
  for (LongInt i = 0; i < 7; ++i)
    EXPECT_NEAR(eq->GetCrossover(i), 100 * std::pow(2.0f, Single(i)), 1e-2) << i;
  // The gain of 1.5 set above is gone: a new band count resets the gains as well as the
  // crossovers.
  EXPECT_EQ(eq->GetGain(1), 1);
  EXPECT_EQ(eq->BandAtFreq(99), 0);
  // A crossover frequency belongs to the band above it, so 99 Hz is in band 0 and 100 Hz already
  // in band 1.
  EXPECT_EQ(eq->BandAtFreq(100), 1);
  EXPECT_EQ(eq->BandAtFreq(19000), 7);
}

TEST(CrossoverEQ, CrossoversGainsAndSaltStayInTheirLimits) {
  TEQScene s;
  struct TCase {
    LongInt Index;
    Single Asked, Got;
  };
  // A crossover keeps a factor of 1.08 from its neighbours and from the ends at 20 and 20000 Hz:
  // 20 * 1.08 = 21.6, 100 * 1.08 = 108, 20000 / 1.08 = 18518.5. An index that does not exist is
  // ignored and reads as 0.
  for (const TCase c :
       {TCase{0, 10, 21.6f}, TCase{1, 90, 108}, TCase{3, 30000, 18518.518f}, TCase{9, 500, 0}}) {
    s.EQ->SetBandCount(5);  // each case starts from the five default bands
    s.EQ->SetCrossover(c.Index, c.Asked);
    EXPECT_NEAR(s.EQ->GetCrossover(c.Index), c.Got, 0.01) << c.Index;
  }
  s.EQ->SetGain(0, 5);
  EXPECT_EQ(s.EQ->GetGain(0), 2);
  s.Changes.clear();
  // A gain index out of range is ignored without a change event and reads back as 1, the neutral
  // gain.
  s.EQ->SetGain(9, 1);
  s.EQ->SetGain(0, 2);  // unchanged
  EXPECT_TRUE(s.Changes.empty());
  EXPECT_EQ(s.EQ->GetGain(9), 1);
  s.EQ->SetSalt(-5);
  EXPECT_FLOAT_EQ(s.EQ->GetSalt(), -0.9f);
  // MinSalt can widen the range only so far: even with -2 the salt stops at -0.99.
  s.EQ->MinSalt = -2;
  s.EQ->SetSalt(-5);
  EXPECT_FLOAT_EQ(s.EQ->GetSalt(), -0.99f);
  EXPECT_EQ(s.Changes.back(), std::make_pair(zepSalt, LongInt(0)));
  // MaxGain itself has a floor of 1.01.
  s.EQ->SetMaxGain(0.5f);
  EXPECT_FLOAT_EQ(s.EQ->GetMaxGain(), 1.01f);
  EXPECT_EQ(s.EQ->GetGain(0), 2);  // stored gains are not clamped again
  EXPECT_EQ(s.EQ->GainLines(), (std::vector<Single>{0.5f, 1.0f}));
  EXPECT_EQ(s.Ends, 0);  // setters never end a gesture
}

TEST(CrossoverEQ, ShelfResponseAndTexts) {
  EXPECT_NEAR(TZDCrossoverEQ::SaltGain(1000, 1), 1 + std::log(2.0) / 2, 1e-6);
  for (const Single salt : {-0.99f, 0.0f, 3.0f}) EXPECT_FLOAT_EQ(TZDCrossoverEQ::SaltGain(0, salt), 1);
  TOwned<TZDCrossoverEQ> eq(New<TZDCrossoverEQ>());
  eq->SetGain(2, 0.5f);
  eq->SetSalt(1);
  // The response is the band gain times the shelf: 1000 Hz lies in band 2, so 0.5 * 1.3466 gives
  // about 0.673. Hiding the salt takes the shelf out of the response, but the readout still
  // describes it.
  EXPECT_NEAR(eq->ResponseAt(1000), 0.5f * TZDCrossoverEQ::SaltGain(1000, 1), 1e-6);
  eq->ShowSalt = false;
  EXPECT_FLOAT_EQ(eq->ResponseAt(1000), 0.5f);
  EXPECT_EQ(eq->SaltReadout(), u"1.00   +4.6 dB @ 10k");
  eq->SetSalt(0);
  EXPECT_EQ(eq->SaltReadout(), u"0.00   0.0 dB @ 10k");
  struct TCase {
    Single F;
    const char16_t* Text;
  };
  // One decimal is kept only when it is not zero after rounding: 1020 gives 1.0 and so 1k, 1234
  // gives 1.2k.
  for (const TCase c : {TCase{950, u"950"}, TCase{1020, u"1k"}, TCase{1234, u"1.2k"}, TCase{1500, u"1.5k"},
                        TCase{20000, u"20k"}})
    EXPECT_EQ(FreqLabel(c.F), c.Text) << c.F;
  EXPECT_EQ(SignedStr(3.52, 0), u"+4");
  // The sign is chosen after rounding, so -0.04 becomes a plain 0.0 instead of -0.0.
  EXPECT_EQ(SignedStr(-0.04, 1), u"0.0");
  EXPECT_EQ(SignedStr(-6.02, 0), u"-6");
  EXPECT_NEAR(eq->GainDB(2), 20 * std::log10(0.5), 1e-5);
  eq->SetGain(2, 0);
  // A gain of 0 has no finite decibel value, so it is reported as -80.
  EXPECT_EQ(eq->GainDB(2), -80);
}

TEST(CrossoverEQ, BandDataStoresOnlyWhatDiffersAndReadsPartialLists) {
  ZDRegisterAudioWidgetClasses();
  // Only writes the control and returns the bytes; reading them back is left to the caller.
  auto roundTrip = [](TZDCrossoverEQ* eq) {
    TBinaryObjectWriter w;
    WriteControl(w, eq, nullptr);
    return w.Bytes;
  };
  TOwned<TZDCrossoverEQ> flat(New<TZDCrossoverEQ>());
  flat->SetName(u"EQ");
  EXPECT_FALSE(flat->BandDataStored());
  const TBytes plain = roundTrip(flat.get());
  flat->SetCrossover(1, 400.005f);
  EXPECT_FALSE(flat->BandDataStored());  // within 0.01 Hz of the default
  flat->SetGain(3, 0.25f);
  flat->SetCrossover(2, 2000);
  EXPECT_TRUE(flat->BandDataStored());
  TBinaryObjectReader r(roundTrip(flat.get()));
  TOwned<TZDControl> c(ReadControl(r, nullptr, nullptr));
  auto* eq = dynamic_cast<TZDCrossoverEQ*>(c.get());
  ASSERT_NE(eq, nullptr);
  EXPECT_FLOAT_EQ(eq->GetGain(3), 0.25f);
  EXPECT_FLOAT_EQ(eq->GetCrossover(2), 2000);
  EXPECT_GT(roundTrip(flat.get()).size(), plain.size());
  // Seven numbers for five bands: five gains and the first two crossovers.
  TBinaryObjectWriter w;
  w.WritePropName(u"TZDCrossoverEQ");
  w.WritePropName(u"EQ");
  w.WritePropName(u"BandData");
  w.BeginList();
  // The values carry no count or tags: the reader takes the first five as gains because a new
  // control has five bands, then fills crossovers from the lowest up. The two left out keep their
  // defaults of 1600 and 6400.
  for (const Double v : {0.5, 0.6, 0.7, 0.8, 0.9, 150.0, 500.0}) w.WriteDouble(v);
  w.WriteListEnd();
  w.WriteListEnd();
  w.WriteListEnd();
  TBinaryObjectReader r7(w.Bytes);
  TOwned<TZDControl> c7(ReadControl(r7, nullptr, nullptr));
  auto* eq7 = dynamic_cast<TZDCrossoverEQ*>(c7.get());
  ASSERT_NE(eq7, nullptr);
  for (LongInt i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(eq7->GetGain(i), 0.5f + 0.1f * Single(i));
  EXPECT_FLOAT_EQ(eq7->GetCrossover(0), 150);
  EXPECT_FLOAT_EQ(eq7->GetCrossover(1), 500);
  EXPECT_FLOAT_EQ(eq7->GetCrossover(2), 1600);
  EXPECT_FLOAT_EQ(eq7->GetCrossover(3), 6400);
}

TEST(CrossoverEQ, HitTestingAndGestures) {
  TEQScene s;
  const TZDRect P = s.EQ->PlotRect();
  // 800 Hz is the geometric middle of band 2 (400 to 1600 Hz), well away from both crossover
  // handles.
  const Single xBand2 = s.EQ->FreqToX(800), yMid = P.CenterY();
  TZDEQPart part;
  LongInt index;
  s.EQ->HitTestPart(xBand2, yMid, part, index);
  EXPECT_EQ(part, zepBand);
  EXPECT_EQ(index, 2);
  s.EQ->HitTestPart(s.EQ->FreqToX(1600) + 2, yMid, part, index);
  EXPECT_EQ(part, zepCrossover);
  EXPECT_EQ(index, 2);
  s.EQ->HitTestPart(300, s.EQ->SaltRect().CenterY(), part, index);
  EXPECT_EQ(part, zepSalt);
  s.EQ->HitTestPart(5, 5, part, index);
  EXPECT_EQ(part, zepNone);
  // A press and release on a plateau changes nothing but still ends the gesture.
  s.F.Click(xBand2, yMid);
  EXPECT_TRUE(s.Changes.empty());
  EXPECT_EQ(s.Ends, 1);
  EXPECT_EQ(s.EQ->SelectedBand(), 2);
  // Dragging the plateau up by a quarter of the plot height adds a quarter of MaxGain.
  s.F.Surface->MouseDown(zmbLeft, xBand2, yMid, {zssLeft});
  // MaxGain is 2, so a quarter of the height is 0.5 and the gain goes from 1 to 1.5. The 30 pixels
  // sideways have no effect on a band drag.
  s.F.Surface->MouseMove(xBand2 + 30, yMid - P.Height() / 4, {zssLeft});
  EXPECT_NEAR(s.EQ->GetGain(2), 1.5f, 1e-4);
  s.F.Surface->MouseUp(zmbLeft, xBand2 + 30, yMid - P.Height() / 4, {});
  EXPECT_EQ(s.Ends, 2);
  EXPECT_EQ(s.Changes.back(), std::make_pair(zepBand, LongInt(2)));
  // Wheel and keys act and end their gesture; the wheel over nothing is not taken.
  s.Changes.clear();
  // One wheel notch adds 0.05 to a gain, but on a crossover it multiplies or divides by 1.06, so
  // 400 Hz goes down to about 377.4. The refused notch at (5, 5) ends no gesture, hence Ends is 4.
  EXPECT_TRUE(s.EQ->MouseWheel(120, xBand2, yMid, {}));
  EXPECT_NEAR(s.EQ->GetGain(2), 1.55f, 1e-4);
  EXPECT_TRUE(s.EQ->MouseWheel(-120, s.EQ->FreqToX(400), yMid, {}));
  EXPECT_NEAR(s.EQ->GetCrossover(1), 400 / 1.06f, 0.01);
  EXPECT_FALSE(s.EQ->MouseWheel(120, 5, 5, {}));
  EXPECT_EQ(s.Ends, 4);
  // Right moves the selection from band 2 to band 3; the others then work on that band and leave
  // its gain at 0.95. Four keys raise Ends by only three, from 4 to 7.
  for (const Word key : {ZDKeyRight, ZDKeyUp, ZDKeyHome, ZDKeyDown}) {
    Word k = key;
    s.EQ->KeyDown(k, {});
    EXPECT_EQ(k, 0);
  }
  EXPECT_EQ(s.EQ->SelectedBand(), 3);
  EXPECT_FLOAT_EQ(s.EQ->GetGain(3), 0.95f);
  EXPECT_EQ(s.Ends, 7);
  // A double click on a hot crossover restores its default.
  s.F.Surface->MouseMove(s.EQ->FreqToX(Single(400 / 1.06)), yMid, {});
  EXPECT_EQ(s.EQ->HotPart(), zepCrossover);
  s.EQ->DblClick();
  EXPECT_FLOAT_EQ(s.EQ->GetCrossover(1), 400);
}

TEST(CrossoverEQ, LiveSpectrumRisesThenSinksAfterFeedStops) {
  TEQScene s;
  // Levels map 72 dB onto 0 to 1. 0.00025 is about -72.04 dB, just under the floor, and so gives
  // 0, as do NaN, negative and zero bins; 0.01 is -40 dB and gives 32 / 72, about 0.444.
  const std::vector<Single> bins = {1.0f, 0.00025f, std::nanf(""), -1, 0.0f, 0.01f};
  s.EQ->SetSpectrum(bins, 50.0, 16000.0);
  const std::vector<Single>& t = s.EQ->TargetLevels();
  ASSERT_EQ(t.size(), 6u);
  EXPECT_FLOAT_EQ(t[0], 1);  // 0 dBFS at the top
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(t[i], 0) << i;
  EXPECT_NEAR(t[5], (72 - 40) / 72.0f, 1e-5);
  for (int i = 0; i < 5; ++i) s.F.Tick(20);
  EXPECT_GT(s.EQ->ShownLevels()[0], 0.95f);
  for (int i = 0; i < 15; ++i) s.F.Tick(20);  // 400 ms after the feed: still held
  EXPECT_GT(s.EQ->ShownLevels()[0], 0.99f);
  // This tick takes the time since the feed past 400 ms, and the sinking begins.
  s.F.Tick(20);
  EXPECT_LT(s.EQ->ShownLevels()[0], 0.99f);
  for (int i = 0; i < 200 && s.F.Surface->IsAnimating(); ++i) s.F.Surface->Update(50);
  EXPECT_EQ(s.EQ->ShownLevels()[0], 0);
  EXPECT_FALSE(s.F.Surface->IsAnimating());
  // An empty frequency range or an empty bin list clears the spectrum at once instead of letting
  // it sink.
  s.EQ->SetSpectrum(bins, 50.0, 50.0);
  EXPECT_TRUE(s.EQ->ShownLevels().empty());
  s.EQ->SetSpectrum(bins, 50.0, 16000.0);
  s.EQ->SetSpectrum(std::vector<Single>{}, 50.0, 16000.0);
  EXPECT_TRUE(s.EQ->TargetLevels().empty());
}

TEST(CrossoverEQ, BinSpectrumDecaysPeaksAndPaintingHoldsTogether) {
  TEQScene s;
  s.EQ->SetSpectrum(std::vector<Single>{0, 1, 0.5f}, 100.0f);
  // With the same spacing each bin keeps the larger of its new value and 0.85 of its old one: 1
  // falls to 0.85, while 0.6 beats 0.5 * 0.85 = 0.425.
  s.EQ->SetSpectrum(std::vector<Single>{0, 0, 0.6f}, 100.0f);
  EXPECT_EQ(s.EQ->Bins(), (std::vector<Single>{0, 0.85f, 0.6f}));
  s.EQ->SetSpectrum(std::vector<Single>{0, 0.1f}, 50.0f);  // another spacing starts afresh
  EXPECT_EQ(s.EQ->Bins(), (std::vector<Single>{0, 0.1f}));
  // A crossover near the right edge shows its bubble on its left.
  s.EQ->SetCrossover(3, 19000);
  // Read back because 19000 was clamped to about 18518.5 by the limit at the right edge.
  const Single x = s.EQ->FreqToX(s.EQ->GetCrossover(3));
  const TZDRect bubble = s.EQ->CrossoverBubbleRect(3, 40);
  EXPECT_FLOAT_EQ(bubble.Right, x - s.EQ->Taper() - 3);
  EXPECT_FLOAT_EQ(s.EQ->CrossoverBubbleRect(0, 40).Left, s.EQ->FreqToX(100) + s.EQ->Taper() + 3);
  // Every painted part together, with hot parts, a spectrum and the salt shelf.
  s.EQ->SetSalt(2);
  s.EQ->SetSpectrum(std::vector<Single>(64, 0.1f), 30.0, 18000.0);
  s.F.Surface->MouseMove(x, s.EQ->PlotRect().CenterY(), {});
  s.F.Surface->Render();
  const TZDRect P = s.EQ->PlotRect();
  // A coarse check that the plot was painted at all: the second point lies outside the control.
  EXPECT_NE(s.F.PixelAt(LongInt(P.Left + 5), LongInt(P.Bottom - 2)), s.F.PixelAt(560, 250));
}

}  // namespace
}  // namespace zp
