// TZDImageList: a numbered set of images of one size (16 x 16 by default) kept in one pixel array.
// Images of another size are scaled in with an alpha-weighted box filter; for drawing, all images are
// packed into one texture atlas per renderer, built on first use, with a transparent one-pixel gutter.
#pragma once

#include <map>

#include "gui/controls/control.h"
#include "gui/controls/models.h"

namespace zp {

class TZDImageList : public TComponent {
  ZP_CLASS(TZDImageList, TComponent)
 public:
  ~TZDImageList() override;
  void Assign(TPersistent* source) override;
  void Notification(TComponent* component, TOperation operation) override;

  // -1 when src is none or w or h is below 1; stride below 1 means w x 4.
  LongInt AddPixels(const TZDColor* src, LongInt w, LongInt h, LongInt stride);
  // Cuts a horizontal strip into frames of the list's aspect ratio; the index of the first.
  LongInt AddStrip(const TZDColor* src, LongInt w, LongInt h, LongInt stride);
  // -1 when the data is not a PNG picture.
  LongInt AddPNGStream(TStream* stream, bool asStrip);
  // A file that cannot be opened raises the file stream's error.
  LongInt AddPNGFile(const UnicodeString& fileName, bool asStrip);
  LongInt AddPicture(TZDPicture* picture);
  void ReplacePixels(LongInt index, const TZDColor* src, LongInt w, LongInt h, LongInt stride);
  void Delete(LongInt index);
  void Move(LongInt fromIndex, LongInt toIndex);
  void Clear();
  // Nothing for an equal or non-positive value; otherwise discards every image.
  void SetWidth(LongInt value);
  void SetHeight(LongInt value);
  LongInt GetWidth() const { return FWidth; }
  LongInt GetHeight() const { return FHeight; }
  LongInt GetCount() const { return FCount; }
  bool Valid(LongInt index) const { return index >= 0 && index < FCount; }
  const TZDColor* ImagePixels(LongInt index) const;
  void BeginUpdate() { ++FUpdateDepth; }
  void EndUpdate();
  void RegisterClient(TZDControl* control);
  void UnregisterClient(TZDControl* control);

  // The atlas for this renderer and image index's rectangle in it (texture coordinates); none and
  // (0, 0, 1, 1) without a renderer, for an invalid index or when the atlas would be too tall.
  TZDTexture* Texture(TZDRenderer* renderer, LongInt index, TZDRect& uv);
  TZDRect AtlasUV(LongInt index) const;
  LongInt AtlasColumns() const { return FColumns; }
  void StretchDraw(TZDCanvas* canvas, const TZDRect& rect, LongInt index, TZDColor color);
  // Unscaled at the rounded position; a disabled image is tinted white at 40 % (alpha 0x66).
  void Draw(TZDCanvas* canvas, Single x, Single y, LongInt index, bool enabled);

  // Box-filters src (sw x sh, stride bytes per row, below 1: sw x 4) into one image of the list's size.
  void ScaleInto(TZDColor* dst, const TZDColor* src, LongInt sw, LongInt sh, LongInt stride) const;

  // The stored binary property "Bitmap": one PNG of the images side by side, written when Count > 0.
  void WriteProperties(TBinaryObjectWriter& w) const;
  bool ReadProperty(TBinaryObjectReader& r, UnicodeStringView name);
  // The list's values in a stored form: "Width" and "Height" when not 16, then "Bitmap".
  void WriteStoredProperties(TBinaryObjectWriter& w) const;
  // False for a name the list does not store.
  bool ReadStoredProperty(TBinaryObjectReader& r, UnicodeStringView name);

  // The event properties by name ("OnChange"), as a stored form keeps them: by the name of the root's
  // method (ZDBindHandler), written with the list and bound again through the root when it is read.
  void EventNames(std::vector<const char16_t*>& names) const { names.push_back(u"OnChange"); }
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot);
  // The method names the handlers were bound under (event name -> method name).
  std::map<UnicodeString, UnicodeString> HandlerNames;

  TNotifyEvent OnChange;

 private:
  void Changed();
  void FreeAtlas();
  size_t ImageSize() const { return size_t(FWidth) * size_t(FHeight); }

  LongInt FWidth = 16, FHeight = 16, FCount = 0;
  std::vector<TZDColor> FPixels;
  TZDTexture* FAtlas = nullptr;
  LongInt FAtlasSerial = 0;
  LongInt FColumns = 1;
  std::vector<TZDColor> FAtlasBuffer;
  std::vector<TZDControl*> FClients;
  LongInt FUpdateDepth = 0;
  bool FPending = false;
};

}  // namespace zp
