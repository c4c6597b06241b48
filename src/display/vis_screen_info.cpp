// The show's information around and instead of the deck pictures: the announcement bar, the
// intermission screen, the side panels, the social strip, the rotation panel, the up-next chip, the
// pre-roll curtain and the sign-up QR code.
#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "display/vis_screen.h"
#include "display/vis_settings.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {

inline Single F(Double x) {
  return static_cast<Single>(x);
}

// The length test comes first because s.size() - end.size() is unsigned: for an s shorter than end
// it would wrap around and substr would throw.
bool EndsWith(const UnicodeString& s, UnicodeStringView end) {
  return s.size() >= end.size() && UnicodeStringView(s).substr(s.size() - end.size()) == end;
}

// A rotation line without its " *new*" and " *no song*" marks.
UnicodeString Bare(UnicodeString s) {
  // The marks go wherever they stand, not just at the end, and the search restarts from the front
  // after each erase. "Ann *new* *no song*" first becomes "Ann *no song*" and then "Ann".
  for (UnicodeStringView m : {UnicodeStringView(u" *new*"), UnicodeStringView(u" *no song*")}) {
    size_t p;
    while ((p = s.find(m)) != UnicodeString::npos) s.erase(p, m.size());
  }
  return s;
}

UnicodeString ReplaceAll(UnicodeString s, UnicodeStringView from, UnicodeStringView to) {
  size_t p = 0;
  while ((p = s.find(from, p)) != UnicodeString::npos) {
    s.replace(p, from.size(), to);
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again and the loop comes to an end.
    p += to.size();
  }
  return s;
}

// Gives -1 for a character that is no hex digit; UrlDecode tests for that before it combines two
// digits.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

// Collects raw bytes and decodes them as UTF-8 once at the end, because one character can be
// spread over several groups: "%C3%A9" is two bytes but one letter. Decoding group by group would
// break it.
UnicodeString UrlDecode(const UnicodeString& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    const char16_t ch = text[i];
    // A percent sign with fewer than two characters behind it fails this test and is copied as it
    // stands by the last branch, so "100%" stays "100%".
    if (ch == u'%' && i + 2 < text.size()) {
      const int h = HexDigit(text[i + 1]), l = HexDigit(text[i + 2]);
      // "%2F" gives 2 * 16 + 15 = 47, a slash. If either digit is no hex digit, the three
      // characters together become one space.
      bytes.push_back(h >= 0 && l >= 0 ? char(h * 16 + l) : ' ');
      i += 3;
    } else if (ch == u'+') {
      bytes.push_back(' ');
      ++i;
    } else {
      // One character (a surrogate pair stays together) as its UTF-8 bytes.
      const size_t n = (ch >= 0xD800 && ch < 0xDC00 && i + 1 < text.size()) ? 2 : 1;
      AppendUTF8(bytes, UnicodeStringView(text).substr(i, n));
      i += n;
    }
  }
  return UTF8ToString(bytes);
}

// "text=" takes precedence over "://", and everything behind its first occurrence is decoded, up
// to the end of the slot. A slot with neither gives an empty string, which UpdateQR takes as "no
// code".
UnicodeString QRSourceURL(const UnicodeString& slot) {
  const size_t p = slot.find(u"text=");
  UnicodeString url;
  if (p != UnicodeString::npos)
    url = UrlDecode(slot.substr(p + 5));
  else if (slot.find(u"://") != UnicodeString::npos)
    url = slot;
  return Trim(url);
}

