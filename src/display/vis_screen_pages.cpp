// The animated background, the three show pages (cats, sign-up, good night), the visualization for songs
// without video and the debug overlay. Everything is drawn from scratch each frame from the time, a few
// values of the snapshot and Hash01, so no pictures are kept.
#include <algorithm>
#include <cmath>

#include "display/vis_screen.h"
#include "display/vis_settings.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

inline Single F(Double x) {
  return static_cast<Single>(x);
}

constexpr Double Pi = 3.14159265358979323846;
constexpr TZDColor DefaultC1 = 0xFFB0307Au, DefaultC2 = 0xFF2A6FD0u;

Double Clamp01(Double x) {
  return std::clamp(x, 0.0, 1.0);
}

// The colour with its alpha multiplied by k (0..1).
TZDColor AlphaMul(TZDColor c, Double k) {
  // The colour bits stay as they are and only the top byte changes: an alpha of 255 times 0.22
  // becomes 56.
  const LongWord a = LongWord(Round(Double(c >> 24) * Clamp01(k)));
  return (c & 0x00FFFFFFu) | (a << 24);
}

TZDColor WithAlpha(TZDColor c, Double a01) {
  // Replaces the alpha, whatever the colour brought along, while AlphaMul scales the one it has.
  return (c & 0x00FFFFFFu) | (LongWord(Round(255 * Clamp01(a01))) << 24);
}

// A hue word of the link replaces the default when its colour bits are set.
TZDColor HueOr(LongWord wire, TZDColor def) {
  const LongWord c = HueColor(wire);
  // Black counts as "not set", so a deck cannot ask for black. A colour that is set is made fully
  // opaque.
  return (c & 0x00FFFFFFu) != 0 ? (c | 0xFF000000u) : def;
}

}  // namespace

// The order of the steps matters. "shows/My_Song_(Official_Video)_[abc].mp4" loses the folder,
// then the extension, then its underscores; the brackets go next and leave several spaces behind,
// which the last steps remove, giving "My Song".
UnicodeString SongTitle(const UnicodeString& file) {
  // Each extension is followed by a dot and is looked up with a dot behind it, so that ".mp" does
  // not match the beginning of ".mp4". A new entry must be in lower case and keep the closing dot.
  static const UnicodeString exts =
      u".mp4.mkv.webm.wmv.flv.avi.mov.m4v.mpg.mpeg.mp3.m4a.aac.flac.wav.ogg.oga.opus.wma.aif.aiff.ac3.weba."
      u"params.";
  const size_t slash = file.rfind(u'/');
  UnicodeString s = slash == UnicodeString::npos ? file : file.substr(slash + 1);
  // Takes off stacked extensions, "song.mp4.webm" to "song", and stops at the first unknown one,
  // so the dot in "Mr. Blue" survives.
  for (;;) {
    const size_t dot = s.rfind(u'.');
    if (dot == UnicodeString::npos) break;
    if (exts.find(LowerCase(s.substr(dot)) + u".") == UnicodeString::npos) break;
    s.resize(dot);
  }
  std::replace(s.begin(), s.end(), u'_', u' ');
  for (size_t i = 0; i < s.size();) {
    const char16_t open = s[i];
    if (open != u'[' && open != u'(') {
      ++i;
      continue;
    }
    const char16_t close = open == u'[' ? u']' : u')';
    size_t end = s.find(close, i + 1);
    // A bracket that is never closed reaches to the end of the name: "Song [live" becomes "Song ",
    // trimmed at the end.
    const size_t stop = end == UnicodeString::npos ? s.size() : end + 1;
    const UnicodeString content =
        LowerCase(s.substr(i + 1, (end == UnicodeString::npos ? s.size() : end) - i - 1));
    // Square brackets go whatever they hold; round ones go only for the words below, so "(Live)"
    // stays and "(Official Video)" goes.
    bool remove = open == u'[';
    for (UnicodeStringView w : {u"official", u"video", u"audio", u"lyric", u"visualizer"})
      if (content.find(w) != UnicodeString::npos) remove = true;
    // These two have to be the whole content, because such short letter pairs could also turn up
    // inside other words.
    if (content == u"hd" || content == u"hq") remove = true;
    // After an erase the next character has moved to i, so i must not advance. A kept bracket is
    // stepped over by one character, so brackets inside it are looked at too.
    if (remove)
      s.erase(i, stop - i);
    else
      ++i;
  }
  // The place found in the lower-case copy is used on s itself, which relies on LowerCase keeping
  // the length.
  const size_t yt = LowerCase(s).find(u" - youtube");
  if (yt != UnicodeString::npos) s.resize(yt);
  size_t p;
  while ((p = s.find(u"  ")) != UnicodeString::npos) s.erase(p, 1);
  return Trim(s);
}

