-- The tables of the stand-in back end (not the product's back end) that no upgrade step of the song book
-- creates: applied on the stand-in's first start and upgraded in place. Each "-- @version N" line opens
-- the statements that bring a database from version N-1 to N; a stand-in applies the versions above
-- the one recorded in zelto_standin.schema_version, in order, and records each. Statements end with ";"
-- at the end of a line, are written so that running one twice does no harm, and use lower-case names.
-- A version once released is never changed: a change is a new version at the end.
--
-- Databases: roke2 serves the live tier (0) and the pre-production tier (20), musico the second
-- database (tier 10), roke and logdb the column store's, zelto_standin the stand-in's own tables (this
-- version row, the id service's counters). The stand-in file service makes its library warehouse
-- tables in roke2 itself.

-- @version 1
CREATE DATABASE IF NOT EXISTS zelto_standin CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE DATABASE IF NOT EXISTS roke2 CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE DATABASE IF NOT EXISTS musico CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
-- The column-store databases (their tables come from the song book's upgrade steps, rewritten).
CREATE DATABASE IF NOT EXISTS roke CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE DATABASE IF NOT EXISTS logdb CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
-- The id service "KeyBot": one row per counter, the last value handed out.
CREATE TABLE IF NOT EXISTS zelto_standin.keybot_counter (
  name VARCHAR(190) NOT NULL PRIMARY KEY,
  value BIGINT NOT NULL
);
-- The SQL service's id sequences (GetNextID, SetNextID): the next value of each.
CREATE TABLE IF NOT EXISTS roke2.kvnx_sequence (name VARCHAR(190) PRIMARY KEY, next BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS musico.kvnx_sequence (name VARCHAR(190) PRIMARY KEY, next BIGINT NOT NULL);
-- Karaoke hosts who sign in; password holds the salted hash sign-in verifies.
CREATE TABLE IF NOT EXISTS roke2.user (
  userid BIGINT NOT NULL PRIMARY KEY,
  email VARCHAR(255) UNIQUE,
  password VARCHAR(255),
  role INT NOT NULL DEFAULT 0,
  nickname VARCHAR(40) UNIQUE
);
-- Sign-in sessions; a deleted user leaves its sessions without one.
CREATE TABLE IF NOT EXISTS roke2.session (
  sessionid BIGINT NOT NULL PRIMARY KEY,
  userid BIGINT NULL,
  lastseen DATETIME,
  expired TINYINT(1) NOT NULL DEFAULT 0,
  CONSTRAINT session_user FOREIGN KEY (userid) REFERENCES roke2.user (userid) ON DELETE SET NULL
);
-- Named lock leases of the book-building master: the computer holding one and until when.
CREATE TABLE IF NOT EXISTS roke2.locklease (
  name VARCHAR(255) NOT NULL PRIMARY KEY,
  owner VARCHAR(255),
  expires DOUBLE
);
-- Song requests made through the request service.
CREATE TABLE IF NOT EXISTS roke2.slip (
  slipid BIGINT NOT NULL PRIMARY KEY,
  venueid BIGINT,
  userid BIGINT,
  songid BIGINT,
  dt DATETIME,
  filename VARCHAR(255),
  displayname VARCHAR(255),
  received INT NOT NULL DEFAULT 0,
  accepted INT NOT NULL DEFAULT 0,
  reason VARCHAR(255)
);

-- @version 2
-- The song book's databases take one collation, utf8mb4_general_ci, the one its own tables name: a table
-- made with the database's default and one that names its collation then compare their texts (a UNION
-- of the two raises "Illegal mix of collations" otherwise). The tables an earlier database made with the
-- other collation are converted by the stand-in at its start (ConvertSongBookCollation).
ALTER DATABASE roke2 CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
ALTER DATABASE musico CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
ALTER DATABASE roke CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
ALTER DATABASE logdb CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
