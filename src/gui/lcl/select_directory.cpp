#include "gui/lcl/select_directory.h"

#include <algorithm>

#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "gui/controls/buttons.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/dialog_folders.h"
#include "gui/lcl/dialog_responder.h"

namespace zp::lcl {

namespace {
TSelectDirectoryResponder gResponder;

void AskResponder(TSelectDirectoryForm* form, const std::shared_ptr<std::atomic<bool>>& alive) {
  AskDialogResponder(form, alive, gResponder,
                     [](TSelectDirectoryForm* f, const TSelectDirectoryAnswer& answer) {
                       if (!answer.Path.empty()) f->edtPath->SetText(answer.Path);
                     });
}
}  // namespace

void SetSelectDirectoryResponder(TSelectDirectoryResponder responder) {
  gResponder = std::move(responder);
}

void TSelectDirectoryForm::Init() {
  inherited::Init();
  SetBounds(0, 0, 560, 420);
  TZDControl* root = Root();
  if (!root) return;
  lblTitle = NewControl<TZDLabel>(root);
  lblTitle->WordWrap = true;
  lblTitle->SetBounds(16, 12, 528, 40);
  edtPath = NewControl<TZDEdit>(root);
  edtPath->SetBounds(16, 56, 528, 28);
  edtPath->Anchors = TZDAnchors{zaLeft, zaTop, zaRight};
  edtPath->OnEnterKey = [this](TZDControl*) { Accept(); };
  lstFolders = NewControl<TZDListBox>(root);
  lstFolders->SetBounds(16, 92, 528, 230);
  lstFolders->Anchors = TZDAnchors{zaLeft, zaTop, zaRight, zaBottom};
  lstFolders->OnDblClick = [this](TZDControl*) { OpenEntry(lstFolders->GetItemIndex()); };
  lblError = NewControl<TZDLabel>(root);
  lblError->SetBounds(16, 330, 528, 24);
  lblError->Anchors = TZDAnchors{zaLeft, zaRight, zaBottom};
  btnOK = NewControl<TZDButton>(root);
  btnOK->SetCaption(u"OK");
  btnOK->Default = true;
  btnOK->SetBounds(344, 370, 96, 30);
  btnOK->Anchors = TZDAnchors{zaRight, zaBottom};
  btnOK->OnClick = [this](TZDControl*) { Accept(); };
  btnCancel = NewControl<TZDButton>(root);
  btnCancel->SetCaption(u"Cancel");
  btnCancel->SetBounds(448, 370, 96, 30);
  btnCancel->Anchors = TZDAnchors{zaRight, zaBottom};
  btnCancel->OnClick = [this](TZDControl*) { ModalResult = mrCancel; };
}

void TSelectDirectoryForm::Setup(const UnicodeString& title, const UnicodeString& start) {
  FTitle = title;
  SetCaption(title);
  if (lblTitle) lblTitle->SetCaption(title);
  if (start.empty() || !ShowFolder(start)) ShowFolder(GetHomeRoot());
}

bool TSelectDirectoryForm::ShowFolder(const UnicodeString& folder) {
  const UnicodeString f = TrimFolderPath(folder);
  if (f.empty() || f[0] != u'/' || !DirectoryExists(f)) return false;
  FFolder = f;
  ListDialogFolder(f, FSubFolders);
  if (edtPath) edtPath->SetText(f);
  if (lstFolders) {
    TZDStrings* items = lstFolders->GetItems();
    items->BeginUpdate();
    items->Clear();
    if (!ParentFolder(f).empty()) items->Add(u"..");
    for (const UnicodeString& s : FSubFolders) items->Add(s);
    items->EndUpdate();
  }
  if (lblError) lblError->SetCaption(u"");
  return true;
}

void TSelectDirectoryForm::OpenEntry(LongInt index) {
  if (!lstFolders || index < 0 || index >= lstFolders->GetItems()->GetCount()) return;
  const UnicodeString name = lstFolders->GetItems()->GetItem(index);
  ShowFolder(name == u".." ? ParentFolder(FFolder) : JoinFolder(FFolder, name));
}

void TSelectDirectoryForm::Accept() {
  const UnicodeString typed = TrimFolderPath(edtPath ? edtPath->GetText() : FFolder);
  if (!typed.empty() && typed[0] == u'/' && DirectoryExists(typed)) {
    FChosen = typed;
    ModalResult = mrOk;
    return;
  }
  if (lblError) lblError->SetCaption(u"No such folder: " + typed);
}

TSelectDirectoryInfo TSelectDirectoryForm::Info() const {
  return {FTitle, FFolder, FSubFolders, lblError ? lblError->GetCaption() : UnicodeString()};
}

bool SelectDirectory(const UnicodeString& title, const UnicodeString& start, UnicodeString& directory) {
  auto* form = CreateForm<TSelectDirectoryForm>();
  TModalResult r = mrCancel;
  try {
    form->Setup(title, start);
    AskResponder(form, form->Alive());
    r = form->ShowModal();
  } catch (...) {
    form->Free();
    throw;
  }
  const UnicodeString chosen = form->Chosen();
  form->Free();
  if (r != mrOk || chosen.empty()) return false;
  directory = chosen;
  return true;
}

}  // namespace zp::lcl
