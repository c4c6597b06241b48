/*
 * Measures audio frame by frame and turns two such measurements into a match profile. Push
 * collects the level, spectra and autocorrelation of the current piece, FinishPiece publishes it
 * under FLock, and Snapshot condenses the published pieces into a TSideAnalysis. ComputeMatch
 * designs the filters from a target and a reference analysis, then uses the target's piece
 * autocorrelations to predict the filtered level without running audio through the filters. The
 * stream functions store the condensed values in a fixed field order.
 */
#include "audio/mastering/track_analysis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace zp::mastering {

namespace {

Int64 BytesLeft(TStream& s) {
  return std::max<Int64>(0, s.GetSize() - s.GetPosition());
}

TDateTime NowDays() {
  using namespace std::chrono;
  const double secs = duration<double>(system_clock::now().time_since_epoch()).count();
  // 25569 is the TDateTime day number of the Unix epoch, so noon of that day gives 25569.5. No
  // time zone is applied.
  return 25569.0 + secs / 86400.0;
}

}  // namespace

void WriteInt(TStream& s, Int64 v) {
  Byte b[8];
  const auto u = static_cast<UInt64>(v);
  // Shifting out the low byte first fixes the stored order on any machine: 258 is written as 2, 1
  // and six zeros.
  for (int i = 0; i < 8; i++) b[i] = static_cast<Byte>(u >> (8 * i));
  s.WriteBuffer(b, 8);
}

void WriteDouble(TStream& s, double v) {
  Int64 bits;
  std::memcpy(&bits, &v, 8);
  WriteInt(s, bits);
}

void WriteDoubles(TStream& s, const TDoubleArray& a) {
  WriteInt(s, static_cast<Int64>(a.size()));
  for (double v : a) WriteDouble(s, v);
}

void WriteText(TStream& s, const std::string& utf8) {
  WriteInt(s, static_cast<Int64>(utf8.size()));
  if (!utf8.empty()) s.WriteBuffer(utf8.data(), static_cast<Int64>(utf8.size()));
}

Int64 ReadInt(TStream& s) {
  Byte b[8];
  s.ReadBuffer(b, 8);
  UInt64 u = 0;
  // The cast must come before the shift, since a byte promoted to int cannot be shifted by up to
  // 56 bits.
  for (int i = 0; i < 8; i++) u |= static_cast<UInt64>(b[i]) << (8 * i);
  return static_cast<Int64>(u);
}

