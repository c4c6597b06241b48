// Playback preparation on the stand-in back end with media made by ffmpeg: the deck hook fetching a
// cloud karaoke song over eight lanes, karaoke videos used or converted once, CD+G audio from WMA, zip
// archives extracted once, local music videos backed up, music-video metadata recovered, the missing
// sidecar memory and foreign metadata paths.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "audio/decks/deck_hooks.h"
#include "audio/decks/track_info.h"
#include "catalogue_cloud_fixture.h"
#include "library/catalogue/catalogue_cloud_tracks.h"
#include "library/catalogue/catalogue_media.h"
#include "library/catalogue/cloud_publish.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_routines.h"

namespace zp::test {
namespace {

// The first stream's codec type of a media file as ffprobe reads it ("" when it reads none).
std::string ProbedStreams(const UnicodeString& file) {
  TMediaRun run;
  run.App = u"/usr/bin/ffprobe";
  // ffprobe prints one line for each stream, so a file with picture and sound gives
  // "video\naudio\n" and a sound file "audio\n".
  run.Args = {u"-v", u"error", u"-show_entries", u"stream=codec_type", u"-of", u"csv=p=0", file};
  try {
    // A run that raises is turned into "", so a broken or absent file fails the caller's
    // comparison and does not end the test with an exception.
    RunMediaProgram(run);
  } catch (const std::exception&) {
    return "";
  }
  return StringToUTF8(run.Output);
}

// Tests make media in Media with ffmpeg, put its bytes into a library with Cloud, add the metadata
// with CloudMeta, and then prepare the path CloudMeta returned. What the preparation did is read
// back from the keys it wrote into the params file and from the files below Root().
class CloudPrepare : public CatalogueCloud {
 protected:
  void SetUp() override {
    CatalogueCloud::SetUp();
    Media = Dir / "media";
    fs::create_directories(Media);
  }
  UnicodeString Root() const { return CloudCacheRoot(); }
  // A cloud file of a media file made on the disk.
  Int64 Cloud(Int64 whid, const std::string& name, const fs::path& file) {
    return AddFile(whid, name, ReadFileBytes(file));
  }
  // A cloud metadata file (its text in the warehouse row and in its bytes) and its path in the cache.
  UnicodeString CloudMeta(Int64 whid, const std::string& name, const std::string& text) {
    const Int64 id = AddFile(whid, name, text, "ready", text);
    // Only the path is worked out here. The file itself is brought into the cache by the
    // preparation, which is why a test can delete it and prepare again.
    return TCloudLibraryCache(Root(), User, nullptr).MetadataPath(id);
  }
  fs::path Avi(const std::string& name) {
    RunFFmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10", "-f", "lavfi", "-i",
               "sine=duration=1", "-c:v", "mpeg4", "-c:a", "mp3", "-shortest", (Media / name).string()});
    return Media / name;
  }
  // The extension in the name selects the container and the codec is given apart from it, as in
  // "song.wma" with "wmav2".
  fs::path Audio(const std::string& name, const std::string& codec) {
    RunFFmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", codec, (Media / name).string()});
    return Media / name;
  }
  // An absent key reads as "", which tests use to show that nothing was written.
  std::string Key(const UnicodeString& params, const char16_t* key) {
    return test::Key(fs::path(StringToUTF8(params)), key);
  }
  // Each file waiting for upload has one file below the outbox folder.
  size_t Tickets() { return FilesBelow(fs::path(StringToUTF8(Root())) / "outbox").size(); }
  // Paths come back relative to the folder and in no fixed order, so callers that compare several
  // names sort them first. A folder that does not exist yet gives an empty list.
  static std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return out;
    // Stepping with an error code does not throw; on an error the iterator becomes the end
    // iterator and the walk stops with what it has found.
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec)) out.push_back(fs::relative(it->path(), folder).string());
    return out;
  }

  fs::path Media;
};

