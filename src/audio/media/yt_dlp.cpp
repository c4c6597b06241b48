/*
 * Drives the yt-dlp program and reads its text output. GetFormats runs a listing and hands each
 * table row to FromConsoleLineDLP; the code of a chosen row then goes to GetVideoEx, which
 * downloads into a fresh private folder and moves the file to its destination. Both check the link
 * first, try at most twice, and add the JavaScript runtime arguments, which are worked out once
 * per process. They report an empty outcome differently: GetFormats returns no rows, while
 * GetVideoEx returns the target folder instead of a file path.
 */
#include "audio/media/yt_dlp.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/platform/media_files.h"
#include "foundation/platform/paths.h"
#include "foundation/process/tool_finder.h"

namespace zp {

namespace {

// Limited to ASCII so that the line-drawing characters separating table columns are not taken for
// text.
bool IsAsciiAlnum(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// "\r\n" counts as one break. Text after the last break is added even when empty, so "a\r\nb\n"
// gives "a", "b" and ""; GetFormats counts on that last element.
std::vector<UnicodeString> SplitLines(const UnicodeString& s) {
  std::vector<UnicodeString> out;
  UnicodeString cur;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r' || s[i] == u'\n') {
      out.push_back(cur);
      cur.clear();
      if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    } else {
      cur.push_back(s[i]);
    }
  }
  out.push_back(cur);
  return out;
}

UnicodeString RunYtDlp(const TArgs& args, const UnicodeString& workingDir = u"") {
  TMediaRun run;
  run.App = YTDLPPath();
  run.Args = args;
  run.WorkingDir = workingDir;
  RunMediaProgram(run);
  return run.Output;
}

}  // namespace

// Needed before each parse: width and height are assigned only when a resolution is recognised, so
// a reused record would keep the old ones.
void TytdlFormat::Init() {
  Width = 0;
  Height = 0;
  AudioBitrate = 0;
  Protocol.clear();
}

// Leaves the position just behind the word, so repeated calls walk along the line: "137 mp4" gives
// "137" with position 3, then "mp4" with position 7, then an empty string. A negative position
// counts as 0, and one past the end gives an empty string.
UnicodeString NextWord(const UnicodeString& text, Int64& position) {
  size_t p = static_cast<size_t>(std::max<Int64>(0, position));
  while (p < text.size() && text[p] == u' ') ++p;
  const size_t start = p;
  while (p < text.size() && text[p] != u' ') ++p;
  position = static_cast<Int64>(p);
  return text.substr(std::min(start, text.size()), p - std::min(start, text.size()));
}

// Reads the leading columns word by word and the rest by searching for the protocol. A row such as
// "137 mp4 1920x1080 25 | 50MiB 1500k https | avc1 1500k video only" gives code 137, extension
// mp4, 1920 by 1080, protocol https and the note "avc1 1500k video only". The format choosers
// depend on the "video only" and "audio only" words in that note.
void TytdlFormat::FromConsoleLineDLP(const UnicodeString& line) {
  Int64 pos = 0;
  Code = NextWord(line, pos);
  if (Code.empty()) return;
  Extension = NextWord(line, pos);
  // The fixed column is a fallback for rows without a known protocol; the loop below overrides it
  // when a marker is found.
  Note = line.size() > 54 ? Trim(UnicodeStringView(line).substr(54, 80)) : UnicodeString();
  for (const char16_t* marker : {u" https ", u" m3u8 ", u" mhtml "}) {
    const size_t m = line.find(marker);
    if (m == UnicodeString::npos) continue;
    // Starts behind the marker and skips blanks and the column separator up to the first letter or
    // digit. If nothing follows, p reaches the end and the note becomes empty.
    size_t p = m + UnicodeStringView(marker).size();
    while (p < line.size() && !IsAsciiAlnum(line[p])) ++p;
    Note = Trim(UnicodeStringView(line).substr(std::min(p, line.size()), 200));
    break;
  }
  // The position still stands behind the extension, since the note was found by searching. For an
  // audio row this word is "audio", which has no "x", so the size stays 0 by 0 and the height
  // tests of the choosers drop the row.
  const UnicodeString res = NextWord(line, pos);
  if (const size_t x = res.find(u'x'); x != UnicodeString::npos) {
    const UnicodeString w = Trim(res.substr(0, x)), h = Trim(res.substr(x + 1));
    Int64 hv = 0;
    if (TryStrToInt64(h, hv)) {
      Width = static_cast<Integer>(StrToInt64(w));
      Height = static_cast<Integer>(hv);
    }
  }
  AudioBitrate = 0;
  try {
    std::vector<UnicodeString> words;
    size_t start = 0;
    for (;;) {
      const size_t sp = Note.find(u' ', start);
      words.push_back(Note.substr(start, sp == UnicodeString::npos ? UnicodeString::npos : sp - start));
      if (sp == UnicodeString::npos) break;
      start = sp + 1;
    }
    // A bitrate counts only after an audio codec word, so the video bitrate is passed over: "avc1
    // 500k mp4a.40.2 128k 44k" gives 128, and the break keeps the later 44k from replacing it.
    // Double blanks produce empty words, which the length test rejects.
    bool afterCodec = false;
    for (const UnicodeString& w : words) {
      if (!afterCodec) {
        afterCodec = w.rfind(u"mp4a", 0) == 0 || w.rfind(u"opus", 0) == 0 || w.rfind(u"vorbis", 0) == 0;
        continue;
      }
      const UnicodeString t = Trim(w);
      Int64 v = 0;
      if (t.size() > 1 && t.back() == u'k' && TryStrToInt64(t.substr(0, t.size() - 1), v)) {
        AudioBitrate = static_cast<Integer>(v);
        break;
      }
    }
  } catch (const Exception&) {
  }
  // The surrounding blanks make this match a whole column value, not the start of a link or a
  // longer word. A row with none of the three gets an empty protocol.
  if (line.find(u" https ") != UnicodeString::npos)
    Protocol = u"https";
  else if (line.find(u" m3u8 ") != UnicodeString::npos)
    Protocol = u"m3u8";
  else if (line.find(u" mhtml ") != UnicodeString::npos)
    Protocol = u"mhtml";
  else
    Protocol.clear();
}