double ReadDouble(TStream& s) {
  const Int64 bits = ReadInt(s);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

void ReadDoubles(TStream& s, TDoubleArray& a, Int64 maxCount) {
  const Int64 n = ReadInt(s);
  // A count that the rest of the stream cannot hold is as corrupt as a negative one: refusing it
  // here keeps a hostile file from asking for a huge allocation.
  if (n < 0 || n > maxCount || n > BytesLeft(s) / 8) throw EMastering(u"corrupt array length");
  a.resize(static_cast<size_t>(n));
  for (Int64 i = 0; i < n; i++) a[static_cast<size_t>(i)] = ReadDouble(s);
}

std::string ReadText(TStream& s) {
  const Int64 n = ReadInt(s);
  if (n < 0 || n > MAX_STREAM_TEXT || n > BytesLeft(s)) throw EMastering(u"corrupt string length");
  std::string r(static_cast<size_t>(n), '\0');
  if (n > 0) s.ReadBuffer(r.data(), n);
  return r;
}

TPieceAccum::TPieceAccum()
    : MidSum(SPECTRUM_BINS, 0.0), SideSum(SPECTRUM_BINS, 0.0), Autocorrelation(FIR_TAPS, 0.0) {}

double TPieceAccum::RMS() const {
  return Frames > 0 ? std::sqrt(SumSquares / static_cast<double>(Frames)) : 0.0;
}

// The per-piece arrays are not stored, so an analysis read back has none and ComputeMatch leaves
// its Correction at 1. The order of the fields must match LoadFromStream.
void TSideAnalysis::SaveToStream(TStream& s) const {
  WriteInt(s, Frames);
  WriteDouble(s, Peak);
  WriteDouble(s, Scale);
  WriteDouble(s, RMS);
  WriteInt(s, PieceSize);
  WriteInt(s, PieceCount);
  WriteInt(s, LoudPieces);
  WriteDoubles(s, MidSpectrum);
  WriteDoubles(s, SideSpectrum);
}

void TSideAnalysis::LoadFromStream(TStream& s) {
  // Clears what the stream does not carry, so piece data from earlier use cannot be paired with
  // the loaded spectra.
  PieceRMS.clear();
  PieceAutocorrelation.clear();
  PieceFrames.clear();
  Frames = ReadInt(s);
  Peak = ReadDouble(s);
  Scale = ReadDouble(s);
  RMS = ReadDouble(s);
  PieceSize = static_cast<int>(ReadInt(s));
  PieceCount = static_cast<int>(ReadInt(s));
  LoudPieces = static_cast<int>(ReadInt(s));
  ReadDoubles(s, MidSpectrum);
  ReadDoubles(s, SideSpectrum);
}

TStreamingAnalyzer::TStreamingAnalyzer(Int64 totalFrames, int defaultPieceSize)
    : TotalFrames(totalFrames),
      FSpecRe(4096, 0.0),
      FSpecIm(4096, 0.0),
      FStageMid(4096, 0.0),
      FStageSide(4096, 0.0),
      FBlock(8192, 0.0),
      FAutoRe(8192, 0.0),
      FAutoIm(8192, 0.0),
      FCurrent(std::make_unique<TPieceAccum>()) {
  if (totalFrames >= 1) {
    // Rounding the number of pieces up keeps each below the default length: 2.5 default lengths
    // become 3 equal pieces. The division can leave a few frames over, fewer than PieceLimit.
    PieceLimit = static_cast<int>(totalFrames / DEFAULT_PIECE_FRAMES + 1);
    PieceSize = static_cast<int>(totalFrames / PieceLimit);
  } else {
    // A limit of 0 means that the length is unknown and pieces may go on without end.
    PieceLimit = 0;
    PieceSize = defaultPieceSize;
  }
}

void TStreamingAnalyzer::Push(double left, double right) {
  // Counted before the limit check, so frames left over after the last piece still enter the total
  // and the peak, though no piece.
  FramesPushed++;
  PeakLevel = std::max({PeakLevel, std::fabs(left), std::fabs(right)});
  // Only this thread appends pieces, so its own count needs no lock.
  if (PieceLimit > 0 && FCompletedCount >= PieceLimit) return;
  const double mid = (left + right) / 2;
  // The upper half of FBlock fills with new samples while the lower half keeps the 4096 before
  // them, which the longer lags need.
  FBlock[static_cast<size_t>(4096 + FBlockFill)] = mid;
  if (++FBlockFill == 4096) {
    // The portion must be correlated before the copy below overwrites the older half. A piece that
    // continues then starts at 0 in the next block.
    AutoPortion(*FCurrent, FPieceStart, 4096);
    std::copy(FBlock.begin() + 4096, FBlock.end(), FBlock.begin());
    FBlockFill = 0;
    FPieceStart = 0;
  }
  FCurrent->SumSquares += mid * mid;
  FCurrent->Frames++;
  FStageMid[static_cast<size_t>(FSpectralFill)] = mid;
  FStageSide[static_cast<size_t>(FSpectralFill)] = (left - right) / 2;
  if (++FSpectralFill == 4096) {
    // Works on copies, because the transform overwrites its input.
    FSpecRe = FStageMid;
    FSpecIm = FStageSide;
    AccumulatePairSpectra(FSpecFFT, FSpecRe.data(), FSpecIm.data(), FCurrent->MidSum.data(),
                          FCurrent->SideSum.data());
    FCurrent->SpectralFrames++;
    FSpectralFill = 0;
  }
  if (++FPieceFill == PieceSize) FinishPiece();
}

void TStreamingAnalyzer::AutoPortion(TPieceAccum& piece, int from, int to) {
  if (from >= to) return;
  double* re = FAutoRe.data();
  double* im = FAutoIm.data();
  for (int i = 0; i < 8192; i++) {
    re[i] = (i >= from && i < to) ? FBlock[static_cast<size_t>(4096 + i)] : 0.0;
    // Packs the new portion and the whole block as the real and imaginary parts, so one transform
    // serves both.
    im[i] = FBlock[static_cast<size_t>(i)];
  }
  FAutoFFT.Transform(re, im, false);
  for (int k = 0; k <= 4096; k++) {
    const int k2 = (8192 - k) % 8192;
    const double reX = (re[k] + re[k2]) / 2, imX = (im[k] - im[k2]) / 2;
    const double reY = (im[k] + im[k2]) / 2, imY = -(re[k] - re[k2]) / 2;
    // The product of the portion's conjugate spectrum and the block's spectrum is a
    // cross-correlation; the mirrored bins get the conjugate so that its inverse is real.
    const double p = reX * reY + imX * imY, q = reX * imY - imX * reY;
    re[k] = p;
    im[k] = q;
    if (k2 != k) {
      re[k2] = p;
      im[k2] = -q;
    }
  }
  FAutoFFT.Transform(re, im, true);
  // Shift 4096 lines the portion up with itself, which is lag 0, and shift 1 is lag 4095. Shifts
  // above 4096 are left out, so samples after the current one, including old content beyond the
  // fill position, never contribute.
  for (int j = 1; j <= 4096; j++) piece.Autocorrelation[static_cast<size_t>(4096 - j)] += re[j] / 8192;
}

void TStreamingAnalyzer::FinishPiece() {
  AutoPortion(*FCurrent, FPieceStart, FBlockFill);
  // The next piece may begin in the middle of a block. The samples before it stay in place as
  // history for its lags.
  FPieceStart = FBlockFill;
  std::shared_ptr<const TPieceAccum> done(FCurrent.release());
  {
    std::lock_guard<std::mutex> g(FLock);
    FCompleted.push_back(std::move(done));
  }
  FCompletedCount++;
  FCurrent = std::make_unique<TPieceAccum>();
  FPieceFill = 0;
  // Drops an unfinished spectral frame, so no frame spans two pieces; a piece shorter than 4096
  // frames has no spectrum at all.
  FSpectralFill = 0;
}

bool TStreamingAnalyzer::Snapshot(bool normalise, TSideAnalysis& side) {
  std::vector<std::shared_ptr<const TPieceAccum>> pieces;
  {
    std::lock_guard<std::mutex> g(FLock);
    // Copies just the shared pointers under the lock. The pieces are const once published, so the
    // summing below can run without holding up Push.
    pieces = FCompleted;
  }
  side = TSideAnalysis{};
  if (pieces.empty()) return false;
  side.Frames = FramesPushed;
  side.Peak = PeakLevel;
  side.PieceSize = PieceSize;
  side.PieceCount = static_cast<int>(pieces.size());
  for (const auto& p : pieces) {
    side.PieceRMS.push_back(p->RMS());
    side.PieceAutocorrelation.push_back(p->Autocorrelation);
    side.PieceFrames.push_back(p->Frames);
  }
  std::vector<bool> loud;
  side.RMS = MatchRMS(side.PieceRMS, loud);
  side.MidSpectrum.assign(SPECTRUM_BINS, 0.0);
  side.SideSpectrum.assign(SPECTRUM_BINS, 0.0);
  Int64 n = 0;
  for (size_t j = 0; j < pieces.size(); j++) {
    if (!loud[j]) continue;
    side.LoudPieces++;
    n += pieces[j]->SpectralFrames;
    for (size_t k = 0; k < SPECTRUM_BINS; k++) {
      side.MidSpectrum[k] += pieces[j]->MidSum[k];
      side.SideSpectrum[k] += pieces[j]->SideSum[k];
    }
  }
  // The loud pieces may all be too short for a spectral frame. side is then partly filled, and the
  // caller must go by the result.
  if (n == 0) return false;
  for (size_t k = 0; k < SPECTRUM_BINS; k++) {
    side.MidSpectrum[k] /= static_cast<double>(n);
    side.SideSpectrum[k] /= static_cast<double>(n);
  }
  side.Scale = 1;
  // Quiet material is raised to the limit level: a peak at half of it gives Scale 0.5, and an RMS
  // of 0.1 becomes 0.2. The floor avoids division by zero on silence. Peak keeps its measured
  // value.
  if (normalise && side.Peak < LIMIT_LEVEL) side.Scale = std::max(side.Peak / LIMIT_LEVEL, 1e-6);
  if (side.Scale != 1) {
    side.RMS /= side.Scale;
    for (auto& v : side.MidSpectrum) v /= side.Scale;
    for (auto& v : side.SideSpectrum) v /= side.Scale;
    for (auto& v : side.PieceRMS) v /= side.Scale;
  }
  return true;
}

TMatchProfile ComputeMatch(const TSideAnalysis& target, const TSideAnalysis& reference) {
  TMatchProfile p;
  p.SampleRate = 44100;
  p.TargetFrames = target.Frames;
  p.Created = NowDays();
  p.TargetRMS = target.RMS;
  p.ReferenceRMS = reference.RMS;
  p.LoudPieces = target.LoudPieces;
  p.PieceCount = target.PieceCount;
  p.LevelGain = reference.RMS / std::max(target.RMS, 1e-6);
  // Spectra of another length than the analysis grid are read as zeros beyond their end.
  TDoubleArray tm(SPECTRUM_BINS, 0.0), ts(SPECTRUM_BINS, 0.0), rm(SPECTRUM_BINS, 0.0), rs(SPECTRUM_BINS, 0.0);
  for (size_t k = 0; k < SPECTRUM_BINS; k++) {
    // Bringing the target to the reference's loudness first leaves the filters to correct the
    // tonal balance, while LevelGain carries the level. An RMS of 0.1 against 0.2 gives a gain of
    // 2.
    if (k < target.MidSpectrum.size()) tm[k] = target.MidSpectrum[k] * p.LevelGain;
    if (k < target.SideSpectrum.size()) ts[k] = target.SideSpectrum[k] * p.LevelGain;
    if (k < reference.MidSpectrum.size()) rm[k] = reference.MidSpectrum[k];
    if (k < reference.SideSpectrum.size()) rs[k] = reference.SideSpectrum[k];
  }
  DesignMatchingFIR(p.MidFIR, tm, rm);
  DesignMatchingFIR(p.SideFIR, ts, rs);
  p.TargetMid = target.MidSpectrum;
  p.TargetSide = target.SideSpectrum;
  p.ReferenceMid = reference.MidSpectrum;
  p.ReferenceSide = reference.SideSpectrum;
  p.Correction = 1;
  const size_t pieces = target.PieceRMS.size();
  if (pieces > 0 && target.PieceAutocorrelation.size() == pieces && target.PieceFrames.size() == pieces) {
    TDoubleArray r;
    FIRAutocorrelation(r, p.MidFIR);
    TDoubleArray predicted(pieces, 0.0);
    for (size_t j = 0; j < pieces; j++) {
      const TDoubleArray& a = target.PieceAutocorrelation[j];
      const size_t lags = std::min(a.size(), r.size());
      double e = lags > 0 ? r[0] * a[0] : 0.0;
      // The energy of a filtered piece is the sum over positive and negative lags of the two
      // autocorrelations multiplied. Both are symmetric, so each lag above 0 counts twice.
      for (size_t i = 1; i < lags; i++) e += 2 * r[i] * a[i];
      // Rounding or an empty piece can leave no usable energy; such a piece stays at 0.
      if (target.PieceFrames[j] > 0 && e > 0)
        predicted[j] = p.LevelGain * std::sqrt(e / static_cast<double>(target.PieceFrames[j]));
    }
    std::vector<bool> loud;
    const double l = MatchRMS(predicted, loud);
    // Filtering changes which pieces are loud and how loud they are, so the level is matched
    // again: a predicted 0.25 against a reference of 0.2 gives 0.8.
    if (l > 0) p.Correction = reference.RMS / std::max(l, 1e-6);
  }
  p.ReferenceScale = reference.Scale;
  return p;
}

}  // namespace zp::mastering
