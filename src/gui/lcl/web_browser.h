// The web page control. No browser engine is embedded: the control shows a fixed notice and an
// "Open in browser" button that hands the current address to the user's default browser (xdg-open,
// started from an argument vector). It keeps the interface of an embedding control (URL, Navigate,
// LoadFromStrings, history and script calls, load events) so callers work unchanged.
#pragma once
#include <functional>

#include "gui/controls/buttons.h"
#include "gui/controls/panel_label.h"

namespace zp::lcl {

enum TWindowsEngine : Byte { IEOnly = 0, EdgeIfAvailable = 1 };

using TWebBrowserLoadEvent = std::function<void(TObject* sender)>;
using TWebBrowserShouldStartEvent = std::function<void(TObject* sender, const UnicodeString& url)>;

// The notice the control shows.
extern const char16_t* const WebBrowserNotice;

// Shows url in the user's default browser through xdg-open (never a shell). Only http, https and
// about addresses are passed on; false for any other (logged) or when the opener cannot start.
bool OpenURL(const UnicodeString& url);
// True for the schemes OpenURL passes on.
bool IsOpenableURL(const UnicodeString& url);

class TWebBrowser : public TZDPanel {
  ZP_CLASS(TWebBrowser, TZDPanel)
 public:
  void Init() override;
  // A property registered to be skipped (RegisterPropertyToSkip) is read and dropped.
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void Paint(TZDCanvas* canvas) override;
  void Navigate(const UnicodeString& url);
  const UnicodeString& URL() const { return FURL; }
  void SetURL(const UnicodeString& url) { Navigate(url); }
  void LoadFromStrings(const UnicodeString& html, const UnicodeString& baseURL);
  const UnicodeString& LoadedHTML() const { return FHTML; }
  const UnicodeString& LoadedBaseURL() const { return FBaseURL; }
  // The button's click handler.
  void OpenExternalBrowser(TObject* sender);
  // Accepted and without effect.
  void EvaluateJavaScript(const UnicodeString&) {}
  void GoBack() {}
  void GoForward() {}
  void Refresh() {}
  void Stop() {}
  TWindowsEngine WindowsEngine = EdgeIfAvailable;
  TZDLabel* NoticeLabel() const { return FLabel; }
  TZDButton* OpenButton() const { return FButton; }

  TWebBrowserShouldStartEvent OnShouldStartLoadWithRequest;
  TWebBrowserLoadEvent OnDidStartLoad, OnDidFinishLoad, OnDidFailLoadWithError, OnNavigate;

 private:
  UnicodeString FURL, FHTML, FBaseURL;
  TZDLabel* FLabel = nullptr;
  TZDButton* FButton = nullptr;
  // Measures the notice again when its width or font changed since the last time.
  void FitNotice();
  Single FNoticeWidth = -1;
  TZDFont* FNoticeFont = nullptr;
};

// The class name under which forms store the control; adds nothing.
class TBetterWebBrowser : public TWebBrowser {
  ZP_CLASS(TBetterWebBrowser, TWebBrowser)
};

}  // namespace zp::lcl
