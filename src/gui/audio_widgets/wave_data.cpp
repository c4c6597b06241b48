// The model side of the waveform scrubber: its markers, and the band envelopes with their analysis
// from samples, the interpolated lookup and the level-of-detail meshes the lane is drawn from.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "gui/audio_widgets/meter_ramp.h"
#include "gui/audio_widgets/wave_scrubber.h"
#include "gui/core/draw_list.h"

namespace zp {

// ---- marker ----

void TZDWaveMarker::BeginDetach() {
  // A marker freed on its own takes itself out of the collection and reports the change. The
  // collection clears FCollection before it frees markers itself, which skips this block.
  if (TZDWaveMarkers* c = FCollection) {
    FCollection = nullptr;
    auto it = std::find(c->FItems.begin(), c->FItems.end(), this);
    if (it != c->FItems.end()) c->FItems.erase(it);
    c->Changed(nullptr);
  }
  inherited::BeginDetach();
}

void TZDWaveMarker::Changed() {
  if (FCollection) FCollection->Changed(this);
}

void TZDWaveMarker::Assign(TPersistent* source) {
  auto* m = dynamic_cast<TZDWaveMarker*>(source);
  if (!m) return inherited::Assign(source);
  // The fields are written directly, so a copy reports one change, not one for each field. The
  // collection link is not copied: the marker stays where it is.
  FTime = m->FTime;
  FKind = m->FKind;
  FGroup = m->FGroup;
  FValue = m->FValue;
  FFlash = m->FFlash;
  FCaption = m->FCaption;
  FColor = m->FColor;
  Changed();
}

void TZDWaveMarker::SetTime(Double value) {
  // Only the time skips an equal value; the other setters report a change even when nothing
  // differs.
  if (value == FTime) return;
  FTime = value;
  Changed();
}

void TZDWaveMarker::SetKind(TZDWaveMarkerKind value) {
  FKind = value;
  Changed();
}

void TZDWaveMarker::SetGroup(LongInt value) {
  // Kept within 0..2 because DisplayColor uses the group as an index into tables of three colours.
  FGroup = std::clamp(value, 0, 2);
  Changed();
}

void TZDWaveMarker::SetValue(LongInt value) {
  FValue = value;
  Changed();
}

void TZDWaveMarker::SetFlash(bool value) {
  FFlash = value;
  Changed();
}

void TZDWaveMarker::SetCaption(const UnicodeString& value) {
  FCaption = value;
  Changed();
}

void TZDWaveMarker::SetColor(TZDColor value) {
  FColor = value;
  Changed();
}

LongInt TZDWaveMarker::Index() const {
  return FCollection ? FCollection->IndexOf(this) : -1;
}

TZDColor TZDWaveMarker::DisplayColor() const {
  // Zero means no colour of its own, so the kind decides; a fully transparent black can't be
  // chosen.
  if (FColor != 0) return FColor;
  const LongInt g = std::clamp(FGroup, 0, 2);
  switch (FKind) {
    case wmkIn:
    case wmkOut: {
      static constexpr TZDColor kRegion[3] = {0xFFFF3B30, 0xFFFFD60A, 0xFF32D74B};
      return kRegion[g];
    }
    case wmkLight:
      // Values 0 to 10 span the level ramp: 5 gives 0.5, which is yellow, and anything above 10
      // stays red.
      return VURamp(std::clamp(Single(FValue) / 10, 0.0f, 1.0f));
    default: {
      static constexpr TZDColor kMarker[3] = {0xFFCCCCCC, 0xFFFF00FF, 0xFF3F00FF};
      return kMarker[g];
    }
  }
}

// ---- collection ----

TPersistent* TZDWaveMarkers::GetOwner() const {
  return FOwner;
}

TZDWaveMarkers::~TZDWaveMarkers() {
  std::vector<TZDWaveMarker*> items;
  items.swap(FItems);
  for (TZDWaveMarker* m : items) {
    // The link is cut first, so the dying marker does not call back into a collection that is
    // being destroyed, and the owner gets no notice.
    m->FCollection = nullptr;
    FreeObject(m);
  }
}

void TZDWaveMarkers::Changed(TZDWaveMarker* item) {
  // Between BeginUpdate and EndUpdate changes are only noted; the outermost EndUpdate passes them
  // on as one.
  if (FUpdateCount > 0) {
    FPending = true;
    return;
  }
  Update(item);
}

void TZDWaveMarkers::EndUpdate() {
  // A surplus EndUpdate is ignored, as the count never drops below zero.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FPending) {
    FPending = false;
    Update(nullptr);
  }
}