// Keeps only the first query parameter: "watch?v=abc&list=x" becomes "watch?v=abc". A link without
// "&" comes back unchanged.
UnicodeString CleanYTURL(const UnicodeString& url) {
  const size_t amp = url.find(u'&');
  return amp == UnicodeString::npos ? url : url.substr(0, amp);
}

// The scheme must stand at the very start, in upper or lower case, so a "file:" link or a plain
// path raises EUnsupportedLink.
void CheckDownloadLink(const UnicodeString& url) {
  const UnicodeString l = LowerCase(url);
  if (l.rfind(u"http://", 0) != 0 && l.rfind(u"https://", 0) != 0)
    throw EUnsupportedLink(u"Only http and https links can be downloaded: " + url);
}

UnicodeString YTDLPPath() {
  return FindTool(u"yt-dlp.exe");
}

TArgs YTDLPJSRuntimeArgs() {
  static std::once_flag once;
  static TArgs args;
  // Runs once per process, and simultaneous first callers wait until args is settled. An early
  // return leaves args empty, and that is kept too: a deno added later is noticed only after a
  // restart.
  std::call_once(once, [] {
    const UnicodeString deno = FindTool(u"deno.exe");
    if (!FileExistsEx(deno)) {
      Log(u"[YTDL] JS runtime: deno NOT found -- yt-dlp YouTube extraction will be DEGRADED. Drop deno.exe "
          u"into "
          u"the tools folder next to yt-dlp.exe.");
      return;
    }
    // Older yt-dlp releases refuse the option outright; pass it only when this one lists it.
    UnicodeString help;
    // When this run fails, help stays empty, the search below finds nothing and the option is left
    // out.
    try {
      help = RunYtDlp({u"--help"});
    } catch (const Exception& e) {
      Log(u"[YTDL] yt-dlp --help failed: " + e.Message());
    }
    if (help.find(u"--js-runtimes") == UnicodeString::npos) {
      Log(u"[YTDL] JS runtime: deno found at " + deno + u" but this yt-dlp has no --js-runtimes option");
      return;
    }
    args = {u"--js-runtimes", u"deno:" + deno};
    Log(u"[YTDL] JS runtime: deno found at " + deno + u" -- full format extraction available");
  });
  return args;
}

