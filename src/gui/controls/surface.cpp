#include "gui/controls/surface.h"

namespace zp {

TZDSurface::~TZDSurface() {
  FreeAndNil(Root);
  FreeAndNil(Theme);
  FreeAndNil(Fonts);
}

void TZDSurface::BeginDetach() {
  FreeAndNil(Root);
  inherited::BeginDetach();
}

void TZDSurface::Init() {
  inherited::Init();
  Theme = New<TZDTheme>();
  Fonts = New<TZDFontCache>();
  Root = New<TZDControl>();
  Root->SetName(u"Root");
  Root->HitTestVisible = true;
  Root->InternalSetSurface(this);
  Dirty = true;
}

TZDFont* TZDSurface::DefaultFont() {
  return Fonts->Get(Theme->FontFamily, Theme->FontSize, Theme->FontStyle);
}

}  // namespace zp
