#include "gui/controls/models.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/stream.h"
#include "graphics/png_object.h"
#include "gui/controls/form_stream.h"

namespace zp {

// ---- TZDStrings ----

void TZDStrings::Changed() {
  if (FUpdateDepth > 0) return;
  if (OnChange) OnChange(this);
}

void TZDStrings::CheckIndex(LongInt index, LongInt count) const {
  if (index < 0 || index >= count) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

LongInt TZDStrings::Add(const UnicodeString& s) {
  FLines.push_back(s);
  Changed();
  return GetCount() - 1;
}

void TZDStrings::Insert(LongInt index, const UnicodeString& s) {
  CheckIndex(index, GetCount() + 1);
  FLines.insert(FLines.begin() + index, s);
  Changed();
}

void TZDStrings::Delete(LongInt index) {
  CheckIndex(index, GetCount());
  FLines.erase(FLines.begin() + index);
  Changed();
}

void TZDStrings::Clear() {
  FLines.clear();
  Changed();
}

const UnicodeString& TZDStrings::GetItem(LongInt index) const {
  CheckIndex(index, GetCount());
  return FLines[size_t(index)];
}

void TZDStrings::SetItem(LongInt index, const UnicodeString& s) {
  CheckIndex(index, GetCount());
  FLines[size_t(index)] = s;
  Changed();
}

LongInt TZDStrings::IndexOf(UnicodeStringView s) const {
  for (size_t i = 0; i < FLines.size(); ++i)
    if (FLines[i] == s) return LongInt(i);
  return -1;
}

void TZDStrings::EndUpdate() {
  if (FUpdateDepth > 0) --FUpdateDepth;
  if (FUpdateDepth == 0) Changed();
}

void TZDStrings::AddStrings(std::initializer_list<UnicodeString> lines) {
  BeginUpdate();
  for (const UnicodeString& s : lines) FLines.push_back(s);
  EndUpdate();
}

UnicodeString TZDStrings::GetText() const {
  UnicodeString out;
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (i) out += u"\r\n";
    out += FLines[i];
  }
  return out;
}

void TZDStrings::SetText(UnicodeStringView text) {
  BeginUpdate();
  FLines.clear();
  size_t start = 0;
  bool added = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    FLines.emplace_back(text.substr(start, i - start));
    added = true;
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size() || !added) FLines.emplace_back(text.substr(start));
  EndUpdate();
}

void TZDStrings::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TZDStrings*>(source)) {
    if (other == this) return;
    BeginUpdate();
    FLines = other->FLines;
    EndUpdate();
    return;
  }
  inherited::Assign(source);
}

void TZDStrings::WriteProperties(TBinaryObjectWriter& w, UnicodeStringView prefix) const {
  if (FLines.empty() || (FLines.size() == 1 && FLines[0].empty())) return;
  w.WritePropName(UnicodeString(prefix) + u"ItemsText");
  w.BeginList();
  for (const UnicodeString& s : FLines) w.WriteString(s);
  w.WriteListEnd();
}

bool TZDStrings::ReadProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name != u"ItemsText") return false;
  BeginUpdate();
  try {
    FLines.clear();
    r.ReadListBegin();
    while (!r.EndOfList()) FLines.push_back(r.ReadString());
    r.ReadListEnd();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return true;
}

// ---- decoding ----

bool ZDDecodePNGBytes(const Byte* data, size_t size, std::vector<TZDColor>& pixels, LongInt& w, LongInt& h) {
  pixels.clear();
  w = h = 0;
  try {
    TPngObject pngObject;
    TPngObject* png = &pngObject;
    png->LoadFromBytes(data, size);
    const LongInt pw = png->GetWidth(), ph = png->GetHeight();
    if (pw < 1 || ph < 1) return false;
    pixels.resize(size_t(pw) * size_t(ph));
    const bool alpha = png->HasAlphaPlane();
    for (LongInt y = 0; y < ph; ++y) {
      const Byte* a = alpha ? png->GetAlphaScanline(y) : nullptr;
      for (LongInt x = 0; x < pw; ++x) {
        const TColor c = png->GetPixel(x, y);  // red in the low byte
        const LongWord r = LongWord(c) & 0xFF, g = (LongWord(c) >> 8) & 0xFF, b = (LongWord(c) >> 16) & 0xFF;
        const LongWord al = a ? a[x] : 255;
        pixels[size_t(y) * size_t(pw) + size_t(x)] = (al << 24) | (r << 16) | (g << 8) | b;
      }
    }
    w = pw;
    h = ph;
    return true;
  } catch (...) {
    pixels.clear();
    w = h = 0;
    return false;
  }
}

