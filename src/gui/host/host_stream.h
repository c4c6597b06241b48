// A host in a stored form: the host's own settings (bounds, align, visibility, the frame timer,
// hints, renderer kind, zoom when not 1, ZoomShortcuts and the theme settings when not the dark
// preset), then the toolkit elements the form owns under its surface, each as the form writer
// stores a control. Reading makes the host by its registered class name, attaches the elements to
// its surface's root and finishes with the host's Loaded, so its frame timer starts only then.
#pragma once

#include "gui/controls/form_io.h"
#include "gui/host/host_control.h"

namespace zp {

void WriteHost(TBinaryObjectWriter& w, TZDHostControl* host, TComponent* root);
// Reads one host owned by owner (nullptr: by nobody) and placed in parent (may be nullptr); handlers
// and references named by its elements resolve against owner. Raises EReadError for an unknown class
// or property; nothing read stays behind then.
TZDHostControl* ReadHost(TBinaryObjectReader& r, TComponent* owner, TZDNativeControl* parent);

}  // namespace zp
