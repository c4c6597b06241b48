/*
 * Stands in for a page view with a label and a button, and starts xdg-open for addresses that pass
 * a scheme test. Navigate and LoadFromStrings store what they are given and report a failed load
 * through the events; the stored FURL is what a later click passes to OpenURL. The label's height
 * is fitted from both its resize event and Paint, which share the last measured width and font.
 */
#include "gui/lcl/web_browser.h"

#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/anon_command.h"
#include "foundation/platform/process.h"
#include "gui/controls/form_stream.h"
#include "gui/lcl/std_controls.h"

namespace zp::lcl {

const char16_t* const WebBrowserNotice =
    u"Embedded web pages are unavailable on Linux. Open this page in your browser.";

bool IsOpenableURL(const UnicodeString& url) {
  const size_t colon = url.find(u':');
  if (colon == UnicodeString::npos) return false;
  const UnicodeString scheme = LowerCase(UnicodeStringView(url).substr(0, colon));
  return scheme == u"http" || scheme == u"https" || scheme == u"about";
}

bool OpenURL(const UnicodeString& url) {
  if (!IsOpenableURL(url)) {
    Log(u"OpenURL: refused an address that is not http, https or about");
    return false;
  }
  auto* p = New<TProcess>();
  p->Executable = "xdg-open";
  // After the scheme test the argument begins with a letter, so it cannot be taken for an option.
  p->Arguments = {U8(url)};
  try {
    p->Start();
  } catch (const std::exception& e) {
    Log(u"OpenURL: xdg-open did not start: " + UTF8ToString(e.what()));
    // The background command that otherwise frees p does not exist yet, so the failure path frees
    // it here.
    p->Free();
    return false;
  }
  // The opener's end is collected in the background so that no finished child is left behind.
  TAnonymousFunctionCommand::CreateInline(TProc([p] {
                                            p->WaitForExit();
                                            p->Free();
                                          }),
                                          false, true);
  // True means that the opener started; its exit status is not looked at.
  return true;
}

bool TWebBrowser::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (inherited::ReadOwnProperty(r, name)) return true;
  if (!IsPropertyToSkip(ClassType(), name)) return false;
  // The value has to be consumed before reporting success, or the reader would not stand at the
  // next property.
  r.SkipValue();
  return true;
}

void TWebBrowser::Init() {
  inherited::Init();
  WindowsEngine = EdgeIfAvailable;
  TabStop = true;
  FLabel = NewControl<TZDLabel>(this);
  FLabel->SetAlign(zalTop);
  FLabel->WordWrap = true;
  FLabel->SetCaption(WebBrowserNotice);
  // The notice wraps to the control's width and the label takes the height of all its lines: it is
  // measured again whenever the layout gives it another width or it has another font.
  FLabel->SetAutoSize(true);
  FLabel->OnResize = [this](TZDControl*) { FitNotice(); };
  FButton = NewControl<TZDButton>(this);
  FButton->SetAlign(zalBottom);
  FButton->SetCaption(u"Open in browser");
  FButton->OnClick = [this](TZDControl*) { OpenExternalBrowser(this); };
  FButton->SetEnabled(false);
}

void TWebBrowser::FitNotice() {
  if (!FLabel) return;
  TZDFont* font = FLabel->GetFont();
  if (FLabel->Width == FNoticeWidth && font == FNoticeFont) return;
  // Stored before AdjustSize, so that a resize it raises at the same width comes back here and
  // stops at the test above.
  FNoticeWidth = FLabel->Width;
  FNoticeFont = font;
  FLabel->AdjustSize();
}

void TWebBrowser::Paint(TZDCanvas* canvas) {
  // Catches a font change that came without a resize, before the label is drawn.
  FitNotice();
  inherited::Paint(canvas);
}

void TWebBrowser::Navigate(const UnicodeString& url) {
  FURL = url;
  FButton->SetEnabled(!url.empty());
  // The event returns nothing, so a handler cannot stop the sequence; FURL is already set when it
  // runs.
  if (OnShouldStartLoadWithRequest) OnShouldStartLoadWithRequest(this, url);
  if (OnDidStartLoad) OnDidStartLoad(this);
  if (OnDidFailLoadWithError) OnDidFailLoadWithError(this);
}

void TWebBrowser::LoadFromStrings(const UnicodeString& html, const UnicodeString& baseURL) {
  FHTML = html;
  FBaseURL = baseURL;
  FURL = baseURL.empty() ? UnicodeString(u"about:blank") : baseURL;
  if (OnDidStartLoad) OnDidStartLoad(this);
  if (OnDidFailLoadWithError) OnDidFailLoadWithError(this);
}

void TWebBrowser::OpenExternalBrowser(TObject*) {
  if (FURL.empty()) return;
  OpenURL(FURL);
}

}  // namespace zp::lcl
