/*
 * Turns the link's state into the picture: a view per deck holds the media, and the screen decides
 * what to draw and when. A tick takes a snapshot, creates, updates or drops the views, and works
 * out whether a new picture is wanted and when to look again. Paint then lets the views fill their
 * textures, lays out the regions for the screen mode and draws from the background up to the
 * marquee. LookKey joins the two: the tick compares its hash with the one kept by the last paint,
 * so a change in what it covers asks for a new picture.
 */
#include "display/vis_screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>

#include "display/vis_settings.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

inline Single F(Double x) {
  return static_cast<Single>(x);
}

UnicodeString FilePart(const UnicodeString& path) {
  const size_t p = path.rfind(u'/');
  return p == UnicodeString::npos ? path : path.substr(p + 1);
}

// The file part without its extension.
UnicodeString BaseName(const UnicodeString& path) {
  UnicodeString f = FilePart(path);
  // Only the last dot counts: "a.b.mp4" gives "a.b", and ".mp4" gives an empty name, which
  // TickWith treats as no file.
  const size_t dot = f.rfind(u'.');
  return dot == UnicodeString::npos ? f : f.substr(0, dot);
}

bool IsCDGFile(const UnicodeString& path) {
  const UnicodeString f = FilePart(path);
  const size_t dot = f.rfind(u'.');
  return dot != UnicodeString::npos && SameText(UnicodeStringView(f).substr(dot), u".cdg");
}

}  // namespace

// The largest rectangle of these proportions inside rect, centred. For 4 by 3 in 1920 × 1080 the
// scale is min(480, 360) = 360, which gives 1440 × 1080 with 240 free on each side. A size of zero
// or less has no proportions, so the whole rect is returned.
TZDRect FitRect(Double width, Double height, const TZDRect& rect) {
  if (width <= 0 || height <= 0) return rect;
  const Double rw = rect.Width(), rh = rect.Height();
  const Double s = std::min(rw / width, rh / height);
  const Double w = width * s, h = height * s;
  const Double x = rect.Left + (rw - w) / 2, y = rect.Top + (rh - h) / 2;
  return ZDRect(F(x), F(y), F(x + w), F(y + h));
}

// A repeatable scatter value from 0 to 1, both included: the same n gives the same result, and 0
// gives 0. Only the low 32 bits of n count. The low 24 bits of the mixed word are divided by their
// largest value, 16777215.
Double Hash01(Int64 n) {
  UInt64 h = UInt64(LongWord(n)) * 0x9E3779B1ull;
  h ^= h >> 13;
  h *= 0x4BF19F61ull;
  return Double(h & 0xFFFFFF) / 16777215.0;
}

// ---- deck view ----

TVisDeckView::TVisDeckView(LongInt deck, UnicodeString file) : Deck(deck), File(std::move(file)) {
  CDG = IsCDGFile(File);
  if (CDG) {
    CDGPlayer = std::make_unique<TCDGPlayer>();
    // Proportions, not pixels: the texture is 900 × 648, but FitRect stretches it to 4 by 3.
    PictureWidth = 4;
    PictureHeight = 3;
  }
  Log(u"ZeltoVis: deck " + IntToStr(deck) + u": " + File);
}

TVisDeckView::~TVisDeckView() {
  Video.reset();
  FreeTexture();
}

void TVisDeckView::FreeTexture() {
  if (Texture) Texture->Free();
  Texture = nullptr;
}

