// The Karaoke tab's rotation side, built in code: the "ON STAGE" strip above the singer list on the
// left, the selected singer's name, VIP button and slip list beside the editing pages, the details
// panel of the selected singer, the karaoke transport buttons and the hidden singer tools. The two
// lists themselves and their row templates are made with the window's other lists; this step places
// them.
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/splitter_flow.h"
#include "player/ui/main_window.h"

namespace zp {

namespace {
template <class T>
T* Made(TZDControl* parent, const UnicodeString& name) {
  T* c = NewControl<T>(parent);
  c->SetName(name);
  return c;
}

template <class T>
T* Placed(TZDControl* parent, const UnicodeString& name, Single left, Single top, Single width,
          Single height) {
  T* c = Made<T>(parent, name);
  c->SetBounds(left, top, width, height);
  return c;
}

}  // namespace

void TfrmZUZIzidaVuvid::BuildKaraokeDesign() {
  if (!tabKaraoke || !Panel13) return;
  // The singer list on the left of the karaoke page.
  Panel8 = Made<TZDPanel>(tabKaraoke, u"Panel8");
  Panel8->SetWidth(540);
  Panel8->SetAlign(zalLeft);
  panOnStage = Made<TZDPanel>(Panel8, u"panOnStage");
  panOnStage->SetHeight(64);
  panOnStage->SetAlign(zalTop);
  lblPerformerOnDeck = Made<TZDLabel>(panOnStage, u"lblPerformerOnDeck");
  lblPerformerOnDeck->SetHeight(30);
  lblPerformerOnDeck->SetAlign(zalTop);
  lblPerformerOnDeck->FontSize = 20;
  lblPerformerOnDeck->FontStyle = {zfsBold};
  // Labels take no clicks by themselves: these two act when clicked.
  lblPerformerOnDeck->HitTestVisible = true;
  lblPerformerOnDeck->OnClick = [this](TZDControl*) { lblPerformerOnDeckClick(this); };
  lblOnDeckPerformerSong = Made<TZDLabel>(panOnStage, u"lblOnDeckPerformerSong");
  lblOnDeckPerformerSong->SetAlign(zalClient);
  lblOnDeckPerformerSong->HitTestVisible = true;
  lblOnDeckPerformerSong->OnClick = [this](TZDControl*) { lblOnDeckPerformerSongClick(this); };
  // The singer list fills the rest of the left column.
  if (flvRotation) {
    flvRotation->SetParent(Panel8);
    flvRotation->SetAlign(zalClient);
  }

  // The selected singer beside the editing pages: name, VIP level and the slip list.
  if (Panel10) {
    Panel10->SetBounds(680, 430, 580, 440);
    if (ZDPanel1) {
      ZDPanel1->SetHeight(40);
      btnVIPLevel = Made<TZDTouchButton>(ZDPanel1, u"btnVIPLevel");
      btnVIPLevel->SetWidth(90);
      btnVIPLevel->SetAlign(zalLeft);
      btnVIPLevel->SetCaption(u"VIP 0");
      btnRefreshSlips = Made<TZDTouchButton>(ZDPanel1, u"btnRefreshSlips");
      btnRefreshSlips->SetWidth(90);
      btnRefreshSlips->SetAlign(zalRight);
      btnRefreshSlips->SetCaption(u"Refresh");
      lblEditingPerformerName = Made<TZDLabel>(ZDPanel1, u"lblEditingPerformerName");
      lblEditingPerformerName->SetAlign(zalClient);
      lblEditingPerformerName->FontSize = 17;
      lblEditingPerformerName->FontStyle = {zfsBold};
      ZDPanel1->SetVisible(false);
    }
    Panel14 = Made<TZDPanel>(Panel10, u"Panel14");
    Panel14->SetHeight(300);
    Panel14->SetAlign(zalTop);
    Panel14->SetVisible(false);
    splitPerformerQueue = Made<TZDSplitter>(Panel10, u"splitPerformerQueue");
    splitPerformerQueue->SetAlign(zalTop);
    splitPerformerQueue->SetVisible(false);
    if (flvNextPerformerSongs) {
      // The slip row's two buttons: move the slip to the top, delete it. Owned by the window like the
      // template's labels, so that the rows' copies of the template carry them.
      if (TZDControl* row = flvNextPerformerSongs->FindTemplateChild()) {
        const Single w = row->Width;
        auto button = [&](const UnicodeString& name, const UnicodeString& caption, const UnicodeString& hint,
                          Single left) {
          auto* b = NewComponent<TZDButton>(this);
          b->SetName(name);
          b->SetParent(row);
          b->SetBounds(left, 4, 32, 26);
          b->SetCaption(caption);
          b->Hint = hint;
          b->SetAnchors({zaTop, zaRight});
          b->Style->SetFontFamily(u"Segoe UI Symbol");
          return b;
        };
        auto* top = button(u"btnKaraokeMoveSongToTop", u"\u2191", u"Move this song to the top", w - 72);
        auto* del =
            button(u"GraphicButton1", u"\u2715", u"Delete this song from the performer's queue", w - 36);
        // Each row's copy of a button runs the handler with itself as the sender, which finds its row.
        top->OnClick = [this](TZDControl* sender) { btnKaraokeMoveSongToTopClick(sender); };
        del->OnClick = [this](TZDControl* sender) { GraphicButton1Click(sender); };
      }
      flvNextPerformerSongs->SetParent(Panel14);
      flvNextPerformerSongs->SetAlign(zalClient);
      flvNextPerformerSongs->ClearRows();
    }
    panPerfEditButtons = Made<TZDPanel>(Panel10, u"panPerfEditButtons");
    panPerfEditButtons->SetAlign(zalClient);
    panPerfEditButtons->BorderVisible = false;
    btnChangeFileOrSong = Placed<TZDTouchButton>(panPerfEditButtons, u"btnChangeFileOrSong", 0, 4, 180, 36);
    btnChangeFileOrSong->SetCaption(u"Change file or song");
    btnAddDifferent = Placed<TZDTouchButton>(panPerfEditButtons, u"btnAddDifferent", 186, 4, 160, 36);
    btnAddDifferent->SetCaption(u"Add a song");
    btnPickDifferentFile =
        Placed<TZDTouchButton>(panPerfEditButtons, u"btnPickDifferentFile", 0, 46, 420, 36);
    edAddcustomName = Placed<TZDEdit>(panPerfEditButtons, u"edAddcustomName", 352, 4, 200, 30);
    edAddcustomName->Placeholder = u"Display name";
    cbPerformerSongPitch = Placed<TZDComboBox>(panPerfEditButtons, u"cbPerformerSongPitch", 430, 46, 120, 30);
    for (LongInt p = -12; p <= 12; ++p)
      cbPerformerSongPitch->GetItems()->Add(p > 0 ? u"+" + IntToStr(p) : IntToStr(p));
  }

  // The karaoke transport beside "Play karaoke", and the hidden buttons of the singer tools.
  if (panKaraokeTransport) {
    struct TB {
      TZDTouchButton** Field;
      const char16_t* Name;
      const char16_t* Caption;
      const char16_t* Hint;
    };
    for (const TB& b :
         {TB{&btnStopKaraoke, u"btnStopKaraoke", u"Stop",
             u"Stop the karaoke track to correct the singer's song"},
          TB{&btnShh, u"btnShh", u"Duck", u"Hold to duck the music under the mic"},
          TB{&btnSilentFiller, u"btnSilentFiller", u"Silence", u"Fade the music out to silence"}}) {
      *b.Field = Made<TZDTouchButton>(panKaraokeTransport, b.Name);
      (*b.Field)->SetWidth(100);
      (*b.Field)->SetAlign(zalRight);
      (*b.Field)->SetCaption(b.Caption);
      (*b.Field)->Hint = b.Hint;
    }
    btnStopKaraoke->OnClick = [this](TZDControl*) { btnStopKaraokeClick(this); };
    btnShh->OnMouseDown = [this](TZDControl*, TZDMouseButton, Single, Single, TZDShiftState) {
      btnShhMouseDown(this);
    };
    btnShh->OnMouseUp = [this](TZDControl*, TZDMouseButton, Single, Single, TZDShiftState) {
      btnShhMouseUp(this);
    };
    btnSilentFiller->OnClick = [this](TZDControl*) { btnSilentFillerClick(this); };
  }
  if (btnStartKaraokeTrack) {
    btnStartKaraokeTrack->Hint = u"Start the singer's karaoke track";
    btnStartKaraokeTrack->OnClick = [this](TZDControl*) { btnKaraokeGOClick(this); };
  }
  // Never shown: the hidden "Start karaoke" and the singer tools the row menu runs.
  auto* hidden = Made<TZDPanel>(Panel13, u"FlowPanel2");
  hidden->SetVisible(false);
  btnKaraokeGO = Made<TZDTouchButton>(hidden, u"btnKaraokeGO");
  btnKaraokeGO->SetCaption(u"Start karaoke");
  btnKaraokeGO->OnClick = [this](TZDControl*) { btnKaraokeGOClick(this); };
  btnNoShow = Made<TZDTouchButton>(hidden, u"btnNoShow");
  btnStrikeOut = Made<TZDTouchButton>(hidden, u"btnStrikeOut");
  btnDeletePerformer = Made<TZDButton>(hidden, u"btnDeletePerformer");
  btnReinstate = Made<TZDButton>(hidden, u"btnReinstate");
  SpeedButton19 = Made<TZDButton>(hidden, u"SpeedButton19");
  SpeedButton19->OnClick = [this](TZDControl*) { SpeedButton19Click(this); };
  btnSpeakSinger = Made<TZDButton>(hidden, u"btnSpeakSinger");
  btnSpeakSinger->SetCaption(u"Speak Singer");
  btnSpeakSinger->OnClick = [this](TZDControl*) { btnSpeakSingerClick(this); };
  cbAnnounce = Made<TZDCheckBox>(hidden, u"cbAnnounce");
  if (lblThatWas) {
    lblThatWas->HitTestVisible = true;
    lblThatWas->OnClick = [this](TZDControl*) { lblThatWasClick(this); };
  }
  if (chkAutoAdvanceKaraoke)
    chkAutoAdvanceKaraoke->OnChange = [this](TZDControl*) { chkAutoAdvanceKaraokeClick(this); };
  if (edThatWasSecs) edThatWasSecs->OnChange = [this](TZDControl*) { edThatWasSecsChange(this); };
  if (tabKaraokeLibrary && Panel11) {
    btnClean = Placed<TZDButton>(Panel11, u"btnClean", 120, 12, 130, 30);
    btnClean->SetCaption(u"Clean Params");
    btnClean->OnClick = [this](TZDControl*) { btnCleanClick(this); };
  }
}

void TfrmZUZIzidaVuvid::InitPerformerDetails() {
  if (!Panel13 || panPerformerDetails) return;
  panPerformerDetails = Made<TZDPanel>(Panel13, u"panPerformerDetails");
  panPerformerDetails->SetAlign(zalClient);
  panPerformerDetails->BorderVisible = false;
  panPerformerDetails->SetPadding({16, 16, 16, 16});
  panPerformerDetails->SetVisible(false);
  lblPerformerDetailsTitle = Made<TZDLabel>(panPerformerDetails, u"lblPerformerDetailsTitle");
  lblPerformerDetailsTitle->SetHeight(44);
  lblPerformerDetailsTitle->SetAlign(zalTop);
  lblPerformerDetailsTitle->FontSize = 26;
  lblPerformerDetailsTitle->FontStyle = {zfsBold};
  for (size_t k = 0; k < lblPerformerDetailLines.size(); ++k) {
    TZDLabel* l = Made<TZDLabel>(panPerformerDetails, u"lblPerformerDetailLine" + IntToStr(Int64(k)));
    l->SetHeight(32);
    l->SetAlign(zalTop);
    l->FontSize = 17;
    l->SetVisible(false);
    lblPerformerDetailLines[k] = l;
  }
  SyncSelectedSinger(-1);
}

}  // namespace zp
