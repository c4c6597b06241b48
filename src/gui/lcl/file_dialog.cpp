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

// The dialog's list: a Ctrl+click on a file of a multiple-selection dialog adds its name to the
// file-name line or takes it out; every other click is the list box's own.
class TFileDialogList : public TZDListBox {
  ZP_CLASS(TFileDialogList, TZDListBox)
 public:
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override {
    inherited::MouseDown(button, x, y, shift);
    if (button != zmbLeft || !Dialog || !Dialog->Info().MultiSelect) return;
    if (!shift.Contains(zssCtrl) && !shift.Contains(zssCommand)) return;
    const LongInt i = ItemAt(y);
    if (i < 0 || i >= GetItems()->GetCount()) return;
    const UnicodeString name = GetItems()->GetItem(i);
    if (name == u".." || (!name.empty() && name.back() == u'/')) return;
    Dialog->TogglePicked(name);
  }
  TFileDialogForm* Dialog = nullptr;
};
}  // namespace

std::vector<UnicodeString> SplitFileNames(const UnicodeString& line) {
  const UnicodeString t = Trim(line);
  if (t.empty()) return {};
  if (t[0] != u'"') return {t};
  std::vector<UnicodeString> names;
  size_t at = 0;
  while (at < t.size()) {
    const size_t open = t.find(u'"', at);
    if (open == UnicodeString::npos) break;
    size_t close = t.find(u'"', open + 1);
    if (close == UnicodeString::npos) close = t.size();
    const UnicodeString name = Trim(t.substr(open + 1, close - open - 1));
    if (!name.empty()) names.push_back(name);
    at = close + 1;
  }
  return names;
}

UnicodeString JoinFileNames(const std::vector<UnicodeString>& names) {
  UnicodeString line;
  for (const UnicodeString& n : names) line += (line.empty() ? u"\"" : u" \"") + n + u"\"";
  return line;
}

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
  const std::vector<UnicodeString> chosen = form->Chosen();
  form->Free();
  if (r != mrOk || chosen.empty()) return false;
  Files = chosen;
  FileName = chosen.front();
  return true;
}

void TFileDialogForm::Init() {
  inherited::Init();
  SetBounds(0, 0, 600, 460);
  TZDControl* root = Root();
  if (!root) return;
  lblTitle = NewControl<TZDLabel>(root);
  lblTitle->SetBounds(16, 12, 568, 24);
  auto* list = NewControl<TFileDialogList>(root);
  list->Dialog = this;
  lstFiles = list;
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
  FInfo.MultiSelect = d.AllowMultiSelect && !save;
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

void TFileDialogForm::TogglePicked(const UnicodeString& name) {
  if (!edtName) return;
  std::vector<UnicodeString> names = SplitFileNames(edtName->GetText());
  const auto at = std::find(names.begin(), names.end(), name);
  if (at != names.end())
    names.erase(at);
  else
    names.push_back(name);
  edtName->SetText(JoinFileNames(names));
}

void TFileDialogForm::Accept() {
  const std::vector<UnicodeString> typed = SplitFileNames(edtName ? edtName->GetText() : UnicodeString());
  if (typed.empty()) {
    if (lblError) lblError->SetCaption(u"No file name");
    return;
  }
  if (typed.size() > 1) {
    AcceptSeveral(typed);
    return;
  }
  UnicodeString full = typed[0][0] == u'/' ? typed[0] : JoinFolder(FInfo.Folder, typed[0]);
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
  } else if (!FileExistsEx(full)) {
    if (lblError) lblError->SetCaption(u"No such file: " + full);
    return;
  }
  FChosen = {full};
  ModalResult = mrOk;
}

void TFileDialogForm::AcceptSeveral(const std::vector<UnicodeString>& typed) {
  if (!FInfo.MultiSelect) {
    if (lblError) lblError->SetCaption(u"Choose one file");
    return;
  }
  std::vector<UnicodeString> chosen;
  for (const UnicodeString& name : typed) {
    const UnicodeString full = name[0] == u'/' ? name : JoinFolder(FInfo.Folder, name);
    if (!FileExistsEx(full)) {
      if (lblError) lblError->SetCaption(u"No such file: " + full);
      return;
    }
    // A name typed twice is taken once.
    if (std::find(chosen.begin(), chosen.end(), full) == chosen.end()) chosen.push_back(full);
  }
  FChosen = std::move(chosen);
  ModalResult = mrOk;
}

TFileDialogInfo TFileDialogForm::Info() const {
  TFileDialogInfo i = FInfo;
  i.Error = lblError ? lblError->GetCaption() : UnicodeString();
  return i;
}

}  // namespace zp::lcl