// Returns an empty list, not an exception, when neither attempt yields a row. A listing without a
// rule line, without rows or with only unreadable rows leads to the second attempt.
std::vector<TytdlFormat> GetFormats(const UnicodeString& url, const TLocalLog& localLog) {
  CheckDownloadLink(url);
  const UnicodeString path = YTDLPPath();
  Log(u"[YTDL] GetFormatsYTDLP starting for: " + url);
  Log(u"[YTDL] yt-dlp path: " + path);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (attempt > 1) Log(u"[YTDL] Format fetch RETRY: attempt " + IntToStr(attempt) + u"/2");
    if (localLog) localLog(u"run exe>" + path + u" " + url + u" -F");
    TArgs args = {u"-F"};
    const TArgs js = YTDLPJSRuntimeArgs();
    args.insert(args.end(), js.begin(), js.end());
    // "--" ends the options, so yt-dlp takes what follows as a link even if it began with a dash.
    args.insert(args.end(), {u"--", url});
    Log(u"[YTDL] Executing: " + path + u" " + ArgsToText(args));
    const Int64 started = GetTicker();
    const UnicodeString output = RunYtDlp(args);
    Log(u"[YTDL] Format listing output (" + IntToStr(static_cast<Int64>(output.size())) + u" chars, " +
        IntToStr(GetTimeSince(started)) + u"ms):");
    if (localLog) localLog(u"captured>\r\n" + output);
    if (output.find(u"No supported JavaScript runtime") != UnicodeString::npos)
      Log(u"[YTDL] *** DEGRADED EXTRACTION: yt-dlp found NO JavaScript runtime. Combined https formats will "
          u"be "
          u"missing and some videos will have no usable formats; install deno on the search path or next to "
          u"yt-dlp.");
    if (output.find(u"ERROR:") != UnicodeString::npos)
      Log(u"[YTDL] yt-dlp emitted ERROR line(s) during -F, see output above");
    std::vector<UnicodeString> lines = SplitLines(output);
    Log(u"[YTDL] Total lines in output: " + IntToStr(static_cast<Int64>(lines.size())));
    if (localLog) localLog(u"trimming");
    // The rows start behind the table's rule, drawn with ASCII dashes or with box-drawing lines.
    // An error message has no such rule, which is how a failed listing is recognised.
    const auto header = std::find_if(lines.begin(), lines.end(), [](const UnicodeString& l) {
      return l.rfind(u"----", 0) == 0 || l.rfind(u"\u2500\u2500\u2500", 0) == 0;
    });
    if (header == lines.end()) {
      Log(u"[YTDL] ERROR: Could not find format header separator on attempt " + IntToStr(attempt) +
          u"! yt-dlp output may be an error message.");
      Log(u"[YTDL] Raw output: " + output);
      continue;
    }
    lines.erase(lines.begin(), header + 1);
    if (localLog) localLog(u"trimmed");
    Log(u"[YTDL] Found " + IntToStr(static_cast<Int64>(lines.size())) + u" format lines after header");
    // One of the remaining elements is the text behind the final line break, so a single element
    // means no rows.
    if (lines.size() < 2) {
      Log(u"[YTDL] ERROR: No format entries found after header on attempt " + IntToStr(attempt) + u"!");
      continue;
    }
    std::vector<TytdlFormat> rows;
    // Stops before the last element, the empty text behind the final line break: three rows arrive
    // as four elements and the indexes 0 to 2 are read.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      TytdlFormat f;
      f.Init();
      try {
        // A blank line gives an empty code and is dropped. An exception costs only its own row,
        // not the listing.
        f.FromConsoleLineDLP(lines[i]);
        if (!f.Code.empty()) rows.push_back(f);
      } catch (const Exception& e) {
        Log(u"[YTDL] WARNING: Skipping malformed format line: " + lines[i]);
        Log(u"[YTDL] Parse error: " + e.Message());
      }
    }
    Log(u"[YTDL] Parsed " + IntToStr(static_cast<Int64>(rows.size())) + u" valid formats (attempt " +
        IntToStr(attempt) + u")");
    if (!rows.empty()) return rows;
  }
  Log(u"[YTDL] ERROR: no formats after 2 attempt(s) for " + url);
  return {};
}

