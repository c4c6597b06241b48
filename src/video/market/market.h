// The visualizer marketplace (unit "ZeltoVisualizerMarket"): plain functions that let signed-in users
// publish packaged visualizer builds as releases, list them, install them here with resume and reuse,
// and change a visualizer's screenshots, description, a release's channel or withdraw it; plus the
// command-line mode that runs one such operation without a window.
//
// The tables (mkt_visualizer, mkt_visualizer_release, mkt_visualizer_file, mkt_visualizer_media, and the
// warehouse's wh_library, wh_permission, wh_file) are reached through the station's data object Tarn on a
// live-show connection of tier 0; the files go through the file service's warehouse. Every operation
// blocks until done and raises EMarket with a message for the user. Who may change a visualizer is
// checked here in the client (publisher_userid); the marketplace library grants read and write to every
// signed-in user, so the back end itself does not stop a user who bypasses this client.
//
// Paths that come from the database (relative paths, link targets, launch paths, versions) are checked
// before anything is written, and nothing is ever written through a symbolic link: install files are
// opened with O_NOFOLLOW below a folder descriptor whose every parent was opened the same way.
//
// This computer's platform word is "linux" (shown "Linux"); its packaged build is a folder "Name.zvis"
// holding the launch file "Name", walked like a Mac bundle. ".app" (Mac) and ".exe" (Windows) builds are
// still listed and published for the other platforms.
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"
#include "data/backend/tarn_base.h"

