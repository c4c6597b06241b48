// The host's side of the rotation's order and groups: the tool bar above the singer list (automatic or
// manual order, rebalance, the group policy), dragging a singer to a new place, dropping one singer
// onto another to link them, the row's "..." menu with its group and singer commands, and storing the
// policy and the manual order on the back end.
//
// The rotation applies the order mode, the policy and the links; the window changes them in memory on
// the GUI thread and stores them in background work.
#include "data/backend/kj_session.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/lcl/dialogs.h"
#include "gui/lcl/input_query.h"
#include "player/ui/list_binder.h"
#include "player/ui/main_window.h"
#include "player/ui/virtual_list_models.h"
#include "show/rotation/rotation.h"

namespace zp {

using lcl::woNeverCancel;

namespace {

template <class T>
T* Made(TZDControl* parent, const UnicodeString& name) {
  T* c = NewControl<T>(parent);
  c->SetName(name);
  return c;
}

// The menu's items are replaced; each item runs the click with its tag. The tags are kept beside.
void Refill(TZDPopupMenu* menu, std::vector<LongInt>& tags) {
  // Closed first, so that no items are taken out of a menu still on screen. The caller then adds
  // the new ones.
  menu->Close();
  menu->Items.clear();
  tags.clear();
}
void AddItem(TZDPopupMenu* menu, std::vector<LongInt>& tags, const UnicodeString& caption, LongInt tag,
             std::function<void(LongInt)> click) {
  // The tag is captured by value, so the item keeps its own number after the caller's loop has
  // moved on.
  menu->Add(caption, [click, tag](TObject*) { click(tag); });
  tags.push_back(tag);
}
void AddSeparator(TZDPopupMenu* menu, std::vector<LongInt>& tags) {
  menu->Add(u"-");
  // A separator takes a tag too, which keeps tags and menu items at the same positions. -1 is a
  // number no click handler acts on.
  tags.push_back(-1);
}

// Pops the menu up below a control of the window.
void PopUnder(TZDPopupMenu* menu, TZDControl* at) {
  if (!menu || !at) return;
  menu->SetPopupComponent(at);
  // The menu opens at the control's lower left corner. With the list as the control, that is below
  // the whole list.
  const TZDRect r = at->AbsoluteRect();
  menu->Popup(LongInt(r.Left), LongInt(r.Bottom));
}

UnicodeString ShortOrName(const TPerformer& p) {
  const UnicodeString s = p.BestShortName();
  return s.empty() ? p.Name : s;
}

// Several singers: a group, or a name that splits into two or more.
bool CountsAsSeveral(const TPerformer& p) {
  // Decides only which of the two link choices RotationDropOnto lists first; whether a choice is
  // possible is tested there separately.
  return p.IsGroup() || TzpRotation::SplitPerformerNames(p.Name).size() >= 2;
}

// A number typed by the host: trimmed, -1 when it does not read.
double MinutesOf(const UnicodeString& text) {
  // Both callers refuse -1, so unreadable input changes nothing, just as a negative number does.
  return StrToFloatDef(Trim(text), -1);
}

}  // namespace

// ---- building -------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::InitRotationGroups() {
  // Order matters here: the row template gets its handlers before the rows are cleared, the tool
  // bar exists before the list moves under it, and the captions are synced at the very end, when
  // the buttons are there.
  if (flvRotation) {
    if (TZDControl* row = flvRotation->FindTemplateChild()) {
      auto find = [row](const char16_t* name) { return row->FindByName(name); };
      // The row's three buttons run their handlers with their own copy as the sender, which finds the row.
      if (TZDControl* b = find(u"btnPerfNewSlip")) {
        b->Hint = u"New slip for this performer";
        b->OnClick = [this](TZDControl* s) { btnPerfNewSlipClick(s); };
      }
      if (TZDControl* b = find(u"btnPerfDelete")) {
        b->Hint = u"Remove this singer from the rotation";
        b->OnClick = [this](TZDControl* s) { btnPerfDeleteClick(s); };
      }
      if (TZDControl* b = find(u"btnPerfMore")) {
        b->Hint = u"More for this performer";
        b->OnClick = [this](TZDControl* s) { btnPerfMoreClick(s); };
      }
    }
    // Rows made before the template's buttons had their handlers are dropped, so the rows made
    // from now on carry them.
    flvRotation->ClearRows();
  }
  if (Panel8 && flvRotation) {
    // This panel fills Panel8 in the list's place: the tool bar is aligned to its top, and the
    // list is moved into it further down to fill the rest.
    panRotationTools = Made<TZDPanel>(Panel8, u"panRotationTools");
    panRotationTools->SetAlign(zalClient);
    panRotationTools->BorderVisible = false;
    panRotationTools->Radius = 0;
    panRotationTools->SetPadding({0, 0, 0, 0});
    panRotationToolBar = Made<TZDPanel>(panRotationTools, u"panRotationToolBar");
    panRotationToolBar->SetHeight(36);
    panRotationToolBar->SetAlign(zalTop);
    panRotationToolBar->BorderVisible = false;
    panRotationToolBar->Radius = 0;
    panRotationToolBar->SetPadding({2, 2, 2, 2});
    // One line per button. Field points at the window's own pointer, so the loop can store the
    // button it made where the other methods look for it.
    struct TTool {
      TZDButton** Field;
      const char16_t* Name;
      const char16_t* Caption;
      const char16_t* Hint;
      TZDAlign Align;
      Single Width;
      void (TfrmZUZIzidaVuvid::*Click)(TObject*);
    };
    for (const TTool& t :
         {TTool{&btnRotationOrder, u"btnRotationOrder", u"Auto order",
                u"Automatic: the rotation goes by wait time and the show's rules. Manual: your order (drag a "
                u"singer "
                u"by the face to move them). Click to switch.",
                zalLeft, 112, &TfrmZUZIzidaVuvid::btnRotationOrderClick},
          TTool{&btnRebalance, u"btnRebalance", u"Rebalance", u"Put your order back to the fair one", zalLeft,
                92, &TfrmZUZIzidaVuvid::btnRebalanceClick},
          TTool{&btnGroupPolicy, u"btnGroupPolicy", u"Groups: No policy",
                u"What singing together does to each singer's own turn", zalClient, 0,
                &TfrmZUZIzidaVuvid::btnGroupPolicyClick}}) {
      TZDButton* b = Made<TZDButton>(panRotationToolBar, t.Name);
      b->SetCaption(t.Caption);
      b->Hint = t.Hint;
      // Width 0 marks the button that is aligned to fill what the other two leave free.
      if (t.Width > 0) b->SetWidth(t.Width);
      b->SetAlign(t.Align);
      b->SetMargins({0, 0, 3, 0});
      b->TabStop = false;
      b->Style->SetFontSize(0, 12);
      // The method pointer is copied into the closure, because t refers to a table that is gone by
      // the time of the first click. The handler gets the window as its sender, not the button.
      b->OnClick = [this, click = t.Click](TZDControl*) { (this->*click)(this); };
      *t.Field = b;
    }
    flvRotation->SetParent(panRotationTools);
    flvRotation->SetAlign(zalClient);
  }
  if (bindRotation) {
    bindRotation->ReorderHandleWidth = 46;
    // The two gestures differ in where the drag ends: between rows it moves the singer, on a row
    // it offers to link the two.
    bindRotation->SetAllowReorder(true);
    bindRotation->OnReorder = [this](TObject* s, TVirtualListItem* item, TVirtualListItem* before) {
      RotationReorder(s, item, before);
    };
    bindRotation->SetAllowDropOnto(true);
    bindRotation->OnDropOnto = [this](TObject* s, TVirtualListItem* item, TVirtualListItem* onto) {
      RotationDropOnto(s, item, onto);
    };
  }
  // Made only if the window has none yet; its click is set further down together with the others.
  if (ZDPanel1 && !btnNEWSlip) {
    btnNEWSlip = Made<TZDButton>(ZDPanel1, u"btnNEWSlip");
    btnNEWSlip->SetCaption(u"New request");
    btnNEWSlip->Hint = u"New request (new slip)";
    btnNEWSlip->SetWidth(120);
    btnNEWSlip->SetAlign(zalRight);
  }
  BuildPerformerEditPages();
  InitNewSlipSingerRows();
  InitRotationActions();
  if (btnNEWSlip) btnNEWSlip->OnClick = [this](TZDControl*) { btnNewSlipClick(this); };
  if (btnRefreshSlips) btnRefreshSlips->OnClick = [this](TZDControl*) { btnRefreshSlipsClick(this); };
  if (btnTakingTickets) btnTakingTickets->OnClick = [this](TZDControl*) { btnTakingTicketsClick(this); };
  if (btnAddDifferent) btnAddDifferent->OnClick = [this](TZDControl*) { btnAddDifferentClick(this); };
  if (edAddcustomName)
    edAddcustomName->OnKeyPress = [this](TZDControl*, WideChar& key) { EdAddCustomNameKeyPress(this, key); };
  // LayoutNewSlip runs with no partners counted, so the count is reset first.
  FPartnerCount = 0;
  LayoutNewSlip();
  SyncRotationTools();
}

