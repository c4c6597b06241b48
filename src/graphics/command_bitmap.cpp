/*
 * Paints command progress records as a grid of shaded square cells and runs that painting on
 * fire-and-wait threads. A cycle starts in a thread's DoExecute, which gathers the commands and
 * passes them to DrawCycle; that stores them, fits the bitmap to the requested size, lets the
 * painter draw and calls Completed last. Init binds the grain generator to the painter, so it has
 * to run before a cycle. The requested size and the bitmap pointer are atomics, but the command
 * list and the generator are plain fields, to be touched only between cycles.
 */
#include "graphics/command_bitmap.h"

#include <cmath>
#include <map>
#include <mutex>

#include "foundation/base/tick_count.h"
#include "graphics/color_blending.h"

namespace zp {

namespace {

constexpr TColor kGreen = TColor(0x00FF00), kRed = TColor(0x0000FF), kBlue = TColor(0xFF0000),
                 kYellow = TColor(0x00FFFF), kMagenta = TColor(0xFF00FF), kAqua = TColor(0xFFFF00),
                 kPurple = TColor(0x800080), kWhite = TColor(0xFFFFFF), kIdle = TColor(0x007F7F),
                 kBlack = TColor(0);

// Simple shapes for the icon set: an opaque mark of the icon's own colour on a transparent field.
TCommandIconArt MakeArt(UnicodeStringView name) {
  TCommandIconArt a;
  const LongWord ink = 0xFF000000u | (name == u"garbage"     ? 0x3030C0u
                                      : name == u"file copy" ? 0xC08030u
                                      : name == u"file move" ? 0x30A0C0u
                                      : name == u"folder"    ? 0x30C0E0u
                                      : name == u"sound"     ? 0xE0E0E0u
                                                             : 0xF0F0F0u);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      bool on = false;
      const int dx = x - 16, dy = y - 16;
      if (name == u"garbage")
        on = std::abs(dx - dy) < 3 || std::abs(dx + dy) < 3;
      else if (name == u"file copy" || name == u"file move")
        on = (x >= 6 && x < 20 && y >= 4 && y < 22) || (x >= 12 && x < 26 && y >= 10 && y < 28);
      else if (name == u"folder")
        on = (y >= 10 && y < 26 && x >= 4 && x < 28) || (y >= 6 && y < 10 && x >= 4 && x < 14);
      else if (name == u"sound")
        on = (x >= 6 && x < 12 && y >= 12 && y < 20) || (x >= 12 && x < 20 && std::abs(dy) <= x - 10);
      else
        on = dx * dx + dy * dy <= 100;
      a.Pixels[y][x] = on ? ink : 0;
    }
  return a;
}

}  // namespace

// Builds the art for a name on its first request and then keeps it. The map is not freed, its
// entries are neither changed nor erased, and std::map does not move its nodes, so the returned
// reference stays valid after the lock is released. A nil icon and an icon without a name share
// one entry.
const TCommandIconArt& CommandIconArt(const TCommandIcon* icon) {
  static std::mutex m;
  static std::map<UnicodeString, TCommandIconArt>* arts = new std::map<UnicodeString, TCommandIconArt>();
  const UnicodeString name = icon && icon->Name ? UnicodeString(icon->Name) : UnicodeString(u"default");
  std::lock_guard<std::mutex> g(m);
  auto it = arts->find(name);
  if (it == arts->end()) it = arts->emplace(name, MakeArt(name)).first;
  return it->second;
}

TColor GetCommandIconColor(TColor colour, TColor background) {
  return ColorBlend(TColor(background & 0xFFFFFFu), TColor(colour & 0xFFFFFFu),
                    static_cast<Single>((LongWord(colour) >> 24) / 255.0));
}

// Tries sizes downward from the height until the rows hold the commands. For 100 x 100 and 5
// commands, 34 gives 2 columns and needs 5 / 2 + 1 = 3 rows where 2 fit; 33 gives 3 columns, needs
// 2 rows and has 3, so the result is 33.
LongInt TCommandBitmapPainter::GetIdealSquareSize(LongInt width, LongInt height, size_t commandCount) {
  LongInt n = height;
  if (n <= 0) return 0;
  for (;;) {
    const LongInt cols = width / n;
    if (cols <= 0) return 0;
    const LongInt rows = height / n;
    if (static_cast<LongInt>(commandCount / static_cast<size_t>(cols)) + 1 <= rows) break;
    --n;
    // Size 1 reached by counting down is taken without the fit test, so commands may be left over;
    // Draw stops at the first without room.
    if (n <= 1) break;
  }
  return n < 1 ? 0 : n;
}