namespace zp {

// ---- records ----
struct TMktVisualizer {
  Int64 visid = 0;
  UnicodeString slug, name, description;
  Int64 publisher_userid = 0;
  UnicodeString publisher;
};

struct TMktRelease {
  Int64 releaseid = 0, visid = 0;
  UnicodeString slug, visname, platform, channel, version, launch_path, notes, status;
  LongInt file_count = 0;
  Int64 total_bytes = 0, publisher_userid = 0;
  UnicodeString publisher, published_text;
};

struct TMktMedia {
  Int64 mediaid = 0, visid = 0, fileid = 0;
  UnicodeString filename, checksum;
  Int64 filesize = 0;
};

struct TMktPublishRequest {
  UnicodeString folder, slug, name, description, version, channel, notes;
};

struct TMktInstalled {
  Int64 releaseid = 0;
  UnicodeString slug, name, platform, version, channel, folder, launch, origin;
  UnicodeString RecordFile;
  UnicodeString LaunchFile() const;
};

// One file line of an install record.
struct TRecFile {
  UnicodeString Rel;
  Int64 size = 0, Stamp = 0;
  UnicodeString Checksums;
};

// A recorded local copy another install may reuse.
struct TReuse {
  UnicodeString ReuseKey, path;
  Int64 size = 0, Stamp = 0;
};

// One entry of a packaged build.
struct TLocalFile {
  UnicodeString Rel, Full;
  Int64 size = 0;
  bool IsExec = false, IsLink = false;
  UnicodeString LinkTarget;
};

// One row of a release manifest (the columns of mkt_visualizer_file).
struct TManifestRow {
  UnicodeString relpath;
  LongInt part = 0;
  UnicodeString kind;
  bool exec = false;
  Int64 file_size = 0, part_offset = 0, part_size = 0;
  UnicodeString checksum;
  Int64 fileid = 0;
  UnicodeString link_target;
};

// The same shapes as the Visualizers tab's job callbacks (player/ui/vis_market_job.h).
using TMktProgressProc = std::function<void(const UnicodeString& text, Int64 done, Int64 total)>;
using TMktCancelFunc = std::function<bool()>;

ZP_EXCEPTION(EMarket, Exception);

// ---- constants ----
inline constexpr Int64 kMktPartSize = 1073741824;
inline constexpr Int64 kMktChunk = 1048576;
inline constexpr Int64 kMktBuffer = 4194304;
inline constexpr int kMktTries = 5;
// Chunks of one transfer on their way at once over the streaming transport.
inline constexpr int kMktInFlight = 4;
inline constexpr Int64 kMktScreenshotLimit = 26214400;
inline constexpr char16_t kMktInstallRootSetting[] = u"visualizer_install_root";
inline constexpr char16_t kMktChannelSetting[] = u"visualizer_market_channel";

// ---- rules ----
LongInt MktChannelRank(const UnicodeString& name);
UnicodeString MktThisPlatform();
UnicodeString MktPlatformOfPath(const UnicodeString& path);
UnicodeString MktPlatformName(const UnicodeString& platform);
UnicodeString MktNormalizeSlug(const UnicodeString& text);
// 1 to 64 characters of A-Z, a-z, 0-9, '.', '-', '_', '+', and not made of dots only (".." would name
// a parent folder in the install path).
bool ValidVersion(const UnicodeString& text);
UnicodeString MktSizeText(Int64 bytes);
void CheckCancel(const TMktCancelFunc& cancel);
void Report(const TMktProgressProc& progress, const UnicodeString& text, Int64 done, Int64 total);
// A relative path of a release: not empty, '/' separated, no empty, "." or ".." part, no leading '/',
// no '\' and no NUL.
bool MktSafeRelPath(const UnicodeString& rel);

// ---- back end ----
TDBHolder DB();
void RequireSignedIn();
Int64 NextID(const UnicodeString& sequence, const UnicodeString& table, const UnicodeString& column);
Int64 MarketLibrary(bool publishing);
void RequirePublisherOf(Int64 releaseid);
UnicodeString RequirePublisherOfVis(Int64 visid);

// ---- queries ----
std::vector<TMktVisualizer> MktVisualizers();
bool MktVisualizerBySlug(const UnicodeString& slug, TMktVisualizer& visualizer);
std::vector<TMktRelease> MktReleases(Int64 visid, const UnicodeString& platform);
LongInt MktUnfinishedReleases(Int64 visid, const UnicodeString& platform);
bool ReleaseByID(Int64 releaseid, TMktRelease& release);
bool MktNewest(const std::vector<TMktRelease>& releases, const UnicodeString& channel, TMktRelease& release);
bool MktFindRelease(const UnicodeString& slug, const UnicodeString& platform, const UnicodeString& pick,
                    TMktRelease& release);

// ---- install records and local installs ----
UnicodeString MktInstallRoot();
UnicodeString RecordDir();
UnicodeString LocalPath(const UnicodeString& root, const UnicodeString& rel);
Int64 LocalSize(const UnicodeString& path);
Int64 LocalStamp(const UnicodeString& path);
void WriteRecord(TMktInstalled& install, const std::vector<TRecFile>& files);
bool ReadRecord(const UnicodeString& path, TMktInstalled& install, std::vector<TRecFile>& files);
std::vector<TMktInstalled> MktInstalls();
bool MktInstallOf(Int64 releaseid, TMktInstalled& install);
bool SamePath(const UnicodeString& a, const UnicodeString& b);
bool MktInstallForPath(const UnicodeString& path, TMktInstalled& install);
void MktRemoveInstall(const TMktInstalled& install);
void DeleteTree(const UnicodeString& folder);
std::vector<TReuse> ReuseSources();

// ---- publishing ----
TMktRelease MktPublish(const TMktPublishRequest& request, const TMktProgressProc& progress = nullptr,
                       const TMktCancelFunc& cancel = nullptr);
void ScanBuild(const UnicodeString& path, std::vector<TLocalFile>& files, UnicodeString& root,
               UnicodeString& launch);
void Walk(const UnicodeString& folder, const UnicodeString& prefix, std::vector<TLocalFile>& files);
bool Skipped(const UnicodeString& name, bool isFolder);
void SortFiles(std::vector<TLocalFile>& files);
LongInt PartCount(Int64 size);
UnicodeString MD5Range(const UnicodeString& path, Int64 offset, Int64 size, const TMktProgressProc& progress,
                       const TMktCancelFunc& cancel, const UnicodeString& text, Int64& done, Int64 total);
Int64 UploadPart(Int64 whid, const UnicodeString& path, const UnicodeString& name, Int64 offset, Int64 size,
                 const UnicodeString& md5, const TMktProgressProc& progress, const TMktCancelFunc& cancel,
                 const UnicodeString& text, Int64& done, Int64 total);
// UploadPart for a part whose MD5 is not known yet: it is worked out from the bytes as they are read
// and sent (one read of the file), handed to the warehouse's end check, and given out in md5.
Int64 UploadPartHashing(Int64 whid, const UnicodeString& path, const UnicodeString& name, Int64 offset,
                        Int64 size, UnicodeString& md5, const TMktProgressProc& progress,
                        const TMktCancelFunc& cancel, const UnicodeString& text, Int64& done, Int64 total);

// ---- installing and updating ----
TMktInstalled MktInstall(const TMktRelease& release, const TMktProgressProc& progress = nullptr,
                         const TMktCancelFunc& cancel = nullptr);
std::vector<TManifestRow> Manifest(Int64 releaseid);
void CopyRange(const UnicodeString& source, const UnicodeString& target, Int64 count,
               const TMktProgressProc& progress, const TMktCancelFunc& cancel, const UnicodeString& text,
               Int64& done, Int64 total);
void SetExec(const UnicodeString& path);
// Writes the warehouse file into the open descriptor target at offset and checks its MD5.
void DownloadPart(Int64 fileid, int target, Int64 offset, Int64 size, const UnicodeString& md5,
                  const UnicodeString& name, const TMktProgressProc& progress, const TMktCancelFunc& cancel,
                  const UnicodeString& text, Int64& done, Int64 total);
UnicodeString MktFollowedChannel();
void MktSetFollowedChannel(const UnicodeString& channel);
bool MktUpdateFor(const UnicodeString& launchFile, TMktRelease& release);

// ---- screenshots, descriptions, channels and withdrawal ----
std::vector<TMktMedia> MktMedia(Int64 visid);
Int64 MktAddScreenshot(Int64 visid, const UnicodeString& path);
void MktRemoveScreenshot(Int64 mediaid);
void MktSetDescription(Int64 visid, const UnicodeString& text);
UnicodeString MktMediaFile(const TMktMedia& media);
void MktSetChannel(Int64 releaseid, const UnicodeString& channel);
void MktWithdraw(Int64 releaseid);

// ---- command-line mode ----
bool MktIsCommandLine();
bool MktHasOwnLog();
int MktRelaunchWithOwnLog();
int MktRunCommandLine();
// The command line's arguments (argument 0, the program, first); the program's own unless set.
void MktSetArguments(std::vector<UnicodeString> args);
bool HasArg(const UnicodeString& name);
UnicodeString ArgValue(const UnicodeString& name);
void Say(const UnicodeString& text);
TMktProgressProc CmdProgress();

// ---- seams (tests) ----
// The size of a part (1 GiB unless set; 0 restores it).
void MktSetPartSize(Int64 bytes);
Int64 MktPartSize();
// How many parts or files of one publish or install move side by side (as many as kMktInFlight or
// the cores allow unless set; 0 restores that).
void MktSetLaneCount(int lanes);
// The pause between tries (a real sleep unless set).
void MktSetRetrySleep(std::function<void(Int64 ms)> sleep);
// The millisecond ticker of the command-line progress (GetTicker unless set).
void MktSetTicker(std::function<Int64()> ticker);
// Where Say writes its lines besides the log and the command log (standard output unless set).
void MktSetOutput(std::function<void(const UnicodeString& line)> output);

}  // namespace zp
