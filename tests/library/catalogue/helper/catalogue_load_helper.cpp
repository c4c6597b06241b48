// A first catalogue load that the catalogue's tests kill with SIGKILL at a chosen point. It makes the
// metadata files of a new karaoke folder (the rescan's walk), loads them (pass 1, levels 10 and 20) and
// waits for the background passes (pass 2, level 50), as a first start on a new song folder does. Given
// a point, the process kills itself just before that step of the saves: the n-th block written to a
// temporary file ("write"), or the n-th sync of a temporary file, rename, or folder sync of a batch's
// commit ("sync", "rename", "folder"). Without one it exits 0 once every pass is done.
//
// catalogue_load_helper <karaoke folder> <metadata folder> <settings file> [<step> <n>]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/config/config_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/atomic_file.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/params_save_batch.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace {

// Counts the steps of one kind and kills the process just before the n-th.
struct TKillPoint {
  std::string Step;
  long N = 0;
  long Seen = 0;
  void Count(const char* step) {
    if (Step == step && ++Seen == N) std::raise(SIGKILL);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: %s karaoke params settings [step n]\n", argv[0]);
    return 2;
  }
  using namespace zp;
  test::RegisterCommandUnits();
  RegisterUnits_Config();
  CheckAllMetFatal();
  static TKillPoint kill;
  if (argc == 6) {
    kill.Step = argv[4];
    kill.N = std::atol(argv[5]);
  }
  SetAtomicWriteHook([](std::string_view, size_t) {
    kill.Count("write");
    return true;
  });
  SetParamsCommitHook([](TParamsCommitStep step, const std::string&) {
    kill.Count(step == pcsSyncTemp ? "sync" : step == pcsRename ? "rename" : "folder");
    return true;
  });
  SetAlternateParamsFileName(UTF8ToString(argv[3]));
  APPut(u"karaoke_path", UTF8ToString(argv[1]));
  APPut(u"karaoke_params", UTF8ToString(argv[2]));
  try {
    TOwned<TzpDJCatalogue> cat(New<TzpDJCatalogue>());
    cat->PrepareToloadKaraoke(true);
    cat->CreateKaraokeParamsFiles();
    if (!test::WaitUntil([&] { return cat->BackgroundPassThreads() == 0; }, 600000)) return 3;
    cat->PrepareToloadKaraoke(true);
    cat->LoadKaraokeDeets();
    if (!test::WaitUntil([&] { return cat->LoadState.load() == klsReady; }, 600000)) return 3;
    std::printf("%lld entries, %lld at level 50\n", static_cast<long long>(cat->Pass1Done.load()),
                static_cast<long long>(cat->PassHashed.load()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