// Works on memory only and needs no renderer: it leaves the finished pixels in QRPixels and sets
// QRUpload, and QRReady makes the texture when a canvas is at hand.
void TVisScreen::UpdateQR() {
  const UnicodeString url = QRSourceURL(State.Announce[0]);
  if (url == QRText) return;
  // Remembered before the encoding is tried, so an address that cannot be encoded is not tried
  // again on later calls until the slot gives a different one.
  QRText = url;
  QRPixels.clear();
  QRSize = 0;
  // Set for an empty address too: QRReady then frees the old texture and, as QRSize is 0, makes no
  // new one, which takes the old code off the screen.
  QRUpload = true;
  if (url.empty()) return;
  // Error correction level M: a phone camera reads it from across a room, and a sign-up address stays
  // a small code.
  const std::string data = StringToUTF8(url);
  // Version 0 lets the library choose the smallest symbol that holds the data. The result belongs
  // to the caller, so each way out from here on has to release it with QRcode_free.
  QRcode* q = QRcode_encodeString8bit(data.c_str(), 0, QR_ECLEVEL_M);
  // On failure QRSize is still 0 and QRPixels empty, so the screen is laid out as if there were no
  // address.
  if (q == nullptr || q->width < 1) {
    if (q) QRcode_free(q);
    return;
  }
  // Two white modules are added on each side and a module is 8 by 8 pixels. A symbol 25 modules
  // wide gives 29 modules and a picture of 232 by 232 pixels.
  const LongInt quiet = 2, modules = q->width + 2 * quiet;
  QRSize = modules * 8;
  QRPixels.assign(size_t(QRSize) * size_t(QRSize), 0xFFFFFFFFu);
  for (LongInt y = 0; y < QRSize; ++y) {
    for (LongInt x = 0; x < QRSize; ++x) {
      // Maps a pixel back to its module: x = 0 to 15 gives -2 and -1, the white border, and x = 16
      // gives column 0. Border pixels fail the range test below and keep their white.
      const LongInt r = y / 8 - quiet, col = x / 8 - quiet;
      // The lowest bit of a module's byte tells dark from light; the library uses the higher bits
      // for other information, so they have to be masked off.
      if (r >= 0 && r < q->width && col >= 0 && col < q->width && (q->data[r * q->width + col] & 1))
        QRPixels[size_t(y) * size_t(QRSize) + size_t(x)] = 0xFF000000u;
    }
  }
  QRcode_free(q);
  Log(u"ZeltoVis: QR code for " + url);
}

// Brings the texture in line with QRPixels and tells whether there is a code to draw. The layouts
// ask it before they set space aside, and DrawQR asks again; the second call in a frame costs
// little, since QRUpload is cleared by then.
bool TVisScreen::QRReady(TZDCanvas* c) {
  // A texture is bound to the renderer that made it. When that renderer was replaced or the
  // texture was lost, it is made anew from QRPixels, which is why the pixels are kept after the
  // upload.
  if (QRTexture && (QRTexture->RendererSerial != c->Renderer->Serial || !QRTexture->IsValid())) {
    QRTexture->Free();
    QRTexture = nullptr;
    QRUpload = true;
  }
  if (QRUpload) {
    if (QRTexture) QRTexture->Free();
    QRTexture = nullptr;
    if (QRSize > 0) {
      QRTexture = c->Renderer->CreateTexture(QRSize, QRSize);
      // The second argument is the length of a row in bytes, at 4 bytes a pixel.
      QRTexture->Upload(QRPixels.data(), QRSize * 4);
      QRSerial = c->Renderer->Serial;
    }
    QRUpload = false;
  }
  return QRTexture != nullptr;
}

// Takes the largest square that fits above the caption and centres square and caption together in
// r. The white box reaches 8 scaled pixels beyond the square on each side, so it can stick out of
// r a little and callers should leave some room around it.
void TVisScreen::DrawQR(TZDCanvas* c, const TZDRect& r, const UnicodeString& caption) {
  if (!QRReady(c)) return;
  TZDFont* cf = Font(30, true);
  const Single capH = caption.empty() ? 0 : AgHeight(c, cf) + 10 * Scale;
  const Single side = std::min(r.Width(), r.Height() - capH);
  // Below 60 scaled pixels nothing is drawn, not even the caption, and LastQRBox is left as it
  // was.
  if (side < 60 * Scale) return;
  const Single x = r.Left + (r.Width() - side) / 2, y = r.Top + (r.Height() - capH - side) / 2;
  const Single pad = 8 * Scale;
  const TZDRect box = ZDRect(x - pad, y - pad, x + side + pad, y + side + pad);
  c->FillRoundRect(box, 14 * Scale, VisWhite);
  LastQRBox = box;
  c->DrawTexture(QRTexture, ZDRect(x, y, x + side, y + side), VisWhite);
  if (!caption.empty()) CenterTxt(c, cf, caption, x + side / 2, y + side + 16 * Scale, VisGold);
}

Single TVisScreen::MarqueeHeight(TZDCanvas* c) {
  if (Trim(State.Announce[4]).empty()) return 0;
  // The 20 is the 10 scaled pixels that DrawMarquee leaves above the text and the same again below
  // it. Font size and offset have to be changed in both methods together.
  return AgHeight(c, Font(44, true)) + 20 * Scale;
}

