// The splash window shown while the player starts (a picture, the title with the build date, the
// current step and a thin progress bar) and, in About mode, the About box. The splash is painted and
// presented on demand and window events are pumped briefly after each change, so it appears while
// start-up code keeps the GUI thread busy. Its picture is decoded on a thread started with the units.
#pragma once
#include <memory>
#include <vector>

#include "gui/controls/surface.h"
#include "gui/lcl/forms.h"

namespace zp {

class TSplashScreen;

// A 32-bit picture: pixels of 4 bytes in the order blue, green, red, alpha (0xAARRGGBB words on this
// little-endian machine), rows from top to bottom.
struct TSplashPicture {
  LongInt Width = 0, Height = 0;
  std::vector<LongWord> Pixels;
};

// The splash picture: the resources folder's "splash.png", else the executable's folder +
// "../../../splash.png", else the executable's folder + "splash.png" (also when none exists).
UnicodeString SplashFile();
// The picture of a PNG file; nullptr when the file is missing or cannot be decoded.
std::unique_ptr<TSplashPicture> DecodeSplash(const UnicodeString& path);
// The box-filter average of source at width x height (each destination pixel averages its source box,
// alpha like the colours, truncating).
TSplashPicture Downscale(const TSplashPicture& source, LongInt width, LongInt height);
// The picture for a client area at a backing scale (0 or less counts as 1): downscaled to the pixel size
// when that is below 98 % of the picture's width, else the picture itself.
std::unique_ptr<TSplashPicture> FitSplashPicture(std::unique_ptr<TSplashPicture> pic, LongInt clientWidth,
                                                 LongInt clientHeight, double scale);
// Pumps the window events of the window system for up to about 300 ms (4 ms per wait); input stays
// queued. With waitVisible it returns once the splash's window has been exposed, else as soon as nothing
// is pending.
void PumpDisplay(TSplashScreen* splash, bool waitVisible);

class TSplashView;

// What the splash and the About box show.
struct TSplashState {
  std::unique_ptr<TSplashPicture> Picture;
  UnicodeString TitleLine, StepText = u"Starting";
  Single Fraction = 0;
  Int64 StartTick = 0;
  bool AboutMode = false;
  std::vector<UnicodeString> ExtraLines;
  bool MousePressed = false;
  bool Exposed = false;
};

// The splash: a plain window of the window system painted by the toolkit's software renderer, so that
// it shows before (and without) the OpenGL context the forms need.
class TSplashScreen : public TBetterObject {
  ZP_CLASS(TSplashScreen, TBetterObject)
 public:
  // Makes the window (hidden) and its drawing surface; raises when the window cannot be made.
  static TSplashScreen* Create();
  void BeginDetach() override;
  void LoadImage();
  void Show();
  void Hide();
  // Renders the surface into the window and pumps the window events briefly.
  void PaintNow(bool waitVisible);
  // A window event for this window (the pump hands them over).
  void HandleWindowEvent(const void* sdlEvent);

  const UnicodeString& TitleLine() const { return FState.TitleLine; }
  const UnicodeString& StepText() const { return FState.StepText; }
  Single Fraction() const { return FState.Fraction; }
  Int64 StartTick() const { return FState.StartTick; }
  const TSplashPicture* Picture() const { return FState.Picture.get(); }
  bool Exposed() const { return FState.Exposed; }
  LongWord WindowID() const;
  TPoint ScreenOrigin() const;
  void* Window() const { return FWindow; }

 private:
  friend void SplashStep(const UnicodeString&, Single);
  TSplashState FState;
  void* FWindow = nullptr;
  TZDSurface* FSurface = nullptr;
  TSplashView* FView = nullptr;
};

// The About box: a form (it takes keys and clicks and closes when it loses the focus).
class TSplashForm : public lcl::TForm {
  ZP_CLASS(TSplashForm, lcl::TForm)
 public:
  static TSplashForm* CreateSplash(bool about);
  void BeginDetach() override;
  bool HandleEvent(const void* sdlEvent) override;
  void LoadImage();

  const UnicodeString& TitleLine() const { return FState.TitleLine; }
  bool AboutMode() const { return FState.AboutMode; }
  const std::vector<UnicodeString>& ExtraLines() const { return FState.ExtraLines; }
  const TSplashPicture* Picture() const { return FState.Picture.get(); }
  // The control that paints the window and takes its keys and clicks.
  TZDControl* View() const;

 private:
  friend void AboutShow(const std::vector<UnicodeString>&);
  void Input(bool close);
  TSplashState FState;
  TSplashView* FView = nullptr;
};

// Starts decoding SplashFile on a thread of its own (unit start-up); StopSplashDecoder waits for it
// and frees what it made, and frees the splash (unit end).
void StartSplashDecoder();
void StopSplashDecoder();

void SplashShow();
void SplashStep(const UnicodeString& text, Single fraction);
// Queues the splash's closing on the GUI loop and returns at once.
void SplashHide();
void AboutShow(const std::vector<UnicodeString>& lines);
TSplashScreen* GSplash();
TSplashForm* GAbout();

// The About box's build line and web address.
UnicodeString AboutBuildLine();
UnicodeString AboutWebAddress();

// The registered unit "Splash": starts the decoder at unit start-up and stops it at the end.
void RegisterUnit_Splash();

}  // namespace zp
