#include "gui/lcl/file_dialog.h"

#include <algorithm>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "gui/lcl/dialog_folders.h"
#include "gui/lcl/dialog_responder.h"

namespace zp::lcl {

namespace {
TFileDialogResponder gResponder;

bool Glob(UnicodeStringView pattern, UnicodeStringView name) {
  // '*' and '?' only, letter case ignored.
  size_t p = 0, n = 0, star = UnicodeString::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || LowerCase(UnicodeString(1, pattern[p])) ==
                                                         LowerCase(UnicodeString(1, name[n])))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      mark = n;
    } else if (star != UnicodeString::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

void AskResponder(TFileDialogForm* form, const std::shared_ptr<std::atomic<bool>>& alive) {
  AskDialogResponder(form, alive, gResponder, [](TFileDialogForm* f, const TFileDialogAnswer& answer) {
    if (!answer.FileName.empty()) f->edtName->SetText(answer.FileName);
  });
}
}  // namespace

void SetFileDialogResponder(TFileDialogResponder responder) {
  gResponder = std::move(responder);
}

std::vector<std::pair<UnicodeString, std::vector<UnicodeString>>> ParseFileFilter(
    const UnicodeString& filter) {
  std::vector<std::pair<UnicodeString, std::vector<UnicodeString>>> out;
  std::vector<UnicodeString> parts;
  UnicodeString cur;
  for (char16_t c : filter) {
    if (c == u'|') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::vector<UnicodeString> patterns;
    UnicodeString p;
    for (char16_t c : parts[i + 1] + u";") {
      if (c == u';') {
        if (!Trim(p).empty()) patterns.push_back(Trim(p));
        p.clear();
      } else {
        p += c;
      }
    }
    out.emplace_back(parts[i], patterns);
  }
  return out;
}

bool MatchesFileFilter(const UnicodeString& name, const std::vector<UnicodeString>& patterns) {
  if (patterns.empty()) return true;
  for (const UnicodeString& p : patterns)
    if (p == u"*.*" || p == u"*" || Glob(p, name)) return true;
  return false;
}

void TSaveDialog::Init() {
  inherited::Init();
  FSave = true;
}

bool TOpenDialog::Execute() {
  auto* form = CreateForm<TFileDialogForm>();
  TModalResult r = mrCancel;
  try {
    form->Setup(*this, FSave);
    AskResponder(form, form->Alive());
    r = form->ShowModal();
  } catch (...) {
    form->Free();
    throw;
  }
  const UnicodeString chosen = form->Chosen();
  form->Free();
  if (r != mrOk || chosen.empty()) return false;
  FileName = chosen;
  return true;
}

void TFileDialogForm::Init() {
  inherited::Init();
  SetBounds(0, 0, 600, 460);
  TZDControl* root = Root();
  if (!root) return;
  lblTitle = NewControl<TZDLabel>(root);
  lblTitle->SetBounds(16, 12, 568, 24);
  lstFiles = NewControl<TZDListBox>(root);
  lstFiles->SetBounds(16, 44, 568, 300);
  lstFiles->Anchors = TZDAnchors{zaLeft, zaTop, zaRight, zaBottom};
  lstFiles->OnDblClick = [this](TZDControl*) { OpenEntry(lstFiles->GetItemIndex()); };
  edtName = NewControl<TZDEdit>(root);
  edtName->SetBounds(16, 352, 568, 28);
  edtName->Anchors = TZDAnchors{zaLeft, zaRight, zaBottom};
  edtName->OnEnterKey = [this](TZDControl*) { Accept(); };
  lblError = NewControl<TZDLabel>(root);
  lblError->SetBounds(16, 384, 360, 24);
  lblError->Anchors = TZDAnchors{zaLeft, zaRight, zaBottom};
  btnOK = NewControl<TZDButton>(root);
  btnOK->SetCaption(u"OK");
  btnOK->Default = true;
  btnOK->SetBounds(384, 414, 96, 30);
  btnOK->Anchors = TZDAnchors{zaRight, zaBottom};
  btnOK->OnClick = [this](TZDControl*) { Accept(); };
  btnCancel = NewControl<TZDButton>(root);
  btnCancel->SetCaption(u"Cancel");
  btnCancel->SetBounds(488, 414, 96, 30);
  btnCancel->Anchors = TZDAnchors{zaRight, zaBottom};
  btnCancel->OnClick = [this](TZDControl*) { ModalResult = mrCancel; };
}

void TFileDialogForm::Setup(const TOpenDialog& d, bool save) {
  FInfo.Title = d.Title.empty() ? UnicodeString(save ? u"Save As" : u"Open") : d.Title;
  FInfo.Save = save;
  FDefaultExt = d.DefaultExt;
  const auto filters = ParseFileFilter(d.Filter);
  if (!filters.empty()) {
    const size_t i = size_t(std::clamp<LongInt>(d.FilterIndex, 1, LongInt(filters.size())) - 1);
    FInfo.FilterName = filters[i].first;
    FInfo.Patterns = filters[i].second;
  }
  SetCaption(FInfo.Title);
  if (lblTitle) lblTitle->SetCaption(FInfo.Title);
  UnicodeString start = d.InitialDir;
  if (start.empty() && !d.FileName.empty()) start = ExtractFilePath(d.FileName);
  if (start.empty() || !ShowFolder(start)) ShowFolder(GetHomeRoot());
  if (edtName && !d.FileName.empty()) edtName->SetText(ExtractFileName(d.FileName));
}

bool TFileDialogForm::ShowFolder(const UnicodeString& folder) {
  const UnicodeString f = TrimFolderPath(folder);
  if (f.empty() || f[0] != u'/' || !DirectoryExists(f)) return false;
  FInfo.Folder = f;
  ListDialogFolder(f, FInfo.SubFolders, &FInfo.Files,
                   [this](const UnicodeString& name) { return MatchesFileFilter(name, FInfo.Patterns); });
  if (lstFiles) {
    TZDStrings* items = lstFiles->GetItems();
    items->BeginUpdate();
    items->Clear();
    if (!ParentFolder(f).empty()) items->Add(u"..");
    for (const UnicodeString& s : FInfo.SubFolders) items->Add(s + u"/");
    for (const UnicodeString& s : FInfo.Files) items->Add(s);
    items->EndUpdate();
  }
  if (lblError) lblError->SetCaption(u"");
  return true;
}

void TFileDialogForm::OpenEntry(LongInt index) {
  if (!lstFiles || index < 0 || index >= lstFiles->GetItems()->GetCount()) return;
  UnicodeString name = lstFiles->GetItems()->GetItem(index);
  if (name == u"..") {
    ShowFolder(ParentFolder(FInfo.Folder));
  } else if (!name.empty() && name.back() == u'/') {
    name.pop_back();
    ShowFolder(JoinFolder(FInfo.Folder, name));
  } else {
    edtName->SetText(name);
    Accept();
  }
}

void TFileDialogForm::Accept() {
  UnicodeString typed = Trim(edtName ? edtName->GetText() : UnicodeString());
  if (typed.empty()) {
    if (lblError) lblError->SetCaption(u"No file name");
    return;
  }
  UnicodeString full = typed[0] == u'/' ? typed : JoinFolder(FInfo.Folder, typed);
  if (DirectoryExists(full)) {
    ShowFolder(full);
    edtName->SetText(u"");
    return;
  }
  if (FInfo.Save) {
    if (!FDefaultExt.empty() && ExtractFileName(full).find(u'.') == UnicodeString::npos)
      full += (FDefaultExt[0] == u'.' ? u"" : u".") + FDefaultExt;
    if (!DirectoryExists(TrimFolderPath(ExtractFilePath(full)))) {
      if (lblError) lblError->SetCaption(u"No such folder: " + ExtractFilePath(full));
      return;
    }
  } else if (!IsFile(full)) {
    if (lblError) lblError->SetCaption(u"No such file: " + full);
    return;
  }
  FChosen = full;
  ModalResult = mrOk;
}

TFileDialogInfo TFileDialogForm::Info() const {
  TFileDialogInfo i = FInfo;
  i.Error = lblError ? lblError->GetCaption() : UnicodeString();
  return i;
}

}  // namespace zp::lcl
