// The files a deck offers to peers of the display link, read in chunks by file index and offset. The
// deck's ChainLock covers only the look-up and the swap of the list, so a chunk read never holds up a
// load, and a stream taken for a read stays open until the read ends even when the list is cleared.
#include "audio/decks/playback_track.h"
#include "foundation/streams/file_streams.h"

namespace zp {

void TPlaybackTrack::AddServable(const UnicodeString& fileName) {
  std::shared_ptr<TSharedFileStream> stream(
      New<TSharedFileStream>(fileName, static_cast<Word>(fmOpenRead | fmShareDenyWrite)),
      [](TSharedFileStream* s) { s->Free(); });
  std::lock_guard<std::mutex> g(ChainLock);
  Servables.push_back(std::move(stream));
}

void TPlaybackTrack::CloseServables() {
  std::vector<std::shared_ptr<TSharedFileStream>> taken;
  {
    std::lock_guard<std::mutex> g(ChainLock);
    taken.swap(Servables);
  }
  taken.clear();
  ServeLastOffset = -1;
  ServeLastLength = 0;
  ServeChunkSize = 65000;
  ServeSequential = 0;
  ServeRepeated = 0;
}

Int64 TPlaybackTrack::ServableCount() const {
  std::lock_guard<std::mutex> g(ChainLock);
  return static_cast<Int64>(Servables.size());
}

Int64 TPlaybackTrack::GetServableFileChunk(void* buffer, Int64 index, Int64 offset, Int64 maxCount,
                                           Int64& fileSize) {
  fileSize = 0;
  std::shared_ptr<TSharedFileStream> stream;
  {
    std::lock_guard<std::mutex> g(ChainLock);
    if (index < 0 || index >= static_cast<Int64>(Servables.size()) || offset < 0 || maxCount < 1) return -1;
    stream = Servables[static_cast<size_t>(index)];
  }
  stream->Lock();
  struct TUnlock {
    TSharedFileStream* S;
    ~TUnlock() { S->Unlock(); }
  } unlock{stream.get()};
  const Int64 size = stream->GetSize();
  fileSize = size;
  if (offset >= size) return 0;
  const Int64 n = std::min(maxCount, size - offset);
  if (n == 0) return 0;
  stream->Seek(offset, soBeginning);
  stream->ReadBuffer(buffer, n);
  fileSize = stream->GetSize();
  return n;
}

}  // namespace zp
