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
// Registers the 43 properties of the other toolkit's forms that have no counterpart here ("Right",
// "Bottom", "Margins.Left" ... "ExplicitHeight") as skipped for every class, with the note "VCL-only --
// no LCL equivalent". The program body calls it during its early set-up; a property a class reads
// itself is still read.
void RegisterVCLOnlyPropertiesToSkip();
// The three units above.
void RegisterUnits_LCL();

}  // namespace zp::lcl
