// Schema versions 677 to 767: song and artist attributes (the AI-test mark, classification, genre, year,
// cover type), the lock-lease function and the import notes, then in the MySQL master the social and
// commerce side: venue chat, direct messages, profiles, friends, blocks, flagged searches, the song log,
// the file warehouse, the user feed, follows, coin balances and transactions, and the coin audit log of
// the column store.
//
// 686 adds a column 660 already added, 689 to 691 and 698 use the form "change column": a server that
// refuses them fails the step, as the live database ran them.
#include "songbook/schema_steps.h"

namespace zp::songbook {

namespace {

// Builds one step numbered v that changes a single column-store table. The store keeps a local
// table, named with the suffix _n, and a front table without it, and a change to one does not
// reach the other. A new column therefore takes two steps: genre goes to artist in 696 and to
// artist_n in 697. The types used here are not Nullable, so rows written before the change read
// the type's default, 0 for Int64 and an empty text for String, with no update step.
TSchemaStep Alter(Int64 v, const UnicodeString& table, const UnicodeString& action) {
  // The cluster clause has to stand between the table name and the action, and it makes the
  // statement run on the hosts of cluster sar instead of the connected one alone. Step 703 becomes
  // "alter table song_n on cluster sar add column year Int64". Both arguments go into the text
  // unquoted, so they must be valid SQL as they stand. A guard against an existing column is up to
  // the caller: 680 and 682 pass "if not exists" in the action and can meet a column that is
  // already there.
  return CH(v, {u"alter table " + table + u" on cluster sar " + action});
}

// The MySQL counterpart of Alter, with no cluster clause and one table where the column store has
// two. A column kept in both stores needs this step as well as the pair, with its type translated:
// coverType is varchar(20) in 711 and String in 705 and 706. A column added without a default is
// null in existing rows, which is why 681 sets AITested to 0 after 679 has added it; year in 710
// brings default 0 and needs no such update.
TSchemaStep MyAlter(Int64 v, const UnicodeString& table, const UnicodeString& action) {
  // The single space between table and action is the only separator, so an action starts directly
  // with its verb. Actions are not limited to columns: 741 becomes "alter table venuechat add
  // index idxmoderated (moderated, moderation_time)", and it has to follow 738 and 740, which add
  // those two columns. MySQL commits on its own around such a statement, so a change that went
  // through stays in place when a later step fails, and running the same "add column" again is
  // refused as a duplicate.
  return My(v, {u"alter table " + table + u" " + action});
}

// Builds a step that creates a table in the MySQL master only; a column-store table needs a CH
// step of its own, as 765 shows. An existing table of that name is left exactly as it is, even
// when its columns differ from body, so editing a body here changes nothing on a database that
// already has the table. That is why 714 drops importnotes before 715 creates it with filename:
// without the drop, the two-column table from 712 would remain.
TSchemaStep Create(Int64 v, const UnicodeString& table, const UnicodeString& body) {
  // The parentheses are added here, so body holds just the comma-separated columns, indexes and
  // foreign keys, without an outer pair. No engine or character set is named, which leaves both to
  // the defaults of the server and database. A foreign key needs its parent table to exist with a
  // matching column type, so the user, venue and song tables must be there before the steps that
  // refer to them, and their ids are declared bigint to fit.
  return My(v, {u"create table if not exists " + table + u" (" + body + u")"});
}

// The lease function keeps the expiry as the day count the lease routine of the service object writes
// (days since 1899-12-30 with the time as a fraction), and decides by the owner the row holds after its
// update: a renewal within the same second, which changes no row, still answers 0.
const char16_t* const kTryAcquireLock =
    u"create function try_acquire_lock(p_name varchar(190), p_owner varchar(190), p_ttl_s int) returns "
    u"tinyint(1) deterministic begin "
    u"declare v_now double; declare v_owner varchar(255); "
    u"set v_now = (to_days(now()) - 693959) + time_to_sec(now()) / 86400; "
    u"update locklease set owner = p_owner, expires = v_now + p_ttl_s / 86400 where name = p_name and "
    u"(owner = p_owner or expires < v_now); "
    u"insert ignore into locklease (name, owner, expires) values (p_name, p_owner, v_now + p_ttl_s / 86400); "
    u"select owner into v_owner from locklease where name = p_name; "
    u"return if(v_owner = p_owner, 0, 1); end";

}  // namespace

// Returns the steps in ascending number, and their order carries dependencies. Empty(717, 6) takes
// up 717 to 722, so the next step is 723; Empty(727, 11) takes up 727 to 737 and 738 follows.
// Parents come before children: venuechat in 724 before chatupevote in 726, userfeed in 757 before
// its likes and comments in 758 and 759, and comments before comment likes in 760. The function in
// 685 is created without a guard, so the drop ahead of it must stay. Column additions belong after
// the create step of their table.
TSchemaSteps SchemaSteps677To767() {
  // Foreign keys decide what deleting a user does. Profiles, friends, blocks, follows and feed
  // entries go with the user by cascade, while quibcoin_transaction keeps its rows and sets the
  // user id to null, so both id columns there must stay nullable. Messages in venuechat and
  // directmessage have no such rule, so a user who still has some cannot be deleted. The seeds in
  // 752 and 764 rely on primary keys: insert ignore skips store 1 or a follow pair that exists.
  // The audit table in 765 has no unique key, so several rows may share a transactionid.
  return {
      MyAlter(677, u"raw_book_file", u"add column DateAdded datetime"),
      Alter(678, u"raw_book_file_n", u"add column DateAdded DateTime"),
      MyAlter(679, u"song", u"add column AITested tinyint"),
      Alter(680, u"song_n", u"add column if not exists AITested Int64"),
      My(681, {u"update song set AITested=0 where 1"}),
      Alter(682, u"song", u"add column if not exists AITested Int64"),
      My(683, {u"drop function if exists try_acquire_lock"}),
      My(684, {u"drop function if exists try_acquire_lock"}),
      My(685, {kTryAcquireLock}),
      Alter(686, u"booksong_n", u"add column discovered date"),
      MyAlter(687, u"song", u"change column AITested AITested bigint"),
      MyAlter(688, u"song", u"change column AITested AITested bigint"),
      Alter(689, u"song_n", u"change column AITested AITested Int64"),
      Alter(690, u"song_n", u"change column AITested AITested Int64"),
      Alter(691, u"song", u"change column AITested AITested Int64"),
      MyAlter(692, u"artist", u"add column classification varchar(80)"),
      Alter(693, u"artist", u"add column classificationenre String"),
      Alter(694, u"artist_n", u"add column classification String"),
      MyAlter(695, u"artist", u"add column genre varchar(80)"),
      Alter(696, u"artist", u"add column genre String"),
      Alter(697, u"artist_n", u"add column genre String"),
      Alter(698, u"artist", u"change column classificationenre classification String"),
      Alter(699, u"artist", u"rename column classificationenre to classification"),
      Alter(700, u"song_n", u"modify column AITested Int64"),
      Alter(701, u"song", u"modify column AITested Int64"),
      Alter(702, u"song", u"add column year Int64"),
      Alter(703, u"song_n", u"add column year Int64"),
      MyAlter(704, u"artist", u"add column year bigint default 0"),
      Alter(705, u"song", u"add column coverType String"),
      Alter(706, u"song_n", u"add column coverType String"),
      MyAlter(707, u"artist", u"add column coverType varchar(20)"),
      MyAlter(708, u"artist", u"drop column year"),
      MyAlter(709, u"artist", u"drop column coverType"),
      MyAlter(710, u"song", u"add column year bigint default 0"),
      MyAlter(711, u"song", u"add column coverType varchar(20)"),
      Create(712, u"importnotes", u"impid bigint primary key, notes text"),
      MyAlter(713, u"raw_file_match2", u"change column human human bigint"),
      My(714, {u"drop table if exists importnotes"}),
      Create(715, u"importnotes", u"impid bigint primary key, filename varchar(255), notes text"),
      MyAlter(716, u"importnotes", u"add column NoteDate dateTime default now()"),
      Empty(717, 6),
      MyAlter(723, u"user", u"add column vipcredits bigint default 0"),
      Create(
          724, u"venuechat",
          u"chatid bigint primary key, venueid bigint not null, userid bigint not null, message text not "
          u"null, created datetime not null, approved bool default false, upvotes bigint default 0, "
          u"issuperchat bool default false, superchatcredits bigint default 0, index idxvenue (venueid, "
          u"created), index idxuser (userid), index idxapproved (approved, created), foreign key (venueid) "
          u"references venue (venueid), foreign key (userid) references user (userid)"),
      Create(725, u"directmessage",
             u"messageid bigint primary key, senderid bigint not null, recipientid bigint not null, message "
             u"text not null, created datetime not null, isread bool default false, index idxsender "
             u"(senderid, created), index idxrecipient (recipientid, created, isread), index idxconversation "
             u"(senderid, recipientid, created), foreign key (senderid) references user (userid), foreign "
             u"key (recipientid) references user (userid)"),
      Create(726, u"chatupevote",
             u"chatid bigint not null, userid bigint not null, created datetime not null, primary key "
             u"(chatid, userid), index idxuser (userid), foreign key (chatid) references venuechat (chatid) "
             u"on delete cascade, foreign key (userid) references user (userid)"),
      Empty(727, 11),
      MyAlter(738, u"venuechat", u"add column moderated bool default false"),
      MyAlter(739, u"venuechat", u"add column ai_verdict varchar(50) default null"),
      MyAlter(740, u"venuechat", u"add column moderation_time datetime default null"),
      MyAlter(741, u"venuechat", u"add index idxmoderated (moderated, moderation_time)"),
      Create(
          742, u"user_profile",
          u"userid bigint primary key, profile_picture_data mediumblob, picture_width int, picture_height "
          u"int, picture_mime_type varchar(50), bio text, display_name varchar(100), location "
          u"varchar(100), created_at datetime not null, updated_at datetime not null, foreign key (userid) "
          u"references user (userid) on delete cascade"),
      MyAlter(743, u"user_profile", u"add index idx_updated (updated_at)"),
      MyAlter(744, u"venuechat", u"add column rolename varchar(40) default null"),
      MyAlter(745, u"venuechat", u"add column djstatus varchar(50) default null"),
      MyAlter(746, u"venuestatus", u"add column djuserid bigint default null"),
      Create(
          747, u"userfriend",
          u"userid bigint not null, friendid bigint not null, status varchar(20) not null default "
          u"'pending', created datetime not null, primary key (userid, friendid), index idx_friendid "
          u"(friendid), index idx_status (status), foreign key (userid) references user (userid) on delete "
          u"cascade, foreign key (friendid) references user (userid) on delete cascade"),
      Create(
          748, u"userblock",
          u"userid bigint not null, blockedid bigint not null, created datetime not null, primary key "
          u"(userid, blockedid), index idx_blockedid (blockedid), foreign key (userid) references user "
          u"(userid) on delete cascade, foreign key (blockedid) references user (userid) on delete cascade"),
      Create(749, u"flaggedsearch",
             u"searchid bigint primary key auto_increment, bookid bigint not null, searchphrase varchar(255) "
             u"not null, created datetime not null default now(), aiexamined int not null default 0, "
             u"humanexamined int not null default 0, index idx_bookid (bookid), index idx_examined "
             u"(aiexamined, humanexamined)"),
      Create(750, u"songlog",
             u"logid bigint primary key, songid bigint not null, logmessage text not null, created datetime "
             u"not null default now(), index idx_songid (songid), index idx_created (created), foreign key "
             u"(songid) references song (songid) on delete cascade"),
      Create(751, u"wh_store",
             u"storeid bigint primary key, basepath varchar(512) not null, name varchar(255), active bool "
             u"default true, priority int default 100, created datetime not null default now()"),
      // Two backslashes in the literal: one is stored.
      My(752, {u"insert ignore into wh_store (storeid, basepath, name, active, priority, created) values (1, "
               u"'c:\\\\Warehouse', 'Primary Store', 1, 100, now())"}),
      Create(753, u"wh_library",
             u"libraryid bigint primary key, ownerid bigint not null, name varchar(255) not null, attributes "
             u"text, created datetime not null default now(), parentid bigint default 0, index idx_owner "
             u"(ownerid), index idx_parent (parentid)"),
      Create(
          754, u"wh_file",
          u"fileid bigint primary key, libraryid bigint not null, filename varchar(512) not null, "
          u"extension varchar(32), filesize bigint default 0, checksum varchar(64), created datetime not "
          u"null default now(), modified datetime, status varchar(32) default 'pending', index idx_library "
          u"(libraryid), index idx_status (status), index idx_filename (filename(255))"),
      Create(755, u"wh_file_store",
             u"fileid bigint not null, storeid bigint not null, localpath varchar(512), verified datetime, "
             u"primary key (fileid, storeid), index idx_storeid (storeid)"),
      Create(756, u"wh_permission",
             u"permid bigint primary key, libraryid bigint not null, userid bigint not null, canread bool "
             u"default true, canwrite bool default false, granted datetime not null default now(), grantedby "
             u"bigint, index idx_library (libraryid), index idx_user (userid), unique key uniq_lib_user "
             u"(libraryid, userid)"),
      Create(
          757, u"userfeed",
          u"feedid bigint primary key auto_increment, userid bigint not null, text_content text, "
          u"photo_data mediumblob, photo_width int, photo_height int, photo_mime_type varchar(50), created "
          u"datetime not null default now(), updated datetime not null default now() on update now(), "
          u"index idx_userid (userid, created), index idx_created (created), foreign key (userid) "
          u"references user (userid) on delete cascade"),
      Create(758, u"userfeed_like",
             u"feedid bigint not null, userid bigint not null, created datetime not null default now(), "
             u"primary key (feedid, userid), index idx_userid (userid), foreign key (feedid) references "
             u"userfeed (feedid) on delete cascade, foreign key (userid) references user (userid) on delete "
             u"cascade"),
      Create(
          759, u"userfeed_comment",
          u"commentid bigint primary key auto_increment, feedid bigint not null, userid bigint not null, "
          u"parent_commentid bigint, text_content text not null, created datetime not null default now(), "
          u"updated datetime not null default now() on update now(), index idx_feedid (feedid, created), "
          u"index idx_userid (userid), index idx_parent (parent_commentid), foreign key (feedid) references "
          u"userfeed (feedid) on delete cascade, foreign key (userid) references user (userid) on delete "
          u"cascade"),
      Create(
          760, u"userfeed_comment_like",
          u"commentid bigint not null, userid bigint not null, created datetime not null default now(), "
          u"primary key (commentid, userid), index idx_userid (userid), foreign key (commentid) references "
          u"userfeed_comment (commentid) on delete cascade, foreign key (userid) references user (userid) "
          u"on delete cascade"),
      Create(761, u"userfollow",
             u"followerid bigint not null, followeeid bigint not null, created datetime not null default "
             u"now(), primary key (followerid, followeeid), index idx_followeeid (followeeid), foreign key "
             u"(followerid) references user (userid) on delete cascade, foreign key (followeeid) references "
             u"user (userid) on delete cascade"),
      MyAlter(762, u"user", u"add column quibcoin_balance bigint default 0"),
      Create(
          763, u"quibcoin_transaction",
          u"transactionid bigint primary key auto_increment, from_userid bigint, to_userid bigint, amount "
          u"bigint not null, transaction_type varchar(50) not null, status varchar(20) not null default "
          u"'pending', withdrawal_address varchar(255), created datetime not null default now(), completed "
          u"datetime, index idx_from_userid (from_userid, created), index idx_to_userid (to_userid, "
          u"created), index idx_status (status), foreign key (from_userid) references user (userid) on "
          u"delete set null, foreign key (to_userid) references user (userid) on delete set null"),
      // Every user but the first follows the first; a rerun adds nothing.
      My(764,
         {u"insert ignore into userfollow (followerid, followeeid, created) select userid, 1, now() from "
          u"user where userid <> 1"}),
      CH(765,
         {u"create table if not exists quibcoin_audit_log (transactionid BIGINT, from_userid BIGINT, "
          u"to_userid BIGINT, amount BIGINT, transaction_type String, status String, withdrawal_address "
          u"String, created DateTime, completed DateTime, audit_timestamp DateTime default now()) ENGINE = "
          u"MergeTree() ORDER BY (transactionid, created) PARTITION BY toYYYYMM(created)"},
         0),
      MyAlter(766, u"user_profile", u"add column quibcoin_wallet_address varchar(100) default null"),
      MyAlter(767, u"user_profile", u"add index idx_wallet_address (quibcoin_wallet_address)"),
  };
}

}  // namespace zp::songbook
