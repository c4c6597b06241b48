// Tools for sound files: the older BWave raw-sample files (a 20-byte header of five little-endian
// 32-bit values, then the samples), a running-average file of level statistics, a normalisation
// level and a test for long silences.
#pragma once

#include "foundation/base/types.h"

namespace zp {

class TMemoryStream;
class TStream;

// The whole file in a memory stream (the caller frees it with FreeSoundFromMemory), or nullptr when
// it cannot be read.
TMemoryStream* LoadSoundIntoMemory(const UnicodeString& fileName);
void FreeSoundFromMemory(TMemoryStream* stream);
void SaveSoundData(const UnicodeString& fileName, const void* data, Int64 length, LongWord value1,
                   LongWord value2, LongWord value3, LongWord value4);
void WriteBlankBWaveHeader(TStream* stream);
void WriteDataLengthToStream(TStream* stream, LongWord length);
void WriteDataLengthToStream(TStream* stream);
void TruncateAtSilenceInBWaveFile(const UnicodeString& fileName);
// Cuts the file at the first run of more than 10999 quiet 16-bit values (below 1000) and stores the
// number of values kept at header offset 8. The file is replaced atomically.
void TruncateAtSilenceInBWaveFileOld(const UnicodeString& fileName);
// One 36-byte record per 1/60 s: minimum, peak and average over +/-10 ms, +/-100 ms and +/-1 s.
void BuildRunningAverageFile(const UnicodeString& sourceFile, const UnicodeString& targetFile);
Single GetNormalizeLevel(const UnicodeString& fileName);
bool HasAwkwardSilence(const UnicodeString& fileName, Single seconds, Single edgeFraction);

}  // namespace zp
