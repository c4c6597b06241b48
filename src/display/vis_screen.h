// The display's one drawing element: once per frame Tick takes a snapshot of the link, keeps one deck
// view per deck that should be seen and drives its picture source to the deck's predicted position;
// Paint lays out the frame by the player's screen mode (deck pictures blended by fader, or the
// visualization for songs without video, the information panels, the show pages, the announcement bar
// and the debug overlay). A deck view turns one deck's file into a texture, from a video decoder or the
// CD+G player, and retries files that cannot be played.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "display/cdg_player.h"
#include "display/vis_link.h"
#include "display/vis_video.h"
#include "gui/controls/control.h"
#include "gui/render/canvas.h"

namespace zp {

// Colours every screen uses.
inline constexpr TZDColor VisGold = 0xFFF5C451u;
inline constexpr TZDColor VisPink = 0xFFFF5C8Au;
inline constexpr TZDColor VisWhite = 0xFFFFFFFFu;
inline constexpr TZDColor VisDimWhite = 0xB8FFFFFFu;
inline constexpr TZDColor VisFaintWhite = 0x80FFFFFFu;
inline constexpr TZDColor VisGrey = 0xFF8A8A8Au;
inline constexpr const char16_t* VisSignUpLine = u"Maybe You! Sign Up!";

// When nothing but the slowly moving background changes, it is drawn this often (seconds): its glows
// then move by a few levels of brightness at most from one picture to the next.
inline constexpr Double VisBackgroundStep = 0.5;
// The longest the loop sleeps without looking at the link's state (seconds): a player that went quiet,
// the clock's minute.
inline constexpr Double VisLookInterval = 0.25;

// The largest rectangle of the given aspect inside rect, centred (rect itself for a bad aspect).
TZDRect FitRect(Double width, Double height, const TZDRect& rect);
// A fixed pseudo-random value in 0..1 per integer.
Double Hash01(Int64 n);
// A readable song title from a file name.
UnicodeString SongTitle(const UnicodeString& file);
// %XX bytes and "+" as a space, read as UTF-8.
UnicodeString UrlDecode(const UnicodeString& text);
// The QR code URL of announce slot 96: the decoded "text=" parameter, or an address with "://".
UnicodeString QRSourceURL(const UnicodeString& slot);

class TVisDeckView {
 public:
  TVisDeckView(LongInt deck, UnicodeString file);
  ~TVisDeckView();
  TVisDeckView(const TVisDeckView&) = delete;
  TVisDeckView& operator=(const TVisDeckView&) = delete;

  bool NoVideo() const { return Failures > 0 && !HasPicture; }
  void Update(Double now, Double position, bool drive, bool loop);
  bool Prepare(TZDRenderer* renderer);

  LongInt Deck;
  UnicodeString File;
  bool CDG;
  std::unique_ptr<TVisVideo> Video;
  std::unique_ptr<TCDGPlayer> CDGPlayer;
  bool CDGLoaded = false;
  Double NextAttempt = 0;
  LongInt Failures = 0;
  TZDTexture* Texture = nullptr;
  LongInt RendererSerial = 0;
  Double PictureWidth = 0, PictureHeight = 0;
  Double ShownTime = -1;
  // The shown frame's picture, taken back from a texture that goes (it held the frame's own pixels)
  // for the texture made after it.
  std::vector<LongWord> Held;
  Double HeldTime = -1;
  Double Lag = 0;
  bool HasPicture = false;
  Double LastActive = 0;
  Double MediaTime = 0;
  bool Active = false;
  std::vector<LongWord> CDGPixels;
  // The CD+G picture changed since it was last uploaded (Update renders it to MediaTime).
  bool CDGChanged = false;

 private:
  void FreeTexture();
};

class TVisScreen : public TZDControl {
  ZP_CLASS(TVisScreen, TZDControl)
 public:
  ~TVisScreen() override;
  void Init() override;
  void Paint(TZDCanvas* canvas) override;

  // Once per pass of the loop: the snapshot of the link at now + VisLead, then everything else.
  void Tick();
  // The tick's work for a given state (the snapshot the link gave, or one a test made).
  void TickWith(const TVisState& state, Double now);
  // After a tick: whether the picture differs from the one drawn last (the state shown, a deck's
  // frame, an animation's step, the size), and when to tick again at the latest (VisNow seconds; the
  // next video frame, animation step, countdown second or VisLookInterval on). Paint clears it.
  bool DrawWanted() const { return FDrawWanted; }
  Double NextLook() const { return std::min(FNextLook, FNextDraw); }
  // After a tick: how long ago (seconds) the newest deck frame that this picture brings became due,
  // 0 when it brings none. The loop counts its refresh from then, so a pass that woke late does not
  // push every later frame of the video late as well.
  Double FrameLate() const { return FFrameLate; }
  // Frames painted so far.
  LongInt Draws = 0;