void TZDWaveMarkers::Update(TZDWaveMarker*) {
  if (FOwner) FOwner->MarkersChanged();
}

TZDWaveMarker* TZDWaveMarkers::AddItem() {
  auto* m = New<TZDWaveMarker>();
  m->FCollection = this;
  FItems.push_back(m);
  Changed(m);
  return m;
}

TZDWaveMarker* TZDWaveMarkers::Add(Double time, TZDWaveMarkerKind kind, LongInt group, LongInt value) {
  // The bracket holds back the notice from AddItem, so the owner never sees a marker whose time
  // and kind are not yet set.
  BeginUpdate();
  TZDWaveMarker* m = nullptr;
  try {
    m = AddItem();
    m->FTime = time;
    m->FKind = kind;
    m->FGroup = std::clamp(group, 0, 2);
    m->FValue = value;
    FPending = true;
  } catch (...) {
    // Without this the count would stay raised after an exception and the collection would never
    // report again.
    EndUpdate();
    throw;
  }
  EndUpdate();
  return m;
}

TZDWaveMarker* TZDWaveMarkers::GetItem(LongInt index) const {
  return index >= 0 && index < Count() ? FItems[size_t(index)] : nullptr;
}

LongInt TZDWaveMarkers::IndexOf(const TZDWaveMarker* item) const {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : LongInt(it - FItems.begin());
}

TZDWaveMarker* TZDWaveMarkers::Nearest(Double time, Double maxDistance) const {
  TZDWaveMarker* best = nullptr;
  Double bestD = 0;
  for (TZDWaveMarker* m : FItems) {
    const Double d = std::abs(m->FTime - time);
    // On a tie the later marker in the list wins: with markers at 1.0 and 3.0 in that order, time
    // 2.0 finds the one at 3.0. A distance equal to maxDistance still counts.
    if (d <= maxDistance && (!best || d <= bestD)) {
      best = m;
      bestD = d;
    }
  }
  return best;
}

TZDWaveMarker* TZDWaveMarkers::Nearest(Double time, TZDWaveMarkerKind kind, Double maxDistance) const {
  TZDWaveMarker* best = nullptr;
  Double bestD = 0;
  for (TZDWaveMarker* m : FItems) {
    if (m->FKind != kind) continue;
    const Double d = std::abs(m->FTime - time);
    if (d <= maxDistance && (!best || d <= bestD)) {
      best = m;
      bestD = d;
    }
  }
  return best;
}

TZDWaveMarker* TZDWaveMarkers::Find(TZDWaveMarkerKind kind, LongInt group) const {
  for (TZDWaveMarker* m : FItems)
    if (m->FKind == kind && m->FGroup == group) return m;
  return nullptr;
}

void TZDWaveMarkers::Delete(LongInt index) {
  // The list is not touched here: the marker's BeginDetach removes it and reports the change.
  if (TZDWaveMarker* m = GetItem(index)) FreeObject(m);
}

void TZDWaveMarkers::Clear() {
  if (FItems.empty()) return;
  BeginUpdate();
  std::vector<TZDWaveMarker*> items;
  items.swap(FItems);
  for (TZDWaveMarker* m : items) {
    // Detached markers do not report, so clearing any number of them sends one notice, from
    // EndUpdate.
    m->FCollection = nullptr;
    FreeObject(m);
  }
  FPending = true;
  EndUpdate();
}

