// The folder picker: a modal form drawn with the toolkit (the title, an editable path, the folders
// below the shown one, OK and Cancel). A test (or a scripted run) installs a responder that answers
// while the picker is shown, as with the message dialogs.
#pragma once
#include <functional>

#include "gui/controls/buttons.h"
#include "gui/controls/edit.h"
#include "gui/controls/list_box.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/forms.h"

namespace zp::lcl {

// What the responder sees of the shown picker.
struct TSelectDirectoryInfo {
  UnicodeString Title;
  // The folder the picker shows now (the start folder, or the last one typed or entered).
  UnicodeString Folder;
  // The folders listed below it, sorted.
  std::vector<UnicodeString> SubFolders;
  // The refusal of the previous answer ("No such folder: ..."), empty on the first question.
  UnicodeString Error;
};
// The responder's answer: the button to press ("OK" or "Cancel"; anything else is Cancel) after the
// path (when not empty) is typed into the path line.
struct TSelectDirectoryAnswer {
  UnicodeString Button;
  UnicodeString Path;
};
using TSelectDirectoryResponder = std::function<TSelectDirectoryAnswer(const TSelectDirectoryInfo& info)>;
void SetSelectDirectoryResponder(TSelectDirectoryResponder responder);

// Shows the picker modally, starting in start (the home folder when start is not an existing
// folder). True with directory set to the chosen folder (without a trailing separator) when the user
// pressed OK on an existing folder; OK on anything else shows the refusal and keeps the picker open.
// False, directory unchanged, on Cancel or the close box.
bool SelectDirectory(const UnicodeString& title, const UnicodeString& start, UnicodeString& directory);

// The picker form itself (SelectDirectory creates and frees it).
class TSelectDirectoryForm : public TForm {
  ZP_CLASS(TSelectDirectoryForm, TForm)
 public:
  void Init() override;
  void Setup(const UnicodeString& title, const UnicodeString& start);
  // Shows folder (its sub-folders listed, the path line set); false when it is not a folder.
  bool ShowFolder(const UnicodeString& folder);
  // The OK button: accepts the path line when it names a folder, else shows the refusal.
  void Accept();
  // Opens the listed entry at index ("..": the parent).
  void OpenEntry(LongInt index);
  TSelectDirectoryInfo Info() const;
  const UnicodeString& Chosen() const { return FChosen; }
  // Turns false when the form is destroyed (a queued answer checks it).
  std::shared_ptr<std::atomic<bool>> Alive() const { return AliveFlag(); }

  TZDLabel* lblTitle = nullptr;
  TZDEdit* edtPath = nullptr;
  TZDListBox* lstFolders = nullptr;
  TZDLabel* lblError = nullptr;
  TZDButton* btnOK = nullptr;
  TZDButton* btnCancel = nullptr;

 private:
  UnicodeString FTitle, FFolder, FChosen;
  std::vector<UnicodeString> FSubFolders;
};

}  // namespace zp::lcl