void TfrmZUZIzidaVuvid::SyncRotationTools() {
  TzpRotation* r = Rotation();
  if (!r || !btnRotationOrder) return;
  bool manual;
  TGroupPolicy policy;
  {
    // Mode and policy are read together and the captions set after the lock is released.
    // SubState_UpdateRotationTab calls this at its end, so a change made elsewhere shows here with
    // the next refresh.
    auto l = r->LockI();
    manual = r->FManualOrder;
    policy = r->FGroupPolicy;
  }
  const UnicodeString order = manual ? u"Manual order" : u"Auto order";
  if (btnRotationOrder->GetCaption() != order) btnRotationOrder->SetCaption(order);
  // Only a manual order can be rebalanced; btnRebalanceClick tests the same again on the click.
  if (btnRebalance && btnRebalance->Enabled != manual) btnRebalance->SetEnabled(manual);
  if (btnGroupPolicy) {
    // The mask keeps the index within the four names even for an unexpected value: 5 would read
    // name 1.
    const UnicodeString caption = u"Groups: " + UnicodeString(GROUP_POLICY_NAMES[size_t(policy) & 3]);
    if (btnGroupPolicy->GetCaption() != caption) btnGroupPolicy->SetCaption(caption);
  }
}

// ---- order mode and the group policy -----------------------------------------------------------------