TEST_F(CloudPrepare, TheDeckHookFetchesACloudKaraokeSongOverEightLanesAndASecondPreparationReadsNothing) {
  // Has to be set before the preparation, which takes its number of lanes from it.
  APPut(u"cloud_download_connections", u"8");
  const Int64 lib = AddLibrary(User, "Karaoke");
  // Random luma at a high quality setting hardly compresses, which makes four seconds of video
  // large enough to be split over all the lanes.
  RunFFmpeg({"-f", "lavfi", "-i", "nullsrc=s=320x240:r=25:d=4,geq=random(1)*255:128:128", "-f", "lavfi", "-i",
             "sine=duration=4", "-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac", "-shortest",
             (Media / "big.mp4").string()});
  // Seven full blocks are 7340032 bytes, so a file larger than 7340033 needs an eighth block and
  // can give each lane one.
  ASSERT_GT(fs::file_size(Media / "big.mp4"), 7u * 1048576u + 1) << "at least eight 1 MiB blocks";
  // A prepared video carries the name in FileName plus ".mp4", so the one for song.mp4 is
  // song.mp4.mp4; the audio shares only the stem.
  Cloud(lib, "song.mp4.mp4", Media / "big.mp4");
  Cloud(lib, "song.mp3", Audio("tone.mp3", "libmp3lame"));
  const UnicodeString params = CloudMeta(lib, "song.mp4.params", "FileName=song.mp4\nTitle=Song\n");

  // The catalogue of the program serves the hooks.
  GDJCatalogue = MakeHolder(Cat);
  // The global holder now owns the catalogue, so Tarn gives up its claim to keep it from being
  // freed twice. For the same reason Cat is cleared together with the holder at the end.
  Tarn.release();
  InstallLibraryCloudHooks();
  TLogCapture finished(u"[CLOUD] download finished");
  // Called through the hook and not directly, so the installation is tested too. The flag is true
  // for karaoke and false for music videos and plain songs.
  GetDeckHooks().PrepareCachedTrack(params, true);

  // More than eight are allowed, as the metadata and the audio are fetched as well.
  EXPECT_GE(Count(fnSetSession), 8u) << "each of the eight lanes binds its own client";
  ASSERT_FALSE(finished.Lines().empty());
  EXPECT_TRUE(finished.Contains(u", 8 connections,")) << finished.Lines8()[0];
  const UnicodeString video = UTF8ToString(Key(params, u"CloudVideoFile"));
  const UnicodeString audio = UTF8ToString(Key(params, u"CloudAudioFile"));
  EXPECT_EQ(Key(params, u"CloudPrepared"), "true");
  EXPECT_EQ(Key(params, u"PlaybackCached"), "true");
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  ASSERT_EQ(video.rfind(Root() + u"/media/", 0), 0u) << StringToUTF8(video);
  ASSERT_EQ(audio.rfind(Root() + u"/media/", 0), 0u) << StringToUTF8(audio);
  // Equal bytes show that the blocks of the different lanes were put together in the right order.
  EXPECT_EQ(ReadFileBytes(StringToUTF8(video)), ReadFileBytes(Media / "big.mp4"));
  EXPECT_TRUE(fs::exists(StringToUTF8(video) + ".receipt"));
  EXPECT_TRUE(fs::exists(StringToUTF8(audio) + ".receipt"));
  EXPECT_EQ(ProbedStreams(video), "video\naudio\n");
  EXPECT_EQ(ProbedStreams(audio), "audio\n");

  // Forgets the first preparation's requests, so the count below covers the second one alone.
  Files->ClearRequests();
  GetDeckHooks().PrepareCachedTrack(params, true);
  EXPECT_EQ(Count(fnGetFileChunk), 0u) << "the prepared files are reused";
  EXPECT_EQ(UTF8ToString(Key(params, u"CloudVideoFile")), video);
  // The preparation queued a walk of the cached uploads, which reads the catalogue: it ends first.
  ASSERT_TRUE(WaitUntil([] { return CloudUploadRetryIdle(); }));
  GDJCatalogue = nullptr;
  Cat = nullptr;
}