void TZDWaveMarkers::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TZDWaveMarkers*>(source);
  if (!other) return inherited::Assign(source);
  // Clear would empty the source as well when a collection is assigned to itself.
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    for (TZDWaveMarker* m : other->FItems) AddItem()->Assign(m);
  } catch (...) {
    EndUpdate();
    throw;
  }
  FPending = true;
  EndUpdate();
}

// ---- waveform data ----

void TZDWaveScrubber::SetWaveform(std::span<const Single> low, std::span<const Single> mid,
                                  std::span<const Single> high, Double framesPerSecond) {
  // A band counts only if it is as long as the low one, and high only if mid does too: lengths
  // 1000, 1000, 900 give two bands, and 1000, 900, 1000 give one.
  LongInt count = 1;
  if (!low.empty() && mid.size() == low.size()) {
    count = 2;
    if (high.size() == low.size()) count = 3;
  }
  // Each band keeps its storage: resized only when the length changes, then overwritten whole
  // (memmove, so a band handed back in from Band() stays intact).
  const std::span<const Single> src[3] = {low, mid, high};
  for (LongInt b = 0; b < count; ++b) {
    FBands[b].resize(src[b].size());
    if (!src[b].empty()) std::memmove(FBands[b].data(), src[b].data(), src[b].size_bytes());
  }
  TakeBands(count, framesPerSecond);
}

// Expects FBands to be filled already. Brings the values into range, then rebuilds what depends on
// them; the frame rate and counts are set first because the meshes are built from them.
void TZDWaveScrubber::TakeBands(LongInt bandCount, Double framesPerSecond) {
  // At least 1, as times are computed by dividing by it.
  FFrameRate = std::max(1.0, framesPerSecond);
  FFrameCount = LongInt(FBands[0].size());
  FBandCount = bandCount;
  for (LongInt b = 0; b < 3; ++b) {
    std::vector<Single>& band = FBands[b];
    if (b >= FBandCount) {
      band.clear();
      continue;
    }
    // NaN is the one value not equal to itself; it becomes 0 and the rest is clamped to 0..1.
    for (Single& v : band) v = v == v ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
  }
  BuildMeshes();
  SetPosition(FPosition);
  UpdateAutoMeter();
  Invalidate();
}

// Turns interleaved samples into three envelopes with one peak per column. Two running low-pass
// filters split the mono mix: the slower one gives low, the difference between the two gives mid,
// and what the faster one leaves out gives high. An incomplete last column is dropped.
void TZDWaveScrubber::LoadPCM(std::span<const Single> samples, LongInt channels, LongInt sampleRate,
                              Double framesPerSecond) {
  if (channels < 1 || sampleRate < 1) return;
  const LongInt frames = LongInt(samples.size() / size_t(channels));
  // Samples per column, with the fraction kept: 44100 Hz at 200 frames per second gives 220.5, so
  // the columns cover 0..219, 220..440 and so on without drifting.
  const Single spc = Single(sampleRate) / Single(std::max(1.0, framesPerSecond));
  const LongInt columns = LongInt(std::trunc(Single(frames) / spc));
  constexpr Double twoPi = 2 * std::numbers::pi;
  // The coefficient of a one-pole low-pass filter with its cutoff at 250 Hz, and at 2500 Hz below;
  // at 44100 Hz they come to about 0.035 and 0.30.
  const Single aLow = Single(1 - std::exp(-twoPi * 250 / sampleRate));
  const Single aMid = Single(1 - std::exp(-twoPi * 2500 / sampleRate));
  // The filter state runs on across columns; resetting it for each one would put a false jump at
  // each boundary.
  Single lp1 = 0, lp2 = 0;
  std::vector<Single> bands[3];
  for (auto& b : bands) b.assign(size_t(std::max(0, columns)), 0.0f);
  for (LongInt c = 0; c < columns; ++c) {
    const LongInt first = LongInt(std::trunc(Single(c) * spc));
    const LongInt end = std::min(frames, LongInt(std::trunc(Single(c + 1) * spc)));
    Single lo = 0, mi = 0, hi = 0;
    for (LongInt f = first; f < end; ++f) {
      Single x = 0;
      for (LongInt ch = 0; ch < channels; ++ch) x += samples[size_t(f) * size_t(channels) + size_t(ch)];
      x /= Single(channels);
      lp1 += (x - lp1) * aLow;
      lp2 += (x - lp2) * aMid;
      lo = std::max(lo, std::abs(lp1));
      mi = std::max(mi, std::abs(lp2 - lp1));
      hi = std::max(hi, std::abs(x - lp2));
    }
    bands[0][size_t(c)] = lo;
    bands[1][size_t(c)] = mi;
    bands[2][size_t(c)] = hi;
  }
  for (auto& b : bands) {
    // Each band is scaled by its own peak, so its loudest column becomes 1 and the bands no longer
    // compare in level. A silent band is left at 0, as dividing by its peak would give NaN.
    const Single peak = b.empty() ? 0.0f : *std::max_element(b.begin(), b.end());
    if (peak > 0)
      for (Single& v : b) v /= peak;
  }
  SetWaveform(bands[0], bands[1], bands[2], framesPerSecond);
}

