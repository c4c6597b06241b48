// The form layer's unit start-up: the classic control classes and the web page control's classes
// registered with the form reader, and the properties stored forms may carry that the reader skips.
#pragma once

namespace zp::lcl {

// Registers the classic control classes (unit "StdCtrls", after "ZDControls").
void RegisterUnit_StdCtrls();
// Registers TWebBrowser and TBetterWebBrowser (unit "WebBrowser", after "ZDControls").
void RegisterUnit_WebBrowser();
// Registers the form base's properties to skip: GlassFrame of forms, StyleElements of controls and
// BarColor of progress bars (unit "FormBase").
void RegisterUnit_FormBase();
// The three above.
void RegisterUnits_LCL();

}  // namespace zp::lcl
