/*
 * Checks how a grid button stores itself in a pair of files, one for its scripts and one for its
 * parameters, and how a host panel takes over a frame. The storage tests write with one button and
 * read with a fresh one, so a value can only arrive through the files. The panel test looks at
 * both sides of the takeover: what changes on the frame and what has to stay as it was on the
 * host.
 */
#include "gui/extra_controls/button_grid.h"

#include <gtest/gtest.h>

#include "foundation/base/exceptions.h"
#include "graphics/color_blending.h"
#include "support/test_env.h"

namespace zp {
namespace {

TEST(ButtonGrid, SaveAndLoadRoundTrip) {
  const auto dir = test::MakeTempDir("grid");
  const UnicodeString base = test::PathText(dir / "b1.btn");
  TOwned<TButtonGridButton> a(New<TButtonGridButton>());
  a->SetCaption(u"Go \u00e9");
  a->SetRequestedBackgroundColor(RGBToColor(10, 20, 30));
  a->SetForeColor(RGBToColor(200, 100, 50));
  a->Script()->SetText(u"play 1\nfade\n");
  a->ReleaseScript()->SetText(u"stop\n");
  a->SaveToFile(base);
  // Both scripts share one file: the main text, a line break, the marker line, then the release
  // text. As the main text already ends in a line break, a blank line appears before the marker,
  // and loading has to drop it again.
  EXPECT_EQ(test::ReadFileBytes(dir / "b1.script"), "play 1\nfade\n\n--momentary_release_script--\nstop\n");
  const std::string params = test::ReadFileBytes(dir / "b1.params");
  // The colour is stored as the decimal value of the colour number.
  EXPECT_NE(params.find("BackgroundColor=" + std::to_string(LongInt(RGBToColor(10, 20, 30)))),
            std::string::npos)
      << params;

  TOwned<TButtonGridButton> b(New<TButtonGridButton>());
  b->LoadFromFile(base);
  EXPECT_EQ(b->GetCaption(), u"Go \u00e9");
  EXPECT_EQ(b->RequestedBackgroundColor(), RGBToColor(10, 20, 30));
  EXPECT_EQ(b->BackColor(), RGBToColor(10, 20, 30));
  EXPECT_EQ(b->FontColor, RGBToColor(200, 100, 50));
  // No hover colour was set on the first button; this one follows from the loaded background,
  // blended half way to white.
  EXPECT_EQ(b->HoverColor(), ColorBlend(RGBToColor(10, 20, 30), TColor(0xFFFFFF), 0.5f));
  EXPECT_EQ(b->Script()->GetText(), a->Script()->GetText());
  EXPECT_EQ(b->ReleaseScript()->GetText(), u"stop\n");

  // An empty file name saves to the name of the last load.
  b->SetCaption(u"Again");
  b->SaveToFile(u"");
  TOwned<TButtonGridButton> c(New<TButtonGridButton>());
  c->LoadFromFile(base);
  EXPECT_EQ(c->GetCaption(), u"Again");
  // A second save and load must not let the script grow by the line break written before the
  // marker.
  EXPECT_EQ(c->Script()->GetText(), a->Script()->GetText());
}

TEST(ButtonGrid, DefaultsAndMissingFiles) {
  const auto dir = test::MakeTempDir("grid");
  test::WriteFileBytes(dir / "plain.script", "a\nb\n");
  test::WriteFileBytes(dir / "plain.params", "Caption=X\n");
  TOwned<TButtonGridButton> b(New<TButtonGridButton>());
  // The extension is replaced: plain.txt does not exist, yet plain.script and plain.params are
  // found.
  b->LoadFromFile(test::PathText(dir / "plain.txt"));
  EXPECT_EQ(b->Script()->GetText(), u"a\nb\n") << "without the marker the whole text is the script";
  EXPECT_EQ(b->ReleaseScript()->GetCount(), 0);
  EXPECT_EQ(b->RequestedBackgroundColor(), clBtnFace);
  EXPECT_EQ(b->FontColor, 0u);
  // The button face is a system colour and has to be resolved to real channels before it can be
  // blended.
  EXPECT_EQ(b->HoverColor(), ColorBlend(ZDResolveColor(clBtnFace), TColor(0xFFFFFF), 0.5f));
  // A missing file fails the load in the caller; the caption and colours stay.
  EXPECT_THROW(b->LoadFromFile(test::PathText(dir / "missing.txt")), Exception);
  EXPECT_EQ(b->GetCaption(), u"X");
  EXPECT_EQ(b->RequestedBackgroundColor(), clBtnFace);
}

TEST(ButtonGrid, TakeFrameKeepsThePanelsPlace) {
  TOwned<TZDPanel> form(New<TZDPanel>());
  form->SetBounds(0, 0, 800, 600);
  TFrameHostPanel* host = NewControl<TFrameHostPanel>(form.get());
  host->SetBounds(5, 6, 300, 200);
  host->SetAnchors(TZDAnchors{zaLeft, zaTop, zaRight});
  TZDPanel* frame = New<TZDPanel>();
  frame->SetBounds(0, 0, 120, 80);
  host->TakeFrame(frame);
  EXPECT_EQ(frame->Parent, host);
  EXPECT_EQ(frame->Align, zalClient);
  EXPECT_EQ(host->Left, 5);
  EXPECT_EQ(host->Top, 6);
  EXPECT_EQ(host->Width, 300);
  EXPECT_EQ(host->Height, 200);
  // Only the frame is aligned to fill its parent. If the host took that alignment as well, it
  // would spread over the 800 x 600 form and lose its own bounds.
  EXPECT_EQ(host->Align, zalNone);
  EXPECT_TRUE(host->Anchors == (TZDAnchors{zaLeft, zaTop, zaRight}));

  TZDPanel* second = New<TZDPanel>();
  TFrameHostPanel* host2 = NewControl<TFrameHostPanel>(form.get());
  host2->SetBounds(0, 0, 90, 40);
  host2->TakeFrame2(second);
  EXPECT_EQ(second->Parent, host2);
  EXPECT_EQ(second->Align, zalClient);
  // Here the frame itself ends up tied to all four sides, so it follows the host in both
  // directions.
  EXPECT_TRUE(second->Anchors == (TZDAnchors{zaLeft, zaTop, zaRight, zaBottom}));
}

}  // namespace
}  // namespace zp
