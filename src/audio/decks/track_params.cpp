// Typed access to a track's params list and the saving of params and script.
#include <charconv>
#include <map>

#include "audio/decks/playback_track.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/conversions.h"

namespace zp {

namespace {

// Orders saves of one track (by the file-name part of the name given) across threads and decks.
std::mutex& SaveLockFor(const UnicodeString& name) {
  static std::mutex mapLock;
  static std::map<UnicodeString, std::mutex> locks;
  std::lock_guard<std::mutex> g(mapLock);
  return locks[LowerCase(ExtractFileName(name))];
}

bool ParseTrackBool(const UnicodeString& text) {
  const UnicodeString t = Trim(text);
  if (SameText(t, u"true")) return true;
  if (SameText(t, u"false")) return false;
  double d = 0;
  if (TryStrToFloat(t, d)) return d != 0;
  throw EConvertError(u"'" + text + u"' is not a valid boolean value");
}

}  // namespace

UnicodeString SingleToParamText(Single value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, r.ptr);
  // Exponent form as the rest of the system prints it: 1E20, 1E-5.
  if (const size_t e = s.find('e'); e != std::string::npos) {
    std::string exp = s.substr(e + 1);
    if (!exp.empty() && exp[0] == '+') exp.erase(0, 1);
    s = s.substr(0, e) + "E" + exp;
  }
  return UTF8ToString(s);
}

Single TPlaybackTrack::GetParam(UnicodeStringView name, Single def) const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (Params == nullptr) throw Exception(u"params is nil");
  return static_cast<Single>(StrToFloat(Params->GetItemEx(name, SingleToParamText(def))));
}

bool TPlaybackTrack::GetParam(UnicodeStringView name, bool def) const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (Params == nullptr) throw Exception(u"params is nil");
  return ParseTrackBool(Params->GetItemEx(name, def ? u"-1" : u"0"));
}

Int64 TPlaybackTrack::GetParamInt(UnicodeStringView name, Int64 def) const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (Params == nullptr) throw Exception(u"params is nil");
  return Params->GetItemEx(name, def);
}

UnicodeString TPlaybackTrack::GetParamStr(UnicodeStringView name, const UnicodeString& def) const {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (Params == nullptr) throw Exception(u"params is nil");
  return Params->GetItemEx(name, UnicodeStringView(def));
}

void TPlaybackTrack::SetValueText(UnicodeStringView name, const UnicodeString& text, bool save) {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  if (Params == nullptr) throw Exception(u"params is nil");
  Params->AutoAdd = true;
  // Without a track there is no params file: the value stays in memory, as SaveParams does, instead of
  // going to a ".params" file of no track in the metadata folder.
  if (Params->FileName.empty() && !ParamsFileName.empty()) Params->FileName = GetParamsFile();
  Params->GetItem(name)->SetValue(text);
  if (save && !Params->FileName.empty()) Params->SaveToFile();
}

void TPlaybackTrack::SetParam(UnicodeStringView name, Single value, bool save) {
  SetValueText(name, SingleToParamText(value), save);
}

void TPlaybackTrack::SetParam(UnicodeStringView name, bool value, bool save) {
  SetValueText(name, value ? u"-1" : u"0", save);
}

void TPlaybackTrack::SetParam(UnicodeStringView name, const UnicodeString& value, bool save) {
  SetValueText(name, value, save);
}

Integer TPlaybackTrack::GetCX() const {
  return static_cast<Integer>(StrToInt64(ParamText(u"CX").empty() ? u"0" : ParamText(u"CX")));
}

Integer TPlaybackTrack::GetCY() const {
  return static_cast<Integer>(StrToInt64(ParamText(u"CY").empty() ? u"0" : ParamText(u"CY")));
}

void TPlaybackTrack::SetCX(Integer value) {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  Params->AutoAdd = true;
  Params->GetItem(u"CX")->SetValue(IntToStr(value));
}

void TPlaybackTrack::SetCY(Integer value) {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  Params->AutoAdd = true;
  Params->GetItem(u"CY")->SetValue(IntToStr(value));
}

void TPlaybackTrack::SetZoom(Single value) {
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  Params->AutoAdd = true;
  Params->GetItem(u"Zoom")->SetValue(SingleToParamText(value));
}

void TPlaybackTrack::SaveToFile() {
  const UnicodeString script = GetScriptFile();
  if (script.empty()) return;
  SaveToFile(script);
}

void TPlaybackTrack::SaveToFile(const UnicodeString& name) {
  const UnicodeString script = GetScriptFile();
  const UnicodeString params = GetParamsFile();
  if (script.empty() || params.empty()) return;
  std::lock_guard<std::mutex> order(SaveLockFor(name));
  // The list is saved under the deck's params lock, so a setter on another thread waits for the save
  // instead of changing the list while the save walks it.
  std::lock_guard<std::recursive_mutex> g(ParamsLock);
  std::string text;
  for (const UnicodeString& line : ScriptLines) text += StringToUTF8(line) + "\n";
  WriteFileAtomic(script, text);
  Params->SaveToFile(params);
}

}  // namespace zp