// A playlist line may name a media file instead of its params file: the setlist's probe of it (the
// library's hook, as the program installs it) fails with the reason, and the media file keeps its bytes.
TEST_F(CloudPrepare, AProbeOfAMediaFileInsteadOfItsParamsFileFailsAndLeavesTheFileAsItWas) {
  const fs::path mp3 = Audio("Song.mp3", "libmp3lame");
  const std::string bytes = ReadFileBytes(mp3);
  GDJCatalogue = MakeHolder(Cat);
  Tarn.release();
  InstallLibraryCloudHooks();
  // Both kinds of track are probed, since the flag could lead to different handling of the same
  // file.
  for (const bool karaoke : {false, true}) {
    TOwned<Tcmd_GetTrackInfo> probe(New<Tcmd_GetTrackInfo>());
    probe->MediaPathBase = PathText(Media);
    probe->SetFileName(PathText(mp3));
    probe->Karaoke = karaoke;
    probe->Start();
    // The command fails while it runs, and WaitFor raises that failure here, wrapped in an
    // ECommandException that keeps the original reason.
    EXPECT_EQ(MessageOf([&] { probe->WaitFor(-1); }),
              u"ECommandException: Tcmd_GetTrackInfo encountered an exception: Not a params file: " +
                  PathText(mp3));
    EXPECT_FALSE(probe->Success.load());
    EXPECT_EQ(ReadFileBytes(mp3), bytes);
  }
  EXPECT_EQ(FilesBelow(Media), std::vector<std::string>{"Song.mp3"}) << "no file is made beside it";
  ASSERT_TRUE(WaitUntil([] { return CloudUploadRetryIdle(); }));
  GDJCatalogue = nullptr;
  Cat = nullptr;
}

TEST_F(CloudPrepare, AKaraokeVideoUsesACloudPreparedMp4OrIsConvertedOnceAndUploaded) {
  const Int64 lib = AddLibrary(User, "Karaoke");
  const fs::path avi = Avi("song.avi");
  Cloud(lib, "song.avi", avi);
  Cloud(lib, "song.mp3", Audio("tone.mp3", "libmp3lame"));
  const UnicodeString params = CloudMeta(lib, "song.avi.params", "FileName=song.avi\n");

  // Only the AVI: converted into the derived folder and queued for upload.
  PrepareCachedTrack(Cat, params, true);
  const UnicodeString video = UTF8ToString(Key(params, u"CloudVideoFile"));
  // The folder is named after the MD5 of the source's bytes, so unchanged content finds its
  // earlier conversion again; the file is the source's name plus ".mp4".
  EXPECT_EQ(video, Root() + u"/derived/" + MD5File(PathText(avi)) + u"/song.avi.mp4");
  EXPECT_EQ(ProbedStreams(video).substr(0, 5), "video");
  // Only the converted video is queued, because the AVI and the MP3 came from the cloud.
  EXPECT_EQ(Tickets(), 1u);
  // A second conversion would write the file again and change this time.
  const auto made = fs::last_write_time(StringToUTF8(video));
  PrepareCachedTrack(Cat, params, true);
  EXPECT_EQ(fs::last_write_time(StringToUTF8(video)), made) << "converted once";

  // A library that holds song.avi.mp4 with an MP3: both are used as they are.
  const Int64 ready = AddLibrary(User, "Ready");
  const fs::path mp4 = MakeMp4(Media / "prepared.mp4");
  Cloud(ready, "song.avi.mp4", mp4);
  // The MP3 made for the first library is used again here.
  Cloud(ready, "song.mp3", Media / "tone.mp3");
  const UnicodeString direct = CloudMeta(ready, "song.avi.params", "FileName=song.avi\n");
  PrepareCachedTrack(Cat, direct, true);
  EXPECT_EQ(ReadFileBytes(Key(direct, u"CloudVideoFile")), ReadFileBytes(mp4));
  // The path lies below media and not below derived, so the video was downloaded and not
  // converted.
  EXPECT_EQ(UTF8ToString(Key(direct, u"CloudVideoFile")).rfind(Root() + u"/media/", 0), 0u);
}