bool ZDDecodePNG(TStream* stream, std::vector<TZDColor>& pixels, LongInt& w, LongInt& h) {
  pixels.clear();
  w = h = 0;
  if (!stream) return false;
  TBytes bytes;
  try {
    const Int64 rest = stream->GetSize() - stream->GetPosition();
    if (rest <= 0) return false;
    bytes.resize(size_t(rest));
    stream->ReadBuffer(bytes.data(), rest);
  } catch (...) {
    return false;
  }
  return ZDDecodePNGBytes(bytes.data(), bytes.size(), pixels, w, h);
}

// ---- TZDPicture ----

TZDPicture::~TZDPicture() {
  FreeAndNil(FTexture);
}

void TZDPicture::FreeTexture() {
  FreeAndNil(FTexture);
  FTextureSerial = 0;
}

void TZDPicture::Changed() {
  FDecoded = false;
  FPixels.clear();
  FPixels.shrink_to_fit();
  FWidth = FHeight = 0;
  FreeTexture();
  if (OnChange) OnChange(this);
}

void TZDPicture::SetBytes(TBytes bytes) {
  FBytes = std::move(bytes);
  Changed();
}

void TZDPicture::LoadFromStream(TStream* stream) {
  const Int64 rest = stream->GetSize() - stream->GetPosition();
  TBytes bytes(size_t(rest > 0 ? rest : 0));
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), Int64(bytes.size()));
  SetBytes(std::move(bytes));
}

void TZDPicture::LoadFromFile(const UnicodeString& fileName) {
  TFileStream fs(fileName, Word(fmOpenRead | fmShareDenyWrite));
  LoadFromStream(&fs);
}

void TZDPicture::SaveToStream(TStream* stream) const {
  if (!FBytes.empty()) stream->WriteBuffer(FBytes.data(), Int64(FBytes.size()));
}

void TZDPicture::Clear() {
  SetBytes({});
}

void TZDPicture::Assign(TPersistent* source) {
  if (!source) {
    Clear();
    return;
  }
  if (auto* other = dynamic_cast<TZDPicture*>(source)) {
    SetBytes(TBytes(other->FBytes));
    return;
  }
  inherited::Assign(source);
}

void TZDPicture::Decode() {
  if (FDecoded) return;
  FDecoded = true;
  if (FBytes.empty()) return;
  // Only PNG pictures are stored in forms; anything else leaves the picture empty (logged once, as
  // the flag keeps the same bytes from being decoded again).
  if (!ZDDecodePNGBytes(FBytes.data(), FBytes.size(), FPixels, FWidth, FHeight))
    Log(this,
        u"The picture's " + IntToStr(Int64(FBytes.size())) + u" bytes are not a PNG picture; it stays empty");
}

LongInt TZDPicture::GetWidth() {
  Decode();
  return FWidth;
}

LongInt TZDPicture::GetHeight() {
  Decode();
  return FHeight;
}

const std::vector<TZDColor>& TZDPicture::Pixels() {
  Decode();
  return FPixels;
}

TZDTexture* TZDPicture::Texture(TZDRenderer* renderer) {
  if (!renderer || FBytes.empty()) return nullptr;
  if (FTexture && FTextureSerial == renderer->Serial && FTexture->IsValid()) return FTexture;
  FreeTexture();
  Decode();
  if (FWidth <= 0 || FHeight <= 0) return nullptr;
  FTexture = renderer->CreateTexture(FWidth, FHeight);
  if (!FTexture) return nullptr;
  FTexture->Upload(FPixels.data(), FWidth * 4);
  FTextureSerial = renderer->Serial;
  return FTexture;
}

void TZDPicture::WriteProperties(TBinaryObjectWriter& w, UnicodeStringView prefix) const {
  if (FBytes.empty()) return;
  w.WritePropName(UnicodeString(prefix) + u"Data");
  w.WriteBinary(FBytes);
}

bool TZDPicture::ReadProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name != u"Data") return false;
  TBytesStream s(r.ReadBinary());
  LoadFromStream(&s);
  return true;
}

}  // namespace zp
