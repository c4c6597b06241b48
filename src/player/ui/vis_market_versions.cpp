// The Visualizers tab's detail page: the versions box, the state of the Use button and its hint, the
// followed channel, moving a release to another channel, installing and using a release, and removing
// a downloaded install.
#include <memory>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "gui/controls/buttons.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/list_box.h"
#include "gui/controls/memo.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/dialogs.h"
#include "player/startup/startup_screen.h"
#include "player/ui/mkt_gallery.h"
#include "player/ui/vis_market_panel.h"

namespace zp {

namespace {

// Gives the channel's position in CHANNELS, or -1 without a ranking function. Callers must check
// the range before using it as an index.
LongInt Rank(const UnicodeString& c) {
  const TVisMarketCalls& calls = VisMarketCalls();
  return calls.ChannelRank ? calls.ChannelRank(c) : -1;
}

// Without a formatter the plain number of bytes is shown.
UnicodeString SizeText(Int64 bytes) {
  const TVisMarketCalls& calls = VisMarketCalls();
  return calls.SizeText ? calls.SizeText(bytes) : IntToStr(bytes);
}

UnicodeString PlatformName(const UnicodeString& platform) {
  const TVisMarketCalls& calls = VisMarketCalls();
  return calls.PlatformName ? calls.PlatformName(platform) : platform;
}

// The fallback is a platform word, not a display name; it still goes through PlatformName before
// it is shown.
UnicodeString ThisPlatform() {
  const TVisMarketCalls& calls = VisMarketCalls();
  return calls.ThisPlatform ? calls.ThisPlatform() : UnicodeString(u"linux");
}

// Sets Filling for its lifetime (also when an exception passes).
struct TFillingScope {
  // Remembers the old value instead of assuming false, so an inner scope that ends leaves the flag
  // set for the outer one.
  explicit TFillingScope(bool& flag) : Flag(flag), Old(flag) { Flag = true; }
  ~TFillingScope() { Flag = Old; }
  bool& Flag;
  bool Old;
};

}  // namespace

// A word with no rank from 0 to 2 is shown as "Stable", which matches the index 0 that
// ChannelIndex gives for it.
UnicodeString TVisualizerMarketPanel::ChannelName(const UnicodeString& c) {
  const LongInt r = Rank(c);
  return r >= 0 && r < 3 ? UnicodeString(CHANNEL_NAMES[r]) : UnicodeString(u"Stable");
}

LongInt TVisualizerMarketPanel::ChannelIndex(const UnicodeString& c) {
  const LongInt r = Rank(c);
  return r >= 0 && r < 3 ? r : 0;
}

// The box's index is used directly as an index into Releases. This relies on FillVersions adding
// one item for each release in the same order, so the two must be changed together.
bool TVisualizerMarketPanel::SelRel(vistab::TMktRelease& rel) {
  // Cleared first, so a caller that gets false holds a blank release and not an earlier one.
  rel = {};
  const LongInt i = VersionCombo ? VersionCombo->GetItemIndex() : -1;
  if (i < 0 || size_t(i) >= Releases.size()) return false;
  rel = Releases[size_t(i)];
  return true;
}

// Copies the first install with that release id. When none matches, inst is left as the caller
// passed it.
bool TVisualizerMarketPanel::InstallOf(Int64 releaseId, vistab::TMktInstalled& inst) {
  for (const vistab::TMktInstalled& i : Installs)
    if (i.releaseid == releaseId) {
      inst = i;
      return true;
    }
  return false;
}

// Rebuilds the versions box from Releases, Installs and the current path. The selection goes to
// the release in use, else the newest one for the followed channel, else the first, and to -1 when
// there are none.
void TVisualizerMarketPanel::FillVersions() {
  // Clearing the items and setting the index can report a change; while Filling is set,
  // VersionChange ignores it.
  TFillingScope filling(Filling);
  TZDStrings* items = VersionCombo->GetItems();
  items->Clear();
  const UnicodeString path = CurrentPath();
  LongInt selected = -1;
  const TVisMarketCalls& calls = VisMarketCalls();
  vistab::TMktRelease newest;
  const bool hasNewest =
      calls.Newest && calls.FollowedChannel && calls.Newest(Releases, calls.FollowedChannel(), newest);
  const UnicodeString dot = u"   \u00B7   ";
  for (size_t i = 0; i < Releases.size(); ++i) {
    const vistab::TMktRelease& rel = Releases[i];
    UnicodeString item = rel.version + dot + ChannelName(rel.channel) + dot + SizeText(rel.total_bytes);
    vistab::TMktInstalled inst;
    if (InstallOf(rel.releaseid, inst)) {
      // An install counts as in use when its launch file is the current path, compared without
      // regard to case. If several match, the last one is selected.
      if (SameText(inst.LaunchFile, path)) {
        item += u"   (in use)";
        selected = LongInt(i);
      } else {
        item += u"   (installed)";
      }
    }
    items->Add(item);
  }
  // Newest fills in a copy of a release, so its place in the box has to be found by id.
  if (selected < 0 && hasNewest)
    for (size_t i = 0; i < Releases.size(); ++i)
      if (Releases[i].releaseid == newest.releaseid) {
        selected = LongInt(i);
        break;
      }
  if (selected < 0 && !Releases.empty()) selected = 0;
  VersionCombo->SetItemIndex(selected);
}

// Brings the whole detail page in line with the selection, the installs and the running job. It
// reads the state afresh each time, so callers change the state first and then call it.
void TVisualizerMarketPanel::UpdateButtons() {
  if (Publishing || !UseButton) return;
  vistab::TMktVisualizer vis;
  vistab::TMktRelease rel;
  vistab::TMktInstalled inst;
  const bool hasVis = SelVis(vis), hasRel = SelRel(rel);
  // Each state needs the one before it: on the screens implies in use, which implies installed,
  // which implies a selected release. inst holds data only when installed is true, so later tests
  // check that first.
  const bool installed = hasRel && InstallOf(rel.releaseid, inst);
  const bool inUse = installed && SameText(inst.LaunchFile, CurrentPath());
  const bool onScreens = inUse && VisRunning();
  const bool mine = Mine();
  const bool busy = Busy();
  if (hasVis) {
    UnicodeString info = u"Publisher   " + vis.publisher;
    if (hasRel)
      info += u"\nVersion   " + rel.version + u"  (" + ChannelName(rel.channel) + u")" + u"\nSize   " +
              SizeText(rel.total_bytes) + u"   \u00B7   " + PlatformName(rel.platform) + u"\nReleased   " +
              rel.published_text;
    InfoLabel->SetCaption(info);
  }
  if (hasRel) {
    NewsHeading->SetCaption(u"WHAT'S NEW IN " + rel.version);
    NotesLabel->SetCaption(rel.notes);
  }
  // While a job runs the button keeps the caption it has.
  if (!busy)
    UseButton->SetCaption(!hasRel     ? u"Use this visualizer"
                          : onScreens ? u"On the screens  \u2713"
                          : inUse     ? u"Put it on the screens"
                                      : u"Use this visualizer");
  // Disabled when the release is already on the screens. One that is in use but not running stays
  // enabled, so a click can start it.
  UseButton->SetEnabled(hasRel && !busy && !onScreens);
  UnicodeString hint;
  if (!hasRel) {
    const UnicodeString platform = PlatformName(ThisPlatform());
    // Without a release to show, Unfinished decides the wording: 0 means there is no build yet, 1
    // or more that one is still being published.
    hint = Unfinished < 1 ? u"No " + platform + u" build of it yet."
                          : u"Its " + platform + u" build is still being published.";
  } else if (onScreens) {
    hint = u"This is what the screens show.";
  } else if (inUse) {
    hint = u"It is the visualizer; it is not running.";
  } else if (installed) {
    hint = u"On this computer. Switches the screens to it.";
  } else {
    hint = u"Downloads " + SizeText(rel.total_bytes) + u" first, then switches the screens to it.";
  }
  UseHint->SetCaption(hint);
  // Only an install that came from a download and is not in use can be removed; RemoveClick tests
  // the same conditions again.
  RemoveButton->SetVisible(installed && inst.origin == u"download" && !inUse && !busy && !Publishing);
  const bool tools = mine && hasVis && !busy && !Publishing;
  PublisherHeading->SetVisible(tools);
  AddShotsButton->SetVisible(tools);
  UpdateButton->SetVisible(tools);
  EditDescButton->SetVisible(tools);
  DelShotButton->SetVisible(tools && !Media.empty());
  // Losing the tools, because a job starts or another publisher's visualizer is selected, ends
  // editing. It comes before the lines below, which choose the caption and swap the memo and the
  // label by this flag.
  if (!tools) EditingDesc = false;
  CancelDescButton->SetVisible(tools && EditingDesc);
  // Set only when it changes: the idle timer runs this once a second, and an idle tab draws nothing.
  const UnicodeString editCaption = EditingDesc ? u"Save description" : u"Edit description";
  if (EditDescButton->GetCaption() != editCaption) EditDescButton->SetCaption(editCaption);
  DescMemo->SetVisible(EditingDesc);
  DescLabel->SetVisible(hasVis && !EditingDesc && !Publishing);
  // Lays the page out again only when the button's visibility differs from the stored one, so a
  // tick without a change skips that work.
  if (EditDescButton->Visible != EditShownAtLayout) Resized();
  RelChannelLabel->SetVisible(tools && hasRel);
  RelChannelCombo->SetVisible(tools && hasRel);
  if (hasRel) {
    // Without this, showing the release's channel could be taken for the publisher's choice;
    // RelChannelChange returns while Filling is set.
    TFillingScope filling(Filling);
    RelChannelCombo->SetItemIndex(ChannelIndex(rel.channel));
  }
  // The Use button's caption and state invalidate it when they change; nothing else is redrawn, so
  // the idle ticks draw no frame.
}

void TVisualizerMarketPanel::VersionChange() {
  if (!Filling) UpdateButtons();
}

void TVisualizerMarketPanel::FollowChange() {
  const LongInt i = FollowCombo->GetItemIndex();
  // The index is used on both channel arrays, which have three entries, so -1 and anything past 2
  // end here.
  if (i < 0 || i > 2) return;
  const TVisMarketCalls& calls = VisMarketCalls();
  if (calls.SetFollowedChannel) calls.SetFollowedChannel(CHANNELS[i]);
  SetStatus(u"This computer now takes updates from " + UnicodeString(CHANNEL_NAMES[i]) +
                (i > 0 ? u" (and Stable)" : u"") + u".",
            false);
  // Another channel can have another newest release, so the selection is worked out again. A
  // release in use still comes first.
  FillVersions();
  UpdateButtons();
}

void TVisualizerMarketPanel::RelChannelChange() {
  if (Filling || Busy()) return;
  vistab::TMktRelease rel;
  if (!SelRel(rel)) return;
  const LongInt index = RelChannelCombo->GetItemIndex();
  if (index < 0 || index > 2) return;
  const UnicodeString next = CHANNELS[index];
  // Picking the channel the release already has starts no job.
  if (next == rel.channel) return;
  // The id and version are copied, so the job moves this release even if another is selected
  // meanwhile.
  const Int64 releaseid = rel.releaseid;
  const UnicodeString version = rel.version;
  StartJob(
      u"Moving " + version + u" to " + CHANNEL_NAMES[index] + u"...", mjkChannel,
      [releaseid, next](const IMktJob&) {
        const TVisMarketCalls& calls = VisMarketCalls();
        if (!calls.SetChannel) throw Exception(u"The marketplace is not set up");
        calls.SetChannel(releaseid, next);
      },
      [this, version, next](const UnicodeString& error) {
        if (!error.empty())
          SetStatus(error, true);
        else
          SetStatus(version + u" is " + ChannelName(next) + u" now.", false);
        // Releases still holds the old channel word, so the page is loaded again. This happens
        // after an error too.
        LoadPage();
      });
}

// An installed release is put to use at once, with no sign-in and no job. Any other one is
// downloaded by a job first, and its finishing step puts it to use.
void TVisualizerMarketPanel::UseClick() {
  if (Busy()) return;
  vistab::TMktRelease rel;
  if (!SelRel(rel)) return;
  vistab::TMktInstalled inst;
  if (InstallOf(rel.releaseid, inst)) {
    Log(u"Visualizers tab: use " + inst.LaunchFile);
    // Comes before the refresh, because FillVersions and UpdateButtons compare each launch file
    // with the current path to tell which one is in use.
    if (OnUse) OnUse(inst.LaunchFile);
    SetStatus(rel.visname + u" " + rel.version + u" is going on the screens.", false);
    FillVersions();
    UpdateButtons();
    VisList->Invalidate();
    return;
  }
  if (!EnsureSignedIn(u"to get visualizers.")) return;
  // The work step fills this and the finishing step reads it; it is shared because this method
  // returns before either is done.
  auto installed = std::make_shared<vistab::TMktInstalled>();
  StartJob(
      u"Installing " + rel.visname + u" " + rel.version + u"...", mjkInstall,
      [rel, installed](const IMktJob& job) {
        const TVisMarketCalls& calls = VisMarketCalls();
        if (!calls.Install) throw Exception(u"The marketplace is not set up");
        *installed = calls.Install(rel, JobProgress(job), JobCancel(job));
      },
      [this, rel, installed](const UnicodeString& error) {
        // Tested before the general error, as a stop is reported through the same text. Nothing is
        // put to use after a stop or an error.
        if (error == u"Stopped") {
          SetStatus(u"Stopped. Click it again to carry on from where it was.", false);
          UpdateButtons();
          return;
        }
        if (!error.empty()) {
          SetStatus(u"Not installed: " + error, true);
          UpdateButtons();
          return;
        }
        const TVisMarketCalls& calls = VisMarketCalls();
        // The install has already succeeded here, so failing to list the installs is only logged.
        // Installs then keeps its old content, and the launch file still comes from the job's own
        // result.
        try {
          if (calls.Installs) Installs = calls.Installs();
        } catch (const std::exception& e) {
          Log(u"Visualizers tab: installs: " + ExceptionMessage(e));
        }
        if (OnUse) OnUse(installed->LaunchFile);
        SetStatus(rel.visname + u" " + rel.version + u" is installed and going on the screens.", false);
        // Needs the new Installs: with the old list the release would not be marked as installed,
        // and its button would still offer a download.
        FillVersions();
        UpdateButtons();
        VisList->Invalidate();
      });
}

void TVisualizerMarketPanel::RemoveClick() {
  if (Busy()) return;
  vistab::TMktRelease rel;
  vistab::TMktInstalled inst;
  // Checked from the start because the selection may have changed since the button was last shown.
  // SelRel comes first, as InstallOf needs the release's id.
  if (!SelRel(rel) || !InstallOf(rel.releaseid, inst) || inst.origin != u"download") return;
  // Asked again here because the current path can change after the button was shown; removing the
  // build in use would take away the files that path points to.
  if (SameText(inst.LaunchFile, CurrentPath())) {
    SetStatus(u"That one is in use. Use another one first.", true);
    return;
  }
  // Any answer but Yes leaves the install in place. The folder is named so the user can see what
  // will be deleted.
  if (lcl::MessageDlg(u"Remove " + rel.visname + u" " + rel.version,
                      u"Delete it from this computer? (" + inst.folder + u")", lcl::mtConfirmation,
                      {lcl::mbYes, lcl::mbNo}) != lcl::mrYes)
    return;
  StartJob(
      u"Removing " + rel.visname + u" " + rel.version + u"...", mjkRemove,
      [inst](const IMktJob&) {
        // inst is a copy, so the folder confirmed in the dialog is the one removed, whatever is
        // selected by then.
        const TVisMarketCalls& calls = VisMarketCalls();
        if (!calls.RemoveInstall) throw Exception(u"The marketplace is not set up");
        calls.RemoveInstall(inst);
      },
      [this](const UnicodeString& error) {
        if (!error.empty())
          SetStatus(error, true);
        else
          SetStatus(u"Removed.", false);
        const TVisMarketCalls& calls = VisMarketCalls();
        // The installs are read again after a failed removal as well, so the page follows what the
        // marketplace reports and not what was attempted. If reading fails, the old list stays.
        try {
          if (calls.Installs) Installs = calls.Installs();
        } catch (const std::exception& e) {
          Log(u"Visualizers tab: installs: " + ExceptionMessage(e));
        }
        // The removed release stays in the box, since Releases is unchanged; it only loses its
        // "(installed)" mark, and the hint offers the download again.
        FillVersions();
        UpdateButtons();
        VisList->Invalidate();
      });
}

}  // namespace zp
