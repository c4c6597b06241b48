// Ends a batch update (BeginUpdate ... EndUpdate) of items, strings or nodes however the block is left.
#pragma once

namespace zp::lcl {

template <class T>
class TUpdateBatch {
 public:
  explicit TUpdateBatch(T* items) : FItems(items) { FItems->BeginUpdate(); }
  ~TUpdateBatch() { FItems->EndUpdate(); }
  TUpdateBatch(const TUpdateBatch&) = delete;
  TUpdateBatch& operator=(const TUpdateBatch&) = delete;

 private:
  T* FItems;
};

}  // namespace zp::lcl
