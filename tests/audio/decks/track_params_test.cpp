// Typed params access, Boolean and number texts, saving, and concurrent set-and-save.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/decks/playback_track.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

TEST(TrackParams, GettersAndTexts) {
  TPlaybackTrack t;
  // The keys mix case on purpose: "Zoom" is read back below as "zoom", so lookup must ignore case.
  t.Params->LoadFromString(u"Zoom=2.5\nEmpty=\nflag=yes\n", false);
  EXPECT_FLOAT_EQ(t.GetParam(u"zoom", Single(1)), 2.5f);
  EXPECT_FLOAT_EQ(t.GetParam(u"absent", Single(0.25f)), 0.25f);
  // A key present with empty text is not the same as an absent one. The number getter raises
  // instead of using its default, and GetParamStr returns the empty text. The 14 characters
  // compared are just the exception class and its colon.
  EXPECT_EQ(test::MessageOf([&] { t.GetParam(u"Empty", Single(1)); }).substr(0, 14), u"EConvertError:");
  EXPECT_EQ(t.GetParamStr(u"Empty", u"d"), u"");
  EXPECT_EQ(t.GetParamStr(u"absent", u"d"), u"d");
  EXPECT_EQ(t.GetParamInt(u"absent", 7), 7);

  // Numbers count as true when nonzero, so "2.5" and "-1" are both true; the words match in any
  // case.
  struct {
    const char16_t* text;
    bool expected;
  } const bools[] = {{u"-1", true}, {u"1", true},      {u"2.5", true},   {u"TRUE", true},
                     {u"0", false}, {u"false", false}, {u"False", false}};
  for (const auto& b : bools) {
    t.SetParam(u"b", UnicodeString(b.text), false);
    // The default is the opposite of the expected result, so falling back to it would fail the
    // check.
    EXPECT_EQ(t.GetParamBool(u"b", !b.expected), b.expected) << StringToUTF8(b.text);
  }
  // "yes" is neither a number nor true/false, and raises rather than giving the default.
  EXPECT_THROW(t.GetParamBool(u"flag", false), EConvertError);
  EXPECT_TRUE(t.GetParamBool(u"absent", true));

  t.SetParam(u"v", true, false);
  EXPECT_EQ(t.GetParamStr(u"v", u""), u"-1");
  // 0.1f has no exact binary form, yet its text must stay "0.1" without extra digits.
  for (const auto& [value, text] : std::vector<std::pair<Single, UnicodeString>>{
           {1.0f, u"1"}, {0.5f, u"0.5"}, {-3.25f, u"-3.25"}, {0.1f, u"0.1"}}) {
    t.SetParam(u"n", value, false);
    EXPECT_EQ(t.GetParamStr(u"n", u""), text);
  }
  t.SetCX(-4);
  EXPECT_EQ(t.GetCX(), -4);
  EXPECT_EQ(t.GetCY(), 0);
}

TEST(TrackParams, KeyCaseKeptAndSaves) {
  const fs::path root = test::MakeTempDir("params");
  TPlaybackTrack t;
  t.MediaPathBase = test::PathText(root);
  t.ParamsFileName = u"song.mp4.params";
  const fs::path paramsFile = root / "vmq_metadata/song.mp4.params";
  test::WriteFileBytes(paramsFile, "Zoom=1\n");
  t.Params->LoadFromFile(test::PathText(paramsFile));
  t.SetParam(u"zoom", Single(3), true);  // binds the file name and saves, keeping "Zoom"
  EXPECT_EQ(test::ReadFileBytes(paramsFile), "Zoom=3\n");

  // A list that has not changed leaves the params file byte-identical while the script is rewritten.
  test::WriteFileBytes(paramsFile, "Zoom=3\n# hand edit\n");
  // Taken after the hand edit, so an equal time later shows that the file was not written at all.
  // The added line is not in the loaded list, and writing the list out would lose it.
  const auto before = fs::last_write_time(paramsFile);
  t.ScriptLines = {u"line one", u"ä"};
  t.SaveToFile();
  EXPECT_EQ(test::ReadFileBytes(paramsFile), "Zoom=3\n# hand edit\n");
  EXPECT_EQ(fs::last_write_time(paramsFile), before);
  EXPECT_EQ(test::ReadFileBytes(root / "vmq_metadata/song.mp4.txt"), "line one\nä\n");

  // A new track's first SetParam creates its params file.
  TPlaybackTrack fresh;
  fresh.MediaPathBase = test::PathText(root);
  fresh.ParamsFileName = u"new.mp4.params";
  fresh.SetParam(u"Out", Single(200), true);
  EXPECT_EQ(test::ReadFileBytes(root / "vmq_metadata/new.mp4.params"), "Out=200\n");
}

TEST(TrackParams, ConcurrentSetAndSaveNeverTear) {
  const fs::path root = test::MakeTempDir("race");
  TPlaybackTrack t;
  t.MediaPathBase = test::PathText(root);
  t.ParamsFileName = u"race.mp4.params";
  t.SetParam(u"keep", u"yes", true);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    // The modulus limits the list to 50 such keys while their values keep changing, so saves
    // overlap with real modifications.
    for (int i = 0; !stop.load(); ++i)
      t.SetParam(u"k" + IntToStr(i % 50), Single(static_cast<float>(i)), false);
  });
  for (int i = 0; i < 40; ++i) {
    t.SetParam(u"keep", u"yes", false);
    t.SaveToFile();
    const std::string text = test::ReadFileBytes(root / "vmq_metadata/race.mp4.params");
    // A file caught half written could lack this entry or the final line break.
    ASSERT_NE(text.find("keep=yes\n"), std::string::npos);
    ASSERT_EQ(text.back(), '\n');
  }
  // The setter loops until it sees this flag, so it must be set before the join.
  stop = true;
  setter.join();
}

}  // namespace
}  // namespace zp