// Draws the same full-size background once per band and lets the clip cut it, so the bands fit
// together without a seam. The pixels are worked out at most once for this: within a frame the
// later bands find the key unchanged and reuse the texture.
void TVisScreen::DrawBackgroundAround(TZDCanvas* c, const TZDRect& cover) {
  const Single W = Width, H = Height;
  if (cover.IsEmpty()) {
    DrawBackground(c);
    return;
  }
  // The bands above, below, left and right of the cover; slivers under a pixel stay as cleared.
  const TZDRect bands[4] = {ZDRect(0, 0, W, cover.Top), ZDRect(0, cover.Bottom, W, H),
                            ZDRect(0, cover.Top, cover.Left, cover.Bottom),
                            ZDRect(cover.Right, cover.Top, W, cover.Bottom)};
  for (const TZDRect& b : bands) {
    if (b.Width() < 1 || b.Height() < 1) continue;
    c->PushClip(b);
    DrawBackground(c);
    c->PopClip();
  }
}

void TVisScreen::DrawBackground(TZDCanvas* c) {
  const Single W = Width, H = Height;
  // Its glows drift slowly and follow the shown deck's levels and colours.
  FUsesLevels = true;
  ChangesAt(Now + VisBackgroundStep);
  TZDColor c1 = DefaultC1, c2 = DefaultC2;
  Double e = 0;
  // Deck 4 and numbers outside 0 to 7 keep the default colours and a level of 0.
  if (ShownDeck >= 0 && ShownDeck <= 7 && ShownDeck != 4) {
    const TVisDeck& d = State.Decks[size_t(ShownDeck)];
    c1 = HueOr(d.PrimaryHue, c1);
    c2 = HueOr(d.SecondaryHue, c2);
    // 510 is twice 255, so two full levels give 1.
    e = (d.LeftLevel + d.RightLevel) / 510.0;
  }
  // A texture of a replaced renderer or a lost one cannot be drawn; it is dropped here and made
  // again below.
  if (BackgroundTexture &&
      (BackgroundTexture->RendererSerial != c->Renderer->Serial || !BackgroundTexture->IsValid())) {
    BackgroundTexture->Free();
    BackgroundTexture = nullptr;
  }
  // A dark vertical gradient under three soft glows added on top. All of it is smooth, so it is worked
  // out here at an eighth of the size and drawn stretched (the texture is sampled bilinearly): one
  // pass over the screen instead of four.
  const LongInt bw = std::max<LongInt>(16, LongInt(std::ceil(W / 8))),
                bh = std::max<LongInt>(9, LongInt(std::ceil(H / 8)));
  const Double t = Now - Created;
  // Holds everything the pixels are made from. A new input has to be added here and to the size of
  // BackgroundKey, or the old picture would stay when it changes.
  const Double key[] = {t, W, H, Double(c1), Double(c2), e};
  if (!BackgroundTexture || BackgroundTexture->Width != bw || BackgroundTexture->Height != bh ||
      !std::equal(std::begin(key), std::end(key), BackgroundKey.begin())) {
    std::copy(std::begin(key), std::end(key), BackgroundKey.begin());
    struct TGlow {
      Double X, Y, RX, RY, R, G, B;  // centre, radii, colour times its alpha
    };
    const TZDColor cols[3] = {c1, c2, VisGold};
    TGlow glows[3];
    for (int j = 0; j < 3; ++j) {
      // Each glow has its own speed and starting phase, so they do not move in step. The centres
      // stay between 12 and 88 % of the width and between 20 and 80 % of the height.
      const Double cx = W * (0.5 + 0.38 * std::sin(t * (0.05 + 0.02 * j) + 2.1 * j));
      const Double cy = H * (0.5 + 0.3 * std::cos(t * (0.04 + 0.015 * j) + 1.3 * j));
      // On a screen 1920 wide the radius goes from 806 pixels in silence to 922 at full level; the
      // vertical one is 80 % of that.
      const Double r = std::max(W, H) * (0.42 + 0.06 * e);
      const TZDColor col = AlphaMul(cols[j], 0.22 + 0.25 * e);
      const Double a = Double(col >> 24) / 255.0;
      // The colour is multiplied by its alpha here, once per glow, which leaves one multiplication
      // per channel for each pixel.
      glows[j] = {cx, cy, r, 0.8 * r, a * ((col >> 16) & 0xFF), a * ((col >> 8) & 0xFF), a * (col & 0xFF)};
    }
    // The glow's brightness from its centre (0) to its edge (1), as the canvas draws a glow.
    static constexpr Double kProfile[6] = {1.0, 0.82, 0.45, 0.165, 0.045, 0.0};
    // Straight lines between six points: d = 0.3 gives f = 1.5, halfway between 0.82 and 0.45, so
    // 0.635. The test for d >= 1 also keeps k + 1 inside the table.
    auto profile = [](Double d) {
      if (d >= 1) return 0.0;
      const Double f = d * 5;
      const int k = int(f);
      return kProfile[k] + (kProfile[k + 1] - kProfile[k]) * (f - k);
    };
    const TZDColor top = 0xFF07060Du, bottom = 0xFF140B22u;
    // One pixel stands for about 8 by 8 on the screen: 1920 by 1080 needs 240 by 135.
    BackgroundPixels.resize(size_t(bw) * size_t(bh));
    for (LongInt y = 0; y < bh; ++y) {
      // Samples the middle of each small pixel: with 135 rows for 1080 pixels the first one lies
      // at 4.
      const Double py = (y + 0.5) * H / bh, k = Clamp01(py / H);
      // The channels are unsigned, so the difference is taken as Double; otherwise it would wrap
      // around wherever the bottom colour is darker than the top.
      const Double gr = ((top >> 16) & 0xFF) + (Double((bottom >> 16) & 0xFF) - ((top >> 16) & 0xFF)) * k;
      const Double gg = ((top >> 8) & 0xFF) + (Double((bottom >> 8) & 0xFF) - ((top >> 8) & 0xFF)) * k;
      const Double gb = (top & 0xFF) + (Double(bottom & 0xFF) - (top & 0xFF)) * k;
      for (LongInt x = 0; x < bw; ++x) {
        const Double px = (x + 0.5) * W / bw;
        Double r = gr, g = gg, b = gb;
        for (const TGlow& gl : glows) {
          // Distances are measured in radii, so 1 is the edge of the ellipse in each direction.
          const Double dx = (px - gl.X) / gl.RX, dy = (py - gl.Y) / gl.RY;
          const Double p = profile(std::sqrt(dx * dx + dy * dy));
          r += gl.R * p;
          g += gl.G * p;
          b += gl.B * p;
        }
        // Glows that add up can pass 255; without the limit the surplus would spill into the
        // neighbouring channel.
        auto byte = [](Double v) { return LongWord(std::clamp(Round(v), Int64(0), Int64(255))); };
        BackgroundPixels[size_t(y) * size_t(bw) + size_t(x)] =
            0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
      }
    }
    // The texture is kept from picture to picture and gets new memory only when the screen's size
    // changes its own.
    if (!BackgroundTexture)
      BackgroundTexture = c->Renderer->CreateTexture(bw, bh);
    else if (BackgroundTexture->Width != bw || BackgroundTexture->Height != bh)
      BackgroundTexture->Reallocate(bw, bh);
    if (BackgroundTexture) BackgroundTexture->Upload(BackgroundPixels.data(), bw * 4);
  }
  if (!BackgroundTexture) return;
  const TZDBlend old = c->Blend;
  // The picture is opaque and replaces what lies under it, so blending is switched off. The
  // caller's mode is put back afterwards.
  c->Blend = zbNone;
  c->DrawTexture(BackgroundTexture, ZDRect(0, 0, W, H), VisWhite);
  c->Blend = old;
}

