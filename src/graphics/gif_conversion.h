// GIF pictures written through giflib, the PNG-to-GIF conversion (colour reduction first) and the queue
// of PNG files waiting for conversion.
#pragma once

#include <map>
#include <vector>

#include "foundation/objects/lock_queue.h"
#include "graphics/color_conversion.h"

namespace zp {

class TPngObject;

// An indexed picture of at most 256 colours; one index may be transparent.
class TGIFImage : public TObject {
  ZP_CLASS(TGIFImage, TObject)
 public:
  LongInt Width = 0;
  LongInt Height = 0;
  std::vector<TColor> Palette;  // colour words, fourth byte 0
  std::vector<Byte> Indices;    // Width x Height, rows top first
  LongInt TransparentIndex = -1;

  // Indexes the picture: the distinct colour keys become the palette when there are at most 256 (fully
  // transparent pixels share one transparent entry); more colours are quantised by giflib to 255 plus
  // a transparent entry when needed.
  void Assign(TPngObject* png);
  std::string SaveToBytes() const;
  // Written atomically.
  void SaveToFile(const UnicodeString& fileName) const;
};

// A new GIF picture (caller owns) of a copy of the picture reduced to at most 220 colours.
TGIFImage* ConvertPNGToGIF(TPngObject* png);
// Loads the PNG file, converts it and saves the GIF (an empty destination: the source with ".gif").
// Returns true; failures raise.
bool ConvertPNGToGIF(const UnicodeString& source, UnicodeString destination);

class TGIFConversionQueue : public TLockQueuedObject {
  ZP_CLASS(TGIFConversionQueue, TLockQueuedObject)
 public:
  void AddToQueue(const UnicodeString& file);
  UnicodeString GetFileFromQueue();
  bool IsStillInQueue(const UnicodeString& file);
  // Removes the first entry equal to the name (ignoring case), not whatever stands at the head.
  void RemoveFromQueue(const UnicodeString& file);
  // Converts the first queued file; false when the queue was empty. A failed conversion is recorded
  // for the file, the entry removed, and the error passed on.
  bool ProcessSingle();
  void ProcessAll();
  // The error of the last failed conversion of the file (ignoring case), empty when it succeeded; the
  // record is taken out.
  UnicodeString TakeError(const UnicodeString& file);

 private:
  std::vector<UnicodeString> FFiles;
  std::map<UnicodeString, UnicodeString> FErrors;  // lower-case name -> message
};

// The process's queue, made on first use.
TGIFConversionQueue* GIFQueue();
// Queues the file and drains the queue on the calling thread until the file has left it, so that it
// returns also when no other thread processes the queue. True when the GIF was written.
bool QueueConvertPNGToGIF(const UnicodeString& file);

}  // namespace zp
