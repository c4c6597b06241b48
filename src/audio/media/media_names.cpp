/*
 * Sorts media files into kinds by their names and turns names into text for karaoke searches. The
 * kind tests all come down to comparing the lower-cased last extension with one of three tables,
 * and the transcode test applies them again to the name without that extension. ListVideos walks a
 * folder tree with these tests and sorts what it finds; IsFillerSongFile judges a single file by
 * stricter rules and may look for its neighbours on disk. Nothing is cached between calls.
 */
#include "audio/media/media_names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"

namespace zp {

// Entries need the leading dot and lower case, because they are compared exactly with a
// lower-cased extension. Changing the number of entries in a table also means changing its size in
// the header and in the HasExt instantiations below.
const std::array<const char16_t*, 13> AUDIO_ONLY_EXT = {u".mp3",  u".m4a", u".aac",  u".flac", u".wav",
                                                        u".ogg",  u".oga", u".opus", u".wma",  u".aif",
                                                        u".aiff", u".ac3", u".weba"};
const std::array<const char16_t*, 10> FILLER_VIDEO_EXT = {u".mp4", u".mkv", u".webm", u".wmv", u".flv",
                                                          u".avi", u".mov", u".m4v",  u".mpg", u".mpeg"};
const std::array<const char16_t*, 5> FIRST_VIDEO_EXT = {u".mp4", u".mkv", u".webm", u".wmv", u".flv"};

namespace {

// The extension of the name part (from its last dot), ASCII lower-cased; empty without a dot.
UnicodeString LastExtLower(UnicodeStringView file) {
  const UnicodeString name = ExtractFileName(file);
  const size_t dot = name.rfind(u'.');
  if (dot == UnicodeString::npos) return u"";
  return LowerCase(UnicodeStringView(name).substr(dot));
}

UnicodeString WithoutLastExt(UnicodeStringView file) {
  const UnicodeString name = ExtractFileName(file);
  const size_t dot = name.rfind(u'.');
  return dot == UnicodeString::npos ? name : name.substr(0, dot);
}

template <size_t N>
bool InTable(const UnicodeString& ext, const std::array<const char16_t*, N>& table) {
  return std::any_of(table.begin(), table.end(), [&](const char16_t* e) { return ext == e; });
}

bool IsAsciiAlnum(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// Depth is 0 for the starting folder, and a folder at depth 4 is still read but its subfolders are
// not. The slashed text grows alongside dir, so results keep the caller's spelling of the folder.
void WalkVideos(const std::filesystem::path& dir, const UnicodeString& slashed, int depth,
                std::vector<UnicodeString>& out) {
  // Errors go into ec instead of raising: a folder that cannot be opened adds nothing, and one
  // that fails midway keeps the names found so far.
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name8 = it->path().filename().string();
    const UnicodeString name = UTF8ToString(name8);
    std::error_code ec2;
    // A link to a folder is not walked: the listing must never loop or leave the tree.
    if (it->is_directory(ec2) && !it->is_symlink(ec2)) {
      if (depth < 4 && !SameText(name, u"vmq_metadata"))
        WalkVideos(it->path(), slashed + name + u"/", depth + 1, out);
    } else if (IsFillerVideoMedia(name) && !IsTranscodeName(name)) {
      out.push_back(slashed + name);
    }
  }
}

}  // namespace

template <size_t N>
bool HasExt(UnicodeStringView file, const std::array<const char16_t*, N>& table) {
  return InTable(LastExtLower(file), table);
}
// The template body is visible only in this source, so other sources can link only against the
// sizes instantiated here.
template bool HasExt(UnicodeStringView, const std::array<const char16_t*, 13>&);
template bool HasExt(UnicodeStringView, const std::array<const char16_t*, 10>&);
template bool HasExt(UnicodeStringView, const std::array<const char16_t*, 5>&);

bool IsAudioOnlyMedia(UnicodeStringView file) {
  return HasExt(file, AUDIO_ONLY_EXT);
}

bool IsFillerVideoMedia(UnicodeStringView file) {
  return HasExt(file, FILLER_VIDEO_EXT);
}

// "song.mp3.mkv" and "song.safe.mp4" are transcode names, because "song.mp3" and "song.safe"
// remain after the cut; "song.mp4" leaves "song" and is not. The outer extension itself is not
// tested.
bool IsTranscodeName(UnicodeStringView file) {
  const UnicodeString inner = WithoutLastExt(file);
  if (IsAudioOnlyMedia(inner) || IsFillerVideoMedia(inner)) return true;
  return LastExtLower(inner) == u".safe";
}

// The tests on the name and folder come first, so the disk is touched only for video types outside
// the preferred table.
bool IsFillerSongFile(UnicodeStringView file, bool allowAudio) {
  const UnicodeString name = ExtractFileName(file);
  if (name.empty() || name[0] == u'.') return false;
  const UnicodeString folder = LowerCase(Slash(ExtractFilePath(file)));
  if (folder.find(u"/vmq_metadata/") != UnicodeString::npos) return false;
  if (IsTranscodeName(name)) return false;
  if (IsFillerVideoMedia(name)) {
    if (HasExt(name, FIRST_VIDEO_EXT)) return true;
    // "song.avi" is refused when "song.mp4" lies beside it, so one song does not count twice. Two
    // preferred types side by side, such as .mp4 and .mkv, are both accepted.
    for (const char16_t* ext : FIRST_VIDEO_EXT)
      if (FileExistsEx(ChangeFileExt(file, ext))) return false;
    return true;
  }
  return allowAudio && IsAudioOnlyMedia(name);
}

// Hidden names and less preferred duplicates stay in the list, since the rules of IsFillerSongFile
// are not applied here. A missing folder gives an empty list.
std::vector<UnicodeString> ListVideos(const UnicodeString& folder) {
  std::vector<UnicodeString> out;
  if (!DirectoryExists(folder)) return out;
  const UnicodeString slashed = Slash(folder);
  WalkVideos(std::filesystem::path(StringToUTF8(slashed)), slashed, 0, out);
  // Directory order is unspecified, hence the sort; being stable, it leaves names that differ only
  // in case in the order of the walk.
  std::stable_sort(out.begin(), out.end(),
                   [](const UnicodeString& a, const UnicodeString& b) { return CompareText(a, b) < 0; });
  return out;
}

// "Don't Stop & Go!" becomes "dont stop and go". The "&" has to be replaced first, since the
// second pass would turn it into a blank.
UnicodeString KaraokeSearchText(UnicodeStringView text) {
  UnicodeString s;
  for (char16_t c : text) {
    if (c == u'&')
      s += u" and ";
    else
      s.push_back(c);
  }
  UnicodeString mapped;
  // Lower-casing must come before the alphanumeric test, which knows only small letters and digits
  // and would blank out capitals.
  for (char16_t c : LowerCase(s)) {
    if (c == u'\'') continue;
    mapped.push_back(c < 128 && !IsAsciiAlnum(c) ? u' ' : c);
  }
  UnicodeString out;
  for (char16_t c : mapped) {
    if (c == u' ' && (out.empty() || out.back() == u' ')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == u' ') out.pop_back();
  return out;
}

// The colon counts as a separator so that a drive prefix is cut as well: "C:song.mp4" gives
// "song.mp4".
UnicodeString KaraokeMediaName(UnicodeStringView path) {
  const size_t cut = path.find_last_of(u"/\\:");
  const UnicodeString name = Trim(cut == UnicodeStringView::npos ? path : path.substr(cut + 1));
  const UnicodeString ext = LastExtLower(name);
  if (ext == u".params" || ext == u".parc") return u"";
  return name;
}

}  // namespace zp