// x and y are the middle of the head and s its radius; the other measures are fractions of s. The
// order is from back to front: the ears come before the head, whose disc covers their lower ends.
void TVisScreen::Cat(TZDCanvas* c, TZDColor colour, LongInt index, Double x, Double y, Double s,
                     Double time) {
  const TZDColor ear = ZDColorDarken(colour, 0.15f);
  for (int side = -1; side <= 1; side += 2) {
    c->FillTriangle(F(x + side * 0.95 * s), F(y - 0.2 * s), F(x + side * 0.7 * s), F(y - 1.25 * s),
                    F(x + side * 0.15 * s), F(y - 0.8 * s), ear);
    c->FillTriangle(F(x + side * 0.78 * s), F(y - 0.45 * s), F(x + side * 0.66 * s), F(y - 1 * s),
                    F(x + side * 0.35 * s), F(y - 0.75 * s), VisPink);
  }
  c->FillCircle(F(x), F(y), F(s), colour);
  // A turn takes 1 / 0.23, about 4.3 s, and the eyes are closed for 0.035 of it, about 0.15 s.
  // Hash01 shifts each cat's turn so that they do not all blink together.
  const Double ph = time * 0.23 + Hash01(index);
  const bool blink = ph - std::floor(ph) < 0.035;
  for (int side = -1; side <= 1; side += 2) {
    const Double ex = x + side * 0.38 * s, ey = y - 0.12 * s;
    if (blink) {
      c->FillRect(F(ex - 0.16 * s), F(ey - 0.02 * s), F(ex + 0.16 * s), F(ey + 0.03 * s), 0xFF1A1A1Au);
    } else {
      c->FillEllipse(ZDRect(F(ex - 0.17 * s), F(ey - 0.2 * s), F(ex + 0.17 * s), F(ey + 0.2 * s)),
                     0xFFFFF6C8u);
      // The pupils wander by 0.06 s at most; with their own half width they reach 0.12 s from the
      // middle of an eye whose half width is 0.17 s.
      const Double px = ex + std::sin(time * 0.7 + index) * 0.06 * s;
      c->FillEllipse(ZDRect(F(px - 0.06 * s), F(ey - 0.17 * s), F(px + 0.06 * s), F(ey + 0.17 * s)),
                     0xFF101010u);
    }
  }
  c->FillTriangle(F(x - 0.1 * s), F(y + 0.16 * s), F(x + 0.1 * s), F(y + 0.16 * s), F(x), F(y + 0.28 * s),
                  VisPink);
  // At least 1.5 pixels, so the whiskers of a small cat do not vanish.
  const Double th = std::max(0.025 * s, 1.5);
  for (int side = -1; side <= 1; side += 2) {
    for (int j = 0; j < 3; ++j) {
      // The whiskers fan out: the upper one rises by 0.08 s towards its tip, the middle one is
      // level, the lower one falls.
      const Double y0 = y + s * (0.22 + 0.09 * j), y1 = y0 + (j - 1) * 0.08 * s;
      const TZDPoint pts[4] = {{F(x + side * 0.25 * s), F(y0)},
                               {F(x + side * 1.15 * s), F(y1)},
                               {F(x + side * 1.15 * s), F(y1 + th)},
                               {F(x + side * 0.25 * s), F(y0 + th)}};
      c->FillPolygon(pts, 4, 0xC0FFFFFFu);
    }
  }
}

