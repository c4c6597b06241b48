// The Visualizers tab's table of marketplace calls, filled from the visualizer marketplace: each call
// converts the marketplace's records to the tab's and back. Header-only, so that the program's
// composition root and the tab's run against the stand-in marketplace use the same filling.
#pragma once

#include "player/ui/vis_market_calls.h"
#include "video/market/market.h"

namespace zp {

namespace vis_market_link {

// The values are placed by position, so the tab's record has to declare its six fields in this
// same order; two swapped texts would still compile.
inline vistab::TMktVisualizer ToTab(const TMktVisualizer& v) {
  return {v.visid, v.slug, v.name, v.description, v.publisher_userid, v.publisher};
}

// Assigned by name, so the two records may order their fields differently. A field added to the
// marketplace's release reaches the tab once it is assigned here, and comes back once FromTab
// assigns it too.
inline vistab::TMktRelease ToTab(const TMktRelease& r) {
  vistab::TMktRelease t;
  t.releaseid = r.releaseid;
  t.visid = r.visid;
  t.slug = r.slug;
  t.visname = r.visname;
  t.platform = r.platform;
  t.channel = r.channel;
  t.version = r.version;
  t.launch_path = r.launch_path;
  t.notes = r.notes;
  t.status = r.status;
  t.file_count = r.file_count;
  t.total_bytes = r.total_bytes;
  t.publisher_userid = r.publisher_userid;
  t.publisher = r.publisher;
  t.published_text = r.published_text;
  return t;
}

// The way back for Install and Newest, which receive the tab's releases but call functions that
// take the marketplace's type. It carries the same fifteen fields as ToTab.
inline TMktRelease FromTab(const vistab::TMktRelease& t) {
  TMktRelease r;
  r.releaseid = t.releaseid;
  r.visid = t.visid;
  r.slug = t.slug;
  r.visname = t.visname;
  r.platform = t.platform;
  r.channel = t.channel;
  r.version = t.version;
  r.launch_path = t.launch_path;
  r.notes = t.notes;
  r.status = t.status;
  r.file_count = t.file_count;
  r.total_bytes = t.total_bytes;
  r.publisher_userid = t.publisher_userid;
  r.publisher = t.publisher;
  r.published_text = t.published_text;
  return r;
}

inline vistab::TMktMedia ToTab(const TMktMedia& m) {
  return {m.mediaid, m.visid, m.fileid, m.filename, m.checksum, m.filesize};
}

inline TMktMedia FromTab(const vistab::TMktMedia& t) {
  return {t.mediaid, t.visid, t.fileid, t.filename, t.checksum, t.filesize};
}

inline vistab::TMktInstalled ToTab(const TMktInstalled& i) {
  vistab::TMktInstalled t;
  t.releaseid = i.releaseid;
  t.slug = i.slug;
  t.name = i.name;
  t.platform = i.platform;
  t.version = i.version;
  t.channel = i.channel;
  t.folder = i.folder;
  t.launch = i.launch;
  t.origin = i.origin;
  // LaunchFile is a method of the marketplace's record but a plain value in the tab's. It is
  // worked out once, here, so a later change to folder or launch in the tab's copy does not reach
  // it.
  t.LaunchFile = i.LaunchFile();
  return t;
}

// The record a removal needs: the marketplace reads the install's folder and its record file again.
inline TMktInstalled FromTab(const vistab::TMktInstalled& t) {
  TMktInstalled i;
  // The install looked up by its release id wins, so the tab's copy may be out of date. When the
  // lookup fails, the nine fields the tab holds make up the record; LaunchFile is not among them,
  // as the marketplace's record computes it.
  if (MktInstallOf(t.releaseid, i)) return i;
  i.releaseid = t.releaseid;
  i.slug = t.slug;
  i.name = t.name;
  i.platform = t.platform;
  i.version = t.version;
  i.channel = t.channel;
  i.folder = t.folder;
  i.launch = t.launch;
  i.origin = t.origin;
  return i;
}

// The element type picks the ToTab overload and with it the result type. items[0] stands inside
// decltype and is never evaluated, so an empty list simply gives an empty list.
template <class T>
auto ToTabAll(const std::vector<T>& items) {
  std::vector<decltype(ToTab(items[0]))> out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(ToTab(item));
  return out;
}

}  // namespace vis_market_link

// Fills the tab's table from the marketplace.
inline void InstallVisMarketCalls(TVisMarketCalls& c) {
  using namespace vis_market_link;
  // The lambdas capture nothing, so the table may be kept after this function returns, and each
  // call asks the marketplace anew.
  c.Visualizers = [] { return ToTabAll(MktVisualizers()); };
  c.Installs = [] { return ToTabAll(MktInstalls()); };
  c.Releases = [](Int64 visid, const UnicodeString& platform) {
    return ToTabAll(MktReleases(visid, platform));
  };
  c.UnfinishedReleases = [](Int64 visid, const UnicodeString& platform) {
    return MktUnfinishedReleases(visid, platform);
  };
  c.Media = [](Int64 visid) { return ToTabAll(MktMedia(visid)); };
  c.MediaFile = [](const vistab::TMktMedia& m) { return MktMediaFile(FromTab(m)); };
  c.InstallForPath = [](const UnicodeString& path, vistab::TMktInstalled& inst) {
    TMktInstalled found;
    // inst is written after a successful lookup; on false the caller's record keeps its former
    // content.
    if (!MktInstallForPath(path, found)) return false;
    inst = ToTab(found);
    return true;
  };
  c.Install = [](const vistab::TMktRelease& release, const TMktProgressProc& progress,
                 const TMktCancelFunc& cancel) {
    return ToTab(MktInstall(FromTab(release), progress, cancel));
  };
  c.RemoveInstall = [](const vistab::TMktInstalled& inst) { MktRemoveInstall(FromTab(inst)); };
  c.SetChannel = [](Int64 releaseid, const UnicodeString& channel) { MktSetChannel(releaseid, channel); };
  c.Publish = [](const vistab::TMktPublishRequest& r, const TMktProgressProc& progress,
                 const TMktCancelFunc& cancel) {
    TMktPublishRequest request{r.folder, r.slug, r.name, r.description, r.version, r.channel, r.notes};
    return ToTab(MktPublish(request, progress, cancel));
  };
  c.AddScreenshot = [](Int64 visid, const UnicodeString& path) { MktAddScreenshot(visid, path); };
  c.RemoveScreenshot = [](Int64 mediaid) { MktRemoveScreenshot(mediaid); };
  c.SetDescription = [](Int64 visid, const UnicodeString& text) { MktSetDescription(visid, text); };
  c.Newest = [](const std::vector<vistab::TMktRelease>& releases, const UnicodeString& channel,
                vistab::TMktRelease& newest) {
    // MktNewest works on the marketplace's type, so the whole list is converted before the choice
    // and the winner is converted back. newest stays untouched when nothing is found.
    std::vector<TMktRelease> all;
    all.reserve(releases.size());
    for (const vistab::TMktRelease& r : releases) all.push_back(FromTab(r));
    TMktRelease found;
    if (!MktNewest(all, channel, found)) return false;
    newest = ToTab(found);
    return true;
  };
  c.NormalizeSlug = [](const UnicodeString& text) { return MktNormalizeSlug(text); };
  c.SizeText = [](Int64 bytes) { return MktSizeText(bytes); };
  c.FollowedChannel = [] { return MktFollowedChannel(); };
  c.SetFollowedChannel = [](const UnicodeString& channel) { MktSetFollowedChannel(channel); };
  c.ChannelRank = [](const UnicodeString& channel) { return MktChannelRank(channel); };
  c.ThisPlatform = [] { return MktThisPlatform(); };
  c.PlatformName = [](const UnicodeString& platform) { return MktPlatformName(platform); };
}

}  // namespace zp