// n must lie between 1 and width, or one of the divisions is by zero. With width 100 and n = 33,
// index 4 falls in column 1, row 1. x and y are written even when the result is false.
bool TCommandBitmapPainter::GetXY(LongInt width, LongInt height, LongInt n, size_t index, LongInt& x,
                                  LongInt& y) {
  const LongInt cols = width / n;
  x = static_cast<LongInt>(index % static_cast<size_t>(cols));
  y = static_cast<LongInt>(index / static_cast<size_t>(cols));
  return y < height / n;
}

// The order of the tests is the priority: a command that is both complete and blocked is green.
// Only a command assigned to a thread, and not yet complete, gets a secondary colour other than
// black.
void TCommandBitmapPainter::CellColors(const TProgressEx& c, Single pulseA, Single pulseB, TColor& base,
                                       TColor& secondary) const {
  secondary = kBlack;
  const TColor fallback = ProviderRules ? kRed : kIdle;
  if (c.Complete)
    base = kGreen;
  else if (c.AssignedToThread) {
    base = kYellow;
    secondary = c.ExecutingNow ? kRed : kWhite;
  } else if (c.WaitingOnDependencies)
    base = ColorBlend(kRed, kMagenta, pulseA);
  else if (c.Blocked)
    base = ColorBlend(kWhite, kAqua, pulseB);
  else if (c.ProcessLater && !ProviderRules)
    base = kPurple;
  else if (c.WaitingForResources)
    base = ColorBlend(fallback, kBlue, pulseA);
  else
    base = fallback;
}

void TCommandBitmapPainter::Draw(TFastBitmap* bitmap, const std::vector<TProgressEx>& commands,
                                 LongWord tick) const {
  bitmap->New();
  bitmap->Canvas->Clear(kBlack);
  const Single pulseA =
      static_cast<Single>((std::sin(static_cast<Single>(tick % 750) / 7500.0f * 6.23f) + 1) * 0.5f);
  const Single pulseB =
      static_cast<Single>((std::sin(static_cast<Single>(tick % 500) / 500.0f * 6.23f) + 1) * 0.5f);
  const LongInt n = GetIdealSquareSize(bitmap->Width, bitmap->Height, commands.size());
  if (n == 0) return;
  const double diagonal = std::sqrt(2.0 * double(n) * n);
  const LongInt range1 = static_cast<LongInt>(std::trunc(n * 0.0078125 * 255));
  const LongInt range2 = static_cast<LongInt>(std::trunc(n / 96.0 * 255));
  TFastCanvas* canvas = bitmap->Canvas;
  for (size_t k = 0; k < commands.size(); ++k) {
    LongInt cx = 0, cy = 0;
    // Cells are filled in index order, so once one command has no room the later ones have none
    // either.
    if (!GetXY(bitmap->Width, bitmap->Height, n, k, cx, cy)) break;
    const TProgressEx& cmd = commands[k];
    TProgress p;
    p.Step = cmd.Step;
    p.StepCount = cmd.StepCount;
    const Single progress = p.PercentComplete();
    TColor base, secondary;
    CellColors(cmd, pulseA, pulseB, base, secondary);
    const TColor dark = ColorBlend(base, kBlack, 0.5f);
    const TCommandIconArt& art = IconArt ? IconArt(cmd.Icon) : CommandIconArt(cmd.Icon);
    const Single grainFactor = static_cast<Single>(1 - double(progress) * 0.5);
    for (LongInt j = 0; j < n; ++j)
      for (LongInt i = 0; i < n; ++i) {
        TColor c =
            ColorBlend(base, dark, static_cast<Single>(std::sqrt(double(i) * i + double(j) * j) / diagonal));
        // Both random numbers are drawn for each pixel although a row uses just one of them.
        // Skipping the other would shift the sequence and change the picture that a fixed seed
        // gives.
        const LongInt r1 = Random(range1);
        const TColor c1 = ColorBlend(c, kBlack, static_cast<Single>(r1 / 255.0 * grainFactor));
        const LongInt r2 = Random(range2);
        const TColor c2 = ColorBlend(c, secondary, static_cast<Single>(r2 / 255.0 * grainFactor));
        c = j % 2 == 0 ? c2 : c1;
        // v falls from 1 in the top row to 1 / n in the bottom one. With n = 10 and progress 0.5,
        // rows 6 to 9 are lightened by 0.4 down to 0.1, so the fill is brightest at its upper
        // edge.
        const Single v = static_cast<Single>(1 - double(j) / n);
        if (v < progress) c = ColorBlend(c, kWhite, std::max(v, 0.0f));
        // With art 32 pixels high, cells above 32 show it at full size in their top left corner,
        // cells of 17 to 32 at half size, and smaller ones not at all.
        if (art.Height < n) {
          if (i < art.Height && j < art.Height)
            c = ColorBlend_ForegroundSourceAlpha(c, TColor(art.Pixels[j][i]), 1.0f);
        } else if (art.Height / 2 < n) {
          if (i < art.Height / 2 && j < art.Width / 2) {
            TColor px = TColor(art.Pixels[2 * j][2 * i]);
            // The shares 1/2, 1/3 and 1/4 form a running mean, so each of the four source pixels
            // ends up weighing about a quarter.
            px = ColorBlendRGBA(px, TColor(art.Pixels[2 * j + 1][2 * i]), 0.5f);
            px = ColorBlendRGBA(px, TColor(art.Pixels[2 * j][2 * i + 1]), 0.333f);
            px = ColorBlendRGBA(px, TColor(art.Pixels[2 * j + 1][2 * i + 1]), 0.25f);
            c = TColor(LongWord(c) + 0xFF000000u);
            c = ColorBlend_ForegroundSourceAlpha(c, px, cmd.ExecutingNow ? 1.0f : 0.75f);
          }
        }
        c = ColorFormat(c, u"RGB", u"RGB");
        canvas->SetPixels(cx * n + i, cy * n + j, c);
      }
  }
}

