// The open and save file dialogs: a modal form drawn with the toolkit (the title, the folder shown,
// its sub-folders and the files that match the chosen filter, a file-name line, OK and Cancel). A
// test (or a scripted run) installs a responder that answers while the dialog is shown, as with the
// message dialogs. An open dialog may take several files: each name in double quotes on the file-name
// line ("a.cdg" "a.mp3"), where a Ctrl+click on a file of the list adds or removes its name.
#pragma once
#include <functional>

#include "gui/controls/buttons.h"
#include "gui/controls/edit.h"
#include "gui/controls/list_box.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/forms.h"

namespace zp::lcl {

// What the responder sees of the shown dialog.
struct TFileDialogInfo {
  UnicodeString Title;
  bool Save = false;
  // Several files may be chosen.
  bool MultiSelect = false;
  UnicodeString Folder;
  // The filter's description and patterns ("Pictures (*.png)" and {"*.png"}).
  UnicodeString FilterName;
  std::vector<UnicodeString> Patterns;
  // The sub-folders and the matching files of the folder, each sorted.
  std::vector<UnicodeString> SubFolders, Files;
  // The refusal of the previous answer, empty on the first question.
  UnicodeString Error;
};
// The button to press ("OK" or "Cancel"; anything else is Cancel) after the name (when not empty; a
// bare name is taken in the shown folder) is typed into the file-name line.
// Several files are answered as the file-name line holds them: JoinFileNames({"a.cdg", "a.mp3"}).
struct TFileDialogAnswer {
  UnicodeString Button;
  UnicodeString FileName;
};
using TFileDialogResponder = std::function<TFileDialogAnswer(const TFileDialogInfo& info)>;
void SetFileDialogResponder(TFileDialogResponder responder);

// A filter text "Name|*.a;*.b|Other|*.c" split into its (name, patterns) pairs.
std::vector<std::pair<UnicodeString, std::vector<UnicodeString>>> ParseFileFilter(
    const UnicodeString& filter);
// Whether a file name matches one of the patterns ("*.png", "*.*", "*"), letter case ignored.
bool MatchesFileFilter(const UnicodeString& name, const std::vector<UnicodeString>& patterns);
// The names of a file-name line: a line that begins with a double quote holds quoted names (the text
// between the quotes, blanks around them ignored); any other line is one name, trimmed.
std::vector<UnicodeString> SplitFileNames(const UnicodeString& line);
// The names quoted and joined with one space.
UnicodeString JoinFileNames(const std::vector<UnicodeString>& names);

// The component: set its properties, then Execute shows the dialog modally. True with FileName set
// to the chosen file's full path on OK; an open dialog accepts only an existing file, a save dialog
// any name in an existing folder (the default extension is added to a name without one). False,
// FileName unchanged, on Cancel. With AllowMultiSelect an open dialog takes one or more existing
// files: Files lists their full paths in the order typed and FileName is the first. Without it a
// line of several names is refused. Files holds the one chosen file otherwise.
class TOpenDialog : public TComponent {
  ZP_CLASS(TOpenDialog, TComponent)
 public:
  virtual bool Execute();
  UnicodeString Title;
  UnicodeString Filter;
  LongInt FilterIndex = 1;
  UnicodeString InitialDir;
  UnicodeString FileName;
  UnicodeString DefaultExt;
  bool AllowMultiSelect = false;
  std::vector<UnicodeString> Files;

 protected:
  bool FSave = false;
};

class TSaveDialog : public TOpenDialog {
  ZP_CLASS(TSaveDialog, TOpenDialog)
 public:
  void Init() override;
};

// The dialog form itself (Execute creates and frees it).
class TFileDialogForm : public TForm {
  ZP_CLASS(TFileDialogForm, TForm)
 public:
  void Init() override;
  void Setup(const TOpenDialog& dialog, bool save);
  bool ShowFolder(const UnicodeString& folder);
  void Accept();
  void OpenEntry(LongInt index);
  TFileDialogInfo Info() const;
  // The chosen files' full paths (empty until OK is accepted).
  const std::vector<UnicodeString>& Chosen() const { return FChosen; }
  // Adds a file name of the shown folder to the file-name line, or takes it out when it is there (a
  // Ctrl+click in a multiple-selection dialog).
  void TogglePicked(const UnicodeString& name);
  std::shared_ptr<std::atomic<bool>> Alive() const { return AliveFlag(); }

  TZDLabel* lblTitle = nullptr;
  TZDListBox* lstFiles = nullptr;
  TZDEdit* edtName = nullptr;
  TZDLabel* lblError = nullptr;
  TZDButton* btnOK = nullptr;
  TZDButton* btnCancel = nullptr;

 private:
  void AcceptSeveral(const std::vector<UnicodeString>& typed);
  TFileDialogInfo FInfo;
  UnicodeString FDefaultExt;
  std::vector<UnicodeString> FChosen;
};

}  // namespace zp::lcl
