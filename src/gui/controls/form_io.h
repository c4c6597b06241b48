// Writing controls to the binary form stream and reading them back: class name, component name, the
// published values that differ from the class's defaults, then the children the root owns. Reading
// creates classes only by registered name and refuses unknown classes and properties.
#pragma once

#include <any>
#include <map>

#include "foundation/objects/object_registry.h"
#include "gui/controls/control.h"
#include "gui/controls/form_stream.h"

namespace zp {

class TZDImageList;

// The component classes a form may name.
TClassFactory<TComponent>& ZDComponentClasses();
void RegisterClasses(std::initializer_list<const TClass*> classes);

// The handlers a root publishes by name for its stored forms. A form's event properties are stored as
// these names and bound again through the root when the form is read.
class TZDMethodTable {
 public:
  template <class F>
  void Add(const UnicodeString& name, F handler) {
    FMethods[name] = std::any(std::move(handler));
  }
  // nullptr for an unknown name.
  const std::any* Find(UnicodeStringView name) const;

 private:
  std::map<UnicodeString, std::any, std::less<>> FMethods;
};

// Implemented by a root component (a form) whose stored controls name its handlers.
class IZDMethodRoot {
 public:
  virtual TZDMethodTable& ZDMethods() = 0;

 protected:
  ~IZDMethodRoot() = default;
};

// Sets control's event to root's method of that name and remembers the name for storing; raises
// EReadError for an unknown method or one of another kind.
void ZDBindHandler(TZDControl* control, TComponent* root, UnicodeStringView eventName,
                   UnicodeStringView methodName);
// The same for an image list of the form ("OnChange").
void ZDBindHandler(TZDImageList* list, TComponent* root, UnicodeStringView eventName,
                   UnicodeStringView methodName);

// At most this many components are read from one stream.
constexpr LongInt ZDMaxStreamComponents = 10000;

void WriteControl(TBinaryObjectWriter& w, TZDControl* control, TComponent* root);
// Reads one control (and its children) owned by owner under the streaming parent parent.
TZDControl* ReadControl(TBinaryObjectReader& r, TComponent* owner, TComponent* parent);
// The same, with the handlers and references named in the stream resolved against root instead of
// owner (a copy owned by one control of controls that another component holds).
TZDControl* ReadControl(TBinaryObjectReader& r, TComponent* owner, TComponent* parent, TComponent* root);

}  // namespace zp