void TVisScreen::DrawMarquee(TZDCanvas* c) {
  UnicodeString text = State.Announce[4];
  // The two-character line break has to be replaced first; otherwise its halves would be replaced
  // one by one and a single break would show two dots.
  for (UnicodeStringView nl :
       {UnicodeStringView(u"\r\n"), UnicodeStringView(u"\n"), UnicodeStringView(u"\r")})
    text = ReplaceAll(text, nl, u"   \u00B7   ");
  if (Trim(text).empty()) return;
  const Single W = Width;
  c->FillRect(0, 0, W, MarqueeH, 0xD0000000u);
  c->FillRect(0, MarqueeH - 3 * Scale, W, MarqueeH, VisGold);
  TZDFont* f = Font(44, true);
  const Single tw = TxtW(c, f, text);
  c->PushClip(ZDRect(0, 0, W, MarqueeH));
  // Text under 80 % of the width, 1536 of 1920 pixels, stands still in the middle and books no
  // redraw. Longer text scrolls and asks for a new picture in each frame.
  if (tw < 0.8f * W) {
    Txt(c, f, text, (W - tw) / 2, 10 * Scale, VisWhite);
  } else {
    ChangesAt(Now);
    // The text runs left and its way is reduced to one period. With Scale 1, W = 1920 and a text
    // of 2000 pixels the period is 2160: after 20 s the offset is 3400, reduced 1240, so the
    // copies stand at 680 and -1480. When the offset wraps, the second copy is where the first one
    // was, so no jump is seen.
    const Double gap = 160.0 * Scale, period = tw + gap, offset = (Now - Created) * 170 * Scale;
    const Double x = W - (offset - std::floor(offset / period) * period);
    Txt(c, f, text, x, 10 * Scale, VisWhite);
    Txt(c, f, text, x - tw - gap, 10 * Scale, VisWhite);
  }
  c->PopClip();
}

// Turns a mark at the end of the line into a coloured badge and shares maxWidth between the two.
// The name has priority: the badge is dropped first, and the name is shortened if it still does
// not fit.
void TVisScreen::DrawNameLine(TZDCanvas* c, UnicodeString text, TZDFont* f, TZDColor colour, Double x,
                              Double y, Double maxWidth) {
  UnicodeString badge;
  TZDColor badgeColour = VisGrey;
  // The 10 and the 6 below are the lengths of the two marks with their leading space. One mark is
  // taken per line, so "Ann *new* *no song*" shows "Ann *new*" with the NO SONG badge.
  if (EndsWith(text, u" *no song*")) {
    text.resize(text.size() - 10);
    badge = u"NO SONG";
  } else if (EndsWith(text, u" *new*")) {
    text.resize(text.size() - 6);
    badge = u"NEW";
    badgeColour = VisPink;
  }
  bool signUp = false;
  // Compared after the mark was cut off, so a marked sign-up line is recognised as well.
  if (SameText(text, VisSignUpLine)) {
    text = u"Maybe you! Sign up!";
    colour = VisGold;
    signUp = true;
  }
  // Dividing by Scale brings the size of f back to the unscaled measure that Font is given
  // elsewhere; without it the badge would be scaled twice.
  TZDFont* bf = f ? Font(Single(f->Size) / Scale * 0.45, true) : nullptr;
  // The 28 is the gap of 14 before the badge plus 7 on each side of its text, as drawn at the end
  // of this method.
  Single badgeW = badge.empty() ? 0 : TxtW(c, bf, badge) + 28 * Scale;
  Single lineW = TxtW(c, f, text);
  // With maxWidth 300, a name of 260 and a badge of 60 do not fit together, so the badge goes and
  // the name stays whole.
  if (badgeW > 0 && lineW + badgeW > maxWidth) {
    badge.clear();
    badgeW = 0;
  }
  if (signUp && lineW > maxWidth) text = u"Sign up!";
  text = c->FitEllipsis(f, text, F(maxWidth - badgeW));
  // Measured again because the text may have been shortened, and the badge is placed right behind
  // what is really drawn.
  lineW = TxtW(c, f, text);
  Txt(c, f, text, x, y, colour);
  if (!badge.empty()) {
    const Single lh = AgHeight(c, f), bh = AgHeight(c, bf);
    const Single bx = F(x) + lineW + 14 * Scale, by = F(y) + (lh - bh) / 2 - 2 * Scale;
    const Single bw = TxtW(c, bf, badge) + 14 * Scale;
    c->FillRoundRect(ZDRect(bx, by, bx + bw, by + bh + 4 * Scale), 6 * Scale, badgeColour);
    c->DrawText(bf, badge, bx + 7 * Scale, by + 2 * Scale, 0xFF000000u);
  }
}

