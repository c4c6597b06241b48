// Schema versions 1027 to 1047: the guild model (guilds, roles, members, invitations and shows) with its
// foreign keys, the column store's show log, guild subscriptions, the song votes and the coin statistics.
#include "data/middleware/clickhouse_tools.h"
#include "songbook/schema_steps.h"

namespace zp::songbook {

namespace {

TSchemaStep Create(Int64 v, const UnicodeString& table, const UnicodeString& body) {
  return My(v, {u"create table if not exists " + table + u" (" + body + u")"});
}

TSchemaStep Key(Int64 v, const UnicodeString& table, const UnicodeString& name, const UnicodeString& column,
                const UnicodeString& ref, const UnicodeString& key, const UnicodeString& action = u"") {
  return My(v,
            {u"alter table " + table + u" add constraint " + name + u" foreign key (" + column +
             u") references " + ref + u" (" + key + u")" + (action.empty() ? u"" : u" on delete " + action)});
}

// The show log's pair; a failure of the column store is logged and the version counts as done.
void CreateShowLog(TzpVospaBase& z) {
  try {
    const TStatementPair q = GetDistributedAndReplicatedCreateQueries(
        u"guild_show_log", u"sar",
        u"chdate Date, dtf Float64, shard UInt64, showid Int64, guildid Int64, venueid Int64, kj_userid "
        u"Int64, "
        u"show_date Date, performer_count Int32, song_count Int32, started DateTime, ended DateTime",
        u"ORDER BY (guildid, show_date, showid)", u"");
    z.Log(CEnc(q[0]));
    z.Log(u"----------------");
    z.Log(CEnc(q[1]));
    TDBHolder h = z.NeedCH_DBH(nrBookBuilding, -2);
    h->o()->WriteQuery(q[0]);
    h->o()->WriteQuery(q[1]);
  } catch (const Exception& e) {
    z.Log(u"WARNING: ClickHouse guild_show_log creation failed (non-fatal): " + e.Message());
  }
}

}  // namespace

TSchemaSteps SchemaSteps1027To1047() {
  const UnicodeString cascade = u"cascade";
  return {
      Create(1027, u"guild",
             u"guildid bigint primary key, name varchar(255) not null, description text, leaderid bigint not "
             u"null, avatar_data mediumblob, avatar_mime varchar(50), status varchar(20) not null default "
             u"'active', created datetime not null default now(), updated datetime not null default now(), "
             u"index idx_guild_leader (leaderid), index idx_guild_status (status)"),
      Create(1028, u"guild_role",
             u"guild_roleid bigint primary key, guildid bigint not null, name varchar(100) not null, "
             u"permissions bigint not null default 0, sort_order int not null default 0, is_default bool not "
             u"null default false, created datetime not null default now(), index idx_guildrole_guild "
             u"(guildid)"),
      Create(
          1029, u"guild_member",
          u"guildid bigint not null, userid bigint not null, guild_roleid bigint not null, joined datetime "
          u"not null default now(), status varchar(20) not null default 'active', primary key (guildid, "
          u"userid), index idx_guildmember_user (userid)"),
      Create(
          1030, u"guild_invite",
          u"inviteid bigint primary key, guildid bigint not null, inviter_userid bigint not null, "
          u"invite_email varchar(255) not null, invite_userid bigint, invite_token varchar(64) not null, "
          u"guild_roleid bigint, status varchar(20) not null default 'pending', created datetime not null "
          u"default now(), expires datetime, accepted_at datetime, unique index idx_invite_token "
          u"(invite_token), index idx_invite_email (invite_email), index idx_invite_guild_status (guildid, "
          u"status)"),
      Create(
          1031, u"guild_show",
          u"showid bigint primary key, guildid bigint not null, venueid bigint not null, bookid bigint, "
          u"assigned_userid bigint, show_name varchar(255) not null, day_of_week tinyint, start_time time, "
          u"end_time time, recurring bool not null default true, next_occurrence datetime, status "
          u"varchar(20) not null default 'active', created datetime not null default now(), updated "
          u"datetime not null default now(), index idx_guildshow_guild (guildid), index idx_guildshow_venue "
          u"(venueid), index idx_guildshow_kj (assigned_userid), index idx_guildshow_next "
          u"(next_occurrence, status)"),
      Key(1032, u"guild", u"fk_guild_leader", u"leaderid", u"user", u"userid"),
      Key(1033, u"guild_role", u"fk_guildrole_guild", u"guildid", u"guild", u"guildid", cascade),
      Key(1034, u"guild_member", u"fk_guildmember_guild", u"guildid", u"guild", u"guildid", cascade),
      Key(1035, u"guild_member", u"fk_guildmember_user", u"userid", u"user", u"userid", cascade),
      Key(1036, u"guild_member", u"fk_guildmember_role", u"guild_roleid", u"guild_role", u"guild_roleid"),
      Key(1037, u"guild_invite", u"fk_guildinvite_guild", u"guildid", u"guild", u"guildid", cascade),
      Key(1038, u"guild_invite", u"fk_guildinvite_inviter", u"inviter_userid", u"user", u"userid"),
      Key(1039, u"guild_show", u"fk_guildshow_guild", u"guildid", u"guild", u"guildid", cascade),
      Key(1040, u"guild_show", u"fk_guildshow_venue", u"venueid", u"venue", u"venueid"),
      Call(1041, [](TzpVospaBase& z, Tkvnxdb*) { CreateShowLog(z); }),
      My(1042, {u"alter table myshows add column guildid bigint null"}),
      My(1043, {u"alter table myshows add index idx_myshows_guild (guildid)"}),
      My(1044, {u"alter table guild add column subscription_tier varchar(20) not null default 'free'"}),
      My(1045, {u"alter table guild add column subscription_expires datetime null"}),
      Create(1046, u"vote",
             u"chdate date default null, dtf double default null, shard bigint default null, uid bigint not "
             u"null, aid bigint not null, sid bigint not null, vote bigint not null, primary key (uid, sid)"),
      Create(1047, u"quibcoin_stats",
             u"stat_name varchar(100) not null primary key, stat_value bigint not null default 0, updated "
             u"datetime not null default now()"),
  };
}

}  // namespace zp::songbook
