// Native slots: a panel element that reserves a rectangle of the element tree for a native control
// (or a second host). After every frame of its host the attached control is moved and sized over
// the slot (scaled by the host's zoom) and shown or hidden with it. A slot with OwnSurface makes a
// nested host of its own, moves its child elements into it, and keeps it at the outer host's zoom
// and frame interval.
#pragma once

#include "gui/controls/panel_label.h"
#include "gui/host/host_control.h"

namespace zp {

class TZDNativeSlot : public TZDPanel {
  ZP_CLASS(TZDNativeSlot, TZDPanel)
 public:
  void Init() override;
  void BeginDetach() override;
  void Notification(TComponent* component, TOperation operation) override;
  // OwnSurface is stored when true.
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;

  // Attaches a native control (nullptr detaches); it stays hidden until the next synchronisation.
  void SetControl(TZDNativeControl* control);
  TZDNativeControl* GetControl() const { return FControl; }
  // Places the attached control over the slot now (the host calls it after each frame).
  void SyncNative();
  // Makes the nested host, moves the child elements into it and attaches it.
  void MakeOwnHost();
  TZDHostControl* OwnHost() const { return FOwnHost; }

  bool OwnSurface = false;

 private:
  TZDNativeControl* FControl = nullptr;
  TZDHostControl* FOwnHost = nullptr;
};

// Lets stored forms name the slot and host classes; RegisterUnit_ZDHost runs it at start-up.
void RegisterHostClasses();
void RegisterUnit_ZDHost();

// Synchronises every slot of the host, from the last made to the first.
void SyncNativeSlots(TZDHostControl* host);

}  // namespace zp