// ---------------------------------------------------------------------------------------------------
TCommandBitmapThreadBase::~TCommandBitmapThreadBase() {
  if (TFastBitmap* b = FBitmap.exchange(nullptr)) b->Free();
}

void TCommandBitmapThreadBase::Init() {
  inherited::Init();
  std::random_device rd;
  FRng.seed(rd());
  FPainter.Random = [this](LongInt n) -> LongInt {
    // For 0 the modulo would divide by zero; for 1 the result can only be 0, so no number is taken
    // from FRng.
    if (n <= 1) return 0;
    return static_cast<LongInt>(FRng() % static_cast<LongWord>(n));
  };
}

// Call it after Init, which seeds the generator itself, and between cycles, since FRng has no lock
// against the drawing thread.
void TCommandBitmapThreadBase::SetRandomSeed(LongWord seed) {
  FRng.seed(seed);
}

LongInt TCommandBitmapThreadBase::GetIdealSquareSize() {
  TFastBitmap* b = FBitmap.load();
  if (!b) return 0;
  return TCommandBitmapPainter::GetIdealSquareSize(b->Width, b->Height, FCommands.size());
}

void TCommandBitmapThreadBase::ResizeDB() {
  TFastBitmap* b = FBitmap.load();
  if (!b) {
    b = zp::New<TFastBitmap>();
    // The pointer is published before the size is set, so an owner looking during the first cycle
    // can find a bitmap that is still empty.
    FBitmap = b;
  }
  const LongInt w = static_cast<LongInt>(FRequestedWidth.load()),
                h = static_cast<LongInt>(FRequestedHeight.load());
  if (b->Width != w || b->Height != h) {
    b->SetWidth(w);
    b->SetHeight(h);
  }
}

void TCommandBitmapThreadBase::DrawCommandBitmap() {
  // ResizeDB has to come first in a cycle: until it has run, FBitmap is nil, and Draw uses the
  // pointer without a test.
  const LongWord tick = Ticker ? Ticker() : static_cast<LongWord>(GetTicker());
  FPainter.Draw(FBitmap.load(), FCommands, tick);
}

void TCommandBitmapThreadBase::DrawCycle(const std::vector<TProgressEx>& commands) {
  FCommands = commands;
  SetStatus(u"Draw");
  ResizeDB();
  DrawCommandBitmap();
  SetStatus(u"Done");
  Completed();
}

void TCommandBitmapThread::DoExecute() {
  inherited::DoExecute();
  IPtr<IHolder<TCommandProcessorDebugState>> holder = DebugState;
  // GetProgress copies under the state's lock and releases it also when the copy fails.
  std::vector<TProgressEx> commands;
  // Without a debug state the list stays empty; the cycle still runs, leaves a black bitmap and
  // reports completion.
  if (holder && holder->o()) commands = holder->o()->GetProgress();
  DrawCycle(commands);
}

void TCommandBitmapThread::Completed() {
  if (OnComplete) OnComplete(this);
}

void TCommandBitmapProviderThread::Init() {
  inherited::Init();
  FPainter.ProviderRules = true;
}

void TCommandBitmapProviderThread::DoExecute() {
  inherited::DoExecute();
  DrawCycle(Provider ? Provider() : std::vector<TProgressEx>{});
}

void TCommandBitmapProviderThread::Completed() {
  if (OnComplete) OnComplete(this);
}

}  // namespace zp