void TVisDeckView::Update(Double now, Double position, bool drive, bool loop) {
  if (loop && Video && Video->Ready() && Video->Info().Duration > 1) {
    // Folds the position into the length of the media: 125 s in a clip of 60 s becomes 5 s.
    // Because floor rounds down, a negative position lands in range too, -1 becoming 59.
    const Double d = Video->Info().Duration;
    position = position - std::floor(position / d) * d;
  }
  MediaTime = position;
  if (CDG) {
    if (!CDGLoaded && now >= NextAttempt) {
      CDGLoaded = CDGPlayer->Load(File);
      // Spaces out the attempts, so a file that fails to load is not read again on each tick.
      NextAttempt = now + 1;
    }
    // Rendered here, so the screen knows before drawing whether the picture changed.
    if (CDGLoaded && CDGPlayer->RenderTo(MediaTime)) CDGChanged = true;
    return;
  }
  if (Video && Video->Failed()) {
    Video.reset();
    ++Failures;
    // Successive failures wait 5, 10, 20, 40 and then 60 s; the exponent stops at 4, and 80 is cut
    // to 60.
    NextAttempt = now + std::min(5.0 * std::pow(2.0, std::min<LongInt>(Failures - 1, 4)), 60.0);
  }
  // After a first failure the new video gets true as its last argument.
  if (!Video && now >= NextAttempt) Video = std::make_unique<TVisVideo>(File, VisMaxW, VisMaxH, Failures > 0);
  if (Video && drive) Video->Drive(position);
}

// Brings the texture up to the picture for MediaTime and tells whether there is one to draw. Paint
// calls it, so Update must have run in the tick before.
bool TVisDeckView::Prepare(TZDRenderer* renderer) {
  // A texture is bound to the renderer that made it. Before the old one is freed its pixels are
  // taken back, because the current frame may have given its own away and could not fill a new
  // texture.
  if (Texture && (Texture->RendererSerial != renderer->Serial || !Texture->IsValid())) {
    std::vector<LongWord> held(size_t(Texture->Width) * size_t(Texture->Height));
    if (ShownTime >= 0 && Texture->ExchangePixels(held)) {
      Held = std::move(held);
      HeldTime = ShownTime;
    }
    FreeTexture();
    // With no shown time the current frame counts as new below, even though it was on the screen
    // already.
    ShownTime = -1;
    HasPicture = false;
  }
  if (CDG) {
    if (!CDGLoaded) return false;
    // A change noted by Update stays noted until it is uploaded here, however many ticks pass
    // without a paint. A new texture needs the upload even without a change.
    if (!Texture || CDGChanged) {
      CDGChanged = false;
      // Each source pixel becomes a block of 3 × 3, so 300 × 216 fills 900 × 648: column 4 of row
      // 7 comes from column 1 of row 2.
      CDGPixels.resize(900 * 648);
      const LongWord* src = CDGPlayer->Output();
      for (LongInt y = 0; y < 648; ++y) {
        const LongWord* row = src + (y / 3) * 300;
        LongWord* dst = CDGPixels.data() + size_t(y) * 900;
        for (LongInt x = 0; x < 900; ++x) dst[x] = row[x / 3];
      }
      if (!Texture) {
        Texture = renderer->CreateTexture(900, 648);
        RendererSerial = renderer->Serial;
      }
      Texture->Upload(CDGPixels.data(), 900 * 4);
      HasPicture = true;
    }
    return HasPicture;
  }
  if (Video && Video->Ready()) {
    const TVisVideoInfo& info = Video->Info();
    // The frame is used only up to UnlockFrame below, which is reached with or without a frame, so
    // no return may come between them. Positions before the start ask for time 0.
    TVisFrame* f = Video->LockFrame(std::max(MediaTime, 0.0));
    if (f && f->Time != ShownTime) {
      if (Texture && (Texture->Width != info.OutputWidth || Texture->Height != info.OutputHeight))
        Texture->Reallocate(info.OutputWidth, info.OutputHeight);
      if (!Texture) {
        Texture = renderer->CreateTexture(info.OutputWidth, info.OutputHeight);
        RendererSerial = renderer->Serial;
      }
      // A software texture takes the frame's pixels in exchange for its old ones (the frame is read
      // into again before it is shown next): one copy of the picture less for each frame.
      if (!f->PixelsGiven) {
        f->PixelsGiven = Texture->ExchangePixels(f->Pixels);
        // Without an exchange the frame keeps its pixels, and they are copied instead.
        if (!f->PixelsGiven) Texture->Upload(f->Pixels.data(), info.OutputWidth * 4);
      } else if (HeldTime == f->Time && Held.size() == f->Pixels.size()) {
        // The frame's pixels went into the texture that was freed above. Held is used only if its
        // time and size match, so the pixels of another frame are never shown for this one.
        Texture->Upload(Held.data(), info.OutputWidth * 4);
      }
      Held = {};
      HeldTime = -1;
      ShownTime = f->Time;
      PictureWidth = info.OutputWidth;
      PictureHeight = info.OutputHeight;
      HasPicture = true;
    }
    Video->UnlockFrame();
    // Negative when the picture is behind: frame 9.96 for a wanted 10.00 gives -0.04, logged as
    // -40 ms.
    Lag = ShownTime - std::max(MediaTime, 0.0);
  }
  return HasPicture && Texture != nullptr;
}

