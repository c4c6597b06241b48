// The software renderer's tests: a 16 x 16 renderer, a draw list, and the frame's pixels.
#pragma once

#include <vector>

#include "gui/render/renderer_soft.h"

namespace zp {

inline constexpr TZDColor kBlack = 0xFF000000u;

struct SoftRendererTest : ::testing::Test {
  TOwned<TZDRendererSoft> R = NewOwned<TZDRendererSoft>(16, 16);
  TOwned<TZDDrawList> L = NewOwned<TZDDrawList>();

  static TZDVertex V(Single x, Single y, TZDColor c, Single u = 0, Single v = 0) {
    return {x, y, 0, c, u, v};
  }
  // The list is not cleared, so a second call draws the earlier shapes again along with those
  // added since.
  void Frame(TZDColor clear = kBlack) {
    R->BeginFrame(clear);
    R->DrawList(L.get());
    R->EndFrame();
  }
  // Row by row from the top, so pixel (x, y) is at y * Width + x; the size follows a Resize of the
  // renderer.
  std::vector<TZDColor> Pixels() const {
    std::vector<TZDColor> out;
    for (LongInt y = 0; y < R->Height; ++y)
      for (LongInt x = 0; x < R->Width; ++x) out.push_back(R->PixelAt(x, y));
    return out;
  }
  int CountNot(TZDColor c) const {
    int n = 0;
    for (TZDColor p : Pixels()) n += p != c;
    return n;
  }
};

}  // namespace zp
