// The deck's scrolling waveform lane. TZDWaveScrubber shows a track's three-band envelope (low, mid,
// high) moving past a fixed now line, with a time ruler above, a remaining-time ruler below, cue
// regions, markers, a level meter on the play-head and a bloom that breathes with the level. It is
// scrubbed by dragging, sought on the rulers, zoomed with the wheel and keys, and its markers are
// dragged, added and deleted from the pointer and the keyboard.
//
// Data in, events out: the owner hands in the band envelopes its analysis computed (SetWaveform, or
// LoadPCM with decoded samples), mirrors its cue points into Markers, and calls SetPlaying and Follow
// on every frame; the lane reports OnScrub, OnScrubEnd, OnMarkerChanged and OnMarkersChanged.
#pragma once

#include <algorithm>
#include <span>
#include <vector>

#include "gui/controls/control.h"

namespace zp {

class TZDWaveScrubber;
class TZDWaveMarkers;

enum TZDWaveMarkerKind : Byte { wmkMarker, wmkIn, wmkOut, wmkLight };

// One marker: a cue point, one end of a cue region or a lighting cue, at a time in seconds.
class TZDWaveMarker : public TPersistent {
  ZP_CLASS(TZDWaveMarker, TPersistent)
 public:
  // Leaves its collection (which reports the change) when freed.
  void BeginDetach() override;
  void Assign(TPersistent* source) override;

  void SetTime(Double value);
  void SetKind(TZDWaveMarkerKind value);
  void SetGroup(LongInt value);
  void SetValue(LongInt value);
  void SetFlash(bool value);
  void SetCaption(const UnicodeString& value);
  void SetColor(TZDColor value);
  Double GetTime() const { return FTime; }
  TZDWaveMarkerKind GetKind() const { return FKind; }
  LongInt GetGroup() const { return FGroup; }
  LongInt GetValue() const { return FValue; }
  bool GetFlash() const { return FFlash; }
  const UnicodeString& GetCaption() const { return FCaption; }
  TZDColor GetColor() const { return FColor; }
  // Color when set, else the colour of its kind and group (lights: the level ramp of their value).
  TZDColor DisplayColor() const;
  TZDWaveMarkers* Collection() const { return FCollection; }
  // Position in the collection, -1 outside one.
  LongInt Index() const;

 private:
  friend class TZDWaveMarkers;
  void Changed();
  Double FTime = 0;
  TZDWaveMarkerKind FKind = wmkMarker;
  LongInt FGroup = 0;
  LongInt FValue = 0;
  bool FFlash = false;
  UnicodeString FCaption;
  TZDColor FColor = 0;
  TZDWaveMarkers* FCollection = nullptr;
};

// The markers of one scrubber, which owns the collection; every change ends in the scrubber's
// MarkersChanged, batched by BeginUpdate and EndUpdate.
class TZDWaveMarkers : public TPersistent {
  ZP_CLASS(TZDWaveMarkers, TPersistent)
 public:
  ~TZDWaveMarkers() override;
  void Assign(TPersistent* source) override;
  TPersistent* GetOwner() const override;
  virtual void Update(TZDWaveMarker* item);

  // Adds a marker with the group clamped to 0..2; reports once.
  TZDWaveMarker* Add(Double time, TZDWaveMarkerKind kind, LongInt group, LongInt value);
  TZDWaveMarker* AddItem();
  LongInt Count() const { return LongInt(FItems.size()); }
  TZDWaveMarker* GetItem(LongInt index) const;
  // The marker nearest to time within maxDistance (a tie goes to the later one), or nullptr.
  TZDWaveMarker* Nearest(Double time, Double maxDistance) const;
  TZDWaveMarker* Nearest(Double time, TZDWaveMarkerKind kind, Double maxDistance) const;
  // The first marker of that kind and group, or nullptr.
  TZDWaveMarker* Find(TZDWaveMarkerKind kind, LongInt group) const;
  void Delete(LongInt index);
  void Clear();
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  LongInt IndexOf(const TZDWaveMarker* item) const;

  TZDWaveScrubber* FOwner = nullptr;