void TfrmZUZIzidaVuvid::btnRotationOrderClick(TObject*) {
  TzpRotation* r = Rotation();
  if (!r) return;
  bool manual, moved = false;
  TGroupPolicy policy;
  {
    auto l = r->LockI();
    manual = r->FManualOrder;
    policy = r->FGroupPolicy;
    // Only in manual order is it worth looking, and the first singer off the fair place is enough.
    // With nobody moved, the mode switches without a question.
    for (NativeInt i = 0; manual && i < NativeInt(r->FPerformers.size()) && !moved; ++i)
      moved = r->FairnessDelta(i) != 0;
  }
  const bool next = !manual;
  // Asked with the lock released, since the dialog stays open as long as the host likes and
  // background work needs the rotation meanwhile.
  if (manual && moved &&
      lcl::MessageDlg(u"Go back to the automatic order? The singers you moved go back to their fair places.",
                      lcl::mtConfirmation, {lcl::mbYes, lcl::mbNo}) != lcl::mrYes)
    return;
  Log(u"[ORDER] " + UnicodeString(next ? u"manual" : u"automatic") + u" order");
  // Changes the mode alone: the policy and the minutes go back in as they were.
  r->SetRotationPolicy(policy, next, r->GroupPenaltyMin());
  // The order is stored along with the policy, because the switch of mode affects both.
  SaveRotationPolicyNow(true);
  UpdateState_KJ();
}

void TfrmZUZIzidaVuvid::btnRebalanceClick(TObject*) {
  TzpRotation* r = Rotation();
  if (!r) return;
  {
    auto l = r->LockI();
    // In automatic order there is nothing to put back, so nothing is logged or stored either.
    if (!r->FManualOrder) return;
  }
  Log(u"[ORDER] rebalanced");
  r->Rebalance();
  SaveRotationPolicyNow(true);
  UpdateState_KJ();
}

