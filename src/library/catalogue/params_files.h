// The catalogue's metadata files: a params file (".params") per playable song and a parc file
// (".parc") per karaoke archive, UTF-8 name=value text in the metadata folder, named by the entry's id.
// A new file is written as one literal text (lines joined by CR LF); once opened as a name=value list
// and changed it is rewritten in the list's sorted key order. Every write replaces the file atomically.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// The text of a new song or archive file: BaseDir, "parc=true" (archives only), Set=10, Karaoke=true,
// FullFileName, RelativeFileName, and "SourceID=" for a source id above 0.
UnicodeString NewParamsFileText(UnicodeStringView baseDir, bool isArchive, UnicodeStringView fullFileName,
                                UnicodeStringView relativeFileName, LongInt sourceID = 0);
// The text of a new archive-member file: ArcFile, Set=10, Karaoke=true, FullFileName (the member name),
// RelativeFileName (the path inside the archive), and "SourceID=" for a source id above 0.
UnicodeString NewArchiveMemberFileText(UnicodeStringView arcFile, UnicodeStringView memberName,
                                       UnicodeStringView relativeFileName, LongInt sourceID = 0);
// The name of an archive member: the parc file's full path, ":" and the path inside the archive.
UnicodeString ArchiveMemberName(UnicodeStringView parcFile, UnicodeStringView member);

// Writes a metadata file's text (UTF-8, no byte-order mark) atomically, creating its folder.
void SaveParamsText(UnicodeStringView fileName, UnicodeStringView text);
// The value of key in the name=value file; empty when the key or the file is absent.
UnicodeString ParamsValue(const UnicodeString& fileName, UnicodeStringView key);
// The entry id of a metadata file: its name without folder and extension read as a 64-bit integer;
// false when it is no number.
bool ParamsFileID(UnicodeStringView fileName, Int64& id);

}  // namespace zp
