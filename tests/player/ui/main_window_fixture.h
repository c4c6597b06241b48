// The main window's fixture: SDL's offscreen driver, the deck controller on a stand-in audio back end
// as the global one, the light-show server on a port the system chooses, and the window made, shown
// and freed by the test. Logs are captured from before construction. A modal dialog the test has not
// answered itself never blocks the run: it fails the test with its text and is cancelled.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "audio/decks/deck_test_util.h"
#include "foundation/commands/command_processor.h"
#include "foundation/config/app_params.h"
#include "player/startup/session.h"
#include "gui/lcl/dialogs.h"
#include "gui/lcl/file_dialog.h"
#include "gui/lcl/input_query.h"
#include "gui/lcl/lcl_fixture.h"
#include "gui/lcl/select_directory.h"
#include "player/ui/main_window.h"
#include "support/test_env.h"

namespace zp::test {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZDSetVideoDriver("offscreen");
    if (!ZDVideoStart()) GTEST_SKIP() << "no SDL video driver";
    lcl::Application().ResetTerminated();
    lcl::Application().SetMainForm(nullptr);
    // A closed main window cancels the background processor, which then ends every cancellable command
    // unrun (a playlist save among them) until it is cleared: a test that closed one without clearing
    // it must not take this test's work with it.
    if (BGCmd()->GetCancelled()) {
      lcl::test::PumpUntil([] { return BGCmd()->GetCommandCount() == 0; });
      BGCmd()->Clear();
    }
    AnswerUnexpectedDialogs();
    // Each test starts from the defaults of the window's settings.
    for (auto [key, value] : std::initializer_list<std::pair<const char16_t*, const char16_t*>>{
             {u"ui_zoom_pct", u"100"},
             {u"show_advanced_tabs", u"0"},
             {u"ui_theme", u"zelto"},
             {u"karaoke_backdrop", u"theme"},
             {u"karaoke_backdrop_file", u""},
             {u"karaoke_backdrop_filter", u"lens"},
             {u"karaoke_backdrop_animate", u"-1"},
             {u"gui_update_ms", u"64"},
             {u"auto_out_cue", u"0"}})
      APPut(key, value);
    APPut(u"LightShowPort", u"0");
    MainWindowHooks() = {};
    TfrmZUZIzidaVuvid::DesignHasPenalizeOnFinish = true;
    KJSess.Clear();
    Decks_ = std::make_unique<TControllerFixture>();
    Log_ = std::make_unique<TLogCapture>();
  }
  void TearDown() override {
    lcl::SetMessageDlgResponder(nullptr);
    lcl::SetFileDialogResponder(nullptr);
    lcl::SetInputQueryResponder(nullptr);
    lcl::SetSelectDirectoryResponder(nullptr);
    for (lcl::TForm* f : std::vector<lcl::TForm*>(lcl::Application().Forms())) f->Free();
    lcl::Application().ProcessMessages();
    // A close request cancels the background processor, which then starts nothing until cleared.
    // A deck frees its finished state work (a load, an unload) at its next step, which no heartbeat runs
    // once the window is gone: the tear-down frees it, else the processor keeps it until the decks go.
    lcl::test::PumpUntil([this] {
      if (Decks_)
        for (auto& t : Decks_->Ctl->Tracks)
          if (t && t->WorkCommand && t->WorkCommand->IsComplete()) {
            t->WorkCommand->Free();
            t->WorkCommand = nullptr;
          }
      return BGCmd()->GetCommandCount() == 0;
    });
    BGCmd()->Clear();
    lcl::Application().ResetTerminated();
    lcl::Application().SetMainForm(nullptr);
    MainWindowHooks() = {};
    Log_.reset();
    Decks_.reset();
  }
  // The dialogs' responders until a test sets its own: each dialog fails the test with what it shows
  // and is cancelled, so that the modal loop ends instead of waiting for a click nobody makes.
  static void AnswerUnexpectedDialogs() {
    lcl::SetMessageDlgResponder([](const lcl::TMessageDlgInfo& info) {
      ADD_FAILURE() << "unexpected message dialog \"" << U8(info.Caption) << "\": " << U8(info.Message);
      return UnicodeString(u"Cancel");
    });
    lcl::SetFileDialogResponder([](const lcl::TFileDialogInfo& info) {
      ADD_FAILURE() << "unexpected file dialog \"" << U8(info.Title) << "\"";
      return lcl::TFileDialogAnswer{u"Cancel", u""};
    });
    lcl::SetInputQueryResponder([](const lcl::TInputQueryInfo& info) {
      ADD_FAILURE() << "unexpected query \"" << U8(info.Caption) << "\": " << U8(info.Prompt);
      return lcl::TInputQueryAnswer{u"Cancel", u""};
    });
    lcl::SetSelectDirectoryResponder([](const lcl::TSelectDirectoryInfo& info) {
      ADD_FAILURE() << "unexpected folder dialog \"" << U8(info.Title) << "\"";
      return lcl::TSelectDirectoryAnswer{u"Cancel", u""};
    });
  }
  // Makes the window (construction runs); Show() activates it.
  template <class T = TfrmZUZIzidaVuvid>
  T* Make() {
    return lcl::CreateForm<T>();
  }
  bool Logged(UnicodeStringView s) const { return Log_->Contains(s); }
  // The log lines that contain needle, in order.
  std::vector<UnicodeString> LinesWith(UnicodeStringView needle) const {
    std::vector<UnicodeString> out;
    for (const UnicodeString& l : Log_->Lines())
      if (l.find(needle) != UnicodeString::npos) out.push_back(l);
    return out;
  }
  // The last lines logged, for a failure's message.
  std::string LogTail(size_t n = 40) const {
    const std::vector<UnicodeString> lines = Log_->Lines();
    std::string out;
    for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i)
      out += U8(lines[i]) + "\n";
    return out;
  }
  static bool Pump(const std::function<bool()>& done) { return lcl::test::PumpUntil(done); }
  std::unique_ptr<TControllerFixture> Decks_;
  std::unique_ptr<TLogCapture> Log_;
};

}  // namespace zp::test
