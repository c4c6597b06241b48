#include "gui/extra_controls/button_grid.h"

#include "foundation/base/exceptions.h"
#include "foundation/platform/paths.h"
#include "foundation/streams/text_files.h"
#include "graphics/color_blending.h"

namespace zp {

namespace {

// Reads one of the button's files; unlike the plain text load, a missing file is a failure, so that a
// button whose files are gone keeps what it showed.
class TButtonFileLoad : public TStringLoadCommand {
  ZP_CLASS(TButtonFileLoad, TStringLoadCommand)
 protected:
  void DoExecute() override {
    if (!FileExistsEx(FileName)) throw EFOpenError(u"Cannot open file \"" + FileName + u"\"");
    inherited::DoExecute();
  }
};

}  // namespace

void TButtonGridButton::Init() {
  inherited::Init();
  FScript.reset(New<TStringList>());
  FReleaseScript.reset(New<TStringList>());
  FParams.reset(New<TNameValuePairList>());
  FontStyle = {};
}

void TButtonGridButton::BeginDetach() {
  // A load begun and never ended is waited for before its command goes.
  try {
    if (FScriptLoad) FScriptLoad->WaitFor(-1);
  } catch (...) {
  }
  try {
    if (FParamsLoad) FParamsLoad->WaitFor(-1);
  } catch (...) {
  }
  FreeLoads();
  inherited::BeginDetach();
}

void TButtonGridButton::FreeLoads() {
  if (FScriptLoad) FScriptLoad->Free();
  if (FParamsLoad) FParamsLoad->Free();
  FScriptLoad = FParamsLoad = nullptr;
}

UnicodeString TButtonGridButton::ScriptFile() const {
  return ChangeFileExt(FFileName, u".script");
}

UnicodeString TButtonGridButton::ParamsFile() const {
  return ChangeFileExt(FFileName, u".params");
}

void TButtonGridButton::LoadFromFile(const UnicodeString& fileName) {
  BeginLoadFromFile(fileName);
  EndLoadFromFile();
}

void TButtonGridButton::BeginLoadFromFile(const UnicodeString& fileName) {
  Clear();
  FreeLoads();
  FFileName = fileName;
  auto start = [](const UnicodeString& file) {
    TStringLoadCommand* c = New<TButtonFileLoad>();
    c->FileName = file;
    c->SetMemoryExpense(1);
    c->Start();
    return c;
  };
  FScriptLoad = start(ScriptFile());
  FParamsLoad = start(ParamsFile());
}

void TButtonGridButton::EndLoadFromFile() {
  if (!FScriptLoad || !FParamsLoad) return;
  try {
    FScriptLoad->WaitFor(-1);
    FParamsLoad->WaitFor(-1);
  } catch (...) {
    // Both reads have ended before the commands go; the failure reaches the caller.
    try {
      FScriptLoad->WaitFor(-1);
    } catch (...) {
    }
    try {
      FParamsLoad->WaitFor(-1);
    } catch (...) {
    }
    FreeLoads();
    throw;
  }
  const UnicodeString text = FScriptLoad->Result;
  const UnicodeString marker = UnicodeString(BUTTON_RELEASE_MARKER) + u"\n";
  const size_t at = text.find(marker);
  if (at == UnicodeString::npos) {
    FScript->SetText(text);
    FReleaseScript->Clear();
  } else {
    // Saving writes a line break of its own before the marker; it is dropped again here, so that a
    // save followed by a load gives back the same lines instead of one more empty line each time.
    UnicodeStringView before = UnicodeStringView(text).substr(0, at);
    if (!before.empty() && before.back() == u'\n') before.remove_suffix(1);
    FScript->SetText(before);
    FReleaseScript->SetText(UnicodeStringView(text).substr(at + marker.size()));
  }
  FParams->Clear();
  FParams->LoadFromString(FParamsLoad->Result, false);
  FreeLoads();
  SyncToButton();
}

void TButtonGridButton::SaveToFile(const UnicodeString& fileName) {
  SyncFromButton();
  if (!fileName.empty()) FFileName = fileName;
  SaveStringAsFile(ScriptFile(),
                   FScript->GetText() + u"\n" + BUTTON_RELEASE_MARKER + u"\n" + FReleaseScript->GetText());
  // The list writes only when modified; the button always writes both of its files.
  FParams->Modified = true;
  FParams->SaveToFile(ParamsFile());
}

void TButtonGridButton::SyncToButton() {
  SetCaption(FParams->GetItemEx(u"Caption", u""));
  SetRequestedBackgroundColor(
      LongWord(static_cast<LongInt>(FParams->GetItemEx(u"BackgroundColor", Int64(LongInt(clBtnFace))))));
  SetForeColor(LongWord(static_cast<LongInt>(FParams->GetItemEx(u"ForegroundColor", Int64(0)))));
  SetHoverColor(ColorBlend(ZDResolveColor(RequestedBackgroundColor()), TColor(0xFFFFFF), 0.5f));
}

void TButtonGridButton::SyncFromButton() {
  FParams->AutoAdd = true;
  auto put = [this](UnicodeStringView name, const UnicodeString& value) {
    if (TNameValuePair* p = FParams->GetItem(name)) p->SetValue(value);
  };
  put(u"Caption", GetCaption());
  put(u"BackgroundColor", IntToStr(Int64(static_cast<LongInt>(FRequestedBG))));
  put(u"ForegroundColor", IntToStr(Int64(static_cast<LongInt>(FontColor))));
}

void TButtonGridButton::SetRequestedBackgroundColor(LongWord c) {
  FRequestedBG = c;
  SetBackColor(c);
}

// ---- frame host panel ----

void TFrameHostPanel::TakeFrame(TZDControl* frame) {
  const TZDAlign align = Align;
  const TZDAnchors anchors = Anchors;
  const Single w = Width, h = Height, t = Top, l = Left;
  try {
    SetAlign(zalNone);
    SetAnchors(TZDAnchors{zaLeft, zaTop});
    SetBounds(Left, Top, frame->Width, frame->Height);
    frame->SetParent(this);
    frame->SetAlign(zalClient);
  } catch (...) {
    SetAnchors(anchors);
    SetAlign(align);
    SetBounds(l, t, w, h);
    throw;
  }
  SetAnchors(anchors);
  SetAlign(align);
  SetBounds(l, t, w, h);
}

void TFrameHostPanel::TakeFrame2(TZDControl* frame) {
  const TZDRect client = ClientRect();
  frame->SetBounds(0, 0, client.Right - client.Left, client.Bottom - client.Top);
  frame->SetParent(this);
  frame->SetAnchors(TZDAnchors{zaLeft, zaTop, zaRight, zaBottom});
  frame->SetAlign(zalClient);
}

}  // namespace zp
