// The Visualizers tab's view of the visualizer marketplace: the records it reads and one table of the
// marketplace's operations and rules. The program's composition root fills the table from the
// marketplace at start-up (the marketplace sits beside this layer, not below it); tests fill it with
// a fake. Every operation may raise an exception whose message is meant for the user.
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/types.h"
#include "player/ui/vis_market_job.h"

namespace zp {

namespace vistab {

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

// An install on this computer; LaunchFile is the full path of its launchable file.
struct TMktInstalled {
  Int64 releaseid = 0;
  UnicodeString slug, name, platform, version, channel, folder, launch, origin;
  UnicodeString LaunchFile;
};

}  // namespace vistab

struct TVisMarketCalls {
  // ---- queries ----
  std::function<std::vector<vistab::TMktVisualizer>()> Visualizers;
  std::function<std::vector<vistab::TMktInstalled>()> Installs;
  std::function<std::vector<vistab::TMktRelease>(Int64 visid, const UnicodeString& platform)> Releases;
  std::function<LongInt(Int64 visid, const UnicodeString& platform)> UnfinishedReleases;
  std::function<std::vector<vistab::TMktMedia>(Int64 visid)> Media;
  // The local path of the screenshot's picture (fetched into the cache when needed).
  std::function<UnicodeString(const vistab::TMktMedia& media)> MediaFile;
  std::function<bool(const UnicodeString& path, vistab::TMktInstalled& install)> InstallForPath;
  // ---- operations ----
  std::function<vistab::TMktInstalled(const vistab::TMktRelease& release, const TMktProgressProc& progress,
                                      const TMktCancelFunc& cancel)>
      Install;
  std::function<void(const vistab::TMktInstalled& install)> RemoveInstall;
  std::function<void(Int64 releaseid, const UnicodeString& channel)> SetChannel;
  std::function<vistab::TMktRelease(const vistab::TMktPublishRequest& request,
                                    const TMktProgressProc& progress, const TMktCancelFunc& cancel)>
      Publish;
  std::function<void(Int64 visid, const UnicodeString& path)> AddScreenshot;
  std::function<void(Int64 mediaid)> RemoveScreenshot;
  std::function<void(Int64 visid, const UnicodeString& text)> SetDescription;
  // ---- rules ----
  std::function<bool(const std::vector<vistab::TMktRelease>& releases, const UnicodeString& channel,
                     vistab::TMktRelease& newest)>
      Newest;
  std::function<UnicodeString(const UnicodeString& text)> NormalizeSlug;
  std::function<UnicodeString(Int64 bytes)> SizeText;
  std::function<UnicodeString()> FollowedChannel;
  std::function<void(const UnicodeString& channel)> SetFollowedChannel;
  std::function<LongInt(const UnicodeString& channel)> ChannelRank;
  std::function<UnicodeString()> ThisPlatform;
  std::function<UnicodeString(const UnicodeString& platform)> PlatformName;
};

// The table the panels use; empty members until the program (or a test) fills them.
TVisMarketCalls& VisMarketCalls();

}  // namespace zp
