/*
 * Splits a picture into tiles and runs a caller's procedure on them as parallel commands.
 * IterateExternalSource_Begin fills and starts one Tcmd_FastBitmapIterate, whose DoExecute lets a
 * TGridWalker number the tiles, starts a Tcmd_FastBitmapFX for each, waits for them and frees
 * them. The tiles share both bitmaps by plain pointer, so these must stay alive until
 * IterateExternalSource_End returns. Every Begin needs one End.
 */
#include "graphics/tiled_iteration.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "foundation/base/exceptions.h"

namespace zp {

void TGridWalker::Configure(Int64 width, Int64 height, Int64 tileWidth, Int64 tileHeight) {
  if (tileWidth < 1 || tileHeight < 1) throw ECritical(u"TGridWalker: tiles must be at least 1 x 1");
  Width = width;
  Height = height;
  TileWidth = tileWidth;
  TileHeight = tileHeight;
  // Division rounded up: a width of 300 with tiles of 128 gives 299 / 128 + 1 = 3. A width of 0
  // still gives 1, because -1 / 128 truncates to 0, so callers must test for an empty picture
  // themselves.
  TilesAcross = (width - 1) / tileWidth + 1;
  TilesDown = (height - 1) / tileHeight + 1;
}

namespace {
TPoint Pt(Int64 x, Int64 y) {
  return TPoint{static_cast<LongInt>(x), static_cast<LongInt>(y)};
}
}  // namespace

TPoint TGridWalker::LeftToRight(Int64 i) const {
  return Pt(i % TilesAcross, i / TilesAcross);
}

TPoint TGridWalker::RightToLeft(Int64 i) const {
  return Pt(TilesAcross - 1 - (i % TilesAcross), i / TilesAcross);
}

TPoint TGridWalker::TopToBottom(Int64 i) const {
  return Pt(i / TilesDown, i % TilesDown);
}

TPoint TGridWalker::BottomToTop(Int64 i) const {
  return Pt(i / TilesDown, TilesDown - 1 - (i % TilesDown));
}

// Odd columns run upwards, so consecutive tiles always touch: with three tiles down, i = 2 is (0,
// 2) and i = 3 is (1, 2).
TPoint TGridWalker::VerticalSnake(Int64 i) const {
  const Int64 c = i / TilesDown;
  return Pt(c, c % 2 == 0 ? i % TilesDown : TilesDown - 1 - (i % TilesDown));
}

TPixelRect TGridWalker::ToTile(const TPoint& p) const {
  const Int64 left = Int64(p.X) * TileWidth, top = Int64(p.Y) * TileHeight;
  // Tiles in the last column and row are cut at the picture's edge: at width 300, tile 2 covers
  // 256..299 and is 44 wide.
  const Int64 right = std::min((Int64(p.X) + 1) * TileWidth - 1, Width - 1);
  const Int64 bottom = std::min((Int64(p.Y) + 1) * TileHeight - 1, Height - 1);
  TPixelRect r;
  r.Left = left;
  r.Top = top;
  r.Width = right - left + 1;
  r.Height = bottom - top + 1;
  return r;
}

void Tcmd_FastBitmapIterate::DoExecute() {
  std::vector<Tcmd_FastBitmapFX*> tiles;
  std::exception_ptr failure;
  try {
    TGridWalker walker;
    walker.Configure(Source->Width, Source->Height, ITERATION_TILE_SIZE, ITERATION_TILE_SIZE);
    const Int64 steps = Source->Width > 0 && Source->Height > 0 ? walker.Steps() : 0;
    tiles.reserve(static_cast<size_t>(steps));
    for (Int64 i = 0; i < steps; ++i) {
      Tcmd_FastBitmapFX* t = zp::New<Tcmd_FastBitmapFX>();
      t->Source = Source;
      t->Dest = Dest;
      t->TileProc = TileProc;
      t->OnTile = OnTile;
      t->Region = walker.ToTile(walker.LeftToRight(i));
      t->SetPriority(bpLower);
      // Listed before it starts, so that a running tile is always among those waited for and freed
      // below.
      tiles.push_back(t);
      t->Start();
    }
    SetStepCount(static_cast<Int64>(tiles.size()));
  } catch (...) {
    // The error is held back because tiles already started still use Source and Dest; leaving now
    // would abandon them.
    failure = std::current_exception();
  }
  // Every started tile is waited for before any is freed; the first error is kept for the end.
  for (size_t j = 0; j < tiles.size(); ++j) {
    SetStep(static_cast<Int64>(j));
    try {
      tiles[j]->WaitFor(-1, this);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  for (Tcmd_FastBitmapFX* t : tiles) t->Free();
  if (failure) std::rethrow_exception(failure);
}

Tcmd_FastBitmapFX::Tcmd_FastBitmapFX() {
  SetPriority(bpLower);
}

// An error in TileProc leaves State at tsStarted, skips the second notification and passes on to
// whoever waits for the tile.
void Tcmd_FastBitmapFX::DoExecute() {
  auto notify = [this] {
    if (OnTile) GUIHandOver([this] { OnTile(Source, Dest, Region, State); });
  };
  notify();
  TProgress progress;
  progress.Step = GetStep();
  progress.StepCount = GetStepCount();
  TileProc(Source, Dest, Region, progress);
  SetStepCount(progress.StepCount);
  SetStep(progress.Step);
  // Must precede notify, which reads State when it calls OnTile.
  State = tsFinished;
  notify();
}

void IterateExternalSource(TFastBitmap* dest, TFastBitmap* source, const UnicodeString& name,
                           const TIterateExternalProc& proc) {
  // Done only here; a caller of IterateExternalSource_Begin has to set HasAlpha itself.
  dest->HasAlpha = source->HasAlpha;
  IterateExternalSource_End(IterateExternalSource_Begin(dest, source, name, proc, nullptr));
}

Tcmd_FastBitmapIterate* IterateExternalSource_Begin(TFastBitmap* dest, TFastBitmap* source,
                                                    const UnicodeString& name,
                                                    const TIterateExternalProc& proc,
                                                    const TTileNotifyEvent& onTile) {
  Tcmd_FastBitmapIterate* c = zp::New<Tcmd_FastBitmapIterate>();
  c->Source = source;
  c->Dest = dest;
  c->IterationName = name;
  c->TileProc = proc;
  c->OnTile = onTile;
  if (!name.empty()) c->SetName(name);
  // Comes last, since the command may run at once and reads the fields set above.
  c->Start();
  return c;
}

void IterateExternalSource_End(Tcmd_FastBitmapIterate* command) {
  // WaitFor on the GUI thread serves synchronised calls while it waits; EndCommand frees in every case.
  command->EndCommand();
}

}  // namespace zp