void TfrmZUZIzidaVuvid::btnGroupPolicyClick(TObject*) {
  TzpRotation* r = Rotation();
  if (!r) return;
  // Made on the first click and refilled on later ones.
  if (!popGroupPolicy) popGroupPolicy = NewComponent<TZDPopupMenu>(this);
  TGroupPolicy policy;
  double waitMin;
  {
    auto l = r->LockI();
    policy = r->FGroupPolicy;
    waitMin = r->FGroupWaitMin;
  }
  Refill(popGroupPolicy, GroupPolicyTags);
  // One handler serves all items and goes by tag: 0 to 3 are the policies themselves, 100 and 101
  // open the two questions for minutes.
  auto click = [this](LongInt tag) { GroupPolicyMenuClick(tag); };
  // The menu draws no check marks: the policy in force is marked at the front of its item.
  for (LongInt k = 0; k < 4; ++k)
    AddItem(popGroupPolicy, GroupPolicyTags,
            UnicodeString(k == LongInt(policy) ? u"\u2713 " : u"") + GROUP_POLICY_NAMES[size_t(k)] + u":  " +
                GROUP_POLICY_HELP[size_t(k)],
            k, click);
  AddSeparator(popGroupPolicy, GroupPolicyTags);
  // The third singer's share follows from this number and is not set on its own: 10 minutes for
  // the second means 5 for the third.
  AddItem(
      popGroupPolicy, GroupPolicyTags,
      u"Extra wait for the second singer: " + FloatToStr(r->GroupPenaltyMin()) + u" min (the third: half)...",
      100, click);
  AddItem(popGroupPolicy, GroupPolicyTags,
          u"Extra wait for a group (Everyone waits): " + FloatToStr(waitMin) + u" min...", 101, click);
  PopUnder(popGroupPolicy, btnGroupPolicy ? static_cast<TZDControl*>(btnGroupPolicy) : flvRotation);
}

void TfrmZUZIzidaVuvid::GroupPolicyMenuClick(LongInt tag) {
  TzpRotation* r = Rotation();
  if (!r) return;
  TGroupPolicy policy;
  bool manual;
  double waitMin;
  {
    // Read again at the click instead of taken from when the menu was built, as the rotation may
    // have changed while it was open. The parts not chosen are passed back unchanged.
    auto l = r->LockI();
    policy = r->FGroupPolicy;
    manual = r->FManualOrder;
    waitMin = r->FGroupWaitMin;
  }
  if (tag >= 0 && tag <= 3) {
    r->SetRotationPolicy(TGroupPolicy(tag), manual, r->GroupPenaltyMin());
  } else if (tag == 100) {
    UnicodeString answer = FloatToStr(r->GroupPenaltyMin());
    if (!lcl::InputQueryU(u"Group policy",
                          u"Minutes the second singer of a group waits extra (the third: half that):",
                          answer))
      return;
    const double v = MinutesOf(answer);
    // Zero is refused here, while the group wait below takes it as "none". Unreadable input
    // arrives as -1 and ends in both branches without a change.
    if (v <= 0) return;
    r->SetRotationPolicy(policy, manual, v);
  } else if (tag == 101) {
    UnicodeString answer = FloatToStr(waitMin);
    if (!lcl::InputQueryU(u"Group policy",
                          u"Everyone waits: minutes a group waits on top of the time since its singers last "
                          u"sang (0 = none):",
                          answer))
      return;
    const double v = MinutesOf(answer);
    if (v < 0) return;
    r->SetGroupWaitMin(v);
  } else {
    // Any other tag, such as a separator's -1, leaves before the log and the storing.
    return;
  }
  {
    // Read back after the change, so the log shows what the rotation now holds and not what was
    // typed.
    auto l = r->LockI();
    policy = r->FGroupPolicy;
    waitMin = r->FGroupWaitMin;
  }
  Log(u"[GROUP] policy: " + UnicodeString(GROUP_POLICY_NAMES[size_t(policy) & 3]) + u", " +
      FloatToStr(r->GroupPenaltyMin()) + u" min, group +" + FloatToStr(waitMin) + u" min");
  // Neither the policy nor the minutes touch the manual order, so it is not stored again.
  SaveRotationPolicyNow(false);
  UpdateState_KJ();
}

// Stores what the rotation holds when the background work runs, not a copy from the time of the
// call. withOrder is true after a change of mode, a rebalance or a drag. The window shows the
// change already, so nothing is left to do on completion.
void TfrmZUZIzidaVuvid::SaveRotationPolicyNow(bool withOrder) {
  TzpRotation* r = Rotation();
  if (!r) return;
  LazyWork(
      [r, withOrder](TCommand* c) {
        if (c) c->SetStatus(u"SaveRotationPolicy");
        r->DB_SaveRotationPolicy(KJSess);
        if (withOrder) r->DB_SaveManualOrder(KJSess);
      },
      [] {}, {woNeverCancel});
}

// ---- dragging and dropping singers -----------------------------------------------------------------

