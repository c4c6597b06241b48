/*
 * Produces four stem MP3s from one audio file in a folder the caller names, through an HTTP
 * separation server or a local Python script, and holds the settings the two routes share. The
 * remote route runs in a fixed order: upload, poll until the job is completed, ask for an MP3
 * export, download the stems one by one. The local route starts one process and follows it through
 * the lines it prints. Both take a generation number g and return without an exception once that
 * number is stale, so a normal return does not prove that stems exist and the caller has to check
 * both. The API key and program folder are process-wide and sit behind one mutex.
 */
#include "audio/stems/stem_backends.h"

#include <cstdio>
#include <mutex>

#include "audio/media/media_process.h"
#include "audio/stems/track_stems.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/config/app_params.h"
#include "foundation/files/folder_operations.h"
#include "foundation/formats/json.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/process/tool_finder.h"
#include "foundation/strings/encoding.h"
#include "net/http/stateful_browser.h"

namespace zp {

namespace {

// Guards both strings below. The accessors return copies made under it, so a job that has read the
// key keeps using that value when the setting changes later.
std::mutex gKeyLock;
UnicodeString gStemApiKey;
UnicodeString gProgramFolder;

UnicodeString Fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return UTF8ToString(buf);
}

UnicodeString First(const UnicodeString& s, size_t n) {
  return s.substr(0, n);
}

// The extension of the file-name part, with its dot, in lower case; "" when it has none.
UnicodeString LowerExtension(const UnicodeString& path) {
  const UnicodeString name = ExtractFileName(path);
  const size_t dot = name.rfind(u'.');
  return dot == UnicodeString::npos ? UnicodeString() : LowerCase(name.substr(dot));
}

// The JSON object of a text, or nullptr when it is none.
TJSONHolder ParseObject(const UnicodeString& text) {
  // A body that is not JSON, such as an HTML error page, becomes nullptr here, so that callers can
  // raise a message that quotes the body instead of a parser error.
  try {
    return StrToJSONH(text);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Accepts an empty holder, so it can be applied straight to the result of ParseObject. The pointer
// belongs to the holder, which has to outlive every use of it.
TJSON* Root(const TJSONHolder& h) {
  return h ? h->GetHolding() : nullptr;
}

// Waits ms, giving up early when the job has become stale; true when it is stale.
bool WaitOrStale(TTrackStems* job, LongInt g, LongInt ms) {
  const Int64 end = GetTicker() + ms;
  for (;;) {
    if (job->Stale(g)) return true;
    const Int64 left = end - GetTicker();
    if (left <= 0) return false;
    // Sleeping in slices of at most 20 ms bounds how late a stale job is noticed. A wait of 50 ms
    // sleeps about 20, 20 and 10 ms, with a staleness check before each slice and after the last.
    Sleep(std::min<Int64>(left, 20));
  }
}

void SaveText(const UnicodeString& path, const UnicodeString& text) {
  const std::string bytes = StringToUTF8(text);
  TFileStream f(path, fmCreate);
  // An empty text skips the write but still leaves an empty file, because the stream above has
  // already created it.
  if (!bytes.empty()) f.Write(bytes.data(), static_cast<Int64>(bytes.size()));
}

UnicodeString FindFFmpeg() {
  const UnicodeString ffmpeg = FindTool(u"ffmpeg", false);
  if (ffmpeg.empty()) throw Exception(u"ffmpeg not found (needed to encode the stems)");
  return ffmpeg;
}

}  // namespace

UnicodeString StemBackend() {
  const UnicodeString v = LowerCase(Trim(APGet(u"stem_backend", u"gateway")));
  if (v == u"local" || v == u"custom") return v;
  return u"gateway";
}

// Compares exactly, without trimming or changing case, so it expects a value as StemBackend
// returns it. Everything except "gateway" and "custom" gets the local caption.
UnicodeString StemBackendCaption(const UnicodeString& value) {
  if (value == u"gateway") return u"Vantorel gateway";
  if (value == u"custom") return u"Custom Demucs server";
  return u"This computer (Python)";
}

void SetStemApiKey(const UnicodeString& key) {
  std::lock_guard<std::mutex> g(gKeyLock);
  gStemApiKey = key;
}

UnicodeString StemApiKey() {
  std::lock_guard<std::mutex> g(gKeyLock);
  return gStemApiKey;
}

void SetStemProgramFolder(const UnicodeString& folder) {
  std::lock_guard<std::mutex> g(gKeyLock);
  gProgramFolder = folder;
  // The stored folder ends in a slash so that callers can append a relative path directly. An
  // empty folder stays empty, which is how StemProgramFolder knows to fall back to the program's
  // own folder.
  if (!gProgramFolder.empty() && gProgramFolder.back() != u'/') gProgramFolder += u'/';
}

UnicodeString StemProgramFolder() {
  {
    std::lock_guard<std::mutex> g(gKeyLock);
    if (!gProgramFolder.empty()) return gProgramFolder;
  }
  return ProgramFolder();
}

UnicodeString ResponseText(const THTTPResults& results) {
  if (!results.Content.empty()) return results.Content;
  if (!results.Stream || !results.Stream->GetHolding()) return {};
  TStream* s = results.Stream->GetHolding();
  const Int64 size = s->GetSize();
  if (size <= 0) return {};
  std::string bytes(static_cast<size_t>(size), '\0');
  // The position may still be at the end from when the body was written, so the stream is rewound
  // before reading.
  s->Seek(0, soBeginning);
  const Int64 got = s->Read(bytes.data(), size);
  // Cuts the buffer to what was really read. A short read would otherwise leave zero characters at
  // the end of the text, and a negative count becomes an empty body.
  bytes.resize(static_cast<size_t>(std::max<Int64>(got, 0)));
  return UTF8ToString(bytes);
}

void EncodeMP3(const UnicodeString& source, const UnicodeString& destination) {
  const UnicodeString ffmpeg = FindFFmpeg();
  // An old file has to go first, or the check after the run could take it for the new result.
  // ffmpeg was looked up before this, so a missing tool raises while the old file is still there.
  if (FileExistsEx(destination)) DeleteFile(destination);
  TMediaRun run;
  run.App = ffmpeg;
  run.Args = {u"-hide_banner", u"-loglevel", u"error",
              u"-y",           u"-i",        FileOperand(source),
              u"-b:a",         u"192k",      FileOperand(destination)};
  RunMediaProgram(run);
  // A destination that exists but is empty counts as a failed encode too.
  if (!FileExistsEx(destination) || GetFileSize(destination) <= 0)
    throw Exception(u"could not encode " + ExtractFileName(destination));
}

// File names are appended to out directly, so it must end in a slash. Server refusals, a missing
// job id and the deadline raise; a stale g just returns, possibly with some of the files already
// written.
void TTrackStems::SeparateRemote(LongInt g, const UnicodeString& baseURL, const UnicodeString& out) {
  UnicodeString base = Trim(baseURL);
  if (base.empty()) throw Exception(u"no Demucs server set (Settings > Stems)");
  while (!base.empty() && base.back() == u'/') base.pop_back();
  const UnicodeString audio = AudioFileLocked();
  const TStemTimings timings = TimingsCopy();
  auto browserH = TStatefulBrowser::CreateH();
  TStatefulBrowser* browser = browserH->GetHolding();
  browser->SetTimeout(timings.HttpTimeoutMs);
  std::vector<TNameAndValue> headers;
  const UnicodeString key = StemApiKey();
  if (!key.empty()) headers.push_back(TNameAndValue::New(u"x-api-key", key));

  SetStatus(g, stmGenerating, u"Stems: uploading", 0.0f);
  Log(u"[STEMS] " + base + u"/demucs/separate <- " + audio);
  // The content type is chosen from the extension alone: ".MP3" is lower-cased and gives
  // audio/mpeg, while ".flac" or no extension falls through to the generic type.
  const UnicodeString ext = LowerExtension(audio);
  const UnicodeString contentType = ext == u".mp3"   ? u"audio/mpeg"
                                    : ext == u".wav" ? u"audio/wav"
                                                     : u"application/octet-stream";
  THTTPResults submit;
  browser->PostMultipart(submit, base + u"/demucs/separate", headers, {},
                         {TMultipartFile::New(u"audio", audio, contentType, u"track" + ext)});
  const UnicodeString submitText = ResponseText(submit);
  if (submit.ResultCode != 200 && submit.ResultCode != 202)
    throw Exception(u"stem server: HTTP " + IntToStr(submit.ResultCode) + u" " + submit.Error + u" " +
                    First(submitText, 200));
  // Kept in a named variable because jobNode points into this document.
  const TJSONHolder submitJSON = ParseObject(submitText);
  const TJSON* jobNode = Root(submitJSON) ? Root(submitJSON)->FindMember(u"job_id") : nullptr;
  if (!jobNode) throw Exception(u"stem server returned no job: " + First(submitText, 200));
  const UnicodeString id = jobNode->GetAsString();
  Log(u"[STEMS] job " + id);
  // The id comes from the server: encoded, it can only name one path segment of the job.
  const UnicodeString job = base + u"/demucs/jobs/" + UTF8ToString(UrlEncode(id));

  // The clock starts after the upload, so a slow connection does not use up the time allowed for
  // the separation.
  const Int64 deadline = GetTicker() + timings.RemoteDeadlineMs;
  // Lives outside the loop so that it survives a failed poll. A poll that answers 502, or 200 with
  // an unreadable body, changes nothing and the next one tries again until the deadline; a 404
  // ends the job at once.
  UnicodeString status;
  for (;;) {
    if (WaitOrStale(this, g, timings.PollMs)) return;
    THTTPResults poll;
    browser->Get(poll, job, headers);
    const Int64 pollCode = poll.StatusCode();
    if (pollCode == 404) throw Exception(u"the stem server no longer has the job");
    if (pollCode == 200) {
      const TJSONHolder h = ParseObject(ResponseText(poll));
      if (TJSON* root = Root(h)) {
        if (const TJSON* s = root->FindMember(u"status")) status = s->GetAsString();
        // Stays at -1 when the server gives no usable progress. The server counts in percent and
        // may send a number or a string: 45 and "45" both become 0.45.
        Single progress = -1.0f;
        if (const TJSON* p = root->FindMember(u"progress")) {
          double v = 0;
          if (p->Value.IsNumeric())
            progress = static_cast<Single>(p->Value.AsDouble() / 100.0);
          else if (TryStrToFloat(Trim(p->GetAsString()), v))
            progress = static_cast<Single>(v / 100.0);
        }
        SetStatus(g, stmGenerating, status == u"queued" ? u"Stems: waiting for the GPU" : u"Generating stems",
                  progress);
        if (status == u"failed" || status == u"cancelled") {
          const TJSON* e = root->FindMember(u"error");
          throw Exception(u"stem server: " + (e ? e->GetAsString() : status));
        }
      }
    }
    // Tested before the deadline, so a job found completed by a late poll is still accepted.
    if (status == u"completed") break;
    if (GetTicker() > deadline) throw Exception(u"the stem server did not finish within two hours");
  }

  SetStatus(g, stmGenerating, u"Stems: encoding", -1.0f);
  bool mp3 = false;
  // Asks for the MP3 export until it is ready. 200 means the files can be fetched, 202 means try
  // again after a pause, and another code ends the loop. When the loop ends without a 200, through
  // a refusal or because the attempts ran out, mp3 stays false and the WAV files are downloaded
  // instead.
  for (LongInt attempt = 0; attempt < timings.ExportAttempts; ++attempt) {
    if (Stale(g)) return;
    THTTPResults exp;
    browser->Post(exp, job + u"/exports", headers, u"{\"format\":\"mp3\"}", u"application/json");
    const UnicodeString text = ResponseText(exp);
    if (exp.ResultCode == 200) {
      mp3 = true;
      const TJSONHolder h = ParseObject(text);
      // The answer is saved only when it has a "result", the member ReadRestoreGain looks in first
      // for the gain. Without it no stems.json is written and the export still counts as a
      // success.
      if (Root(h) && Root(h)->FindMember(u"result")) {
        SaveText(out + u"stems.json", text);
        Log(u"[STEMS] job " + id + u" MP3 export: restore gain " +
            Fixed(ReadRestoreGain(out + u"stems.json"), 6));
      } else {
        Log(u"[STEMS] job " + id + u" MP3 export without a result (no scaling): " + First(text, 200));
      }
      break;
    }
    if (exp.ResultCode == 202) {
      if (WaitOrStale(this, g, timings.ExportRetryMs)) return;
      continue;
    }
    Log(u"[STEMS] job " + id + u" MP3 export refused: HTTP " + IntToStr(exp.ResultCode) + u" " +
        First(text, 200) + u" -- downloading WAVs");
    break;
  }

  for (size_t i = 0; i < STEM_COUNT; ++i) {
    if (Stale(g)) return;
    const UnicodeString name(STEM_NAMES[i]);
    // Progress moves in quarters by stem index: 0, 0.25, 0.5 and 0.75.
    SetStatus(g, stmGenerating, u"Stems: downloading " + name, static_cast<Single>(0.25 * double(i)));
    const UnicodeString fileName = name + (mp3 ? u".mp3" : u".wav");
    const UnicodeString path = out + fileName;
    THTTPResults download;
    {
      IPtr<IHolder<TStream>> file = MakeHolder<TStream>(new TFileStream(path, fmCreate));
      browser->Get(download, job + u"/files/" + fileName, headers, file);
      // Drops the result's reference to the stream; the block's end drops the local one. The file
      // is then closed and flushed before its size is read below.
      download.Stream = nullptr;
    }
    const Int64 code = download.StatusCode();
    // The size is checked as well as the code, because a 200 can come with no audio. A plain WAV
    // header alone takes 44 bytes, so a file must be larger than that to hold sound.
    if (code != 200 || GetFileSize(path) <= 44)
      throw Exception(u"stem server: " + fileName + u" HTTP " + IntToStr(code));
    // The caller expects MP3 files whichever way the download went, so a WAV is encoded here and
    // then removed.
    if (!mp3) {
      EncodeMP3(path, out + name + u".mp3");
      DeleteFile(path);
    }
  }
}

// The script reports through printed lines that begin with PROGRESS, METHOD, STEM or ERROR. Those
// words form the protocol between the two, so a change on one side needs the same change on the
// other.
void TTrackStems::SeparateLocal(LongInt g, const UnicodeString& out) {
  const UnicodeString script = StemProgramFolder() + u"tools/separate_stems.py";
  if (!FileExistsEx(script)) throw Exception(u"missing " + script);
  UnicodeString python = Trim(APGet(u"stem_python", u""));
  if (python.empty()) python = u"python3";
  const UnicodeString ffmpeg = FindFFmpeg();
  // The script gets the folder without trailing slashes; the size test keeps a lone "/" from
  // turning into an empty argument.
  UnicodeString outFolder = out;
  while (outFolder.size() > 1 && outFolder.back() == u'/') outFolder.pop_back();
  const TStemTimings timings = TimingsCopy();

  TMediaRun run;
  run.App = python;
  // "-u" switches off Python's output buffering, so that progress lines arrive while the script
  // runs and not in one lump at its end.
  run.Args = {u"-u", script, u"--in", AudioFileLocked(), u"--out", outFolder, u"--ffmpeg", ffmpeg};
  run.Timeout = static_cast<LongWord>(timings.LocalRunLimitMs);
  UnicodeString buffer, error;
  UnicodeString generating = u"Generating stems";
  int stems = 0;
  run.Capture = [&](TConsoleCaptureStatus status, const UnicodeString& text) {
    if (status != ccProgress) return;
    buffer += text;
    // Text arrives in pieces that can end in the middle of a line. Complete lines are taken off
    // the front and the remainder waits in buffer for the next piece.
    for (size_t nl; (nl = buffer.find(u'\n')) != UnicodeString::npos;) {
      const UnicodeString line = Trim(UnicodeStringView(buffer).substr(0, nl));
      buffer.erase(0, nl + 1);
      if (line.starts_with(u"PROGRESS ")) {
        Integer n = 0;
        // The number starts after the nine characters of "PROGRESS " and has up to three digits:
        // "PROGRESS 45" gives 0.45. Text that does not parse is shown as 0.
        if (!TryStrToInt(line.substr(9, 3), n)) n = 0;
        SetStatus(g, stmGenerating, generating, static_cast<Single>(double(n) / 100.0));
      } else if (line == u"METHOD band split") {
        // Stored in generating, so the PROGRESS lines that follow keep showing this text.
        generating = u"Splitting into frequency bands (no separation model)";
        SetStatus(g, stmGenerating, generating, -1.0f);
      } else if (line.starts_with(u"STEM ")) {
        // The count only decides whether the output is logged after the run; whether the stems
        // exist is checked by the caller.
        ++stems;
      } else if (line.starts_with(u"ERROR ")) {
        error = line.substr(6);
      }
    }
  };
  // The separator is stopped as soon as the job is abandoned.
  run.HangCheck = [this, g] { return Stale(g); };
  Log(u"[STEMS] local: " + python + u" " + ArgsToText(run.Args));
  try {
    RunMediaProgram(run);
  } catch (const std::exception&) {
    // Once the hang check has stopped the run for a stale job, an exception is the expected end
    // and not a failure to report.
    if (Stale(g)) return;
    throw;
  }
  if (Stale(g)) return;
  if (error.empty()) {
    // A last line without a newline is never picked up by the capture loop, so an error message
    // printed that way is looked for here.
    const UnicodeString rest = Trim(buffer);
    if (rest.starts_with(u"ERROR ")) error = rest.substr(6);
  }
  if (!error.empty()) throw Exception(error);
  if (stems < STEM_COUNT && !Trim(run.Output).empty())
    Log(u"[STEMS] separator output: " + First(run.Output, 2000));
}

}  // namespace zp
