#include "ai/clients/voice_assembler.h"

#include "audio/sources/sound_stream.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/files/folder_operations.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"

namespace zp {

namespace {

// A segment's alias ("" without "]]]") and its text.
void SplitSegment(const UnicodeString& segment, UnicodeString& alias, UnicodeString& text) {
  const size_t at = segment.find(u"]]]");
  if (at == UnicodeString::npos) {
    alias.clear();
    text = segment;
  } else {
    alias = segment.substr(0, at);
    text = segment.substr(at + 3);
  }
}

UnicodeString TextPart(const UnicodeString& segment) {
  UnicodeString alias, text;
  SplitSegment(segment, alias, text);
  return text;
}

std::vector<UnicodeString> Prepare(const UnicodeString& markup, bool cutLong) {
  std::vector<UnicodeString> sl = SplitMarkup(markup);
  if (cutLong)
    for (size_t i = 0; i < sl.size(); ++i) {
      UnicodeString first, rest;
      while (static_cast<NativeInt>(sl[i].size()) > MaxSpeechSegment && SplitText(sl[i], first, rest)) {
        sl[i] = first;
        sl.insert(sl.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
      }
    }
  for (size_t i = sl.size(); i-- > 0;)
    if (TextPart(sl[i]).empty()) sl.erase(sl.begin() + static_cast<std::ptrdiff_t>(i));
  return sl;
}

UnicodeString Context(const std::vector<UnicodeString>& sl, NativeInt curidx, NativeInt chars, int step) {
  UnicodeString out;
  for (NativeInt i = curidx + step; i >= 0 && i < static_cast<NativeInt>(sl.size()); i += step) {
    out += u" " + TextPart(sl[static_cast<size_t>(i)]);
    if (static_cast<NativeInt>(out.size()) >= chars) return Trim(out);
  }
  return out;
}

}  // namespace

std::vector<UnicodeString> SplitMarkup(UnicodeStringView markup) {
  std::vector<UnicodeString> out;
  size_t start = 0;
  while (true) {
    const size_t at = markup.find(u"[[[", start);
    if (at == UnicodeStringView::npos) {
      out.emplace_back(markup.substr(start));
      return out;
    }
    out.emplace_back(markup.substr(start, at - start));
    start = at + 3;
  }
}

UnicodeString BuildNext(const std::vector<UnicodeString>& sl, NativeInt curidx, NativeInt chars) {
  return Context(sl, curidx, chars, 1);
}

UnicodeString BuildPrev(const std::vector<UnicodeString>& sl, NativeInt curidx, NativeInt chars) {
  return Context(sl, curidx, chars, -1);
}

NativeInt ZMiddleReverseSearch(UnicodeStringView text, NativeInt start, char16_t c) {
  if (text.empty() || start < 0) return -1;
  for (NativeInt i = std::min(start, static_cast<NativeInt>(text.size()) - 1); i >= 0; --i)
    if (text[static_cast<size_t>(i)] == c) return i;
  return -1;
}

bool SplitText(const UnicodeString& text, UnicodeString& first, UnicodeString& rest) {
  if (static_cast<NativeInt>(text.size()) <= MaxSpeechSegment) return false;
  const NativeInt cr = ZMiddleReverseSearch(text, MaxSpeechSegment + 1, u'\r');
  if (cr < 0) {
    // No carriage return to cut at: cut at the limit, so the walk always gets shorter pieces.
    first = text.substr(0, static_cast<size_t>(MaxSpeechSegment));
    rest = text.substr(static_cast<size_t>(MaxSpeechSegment));
    return true;
  }
  first = text.substr(0, static_cast<size_t>(cr));
  rest = text.substr(static_cast<size_t>(cr) + 1);
  const size_t lf = rest.find(u'\n');
  if (lf != UnicodeString::npos) rest.erase(lf, 1);
  return true;
}

void TvoiceAssembler::Init() {
  TBetterObject::Init();
  Folder = AppDataPath() + u"VoiceAssembler" + UnicodeString(1, PathSeparator());
  LoadFromAP();
}

void TvoiceAssembler::Detach() {
  try {
    SaveToAP();
  } catch (const Exception& e) {
    Log(u"VoiceAssembler: the aliases were not saved: " + e.Message());
  }
  TBetterObject::Detach();
}

void TvoiceAssembler::AliasVoice(const UnicodeString& alias, const UnicodeString& voiceID, bool noSave) {
  bool found = false;
  for (auto& a : Aliases)
    if (SameText(a.Alias, alias)) {
      a.VoiceID = voiceID;
      a.Alias = alias;
      found = true;
      break;
    }
  if (!found) Aliases.push_back({voiceID, alias});
  if (!noSave) SaveToAP();
}

UnicodeString TvoiceAssembler::GetVoiceIDForAlias(const UnicodeString& alias) const {
  const UnicodeString wanted = alias.empty() ? UnicodeString(u"NAR") : alias;
  for (const auto& a : Aliases)
    if (SameText(a.Alias, wanted)) return a.VoiceID;
  return {};
}

void TvoiceAssembler::LoadFromAP() {
  Voices = GetVoices();
  const Int64 n = APGet(u"VoiceAliasCount", Int64(0));
  for (Int64 i = 0; i < n; ++i)
    AliasVoice(APGet(u"VoiceAlias" + IntToStr(i), u""), APGet(u"VoiceID" + IntToStr(i), u""), true);
}

void TvoiceAssembler::SaveToAP() const {
  APPut(u"VoiceAliasCount", IntToStr(static_cast<Int64>(Aliases.size())));
  for (size_t i = 0; i < Aliases.size(); ++i) {
    if (Aliases[i].Alias.empty()) continue;
    const UnicodeString n = IntToStr(static_cast<Int64>(i));
    APPut(u"VoiceAlias" + n, Aliases[i].Alias);
    APPut(u"VoiceID" + n, Aliases[i].VoiceID);
  }
}

UnicodeString TvoiceAssembler::CurrentChapterPath() const {
  UnicodeString n = IntToStr(CurrentChapter);
  while (n.size() < 3) n.insert(n.begin(), u'0');
  return Folder + n + UnicodeString(1, PathSeparator());
}

void TvoiceAssembler::LoadChapters() {
  ForceDirectories(Folder);
  GetFileListH(Folder, u"*.mp3");
}

std::vector<TFileStreamHolder> TvoiceAssembler::GenerateFromMarkup_File(const UnicodeString& markup) {
  const std::vector<UnicodeString> sl = Prepare(markup, false);
  std::vector<TFileStreamHolder> out(sl.size());
  for (size_t i = 0; i < sl.size(); ++i) {
    UnicodeString alias, text;
    SplitSegment(sl[i], alias, text);
    if (text.empty()) continue;
    const auto idx = static_cast<NativeInt>(i);
    out[i] = GetTTSAudioFileStreamCached(Trim(text), BuildPrev(sl, idx), BuildNext(sl, idx),
                                         GetVoiceIDForAlias(alias));
  }
  return out;
}

std::vector<TSoundStreamHolder> TvoiceAssembler::GenerateFromMarkup_SS(const UnicodeString& markup) {
  const std::vector<UnicodeString> sl = Prepare(markup, false);
  std::vector<TSoundStreamHolder> out(sl.size());
  for (size_t i = 0; i < sl.size(); ++i) {
    UnicodeString alias, text;
    SplitSegment(sl[i], alias, text);
    text = Trim(text);
    if (text.empty()) continue;
    const auto idx = static_cast<NativeInt>(i);
    out[i] =
        GetTTSAudioSoundStreamCached(text, BuildPrev(sl, idx), BuildNext(sl, idx), GetVoiceIDForAlias(alias));
  }
  return out;
}

void TvoiceAssembler::GenerateFromMarkup_SS_React(const UnicodeString& markup,
                                                  const std::function<void(TSoundStreamHolder)>& react) {
  const std::vector<UnicodeString> sl = Prepare(markup, true);
  for (size_t i = 0; i < sl.size(); ++i) {
    UnicodeString alias, text;
    SplitSegment(sl[i], alias, text);
    text = Trim(text);
    if (text.empty()) continue;
    const UnicodeString voice = GetVoiceIDForAlias(alias);
    if (voice.empty()) throw ECritical(u"voiceid can't be blank for alias:" + alias);
    const auto idx = static_cast<NativeInt>(i);
    react(GetTTSAudioSoundStreamCached(text, BuildPrev(sl, idx), BuildNext(sl, idx), voice));
  }
}

void TvoiceAssembler::GenerateAndSaveToChapter(const UnicodeString& markup) {
  for (auto& s : GenerateFromMarkup_File(markup)) {
    ForceDirectories(CurrentChapterPath());
    if (s && s->o()) s->o()->SetPosition(0);
  }
}

void TvoiceAssembler::ScanForNewActors(const UnicodeString& markup,
                                       const std::function<void(const UnicodeString&)>& found) const {
  for (const auto& segment : SplitMarkup(markup)) {
    if (segment.find(u"]]]") == UnicodeString::npos) continue;
    UnicodeString alias, text;
    SplitSegment(segment, alias, text);
    found(alias);
  }
}

}  // namespace zp