void TfrmZUZIzidaVuvid::RotationReorder(TObject*, TVirtualListItem* item, TVirtualListItem* beforeItem) {
  TzpRotation* r = Rotation();
  const Int64 moved = RotationItemPerfID(item);
  // A row without a readable id cannot be moved.
  if (!r || moved == 0) return;
  // 0 when there is no row behind the drop, that is, when the singer was dropped at the end of the
  // list.
  const Int64 before = RotationItemPerfID(beforeItem);
  Log(u"[ORDER] moved perfid " + IntToStr(moved) + u" before " + IntToStr(before));
  r->MovePerformer(moved, before);
  SaveRotationPolicyNow(true);
  UpdateState_KJ();
  // The refresh has put the singers in their new order, so the old index would select someone
  // else. The moved singer is found again by id.
  SelectRotationByColumn(u"perfid", IntToStr(moved));
}

void TfrmZUZIzidaVuvid::RotationDropOnto(TObject*, TVirtualListItem* item, TVirtualListItem* ontoItem) {
  TzpRotation* r = Rotation();
  const Int64 a = RotationItemPerfID(item), b = RotationItemPerfID(ontoItem);
  if (!r || a == 0 || b == 0 || a == b) return;
  TPerformer pa, pb;
  {
    auto l = r->LockI();
    PPerformer x = r->FindExistingPerformerByPerfIDP(a);
    PPerformer y = r->FindExistingPerformerByPerfIDP(b);
    // Either singer may have left the rotation during the drag; then there is nothing to link.
    if (!x || !y) return;
    pa = *x;
    pb = *y;
  }
  if (!popLinkChoice) popLinkChoice = NewComponent<TZDPopupMenu>(this);
  Refill(popLinkChoice, LinkChoiceTags);
  // Emptied together with the menu, because an item's tag is its index in this list.
  FLinkChoices.clear();
  auto click = [this](LongInt tag) { LinkChoiceClick(tag); };
  // A choice that m sings in g: only for a single singer not in the group yet.
  auto offer = [&](const TPerformer& m, const TPerformer& g) {
    if (m.IsGroup() || std::find(g.MemberIDs.begin(), g.MemberIDs.end(), m.PerfID) != g.MemberIDs.end())
      return;
    // Stored before the item is added, so that size - 1 is its index: the first choice gets tag 0,
    // the second tag 1.
    FLinkChoices.push_back({g.PerfID, m.PerfID, -1});
    AddItem(popLinkChoice, LinkChoiceTags, ShortOrName(m) + u" sings in " + ShortOrName(g),
            LongInt(FLinkChoices.size() - 1), click);
  };
  // The likelier reading comes first. Two single singers get both choices, beginning with the
  // dragged one singing in the other. If the dragged one counts as several and the other does not,
  // the order is turned round. A single singer dropped on a group leaves one choice, as a group
  // cannot be a member.
  if (!CountsAsSeveral(pa) || CountsAsSeveral(pb)) {
    offer(pa, pb);
    offer(pb, pa);
  } else {
    offer(pb, pa);
    offer(pa, pb);
  }
  // Happens, for instance, when a singer is dropped on a group they already sing in: the first
  // choice is out as a member, the second because a group cannot sing in a singer.
  if (FLinkChoices.empty()) {
    lcl::ShowMessage(u"Nothing to link: they are linked already, or both are groups.");
    return;
  }
  AddSeparator(popLinkChoice, LinkChoiceTags);
  AddItem(popLinkChoice, LinkChoiceTags, u"Cancel", -1, click);
  PopUnder(popLinkChoice, flvRotation);
}

void TfrmZUZIzidaVuvid::LinkChoiceClick(LongInt tag) {
  TzpRotation* r = Rotation();
  if (!r || tag < 0 || tag >= LongInt(FLinkChoices.size())) return;
  // Copied, so the background work keeps its link when the next drop refills the list.
  const TPerformerLink link = FLinkChoices[size_t(tag)];
  Log(u"[GROUP] drop: perfid " + IntToStr(link.MemberPerfID) + u" sings in " + IntToStr(link.GroupPerfID));
  LazyWork(
      [r, link](TCommand* c) {
        if (c) c->SetStatus(u"LinkPerformers");
        r->DB_LinkPerformers(KJSess, link.GroupPerfID, link.MemberPerfID, -1);
        // Loaded again after linking, so the refresh on completion shows the links and the order
        // as the back end has them.
        r->DB_LoadRotation(KJSess);
      },
      [this] { UpdateState_KJ(); }, {woNeverCancel});
}

