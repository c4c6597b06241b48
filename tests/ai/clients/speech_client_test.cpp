// Text to speech against the stand-in service: the request, the cache that fetches a text once per
// voice and context, the fallback voice, the failures that leave no cache file, and real speech that
// decodes to audible sound.
#include "ai/clients/speech_client.h"

#include <cmath>
#include <future>

#include "audio/sources/sound_stream.h"
#include "foundation/platform/stream.h"
#include "speech_fixture.h"

namespace zp {
namespace {

using test::SpeechServerTest;
using Mode = standin::TChatStandInServer::TSpeechAnswer;

// The largest absolute sample of the whole stream.
double Peak(TSoundStream& s) {
  // Starts at the first sample wherever the stream stood; afterwards the stream is left where the
  // reading ended.
  s.SeekSample(0);
  double peak = 0;
  TStereoSoundSample x;
  // Stops at the sample count or at the first failed read, whichever comes first. An empty stream
  // gives 0.
  for (Int64 i = 0; i < s.GetSampleCount() && s.GetNextSample(x); ++i)
    peak = std::max({peak, std::fabs(double(x.Left)), std::fabs(double(x.Right))});
  return peak;
}

class Speech : public SpeechServerTest {};

TEST_F(Speech, OneRequestPerTextContextAndVoice) {
  const UnicodeString file = GetTTSAudioFileCached(u"Next up: \"Ana\"", u"", u"   ", u"voiceA1");
  ASSERT_FALSE(file.empty());
  auto sent = SpeechRequests();
  // The size is asserted before sent[0] is read.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Target, "/v1/text-to-speech/voiceA1?output_format=mp3_44100_128");
  EXPECT_EQ(sent[0].SpeechKey, Key);
  EXPECT_EQ(sent[0].Accept, "audio/mpeg");
  // A next text of blanks is left out of the body.
  EXPECT_EQ(sent[0].Body,
            "{\"voice_settings\":{\"stability\":0.5,\"similarity_boost\":0.2,\"style\":0,\"use_speaker_"
            "boost\":true},"
            "\"seed\":666,\"text\":\"Next up: \\\"Ana\\\"\"}");
  // The service's bytes are stored unchanged.
  EXPECT_EQ(test::ReadFileBytes(StringToUTF8(file)), Server.SpeechAudio);
  // The voice picks the folder, and the text with both contexts picks the name. This is why the
  // same text in another context is another file.
  EXPECT_EQ(file, GetVoiceCachePath(u"voiceA1") + FileNameForString(u"Next up: \"Ana\"", u"", u"   "));

  // The same text, context and voice: from the file.
  EXPECT_EQ(GetTTSAudioFileCached(u"Next up: \"Ana\"", u"", u"   ", u"voiceA1"), file);
  EXPECT_EQ(SpeechRequests().size(), 1u);
  // The blanks still take part in the name; another next text, or another voice, is another request.
  EXPECT_NE(GetTTSAudioFileCached(u"Next up: \"Ana\"", u"", u"", u"voiceA1"), file);
  // The arguments are the text, what was said before it, what follows it, and the voice. The body
  // below lists next_text ahead of previous_text.
  GetTTSAudioFileCached(u"Next up: \"Ana\"", u"before", u"after", u"voiceA1");
  GetTTSAudioFileCached(u"Next up: \"Ana\"", u"", u"   ", u"voiceB2");
  sent = SpeechRequests();
  // The first request, the one without blanks, the one with context, and the one for voiceB2; the
  // repeated call added none.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_NE(sent[2].Body.find(
                "\"text\":\"Next up: \\\"Ana\\\"\",\"next_text\":\"after\",\"previous_text\":\"before\"}"),
            std::string::npos)
      << sent[2].Body;
  // The fourth file lies in the folder of voiceB2.
  EXPECT_EQ(CacheFiles("voiceA1").size(), 3u);
}