TEST_F(CloudPrepare, CdgAudioComesFromAWmaConvertedToMp3OrThePreparationFails) {
  const Int64 lib = AddLibrary(User, "Karaoke");
  Cloud(lib, "song.cdg", MakeCdg(Media / "song.cdg", 3));
  const UnicodeString params = CloudMeta(lib, "song.cdg.params", "FileName=song.cdg\n");
  // Atomic because the callback may run on another thread.
  std::atomic<int> retries{0};
  SetCachedUploadRetry([&] { ++retries; });
  // The callback holds a reference to retries. This guard is declared after it and so destroyed
  // before it, which removes the callback while the counter still exists, even when the test
  // leaves early.
  struct TUnset {
    ~TUnset() { SetCachedUploadRetry({}); }
  } unset;
  // The library holds only the CD+G file, so there is neither song.mp3 nor a sound file to make it
  // from.
  EXPECT_EQ(MessageOf([&] { PrepareCachedTrack(Cat, params, true); }),
            u"ECloudLibrary: Required prepared cloud audio not ready: song.mp3");
  EXPECT_EQ(retries.load(), 1) << "a failed preparation still asks for the retry of cached uploads";
  EXPECT_EQ(Key(params, u"CloudPrepared"), "") << "a failed preparation leaves the params unchanged";

  // Added after the failure, so the next preparation must look at the library again and not
  // remember that the audio was missing.
  Cloud(lib, "song.wma", Audio("song.wma", "wmav2"));
  PrepareCachedTrack(Cat, params, true);
  const UnicodeString audio = UTF8ToString(Key(params, u"CloudAudioFile"));
  EXPECT_EQ(audio.rfind(Root() + u"/derived/", 0), 0u);
  // The converted file takes the song's stem, song.mp3 and not song.wma.mp3.
  EXPECT_EQ(CloudNameOf(audio), u"song.mp3");
  EXPECT_EQ(ProbedStreams(audio), "audio\n");
  // The CD+G file itself serves as the video, without conversion.
  EXPECT_EQ(ReadFileBytes(Key(params, u"CloudVideoFile")), ReadFileBytes(Media / "song.cdg"));
  // One request for each preparation, the failed one and the successful one.
  EXPECT_EQ(retries.load(), 2);
}

TEST_F(CloudPrepare, KaraokeInsideAZipIsExtractedOnce) {
  const Int64 lib = AddLibrary(User, "Karaoke");
  MakeCdg(Media / "song.cdg", 4);
  Audio("song.mp3", "libmp3lame");
  MakeZip(Media / "disc.zip",
          {{"song.cdg", ReadFileBytes(Media / "song.cdg")}, {"song.mp3", ReadFileBytes(Media / "song.mp3")}});
  Cloud(lib, "disc.zip", Media / "disc.zip");
  // The params lead to the media in steps: ArcFile names this .parc file, its FileName names the
  // zip, and the params' FileName names the entry inside. Each step has a checksum, the zip's here
  // and the entry's in the params.
  const std::string parc =
      "FileName=disc.zip\nMD5=" + StringToUTF8(MD5File(PathText(Media / "disc.zip"))) + "\n";
  AddFile(lib, "disc.zip.parc", parc, "ready", parc);
  const UnicodeString params = CloudMeta(lib, "song.cdg.params",
                                         "FileName=song.cdg\nArcFile=disc.zip.parc\nFileChecksum_song.cdg=" +
                                             StringToUTF8(MD5File(PathText(Media / "song.cdg"))) + "\n");
  PrepareCachedTrack(Cat, params, true);
  const fs::path video = Key(params, u"CloudVideoFile");
  const fs::path audio = Key(params, u"CloudAudioFile");
  EXPECT_EQ(video.filename(), "song.cdg");
  EXPECT_EQ(audio.filename(), "song.mp3");
  // The params name only song.cdg, yet the MP3 with the same stem has to come out of the archive
  // into the same folder.
  EXPECT_EQ(video.parent_path(), audio.parent_path());
  EXPECT_TRUE(fs::exists(video.parent_path() / ".complete"));
  // Set five hours back, so that another extraction would show as a clearly newer time however
  // coarse the file system's clock is.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(5);
  fs::last_write_time(video, old);
  // Without its prepared keys the track is resolved again: the complete folder is reused.
  fs::remove(StringToUTF8(params));
  PrepareCachedTrack(Cat, params, true);
  EXPECT_EQ(fs::path(Key(params, u"CloudVideoFile")), video);
  EXPECT_EQ(fs::last_write_time(video), old) << "nothing is extracted again";
}