void TVisScreen::DrawCats(TZDCanvas* c, const TZDRect& r) {
  FUsesLevels = true;
  ChangesAt(Now);
  // Shrinks the text with the area: 1 at full height, 0.7 at half.
  const Double k = std::min(r.Height() / Height + 0.2, 1.0);
  Double e = 0;
  if (ShownDeck >= 0 && ShownDeck <= 7)
    e = (State.Decks[size_t(ShownDeck)].LeftLevel + State.Decks[size_t(ShownDeck)].RightLevel) / 510.0;
  const Double t = Now - Created;
  const TZDColor cols[5] = {0xFFF0A040u, 0xFF505058u, 0xFFE8E0D0u, 0xFF8A5A3Au, 0xFF2A2A30u};
  // Each cat has a fifth of the width, at least 2.6 radii. Its whiskers reach 1.15 to each side,
  // so neighbours do not touch.
  const Double size = std::min(r.Width() / (5 * 2.6), 0.16 * r.Height());
  for (LongInt i = 0; i < 5; ++i) {
    const Double x = r.Left + r.Width() * (i + 0.5) / 5;
    // The absolute value turns the wave into hops that never go below the ground line. They are
    // 0.15 radii high in silence and up to 0.65 at full level.
    const Double hop = std::fabs(std::sin(t * 3.1 + 1.3 * i)) * size * (0.15 + 0.5 * e);
    Cat(c, cols[i], i, x, r.Top + 0.55 * r.Height() - hop, size, t);
  }
  CenterTxt(c, Font(70 * k, true), u"Cat herding in progress", r.CenterX(), r.Top + 0.12 * r.Height(),
            VisGold);
  UnicodeString line = u"The next singer is on the way";
  const std::vector<UnicodeString> names = UpNext(KaraokeOn());
  if (!names.empty() && names[0] != VisSignUpLine) {
    // Works on a copy and cuts the marks out of it, as this line shows no badges.
    UnicodeString n = names[0];
    for (UnicodeStringView m : {UnicodeStringView(u" *new*"), UnicodeStringView(u" *no song*")}) {
      size_t p;
      while ((p = n.find(m)) != UnicodeString::npos) n.erase(p, m.size());
    }
    line = u"Up next: " + n;
  }
  CenterTxt(c, Font(40 * k), line, r.CenterX(), r.Top + 0.8 * r.Height(), VisWhite);
}