// The fixture's picker always returns index 0, so the fallback voice is the same in each call.
TEST_F(Speech, NoVoiceTakesTheFallbackVoiceForBothStreams) {
  IPtr<IHolder<TFileStream>> file = GetTTSAudioFileStreamCached(u"Hello", u"", u"", u"");
  ASSERT_TRUE(file && file->o());
  EXPECT_EQ(file->o()->GetSize(), Int64(Server.SpeechAudio.size()));
  // Opens the file that the call above has cached, which is why one request is all there is.
  IPtr<IHolder<TSoundStream>> sound = GetTTSAudioSoundStreamCached(u"Hello", u"", u"", u"");
  ASSERT_TRUE(sound && sound->o());
  const auto sent = SpeechRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Target, "/v1/text-to-speech/xRTM2CCS1rEhWLiE7Ncf?output_format=mp3_44100_128");
  EXPECT_EQ(CacheFiles("xRTM2CCS1rEhWLiE7Ncf").size(), 1u);
  // The uncached request without a voice uses the default voice.
  GetTTSAudioStream(u"Hello", u"", u"", u"");
  EXPECT_EQ(SpeechRequests().back().Target,
            "/v1/text-to-speech/dYQuTAe0e7TNq5xKxOdt?output_format=mp3_44100_128");
}

TEST_F(Speech, FailedAnswersLeaveNoCacheFileAndTheAnnouncementQuiet) {
  // WrongKey sends a key of the right length and letters, so it is the service that refuses it.
  // Says is a part of the message that must appear both in the exception and in the log.
  struct Case {
    const char* Name;
    Mode Answer;
    bool WrongKey;
    const char16_t* Says;
  } cases[] = {
      {"refused key", Mode::Audio, true, u"stand-in speech service: wrong or missing xi-api-key"},
      {"empty answer", Mode::Empty, false, u"the service answered without audio"},
      {"cut answer", Mode::Cut, false, u"the request failed"},
  };
  for (const auto& c : cases) {
    Server.SpeechMode = c.Answer;
    APPut(u"elevenlabs_key", c.WrongKey ? u"0123456789abcdef0123456789abcdef" : UTF8ToString(Key));
    // The row's name makes each text different, so no row can be served from another's file.
    const UnicodeString text = u"Please welcome " + UTF8ToString(c.Name);
    // The cached call passes the failure on as an ECritical.
    const UnicodeString m = test::MessageOf([&] { GetTTSAudioFileCached(text, u"", u"", u"voiceA1"); });
    EXPECT_EQ(m.rfind(u"ECritical: ", 0), 0u) << c.Name << ": " << StringToUTF8(m);
    EXPECT_NE(m.find(c.Says), UnicodeString::npos) << c.Name << ": " << StringToUTF8(m);
    // A file left behind would be served as speech at the next call, without a new request.
    EXPECT_TRUE(CacheFiles("voiceA1").empty()) << c.Name;

    test::TLogCapture log;
    // The announcement turns the same failure into an empty file name and a log line, so its
    // caller needs no handler.
    EXPECT_EQ(SpeechFileForAnnouncement(text), u"") << c.Name;
    EXPECT_TRUE(log.Contains(u"SPEECH: no announcement")) << c.Name;
    EXPECT_TRUE(log.Contains(c.Says)) << c.Name;
    // Announcements use the fallback voice, so their folder is checked apart from that of voiceA1.
    EXPECT_TRUE(CacheFiles("xRTM2CCS1rEhWLiE7Ncf").empty()) << c.Name;
  }
  // The key never reaches the log.
  Server.SpeechMode = Mode::Audio;
  // The loop ended with a failing mode; the mode and the key are both set to good values for this
  // last call.
  APPut(u"elevenlabs_key", UTF8ToString(Key));
  test::TLogCapture log;
  EXPECT_FALSE(SpeechFileForAnnouncement(u"Now it works").empty());
  EXPECT_FALSE(log.Contains(UTF8ToString(Key)));
}

