// The surface a control tree is shown on: the theme in force for unstyled controls, the font cache,
// the root control and the frame's dirty flag. Rendering, input routing, focus, overlays and
// animation are added on top of this by the surface proper.
#pragma once

#include "gui/controls/control.h"
#include "gui/controls/theme.h"

namespace zp {

class TZDSurface : public TBetterObject {
  ZP_CLASS(TZDSurface, TBetterObject)
 public:
  ~TZDSurface() override;
  void Init() override;
  // Frees the control tree while the surface can still answer it.
  void BeginDetach() override;

  // The next frame must be built again.
  void Invalidate() { Dirty = true; }
  // Drops every reference the surface keeps to the control or its subtree.
  virtual void ControlDestroying(TZDControl*) {}
  // The font of the surface theme's family, size and styles.
  TZDFont* DefaultFont();

  TZDTheme* Theme = nullptr;
  TZDFontCache* Fonts = nullptr;
  TZDControl* Root = nullptr;
  // The component hosting the surface: the streaming parent of the root's children.
  TComponent* Host = nullptr;
  bool Dirty = true;
};

}  // namespace zp