void TVisScreen::DrawSignup(TZDCanvas* c, const TZDRect& r) {
  const Double margin = 60 * Scale * std::min(r.Height() / Height + 0.3, 1.0);
  // On a screen of 1920 by 1080 at Scale 1 the margin is 60 and the side 806. The text then starts
  // at 926 beside the code, or at 60 without one.
  const Double side = std::min(0.42 * r.Width(), r.Height() - 2 * margin);
  Double x = r.Left + margin;
  if (QRReady(c)) {
    DrawQR(c, ZDRect(F(r.Left + margin), F(r.Top + margin), F(r.Left + margin + side), F(r.Bottom - margin)),
           u"Scan me");
    x = r.Left + 2 * margin + side;
  }
  const Double k = std::min(r.Height() / Height + 0.25, 1.0);
  const Double y = r.Top + 0.22 * r.Height();
  Txt(c, Font(56 * k, true), u"SING TONIGHT!", x, y, VisPink);
  // The offsets carry the same k and Scale as the letters, so the lines keep their spacing in a
  // small area.
  Txt(c, Font(96 * k, true), u"Sign up", x, y + 70 * k * Scale, VisWhite);
  Txt(c, Font(40 * k), u"Scan the code with your phone camera", x, y + 200 * k * Scale, VisDimWhite);
  const UnicodeString venue = VenueLine();
  if (!venue.empty()) Txt(c, Font(36 * k), venue, x, r.Bottom - margin - 40 * k * Scale, VisGold);
}