TEST_F(Speech, VoiceIdsOtherThanLettersAndDigitsAreRefusedBeforeAnyRequest) {
  // Path steps, a query, a percent escape, a blank and a letter outside ASCII: each would change
  // the request's path or the cache folder.
  for (const char16_t* voice : {u"../etc", u"a/b", u"v?x=1", u"v%2F", u"voice id", u"stimme\u00E4"}) {
    const UnicodeString m = test::MessageOf([&] { GetTTSAudioFileCached(u"Hi", u"", u"", voice); });
    EXPECT_NE(m.find(u"is not alphanumeric"), UnicodeString::npos) << StringToUTF8(voice);
    EXPECT_NE(
        test::MessageOf([&] { GetTTSAudioStream(u"Hi", u"", u"", voice); }).find(u"is not alphanumeric"),
        UnicodeString::npos);
  }
  // This is the server's own counter, not the fixture's method of the same name, which returns the
  // recorded requests.
  EXPECT_EQ(Server.SpeechRequests.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(Data / "voices")) << "no folder is made for a refused id";
}

TEST_F(Speech, RealSpeechDecodesToAudibleSoundAndTheAnnouncementIsFetchedOnce) {
  Server.SpeechAudio.clear();  // flite speaks each request's text
  const UnicodeString text = u"Next singer, Maria, please come to the stage.";
  const UnicodeString file = SpeechFileForAnnouncement(text);
  ASSERT_FALSE(file.empty());
  // The second call finds the file, so the counter below stays at 1.
  EXPECT_EQ(SpeechFileForAnnouncement(text), file);
  EXPECT_EQ(Server.SpeechRequests.load(), 1);
  // No context and no voice lead to the same fallback voice and file name as the announcement, so
  // this too is read from the cache.
  IPtr<IHolder<TSoundStream>> sound = GetTTSAudioSoundStreamCached(text, u"", u"", u"");
  ASSERT_TRUE(sound && sound->o());
  EXPECT_EQ(Server.SpeechRequests.load(), 1);
  EXPECT_GT(sound->o()->LengthInSeconds(), 1.0f);
  // Speech that decoded to silence would pass the length check above; the peak, on a scale where
  // full level is about 1, shows that there is sound.
  EXPECT_GT(Peak(*sound->o()), 0.05);
}

TEST_F(Speech, ThreadsAskingForOneTextAtOnceAllGetTheWholeFile) {
  // Eight threads ask for a text that is not cached yet. None may see a file that another is still
  // writing, so each compares the whole content.
  std::vector<std::future<std::string>> asks;
  for (int i = 0; i < 8; ++i)
    asks.push_back(std::async(std::launch::async, [] {
      IPtr<IHolder<TFileStream>> f = GetTTSAudioFileStreamCached(u"All together now", u"", u"", u"voiceA1");
      std::string bytes(static_cast<size_t>(f->o()->GetSize()), '\0');
      f->o()->ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
      return bytes;
    }));
  // get() waits for the thread and throws again whatever it threw, so a failed download shows up
  // here.
  for (auto& a : asks) EXPECT_EQ(a.get(), Server.SpeechAudio);
  EXPECT_EQ(CacheFiles("voiceA1").size(), 1u);  // no temporary file left beside it
  // Threads that miss the cache together may each send a request, so only the lower bound is
  // fixed.
  EXPECT_GE(Server.SpeechRequests.load(), 1);
}

TEST_F(Speech, VoiceList) {
  Server.VoicesBody =
      "{\"voices\":[{\"voice_id\":\"abc1\",\"name\":\"Rachel\"},{\"voice_id\":\"def2\",\"name\":\"Adam\"}]}";
  const auto voices = GetVoices();
  ASSERT_EQ(voices.size(), 2u);
  EXPECT_EQ(voices[1].VoiceID, u"def2");
  EXPECT_EQ(voices[1].Name, u"Adam");
  Server.VoicesBody = "{\"detail\":\"no voices\"}";
  // An answer without a voices member gives an empty list, not an exception.
  EXPECT_TRUE(GetVoices().empty());
}

}  // namespace
}  // namespace zp