TEST_F(CloudPrepare, ALocalMusicVideoIsPreparedWithItsOwnMediaAndEachFileIsQueuedForUpload) {
  const fs::path folder = Dir / "Videos";
  fs::create_directories(folder);
  RunFFmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10", "-f", "lavfi", "-i",
             "sine=duration=1", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", (folder / "Clip.mkv").string()});
  const UnicodeString params = PathText(folder / "Clip.mkv.params");
  // Local params lie beside their media and hold its full path in FileName, where the cloud ones
  // hold a bare name.
  CloudAtomicText(params, u"FileName=" + PathText(folder / "Clip.mkv") + u"\nTitle=Clip\n");
  PrepareCachedTrack(Cat, params, false);
  EXPECT_EQ(Key(params, u"CloudWHID"), "4");
  // The id of the fixture's signed-in user.
  EXPECT_EQ(Key(params, u"CloudUserID"), "7");
  EXPECT_EQ(Key(params, u"CloudOriginalName"), "Clip.mkv.params");
  const UnicodeString derived = Root() + u"/derived/" + MD5File(PathText(folder / "Clip.mkv")) + u"/";
  // One source gives two derived files in the same folder, the video and its sound as an MP3.
  EXPECT_EQ(UTF8ToString(Key(params, u"CloudVideoFile")), derived + u"Clip.mkv.mp4");
  EXPECT_EQ(UTF8ToString(Key(params, u"CloudAudioFile")), derived + u"Clip.mkv.mp3");
  EXPECT_EQ(ProbedStreams(derived + u"Clip.mkv.mp3"), "audio\n");
  std::vector<std::string> leaves;
  for (const auto& t : FilesBelow(fs::path(StringToUTF8(Root())) / "outbox"))
    leaves.push_back(fs::path(t).filename());
  std::sort(leaves.begin(), leaves.end());
  // The source is queued along with both derived files, as none of the three is in the cloud yet.
  EXPECT_EQ(leaves,
            (std::vector<std::string>{"Clip.mkv.mp3.upload", "Clip.mkv.mp4.upload", "Clip.mkv.upload"}));
}

// A song without pictures gets no video made of it: an MP3 plays as it is, any other sound file is
// converted to an MP3 alone.
TEST_F(CloudPrepare, ALocalAudioOnlySongGetsNoVideoAndAnMp3PlaysAsItIs) {
  const fs::path folder = Dir / "Songs";
  fs::create_directories(folder);
  const fs::path derivedRoot = fs::path(StringToUTF8(Root())) / "derived";
  // Counts videos anywhere below the derived folder, so one made under an unexpected name is found
  // too.
  auto madeVideos = [&] {
    size_t n = 0;
    for (const std::string& f : FilesBelow(derivedRoot))
      if (fs::path(f).extension() == ".mp4") ++n;
    return n;
  };
  RunFFmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame", (folder / "Song.mp3").string()});
  const UnicodeString mp3Params = PathText(folder / "Song.mp3.params");
  CloudAtomicText(mp3Params, u"FileName=" + PathText(folder / "Song.mp3") + u"\nTitle=Song\n");
  PrepareCachedTrack(Cat, mp3Params, false);
  EXPECT_EQ(Key(mp3Params, u"CloudPrepared"), "true");
  EXPECT_EQ(Key(mp3Params, u"CloudVideoFile"), "");
  // The key points at the user's own file; no copy is made in the cache.
  EXPECT_EQ(fs::path(Key(mp3Params, u"CloudAudioFile")), folder / "Song.mp3");
  EXPECT_TRUE(FilesBelow(derivedRoot).empty()) << "nothing is converted for an MP3";

  RunFFmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "flac", (folder / "Other.flac").string()});
  const UnicodeString flacParams = PathText(folder / "Other.flac.params");
  CloudAtomicText(flacParams, u"FileName=" + PathText(folder / "Other.flac") + u"\nTitle=Other\n");
  PrepareCachedTrack(Cat, flacParams, false);
  EXPECT_EQ(Key(flacParams, u"CloudVideoFile"), "");
  const UnicodeString audio = UTF8ToString(Key(flacParams, u"CloudAudioFile"));
  // The full source name is kept before ".mp3", which gives Other.flac.mp3.
  EXPECT_EQ(audio, Root() + u"/derived/" + MD5File(PathText(folder / "Other.flac")) + u"/Other.flac.mp3");
  EXPECT_EQ(ProbedStreams(audio), "audio\n");
  EXPECT_EQ(madeVideos(), 0u);
  std::vector<std::string> leaves;
  for (const auto& t : FilesBelow(fs::path(StringToUTF8(Root())) / "outbox"))
    leaves.push_back(fs::path(t).filename());
  std::sort(leaves.begin(), leaves.end());
  // The MP3 is queued once as its own source, while the FLAC is queued together with the MP3 made
  // from it.
  EXPECT_EQ(leaves,
            (std::vector<std::string>{"Other.flac.mp3.upload", "Other.flac.upload", "Song.mp3.upload"}));
}