void TVisScreen::DrawGoodnight(TZDCanvas* c, const TZDRect& r) {
  ChangesAt(Now);
  const Double t = Now - Created;
  // Place, size and speed of a star depend on n alone, so the stars stay put from frame to frame
  // and only their brightness changes with t. They fill the upper 70 % of the area.
  for (Int64 n = 0; n <= 120; ++n) {
    const Double x = r.Left + Hash01(3 * n) * r.Width(), y = r.Top + Hash01(3 * n + 1) * r.Height() * 0.7;
    const Double tw = Clamp01(0.4 + 0.6 * std::fabs(std::sin(t * (0.5 + Hash01(3 * n + 2)) + Double(n))));
    c->FillCircle(F(x), F(y), F(std::max((1 + 2 * Hash01(7 * n)) * Scale, 1.0)), WithAlpha(VisWhite, tw));
  }
  const Double mr = 0.12 * r.Height(), mx = r.Right - 0.18 * r.Width(), my = r.Top + 0.25 * r.Height();
  c->FillGlow(F(mx), F(my), F(2.4 * mr), F(2.4 * mr), 0x30FFF4C0u);
  c->FillCircle(F(mx), F(my), F(mr), 0xFFFFF1C4u);
  // Makes the crescent: a slightly smaller dark disc, moved right and up, leaves the moon's left
  // edge lit. It is opaque and hides the glow under it as well.
  c->FillCircle(F(mx + 0.42 * mr), F(my - 0.2 * mr), F(0.88 * mr), 0xFF0C0A18u);
  const Double k = std::min(r.Height() / Height + 0.25, 1.0);
  const Double cx = r.Left + 0.42 * r.Width(), y = r.Top + 0.38 * r.Height();
  CenterTxt(c, Font(130 * k, true), u"Good night!", cx, y, VisGold);
  UnicodeString thanks = u"Thanks for singing with us";
  const UnicodeString venue = Trim(State.Announce[2]);
  if (!venue.empty()) thanks += u" at " + venue;
  CenterTxt(c, Font(48 * k), thanks, cx, y + 170 * k * Scale, VisWhite);
  CenterTxt(c, Font(36 * k), u"Get home safe", cx, y + 240 * k * Scale, VisDimWhite);
  const UnicodeString host = Trim(State.Announce[3]);
  if (!host.empty()) CenterTxt(c, Font(36 * k, true), u"DJ " + host, cx, y + 300 * k * Scale, VisPink);
}

// Each call adds one entry to the energy history, so the time the bars look back depends on how
// often this is called.
void TVisScreen::UpdateVisualization() {
  AudioDeckIndex = AudioDeck();
  Single e = 0;
  if (AudioDeckIndex >= 0) {
    const TVisDeck& d = State.Decks[size_t(AudioDeckIndex)];
    e = Single(d.LeftLevel + d.RightLevel) / 510.0f;
    // A changed counter is a beat if the last one is more than 0.18 s ago. If it comes sooner,
    // LastTrigger keeps its old value, so the change is still seen by a later call.
    if (LongInt(d.TriggerCounter) != LastTrigger && Now - LastBeatTime > 0.18) {
      // The first counter value ever seen is just the starting point and makes no ring.
      if (LastTrigger >= 0) {
        BeatTimes[size_t(BeatIndex)] = Now;
        BeatIndex = (BeatIndex + 1) % 8;
        LastBeatTime = Now;
      }
      LastTrigger = d.TriggerCounter;
    }
  }
  // Advanced before writing, so EnergyIndex points at the newest entry; DrawVisualization counts
  // back from there. Without an audio deck zeros are written and the bars run down.
  EnergyIndex = (EnergyIndex + 1) % 128;
  EnergyHistory[size_t(EnergyIndex)] = e;
  // Goes a quarter of the way in each call: from silence to full level it gives 0.25, 0.44, 0.58
  // and so on.
  SmoothedEnergy += (e - SmoothedEnergy) * 0.25f;
}

// Builds the ring from 64 four-sided pieces. Neighbours share an edge without overlapping, which
// matters under additive blending, where an overlap would show as a bright line.
void TVisScreen::DrawRing(TZDCanvas* c, Double x, Double y, Double radius, Double width, TZDColor colour) {
  const Double r0 = radius - width / 2, r1 = radius + width / 2;
  for (int i = 0; i < 64; ++i) {
    const Double a0 = i * 2 * Pi / 64, a1 = (i + 1) * 2 * Pi / 64;
    const TZDPoint p[4] = {{F(x + std::cos(a0) * r0), F(y + std::sin(a0) * r0)},
                           {F(x + std::cos(a0) * r1), F(y + std::sin(a0) * r1)},
                           {F(x + std::cos(a1) * r1), F(y + std::sin(a1) * r1)},
                           {F(x + std::cos(a1) * r0), F(y + std::sin(a1) * r0)}};
    c->FillPolygon(p, 4, colour);
  }
}