 private:
  friend class TZDWaveMarker;
  void Changed(TZDWaveMarker* item);
  std::vector<TZDWaveMarker*> FItems;
  LongInt FUpdateCount = 0;
  bool FPending = false;
};

using TZDWaveMarkerEvent = std::function<void(TZDControl* sender, TZDWaveMarker* marker)>;

// The band envelopes a deck's analysis produced: values 0..1, one per frame, at one frame rate. Mid
// and high count only when they have the low band's length.
struct TZDWaveBands {
  std::span<const Single> Low, Mid, High;
  Double FramesPerSecond = 50;
};

// Decoded audio: interleaved samples of Channels channels at SampleRate.
struct TZDPCMInput {
  std::span<const Single> Samples;
  LongInt Channels = 0;
  LongInt SampleRate = 0;
};

class TZDWaveScrubber : public TZDControl {
  ZP_CLASS(TZDWaveScrubber, TZDControl)
 public:
  ~TZDWaveScrubber() override;
  void Paint(TZDCanvas* canvas) override;
  void PaintUnboundedForeground(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void KeyPress(WideChar& ch) override;
  void Animate(Double elapsed) override;
  void Init() override;
  bool WantsChars() override { return true; }
  bool WantsDirectDrag() override { return true; }
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;
  virtual void PaintLane(TZDCanvas* canvas);
  virtual void PaintWave(TZDCanvas* canvas);
  virtual void PaintRuler(TZDCanvas* canvas);
  virtual void PaintCueRegions(TZDCanvas* canvas);
  virtual void PaintMarkers(TZDCanvas* canvas);
  virtual void PaintNow(TZDCanvas* canvas);
  virtual void PaintInfo(TZDCanvas* canvas);
  virtual void MarkersChanged();

  // Waveform data (wave_data.cpp).
  void SetWaveform(std::span<const Single> low, std::span<const Single> mid, std::span<const Single> high,
                   Double framesPerSecond);
  void SetWaveform(const TZDWaveBands& bands) {
    SetWaveform(bands.Low, bands.Mid, bands.High, bands.FramesPerSecond);
  }
  // The same for an owner that computes the bands itself, written in place: fill(low, mid, high)
  // gets the wave's own storage, `frames` values a band, and writes every value. The storage is the
  // previous waveform's (grown only for a longer one), so a rebuild neither copies nor clears the
  // bands. The values are then kept to 0..1 (NaN: 0) and the meshes built, as SetWaveform does; a
  // fill that throws leaves no waveform.
  template <class F>
  void FillWaveform(LongInt frames, Double framesPerSecond, F&& fill) {
    const size_t n = size_t(std::max<LongInt>(0, frames));
    for (std::vector<Single>& b : FBands) b.resize(n);
    try {
      fill(std::span<Single>(FBands[0]), std::span<Single>(FBands[1]), std::span<Single>(FBands[2]));
    } catch (...) {
      ClearWaveform();
      throw;
    }
    TakeBands(n > 0 ? 3 : 1, framesPerSecond);
  }
  void LoadPCM(std::span<const Single> samples, LongInt channels, LongInt sampleRate, Double framesPerSecond);
  void LoadPCM(const TZDPCMInput& pcm, Double framesPerSecond) {
    LoadPCM(pcm.Samples, pcm.Channels, pcm.SampleRate, framesPerSecond);
  }
  void ClearWaveform();
  LongInt FrameCount() const { return FFrameCount; }
  LongInt BandCount() const { return FBandCount; }
  Double FrameRate() const { return FFrameRate; }
  Double Duration() const { return FFrameCount > 0 ? Double(FFrameCount) / FFrameRate : 0.0; }
  Single BandAt(LongInt band, Double time) const;
  const std::vector<Single>& Band(LongInt band) const { return FBands[std::clamp(band, 0, 2)]; }
  LongInt LODLevels() const { return LongInt(FMeshes.size()); }
  LongInt LevelColumns(LongInt level) const { return FLevelColumns[size_t(level)]; }
  TZDMesh* LevelMesh(LongInt level) const { return FMeshes[size_t(level)]; }
  LongInt MeshTriangles() const;
  void FreeMeshes();
  void BuildMeshes();

  // View (wave_scrubber.cpp).
  TZDRect LaneRect() const { return ZDRect(0, 0, Width, Height); }
  TZDRect RulerRect() const { return ZDRect(0, 0, Width, FShowRuler ? 14.0f : 0.0f); }
  TZDRect BottomRulerRect() const;
  TZDRect InnerRect() const;
  Single LightRowY() const;
  Single NowX() const { return Single(ZDRound(Width * FNowAnchor)); }
  Single PxPerSec() const { return Single(Width / std::max(0.01, FVisibleNow)); }
  Double VisibleSecondsNow() const { return FVisibleNow; }
  Single TimeToX(Double t) const { return Single(NowX() + (t - FPosition) * PxPerSec()); }
  Double XToTime(Single x) const { return FPosition + Double(x - NowX()) / PxPerSec(); }

  void SetPosition(Double value);
  Double GetPosition() const { return FPosition; }
  void Follow(Double time);
  void SetPlaying(bool value);
  bool GetPlaying() const { return FPlaying; }
  Double PendingCorrection() const { return FPending; }
  void SetVisibleSeconds(Double value);
  Double GetVisibleSeconds() const { return FVisibleSeconds; }
  void ZoomBy(Double factor) { SetVisibleSeconds(FVisibleSeconds * factor); }
  void ZoomToFit();
  void SetNowAnchor(Single value);
  Single GetNowAnchor() const { return FNowAnchor; }
  void SetShowRuler(bool value);
  bool GetShowRuler() const { return FShowRuler; }
  void SetShowRemaining(bool value);
  bool GetShowRemaining() const { return FShowRemaining; }
  void SetCaption(const UnicodeString& value);
  const UnicodeString& GetCaption() const { return FCaption; }
  void SetLaneColor(TZDColor value);
  TZDColor GetLaneColor() const { return FLaneColor; }
  TZDColor GetBandColor(LongInt index) const { return FBandColors[std::clamp(index, 0, 2)]; }
  void SetBandColor(LongInt index, TZDColor value);
  void SetMarkers(TZDWaveMarkers* value);
  TZDWaveMarkers* GetMarkers() const { return FMarkers; }
  void FeedMeter(Single low, Single mid, Single high);
  void UpdateAutoMeter();
  void SetMeter(Single low, Single mid, Single high);
  Single GetMeter(LongInt index) const { return FMeter[std::clamp(index, 0, 2)]; }
  // The major ruler step in seconds for the current scale.
  Single RulerMajorStep() const;
  LongInt LevelInUse() const { return FLevelInUse; }

  // Input (wave_scrubber_input.cpp).
  TZDWaveMarker* MarkerAt(Single x, Single y);
  bool Scrubbing() const { return FScrubbing; }
  Byte DragMode() const { return FDragMode; }
  TZDWaveMarker* DraggedMarker() const { return FDragged; }
  TZDWaveMarker* HoveredMarker() const { return FHovered; }

  TZDColor PlayedTint = 0xFF6E6E78;
  bool AutoMeter = true;
  Single MeterRelease = 0.25f;
  Single Bloom = 1;
  LongInt ActiveCueGroup = 0;
  bool MarkersLocked = false;
  Double Rate = 1;
  TZDNotifyEvent OnFrame;
  TZDNotifyEvent OnScrub, OnScrubEnd;
  TZDWaveMarkerEvent OnMarkerChanged;
  TZDNotifyEvent OnMarkersChanged;

 private:
  void Fire(const TZDNotifyEvent& event);
  void PaintRulerBar(TZDCanvas* canvas, const TZDRect& r, bool bottom);
  void PaintClockPill(TZDCanvas* canvas, const TZDRect& r, const UnicodeString& text);

  // Waveform data: the first bandCount of FBands (all of one length) become the waveform, their
  // values kept to 0..1 (NaN: 0); the rest are emptied. Then the meshes, the position and the meter.
  void TakeBands(LongInt bandCount, Double framesPerSecond);
  Double FFrameRate = 50;
  std::vector<Single> FBands[3];
  LongInt FBandCount = 0;
  LongInt FFrameCount = 0;
  std::vector<TZDMesh*> FMeshes;
  std::vector<LongInt> FLevelColumns;
  // View.
  Double FPosition = 0;
  Double FVisibleNow = 12;
  Double FVisibleSeconds = 12;
  Single FNowAnchor = 0.5f;
  TZDWaveMarkers* FMarkers = nullptr;
  UnicodeString FCaption;
  TZDColor FLaneColor = 0xFF2FBF4F;
  TZDColor FBandColors[3] = {0xFF1E5BFF, 0xFFFF9A2E, 0xFFE6F2FF};
  Single FMeter[3] = {};
  Single FMeterInput[3] = {};
  bool FShowRuler = true, FShowRemaining = true;
  LongInt FLevelInUse = -1;
  // Pointer.
  Byte FDragMode = 0;
  TZDWaveMarker* FDragged = nullptr;
  Single FGrabX = 0;
  Double FGrabPosition = 0;
  Single FHoverX = -1;
  TZDWaveMarker* FHovered = nullptr;
  bool FScrubbing = false;
  bool FPlaying = false;
  Double FPending = 0;
};

// m:ss of abs(t), with tenths when asked, "-" in front of a negative t.
UnicodeString FormatClock(Double t, bool tenths);

// Registers the fader, the waveform scrubber and the crossover equaliser for stored forms;
// RegisterUnit_ZDAudioWidgets runs it at start-up.
void ZDRegisterAudioWidgetClasses();
void RegisterUnit_ZDAudioWidgets();

}  // namespace zp
