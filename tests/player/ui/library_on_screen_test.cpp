// The Library tab on a real X server (CTest runs it under xvfb-run with the label "xvfb"): three books
// against a fake station; the unplugged USB drive's folder line is drawn in 0xFF7A5C, the up-to-date
// card's push line in 0x6BCB77, and the selected card is filled in the selection colour with its
// accent outline. Elsewhere the suite skips.
#include <gtest/gtest.h>

#include "foundation/base/tick_count.h"
#include "gui/controls/theme.h"
#include "gui/lcl/application.h"
#include "gui/lcl/forms.h"
#include "gui/text/freetype_font.h"
#include "player/ui/library_panel.h"
#include "support/test_env.h"

// Xlib's macros (None, Bool, Status) come after every other header.
#include "support/x_screen.h"

namespace zp::test {
namespace {

TEST(LibraryOnScreen, ThreeBooksWithTheWarningTheUpToDateLineAndTheSelectedCard) {
  if (!OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
  ZDSetVideoDriver("x11");
  ASSERT_TRUE(ZDVideoStart());
  if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);

  TStationBook house;
  house.BookID = 11;
  house.Name = u"House songs";
  house.SourceID = 0;
  house.Folder = u"/srv/karaoke/";
  house.FolderOnline = true;
  house.Files = 240;
  house.Songs = 236;
  house.Waiting = 0;
  TStationBook usb;
  usb.BookID = 12;
  usb.Name = u"Party drive";
  usb.SourceID = 4;
  usb.Folder = u"/media/dj/PARTY/";
  usb.Removable = true;
  usb.FolderOnline = false;
  usb.Files = 80;
  usb.Songs = 80;
  TStationBook cloud;
  cloud.BookID = 13;
  cloud.Name = u"Duets";
  cloud.SourceID = -1;
  cloud.Songs = 52;
  cloud.Waiting = 4;

  // The system font, as the program draws with it (arrows, the ellipsis and the middle dot included).
  const TClass* fontClass = TZDFontCache::DefaultFontClass;
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
  auto* form = lcl::CreateForm<lcl::TForm>();
  form->SetBounds(0, 0, 1200, 800);
  auto* panel = NewControl<TLibraryPanel>(form->Root());
  panel->RunWork = [](std::function<void()> work, std::function<void()> finish) {
    work();
    finish();
  };
  TLibraryTabCalls& c = panel->Calls;
  c.Books = [&] { return std::vector<TStationBook>{house, usb, cloud}; };
  c.CountPlaces = [](const std::vector<LongInt>& ids, std::vector<LongInt>& counts) {
    for (LongInt id : ids) counts.push_back(id == 0 ? 240 : 80);
  };
  c.SourcesVersion = [] { return LongInt(1); };
  c.AddListener = [](const TStationListener&) {};
  c.RemoveListener = [](const TStationListener&) {};
  c.SignedInAs = [](Int64) { return false; };
  panel->Setup(nullptr, nullptr, nullptr, nullptr, nullptr);
  panel->SetBounds(0, 0, 1200, 800);
  panel->SetCloudStatus(u"Cloud sync: up to date", u"Checked 3 books", u"", -1, -1);
  form->Show();
  form->SetLeftTop(40, 30);
  panel->Shown();
  ASSERT_EQ(panel->Books.size(), 3u);
  ASSERT_EQ(panel->BookList->GetItemIndex(), 0);

  TZDTheme* theme = panel->BookList->GetTheme();
  ASSERT_NE(theme, nullptr);
  const TZDColor sel = theme->Colors[ztcSelection], input = theme->Colors[ztcInput];
  const TZDColor accent = theme->Colors[ztcAccent] & 0xFFFFFF;
  // The selection colour as laid over the list's input colour by its alpha.
  const double alpha = double(sel >> 24) / 255.0;
  auto mix = [&](int shift) {
    return long(double(input >> shift & 0xFF) * (1 - alpha) + double(sel >> shift & 0xFF) * alpha + 0.5);
  };
  const unsigned long selected = (mix(16) << 16) | (mix(8) << 8) | mix(0);
  // Card r's top-left on the form: the list's row rectangle inset by 3 and 4.
  auto card = [&](LongInt r) {
    const TZDRect row = panel->BookList->ItemRect(r);
    const TZDPoint o = panel->BookList->LocalToAbsolute(row.Left + 3, row.Top + 4);
    return TPoint{int(o.X), int(o.Y)};
  };
  auto near = [](unsigned long p, unsigned long want, long d) {
    for (int s : {0, 8, 16}) {
      const long a = long(p >> s & 0xFF), b = long(want >> s & 0xFF);
      if (a - b > d || b - a > d) return false;
    }
    return true;
  };
  auto count = [&](int x, int y, int w, int h, const std::function<bool(unsigned long)>& match) {
    const TPoint origin = form->ScreenOrigin();
    XImage* image = XGetImage(display, DefaultRootWindow(display), origin.X + x, origin.Y + y, unsigned(w),
                              unsigned(h), AllPlanes, ZPixmap);
    if (!image) return LongInt(0);
    LongInt n = 0;
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx)
        if (match(XGetPixel(image, xx, yy) & 0xFFFFFF)) ++n;
    XDestroyImage(image);
    return n;
  };
  const TPoint c0 = card(0), c1 = card(1);
  LongInt warn = 0, green = 0, fill = 0, outline = 0;
  const Int64 start = GetTicker();
  while ((warn == 0 || green == 0 || fill < 100 || outline < 100) && GetTicker() - start < 30000) {
    lcl::Application().HandleMessage(10);
    form->PresentNow();
    XSync(display, False);
    // The USB card's folder line (text column from 96, top + 36 to + 56).
    // The text is anti-aliased: pixels near the colour.
    warn = count(c1.X + 96, c1.Y + 36, 500, 20, [&](unsigned long p) { return near(p, 0xFF7A5C, 24); });
    // The house card's push line (from 96 + 84, top + 62 to + 84).
    green = count(c0.X + 180, c0.Y + 62, 500, 22, [&](unsigned long p) { return near(p, 0x6BCB77, 24); });
    // Below its pull line, the selected card's own fill; along its top edge, the accent outline.
    fill = count(c0.X + 300, c0.Y + 111, 300, 2, [&](unsigned long p) { return near(p, selected, 2); });
    outline = count(c0.X + 300, c0.Y - 1, 300, 2, [&](unsigned long p) { return near(p, accent, 24); });
  }
  if (const char* shotFile = ScreenshotFile()) {
    const TPoint origin = form->ScreenOrigin();
    if (XImage* whole = XGetImage(display, DefaultRootWindow(display), origin.X, origin.Y, 1200, 800,
                                  AllPlanes, ZPixmap)) {
      SaveScreenPixels(whole, 1200, 800, shotFile);
      XDestroyImage(whole);
    }
  }
  EXPECT_GT(warn, 20);
  EXPECT_GT(green, 20);
  EXPECT_GE(fill, 100);
  EXPECT_GE(outline, 100);
  // The other cards are not warned about, nor green, where they should not be.
  EXPECT_EQ(count(c0.X + 96, c0.Y + 36, 500, 20, [&](unsigned long p) { return near(p, 0xFF7A5C, 24); }), 0);
  EXPECT_EQ(count(c1.X + 180, c1.Y + 62, 500, 22, [&](unsigned long p) { return near(p, 0x6BCB77, 24); }), 0);
  form->Free();
  TZDFontCache::DefaultFontClass = fontClass;
  lcl::Application().ResetTerminated();
  lcl::Application().SetMainForm(nullptr);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace zp::test