void TVisScreen::DrawList(TZDCanvas* c, const UnicodeString& title, const std::vector<UnicodeString>& names,
                          const TZDRect& r) {
  TZDFont* tf = Font(34, true);
  TZDFont* nf = Font(44);
  Txt(c, tf, title, r.Left, r.Top, VisGold);
  const Single lh = 1.25f * AgHeight(c, nf);
  Single y = r.Top + AgHeight(c, tf) + 12 * Scale;
  for (const UnicodeString& n : names) {
    // A row that would cross the bottom edge ends the list, so no name is cut in half. The title
    // is drawn in any case, even above an empty list.
    if (y + lh > r.Bottom) break;
    DrawNameLine(c, n, nf, VisWhite, r.Left, y, r.Width());
    y += lh;
  }
}

void TVisScreen::DrawIntermission(TZDCanvas* c) {
  const Single W = Width, H = Height, m = 70 * Scale;
  UnicodeString title = Trim(State.Announce[1]);
  if (title.empty()) title = u"Karaoke Night";
  TZDFont* tf = Font(76, true);
  Txt(c, tf, c->FitEllipsis(tf, title, W - 2 * m), m, MarqueeH + m, VisGold);
  const UnicodeString venue = VenueLine();
  if (!venue.empty()) Txt(c, Font(38), venue, m, MarqueeH + m + AgHeight(c, tf) + 8 * Scale, VisDimWhite);
  // The code takes 30 % of the width or half the height, whichever is less: 540 pixels on a screen
  // of 1920 by 1080.
  const Single q = std::min(0.3f * W, 0.5f * H);
  Single listRight = W - m;
  if (QRReady(c)) {
    DrawQR(c, ZDRect(W - m - q, 0.3f * H, W - m, 0.3f * H + q + 60 * Scale), u"Scan to sign up");
    // Keeps one margin between the names and the code. On that screen at Scale 1 the names end at
    // 1240 and the code's area begins at 1310.
    listRight = W - 2 * m - q;
  }
  const std::vector<UnicodeString> names = UpNext(false);
  const Single y0 = 0.34f * H;
  // A rotation that begins with the sign-up line has no singer to announce, so it is treated like
  // an empty one.
  if (names.empty() || names[0] == VisSignUpLine) {
    Txt(c, Font(44, true), u"THE STAGE IS OPEN", m, y0, VisPink);
    Txt(c, Font(110, true), u"Sign up to sing!", m, y0 + 60 * Scale, VisWhite);
  } else {
    Txt(c, Font(44, true), u"UP NEXT", m, y0, VisPink);
    DrawNameLine(c, names[0], Font(120, true), VisWhite, m, y0 + 60 * Scale, listRight - m);
    if (names.size() > 1)
      DrawList(c, u"COMING UP", std::vector<UnicodeString>(names.begin() + 1, names.end()),
               ZDRect(m, y0 + 230 * Scale, listRight, H - m - 40 * Scale));
  }
  // The clock moves on without a change in State, so the flag records that this picture depends on
  // the time of day.
  FDrawsClock = true;
  const std::time_t t = std::time(nullptr);
  std::tm lt{};
  // Fills the local lt instead of the static buffer that localtime shares between its callers.
  localtime_r(&t, &lt);
  const UnicodeString clock = VisFormat("%d:%02d", lt.tm_hour, lt.tm_min);
  TZDFont* cf = Font(40, true);
  Txt(c, cf, clock, W - m - TxtW(c, cf, clock), H - m, VisDimWhite);
  if (!State.Connected) Txt(c, Font(28), u"Waiting for ZeltoPlayer...", m, H - m + 6 * Scale, VisFaintWhite);
}

