#include "foundation/strings/shared_string_list.h"

#include "foundation/strings/string_list_routines.h"

namespace zp {

TSharedStringList::TSharedStringList() : FList(New<TStringList>()) {}

TSharedStringList::~TSharedStringList() {
  FreeObject(FList);
}

NativeInt TSharedStringList::Add(const UnicodeString& s) {
  TObjectLockGuard g(this);
  return FList->Add(s);
}

void TSharedStringList::Delete(NativeInt idx) {
  TObjectLockGuard g(this);
  FList->Delete(idx);
}

void TSharedStringList::Remove(UnicodeStringView s) {
  TObjectLockGuard g(this);
  NativeInt i = FList->IndexOf(s);
  if (i >= 0) FList->Delete(i);
}

NativeInt TSharedStringList::IndexOf(UnicodeStringView s) {
  TObjectLockGuard g(this);
  return FList->IndexOf(s);
}

UnicodeString TSharedStringList::GetItem(NativeInt idx) {
  TObjectLockGuard g(this);
  return FList->GetStrings(idx);
}

void TSharedStringList::SetItem(NativeInt idx, const UnicodeString& s) {
  TObjectLockGuard g(this);
  FList->SetStrings(idx, s);
}

NativeInt TSharedStringList::GetCount() {
  TObjectLockGuard g(this);
  return FList->GetCount();
}

UnicodeString TSharedStringList::GetText() {
  TObjectLockGuard g(this);
  return FList->GetText();
}

void TSharedStringList::SetText(UnicodeStringView s) {
  TObjectLockGuard g(this);
  FList->SetText(s);
}

bool TSharedStringList::GetSorted() {
  TObjectLockGuard g(this);
  return FList->GetSorted();
}

void TSharedStringList::SetSorted(bool b) {
  TObjectLockGuard g(this);
  FList->SetSorted(b);
}

TDuplicates TSharedStringList::GetDuplicates() {
  TObjectLockGuard g(this);
  return FList->GetDuplicates();
}

void TSharedStringList::SetDuplicates(TDuplicates d) {
  TObjectLockGuard g(this);
  FList->SetDuplicates(d);
}

void TSharedStringList::Sort() {
  TObjectLockGuard g(this);
  FList->Sort();
}

void TSharedStringList::Clear() {
  TObjectLockGuard g(this);
  FList->Clear();
}

void TSharedStringList::LoadFromFile(const UnicodeString& fileName) {
  TObjectLockGuard g(this);
  FList->LoadFromFile(fileName);
}

void TSharedStringList::SaveToFile(const UnicodeString& fileName) {
  TObjectLockGuard g(this);
  FList->SaveToFile(fileName);
}

IPtr<IHolder<TStringList>> TSharedStringList::Drain() {
  TObjectLockGuard g(this);
  TStringList* copy = nullptr;
  auto h = NewStringListH(copy);
  copy->SetCapacity(FList->GetCount());
  for (NativeInt i = 0; i < FList->GetCount(); ++i) copy->Add(FList->Item(i));
  FList->Clear();
  return h;
}

TStringList* TSharedStringList::StealStringList() {
  TObjectLockGuard g(this);
  TOwned<TStringList> fresh(New<TStringList>());
  TStringList* stolen = FList;
  FList = fresh.release();
  return stolen;
}

}  // namespace zp