// ---- screen ----

TVisScreen::~TVisScreen() {
  for (auto& v : Views) v.reset();
  if (QRTexture) QRTexture->Free();
  if (BackgroundTexture) BackgroundTexture->Free();
}

void TVisScreen::Init() {
  TZDControl::Init();
  SetAlign(zalClient);
  Created = VisNow();
  FpsWindowStart = LastSyncLog = Created;
  // Differs from the 0 of a fresh state, so the first tick handles the announce texts in any case.
  LastAnnounceRevision = -1;
  VisualForNoVideo = !SameText(VisNoVideo, u"info");
  AudioDeckIndex = -1;
  LastTrigger = -1;
}

TZDFont* TVisScreen::Font(Double size, bool bold) {
  if (!Surface || !Surface->FontCache) return nullptr;
  // Sizes are meant for a screen 1080 high. Scale is set in Paint, so a font asked for earlier
  // would not fit the current height.
  LongInt px = LongInt(Round(size * Scale));
  px = std::clamp<LongInt>(px, 8, 220);
  TZDFontStyles st;
  if (bold) st.Include(zfsBold);
  return Surface->FontCache->Get(VisFontFamily, px, st);
}

void TVisScreen::Txt(TZDCanvas* c, TZDFont* f, UnicodeStringView text, Double x, Double y, TZDColor colour) {
  if (!f || text.empty()) return;
  const Double a = std::clamp(Double(ZDColorA(colour)) / 255.0, 0.0, 1.0);
  // The shadow fades with its text: a colour with alpha 128 gets a shadow of 192 · 128 / 255,
  // about 96.
  const Single off = std::max(1.0f, 2 * Scale);
  c->DrawText(f, text, F(x) + off, F(y) + off, TZDColor(LongWord(Round(192 * a)) << 24));
  c->DrawText(f, text, F(x), F(y), colour);
}

Single TVisScreen::TxtW(TZDCanvas* c, TZDFont* f, UnicodeStringView text) {
  if (!f) return 0;
  return c->MeasureText(f, text, 0, TZDTextFlags{ztfSingleLine}).X;
}

Single TVisScreen::AgHeight(TZDCanvas* c, TZDFont* f) {
  if (!f) return 0;
  // A capital and a descender give a line height that does not change with the text shown.
  return c->MeasureText(f, u"Ag", 0, TZDTextFlags{ztfSingleLine}).Y;
}

void TVisScreen::CenterTxt(TZDCanvas* c, TZDFont* f, UnicodeStringView text, Double x, Double y,
                           TZDColor colour) {
  Txt(c, f, text, x - TxtW(c, f, text) / 2, y, colour);
}

UnicodeString TVisScreen::Performer(LongInt i) const {
  if (i < 1 || i > 12) return {};
  return Trim(State.Announce[size_t(i + 4)]);  // slot 100 + i
}

// The names in slot order without the gaps. The sign-up line is taken out wherever it stands and
// added once at the end, even if several slots hold it.
std::vector<UnicodeString> TVisScreen::UpNext(bool skipFirst) const {
  std::vector<UnicodeString> r;
  bool signUp = false;
  for (LongInt i = skipFirst ? 2 : 1; i <= 12; ++i) {
    const UnicodeString p = Performer(i);
    if (p.empty()) continue;
    if (SameText(p, VisSignUpLine)) {
      signUp = true;
      continue;
    }
    r.push_back(p);
  }
  if (signUp) r.push_back(VisSignUpLine);
  return r;
}

