// The fixture of the catalogue's cloud operations (backup, publishing, cache limit and sync, video
// availability): the catalogue suite's settings, a signed-in user, and the catalogue's cloud source
// hooks installed over one shared fake source, so that every source the operations make records its
// uploads in one place. The fake stands in for the warehouse; it is never the real source.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "library/catalogue/catalogue_test_util.h"
#include "library/catalogue/cloud_sync_source.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/cloud/cloud_cache.h"
#include "support/fake_cloud_source.h"

namespace zp::test {

// One source the catalogue makes: forwards to the shared fake, with its own default upload owner.
class ForwardingSource : public TCloudLibrarySource {
 public:
  explicit ForwardingSource(FakeCloudSource* fake) : F(fake) {}
  FakeCloudSource* F;
  Int64 DefaultOwner = 0;
  // Called before each upload (path, name) on the uploading thread.
  static inline std::function<void(const UnicodeString& path)> BeforeUpload;

  TCloudLibraryFiles MetadataPage(Int64 WHID, const UnicodeString& cursor) override {
    return F->MetadataPage(WHID, cursor);
  }
  void PopulateMetadata(TCloudLibraryFiles& entries) override { F->PopulateMetadata(entries); }
  TCloudLibraryFile FindAsset(Int64 WHID, const UnicodeString& name, const UnicodeString& hash) override {
    return F->FindAsset(WHID, name, hash);
  }
  TCloudLibraryFile FileInfo(Int64 fileID) override { return F->FileInfo(fileID); }
  std::unique_ptr<TStream> ReadChunk(Int64 fileID, Int64 offset, Int64 count) override {
    return F->ReadChunk(fileID, offset, count);
  }
  TCloudLibraryFiles Candidates(Int64 WHID, const UnicodeString& name, const UnicodeString& hash) override {
    return F->Candidates(WHID, name, hash);
  }
  bool CanReadLibrary(Int64 WHID) override { return F->CanReadLibrary(WHID); }
  bool UploadFile(Int64 WHID, const UnicodeString& path, const UnicodeString& name,
                  const UnicodeString& checksum) override {
    if (BeforeUpload) BeforeUpload(path);
    const bool ok = F->UploadFile(WHID, path, name, checksum);
    Transferred = ok;
    return ok;
  }
  Int64 UploadOwner(const UnicodeString& path) override {
    const Int64 owner = F->UploadOwner(path);
    return owner != 0 ? owner : DefaultOwner;
  }
  Int64 PersonalLibrary(Int64 owner) override { return F->PersonalLibrary(owner); }
  bool WritesBeside(const UnicodeString& path) override { return F->WritesBeside(path); }
  Int64 SessionID() override { return F->SessionID(); }
};

class CloudSyncFixture : public CatalogueFixture {
 protected:
  void SetUp() override {
    CatalogueFixture::SetUp();
    Cat.reset(New<TzpDJCatalogue>());
    SignIn(User, Session);
    Fake.Session = Session;
    Hooks.MakeSource = [this](bool) -> std::unique_ptr<TCloudLibrarySource> {
      ++SourcesMade;
      return std::make_unique<ForwardingSource>(&Fake);
    };
    Hooks.SetDefaultUploadOwner = [](TCloudLibrarySource& s, Int64 owner) {
      dynamic_cast<ForwardingSource&>(s).DefaultOwner = owner;
    };
    Hooks.ListCloudKeys = [this](const std::vector<Int64>& whids) {
      std::lock_guard g(KeysLock);
      ListedLibraries = whids;
      if (!KeysError.empty()) throw ECloudLibrary(KeysError);
      return Keys;
    };
    SetCatalogueCloudHooks(Hooks);
  }
  void TearDown() override {
    ForwardingSource::BeforeUpload = nullptr;
    SetCatalogueCloudHooks({});
    Cat = nullptr;
    CatalogueFixture::TearDown();
  }
  // The uploads so far, as "whid|name" (in call order).
  std::vector<std::string> Uploads() const {
    std::vector<std::string> out;
    for (const auto& u : Fake.UploadCalls()) out.push_back(std::to_string(u.WHID) + "|" + U8(u.Name));
    return out;
  }
  // The cloud keys of every upload so far (what the cloud would list as ready).
  TCloudKeySet UploadedKeys() const {
    TCloudKeySet keys;
    for (const auto& u : Fake.UploadCalls()) keys.insert(CloudKey(u.Checksum, u.Name));
    return keys;
  }

  // From now on the cloud lists the keys of every upload so far, and the listing succeeds.
  void ListUploadedKeys() {
    std::lock_guard g(KeysLock);
    KeysError.clear();
    Keys = UploadedKeys();
  }

  static constexpr Int64 User = 42;
  static constexpr Int64 Session = 987654321;
  TOwned<TzpDJCatalogue> Cat;
  FakeCloudSource Fake;
  TCatalogueCloudHooks Hooks;
  std::atomic<int> SourcesMade{0};
  std::mutex KeysLock;
  TCloudKeySet Keys;
  UnicodeString KeysError = u"no key list in this test";
  std::vector<Int64> ListedLibraries;
};

}  // namespace zp::test