// ---- the row's "..." menu ---------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::btnPerfMoreClick(TObject* sender) {
  TzpRotation* r = Rotation();
  // The row is selected before the menu opens, because its commands work on the selected singer
  // and not on the sender.
  const LongInt i = SelectRotationRowOf(dynamic_cast<TZDControl*>(sender));
  if (!r || i < 0) return;
  TPerformer p;
  std::vector<std::pair<Int64, UnicodeString>> members, groups;
  {
    auto l = r->LockI();
    if (i >= LongInt(r->FPerformers.size())) return;
    p = r->FPerformers[size_t(i)];
    // Links to singers who are not in the rotation are left out, as there is no name at hand for
    // the menu. The names are copied here, so the menu can be built without the lock.
    for (Int64 id : p.MemberIDs)
      if (r->IndexOfPerfID(id) >= 0)
        members.push_back({id, r->FPerformers[size_t(r->IndexOfPerfID(id))].Name});
    for (Int64 id : p.GroupIDs)
      if (r->IndexOfPerfID(id) >= 0)
        groups.push_back({id, ShortOrName(r->FPerformers[size_t(r->IndexOfPerfID(id))])});
  }
  if (!popPerformerMore) popPerformerMore = NewComponent<TZDPopupMenu>(this);
  Refill(popPerformerMore, PerformerMoreTags);
  auto click = [this](LongInt tag) { PerformerMenuClick(tag); };
  const UnicodeString name = p.BestShortName();
  // Tags 1 to 9 are fixed commands, decoded in PerformerMenuClick; from 1000 on they are indexes
  // into FUnlinkChoices.
  AddItem(popPerformerMore, PerformerMoreTags, u"New slip for " + name, 1, click);
  AddItem(popPerformerMore, PerformerMoreTags, u"Change name...", 7, click);
  AddItem(popPerformerMore, PerformerMoreTags, u"Move back one spot", 2, click);
  AddItem(popPerformerMore, PerformerMoreTags, u"Reinstate (clear penalties)", 4, click);
  AddSeparator(popPerformerMore, PerformerMoreTags);
  AddItem(popPerformerMore, PerformerMoreTags, u"Add a singer to " + name + u"...", 8, click);
  FUnlinkChoices.clear();
  const std::vector<UnicodeString> names = TzpRotation::SplitPerformerNames(p.Name);
  // Offered for a name that holds several singers but is no group yet; a group already has its
  // links.
  if (names.size() > 1 && !p.IsGroup()) {
    UnicodeString joined = TzpRotation::JoinPerformerNames(names);
    // Turns "A + B + C" into "A, B, C". The search goes on two characters further, just behind the
    // ", " that was put in.
    for (size_t at = joined.find(u" + "); at != UnicodeString::npos; at = joined.find(u" + ", at + 2))
      joined.replace(at, 3, u", ");
    AddItem(popPerformerMore, PerformerMoreTags, u"Link its singers: " + joined, 9, click);
  }
  for (const auto& [id, memberName] : members) {
    // The group's id comes first, then the member's. Here the row's singer is the group, in the
    // next loop the member. With two members and one group the tags are 1000, 1001 and 1002.
    FUnlinkChoices.push_back({p.PerfID, id, 0});
    AddItem(popPerformerMore, PerformerMoreTags, u"Unlink " + memberName + u" from " + name,
            LongInt(1000 + FUnlinkChoices.size() - 1), click);
  }
  for (const auto& [id, groupName] : groups) {
    FUnlinkChoices.push_back({id, p.PerfID, 0});
    AddItem(popPerformerMore, PerformerMoreTags, u"Unlink from " + groupName,
            LongInt(1000 + FUnlinkChoices.size() - 1), click);
  }
  // The no-show commands concern the singer being called, so they are offered for the first row
  // alone.
  if (i == 0) {
    AddSeparator(popPerformerMore, PerformerMoreTags);
    AddItem(popPerformerMore, PerformerMoreTags, u"Push back (no show)", 5, click);
    AddItem(popPerformerMore, PerformerMoreTags, u"Strike out (no show)", 6, click);
  }
  AddSeparator(popPerformerMore, PerformerMoreTags);
  AddItem(popPerformerMore, PerformerMoreTags, u"Remove singer", 3, click);
  PopUnder(popPerformerMore,
           dynamic_cast<TZDControl*>(sender) ? dynamic_cast<TZDControl*>(sender) : flvRotation);
}

