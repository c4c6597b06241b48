// Tiled parallel iteration over a picture: a caller's procedure runs on 128 x 128 tiles of a source,
// each tile a separate command on the global background command processor, numbered by TGridWalker.
// The procedure must confine its writes to the destination inside its own tile.
#pragma once

#include <functional>

#include "foundation/commands/command.h"
#include "foundation/objects/small_types.h"
#include "graphics/fast_bitmap.h"

namespace zp {

// Numbers the tiles of a picture in several walking orders.
struct TGridWalker {
  Int64 TilesAcross = 0;
  Int64 TilesDown = 0;
  Int64 TileWidth = 0;
  Int64 TileHeight = 0;
  Int64 Width = 0;
  Int64 Height = 0;

  // Raises ECritical for a tile side below 1.
  void Configure(Int64 width, Int64 height, Int64 tileWidth, Int64 tileHeight);
  Int64 Steps() const { return TilesAcross * TilesDown; }
  TPoint LeftToRight(Int64 i) const;
  TPoint RightToLeft(Int64 i) const;
  TPoint TopToBottom(Int64 i) const;
  TPoint BottomToTop(Int64 i) const;
  TPoint VerticalSnake(Int64 i) const;
  TPixelRect ToTile(const TPoint& p) const;
};

using TIterateExternalProc = std::function<void(TFastBitmap* source, TFastBitmap* dest,
                                                const TPixelRect& region, TProgress& progress)>;

enum TTileState : Byte { tsStarted = 0, tsFinished = 1 };

using TTileNotifyEvent =
    std::function<void(TFastBitmap* src, TFastBitmap* dest, const TPixelRect& region, TTileState state)>;

// The side of the tiles of the parallel iteration.
constexpr Int64 ITERATION_TILE_SIZE = 128;

// Starts one command per tile, all before any is waited for, then waits for them in order; the
// tiles are freed in every case and the first tile error is raised again at the end.
class Tcmd_FastBitmapIterate : public TCommand {
  ZP_CLASS(Tcmd_FastBitmapIterate, TCommand)
 public:
  TFastBitmap* Source = nullptr;
  TFastBitmap* Dest = nullptr;
  UnicodeString IterationName;
  TIterateExternalProc TileProc;
  TTileNotifyEvent OnTile;

 protected:
  void DoExecute() override;
};

// One tile: OnTile (tsStarted) on the GUI thread, the procedure, then OnTile (tsFinished).
class Tcmd_FastBitmapFX : public TCommand {
  ZP_CLASS(Tcmd_FastBitmapFX, TCommand)
 public:
  Tcmd_FastBitmapFX();
  TIterateExternalProc TileProc;
  TPixelRect Region;
  TFastBitmap* Source = nullptr;
  TFastBitmap* Dest = nullptr;
  TTileState State = tsStarted;
  TTileNotifyEvent OnTile;

 protected:
  void DoExecute() override;
};

// Copies the source's HasAlpha to dest, then runs the iteration and waits for it.
void IterateExternalSource(TFastBitmap* dest, TFastBitmap* source, const UnicodeString& name,
                           const TIterateExternalProc& proc);
// Starts the iteration into dest and returns its command.
Tcmd_FastBitmapIterate* IterateExternalSource_Begin(TFastBitmap* dest, TFastBitmap* source,
                                                    const UnicodeString& name,
                                                    const TIterateExternalProc& proc,
                                                    const TTileNotifyEvent& onTile = nullptr);
// Waits for the command without limit and frees it, also when it raises. Waiting on the GUI thread
// keeps serving synchronised calls, so tiles that report through OnTile can finish.
void IterateExternalSource_End(Tcmd_FastBitmapIterate* command);

}  // namespace zp