// The deck indexes State.Decks without a check, so it has to be 0 to 7. Light is added first, the
// dark centre is laid over it and its own glow is added last; another order would bury that glow
// or leave the centre bright.
void TVisScreen::DrawVisualization(TZDCanvas* c, const TZDRect& r, LongInt deck) {
  FUsesLevels = true;
  ChangesAt(Now);
  const TVisDeck& d = State.Decks[size_t(deck)];
  const TZDColor c1 = HueOr(d.PrimaryHue, DefaultC1), c2 = HueOr(d.SecondaryHue, DefaultC2);
  // Goes into the alpha of each part, so the whole drawing follows the deck's fader.
  const Double fade = d.Fader / 255.0;
  const Double cx = r.CenterX(), cy = r.Top + 0.44 * r.Height();
  const Double R = 0.2 * std::min(r.Width(), r.Height());
  const Double m = SmoothedEnergy, t = Now - Created;
  const TZDBlend old = c->Blend;
  c->Blend = zbAdditive;
  c->FillGlow(F(cx), F(cy), F(R * (2.8 + 1.4 * m)), F(R * (2.6 + 1.2 * m)),
              AlphaMul(c1, (0.22 + 0.45 * m) * fade));
  for (const Double b : BeatTimes) {
    // A zero marks a slot that has held no beat yet. The other rings live for 1.6 s.
    if (b == 0 || Now - b > 1.6) continue;
    const Double p = (Now - b) / 1.6;
    const TZDColor rc = AlphaMul(ZDColorLerp(c2, VisWhite, 0.35f), (1 - p) * 0.65 * fade);
    // Halfway through its life, p = 0.5, a ring has a radius of 2.05 R and half its first
    // strength; at the end it is 3 R wide and gone.
    DrawRing(c, cx, cy, R * (1.1 + 1.9 * p), std::max(R * 0.06 * (1 - p), 2.0), rc);
  }
  for (Int64 n = 0; n < 90; ++n) {
    const Double angle = Hash01(7 * n + 1) * 2 * Pi + t * 0.05;
    // The particles have no stored state. The fraction of this value carries one from 1.15 R out
    // to 4.55 R while it fades to nothing, and then it starts again at the centre.
    Double life = t * (0.05 + 0.12 * Hash01(7 * n + 2)) * (1 + m) + Hash01(7 * n + 3);
    life -= std::floor(life);
    const Double dist = R * (1.15 + 3.4 * life);
    c->FillCircle(F(cx + std::cos(angle) * dist), F(cy + std::sin(angle) * dist * 0.85),
                  F(std::max((1.5 + 2.5 * Hash01(7 * n + 4)) * Scale, 1.2)),
                  AlphaMul(n % 2 ? c2 : c1, (1 - life) * 0.8 * fade));
  }
  // Half the width of a bar, 32 % of the distance between two: about 6 pixels for R = 216, which
  // leaves a third of the circle as gaps.
  const Double a0 = t * 0.12 - Pi / 2, hw = std::max(2 * Pi * R / 72 * 0.32, 1.5);
  for (LongInt k = 0; k < 72; ++k) {
    // Mirrors the history: bars 0 and 71 both show the newest entry, bars 35 and 36 the one 70
    // entries back.
    const LongInt j = k <= 35 ? k : 71 - k;
    // The 512 keeps the value positive, since the remainder of a negative number is negative:
    // index 0 with j = 35 gives 442 and so entry 58.
    const Double v = EnergyHistory[size_t((EnergyIndex - 2 * j + 512) % 128)];
    const Double a = a0 + k / 72.0 * 2 * Pi, ca = std::cos(a), sa = std::sin(a);
    // Silence leaves a stub from 1.02 R to 1.1 R; full level reaches 2.05 R.
    const Double r0 = 1.02 * R, r1 = R * (1.1 + 0.95 * v);
    const TZDPoint p[4] = {{F(cx + ca * r0 - sa * hw), F(cy + sa * r0 + ca * hw)},
                           {F(cx + ca * r1 - sa * hw), F(cy + sa * r1 + ca * hw)},
                           {F(cx + ca * r1 + sa * hw), F(cy + sa * r1 - ca * hw)},
                           {F(cx + ca * r0 + sa * hw), F(cy + sa * r0 - ca * hw)}};
    c->FillPolygon(p, 4, AlphaMul(ZDColorLerp(c1, c2, F(j / 36.0)), 0.9 * fade));
  }
  // Adding light cannot darken, so the centre disc needs ordinary blending.
  c->Blend = zbAlpha;
  c->FillCircle(F(cx), F(cy), F(0.97 * R), 0x000A0814u | (LongWord(Round(255 * Clamp01(0.93 * fade))) << 24));
  c->Blend = zbAdditive;
  c->FillGlow(F(cx), F(cy), F(R * (0.55 + 0.35 * m)), F(R * (0.55 + 0.35 * m)),
              AlphaMul(c2, (0.3 + 0.55 * m) * fade));
  // Put back before the title, which would otherwise be added to the light behind it.
  c->Blend = old;
  const UnicodeString title = SongTitle(d.FileName);
  if (!title.empty()) {
    // Keeps both text lines above the lower edge: on 1920 by 1080 at Scale 1 the first value is
    // 961 and the limit 950, so the text moves up to 950.
    const Double y = std::min(cy + 2.25 * R, Double(r.Bottom) - 130 * Scale);
    CenterTxt(c, Font(26, true), u"NOW PLAYING", cx, y, WithAlpha(VisGold, fade));
    TZDFont* tf = Font(54, true);
    CenterTxt(c, tf, c->FitEllipsis(tf, title, 0.9f * r.Width()), cx, y + 38 * Scale,
              WithAlpha(VisWhite, fade));
  }
}

