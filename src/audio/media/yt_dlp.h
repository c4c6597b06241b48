// Downloads from web video links with the external yt-dlp: listing a link's formats, downloading one
// format into a private temporary folder and moving the file into place, and cleaning a link.
//
// Only http and https links are accepted, and the link always follows "--", so a link can never be
// read as an option. The JavaScript-runtime option is passed only when this yt-dlp knows it.
#pragma once

#include <functional>
#include <vector>

#include "audio/media/media_process.h"

namespace zp {

ZP_EXCEPTION(EUnsupportedLink, Exception);

struct TytdlFormat {
  UnicodeString Code;
  UnicodeString Extension;
  Integer Width = 0;
  Integer Height = 0;
  UnicodeString Note;
  UnicodeString Protocol;
  Integer AudioBitrate = 0;

  void Init();
  void FromConsoleLineDLP(const UnicodeString& line);
  bool IsDirectDownload() const { return Protocol == u"https" || Protocol.empty(); }
};

using TLocalLog = std::function<void(const UnicodeString&)>;

// From the zero-based position: skips blanks, returns the following run of non-blanks and leaves the
// position after it.
UnicodeString NextWord(const UnicodeString& text, Int64& position);
UnicodeString CleanYTURL(const UnicodeString& url);
// Raises EUnsupportedLink unless the link is http:// or https://.
void CheckDownloadLink(const UnicodeString& url);
UnicodeString YTDLPPath();
// "--js-runtimes", "deno:<path>" when deno is found and this yt-dlp lists the option; else nothing.
TArgs YTDLPJSRuntimeArgs();

std::vector<TytdlFormat> GetFormats(const UnicodeString& url, const TLocalLog& localLog = nullptr);
// The downloaded file moved into moveToFolder, or moveToFolder (slashed) when nothing was downloaded.
UnicodeString GetVideoEx(const UnicodeString& url, const UnicodeString& formatCode,
                         const UnicodeString& moveToFolder, const UnicodeString& fileName = u"");

}  // namespace zp