  // Text and rotation helpers the drawings share.
  TZDFont* Font(Double size, bool bold = false);
  void Txt(TZDCanvas* c, TZDFont* f, UnicodeStringView text, Double x, Double y, TZDColor colour);
  Single TxtW(TZDCanvas* c, TZDFont* f, UnicodeStringView text);
  Single AgHeight(TZDCanvas* c, TZDFont* f);
  void CenterTxt(TZDCanvas* c, TZDFont* f, UnicodeStringView text, Double x, Double y, TZDColor colour);
  UnicodeString Performer(LongInt i) const;
  std::vector<UnicodeString> UpNext(bool skipFirst) const;
  bool KaraokeOn() const;
  bool KaraokeLive() const;
  UnicodeString VenueLine() const;
  LongInt AudioDeck() const;

  TVisLink* Link = nullptr;
  TVisState State;
  Double Now = 0;
  Double Created = 0;
  std::array<std::unique_ptr<TVisDeckView>, 8> Views;
  LongInt ShownDeck = 4;
  // QR code.
  UnicodeString QRText;
  std::vector<LongWord> QRPixels;
  LongInt QRSize = 0;
  bool QRUpload = false;
  TZDTexture* QRTexture = nullptr;
  LongInt QRSerial = 0;
  LongInt LastAnnounceRevision = -1;
  LongInt FrameCounter = 0;
  Double FramesPerSecond = 0;
  Double FpsWindowStart = 0;
  Double LastSyncLog = 0;
  bool Debug = false;
  // Seconds from a tick until its picture is on the screen, smoothed; Tick samples the decks VisLead
  // ahead, or this much when a pass takes longer than the lead.
  Double PresentLead = 0;
  bool VisualForNoVideo = true;
  UnicodeString LastOptionsText;
  LongInt AudioDeckIndex = -1;
  // Visualization state.
  std::array<Single, 128> EnergyHistory{};
  LongInt EnergyIndex = 0;
  Single SmoothedEnergy = 0;
  std::array<Double, 8> BeatTimes{};
  LongInt BeatIndex = 0;
  Double LastBeatTime = 0;
  LongInt LastTrigger = -1;
  Single Scale = 1;
  Single MarqueeH = 0;
  // Where the last frame put things (for tests and the overlay): the shown deck's picture, the region
  // the pictures were fitted in, the QR code's white box, the CD+G picture.
  TZDRect LastShownRect{};
  TZDRect LastVideoRegion{};
  TZDRect LastQRBox{};
  bool LastDrewPicture = false;

  // The drawings.
  // The part of the screen an opaque deck picture covers this frame (empty: none); the background is
  // drawn only around it.
  TZDRect Covered{};
  // The background, worked out small and drawn stretched, with what it was made for.
  TZDTexture* BackgroundTexture = nullptr;
  std::vector<LongWord> BackgroundPixels;
  std::array<Double, 6> BackgroundKey{};
  Single MarqueeHeight(TZDCanvas* c);
  void DrawMarquee(TZDCanvas* c);
  void DrawNameLine(TZDCanvas* c, UnicodeString text, TZDFont* f, TZDColor colour, Double x, Double y,
                    Double maxWidth);
  void DrawList(TZDCanvas* c, const UnicodeString& title, const std::vector<UnicodeString>& names,
                const TZDRect& r);
  void DrawIntermission(TZDCanvas* c);
  void DrawSidePanels(TZDCanvas* c, const TZDRect& picture);
  void DrawSocial(TZDCanvas* c, const TZDRect& r);
  void DrawRotationPanel(TZDCanvas* c, const TZDRect& r);
  void DrawUpNextChip(TZDCanvas* c);
  void DrawPreroll(TZDCanvas* c);
  void UpdateQR();
  bool QRReady(TZDCanvas* c);
  void DrawQR(TZDCanvas* c, const TZDRect& r, const UnicodeString& caption);
  void DrawBackground(TZDCanvas* c);
  // The background everywhere but inside cover (whole pixels; all of it for an empty cover).
  void DrawBackgroundAround(TZDCanvas* c, const TZDRect& cover);
  void DrawCats(TZDCanvas* c, const TZDRect& r);
  void Cat(TZDCanvas* c, TZDColor colour, LongInt index, Double x, Double y, Double size, Double time);
  void DrawSignup(TZDCanvas* c, const TZDRect& r);
  void DrawGoodnight(TZDCanvas* c, const TZDRect& r);
  void DrawShowPage(TZDCanvas* c, LongInt mode, const TZDRect& r);
  void UpdateVisualization();
  void DrawVisualization(TZDCanvas* c, const TZDRect& r, LongInt deck);
  void DrawRing(TZDCanvas* c, Double x, Double y, Double radius, Double width, TZDColor colour);
  void DrawDebug(TZDCanvas* c);

 private:
  // What the picture shows apart from moving time and deck frames, as one number: equal numbers draw
  // the same picture.
  UInt64 LookKey() const;
  // An animation drawn this frame changes by itself at `when` (VisNow seconds).
  void ChangesAt(Double when) { FNextDraw = std::min(FNextDraw, when); }

  bool FDrawWanted = true;
  UInt64 FLook = 0, FLookDrawn = 0;
  Double FNextDraw = 0, FNextLook = 0;
  Double FFrameLate = 0;
  // The frame drawn last used the decks' levels and colours (the background or the visualization).
  bool FUsesLevels = true;
  // It showed the time of day (the intermission's clock), which changes every minute.
  bool FDrawsClock = true;
};

}  // namespace zp