bool TVisScreen::KaraokeOn() const {
  return ShownDeck == 2 && Views[2] != nullptr;
}

bool TVisScreen::KaraokeLive() const {
  return KaraokeOn() && !State.Decks[2].Paused && State.Decks[2].Position >= 0;
}

UnicodeString TVisScreen::VenueLine() const {
  UnicodeString v = Trim(State.Announce[2]);
  const UnicodeString host = Trim(State.Announce[3]);
  if (!host.empty()) {
    if (!v.empty()) v += u"   \u00B7   ";
    v += u"DJ " + host;
  }
  return v;
}

// The shown deck wins if it plays with its fader up, otherwise the lowest number that does; -1
// means none. Decks 2 and 4 are never chosen.
LongInt TVisScreen::AudioDeck() const {
  auto heard = [this](LongInt i) {
    if (i < 0 || i > 7 || i == 2 || i == 4) return false;
    const TVisDeck& d = State.Decks[size_t(i)];
    return d.Seen && !d.Paused && d.Fader > 0;
  };
  if (heard(ShownDeck)) return ShownDeck;
  for (LongInt i = 0; i < 8; ++i)
    if (heard(i)) return i;
  return -1;
}

void TVisScreen::Tick() {
  const Double now = VisNow();
  if (!Link) return;
  // The positions are predicted for a moment ahead, by the larger of the two leads, while the
  // timers below run on the real time.
  TickWith(Link->Snapshot(now + std::max(VisLead, PresentLead)), now);
}

void TVisScreen::TickWith(const TVisState& state, Double now) {
  Now = now;
  State = state;
  ShownDeck = State.ActiveDeck;
  if (State.AnnounceRevision != LastAnnounceRevision) {
    LastAnnounceRevision = State.AnnounceRevision;
    UpdateQR();
    const UnicodeString opts = Trim(State.Announce[20]);
    if (opts != LastOptionsText) {
      LastOptionsText = opts;
      // A text with neither word leaves the choice as it was, and so does clearing the text.
      const UnicodeString low = LowerCase(opts);
      if (low.find(u"novideo=info") != UnicodeString::npos)
        VisualForNoVideo = false;
      else if (low.find(u"novideo=visual") != UnicodeString::npos)
        VisualForNoVideo = true;
      Log(u"ZeltoVis: options " + opts + u": " +
          (VisualForNoVideo ? u"a visualization" : u"the rotation screen") + u" for a song with no video");
    }
  }
  for (LongInt i = 0; i < 8; ++i) {
    const TVisDeck& d = State.Decks[size_t(i)];
    UnicodeString name = d.Seen && i != 4 ? Trim(d.FileName) : UnicodeString();
    if (!name.empty() && BaseName(name).empty()) name.clear();
    auto& view = Views[size_t(i)];
    // Another file never reuses a view: its video, texture and failure count go with it, and a new
    // one can be built further down in the same tick.
    if (view && !SameText(view->File, name)) view.reset();
    const bool active = !name.empty() && (i == ShownDeck || (!d.Paused && d.Fader > 0));
    // Deck 2 keeps its view as long as it has a file. Another deck's view outlives its last active
    // moment by 20 s, so a fader closed and opened again does not open the file anew.
    const bool keep = !name.empty() && (active || i == 2 || (view && now - view->LastActive < 20));
    if (keep) {
      if (!view) {
        view = std::make_unique<TVisDeckView>(i, name);
        view->LastActive = now;
      }
      view->Active = active;
      if (active) view->LastActive = now;
      if (view->Video) view->Video->SetMoving(!d.Paused);
      // Only a deck that plays without being active goes undriven; a paused one still follows its
      // position.
      view->Update(now, d.Position, active || d.Paused, d.FillIn);
    } else {
      view.reset();
    }
  }
  if (now - FpsWindowStart >= 1) {
    FramesPerSecond = FrameCounter / (now - FpsWindowStart);
    FrameCounter = 0;
    FpsWindowStart = now;
  }
  if (now - LastSyncLog >= 5) {
    LastSyncLog = now;
    for (const auto& v : Views) {
      if (!v || !v->Active || State.Decks[size_t(v->Deck)].Paused) continue;
      UnicodeString line =
          u"ZeltoVis: " + VisFormat("[SYNC] deck=%d active=%d t=%.3f", v->Deck, ShownDeck, v->MediaTime);
      if (v->CDG)
        line += u" cdg";
      else
        line += VisFormat(" shown=%.3f err_ms=%.0f %s", v->ShownTime, v->Lag * 1000,
                          v->Video ? StringToUTF8(v->Video->DebugLine()).c_str() : "");
      line += VisFormat(" fps=%.1f clock{%s}", FramesPerSecond,
                        Link ? StringToUTF8(Link->DebugLine(v->Deck)).c_str() : "");
      Log(line);
    }
  }
  // Whether to draw now, and when to look again: the next frame of each deck picture shown.
  FLook = LookKey();
  // FDrawWanted stays set until Paint clears it, so a picture asked for by one tick is not lost
  // when the next tick finds no change.
  bool wanted = FDrawWanted || FLook != FLookDrawn || now >= FNextDraw;
  Double next = std::min(now + VisLookInterval, FNextDraw);
  Double late = -1;
  for (const auto& v : Views) {
    // With the fader at 0 Paint leaves the deck out, so its frames ask for no drawing.
    if (!v || !v->Active || State.Decks[size_t(v->Deck)].Fader == 0) continue;
    const bool playing = !State.Decks[size_t(v->Deck)].Paused;
    if (v->CDG) {
      if (v->CDGChanged) wanted = true;
      // Whether the next of its 300 packets a second draws anything shows only once it is rendered.
      if (playing) next = std::min(next, now + 1.0 / 60);
    } else if (v->Video && v->Video->Ready()) {
      const Double media = std::max(v->MediaTime, 0.0);
      // If after stays at -1, the test below fails, because media is never under 0.
      Double frame = -1, after = -1;
      if (v->Video->PeekFrame(media, frame, after) && frame != v->ShownTime) {
        wanted = true;
        // The wanted time passed this frame's time that long ago (the newest of the decks' frames).
        const Double ago = std::max(media - frame, 0.0);
        // Here -1 means no new frame so far. Two decks that are 0.012 and 0.004 s late give 0.004.
        late = late < 0 ? ago : std::min(late, ago);
      }
      // A frame not decoded yet wakes the loop when it comes (VisWake).
      if (playing && after > media) next = std::min(next, now + (after - media));
    }
  }
  FDrawWanted = wanted;
  FNextLook = next;
  FFrameLate = std::max(late, 0.0);
  if (wanted) Invalidate();
}

