// Writing controls to the binary form stream and reading them back: class name, component name, the
// published values that differ from the class's defaults, then the children the root owns. Reading
// creates classes only by registered name and refuses unknown classes and properties.
#pragma once

#include "foundation/objects/object_registry.h"
#include "gui/controls/control.h"
#include "gui/controls/form_stream.h"

namespace zp {

// The component classes a form may name.
TClassFactory<TComponent>& ZDComponentClasses();
void RegisterClasses(std::initializer_list<const TClass*> classes);

// At most this many components are read from one stream.
constexpr LongInt ZDMaxStreamComponents = 10000;

void WriteControl(TBinaryObjectWriter& w, TZDControl* control, TComponent* root);
// Reads one control (and its children) owned by owner under the streaming parent parent.
TZDControl* ReadControl(TBinaryObjectReader& r, TComponent* owner, TComponent* parent);

}  // namespace zp
