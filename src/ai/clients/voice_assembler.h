// The voice assembler: a script in a small markup spoken segment by segment, each actor in the voice its
// alias maps to. "[[[" starts a segment; the text before its first "]]]" is the segment's alias (none:
// the narrator "NAR"), the rest its text. Each segment is spoken through the speech cache with the texts
// of the segments around it as context. The alias table lives in the settings "VoiceAliasCount",
// "VoiceAlias<i>" and "VoiceID<i>".
#pragma once

#include <functional>
#include <vector>

#include "ai/clients/speech_client.h"
#include "foundation/objects/better_object.h"

namespace zp {

struct TVoiceAlias {
  UnicodeString VoiceID;
  UnicodeString Alias;
};

using TSoundStreamHolder = IPtr<IHolder<TSoundStream>>;
using TFileStreamHolder = IPtr<IHolder<TFileStream>>;

// Segments longer than this many code units are cut before they are spoken (by the reacting generator).
constexpr NativeInt MaxSpeechSegment = 4899;
// At most this many code units of context on either side.
constexpr NativeInt SpeechContextChars = 300;

class TvoiceAssembler : public TBetterObject {
  ZP_CLASS(TvoiceAssembler, TBetterObject)
 public:
  // Sets the folder and loads the voices (from the service) and the alias table.
  void Init() override;
  // Saves the alias table before the object goes.
  void Detach() override;

  UnicodeString Folder;
  Int64 CurrentChapter = 0;
  std::vector<TVoiceEntry> Voices;
  std::vector<TVoiceAlias> Aliases;

  void AliasVoice(const UnicodeString& alias, const UnicodeString& voiceID, bool noSave = false);
  UnicodeString GetVoiceIDForAlias(const UnicodeString& alias) const;
  void LoadFromAP();
  void SaveToAP() const;
  UnicodeString CurrentChapterPath() const;
  void LoadChapters();

  // One stream per segment of the prepared script, in order (an empty holder for a skipped segment).
  std::vector<TFileStreamHolder> GenerateFromMarkup_File(const UnicodeString& markup);
  std::vector<TSoundStreamHolder> GenerateFromMarkup_SS(const UnicodeString& markup);
  // Cuts over-long segments, then hands each segment's sound to react as soon as it is ready. Raises
  // ECritical for an alias without a voice.
  void GenerateFromMarkup_SS_React(const UnicodeString& markup,
                                   const std::function<void(TSoundStreamHolder)>& react);
  void GenerateAndSaveToChapter(const UnicodeString& markup);
  // Calls found with the alias of every segment that has one, in order, repeats included.
  void ScanForNewActors(const UnicodeString& markup,
                        const std::function<void(const UnicodeString&)>& found) const;
};

// The script cut at every "[[[" (the text before the first is a segment too).
std::vector<UnicodeString> SplitMarkup(UnicodeStringView markup);
// The context after / before segment curidx: " " + each neighbour's text until chars units are reached
// (then trimmed), nearest neighbour first.
UnicodeString BuildNext(const std::vector<UnicodeString>& sl, NativeInt curidx,
                        NativeInt chars = SpeechContextChars);
UnicodeString BuildPrev(const std::vector<UnicodeString>& sl, NativeInt curidx,
                        NativeInt chars = SpeechContextChars);
// Cuts text longer than MaxSpeechSegment at the last CR at or before index 4900 (the rest loses its
// first LF); without such a CR, at MaxSpeechSegment. True when it cut.
bool SplitText(const UnicodeString& text, UnicodeString& first, UnicodeString& rest);
// The index of the last c at or before start, or -1.
NativeInt ZMiddleReverseSearch(UnicodeStringView text, NativeInt start, char16_t c);

}  // namespace zp