void TZDWaveScrubber::ClearWaveform() {
  FFrameCount = 0;
  FBandCount = 0;
  for (auto& b : FBands) b.clear();
  FreeMeshes();
  Invalidate();
}

Single TZDWaveScrubber::BandAt(LongInt band, Double time) const {
  if (band < 0 || band >= FBandCount || FFrameCount <= 0) return 0;
  const Double x = time * FFrameRate;
  // Written as a negation so that NaN is turned away too. Times outside the envelope give 0, not
  // the nearest edge value.
  if (!(x >= 0) || x > Double(FFrameCount - 1)) return 0;
  const LongInt i = LongInt(std::trunc(x));
  const std::vector<Single>& b = FBands[band];
  // The last frame has no right neighbour to interpolate with. Elsewhere, a rate of 100 and time
  // 0.255 give x = 25.5, halfway between frames 25 and 26.
  if (i >= FFrameCount - 1) return b[size_t(FFrameCount - 1)];
  const Single f = Single(x - Double(i));
  return b[size_t(i)] + (b[size_t(i) + 1] - b[size_t(i)]) * f;
}

LongInt TZDWaveScrubber::MeshTriangles() const {
  LongInt n = 0;
  for (const TZDMesh* m : FMeshes) n += m->VertexCount / 3;
  return n;
}

void TZDWaveScrubber::FreeMeshes() {
  for (TZDMesh*& m : FMeshes) FreeAndNil(m);
  // The two lists run in parallel, one entry per level, and are cleared together.
  FMeshes.clear();
  FLevelColumns.clear();
}