void TfrmZUZIzidaVuvid::PerformerMenuClick(LongInt tag) {
  switch (tag) {
    case 1:
      btnNewSlipSelectedPerformerClick(this);
      return;
    case 2:
      SpeedButton19Click(this);
      return;
    case 3:
      btnDeletePerformerClick(this);
      return;
    case 4:
      btnReinstateClick(this);
      return;
    case 5:
      btnNoShowClick(btnNoShow);
      return;
    case 6:
      btnStrikeOutClick(btnStrikeOut);
      return;
    case 7:
      ChangeName1Click(this);
      return;
    case 8:
      // The index is asked at the click and not kept from when the menu was built, so it follows
      // the selection.
      AddSingerToGroupAsk(RotationSelectedIndex());
      return;
    case 9:
      LinkNamedSingers(RotationSelectedIndex());
      return;
    default:
      // Smaller numbers without a case, such as a separator's -1, do nothing.
      if (tag >= 1000) UnlinkMenuClick(tag);
  }
}

void TfrmZUZIzidaVuvid::UnlinkMenuClick(LongInt tag) {
  TzpRotation* r = Rotation();
  const LongInt k = tag - 1000;
  // The list is filled anew each time the menu is built, so the index is checked against its
  // present size.
  if (!r || k < 0 || k >= LongInt(FUnlinkChoices.size())) return;
  const TPerformerLink link = FUnlinkChoices[size_t(k)];
  LazyWork(
      [r, link](TCommand* c) {
        if (c) c->SetStatus(u"UnlinkPerformers");
        r->DB_UnlinkPerformers(KJSess, link.GroupPerfID, link.MemberPerfID);
        r->DB_LoadRotation(KJSess);
      },
      [this] { UpdateState_KJ(); }, {woNeverCancel});
}

void TfrmZUZIzidaVuvid::AddSingerToGroupAsk(LongInt index) {
  TzpRotation* r = Rotation();
  if (!r || index < 0) return;
  Int64 group = 0;
  UnicodeString shortName;
  {
    auto l = r->LockI();
    if (index >= LongInt(r->FPerformers.size())) return;
    // The id is taken before the question: rows can move while the dialog is open, and an index
    // could then mean another singer.
    group = r->FPerformers[size_t(index)].PerfID;
    shortName = r->FPerformers[size_t(index)].BestShortName();
  }
  UnicodeString answer;
  if (!lcl::InputQueryU(u"Add a singer", u"Who sings in " + shortName + u"?", answer)) return;
  const UnicodeString name = Trim(answer);
  if (name.empty()) return;
  LazyWork(
      [r, group, name](TCommand* c) {
        if (c) c->SetStatus(u"AddSingerToGroup");
        // Stays 0 unless another performer with an id is found under the typed name; 0 then leads
        // to adding one.
        Int64 member = 0;
        {
          auto l = r->LockI();
          const NativeInt i = r->FindExistingPerformer(name, 0);
          // Typing the group's own name must not link the group to itself, so that match is passed
          // over.
          if (i >= 0 && r->FPerformers[size_t(i)].PerfID != group) member = r->FPerformers[size_t(i)].PerfID;
        }
        // Runs after the lock is released, so the call to the back end does not hold up the
        // window.
        if (member == 0) member = r->DB_AddPaperPerformer(KJSess, name);
        r->DB_LinkPerformers(KJSess, group, member, -1);
        r->DB_LoadRotation(KJSess);
      },
      [this] { UpdateState_KJ(); }, {woNeverCancel});
}

void TfrmZUZIzidaVuvid::LinkNamedSingers(LongInt index) {
  TzpRotation* r = Rotation();
  if (!r || index < 0) return;
  Int64 id = 0;
  std::vector<UnicodeString> names;
  {
    auto l = r->LockI();
    if (index >= LongInt(r->FPerformers.size())) return;
    id = r->FPerformers[size_t(index)].PerfID;
    names = TzpRotation::SplitPerformerNames(r->FPerformers[size_t(index)].Name);
  }
  // Checked again though the menu offers this for such names only, since the selection or the name
  // may have changed meanwhile.
  if (names.size() < 2) return;
  LazyWork(
      [r, id, names](TCommand* c) {
        if (c) c->SetStatus(u"LinkNamedSingers");
        r->DB_LinkNamedSingers(KJSess, id, names);
        r->DB_LoadRotation(KJSess);
      },
      [this] { UpdateState_KJ(); }, {woNeverCancel});
}

}  // namespace zp
