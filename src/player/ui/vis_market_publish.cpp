// The Visualizers tab's publish page (publishing a build or an update of one's own visualizer) and the
// publisher's tools on the detail page: adding and removing screenshots and editing the description.
#include <ctime>
#include <memory>

#include "data/backend/kj_session.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "gui/controls/buttons.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/edit.h"
#include "gui/controls/list_box.h"
#include "gui/controls/memo.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/dialogs.h"
#include "gui/lcl/file_dialog.h"
#include "gui/lcl/select_directory.h"
#include "player/ui/mkt_gallery.h"
#include "player/ui/vis_market_panel.h"

namespace zp {

namespace {

UnicodeString Trimmed(const UnicodeString& s) {
  return Trim(s);
}

// The path without a trailing "/" (a lone "/" stays).
UnicodeString NoTrailingSlash(UnicodeString path) {
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

// The last component of the path, without its extension.
UnicodeString BuildName(const UnicodeString& path) {
  // Stripping the slash first keeps a folder path such as "/b/Waves.zvis/" from giving an empty
  // last component; the result is "Waves".
  const UnicodeString p = NoTrailingSlash(path);
  const size_t slash = p.find_last_of(u'/');
  UnicodeString name = slash == UnicodeString::npos ? p : p.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  // Cuts only the last extension, so "Waves.1.2.zvis" becomes "Waves.1.2". A dot in first place is
  // part of the name, so ".zvis" stays whole instead of becoming empty.
  if (dot != UnicodeString::npos && dot > 0) name.resize(dot);
  return name;
}

// "/b/Waves.zvis" gives "/b". Both "Waves" and "/Waves" give an empty folder, the first for lack
// of a slash and the second because nothing stands before it.
UnicodeString FolderOf(const UnicodeString& path) {
  const size_t slash = path.find_last_of(u'/');
  return slash == UnicodeString::npos ? UnicodeString() : path.substr(0, slash);
}

// Keeps the extension, unlike BuildName, and does not strip a trailing slash: a path that ends in
// one gives an empty name.
UnicodeString FileNameOf(const UnicodeString& path) {
  const size_t slash = path.find_last_of(u'/');
  return slash == UnicodeString::npos ? path : path.substr(slash + 1);
}

UnicodeString LocalToday() {
  const std::time_t now = std::time(nullptr);
  // The GUI thread is the only caller, so the shared result of localtime is safe here.
  const std::tm* parts = std::localtime(&now);
  // Starts empty, so a failed localtime gives an empty text. The ten characters of the date and
  // the terminator fit with room to spare.
  char text[16] = "";
  if (parts) std::strftime(text, sizeof text, "%Y.%m.%d", parts);
  return UTF8ToString(text);
}

}  // namespace

// Places the heading and the single-line fields at fixed heights from the top and the note and
// buttons from the bottom; the two memos take what is left between them.
void TVisualizerMarketPanel::LayoutPublishPage() {
  // These two pointers stand for the whole set: the other controls are used below without a check,
  // so they must exist by the time both are set.
  if (!PublishPage || !DoPublishButton) return;
  const Single c = Height - 72;
  // The content stops growing at 900 wide. From a panel width of 928 on, C is 900, each column is
  // 440 and the second starts at x = 460.
  const Single C = std::min<Single>(Width - 28, 900);
  const Single w = (C - 20) / 2, x2 = w + 20;
  // 356 is the memos' top at 256, the note's 92 above the bottom and a gap of 8. At a height of
  // 600, c is 528 and the memos are 172 high, ending at 428 above the note at 436. Below c = 396
  // they stay 40 high.
  const Single memoHeight = std::max<Single>(40, c - 356);
  PubTitle->SetBounds(0, 0, C, 34);
  PubPathLabel->SetBounds(0, 44, C, 18);
  PubPathEdit->SetBounds(0, 64, C - 120, 32);
  BrowseButton->SetBounds(C - 110, 64, 110, 32);
  PubNameLabel->SetBounds(0, 108, w, 18);
  PubNameEdit->SetBounds(0, 128, w, 32);
  PubSlugLabel->SetBounds(x2, 108, w, 18);
  PubSlugEdit->SetBounds(x2, 128, w, 32);
  PubVersionLabel->SetBounds(0, 172, w, 18);
  PubVersionEdit->SetBounds(0, 192, w, 32);
  PubChannelLabel->SetBounds(x2, 172, w, 18);
  PubChannelCombo->SetBounds(x2, 192, 180, 32);
  PubDescLabel->SetBounds(0, 236, w, 18);
  PubDescMemo->SetBounds(0, 256, w, memoHeight);
  PubNotesLabel->SetBounds(x2, 236, w, 18);
  PubNotesMemo->SetBounds(x2, 256, w, memoHeight);
  PubNote->SetBounds(0, c - 92, C, 44);
  BackButton->SetBounds(0, c - 40, 110, 34);
  DoPublishButton->SetBounds(C - 200, c - 40, 200, 34);
}

// The busy and sign-in checks come before any field is touched, so a refused sign-in leaves the
// page and its fields as they were.
void TVisualizerMarketPanel::OpenPublish(bool update) {
  if (Busy()) return;
  if (!EnsureSignedIn(u"to publish.")) return;
  vistab::TMktVisualizer vis;
  // With nothing selected an update request falls through to the plain title. The description set
  // here survives FillPublish, which fills that memo only when it is empty.
  if (update && SelVis(vis)) {
    PubTitle->SetCaption(u"Publish an update to " + vis.name);
    PubSlugEdit->SetText(vis.slug);
    PubNameEdit->SetText(vis.name);
    PubDescMemo->SetText(vis.description);
  } else {
    PubTitle->SetCaption(u"Publish a visualizer");
  }
  // UpdateButtons returns at once while this is set, so the detail page's controls are left alone
  // until publishing ends.
  Publishing = true;
  FillPublish();
  ShowPage();
}

// Completes the form from what is known about the path. The name and slug come from the install at
// that path, else from the user's own selected visualizer, and both of these overwrite the fields;
// else from the build's file name, and then only when the slug is empty.
void TVisualizerMarketPanel::FillPublish() {
  if (Trimmed(PubPathEdit->GetText()).empty()) PubPathEdit->SetText(CurrentPath());
  const UnicodeString path = Trimmed(PubPathEdit->GetText());
  const TVisMarketCalls& calls = VisMarketCalls();
  vistab::TMktInstalled inst;
  vistab::TMktVisualizer vis;
  // Entries of the calls table can be unset, so each one is tested before it is called.
  if (!path.empty() && calls.InstallForPath && calls.InstallForPath(path, inst)) {
    PubSlugEdit->SetText(inst.slug);
    PubNameEdit->SetText(inst.name);
  } else if (Mine() && SelVis(vis)) {
    PubSlugEdit->SetText(vis.slug);
    PubNameEdit->SetText(vis.name);
  } else if (Trimmed(PubSlugEdit->GetText()).empty()) {
    // For "/b/Waves.zvis" the name becomes "Waves", and the slug is its normalized form, or the
    // name itself when no normalizer is set.
    const UnicodeString name = BuildName(path);
    PubNameEdit->SetText(name);
    PubSlugEdit->SetText(calls.NormalizeSlug ? calls.NormalizeSlug(name) : name);
  }
  // Read again because the branches above may have changed it. A listed visualizer with the same
  // slug, ignoring case, lends its description, but text already in the memo is kept.
  const UnicodeString slug = Trimmed(PubSlugEdit->GetText());
  for (const vistab::TMktVisualizer& v : Visualizers)
    if (SameText(v.slug, slug) && Trimmed(PubDescMemo->GetText()).empty())
      PubDescMemo->SetText(v.description);
  // A version that was typed, or left from an earlier visit, is kept; only an empty field gets
  // today's date.
  if (Trimmed(PubVersionEdit->GetText()).empty())
    PubVersionEdit->SetText(TodayText ? TodayText() : LocalToday());
  PubNote->SetCaption(
      u"Signed in as " + KJSess.UserNick() +
      u": you are its publisher, and only you can publish its updates. "
      u"Stable goes to everyone; Beta and Alpha to the computers that follow them. Only files that "
      u"changed are sent. "
      u"A big build takes a while; if it stops, publish the same version again and it carries on.");
}

void TVisualizerMarketPanel::BrowseClick() {
  // This computer's packaged build is a ".zvis" folder, so the folder picker chooses it.
  const UnicodeString current = NoTrailingSlash(Trimmed(PubPathEdit->GetText()));
  UnicodeString chosen;
  // The picker starts in the folder that holds the current build, so "/b/Waves.zvis" opens "/b".
  // Cancelling returns before any field changes.
  if (!lcl::SelectDirectory(u"Choose the visualizer to publish",
                            current.empty() ? current : FolderOf(current), chosen))
    return;
  PubPathEdit->SetText(NoTrailingSlash(chosen));
  // An empty slug lets FillPublish derive the name and slug from the new path. Without this, a
  // build that is neither installed nor matched to a selected visualizer would keep the previous
  // one's slug.
  PubSlugEdit->SetText(u"");
  FillPublish();
}

void TVisualizerMarketPanel::BackClick() {
  if (Busy()) return;
  // Has to be cleared before the page is shown and loaded, since UpdateButtons does nothing while
  // it is set. The form's fields are not cleared here.
  Publishing = false;
  ShowPage();
  LoadPage();
}

void TVisualizerMarketPanel::DoPublishClick() {
  if (Busy()) return;
  // Every field is copied here, on the GUI thread, because the work step runs in the background
  // and must not read the controls.
  vistab::TMktPublishRequest request;
  request.folder = Trimmed(PubPathEdit->GetText());
  request.name = Trimmed(PubNameEdit->GetText());
  request.slug = Trimmed(PubSlugEdit->GetText());
  request.version = Trimmed(PubVersionEdit->GetText());
  // The box reports -1 when nothing is chosen; that, or an index past 2, falls back to the first
  // channel.
  const LongInt index = PubChannelCombo->GetItemIndex();
  request.channel = CHANNELS[index >= 0 && index < 3 ? index : 0];
  request.description = Trimmed(PubDescMemo->GetText());
  request.notes = Trimmed(PubNotesMemo->GetText());
  // Carries the result from the work step to the finishing step. Both lambdas hold it, so it
  // outlives this method, which returns while the job is still running.
  auto published = std::make_shared<vistab::TMktRelease>();
  StartJob(
      u"Publishing " + request.name + u" " + request.version + u"...", mjkPublish,
      [request, published](const IMktJob& job) {
        const TVisMarketCalls& calls = VisMarketCalls();
        // An exception thrown in the work step reaches the finishing step as its error text.
        if (!calls.Publish) throw Exception(u"The marketplace is not set up");
        *published = calls.Publish(request, JobProgress(job), JobCancel(job));
      },
      [this, published](const UnicodeString& error) {
        // A stop arrives as this exact text. It is tested before the general error because it is
        // not empty either.
        if (error == u"Stopped") {
          SetStatus(u"Stopped. Publish the same version again to carry on from where it was.", false);
          return;
        }
        if (!error.empty()) {
          SetStatus(u"Not published: " + error, true);
          return;
        }
        // Cleared only on success: after a stop or an error the publish page stays open, with the
        // same version ready to be sent again.
        Publishing = false;
        const TVisMarketCalls& calls = VisMarketCalls();
        SetStatus(
            published->visname + u" " + published->version + u" is published (" +
                ChannelName(published->channel) + u", " +
                (calls.SizeText ? calls.SizeText(published->total_bytes) : IntToStr(published->total_bytes)) +
                u").",
            false);
        // Reads the store again, asking for the release just published by the slug that came back
        // with it, not by the one typed.
        LoadList(published->slug);
      });
}

void TVisualizerMarketPanel::AddShotsClick() {
  if (Busy()) return;
  vistab::TMktVisualizer vis;
  if (!SelVis(vis)) return;
  std::vector<UnicodeString> files;
  if (PickScreenshots) {
    files = PickScreenshots(u"Screenshots of " + vis.name);
  } else {
    // One pick may take several pictures.
    lcl::TOpenDialog* dialog = New<lcl::TOpenDialog>();
    dialog->Title = u"Screenshots of " + vis.name;
    dialog->Filter = u"Pictures (*.png;*.jpg;*.jpeg)|*.png;*.jpg;*.jpeg";
    dialog->AllowMultiSelect = true;
    // A cancelled dialog leaves the list empty. The dialog is freed before that is checked, so
    // both outcomes release it.
    if (dialog->Execute()) files = dialog->Files;
    FreeAndNil(dialog);
  }
  if (files.empty()) return;
  // The id is copied, so the files go to this visualizer even if the selection changes during the
  // upload.
  const Int64 visid = vis.visid;
  StartJob(
      u"Adding " + IntToStr(Int64(files.size())) + u" screenshot(s)...", mjkScreenshots,
      [visid, files](const IMktJob& job) {
        const TVisMarketCalls& calls = VisMarketCalls();
        if (!calls.AddScreenshot) throw Exception(u"The marketplace is not set up");
        for (size_t i = 0; i < files.size(); ++i) {
          // A stop ends the loop before the next file and is reported as one, not as success.
          if (job->o()->Cancelled) throw Exception(u"Stopped");
          // Counts the files already sent: with three files the first is reported as 0 of 3 and
          // the last as 2 of 3.
          job->o()->SetProgress(u"Uploading " + FileNameOf(files[i]), Int64(i), Int64(files.size()));
          calls.AddScreenshot(visid, files[i]);
        }
      },
      [this](const UnicodeString& error) {
        if (error == u"Stopped")
          SetStatus(u"Stopped. The screenshots sent before it are on the store page.", false);
        else if (!error.empty())
          SetStatus(u"Not all added: " + error, true);
        else
          SetStatus(u"Screenshots added.", false);
        // Runs after a stop or an error too, because the files sent before it are already in the
        // store.
        LoadPage();
        LoadCovers();
      });
}

void TVisualizerMarketPanel::DelShotClick() {
  if (Busy()) return;
  // The gallery's position is used as an index into Media, so it is checked against the list's
  // size as well as for -1.
  const LongInt current = Gallery->Current;
  if (current < 0 || size_t(current) >= Media.size()) return;
  // Taken before the question is asked, so a reload while the dialog is open cannot change which
  // picture is removed.
  const Int64 mediaid = Media[size_t(current)].mediaid;
  if (lcl::MessageDlg(u"Remove this screenshot", u"Take it off the store page?", lcl::mtConfirmation,
                      {lcl::mbYes, lcl::mbNo}) != lcl::mrYes)
    return;
  StartJob(
      u"Removing the screenshot...", mjkScreenshots,
      [mediaid](const IMktJob&) {
        const TVisMarketCalls& calls = VisMarketCalls();
        if (!calls.RemoveScreenshot) throw Exception(u"The marketplace is not set up");
        calls.RemoveScreenshot(mediaid);
      },
      [this](const UnicodeString& error) {
        if (!error.empty())
          SetStatus(error, true);
        else
          SetStatus(u"Removed from the store page.", false);
        LoadPage();
        LoadCovers();
      });
}

// One button with two roles: the first click opens the editor with the stored text, and the next
// one saves what is in it.
void TVisualizerMarketPanel::EditDescClick() {
  if (Busy()) return;
  vistab::TMktVisualizer vis;
  if (!SelVis(vis)) return;
  if (!EditingDesc) {
    EditingDesc = true;
    DescMemo->SetText(vis.description);
    // Makes the memo visible, so it comes before the memo is given the focus.
    UpdateButtons();
    DescMemo->SetFocus();
    return;
  }
  const UnicodeString desc = Trimmed(DescMemo->GetText());
  const Int64 visid = vis.visid;
  // Only a hint to where the entry is. The list may be reloaded while the job runs, so the
  // finishing step also compares the id before it writes there.
  const LongInt index = VisList->GetItemIndex();
  StartJob(
      u"Saving the description...", mjkDescription,
      [visid, desc](const IMktJob&) {
        const TVisMarketCalls& calls = VisMarketCalls();
        if (!calls.SetDescription) throw Exception(u"The marketplace is not set up");
        calls.SetDescription(visid, desc);
      },
      [this, visid, index, desc](const UnicodeString& error) {
        if (!error.empty()) {
          SetStatus(u"Not saved: " + error, true);
          // The job's busy state ended editing; it goes on while the same visualizer is selected, the
          // text still in the editor.
          vistab::TMktVisualizer selected;
          if (SelVis(selected) && selected.visid == visid) {
            EditingDesc = true;
            UpdateButtons();
          }
          return;
        }
        EditingDesc = false;
        if (index >= 0 && size_t(index) < Visualizers.size() && Visualizers[size_t(index)].visid == visid)
          Visualizers[size_t(index)].description = desc;
        // UpdateButtons shows and hides this label but does not set its text.
        DescLabel->SetCaption(desc);
        SetStatus(u"Description saved.", false);
        UpdateButtons();
      });
}

void TVisualizerMarketPanel::CancelDescClick() {
  // The typed text needs no reset: the next EditDescClick fills the memo from the stored
  // description again.
  EditingDesc = false;
  UpdateButtons();
}

}  // namespace zp
