// The command bitmap: the commands of one command processor drawn as a grid of small square cells in
// a TFastBitmap, one cell per command, coloured by the command's state, shaded, grained, lightened
// from the bottom by its progress and stamped with the command's icon. Two fire-and-wait threads draw
// it: TCommandBitmapThread reads the commands from a processor's debug state, and
// TCommandBitmapProviderThread asks a function for them. Each draws once per Fire on its own pooled
// thread; the owner reads the bitmap while the thread is idle.
#pragma once

#include <functional>
#include <random>
#include <vector>

#include "foundation/commands/command_processor.h"
#include "foundation/threads/thread_variants.h"
#include "graphics/fast_bitmap.h"

namespace zp {

// The pixel art of a command icon: 32 rows of 32 colour words (red in the low byte, alpha in the top
// byte), rows top to bottom.
struct TCommandIconArt {
  Int64 Width = 32;
  Int64 Height = 32;
  LongWord Pixels[32][32] = {};
};

// The art drawn for an icon; every icon (and nil) has one.
const TCommandIconArt& CommandIconArt(const TCommandIcon* icon);

// colour laid over background by its own alpha byte.
TColor GetCommandIconColor(TColor colour, TColor background);

// Random(n): an integer from 0 to n - 1. The grain of the cells draws from it.
using TCommandBitmapRandom = std::function<LongInt(LongInt n)>;

// The drawing shared by both threads. ProviderRules: the provider form's colour rules (no run-again
// row, red as the fallback colour).
struct TCommandBitmapPainter {
  bool ProviderRules = false;
  TCommandBitmapRandom Random;
  // Icon art by icon; CommandIconArt when unset.
  std::function<const TCommandIconArt&(const TCommandIcon*)> IconArt;

  // The largest square size that leaves room for every command plus one spare row; 0 when none fits.
  static LongInt GetIdealSquareSize(LongInt width, LongInt height, size_t commandCount);
  // A command's cell column and row; false when it has no room.
  static bool GetXY(LongInt width, LongInt height, LongInt n, size_t index, LongInt& x, LongInt& y);
  // The base and secondary colour of a command's cell.
  void CellColors(const TProgressEx& c, Single pulseA, Single pulseB, TColor& base, TColor& secondary) const;
  // Renews the bitmap's rows, clears them to black and draws every command that has room; tick is
  // the millisecond ticker that drives the pulsing colours.
  void Draw(TFastBitmap* bitmap, const std::vector<TProgressEx>& commands, LongWord tick) const;
};

class TCommandBitmapThreadBase : public TFireWaitThread {
  ZP_CLASS(TCommandBitmapThreadBase, TFireWaitThread)
 public:
  ~TCommandBitmapThreadBase() override;
  void Init() override;

  void SetWidth(NativeInt w) { FRequestedWidth = w; }
  void SetHeight(NativeInt h) { FRequestedHeight = h; }
  // Seeds the grain's generator (the grain is otherwise seeded from the system's entropy).
  void SetRandomSeed(LongWord seed);
  // The picture of the last cycle (nil before the first); read it while the thread is idle.
  TFastBitmap* GetBitmap() const { return FBitmap.load(); }
  LongInt GetIdealSquareSize();
  std::vector<TProgressEx> GetCommands() const { return FCommands; }

  // The millisecond ticker read by each drawing (GetTicker when unset).
  std::function<LongWord()> Ticker;

 protected:
  void ResizeDB();
  void DrawCommandBitmap();
  // Copies the commands, draws them and reports completion.
  void DrawCycle(const std::vector<TProgressEx>& commands);
  virtual void Completed() {}
  TCommandBitmapPainter FPainter;
  std::vector<TProgressEx> FCommands;

 private:
  // Made by the drawing thread on its first cycle; the owner may look for it meanwhile.
  std::atomic<TFastBitmap*> FBitmap{nullptr};
  std::atomic<NativeInt> FRequestedWidth{0};
  std::atomic<NativeInt> FRequestedHeight{0};
  std::mt19937 FRng;
};

// Draws the commands of a processor's debug state.
class TCommandBitmapThread : public TCommandBitmapThreadBase {
  ZP_CLASS(TCommandBitmapThread, TCommandBitmapThreadBase)
 public:
  // Set by the owner while the thread is idle, before Fire.
  IPtr<IHolder<TCommandProcessorDebugState>> DebugState;
  // Runs on the drawing thread after each cycle.
  std::function<void(TCommandBitmapThread* sender)> OnComplete;

 protected:
  void DoExecute() override;
  void Completed() override;
};

using TCommandProvider = std::function<std::vector<TProgressEx>()>;

// Draws the commands a provider function hands back.
class TCommandBitmapProviderThread : public TCommandBitmapThreadBase {
  ZP_CLASS(TCommandBitmapProviderThread, TCommandBitmapThreadBase)
 public:
  void Init() override;
  TCommandProvider Provider;
  std::function<void(TCommandBitmapProviderThread* thread)> OnComplete;

 protected:
  void DoExecute() override;
  void Completed() override;
};

}  // namespace zp