void TVisScreen::DrawDebug(TZDCanvas* c) {
  // The overlay shows running figures, so a new picture is due at once for as long as it is drawn.
  ChangesAt(Now);
  std::vector<UnicodeString> lines;
  // The text is passed as UTF-8 for %s; the temporary strings live until the call is done, so
  // their c_str() stays valid. Without a link the packet count is 0.
  lines.push_back(
      VisFormat("%.1f fps  %s  link: %s, %lld packets  active=%d screens=%d", FramesPerSecond,
                StringToUTF8(c->Renderer->GetProviderName()).c_str(), State.Connected ? "up" : "DOWN",
                Link ? static_cast<long long>(Link->Packets.load()) : 0LL, ShownDeck, State.ScreenMode));
  for (LongInt i = 0; i < 8; ++i) {
    const TVisDeck& d = State.Decks[size_t(i)];
    if (!d.Seen) continue;
    const size_t slash = d.FileName.rfind(u'/');
    const UnicodeString name = slash == UnicodeString::npos ? d.FileName : d.FileName.substr(slash + 1);
    UnicodeString line = VisFormat("deck %d t=%.3f a=%d %s %s", i, d.Position, d.Fader,
                                   d.Paused ? "paused" : "playing", StringToUTF8(name).c_str());
    // A deck may have no view, and a view may have no video; the line then ends with what is known
    // so far.
    if (const TVisDeckView* v = Views[size_t(i)].get()) {
      if (v->Active) line += u" [shown]";
      if (v->Video && v->Video->Ready())
        line += VisFormat(" shown=%.3f err_ms=%.0f %s", v->ShownTime, v->Lag * 1000,
                          StringToUTF8(v->Video->DebugLine()).c_str());
      else if (v->Video && v->Video->Failed())
        line += u" FAILED: " + v->Video->Error();
    }
    lines.push_back(line);
  }
  // The panel grows upwards from the lower edge with one spare step below the text: three lines at
  // Scale 1 start 120 pixels above it, and the dark box 130.
  const Single H = Height, n = Single(lines.size()), step = 30 * Scale;
  c->FillRect(0, H - (step * n + step) - 10 * Scale, Width, H, 0xC0000000u);
  TZDFont* f = Font(22);
  Single y = H - (step * n + step);
  for (const UnicodeString& l : lines) {
    if (f) c->DrawText(f, l, 16 * Scale, y, 0xFFB0FFB0u);
    y += step;
  }
}

}  // namespace zp
