/*
 * Registers what this toolkit layer adds to the program's tables: control classes, and property
 * names to skip, each with its reason. The RegisterUnit functions do none of that work themselves;
 * they hand a procedure and a unit name to the orderly-init registry. RegisterUnits_LCL hands over
 * all three units in one call. The long list of VCL-only names stands apart from it and is
 * registered by a direct call.
 */
#include "gui/lcl/lcl_units.h"

#include "foundation/objects/orderly_init.h"
#include "gui/controls/form_io.h"
#include "gui/lcl/forms.h"
#include "gui/lcl/std_controls.h"
#include "gui/lcl/web_browser.h"

namespace zp::lcl {

namespace {

void RegisterWebBrowserClasses() {
  // Passes the class references only; no browser control is created here.
  RegisterClasses({&TWebBrowser::StaticClass(), &TBetterWebBrowser::StaticClass()});
}

void RegisterFormBaseSkips() {
  // Each entry is tied to the class that would carry the property: the form, the base control or
  // the progress bar. The last argument is the reason, kept as text beside the name.
  RegisterPropertyToSkip(
      TForm::StaticClass(), u"GlassFrame",
      u"VCL compatibility property (Vcl.Forms TCustomForm.GlassFrame; LCL TForm has no Aero "
      u"glass frame)");
  RegisterPropertyToSkip(TZDControl::StaticClass(), u"StyleElements",
                         u"VCL compatibility property (Vcl.Controls TControl.StyleElements; LCL has no VCL "
                         u"Styles)");
  RegisterPropertyToSkip(
      TZDProgressBar::StaticClass(), u"BarColor",
      u"VCL compatibility property (Vcl.ComCtrls TProgressBar.BarColor; LCL TProgressBar has no "
      u"bar colour)");
}

}  // namespace

// RegisterUnits_LCL does not reach this function, so a program gets these names only by calling it
// as well. The names are registered against TObject instead of a control class. StyleElements and
// BarColor also appear in RegisterFormBaseSkips, there under a narrower class and with a fuller
// reason.
void RegisterVCLOnlyPropertiesToSkip() {
  // A dotted entry names a property inside a nested object, so GlassFrame.Enabled here is a
  // separate entry from the plain GlassFrame registered for TForm. The loop below takes its length
  // from the array, so a new name needs only a new element.
  static const char16_t* const names[] = {u"Right",
                                          u"Bottom",
                                          u"Margins.Left",
                                          u"Margins.Top",
                                          u"Margins.Right",
                                          u"Margins.Bottom",
                                          u"AlignWithMargins",
                                          u"StyleElements",
                                          u"StyleName",
                                          u"TouchLongPressContextMenu",
                                          u"StylusHotSpot",
                                          u"WordWrap",
                                          u"CommandLinkHint",
                                          u"BarColor",
                                          u"BackgroundColor",
                                          u"Items.ItemData",
                                          u"OnColumnDragged",
                                          u"AllowSingleSignOnUsingOSPrimaryAccount",
                                          u"TargetCompatibleBrowserVersion",
                                          u"UserDataFolder",
                                          u"UseEdgeIfAvailable",
                                          u"BrowserExecutableFolder",
                                          u"HostedAppName",
                                          u"OnNavigationCompleted",
                                          u"OnCreateWebViewCompleted",
                                          u"OnUsingOSPrimaryAccount",
                                          u"OnTouchOneFingerPress",
                                          u"OnTouchOneFingerRelease",
                                          u"CustomTitleBar.CaptionAlignment",
                                          u"CustomTitleBar.Control",
                                          u"CustomTitleBar.Enabled",
                                          u"CustomTitleBar.Height",
                                          u"CustomTitleBar.SystemColors",
                                          u"CustomTitleBar.SystemHeight",
                                          u"GlassFrame.Enabled",
                                          u"GlassFrame.SheetOfGlass",
                                          u"DoubleBufferedMode",
                                          u"ParentDoubleBuffered",
                                          u"OldCreateOrder",
                                          u"TextHeight",
                                          u"PixelsPerInch",
                                          u"ExplicitWidth",
                                          u"ExplicitHeight"};
  for (const char16_t* name : names)
    RegisterPropertyToSkip(TObject::StaticClass(), name, u"VCL-only -- no LCL equivalent");
}

void RegisterUnit_StdCtrls() {
  // The procedure is passed as a pointer and not called here; when it runs is up to the registry.
  Init().RegisterProcs(u"StdCtrls", &RegisterStdControlClasses, nullptr, u"");
}

void RegisterUnit_WebBrowser() {
  Init().RegisterProcs(u"WebBrowser", &RegisterWebBrowserClasses, nullptr, u"");
}

void RegisterUnit_FormBase() {
  Init().RegisterProcs(u"FormBase", &RegisterFormBaseSkips, nullptr, u"");
}

// The units are handed over in this order. A further unit needs its own RegisterUnit function and
// a call here, or its procedure never reaches the registry through this entry point.
void RegisterUnits_LCL() {
  RegisterUnit_StdCtrls();
  RegisterUnit_WebBrowser();
  RegisterUnit_FormBase();
}

}  // namespace zp::lcl
