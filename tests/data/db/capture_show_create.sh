#!/usr/bin/env bash
# Captures the SHOW CREATE TABLE texts that the create-statement reader is tested on from a private,
# throw-away MariaDB server: its own data folder and socket in a temporary folder, no network, stopped
# and removed afterwards. Writes show_create_fixture.txt beside this script: one statement per table,
# each followed by a line holding only "--end--".
#   tests/data/db/capture_show_create.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/show_create_fixture.txt"
tmp="$(mktemp -d)"
user_opt=()
if [ "$(id -u)" -eq 0 ]; then user_opt=(--user=root); fi
cleanup() {
  if [ -n "${pid:-}" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$tmp/data" --auth-root-authentication-method=normal \
  --skip-test-db >"$tmp/install.log" 2>&1
mariadbd --no-defaults "${user_opt[@]}" --datadir="$tmp/data" --socket="$tmp/sock" --skip-networking \
  --pid-file="$tmp/pid" --log-error="$tmp/server.log" 2>>"$tmp/server.log" &
pid=$!
for _ in $(seq 1 300); do
  [ -S "$tmp/sock" ] && mariadb --no-defaults --socket="$tmp/sock" -uroot -e "select 1" >/dev/null 2>&1 && break
  sleep 0.1
done
sql() { mariadb --no-defaults --socket="$tmp/sock" -uroot --batch --raw --skip-column-names "$@"; }
sql <<'SQL'
create database schema_fixture;
use schema_fixture;
create table SE__song (
  se_rowid bigint(20) not null auto_increment,
  songid bigint(20) not null,
  title varchar(255) not null default '',
  artistid int(11) default null,
  dtf double default null,
  primary key (se_rowid, songid),
  key by_title (title)
) engine=InnoDB default charset=utf8mb4;
create table booksong (
  bookid bigint(20) not null,
  songid bigint(20) not null,
  note text,
  key by_song (songid)
) engine=InnoDB default charset=utf8mb4;
create table venue (
  venueid int(11) not null,
  name varchar(100) character set utf8mb3 collate utf8mb3_unicode_ci not null,
  primary key (venueid)
) engine=InnoDB default charset=utf8mb4;
SQL
{
  for t in SE__song booksong venue; do
    sql -D schema_fixture -e "show create table \`$t\`" | cut -f2- | sed 's/\\n/\n/g'
    echo "--end--"
  done
} >"$out"
echo "wrote $out"