TEST_F(CloudPrepare, AMusicVideoWhoseMetadataNamesAnotherTrackIsRecoveredFromASameNamedEntryOrRefused) {
  const Int64 lib = AddLibrary(User, "Music Videos");
  const Int64 other = AddLibrary(8, "Shared");
  // The library belongs to user 8, and this row gives the signed-in user the right to read it.
  Share(other, User, true);
  Cloud(lib, "Clip.mkv.mp4", MakeMp4(Media / "clip.mp4"));
  Cloud(lib, "Clip.mkv.mp3", Audio("clip.mp3", "libmp3lame"));
  // The entry's name without ".params" is Clip.mkv but FileName says Other.mkv, and this mismatch
  // marks the metadata as that of another track.
  const UnicodeString params = CloudMeta(lib, "Clip.mkv.params", "FileName=Other.mkv\nTitle=Wrong\n");
  // The path is not needed: this entry only has to be there to be found by its name.
  CloudMeta(other, "Clip.mkv.params", "FileName=Clip.mkv\nTitle=Right\n");
  TLogCapture recovered(u"[CLOUD] metadata recovered");
  PrepareCachedTrack(Cat, params, false);
  // The text of the shared entry is now in the params file of the first library, the path that was
  // asked for.
  EXPECT_EQ(Key(params, u"Title"), "Right");
  EXPECT_EQ(Key(params, u"CloudPrepared"), "true");
  EXPECT_EQ(recovered.Lines().size(), 1u);

  // No other library holds an entry of this name, so there is nothing to recover from. No media is
  // added either, and the error is still about the metadata.
  const UnicodeString lonely = CloudMeta(lib, "Lonely.mkv.params", "FileName=Other.mkv\n");
  EXPECT_EQ(MessageOf([&] { PrepareCachedTrack(Cat, lonely, false); }),
            u"ECloudLibrary: No valid cloud metadata for Lonely.mkv.params");
}

TEST_F(CloudPrepare, AMissingSidecarIsLookedUpAgainOnlyAfterAMinute) {
  // A clock in milliseconds that the test moves by hand, so it does not have to wait for a real
  // minute.
  std::atomic<Int64> now{1000000};
  SetSidecarMissingTicker([&] { return now.load(); });
  struct TRestore {
    ~TRestore() { SetSidecarMissingTicker({}); }
  } restore;
  const Int64 lib = AddLibrary(User, "Music Videos");
  Cloud(lib, "Hue.mkv.mp4", MakeMp4(Media / "hue.mp4"));
  Cloud(lib, "Hue.mkv.mp3", Audio("hue.mp3", "libmp3lame"));
  const UnicodeString params = CloudMeta(lib, "Hue.mkv.params", "FileName=Hue.mkv\n");
  // Counts the SQL statements that mention the sidecar's name, so a lookup shows even though it
  // finds nothing.
  auto lookups = [&] { return Statements(u"Hue.mkv.hue").size(); };
  PrepareCachedTrack(Cat, params, false);
  EXPECT_EQ(lookups(), 1u);
  // The clock is at 1059999, one millisecond short of 60000 after the first lookup.
  now += 59999;
  PrepareCachedTrack(Cat, params, false);
  EXPECT_EQ(lookups(), 1u) << "within a minute the missing sidecar is not looked up";
  // At 1060000 exactly 60000 milliseconds have passed, and that already counts as a full minute.
  now += 1;
  PrepareCachedTrack(Cat, params, false);
  EXPECT_EQ(lookups(), 2u);
}

TEST_F(CloudPrepare, AMetadataPathBelowAnotherUsersCacheIsRefused) {
  const Int64 lib = AddLibrary(User, "Karaoke");
  // The file exists and belongs to the signed-in user, so the first refusal can come only from the
  // path.
  const Int64 id = AddFile(lib, "x.mp3.params", "FileName=x.mp3\n", "ready", "FileName=x.mp3\n");
  // The same file id, but placed in the cache folder of user 8.
  const UnicodeString foreign = TCloudLibraryCache(CloudCacheBase() + u"user-8", 8, nullptr).MetadataPath(id);
  EXPECT_EQ(MessageOf([&] { PrepareCachedTrack(Cat, foreign, true); }),
            u"ECloudLibrary: Cloud metadata path does not belong to the current user");
  EXPECT_EQ(MessageOf([&] {
              // The reverse case: the folder is the user's own, but id + 1 was never inserted, so
              // there is no metadata to fetch.
              PrepareCachedTrack(Cat, TCloudLibraryCache(Root(), User, nullptr).MetadataPath(id + 1), true);
            }),
            u"ECloudLibrary: Cloud track metadata is unavailable");
}

}  // namespace
}  // namespace zp::test