void TVisScreen::DrawSidePanels(TZDCanvas* c, const TZDRect& pic) {
  const Single W = Width, H = Height;
  // Strips narrower than 11 % of the width, 211 of 1920 pixels, stay empty on both sides. A
  // centred 4:3 picture 1440 pixels wide leaves 240 and gets its panels.
  if (pic.Left < 0.11f * W) return;
  const Single p = 26 * Scale;
  const Single left = p, right = pic.Left - p, bottom = 0.94f * H;
  Single y = MarqueeH + 0.06f * H;
  const bool k = KaraokeOn();
  if (k && !Performer(1).empty()) {
    TZDFont* lf = Font(26, true);
    Txt(c, lf, u"NOW SINGING", left, y, VisPink);
    y += AgHeight(c, lf) + 6 * Scale;
    TZDFont* nf = Font(40, true);
    DrawNameLine(c, Performer(1), nf, VisWhite, left, y, right - left);
    y += AgHeight(c, nf) + 40 * Scale;
  }
  // The same k decides about the NOW SINGING block and about skipping the first entry, so that the
  // singer is not listed again as the next one.
  const std::vector<UnicodeString> names = UpNext(k);
  if (!names.empty()) {
    TZDFont* lf = Font(26, true);
    Txt(c, lf, u"UP NEXT", left, y, VisGold);
    y += AgHeight(c, lf) + 8 * Scale;
    TZDFont* nf = Font(34);
    const Single lh = 1.3f * AgHeight(c, nf);
    for (const UnicodeString& n : names) {
      if (y + lh > bottom) break;
      DrawNameLine(c, n, nf, VisWhite, left, y, right - left);
      y += lh;
    }
  }
  // Needs more than 80 scaled pixels between the two gaps; a strip of 240 leaves 188 at Scale 1.
  // The code is centred in the middle half of the height below the announcement bar.
  if (W - (pic.Right + p) - p > 80 * Scale)
    DrawQR(c,
           ZDRect(pic.Right + p, MarqueeH + 0.25f * (H - MarqueeH), W - p, MarqueeH + 0.75f * (H - MarqueeH)),
           u"Sign up");
}

// Only the vertical placing of the contents comes from r; across, they are laid out from the
// screen's own edges, so the strip has to span the full width.
void TVisScreen::DrawSocial(TZDCanvas* c, const TZDRect& r) {
  const Single W = Width, p = 20 * Scale, h = r.Height();
  c->FillRect(r, 0xB8000000u);
  Single x = p;
  if (QRReady(c)) {
    DrawQR(c, ZDRect(p + 8 * Scale, r.Top + p, p + h, r.Top + h - p), u"");
    x = p + h + p;
  }
  UnicodeString title = Trim(State.Announce[1]);
  if (title.empty()) title = u"Karaoke Night";
  TZDFont* tf = Font(52, true);
  Txt(c, tf, c->FitEllipsis(tf, title, W - x - p), x, r.Top + 0.14f * h, VisGold);
  UnicodeString line = VenueLine();
  const std::vector<UnicodeString> names = UpNext(KaraokeOn());
  if (!names.empty()) {
    if (!line.empty()) line += u"   \u00B7   ";
    // The line is plain text without badges, so the marks are removed instead of being turned into
    // one.
    line += u"Up next: " + Bare(names[0]);
  }
  TZDFont* lf = Font(34);
  Txt(c, lf, c->FitEllipsis(lf, line, W - x - p), x, r.Top + 0.56f * h, VisWhite);
}

void TVisScreen::DrawRotationPanel(TZDCanvas* c, const TZDRect& r) {
  c->FillRect(r, 0xD0000000u);
  const Single in = 40 * Scale;
  const TZDRect inner = ZDRect(r.Left + in, r.Top + in, r.Right - in, r.Bottom - in);
  Single y = inner.Top;
  const UnicodeString title = Trim(State.Announce[1]);
  if (!title.empty()) {
    TZDFont* tf = Font(40, true);
    Txt(c, tf, c->FitEllipsis(tf, title, inner.Width()), inner.Left, y, VisGold);
    y += AgHeight(c, tf) + 24 * Scale;
  }
  if (KaraokeOn() && !Performer(1).empty()) {
    Txt(c, Font(30, true), u"NOW SINGING", inner.Left, y, VisPink);
    TZDFont* nf = Font(64, true);
    DrawNameLine(c, Performer(1), nf, VisWhite, inner.Left, y + 44 * Scale, inner.Width());
    y += 44 * Scale + AgHeight(c, nf) + 30 * Scale;
  }
  // Worked out before the list is drawn, so that the names stop above the code. With r 1080 high
  // and 500 wide inside, it is min(324, 300) + 60 = 360 at Scale 1.
  const Single qrSpace = QRReady(c) ? std::min(0.3f * r.Height(), 0.6f * inner.Width()) + 60 * Scale : 0;
  DrawList(c, u"UP NEXT", UpNext(KaraokeOn()), ZDRect(inner.Left, y, inner.Right, inner.Bottom - qrSpace));
  if (qrSpace > 0)
    DrawQR(c, ZDRect(inner.Left, inner.Bottom - qrSpace, inner.Right, inner.Bottom), u"Scan to sign up");
}