// Covers what the picture depends on besides the frames of the decks, which the tick checks
// itself. A new input to the drawing has to be mixed in here, or its change stays unseen until
// something else asks for a picture.
UInt64 TVisScreen::LookKey() const {
  UInt64 h = 0xCBF29CE484222325ull;
  auto mix = [&h](UInt64 v) { h = (h ^ v) * 0x100000001B3ull; };
  auto bits = [](Double x) {
    UInt64 b;
    std::memcpy(&b, &x, sizeof(b));
    return b;
  };
  mix(bits(Width));
  mix(bits(Height));
  mix(UInt64(Debug) | UInt64(State.Connected) << 1 | UInt64(VisualForNoVideo) << 2);
  mix(UInt64(State.ActiveDeck));
  mix(UInt64(State.ScreenMode));
  mix(UInt64(State.AnnounceRevision));
  const LongInt heard = AudioDeck();
  mix(UInt64(heard + 1));
  for (const TVisDeck& d : State.Decks) {
    mix(UInt64(d.Seen) | UInt64(d.Paused) << 1 | UInt64(d.FillIn) << 2 | UInt64(d.Fader) << 8);
    mix(std::hash<UnicodeString>{}(d.FileName));
  }
  // The background and the cats follow the shown deck's levels and colours, the visualization the
  // heard deck's (the player sends them about 60 times a second while a deck plays).
  if (FUsesLevels)
    for (const LongInt i : {ShownDeck, heard}) {
      if (i < 0 || i > 7) continue;
      const TVisDeck& d = State.Decks[size_t(i)];
      mix(UInt64(d.LeftLevel) | UInt64(d.RightLevel) << 8 | UInt64(d.TriggerCounter) << 16);
      mix(UInt64(d.PrimaryHue) | UInt64(d.SecondaryHue) << 32);
    }
  // The karaoke deck's position decides the pre-roll curtain, its countdown and whether a show page
  // sits beside the song.
  const Double p = State.Decks[2].Position;
  mix(UInt64(p >= 0) | UInt64(p < 0.5) << 1);
  // Before the start the whole seconds left are mixed in, so the key changes once a second: -2.9
  // and -2.3 both give 3, and -2.0 gives 2.
  if (p < 0) mix(UInt64(Int64(std::min(std::ceil(-p), 1e9))));
  for (const auto& v : Views) {
    if (!v) {
      // An empty place still takes part, and a view sets bit 0, so the two cannot be mixed up.
      mix(0);
      continue;
    }
    mix(1 | UInt64(v->Active) << 1 | UInt64(v->HasPicture) << 2 | UInt64(v->NoVideo()) << 3 |
        UInt64(v->Video && v->Video->Ready()) << 4 | UInt64(v->Video && v->Video->Failed()) << 5);
    mix(bits(v->PictureWidth));
    mix(bits(v->PictureHeight));
  }
  // The intermission screen's clock shows the minute.
  if (FDrawsClock) mix(UInt64(std::time(nullptr) / 60));
  return h;
}