// Builds one mesh per level of detail: level 0 has a column per frame, each further level half as
// many, down to 256 or fewer. 1000 frames give levels of 1000, 500 and 250 columns. In a mesh, x
// is time in seconds and y runs from -0.5 to 0.5 around the centre line.
void TZDWaveScrubber::BuildMeshes() {
  // The previous meshes are rebuilt in place (a new track or colour reuses their memory instead of
  // faulting in tens of megabytes again); the levels no longer needed are freed.
  std::vector<TZDMesh*> old;
  old.swap(FMeshes);
  FLevelColumns.clear();
  size_t reused = 0;
  // Frees the meshes not taken over on each way out, also on the early return and on an exception.
  // It refers to the counter, so it sees the value at the end.
  struct TFreeRest {
    std::vector<TZDMesh*>& Old;
    size_t& Used;
    ~TFreeRest() {
      for (size_t i = Used; i < Old.size(); ++i) FreeAndNil(Old[i]);
    }
  } freeRest{old, reused};
  const LongInt n = FFrameCount;
  if (n < 2) return;
  const Double T = Double(n) / FFrameRate;
  static constexpr Single kScale[3] = {1.0f, 0.85f, 0.6f};
  // A column's value is the loudest frame it covers. Each level's column is the louder of the two below it
  // (a maximum, so exactly the value a scan of its frames gives) and takes that column's solid colour along,
  // so the colour ramp runs once per frame and band, not four times per column of every level. The faint
  // colour is the solid one with another alpha.
  struct TColumn {
    Single Value;
    TZDColor Solid;
  };
  std::vector<TColumn> cols[3];
  for (LongInt band = 0; band < FBandCount; ++band) {
    const std::vector<Single>& src = FBands[band];
    const TZDColor colour = FBandColors[band];
    std::vector<TColumn>& col = cols[band];
    col.resize(size_t(n));
    for (LongInt f = 0; f < n; ++f) {
      const Single v = std::max(0.0f, src[size_t(f)]);
      col[size_t(f)] = {v, WaveColor(colour, v, 0.92f)};
    }
  }
  const Byte faintAlpha = ZDColorA(WaveColor(0, 0, 0.18f));
  LongInt b = n;
  for (LongInt level = 0;; ++level) {
    const LongInt c = 1 << level;
    if (level > 0) {
      const LongInt below = b;
      // Rounded up, so an odd frame gets a column of its own: 5 frames give 5, 3 and 2 columns.
      b = (n + c - 1) / c;
      for (LongInt band = 0; band < FBandCount; ++band) {
        TColumn* col = cols[band].data();
        // Folded in place: column j is written after 2j and 2j + 1 are read, and these never lie
        // before j, so no unread value is overwritten. The bounds test covers a last column with
        // only one below it.
        for (LongInt j = 0; j < b; ++j) {
          TColumn v = col[2 * j];
          if (2 * j + 1 < below && v.Value < col[2 * j + 1].Value) v = col[2 * j + 1];
          col[j] = v;
        }
      }
    }
    TZDMesh* mesh = reused < old.size() ? old[reused++] : New<TZDMesh>();
    mesh->Clear();
    FMeshes.push_back(mesh);
    FLevelColumns.push_back(b);
    // Two quads of six vertices for each column and band. The vertices are written through a raw
    // pointer, so the number of put calls below must match this count exactly.
    const LongInt count = b * FBandCount * 12;
    mesh->Grow(count);
    mesh->VertexCount = count;
    TZDVertex* out = mesh->VertexPtr(0);
    auto put = [&out](Single x, Single y, TZDColor colour) { *out++ = {x, y, 0, colour, 0, 0}; };
    Single x0 = Single(Double(0) * c / FFrameRate);
    for (LongInt j = 0; j < b; ++j) {
      const Double right = Double(j + 1) * c / FFrameRate;
      // The last column may cover fewer than c frames and is cut at the end of the track: 5 frames
      // at rate 1 with c = 4 end it at 5, not 8.
      const Single x1 = Single(std::min(right, T));
      // Each column slopes towards the value of the next; the last has none and stays level to its
      // right edge.
      const LongInt k = std::min(j + 1, b - 1);
      for (LongInt band = 0; band < FBandCount; ++band) {
        const TColumn& c0 = cols[band][size_t(j)];
        const TColumn& c1 = cols[band][size_t(k)];
        const Single h0 = c0.Value * 0.5f * kScale[band], h1 = c1.Value * 0.5f * kScale[band];
        const TZDColor s0 = c0.Solid, s1 = c1.Solid;
        // The colour is solid on the centre line and fades to the faint alpha at the outer edge.
        const TZDColor f0 = ZDColorSetAlpha(s0, faintAlpha), f1 = ZDColorSetAlpha(s1, faintAlpha);
        // Above the centre line, then below it; each quad as the triangles (0, 1, 3) and (1, 2, 3).
        put(x0, -h0, f0);
        put(x1, -h1, f1);
        put(x0, 0, s0);
        put(x1, -h1, f1);
        put(x1, 0, s1);
        put(x0, 0, s0);
        put(x0, 0, s0);
        put(x1, 0, s1);
        put(x0, h0, f0);
        put(x1, 0, s1);
        put(x1, h1, f1);
        put(x0, h0, f0);
      }
      x0 = Single(right);
    }
    // Tested after the level is built, so even a short track gets level 0.
    if (b <= 256) break;
  }
}

}  // namespace zp