// Returns the full path of the moved file, or just the target folder when there was no format code
// or no file. Callers therefore have to test that the result is an existing file.
UnicodeString GetVideoEx(const UnicodeString& url, const UnicodeString& formatCode,
                         const UnicodeString& moveToFolder, const UnicodeString& fileName) {
  Log(u"[YTDL] GetVideoExYTDLP starting");
  Log(u"[YTDL]   formatcode: \"" + formatCode + u"\"");
  Log(u"[YTDL]   movetofolder: " + moveToFolder);
  Log(u"[YTDL]   filename: \"" + fileName + u"\"");
  const UnicodeString target = Slash(moveToFolder);
  if (formatCode.empty()) {
    Log(u"[YTDL] ERROR: formatcode is empty! Cannot download.");
    return target;
  }
  CheckDownloadLink(url);
  TArgs args = {u"-f", formatCode};
  if (!fileName.empty()) args.insert(args.end(), {u"-o", fileName});
  const TArgs js = YTDLPJSRuntimeArgs();
  args.insert(args.end(), js.begin(), js.end());
  args.insert(args.end(), {u"--", url});
  namespace fs = std::filesystem;
  UnicodeString folder;
  UnicodeString found;
  for (int attempt = 1; attempt <= 2 && found.empty(); ++attempt) {
    if (attempt > 1) Log(u"[YTDL] Download RETRY: attempt " + IntToStr(attempt) + u"/2 fmt=" + formatCode);
    // A fresh private folder per attempt: no other user can plant files or links in it.
    folder = MakePrivateTempFolder(PrivateMediaTempBase() + u"ytdl/", u"dl-");
    Log(u"[YTDL] Using temp path: " + folder);
    Log(u"[YTDL] Executing: " + YTDLPPath());
    Log(u"[YTDL] Command: " + ArgsToText(args));
    Log(u"[YTDL] Working dir: " + folder);
    const Int64 started = GetTicker();
    // yt-dlp writes to its working folder when the output name has no path, so whatever appears
    // there belongs to this attempt.
    const UnicodeString output = RunYtDlp(args, folder);
    Log(u"[YTDL] yt-dlp output (" + IntToStr(static_cast<Int64>(output.size())) + u" chars, " +
        IntToStr(GetTimeSince(started)) + u"ms):");
    Log(u"[YTDL] ---------- OUTPUT START ----------");
    Log(output);
    Log(u"[YTDL] ---------- OUTPUT END ----------");
    Log(u"[YTDL] Scanning temp folder for downloaded files...");
    std::vector<std::pair<UnicodeString, Int64>> files;
    std::error_code ec;
    // The error-code forms make an unreadable folder end the scan instead of raising.
    // is_regular_file follows links, so links need the separate test to be left out.
    for (fs::directory_iterator it(StringToUTF8(folder), ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code ec2;
      if (it->is_regular_file(ec2) && !it->is_symlink(ec2))
        files.push_back(
            {UTF8ToString(it->path().filename().string()), static_cast<Int64>(it->file_size(ec2))});
    }
    // Directory order is unspecified; sorting by name makes the pick of the last entry repeatable
    // when there are several files.
    std::sort(files.begin(), files.end());
    for (const auto& [name, size] : files)
      Log(u"[YTDL]   Found: " + name + u" (size: " + IntToStr(size) + u" bytes)");
    Log(u"[YTDL] Total files found: " + IntToStr(static_cast<Int64>(files.size())) + u" (attempt " +
        IntToStr(attempt) + u")");
    if (!files.empty()) {
      found = folder + files.back().first;
    } else {
      Log(u"[YTDL] Attempt " + IntToStr(attempt) + u" produced no file in " + folder);
      RemoveFolderNoFollow(folder);
    }
  }
  if (found.empty()) {
    Log(u"[YTDL] ERROR: nothing found in the temp folder after yt-dlp ran (" + folder + u").");
    Log(u"[YTDL] This usually means yt-dlp failed. Check the output above for errors.");
    RemoveFolderNoFollow(folder);
    return target;
  }
  const UnicodeString dest = target + ExtractFileName(found);
  Log(u"[YTDL] Moving file:");
  Log(u"[YTDL]   From: " + found);
  Log(u"[YTDL]   To:   " + dest);
  if (FileExistsEx(dest)) {
    Log(u"[YTDL] Destination exists, deleting...");
    DeleteFile(dest);
  }
  ForceDirectories(target);
  // A rename cannot cross file systems, and the temporary folder may be on another one than the
  // target, so a copy and delete is the second way.
  if (!RenameFile_Verify(found, dest, 1)) {
    try {
      CopyFile(found, dest);
      DeleteFile(found);
    } catch (const Exception&) {
      RemoveFolderNoFollow(folder);
      // Raised instead of returning the folder, so a failed move is not mistaken for a failed
      // download. The private folder is already gone, so a retry must download again.
      throw EInOutError(u"Unable to move download to " + dest);
    }
  }
  Log(u"[YTDL] MoveFile result: True");
  Log(u"[YTDL] Final result: " + dest);
  RemoveFolderNoFollow(folder);
  return dest;
}

}  // namespace zp
