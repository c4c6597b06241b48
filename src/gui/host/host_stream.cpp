#include "gui/host/host_stream.h"

#include <cmath>

#include "foundation/base/sysutils.h"

namespace zp {

namespace {

const char16_t* const kAlignNames[] = {u"alNone", u"alTop", u"alBottom", u"alLeft", u"alRight", u"alClient"};
const char16_t* const kRendererNames[] = {u"zrkAuto", u"zrkDX11", u"zrkDX9", u"zrkNone", u"zrkSoftware"};
const char16_t* const kPresetNames[] = {u"ztpDark", u"ztpLight", u"ztpCustom"};
const char16_t* const kMetricNames[] = {u"Radius", u"BorderWidth", u"ControlHeight", u"ScrollBarSize",
                                        u"Spacing"};
const char16_t* const kSizeNames[] = {u"FontSize", u"FontSizeSmall", u"FontSizeLarge"};
constexpr char16_t kThemePrefix[] = u"ThemeSettings.";

template <size_t N>
LongInt IndexOfName(const char16_t* const (&names)[N], UnicodeStringView name) {
  for (size_t i = 0; i < N; ++i)
    if (name == names[i]) return LongInt(i);
  throw EReadError(u"Invalid property value: " + UnicodeString(name));
}

// The theme settings: the preset when not dark; the values only for a custom preset (their stored
// test), after it, so reading them keeps the preset custom.
void WriteTheme(TBinaryObjectWriter& w, const TZDThemeSettings* t) {
  const UnicodeString prefix = kThemePrefix;
  if (t->GetPreset() == ztpDark) return;
  w.WritePropName(prefix + u"Preset");
  w.WriteIdent(kPresetNames[t->GetPreset()]);
  if (!t->IsCustom()) return;
  for (LongInt i = 0; i < ZDThemeColorCount; ++i)
    w.WriteIntProp(prefix + ZDThemeColorNames[i], t->GetColor(i));
  for (LongInt i = 0; i < ZDThemeMetricCount; ++i) {
    w.WritePropName(prefix + kMetricNames[i]);
    w.WriteDouble(t->GetFloat(i));
  }
  for (LongInt i = 0; i < ZDThemeFontSizeCount; ++i)
    w.WriteIntProp(prefix + kSizeNames[i], t->GetFontSize(i));
  w.WritePropName(prefix + u"FontFamily");
  w.WriteString(t->GetFontFamily());
}

bool ReadTheme(TBinaryObjectReader& r, TZDThemeSettings* t, UnicodeStringView name) {
  const UnicodeStringView prefix = kThemePrefix;
  if (name.substr(0, prefix.size()) != prefix) return false;
  const UnicodeStringView sub = name.substr(prefix.size());
  if (sub == u"Preset") return t->SetPreset(TZDThemePreset(IndexOfName(kPresetNames, r.ReadIdent()))), true;
  for (LongInt i = 0; i < ZDThemeColorCount; ++i)
    if (sub == ZDThemeColorNames[i]) return t->SetColor(i, TZDColor(r.ReadInteger())), true;
  for (LongInt i = 0; i < ZDThemeMetricCount; ++i)
    if (sub == kMetricNames[i]) return t->SetFloat(i, Single(r.ReadDouble())), true;
  for (LongInt i = 0; i < ZDThemeFontSizeCount; ++i)
    if (sub == kSizeNames[i]) return t->SetFontSize(i, LongInt(r.ReadInteger())), true;
  if (sub == u"FontFamily") return t->SetFontFamily(r.ReadString()), true;
  return false;
}

void ReadHostProperty(TBinaryObjectReader& r, TZDHostControl* h, const UnicodeString& name) {
  const UnicodeStringView n = name;
  const auto bound = [&r]() { return LongInt(std::clamp<Int64>(r.ReadInteger(), -1000000, 1000000)); };
  if (n == u"Left") return h->SetBounds(bound(), h->Top(), h->Width(), h->Height());
  if (n == u"Top") return h->SetBounds(h->Left(), bound(), h->Width(), h->Height());
  if (n == u"Width") return h->SetBounds(h->Left(), h->Top(), std::max(0, bound()), h->Height());
  if (n == u"Height") return h->SetBounds(h->Left(), h->Top(), h->Width(), std::max(0, bound()));
  if (n == u"Align") return h->SetAlign(TAlign(IndexOfName(kAlignNames, r.ReadIdent())));
  if (n == u"Visible") return h->SetVisible(r.ReadBoolean());
  if (n == u"Enabled") return h->SetEnabled(r.ReadBoolean());
  if (n == u"TabStop") return void(h->TabStop = r.ReadBoolean());
  if (n == u"AutoRender") return h->SetAutoRender(r.ReadBoolean());
  if (n == u"FrameInterval") return h->SetFrameInterval(bound());
  if (n == u"HintsEnabled") return h->SetHintsEnabled(r.ReadBoolean());
  if (n == u"RendererKind")
    return h->SetRendererKind(TZDRendererKind(IndexOfName(kRendererNames, r.ReadIdent())));
  if (n == u"Zoom") {
    const Double z = r.ReadDouble();
    if (!std::isfinite(z)) throw EReadError(u"Error reading " + h->GetName() + u".Zoom: not a number");
    return h->SetZoom(z);
  }
  if (n == u"ZoomShortcuts") return void(h->ZoomShortcuts = r.ReadBoolean());
  if (ReadTheme(r, h->GetTheme(), n)) return;
  throw EReadError(u"Error reading " + h->ClassName() + u"." + name + u": Unknown property: \"" + name +
                   u"\"");
}

}  // namespace

void WriteHost(TBinaryObjectWriter& w, TZDHostControl* host, TComponent* root) {
  w.WritePropName(host->ClassName());
  w.WritePropName(host->GetName());
  if (host->Align() != alNone) {
    w.WritePropName(u"Align");
    w.WriteIdent(kAlignNames[host->Align()]);
  }
  w.WriteIntProp(u"Left", host->Left());
  w.WriteIntProp(u"Top", host->Top());
  w.WriteIntProp(u"Width", host->Width());
  w.WriteIntProp(u"Height", host->Height());
  if (!host->Visible()) w.WriteBoolProp(u"Visible", false);
  if (!host->Enabled()) w.WriteBoolProp(u"Enabled", false);
  if (!host->TabStop) w.WriteBoolProp(u"TabStop", false);
  if (!host->GetAutoRender()) w.WriteBoolProp(u"AutoRender", false);
  if (host->GetFrameInterval() != 16) w.WriteIntProp(u"FrameInterval", host->GetFrameInterval());
  if (!host->GetHintsEnabled()) w.WriteBoolProp(u"HintsEnabled", false);
  if (host->GetRendererKind() != zrkAuto) {
    w.WritePropName(u"RendererKind");
    w.WriteIdent(kRendererNames[host->GetRendererKind()]);
  }
  if (host->StoredZoom()) {
    w.WritePropName(u"Zoom");
    w.WriteDouble(host->GetZoom());
  }
  if (!host->ZoomShortcuts) w.WriteBoolProp(u"ZoomShortcuts", false);
  WriteTheme(w, host->GetTheme());
  w.WriteListEnd();
  if (TZDControl* holder = host->ZDStreamingRoot()) {
    // A copy: writing never moves elements, but a handler named for storing may.
    const std::vector<TZDControl*> children = holder->Children;
    for (TZDControl* c : children)
      if (c->GetOwner() == root) WriteControl(w, c, root);
  }
  w.WriteListEnd();
}

TZDHostControl* ReadHost(TBinaryObjectReader& r, TComponent* owner, TZDNativeControl* parent) {
  const UnicodeString className = r.ReadPropName();
  const NativeInt index = ZDComponentClasses().IndexOf(className);
  const TClass* cls = index >= 0 ? &ZDComponentClasses().GetClass(index) : nullptr;
  if (!cls || !cls->InheritsFrom(TZDHostControl::StaticClass()))
    throw EReadError(u"Class \"" + className + u"\" not found");
  TObject* made = cls->Create();
  auto* host = dynamic_cast<TZDHostControl*>(made);
  if (!host) {
    FreeObject(made);
    throw EReadError(u"Class \"" + className + u"\" not found");
  }
  std::vector<TZDControl*> elements;
  try {
    // Loading: the frame timer stays off until Loaded.
    host->SetState(csLoading, true);
    host->SetAutoRender(host->GetAutoRender());
    if (owner) owner->InsertComponent(host);
    host->SetName(r.ReadPropName());
    while (!r.EndOfList()) ReadHostProperty(r, host, r.ReadPropName());
    r.ReadListEnd();
    LongInt count = 0;
    while (!r.EndOfList()) {
      if (++count > ZDMaxStreamComponents) throw EReadError(u"Too many components in the stream");
      if (TZDControl* c = ReadControl(r, owner, host)) elements.push_back(c);
    }
    r.ReadListEnd();
    if (parent) host->SetParent(parent);
    host->Loaded();
  } catch (...) {
    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
      if (IsLiveObject(*it)) FreeObject(*it);
    FreeObject(host);
    throw;
  }
  return host;
}

}  // namespace zp
