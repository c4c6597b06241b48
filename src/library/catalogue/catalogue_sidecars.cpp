// The two keys of a music or video file's ".params" sidecar that the catalogue keeps: "tags" and "set".
// The sidecar is found among the library's params files (FindParamsFile).
#include "foundation/base/sysutils.h"
#include "foundation/config/name_value_list.h"
#include "library/catalogue/dj_catalogue.h"

namespace zp {

UnicodeString TzpDJCatalogue::GetTags(const UnicodeString& file) {
  const UnicodeString sidecar = FindParamsFile(file);
  if (sidecar.empty()) return u"";
  auto h = NVPFil(sidecar);
  return h->o()->GetItemEx(u"tags", u"");
}

void TzpDJCatalogue::SetFileSet(const UnicodeString& file, LongInt set) {
  const UnicodeString sidecar = FindParamsFile(file);
  if (sidecar.empty()) return;
  auto h = NVPFil(sidecar);
  TNameValuePairList* l = h->o();
  l->AutoAdd = true;
  l->GetItem(u"set")->SetValue(IntToStr(set));
  l->SaveToFile();
}

}  // namespace zp
