// Measurement of a track for reference mastering: the streaming analyzer cuts the frames into pieces
// of up to 15 s and keeps per piece the mid energy, the mid and side magnitude spectra and the mid
// autocorrelation; ComputeMatch turns a target and a reference measurement into the matching filters,
// the level gain and a loudness correction predicted from the autocorrelations. Also the little-endian
// stream form of a measurement.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "audio/mastering/causal_limiter.h"
#include "audio/mastering/spectral_tools.h"
#include "foundation/platform/stream.h"

namespace zp::mastering {

// Counts read from a stream are checked against these bounds and against the bytes left.
inline constexpr Int64 MAX_STREAM_ARRAY = 100000000;
inline constexpr Int64 MAX_STREAM_TEXT = 1000000;

void WriteInt(TStream& s, Int64 v);
void WriteDouble(TStream& s, double v);
void WriteDoubles(TStream& s, const TDoubleArray& a);
void WriteText(TStream& s, const std::string& utf8);
Int64 ReadInt(TStream& s);
double ReadDouble(TStream& s);
// Raises "corrupt array length" for a count below 0, above maxCount or beyond the bytes left.
void ReadDoubles(TStream& s, TDoubleArray& a, Int64 maxCount = MAX_STREAM_ARRAY);
// Raises "corrupt string length" likewise.
std::string ReadText(TStream& s);

class TPieceAccum : public TObject {
  ZP_CLASS(TPieceAccum, TObject)
 public:
  TPieceAccum();
  double RMS() const;
  double SumSquares = 0;
  Int64 Frames = 0;
  int SpectralFrames = 0;
  TDoubleArray MidSum, SideSum, Autocorrelation;
};

struct TSideAnalysis {
  Int64 Frames = 0;
  double Peak = 0;
  double Scale = 0;
  double RMS = 0;
  int PieceSize = 0;
  int PieceCount = 0;
  int LoudPieces = 0;
  TDoubleArray MidSpectrum, SideSpectrum;
  TDoubleArray PieceRMS;
  std::vector<TDoubleArray> PieceAutocorrelation;
  std::vector<Int64> PieceFrames;

  void SaveToStream(TStream& s) const;
  // Empties the per-piece arrays; what was read before an error stays.
  void LoadFromStream(TStream& s);
};

struct TMatchProfile {
  TDateTime Created = 0;
  int SampleRate = 44100;
  Int64 TargetFrames = 0;
  double LevelGain = 0;
  double Correction = 0;
  double ReferenceScale = 0;
  TDoubleArray MidFIR, SideFIR;
  TDoubleArray TargetMid, TargetSide, ReferenceMid, ReferenceSide;
  double TargetRMS = 0, ReferenceRMS = 0;
  int LoudPieces = 0, PieceCount = 0;

  double TotalGain() const { return LevelGain * Correction; }
};

inline constexpr int DEFAULT_PIECE_FRAMES = 661500;  // 15 s at 44100 Hz

class TStreamingAnalyzer : public TObject {
  ZP_CLASS(TStreamingAnalyzer, TObject)
 public:
  TStreamingAnalyzer(Int64 totalFrames, int defaultPieceSize);
  void Push(double left, double right);
  // The analysis of the completed pieces; false when none is complete or no loud piece holds a
  // complete spectral frame. May be called from another thread while frames are pushed.
  bool Snapshot(bool normalise, TSideAnalysis& side);

  Int64 TotalFrames = 0;
  int PieceSize = 0;
  int PieceLimit = 0;
  Int64 FramesPushed = 0;
  double PeakLevel = 0;

 private:
  void AutoPortion(TPieceAccum& piece, int from, int to);
  void FinishPiece();

  TFFT FSpecFFT{4096};
  TDoubleArray FSpecRe, FSpecIm, FStageMid, FStageSide;
  int FSpectralFill = 0;
  int FPieceFill = 0;
  TFFT FAutoFFT{8192};
  TDoubleArray FBlock, FAutoRe, FAutoIm;
  int FBlockFill = 0;
  int FPieceStart = 0;
  std::unique_ptr<TPieceAccum> FCurrent;
  std::vector<std::shared_ptr<const TPieceAccum>> FCompleted;
  int FCompletedCount = 0;
  std::mutex FLock;
};

TMatchProfile ComputeMatch(const TSideAnalysis& target, const TSideAnalysis& reference);

}  // namespace zp::mastering
