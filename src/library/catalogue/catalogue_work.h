// Small routines shared by the catalogue's creation, pruning, examine and export files.
#pragma once

#include <vector>

#include "foundation/base/types.h"

namespace zp {

class TDirectory;
class TKnownFiles;
class TzpDJCatalogue;

// The name starts with prefix, ASCII case ignored.
bool StartsTextI(UnicodeStringView text, UnicodeStringView prefix);
// The extension of the path's file name with its dot ("" when it has none).
UnicodeString FileExtOf(UnicodeStringView path);

// The whole file decoded as UTF-8 (a leading byte-order mark skipped); a file that cannot be read raises.
UnicodeString ReadFileText(const UnicodeString& file);

// Raises ECritical "trying to save arcfile that doesn't exist: " + file (then + rebuilt) when the media
// file, or the path rebuilt from its base folder and relative name, does not exist.
void CheckMediaBeforeSave(const UnicodeString& file, const UnicodeString& rebuilt);
// The media names of the catalogue's song and archive entries.
void KnownCatalogueNames(TzpDJCatalogue* catalogue, TKnownFiles& songs, TKnownFiles& parcs);
// The four walks of the karaoke folder's listing (wmv, cdg, mp4 as songs, zip as archives) against the
// known names, which learn every file made; the new metadata files are appended to newFiles. True when
// an archive file was made.
bool KaraokeFolderWalks(TzpDJCatalogue* catalogue, TDirectory* listing, TKnownFiles& songs,
                        TKnownFiles& parcs, std::vector<UnicodeString>& newFiles);

// The same four walks of a song source's listing, rooted at the source's root, against the source's
// known media (which do not grow: the four walks look for different extensions); each folder is listed
// once for the four. The new metadata files are appended to newFiles. True when an archive file was made.
bool SourceFolderWalks(TzpDJCatalogue* catalogue, const UnicodeString& root, TDirectory* listing,
                       LongInt sourceID, const TKnownFiles& known, std::vector<UnicodeString>& newFiles);

// Whether the archive a parc file describes exists: its FullFileName, or else BaseDir + RelativeFileName.
bool ParcZipExists(const UnicodeString& parcFile);

// The settings of the developer staging before a karaoke-folder pass ("karaoke_alpha"): the build
// folder and the source folder, no default: staging runs only when both are set.
inline constexpr char16_t kAlphaBuildFolderSetting[] = u"karaoke_alpha_build_folder";
inline constexpr char16_t kAlphaSourceFolderSetting[] = u"karaoke_alpha_source_folder";
// Empties the build folder and copies the source folder's files into it; false (nothing done) unless
// both settings are set.
bool StageAlphaFiles();

// The setting naming the pruning report; its default is AppDataPath + "pruned-karaoke-params.txt".
inline constexpr char16_t kPruneReportSetting[] = u"karaoke_prune_report";
UnicodeString PruneReportFile();

}  // namespace zp
