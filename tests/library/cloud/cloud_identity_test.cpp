// The music-video identity checks: the repair of doubly decoded names, flattened names, the identity of
// a metadata file and the availability texts.
#include "library/cloud/cloud_identity.h"

#include <gtest/gtest.h>

#include "cloud_test_util.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/name_value_list.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_routines.h"
#include "support/fake_cloud_source.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::FakeCloudSource;
using test::MessageOf;

TEST(CloudIdentity, UndoubleUTF8RepairsOnlyTextThatIsUTF8ReadAsSingleBytes) {
  const struct {
    const char* what;
    UnicodeString in, out;
  } cases[] = {
      {"the two bytes of e-acute read as Latin-1", u"Caf\u00C3\u00A9", u"Caf\u00E9"},
      {"a Windows-1252 character among the bytes (U+2019 from E2 80 99)", u"\u00E2\u20AC\u2122", u"\u2019"},
      {"plain ASCII", u"Song.mp4", u"Song.mp4"},
      {"e-acute itself (one byte, no sequence)", u"Caf\u00E9", u"Caf\u00E9"},
      {"a unit neither below 256 nor in Windows-1252", u"\u00C3\u00A9\u4E2D", u"\u00C3\u00A9\u4E2D"},
      {"a lead byte without its continuation", u"\u00C3A", u"\u00C3A"},
      {"a sequence cut short at the end", u"ab\u00E2\u20AC", u"ab\u00E2\u20AC"},
  };
  for (const auto& c : cases) EXPECT_EQ(UndoubleUTF8(c.in), c.out) << c.what;
}

TEST(CloudIdentity, CloudNameFlattenedTable) {
  const struct {
    UnicodeString flat, name;
    bool result;
  } cases[] = {
      {u"Cafe", u"Caf\u00E9", true},       {u"Cafe", u"Cafe", false},  // no non-ASCII character met
      {u"Caf", u"Caf\u00E9", false},       {u"CAFX", u"caf\u00E9", true},  {u"Cafe!", u"Caf\u00E9", false},
      {u"Caf\u00E9", u"Caf\u00E9", false},  // a non-ASCII character in the flat text
      {u"aXb", u"a\U0001F600b", true},      // a character outside the BMP is one character
      {u"aXXb", u"a\U0001F600b", false},   {u"Cofe", u"Caf\u00E9", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CloudNameFlattened(c.flat, c.name), c.result)
        << StringToUTF8(c.flat) << " / " << StringToUTF8(c.name);
}

TEST(CloudIdentity, AMetadataFileMustNameItsOwnTrack) {
  const struct {
    UnicodeString declared;
    bool passes;
  } cases[] = {
      {u"", true},
      {u"Song.mkv", true},
      {u"Song.mkv.mp4", true},
      {u"SONG.MKV.MP3", true},
      {u"C:\\Music\\Song.mkv", true},
      {u"Other.mkv", false},
      {u"Song.mkv.ogg", false},
  };
  for (const auto& c : cases) {
    auto params = NVPStr(c.declared.empty() ? UnicodeString(u"Title=x") : u"FileName=" + c.declared);
    const UnicodeString message =
        MessageOf([&] { CheckVideoMetadataIdentity(params->o(), u"Song.mkv.params"); });
    EXPECT_EQ(message,
              c.passes ? UnicodeString(u"<no exception>")
                       : u"ECloudLibrary: Cloud metadata names a different track: Song.mkv.params declares " +
                             CloudLeaf(c.declared))
        << StringToUTF8(c.declared);
  }
  // A file name whose accents were flattened, and a doubly decoded declared name, are the same track.
  auto flat = NVPStr(u"FileName=Beyonc\u00E9.mp4");
  EXPECT_EQ(MessageOf([&] { CheckVideoMetadataIdentity(flat->o(), u"Beyonce.params"); }), u"<no exception>");
  auto doubled = NVPStr(u"FileName=Beyonc\u00C3\u00A9.mp3");
  EXPECT_EQ(MessageOf([&] { CheckVideoMetadataIdentity(doubled->o(), u"Beyonc\u00E9.params"); }),
            u"<no exception>");
}

TEST(CloudIdentity, AvailabilityTexts) {
  const auto root = test::MakeTempDir("availability");
  FakeCloudSource source;
  TCloudLibraryCache cache(test::PathText(root), 7, &source);
  Int64 next = 1;
  auto file = [&](Int64 whid, const UnicodeString& name) {
    source.AddFile(test::CloudEntry(next++, whid, "bytes", name), "bytes");
  };
  const UnicodeString meta = test::PathText(root / "m.params");
  auto write = [&](const UnicodeString& text) { CloudAtomicText(meta, text); };
  // Each case: the endings of the files its library holds ("" the main source), then the expected text;
  // each case has a library and a track name of its own (the fake finds names in every library).
  const struct {
    std::vector<UnicodeString> files;
    UnicodeString expected;
  } cases[] = {
      {{u".mp4", u".mp3"}, u"Cloud ready"},
      {{u"", u".mp3"}, u"Cloud conversion needed: video"},
      {{u".mp4"}, u"Cloud conversion needed: audio"},
      {{}, u"Cloud unavailable: missing video and audio; main source unavailable"},
  };
  Int64 whid = 4;
  for (const auto& c : cases) {
    ++whid;
    const UnicodeString stem = u"Song" + IntToStr(whid) + u".mkv";
    for (const auto& f : c.files) file(whid, stem + f);
    write(u"CloudWHID=" + IntToStr(whid) + u"\nCloudUserID=7\nCloudOriginalName=" + stem +
          u".params\nFileName=" + stem + u"\n");
    EXPECT_EQ(cache.CheckVideoAvailability(meta), c.expected) << StringToUTF8(stem);
  }
  write(u"CloudWHID=4\nCloudUserID=7\nCloudMetadataPending=true\n");
  EXPECT_EQ(cache.CheckVideoAvailability(meta), u"Cloud unknown: metadata unavailable");
  write(u"CloudWHID=4\nCloudUserID=7\n");
  EXPECT_EQ(cache.CheckVideoAvailability(meta), u"Cloud unknown: metadata incomplete");
  write(u"CloudWHID=4\nCloudUserID=8\nCloudOriginalName=Song.mkv.params\n");
  EXPECT_EQ(MessageOf([&] { cache.CheckVideoAvailability(meta); }),
            u"ECloudLibrary: Cloud metadata identity mismatch");
  write(u"CloudWHID=4\nCloudUserID=7\nCloudOriginalName=Song.mkv.params\nFileName=Other.mkv\n");
  EXPECT_EQ(MessageOf([&] { cache.CheckVideoAvailability(meta); }),
            u"ECloudLibrary: Cloud metadata names a different track: Song.mkv.params declares Other.mkv");
  // A candidate from a library the user may not read.
  file(99, u"Foreign.mp4");
  write(u"CloudWHID=4\nCloudUserID=7\nCloudOriginalName=Foreign.params\n");
  EXPECT_EQ(MessageOf([&] { cache.CheckVideoAvailability(meta); }),
            u"ECloudLibrary: Cloud availability crossed library boundary");
}

}  // namespace
}  // namespace zp
