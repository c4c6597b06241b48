// Text to speech on the ElevenLabs API, with a file cache: the speech of a text (with the texts before
// and after it as context) is fetched once per voice and kept as the MP3 the service sent, in
// "voices/<voice id>/" of the application data folder. A cache file appears only whole: it is written
// beside its name and renamed into place, and an empty, cut or refused answer leaves none. All calls
// block their thread on the service; they keep no state besides the files.
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/types.h"
#include "foundation/objects/holders.h"

namespace zp {

class TStream;
class TFileStream;
class TSoundStream;

// The voice GetTTSAudioStream uses when it is given none.
extern const UnicodeString DefaultTTSVoice;
// The voices the cached calls pick from when they are given none.
extern const std::vector<UnicodeString> FallbackTTSVoices;
// How long a cache file that exists may stay unreadable before the cached calls give up.
constexpr Int64 SpeechCacheReadableWaitMs = 5000;

// The settings "elevenlabs_endpoint" (scheme and host, trimmed, no trailing "/") and "elevenlabs_key"
// (never logged); neither has a value of its own.
UnicodeString SpeechEndpoint();
UnicodeString SpeechKey();

// Picks an index below count for the fallback voice; the default is a uniform pick of the process's
// generator. Tests set a seeded one; an empty function restores the default.
using TVoicePicker = std::function<size_t(size_t count)>;
void SetFallbackVoicePicker(TVoicePicker picker);

// True for a non-empty voice id of ASCII letters and digits only.
bool IsValidVoiceID(UnicodeStringView voice);
// The cache file name of a text and its context: the checksum pair of text + " " + prev + " " + next
// (UTF-16 code units, little-endian) as "<sum>-<xor>" in signed decimal, at most 80 characters, + ".mp3".
UnicodeString FileNameForString(UnicodeStringView text, UnicodeStringView prev, UnicodeStringView next);
// The voice's cache folder, slashed; created when missing. Raises ECritical for an id that is not
// alphanumeric.
UnicodeString GetVoiceCachePath(const UnicodeString& voice);

// Asks the service for the speech of text (an empty voice means DefaultTTSVoice) and returns the MP3.
// Raises ECritical with the answer's body for a status other than 200, and ECritical for a failed
// transfer, an empty answer, a voice id that is not alphanumeric, a missing endpoint, or a key that
// would travel in clear to another host.
IPtr<IHolder<TStream>> GetTTSAudioStream(const UnicodeString& text, const UnicodeString& prev,
                                         const UnicodeString& next, const UnicodeString& voice);
// The cached MP3 file of the speech (fetched first when missing; an empty voice takes a fallback
// voice), opened for reading with other writers locked out; an empty holder when no file could be had.
IPtr<IHolder<TFileStream>> GetTTSAudioFileStreamCached(const UnicodeString& text, const UnicodeString& prev,
                                                       const UnicodeString& next, const UnicodeString& voice);
// The same, decoded.
IPtr<IHolder<TSoundStream>> GetTTSAudioSoundStreamCached(const UnicodeString& text, const UnicodeString& prev,
                                                         const UnicodeString& next,
                                                         const UnicodeString& voice);
// The full name of the cached MP3 file (fetched first when missing), "" when none could be had.
UnicodeString GetTTSAudioFileCached(const UnicodeString& text, const UnicodeString& prev,
                                    const UnicodeString& next, const UnicodeString& voice);

// The source of the decks' spoken announcements: the cached file of the text in a fallback voice, or ""
// with the reason logged when none can be had (the deck then stays quiet).
UnicodeString SpeechFileForAnnouncement(const UnicodeString& text);

struct TVoiceEntry {
  UnicodeString VoiceID;
  UnicodeString Name;
};
// The voices the service offers, in its order; an answer without a "voices" array gives none.
std::vector<TVoiceEntry> GetVoices();

}  // namespace zp
