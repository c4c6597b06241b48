/*
 * Filters stereo audio block by block in the frequency domain, then applies gain, limiting and
 * level scale. BuildFIRPartitions turns a mid/side filter pair into spectra; Install places them
 * in the Active or Pending slot, and ProcessBlock multiplies them with a ring of past input
 * spectra. A swap moves Pending to Active and Active to Retired, where TakeRetired must collect
 * the old set before another swap can happen. Mid and side travel through a single complex FFT as
 * its real and imaginary parts. The slots are plain pointers without a lock, so calls that touch
 * them must not overlap.
 */
#include "audio/mastering/ms_convolver.h"

#include <algorithm>

namespace zp::mastering {

namespace {

// Splits the packed transform of two real signals (a in Re, b in Im) into their own spectra.
inline void Separate(const TDoubleArray& re, const TDoubleArray& im, int n, int k, double& aRe, double& aIm,
                     double& bRe, double& bIm) {
  // For real a and b, bin n - k of the packed transform holds conj(A) + i conj(B) of bin k, so
  // half sums and differences of the two bins isolate A and B. The modulo maps k = 0 to itself
  // instead of index n.
  const size_t k1 = static_cast<size_t>(k), k2 = static_cast<size_t>((n - k) % n);
  aRe = (re[k1] + re[k2]) / 2;
  aIm = (im[k1] - im[k2]) / 2;
  bRe = (im[k1] + im[k2]) / 2;
  bIm = -(re[k1] - re[k2]) / 2;
}

std::vector<TDoubleArray> Slots(int count, int size) {
  return std::vector<TDoubleArray>(static_cast<size_t>(count), TDoubleArray(static_cast<size_t>(size), 0.0));
}

}  // namespace

TFIRPartitions* BuildFIRPartitions(int blockSize, const TDoubleArray& midFIR, const TDoubleArray& sideFIR) {
  const int b = blockSize, n = 2 * blockSize;
  const int longer = static_cast<int>(std::max(midFIR.size(), sideFIR.size()));
  // Rounds up: 600 taps in blocks of 256 give 855 / 256 = 3 slices, the last with 88 taps and
  // zeros. The shorter filter is padded with zeros too.
  const int p = (longer + b - 1) / b;
  auto* parts = New<TFIRPartitions>();
  parts->MidRe = Slots(p, b + 1);
  parts->MidIm = Slots(p, b + 1);
  parts->SideRe = Slots(p, b + 1);
  parts->SideIm = Slots(p, b + 1);
  TFFT fft(n);
  TDoubleArray re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
  for (int i = 0; i < p; i++) {
    std::fill(re.begin(), re.end(), 0.0);
    std::fill(im.begin(), im.end(), 0.0);
    // Taps fill only the first half of the transform; the zero second half keeps circular
    // wrap-around out of the last b output samples, which Accumulate reads.
    for (int j = 0; j < b; j++) {
      const size_t tap = static_cast<size_t>(b * i + j);
      if (tap < midFIR.size()) re[static_cast<size_t>(j)] = midFIR[tap];
      if (tap < sideFIR.size()) im[static_cast<size_t>(j)] = sideFIR[tap];
    }
    fft.Transform(re, im, false);
    const size_t pi = static_cast<size_t>(i);
    for (int k = 0; k <= b; k++) {
      const size_t kk = static_cast<size_t>(k);
      Separate(re, im, n, k, parts->MidRe[pi][kk], parts->MidIm[pi][kk], parts->SideRe[pi][kk],
               parts->SideIm[pi][kk]);
    }
  }
  return parts;
}

TMSConvolver::TMSConvolver(int blockSize, int firLength)
    : BlockSize(blockSize),
      FFTSize(2 * blockSize),
      Bins(blockSize + 1),
      Partitions((blockSize + firLength - 1) / blockSize),
      FIRLength(firLength),
      FFT(2 * blockSize) {
  InMidRe = Slots(Partitions, Bins);
  InMidIm = Slots(Partitions, Bins);
  InSideRe = Slots(Partitions, Bins);
  InSideIm = Slots(Partitions, Bins);
  const size_t n = static_cast<size_t>(FFTSize), b = static_cast<size_t>(BlockSize),
               bins = static_cast<size_t>(Bins);
  HistMid.assign(n, 0.0);
  HistSide.assign(n, 0.0);
  WorkRe.assign(n, 0.0);
  WorkIm.assign(n, 0.0);
  AccMidRe.assign(bins, 0.0);
  AccMidIm.assign(bins, 0.0);
  AccSideRe.assign(bins, 0.0);
  AccSideIm.assign(bins, 0.0);
  OutMid.assign(b, 0.0);
  OutSide.assign(b, 0.0);
  NewMid.assign(b, 0.0);
  NewSide.assign(b, 0.0);
  Reset();
}

void TMSConvolver::Reset() {
  for (auto* slots : {&InMidRe, &InMidIm, &InSideRe, &InSideIm})
    for (auto& s : *slots) std::fill(s.begin(), s.end(), 0.0);
  std::fill(HistMid.begin(), HistMid.end(), 0.0);
  std::fill(HistSide.begin(), HistSide.end(), 0.0);
  SlotPos = 0;
}

// True hands the set over to the slots, which the convolver's owner frees; after false or an
// exception the caller still owns it. Null raises as well. The first set becomes Active at once, a
// later one waits in Pending for ProcessBlock.
bool TMSConvolver::Install(TFIRPartitions* partitions) {
  if (!partitions || static_cast<int>(partitions->MidRe.size()) != Partitions ||
      static_cast<int>(partitions->SideRe.size()) != Partitions ||
      (Partitions > 0 && static_cast<int>(partitions->MidRe[0].size()) != Bins))
    throw EMastering(u"FIR partitions built for a different geometry");
  if (!Active) {
    Active = partitions;
    return true;
  }
  if (!Pending) {
    Pending = partitions;
    return true;
  }
  return false;
}

TFIRPartitions* TMSConvolver::TakeRetired() {
  TFIRPartitions* r = Retired;
  Retired = nullptr;
  return r;
}

void TMSConvolver::ProcessBlock(const double* inLeft, const double* inRight, double* outLeft,
                                double* outRight, double gain) {
  const int b = BlockSize;
  // Slides the window by one block: the previous block moves to the lower half before the new one
  // overwrites the upper half.
  for (int i = 0; i < b; i++) {
    const size_t lo = static_cast<size_t>(i), hi = static_cast<size_t>(i + b);
    HistMid[lo] = HistMid[hi];
    HistSide[lo] = HistSide[hi];
    HistMid[hi] = (inLeft[i] + inRight[i]) / 2;
    HistSide[hi] = (inLeft[i] - inRight[i]) / 2;
  }
  std::copy(HistMid.begin(), HistMid.end(), WorkRe.begin());
  std::copy(HistSide.begin(), HistSide.end(), WorkIm.begin());
  FFT.Transform(WorkRe, WorkIm, false);
  SlotPos = (SlotPos + 1) % Partitions;
  const size_t s = static_cast<size_t>(SlotPos);
  for (int k = 0; k <= b; k++) {
    const size_t kk = static_cast<size_t>(k);
    Separate(WorkRe, WorkIm, FFTSize, k, InMidRe[s][kk], InMidIm[s][kk], InSideRe[s][kk], InSideIm[s][kk]);
  }
  // This comes after the input spectrum is stored, so the first filter to be installed already
  // finds the past input in the ring.
  if (!Active) {
    std::fill(outLeft, outLeft + b, 0.0);
    std::fill(outRight, outRight + b, 0.0);
    return;
  }
  Accumulate(*Active, OutMid, OutSide);
  // Without the Retired test a second swap would overwrite a set nobody has collected and leak it.
  // Both filters run on the same stored input, so the new one needs no warm-up.
  if (Pending && !Retired) {
    Accumulate(*Pending, NewMid, NewSide);
    for (int i = 0; i < b; i++) {
      const size_t ii = static_cast<size_t>(i);
      // Weights sit at sample centres: for b = 256 they run from 0.5 / 256 to 255.5 / 256.
      const double w = static_cast<Single>((static_cast<Single>(i) + 0.5f) / static_cast<Single>(b));
      OutMid[ii] = (1 - w) * OutMid[ii] + w * NewMid[ii];
      OutSide[ii] = (1 - w) * OutSide[ii] + w * NewSide[ii];
    }
    Retired = Active;
    Active = Pending;
    Pending = nullptr;
  }
  for (int i = 0; i < b; i++) {
    const size_t ii = static_cast<size_t>(i);
    outLeft[i] = (OutMid[ii] + OutSide[ii]) * gain;
    outRight[i] = (OutMid[ii] - OutSide[ii]) * gain;
  }
}

void TMSConvolver::Accumulate(const TFIRPartitions& h, TDoubleArray& mid, TDoubleArray& side) {
  std::fill(AccMidRe.begin(), AccMidRe.end(), 0.0);
  std::fill(AccMidIm.begin(), AccMidIm.end(), 0.0);
  std::fill(AccSideRe.begin(), AccSideRe.end(), 0.0);
  std::fill(AccSideIm.begin(), AccSideIm.end(), 0.0);
  const size_t bins = static_cast<size_t>(Bins);
  double* amr = AccMidRe.data();
  double* ami = AccMidIm.data();
  double* asr = AccSideRe.data();
  double* asi = AccSideIm.data();
  for (int i = 0; i < Partitions; i++) {
    // Slice i meets the input from i blocks ago. With 3 partitions and SlotPos 0, slice 1 reads
    // slot (0 - 1 + 3) % 3 = 2, the block before.
    const size_t s = static_cast<size_t>((SlotPos - i + Partitions) % Partitions),
                 pi = static_cast<size_t>(i);
    const double *xmr = InMidRe[s].data(), *xmi = InMidIm[s].data(), *xsr = InSideRe[s].data(),
                 *xsi = InSideIm[s].data();
    const double *hmr = h.MidRe[pi].data(), *hmi = h.MidIm[pi].data(), *hsr = h.SideRe[pi].data(),
                 *hsi = h.SideIm[pi].data();
    for (size_t k = 0; k < bins; k++) {
      amr[k] += xmr[k] * hmr[k] - xmi[k] * hmi[k];
      ami[k] += xmr[k] * hmi[k] + xmi[k] * hmr[k];
      asr[k] += xsr[k] * hsr[k] - xsi[k] * hsi[k];
      asi[k] += xsr[k] * hsi[k] + xsi[k] * hsr[k];
    }
  }
  const int n = FFTSize, b = BlockSize;
  for (int k = 0; k <= b; k++) {
    const size_t kk = static_cast<size_t>(k);
    // Packs mid + i * side into one spectrum, so a single inverse transform returns mid in the
    // real and side in the imaginary part. The loop after this one fills the upper bins from the
    // conjugates, as both signals are real.
    WorkRe[kk] = amr[kk] - asi[kk];
    WorkIm[kk] = ami[kk] + asr[kk];
  }
  for (int k = 1; k < b; k++) {
    const size_t kk = static_cast<size_t>(k), nk = static_cast<size_t>(n - k);
    WorkRe[nk] = amr[kk] + asi[kk];
    WorkIm[nk] = asr[kk] - ami[kk];
  }
  FFT.Transform(WorkRe, WorkIm, true);
  for (int i = 0; i < b; i++) {
    // The first b samples are spoilt by wrap-around and skipped; dividing by n undoes the scaling
    // of the forward and inverse pair.
    mid[static_cast<size_t>(i)] = WorkRe[static_cast<size_t>(i + b)] / n;
    side[static_cast<size_t>(i)] = WorkIm[static_cast<size_t>(i + b)] / n;
  }
}

TVevovarureRenderer::TVevovarureRenderer(int blockSize)
    : BlockSize(blockSize),
      Convolver(blockSize, FIR_TAPS),
      Limiter(44100, LIMIT_LEVEL),
      InLeft(static_cast<size_t>(blockSize), 0.0),
      InRight(static_cast<size_t>(blockSize), 0.0),
      OutLeft(static_cast<size_t>(blockSize), 0.0),
      OutRight(static_cast<size_t>(blockSize), 0.0) {
  Reset();
}

// A set must not be installed again while a slot still holds it, or it would be freed twice here.
TVevovarureRenderer::~TVevovarureRenderer() {
  FreeObject(Convolver.Retired);
  FreeObject(Convolver.Pending);
  FreeObject(Convolver.Active);
}

void TVevovarureRenderer::Reset() {
  Convolver.Reset();
  Limiter.Reset();
  for (auto* a : {&InLeft, &InRight, &OutLeft, &OutRight}) std::fill(a->begin(), a->end(), 0.0);
  Fill = 0;
  CurrentGain = TargetGain;
  CurrentScale = TargetScale;
}

TFIRPartitions* TVevovarureRenderer::Prepare(const TMatchProfile& profile) const {
  TFIRPartitions* parts = BuildFIRPartitions(BlockSize, profile.MidFIR, profile.SideFIR);
  parts->Gain = profile.TotalGain();
  parts->Scale = profile.ReferenceScale;
  return parts;
}

bool TVevovarureRenderer::Install(TFIRPartitions* partitions) {
  if (!Convolver.Install(partitions)) return false;
  TargetGain = partitions->Gain;
  TargetScale = partitions->Scale;
  // The first profile has nothing to fade from, so its gain and scale apply at once.
  if (!HasProfile) {
    CurrentGain = TargetGain;
    CurrentScale = TargetScale;
  }
  HasProfile = true;
  return true;
}

void TVevovarureRenderer::ProcessBlock() {
  Convolver.ProcessBlock(InLeft.data(), InRight.data(), OutLeft.data(), OutRight.data(), 1.0);
  // The convolver ran at gain 1.0 because the gain is ramped here per frame: from 1 to 2 over 256
  // frames, the first frame gets 1 + 1/256.
  const double dg = (TargetGain - CurrentGain) / BlockSize, ds = (TargetScale - CurrentScale) / BlockSize;
  double g = CurrentGain, s = CurrentScale;
  for (int i = 0; i < BlockSize; i++) {
    const size_t ii = static_cast<size_t>(i);
    g += dg;
    s += ds;
    // The last frame gets the targets exactly, whatever the rounding of the steps.
    if (i == BlockSize - 1) {
      g = TargetGain;
      s = TargetScale;
    }
    double l = OutLeft[ii] * g, r = OutRight[ii] * g;
    Limiter.Process(l, r);
    // The scale follows the limiter, so the limiter works against its fixed threshold and the
    // output peak is at most that threshold times s.
    OutLeft[ii] = l * s;
    OutRight[ii] = r * s;
  }
  CurrentGain = TargetGain;
  CurrentScale = TargetScale;
}

}  // namespace zp::mastering
