/*
 * Gives each renderer a serial when it is initialised and tallies batches, triangles and vertices
 * into the running frame's statistics.
 */
#include "gui/core/renderer.h"

#include <atomic>

namespace zp {

namespace {
std::atomic<LongInt> GRendererSerial{0};
}

void TZDRenderer::Init() {
  // The function-local static registers the interface once, however many renderers are
  // initialised.
  static const bool registered = RegisterInterface<IZDRenderer>();
  (void)registered;
  inherited::Init();
  Serial = ++GRendererSerial;
}

void TZDRenderer::StatsCountBatch(LongInt vertexCount, bool textureChanged) {
  ++Stats.Batches;
  ++Stats.DrawCalls;
  Stats.Triangles += vertexCount / 3;
  Stats.Vertices += vertexCount;
  if (textureChanged) ++Stats.TextureSwitches;
}

}  // namespace zp