void TVisScreen::DrawUpNextChip(TZDCanvas* c) {
  const Double age = Now - Created;
  // The time within the current turn of 45 s, counted from Created: an age of 100 s gives 10.
  const Double t = age - std::floor(age / 45) * 45;
  const std::vector<UnicodeString> names = UpNext(KaraokeOn());
  if (names.empty() || names[0] == VisSignUpLine) return;
  // Shown for 8 s of every 45, fading in and out over half a second.
  ChangesAt(t > 8 ? Now + 45 - t : t < 0.5 || t > 7.5 ? Now : Now + 7.5 - t);
  // The next change is booked above this return, so a hidden chip comes back on time: at t = 20 it
  // is booked 25 s ahead. At t = 3 the booking is 4.5 s ahead, when the fade-out begins.
  if (t > 8) return;
  // Rises from 0 to 1 in the first half second and falls in the last: t = 0.25 and t = 7.75 both
  // give 0.5.
  const Double f = std::min({2 * t, 2 * (8 - t), 1.0});
  TZDFont* lf = Font(26, true);
  TZDFont* nf = Font(40, true);
  const UnicodeString name = c->FitEllipsis(nf, Bare(names[0]), 0.35f * Width);
  const Single cw = std::max(TxtW(c, lf, u"UP NEXT"), TxtW(c, nf, name)) + 48 * Scale;
  const Single ch = AgHeight(c, Font(26)) + AgHeight(c, nf) + 36 * Scale;
  const Single x = Width - cw - 32 * Scale, y = MarqueeH + 32 * Scale;
  // The fade goes into the top byte, the alpha; the text colours lose their own alpha first. The
  // box reaches 184 at most, so the picture shows through it even at full strength.
  const TZDColor a = TZDColor(LongWord(Round(255 * f)) << 24);
  c->FillRoundRect(ZDRect(x, y, x + cw, y + ch), 16 * Scale, TZDColor(LongWord(Round(184 * f)) << 24));
  c->DrawText(lf, u"UP NEXT", x + 24 * Scale, y + 14 * Scale, (VisGold & 0x00FFFFFFu) | a);
  c->DrawText(nf, name, x + 24 * Scale, y + 14 * Scale + AgHeight(c, lf), (VisWhite & 0x00FFFFFFu) | a);
}

void TVisScreen::DrawPreroll(TZDCanvas* c) {
  const UnicodeString who = Performer(1);
  if (who.empty()) return;
  const TVisDeck& d = State.Decks[2];
  // Shown before the song's start and while it is paused in its first half second. A position that
  // is not a number fails both comparisons and leaves here.
  if (!(d.Position < 0 || (d.Paused && d.Position < 0.5))) return;
  const Single W = Width, H = Height;
  c->FillRect(0, 0, W, H, 0x90000000u);
  const Single y = 0.36f * H;
  CenterTxt(c, Font(52, true), u"NOW SINGING", W / 2, y, VisPink);
  const UnicodeString name = Bare(who);
  // Without a singer's name the darkened picture and the heading stay, but name and countdown are
  // left out.
  if (SameText(name, VisSignUpLine)) return;
  TZDFont* nf = Font(150, true);
  CenterTxt(c, nf, c->FitEllipsis(nf, name, 0.9f * W), W / 2, y + 70 * Scale, VisWhite);
  // Books the moment the number changes: at -2.4 it shows 3 and changes 0.4 s later. On a whole
  // second the difference is 0, and the minimum of 0.001 moves the booking just past it.
  if (d.Position < 0 && !d.Paused && std::isfinite(d.Position))
    ChangesAt(Now + std::max(std::ceil(d.Position) - d.Position, 0.001));
  // A paused deck shows no number, as its countdown stands still. The limit of 1e9 keeps an
  // endless or huge value within what the integer can hold.
  if (d.Position < 0 && !d.Paused)
    CenterTxt(c, Font(48, true), IntToStr(Int64(std::min(std::ceil(-d.Position), 1e9))), W / 2,
              y + 290 * Scale, VisGold);
}

}  // namespace zp