// Modes other than 3 and 4 all end in DrawGoodnight, so the caller has to make sure that a show
// page is meant.
void TVisScreen::DrawShowPage(TZDCanvas* c, LongInt mode, const TZDRect& r) {
  if (mode == 3)
    DrawCats(c, r);
  else if (mode == 4)
    DrawSignup(c, r);
  else
    DrawGoodnight(c, r);
}

void TVisScreen::Paint(TZDCanvas* c) {
  TZDControl::Paint(c);
  if (!c || !c->Renderer) return;
  ++Draws;
  ++FrameCounter;
  // This picture is the one the tick's state asks for; the drawings below say when it changes next.
  FDrawWanted = false;
  // Infinity leaves the next look to the regular interval and the deck frames, unless a drawing
  // asks for an earlier time.
  FNextDraw = std::numeric_limits<Double>::infinity();
  FUsesLevels = FDrawsClock = false;
  UpdateVisualization();
  const Single W = Width, H = Height;
  // The lower limit takes hold under a height of 324, where the texts would become too small.
  Scale = std::max(H / 1080.0f, 0.3f);
  const LongInt mode = State.ScreenMode;
  const bool live = KaraokeLive();
  const bool showPage = mode == 3 || mode == 4 || mode == 5;
  MarqueeH = MarqueeHeight(c);
  // Mode 2 gives the right 34 percent to the panel, mode 1 the bottom 15 percent: on 1920 × 1080
  // the video is about 1267 wide or the panel 162 high. Otherwise the video has all the room under
  // the marquee.
  TZDRect video = ZDRect(0, MarqueeH, W, H), panel = ZDRect(0.66f * W, MarqueeH, W, H);
  if (mode == 2) video.Right = 0.66f * W;
  if (mode == 1) {
    video.Bottom = 0.85f * H;
    panel = ZDRect(0, 0.85f * H, W, H);
  }
  if (showPage && live) video.Right = 0.66f * W;
  LastVideoRegion = video;
  LastShownRect = TZDRect{};
  LastQRBox = TZDRect{};
  // The deck pictures first take their frames, so an opaque shown picture is known before the
  // background is drawn around it.
  std::array<bool, 8> ready{};
  Covered = TZDRect{};
  // On a show page without a live song no deck is prepared, so ready stays false and the page is
  // drawn alone.
  if (!showPage || live) {
    for (LongInt i = 0; i < 8; ++i) {
      TVisDeckView* v = Views[size_t(i)].get();
      // Prepare comes before the fader test, so the texture of an active deck keeps up even while
      // its fader is closed.
      ready[size_t(i)] = v && v->Active && v->Prepare(c->Renderer) && State.Decks[size_t(i)].Fader > 0;
    }
    const TVisDeckView* v = ShownDeck >= 0 && ShownDeck < 8 ? Views[size_t(ShownDeck)].get() : nullptr;
    // Only a full fader and an opaque video hide everything beneath. CDG decks never qualify, as
    // they have no Video.
    if (v && ready[size_t(ShownDeck)] && State.Decks[size_t(ShownDeck)].Fader == 255 && v->Video &&
        v->Video->Info().Opaque)
      Covered = FitRect(v->PictureWidth, v->PictureHeight, video);
  }
  DrawBackgroundAround(c, Covered);
  bool drawn = false, big = false;
  TZDRect shownRect{};
  for (int pass = 0; pass < 2; ++pass) {
    for (LongInt i = 0; i < 8; ++i) {
      // The first pass draws the other decks by number, the second only the shown one, which
      // therefore lies on top.
      if ((pass == 0) == (i == ShownDeck) || !ready[size_t(i)]) continue;
      TVisDeckView* v = Views[size_t(i)].get();
      const Byte fader = State.Decks[size_t(i)].Fader;
      const TZDRect dest = FitRect(v->PictureWidth, v->PictureHeight, video);
      // The opaque shown picture replaces what is under it: copied, not blended.
      const TZDBlend old = c->Blend;
      if (i == ShownDeck && !Covered.IsEmpty()) c->Blend = zbNone;
      // The fader becomes the alpha of a white tint, so it fades the picture and leaves its
      // colours alone.
      c->DrawTexture(v->Texture, dest, (TZDColor(fader) << 24) | 0x00FFFFFFu);
      c->Blend = old;
      drawn = true;
      if (i == ShownDeck) {
        shownRect = dest;
        LastShownRect = dest;
        big = fader > 128;
      }
    }
  }
  if (!drawn && !showPage && VisualForNoVideo && AudioDeckIndex >= 0) {
    TVisDeckView* v = Views[size_t(AudioDeckIndex)].get();
    // A heard deck with no view counts as having no video. If its view does not report NoVideo,
    // nothing is drawn here and the intermission follows.
    if (!v || v->NoVideo()) {
      DrawVisualization(c, video, AudioDeckIndex);
      drawn = true;
    }
  }
  LastDrewPicture = drawn;
  // The page moves into a 16 by 9 box beside the song only if a picture was really drawn;
  // otherwise it takes the whole area under the marquee.
  if (showPage && live && drawn) {
    const Single margin = 24 * Scale;
    const Single bw = panel.Width() - 2 * margin, bh = bw * 9 / 16;
    const Single top = MarqueeH + (H - MarqueeH - bh) / 2;
    const TZDRect box = ZDRect(panel.Left + margin, top, panel.Left + margin + bw, top + bh);
    c->FillRoundRect(box, 18 * Scale, 0xE00B0816u);
    c->PushClip(box);
    DrawShowPage(c, mode, box);
    c->PopClip();
  } else if (showPage) {
    DrawShowPage(c, mode, ZDRect(0, MarqueeH, W, H));
  } else if (drawn) {
    if (mode == 1) {
      DrawSocial(c, panel);
    } else if (mode == 2) {
      DrawRotationPanel(c, panel);
    } else {
      // The side panels need a strip of 11 percent, 211 of 1920: a 4 by 3 picture leaves 240 or
      // more, a 16 by 9 one may leave none.
      if (big && shownRect.Left >= 0.11f * W)
        DrawSidePanels(c, shownRect);
      else if (!KaraokeOn())
        DrawUpNextChip(c);
      if (KaraokeOn()) DrawPreroll(c);
    }
  } else {
    DrawIntermission(c);
  }
  // Drawn after the pictures and pages, so nothing but the debug text can cover it.
  DrawMarquee(c);
  if (Debug) DrawDebug(c);
  // What this picture shows, counted the way it was drawn (the levels and the clock count only when
  // they were used; a deck picture that appeared counts).
  FLookDrawn = LookKey();
}

}  // namespace zp
