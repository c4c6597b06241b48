/*
 * Turns text into MP3 speech through a web service and keeps each result as a file, so the same
 * text in the same voice is fetched once. The cached calls settle the voice, derive folder and
 * file name from voice and text, and call GetTTSAudioStream only when that file is missing. The
 * file functions differ only in what they return for it: a path, a file stream or a sound stream.
 * Most errors are raised as exceptions; the announcement call logs them and returns an empty path
 * instead. The fallback voice picker is state shared by all threads, guarded by a mutex.
 */
#include "ai/clients/speech_client.h"

#include <mutex>
#include <random>

#include "audio/sources/sound_stream.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/formats/json.h"
#include "foundation/objects/memory_routines.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/encoding.h"
#include "net/http/gateway_settings.h"
#include "net/http/stateful_browser.h"

namespace zp {

const UnicodeString DefaultTTSVoice = u"dYQuTAe0e7TNq5xKxOdt";
// Must keep at least one entry: the picking code computes the size minus 1, which would wrap
// around for an empty list.
const std::vector<UnicodeString> FallbackTTSVoices = {u"xRTM2CCS1rEhWLiE7Ncf"};

namespace {

std::mutex gPickerLock;
TVoicePicker gPicker;

// The lock covers the picker and the random generator alike, as neither may be used by two threads
// at once. The picker runs while the lock is held, so it must not call SetFallbackVoicePicker or
// ask for a fallback voice itself.
size_t PickFallbackIndex(size_t count) {
  std::lock_guard<std::mutex> g(gPickerLock);
  if (gPicker) return gPicker(count);
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<size_t>(0, count - 1)(generator);
}

UnicodeString FallbackVoice() {
  const size_t n = FallbackTTSVoices.size();
  // Limits an index from a custom picker to the list: with one voice, a returned 5 becomes 0.
  return FallbackTTSVoices[std::min(PickFallbackIndex(n), n - 1)];
}

void CheckVoice(const UnicodeString& voice) {
  if (!IsValidVoiceID(voice)) throw ECritical(u"speech: the voice id \"" + voice + u"\" is not alphanumeric");
}

// A memory stream is copied straight from its buffer whatever its position, which stays unchanged.
// Any other stream is rewound and read whole, so its position ends up behind the last byte. A null
// stream gives an empty string.
std::string StreamBytes(TStream* s) {
  std::string out;
  if (!s) return out;
  if (auto* m = dynamic_cast<TCustomMemoryStream*>(s)) {
    out.assign(reinterpret_cast<const char*>(m->GetMemory()), static_cast<size_t>(m->GetSize()));
    return out;
  }
  s->SetPosition(0);
  out.resize(static_cast<size_t>(s->GetSize()));
  if (!out.empty()) s->ReadBuffer(out.data(), static_cast<Int64>(out.size()));
  return out;
}

// The cache file of the speech, fetched and written whole when missing; "" when none is there after.
UnicodeString CachedSpeechFile(const UnicodeString& text, const UnicodeString& prev,
                               const UnicodeString& next, const UnicodeString& givenVoice) {
  // The voice is settled once and then used for both the folder and the request. Passing the empty
  // name on would make GetTTSAudioStream use the default voice, and the audio would land in
  // another voice's folder.
  const UnicodeString voice = givenVoice.empty() ? FallbackVoice() : givenVoice;
  const UnicodeString path = GetVoiceCachePath(voice) + FileNameForString(text, prev, next);
  if (!FileExistsEx(path)) {
    IPtr<IHolder<TStream>> audio = GetTTSAudioStream(text, prev, next, voice);
    // A failed request raises before this point, so an error answer does not become a cache file.
    if (audio && audio->o()) WriteFileAtomic(path, StreamBytes(audio->o()));
  }
  if (!FileExistsEx(path)) return {};
  // Files appear whole, so a reader waits only while another process holds it for writing.
  if (!WaitForReadable(path, SpeechCacheReadableWaitMs))
    throw ECritical(u"speech: the cache file stayed unreadable: " + path);
  return path;
}

}  // namespace

UnicodeString SpeechEndpoint() {
  UnicodeString e = Trim(APGet(u"elevenlabs_endpoint", u""));
  while (!e.empty() && e.back() == u'/') e.pop_back();
  return e;
}

UnicodeString SpeechKey() {
  return APGet(u"elevenlabs_key", u"");
}

// Setting an empty function brings back the random choice.
void SetFallbackVoicePicker(TVoicePicker picker) {
  std::lock_guard<std::mutex> g(gPickerLock);
  gPicker = std::move(picker);
}

// The id becomes a folder name and a part of the URL. Allowing only ASCII letters and digits keeps
// separators, dots and characters that need escaping out of both.
bool IsValidVoiceID(UnicodeStringView voice) {
  if (voice.empty()) return false;
  for (char16_t c : voice)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
  return true;
}

// Derives the name from the text and its neighbours, because the neighbours are sent along and can
// change how the text is spoken. The voice is not part of the name; it selects the folder.
UnicodeString FileNameForString(UnicodeStringView text, UnicodeStringView prev, UnicodeStringView next) {
  UnicodeString joined;
  joined.reserve(text.size() + prev.size() + next.size() + 2);
  joined.append(text).append(u" ").append(prev).append(u" ").append(next);
  std::string bytes;
  bytes.reserve(joined.size() * 2);
  for (char16_t c : joined) {
    // Writes each character low byte first, so 'A' gives 41 00 in hex on every machine. Another
    // byte order or separator would change the checksums, and the files already cached would no
    // longer be found.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  const TChecksumResult r = CalculateChecksum2020(bytes.data(), static_cast<Int64>(bytes.size()));
  UnicodeString name = IntToStr(static_cast<Int64>(r.Sum)) + u"-" + IntToStr(static_cast<Int64>(r.Xor));
  if (name.size() > 80) name.resize(80);
  return name + u".mp3";
}

// Creates the folder as a side effect and returns it with a trailing separator, so a file name can
// be appended directly. The voice is checked first, before it becomes part of a path.
UnicodeString GetVoiceCachePath(const UnicodeString& voice) {
  CheckVoice(voice);
  const UnicodeString sep(1, PathSeparator());
  const UnicodeString path = AppDataPath() + u"voices" + sep + voice + sep;
  if (!ForceDirectories(path)) throw EInOutError(u"speech: the cache folder could not be made: " + path);
  return path;
}

// Voice, endpoint and transport of the key are checked before anything is sent. An empty voice
// means the default voice here, unlike in the cached calls, which pick a fallback voice.
IPtr<IHolder<TStream>> GetTTSAudioStream(const UnicodeString& text, const UnicodeString& prev,
                                         const UnicodeString& next, const UnicodeString& givenVoice) {
  const UnicodeString voice = givenVoice.empty() ? DefaultTTSVoice : givenVoice;
  CheckVoice(voice);
  const UnicodeString endpoint = SpeechEndpoint();
  if (endpoint.empty()) throw ECritical(u"speech: no endpoint is set (setting \"elevenlabs_endpoint\")");
  const UnicodeString url = endpoint + u"/v1/text-to-speech/" + voice + u"?output_format=mp3_44100_128";
  if (!KeyMayTravelTo(url))
    throw ECritical(u"speech: the key is not sent in clear to " + URLHostOf(url) + u"; use https");
  // The JSON is put together by hand, so every text placed in it has to pass through JSEscape, or
  // a quote in the text would end the string early.
  UnicodeString body =
      u"{\"voice_settings\":{\"stability\":0.5,\"similarity_boost\":0.2,\"style\":0,\"use_speaker_boost\":"
      u"true},"
      u"\"seed\":666,\"text\":\"" +
      JSEscape(text) + u"\"";
  // A neighbouring text of nothing but blanks is left out; otherwise it is sent untrimmed.
  if (!Trim(next).empty()) body += u",\"next_text\":\"" + JSEscape(next) + u"\"";
  if (!Trim(prev).empty()) body += u",\"previous_text\":\"" + JSEscape(prev) + u"\"";
  body += u"}";
  IPtr<IHolder<TStatefulBrowser>> browser = TStatefulBrowser::CreateH();
  THTTPResults results;
  browser->o()->Post(
      results, url,
      {TNameAndValue::New(u"xi-api-key", SpeechKey()), TNameAndValue::New(u"Accept", u"audio/mpeg")}, body,
      u"application/json");
  // Code 0 means that no HTTP answer came at all, so the reason is in Error and not in a body.
  if (results.ResultCode == 0) throw ECritical(u"speech: the request failed: " + results.Error);
  if (results.ResultCode != 200) {
    // The service's own explanation may be in Content or only in the stream; Content is preferred
    // when it is filled.
    const std::string answer = StreamBytes(results.Stream ? results.Stream->o() : nullptr);
    throw ECritical(results.Content.empty() ? UTF8ToString(answer) : results.Content);
  }
  // An empty answer is refused here, as the cached calls would otherwise store an empty file and
  // return it on each later request.
  if (!results.Stream || !results.Stream->o() || results.Stream->o()->GetSize() == 0)
    throw ECritical(u"speech: the service answered without audio");
  // Rewound so that the caller reads the audio from its first byte.
  results.Stream->o()->SetPosition(0);
  return results.Stream;
}

UnicodeString GetTTSAudioFileCached(const UnicodeString& text, const UnicodeString& prev,
                                    const UnicodeString& next, const UnicodeString& voice) {
  return CachedSpeechFile(text, prev, next, voice);
}

IPtr<IHolder<TFileStream>> GetTTSAudioFileStreamCached(const UnicodeString& text, const UnicodeString& prev,
                                                       const UnicodeString& next,
                                                       const UnicodeString& voice) {
  const UnicodeString path = CachedSpeechFile(text, prev, next, voice);
  if (path.empty()) return nullptr;
  // Other readers may open the file at the same time, but writing to it is denied while this
  // stream is open.
  return MakeHolder(new TFileStream(path, fmOpenRead | fmShareDenyWrite));
}

IPtr<IHolder<TSoundStream>> GetTTSAudioSoundStreamCached(const UnicodeString& text, const UnicodeString& prev,
                                                         const UnicodeString& next,
                                                         const UnicodeString& voice) {
  const UnicodeString path = CachedSpeechFile(text, prev, next, voice);
  if (path.empty()) return nullptr;
  return MakeHolder(new TSoundStream(path, fmOpenRead | fmShareDenyWrite));
}

// Meant for callers that can go on without sound: an exception of either kind is logged and the
// empty path says there is nothing to play. The empty voice leads to a fallback voice, so with
// several in the list the same text may be cached once for each.
UnicodeString SpeechFileForAnnouncement(const UnicodeString& text) {
  try {
    return GetTTSAudioFileCached(text, u"", u"", u"");
  } catch (const Exception& e) {
    Log(u"SPEECH: no announcement for \"" + text + u"\": " + e.Message());
  } catch (const std::exception& e) {
    Log(u"SPEECH: no announcement for \"" + text + u"\": " + UTF8ToString(e.what()));
  }
  return {};
}

std::vector<TVoiceEntry> GetVoices() {
  const UnicodeString endpoint = SpeechEndpoint();
  if (endpoint.empty()) throw ECritical(u"speech: no endpoint is set (setting \"elevenlabs_endpoint\")");
  IPtr<IHolder<TStatefulBrowser>> browser = TStatefulBrowser::CreateH();
  THTTPResults results;
  browser->o()->Get(results, endpoint + u"/v1/voices", std::vector<TNameAndValue>{});
  const std::string answer = StreamBytes(results.Stream ? results.Stream->o() : nullptr);
  TJSONHolder doc = StrToJSONH(std::string_view(answer));
  std::vector<TVoiceEntry> out;
  TJSON* voices = doc->o()->FindMember(u"voices");
  // Without a "voices" member the loop does not run and the list is empty. An entry lacking its id
  // or name is still listed, with an empty string in that place.
  for (NativeInt i = 0; voices && i < voices->GetICount(); ++i) {
    TJSON* v = voices->ElementAt(i);
    TJSON* id = v->FindMember(u"voice_id");
    TJSON* name = v->FindMember(u"name");
    out.push_back({id ? id->GetAsString() : UnicodeString(), name ? name->GetAsString() : UnicodeString()});
  }
  return out;
}

}  // namespace zp
