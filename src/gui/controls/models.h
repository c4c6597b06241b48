// The two small models controls embed and store with their forms: TZDStrings, the lines behind list
// boxes, memos and combo boxes (one change event, batches fold many changes into one), and TZDPicture,
// the encoded bytes of one PNG picture decoded on demand into pixels and a texture per renderer.
// Both are used on the GUI thread only.
#pragma once

#include <functional>
#include <vector>

#include "gui/controls/component.h"
#include "gui/core/renderer.h"

namespace zp {

class TStream;
class TBinaryObjectWriter;
class TBinaryObjectReader;

using TNotifyEvent = std::function<void(TObject* sender)>;

class TZDStrings : public TPersistent {
  ZP_CLASS(TZDStrings, TPersistent)
 public:
  void Assign(TPersistent* source) override;

  // Index errors raise EListError "List index out of bounds (<index>)" and change nothing.
  LongInt Add(const UnicodeString& s);
  void Insert(LongInt index, const UnicodeString& s);
  void Delete(LongInt index);
  void Clear();
  const UnicodeString& GetItem(LongInt index) const;
  void SetItem(LongInt index, const UnicodeString& s);
  LongInt GetCount() const { return LongInt(FLines.size()); }
  LongInt IndexOf(UnicodeStringView s) const;
  void BeginUpdate() { ++FUpdateDepth; }
  // Notifies when the depth reaches 0, also when nothing changed.
  void EndUpdate();
  void AddStrings(std::initializer_list<UnicodeString> lines);
  // Lines joined with CR LF; SetText breaks at CR, LF and CR LF in one batch.
  UnicodeString GetText() const;
  void SetText(UnicodeStringView text);

  // The stored property "<prefix>ItemsText": a list of strings, written only when the list has data
  // (not empty and not one empty line).
  void WriteProperties(TBinaryObjectWriter& w, UnicodeStringView prefix) const;
  // True when name (without the prefix) is the list's property; reading always closes its batch.
  bool ReadProperty(TBinaryObjectReader& r, UnicodeStringView name);

  TNotifyEvent OnChange;

 private:
  void Changed();
  void CheckIndex(LongInt index, LongInt count) const;
  std::vector<UnicodeString> FLines;
  LongInt FUpdateDepth = 0;
};

class TZDPicture : public TPersistent {
  ZP_CLASS(TZDPicture, TPersistent)
 public:
  ~TZDPicture() override;
  void Assign(TPersistent* source) override;

  // Reads the rest of the stream; a short read raises the stream's read error.
  void LoadFromStream(TStream* stream);
  // A file that cannot be opened raises and keeps the old bytes.
  void LoadFromFile(const UnicodeString& fileName);
  void SaveToStream(TStream* stream) const;
  void Clear();
  bool Empty() const { return FBytes.empty(); }
  const TBytes& Bytes() const { return FBytes; }
  void SetBytes(TBytes bytes);
  // Decode when needed; 0 for no bytes and for bytes that are not a PNG picture (logged once).
  LongInt GetWidth();
  LongInt GetHeight();
  const std::vector<TZDColor>& Pixels();
  // The texture for this renderer, made on first use and again when the renderer changes or the
  // texture was lost; nullptr without a renderer or a decodable picture.
  TZDTexture* Texture(TZDRenderer* renderer);
  void FreeTexture();

  // The stored binary property "<prefix>Data", written only when there are bytes.
  void WriteProperties(TBinaryObjectWriter& w, UnicodeStringView prefix) const;
  bool ReadProperty(TBinaryObjectReader& r, UnicodeStringView name);

  TNotifyEvent OnChange;

 private:
  void Changed();
  void Decode();
  TBytes FBytes;
  std::vector<TZDColor> FPixels;
  LongInt FWidth = 0, FHeight = 0;
  bool FDecoded = false;
  TZDTexture* FTexture = nullptr;
  LongInt FTextureSerial = 0;
};

// Decodes a PNG picture from the stream's position into 0xAARRGGBB pixels, rows from the top. False,
// with no pixels and a 0 x 0 size, when it has no pixels or anything fails; never raises.
bool ZDDecodePNG(TStream* stream, std::vector<TZDColor>& pixels, LongInt& w, LongInt& h);
bool ZDDecodePNGBytes(const Byte* data, size_t size, std::vector<TZDColor>& pixels, LongInt& w, LongInt& h);

}  // namespace zp
