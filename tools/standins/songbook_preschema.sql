-- The song-book tables that no schema version creates, made by the stand-in's fresh-install path
-- (zelto-standin --fresh-install) right after a new master database is initialised. MySQL tables of
-- the book-building master only.

-- Correction rules, in the column order the rule insert fills them (the schema indexes them by artist).
CREATE TABLE IF NOT EXISTS correction (
  chdate DATE,
  dtf DOUBLE,
  shard BIGINT,
  cid BIGINT NOT NULL PRIMARY KEY,
  tbl VARCHAR(64),
  fixin VARCHAR(255),
  fixout VARCHAR(255),
  approved TINYINT,
  artistid BIGINT,
  leftWild TINYINT,
  rightWild TINYINT,
  deny TINYINT,
  rando DOUBLE
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The MySQL forms of the column-store tables the schema copies into the master, in the column order of
-- the column-store tables at the copy (later versions add columns to some of them); keys as the
-- column-store sort keys, so a second copy adds only the rows whose key is missing.
CREATE TABLE IF NOT EXISTS raw_book (
  -- The row's key, seen by no reader: a cluster replicates rows by their primary key.
  rowkey BIGINT UNSIGNED INVISIBLE AUTO_INCREMENT PRIMARY KEY,
  chdate DATE,
  dtf DOUBLE,
  shard BIGINT UNSIGNED,
  bookid BIGINT NOT NULL,
  artist VARCHAR(255) NOT NULL,
  song VARCHAR(255) NOT NULL,
  filed_under_artist TEXT,
  filed_under_song TEXT,
  impid BIGINT,
  -- No unique key: a book may list one artist and song twice, each row with an import id of its own.
  INDEX ix_raw_book_impid (impid),
  -- Whole columns: the filing batch reads a book's rows in artist and song order from it.
  INDEX ix_raw_book_entry (bookid, artist, song)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One filing per import id (the raw row it files); the rows from before import ids (import id 0) may be
-- many. The filings' book may be cleared (a set-null key), so the entry's index is not a key.
CREATE TABLE IF NOT EXISTS filings (
  -- The row's key, seen by no reader: a cluster replicates rows by their primary key.
  rowkey BIGINT UNSIGNED INVISIBLE AUTO_INCREMENT PRIMARY KEY,
  chdate DATE,
  dtf DOUBLE,
  shard BIGINT UNSIGNED,
  bookid BIGINT,
  songid BIGINT,
  artist VARCHAR(255) NOT NULL,
  song VARCHAR(255) NOT NULL,
  importstatus BIGINT,
  impid BIGINT,
  importnotes TEXT,
  impkey BIGINT AS (NULLIF(impid, 0)) PERSISTENT INVISIBLE,
  UNIQUE KEY filing_impid (impkey),
  -- The filing batch joins raw rows to their filings by import id.
  INDEX ix_filings_impid (impid),
  INDEX filing_entry (bookid, artist, song)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS impstatus (
  chdate DATE,
  dtf DOUBLE,
  shard BIGINT UNSIGNED,
  impid BIGINT NOT NULL PRIMARY KEY,
  impstat BIGINT UNSIGNED
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- With paramfileid, which the column store's raw book files gain just before the copy.
CREATE TABLE IF NOT EXISTS raw_book_file (
  chdate DATE,
  dtf DOUBLE,
  shard BIGINT UNSIGNED,
  bookid BIGINT NOT NULL,
  filename VARCHAR(255) NOT NULL,
  impid BIGINT,
  paramfileid BIGINT,
  PRIMARY KEY (bookid, filename)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS raw_file (
  chdate DATE,
  dtf DOUBLE,
  shard BIGINT UNSIGNED,
  filename VARCHAR(255) NOT NULL,
  songid BIGINT,
  certainty DOUBLE,
  impid BIGINT NOT NULL,
  PRIMARY KEY (filename, impid)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS raw_file_match2 (
  chdate DATE,
  dtf DOUBLE,
  shard BIGINT UNSIGNED,
  filename VARCHAR(255) NOT NULL PRIMARY KEY,
  songid BIGINT,
  certainty DOUBLE
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- With badfeat, which the column store's featured artists gain just before the copy.
CREATE TABLE IF NOT EXISTS feat (
  chdate DATE,
  dtf DOUBLE,
  shard BIGINT UNSIGNED,
  songid BIGINT NOT NULL,
  artistid BIGINT NOT NULL,
  ranking BIGINT,
  badfeat BIGINT,
  PRIMARY KEY (artistid, songid)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- File reports: the schema adds the eight flags; the checksums are texts, as the reports write them.
CREATE TABLE IF NOT EXISTS file_report (
  -- The row's key, seen by no reader: a cluster replicates rows by their primary key.
  rowkey BIGINT UNSIGNED INVISIBLE AUTO_INCREMENT PRIMARY KEY,
  chdate DATE,
  dtf DOUBLE,
  shard BIGINT UNSIGNED,
  filename VARCHAR(255),
  checksum VARCHAR(64),
  checksum1 VARCHAR(64)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Per venue its current book and until when it takes requests; the schema adds the DJ.
CREATE TABLE IF NOT EXISTS venuestatus (
  venueid BIGINT NOT NULL PRIMARY KEY,
  bookid BIGINT,
  submissionsOpenUntil DATETIME
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Tables of the live show, the venue, the user and the training that the schema gives keys to; the
-- columns as the inserts fill them (the schema adds a live song's pitch last).
CREATE TABLE IF NOT EXISTS liveperformer (
  perfid BIGINT NOT NULL PRIMARY KEY,
  venueid BIGINT,
  bookid BIGINT,
  userid BIGINT,
  anonid BIGINT,
  displayname VARCHAR(255),
  unspenttips BIGINT,
  banneduntil DATETIME,
  timePenalties DATETIME,
  inactive TINYINT,
  notes TEXT,
  waitStartTime DATETIME,
  INDEX idxVenue (venueid)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS liveperformersong (
  slipid BIGINT NOT NULL PRIMARY KEY,
  perfid BIGINT,
  slipartist VARCHAR(255),
  slipsong VARCHAR(255),
  songid BIGINT,
  paramfileid BIGINT,
  sortkey BIGINT,
  timeperformed DATETIME,
  performed TINYINT,
  customdisplayname VARCHAR(255)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Its primary key, the show's id, is added after the numbered versions (below).
CREATE TABLE IF NOT EXISTS myshows (
  userid BIGINT,
  venueid BIGINT,
  bookid BIGINT
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- A user has a song at most once.
CREATE TABLE IF NOT EXISTS favorite (
  userid BIGINT NOT NULL,
  songid BIGINT NOT NULL,
  added DATETIME,
  PRIMARY KEY (userid, songid)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS ledger (
  ledgerid BIGINT NOT NULL PRIMARY KEY,
  userid BIGINT
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS songsuggest (
  -- The row's key, seen by no reader: a cluster replicates rows by their primary key.
  rowkey BIGINT UNSIGNED INVISIBLE AUTO_INCREMENT PRIMARY KEY,
  songid BIGINT NOT NULL
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS songtrain (
  -- The row's key, seen by no reader: a cluster replicates rows by their primary key.
  rowkey BIGINT UNSIGNED INVISIBLE AUTO_INCREMENT PRIMARY KEY,
  songid BIGINT NOT NULL
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The name matcher's labelled pairs: the lead three columns, the id, the filed text (Candidate) and the
-- catalogue's name (Library), the label, whether a generator made the row, and the song of an affirming
-- pair.
CREATE TABLE IF NOT EXISTS train (
  chdate DATE,
  dtf DOUBLE,
  shard BIGINT UNSIGNED,
  trainid BIGINT NOT NULL PRIMARY KEY,
  Candidate TEXT,
  Library TEXT,
  Affirm INT,
  Auto INT,
  songid BIGINT
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- How many verified songs share each run of characters of their names (no version makes it). The runs
-- compare character for character with no padding, so that runs differing only in letter case, accents
-- or trailing blanks are rows of their own.
CREATE TABLE IF NOT EXISTS analstreak (
  streak VARCHAR(600) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL PRIMARY KEY,
  cnt INT
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The visualizer marketplace's tables (no version makes them): visualizers, their releases per platform
-- and version, each release's manifest (one row per 1 GiB part of a file, or per link) and the
-- screenshots. Ids are 64-bit and given by the client from its sequences.
CREATE TABLE IF NOT EXISTS mkt_visualizer (
  visid BIGINT NOT NULL PRIMARY KEY,
  slug VARCHAR(64) NOT NULL,
  name VARCHAR(255) NOT NULL,
  description TEXT,
  publisher_userid BIGINT NOT NULL,
  whid BIGINT,
  status VARCHAR(16) NOT NULL DEFAULT 'listed',
  created DATETIME,
  modified DATETIME,
  UNIQUE KEY uniq_mkt_visualizer_slug (slug)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS mkt_visualizer_release (
  releaseid BIGINT NOT NULL PRIMARY KEY,
  visid BIGINT NOT NULL,
  platform VARCHAR(16) NOT NULL,
  channel VARCHAR(16) NOT NULL,
  version VARCHAR(64) NOT NULL,
  launch_path VARCHAR(512) NOT NULL,
  file_count INT NOT NULL DEFAULT 0,
  total_bytes BIGINT NOT NULL DEFAULT 0,
  notes TEXT,
  publisher_userid BIGINT NOT NULL,
  status VARCHAR(16) NOT NULL DEFAULT 'uploading',
  created DATETIME,
  published DATETIME,
  UNIQUE KEY uniq_mkt_release_version (visid, platform, version)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS mkt_visualizer_file (
  -- The row's key, seen by no reader: a cluster replicates rows by their primary key.
  rowkey BIGINT UNSIGNED INVISIBLE AUTO_INCREMENT PRIMARY KEY,
  releaseid BIGINT NOT NULL,
  relpath VARCHAR(1024) NOT NULL,
  part INT NOT NULL DEFAULT 0,
  kind VARCHAR(8) NOT NULL,
  exec TINYINT(1) NOT NULL DEFAULT 0,
  file_size BIGINT NOT NULL DEFAULT 0,
  part_offset BIGINT NOT NULL DEFAULT 0,
  part_size BIGINT NOT NULL DEFAULT 0,
  checksum VARCHAR(32),
  fileid BIGINT NOT NULL DEFAULT 0,
  link_target VARCHAR(1024),
  INDEX idx_mkt_file_release (releaseid)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS mkt_visualizer_media (
  mediaid BIGINT NOT NULL PRIMARY KEY,
  visid BIGINT NOT NULL,
  kind VARCHAR(16) NOT NULL,
  fileid BIGINT NOT NULL,
  filename VARCHAR(255),
  filesize BIGINT NOT NULL DEFAULT 0,
  checksum VARCHAR(32),
  sort INT NOT NULL DEFAULT 0,
  uploaded_by BIGINT,
  status VARCHAR(16) NOT NULL DEFAULT 'listed',
  created DATETIME,
  INDEX idx_mkt_media_visid (visid)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- after version 580
-- The catalogue tables the copies fill take the form of their column-store pairs: the lead three
-- columns first, then the pair's columns in its order (the indexes they had stay).
ALTER TABLE song
  ADD COLUMN chdate DATE FIRST,
  ADD COLUMN dtf DOUBLE AFTER chdate,
  ADD COLUMN shard BIGINT UNSIGNED AFTER dtf,
  MODIFY COLUMN songid BIGINT NOT NULL,
  ADD COLUMN verified BIGINT,
  ADD COLUMN featnames TEXT,
  ADD COLUMN featids TEXT,
  ADD PRIMARY KEY (songid);

ALTER TABLE artist
  ADD COLUMN chdate DATE FIRST,
  ADD COLUMN dtf DOUBLE AFTER chdate,
  ADD COLUMN shard BIGINT UNSIGNED AFTER dtf,
  MODIFY COLUMN artistid BIGINT NOT NULL,
  ADD COLUMN bad TINYINT,
  ADD COLUMN verified BIGINT,
  ADD PRIMARY KEY (artistid);

ALTER TABLE booksong
  ADD COLUMN chdate DATE FIRST,
  ADD COLUMN dtf DOUBLE AFTER chdate,
  ADD COLUMN shard BIGINT UNSIGNED AFTER dtf;

ALTER TABLE book
  ADD COLUMN chdate DATE FIRST,
  ADD COLUMN dtf DOUBLE AFTER chdate,
  ADD COLUMN shard BIGINT UNSIGNED AFTER dtf,
  MODIFY COLUMN name VARCHAR(255),
  ADD COLUMN reputation DOUBLE,
  ADD COLUMN weight BIGINT,
  ADD COLUMN hidden INT,
  ADD COLUMN importtype INT,
  ADD COLUMN importcode TEXT;

ALTER TABLE venue
  ADD COLUMN chdate DATE FIRST,
  ADD COLUMN dtf DOUBLE AFTER chdate,
  ADD COLUMN shard BIGINT UNSIGNED AFTER dtf;

ALTER TABLE venuebook
  ADD COLUMN chdate DATE FIRST,
  ADD COLUMN dtf DOUBLE AFTER chdate,
  ADD COLUMN shard BIGINT UNSIGNED AFTER dtf,
  ADD COLUMN weekdays VARCHAR(16),
  ADD COLUMN starttime DOUBLE,
  ADD COLUMN endtime DOUBLE;

-- column store after version 586
-- The corrections are numbered into this table and read back from it: the columns of correction.
CREATE TABLE IF NOT EXISTS correction_temp_delete_me (
  chdate DATE DEFAULT NULL,
  dtf DOUBLE DEFAULT NULL,
  shard BIGINT UNSIGNED DEFAULT NULL,
  cid BIGINT NOT NULL,
  tbl VARCHAR(255) NOT NULL,
  fixin VARCHAR(255) NOT NULL,
  fixout VARCHAR(255) NOT NULL,
  approved TINYINT DEFAULT NULL,
  artistid BIGINT DEFAULT NULL,
  leftWild TINYINT DEFAULT NULL,
  rightWild TINYINT DEFAULT NULL,
  deny TINYINT DEFAULT NULL,
  rando BIGINT DEFAULT NULL,
  PRIMARY KEY (cid)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='ReplacingMergeTree(dtf)';

-- after version 666
-- The file matches mark the human ones in MySQL too, as the column store's do since this version.
ALTER TABLE raw_file_match2 ADD COLUMN human TINYINT(1);

-- after version 651
-- What the file reports write besides the flags: the report id after the lead three, the preferred
-- and solo marks; and each flag's maximum per file and checksum.
ALTER TABLE file_report
  ADD COLUMN reportid BIGINT AFTER shard,
  ADD COLUMN preferred TINYINT(1),
  ADD COLUMN solo TINYINT(1);

CREATE OR REPLACE VIEW file_report_aggregate AS
  SELECT filename, checksum, MAX(preferred) AS preferred, MAX(corrupt) AS corrupt, MAX(toolong) AS toolong,
         MAX(abridged) AS abridged, MAX(poorlyrics) AS poorlyrics, MAX(poormusic) AS poormusic,
         MAX(solo) AS solo, MAX(duet) AS duet, MAX(misfiled) AS misfiled, MAX(bad) AS bad
  FROM file_report GROUP BY filename, checksum;

-- after version 853
-- The published rotation: per venue one row for each performer, in the order the rotation writes it
-- (venue, position, display name, song id, song, artist); a new database holds no row yet.
DROP TABLE IF EXISTS rotation;
CREATE TABLE rotation (
  -- The row's key, seen by no reader: a cluster replicates rows by their primary key.
  rowkey BIGINT UNSIGNED INVISIBLE AUTO_INCREMENT PRIMARY KEY,
  venueid BIGINT,
  pos BIGINT,
  displayname VARCHAR(255),
  songid BIGINT,
  song VARCHAR(255),
  artist VARCHAR(255)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- after version 1047
-- What the station and the request service read and write that no version makes: a DJ's saved show
-- has an id of its own and the station's description of it; a request slip carries the singer's name
-- and whether (and why) the host received and accepted it; a station's access code names its book and
-- venue. The published rotation keeps the six columns above (the rotation writes no slip id or order).
ALTER TABLE myshows
  ADD COLUMN IF NOT EXISTS showid BIGINT NOT NULL FIRST,
  ADD COLUMN IF NOT EXISTS config VARCHAR(4000) NULL,
  ADD PRIMARY KEY (showid);

ALTER TABLE slip
  ADD COLUMN IF NOT EXISTS displayname VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS received INT NOT NULL DEFAULT 0,
  ADD COLUMN IF NOT EXISTS accepted INT NOT NULL DEFAULT 0,
  ADD COLUMN IF NOT EXISTS reason VARCHAR(255) NULL,
  ADD INDEX IF NOT EXISTS ix_slip_venue (venueid, received);

CREATE TABLE IF NOT EXISTS secret (
  secret VARCHAR(255) NOT NULL PRIMARY KEY,
  bookid BIGINT NULL,
  Venueid BIGINT NULL
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- A song book made while raw_book had a key on its entry and filings one filing per entry: the raw rows
-- lose the key (an entry listed twice is two rows) and the filings take one filing per import id. Of two
-- filings of one import id, the later one stays.
SET @raw_book_key = (SELECT IF(COUNT(*) > 0,
  'ALTER TABLE raw_book DROP PRIMARY KEY, ADD COLUMN rowkey BIGINT UNSIGNED INVISIBLE AUTO_INCREMENT PRIMARY KEY FIRST',
  'DO 0') FROM information_schema.statistics WHERE table_schema = DATABASE() AND table_name = 'raw_book' AND
  index_name = 'PRIMARY' AND column_name = 'artist');

PREPARE raw_book_key FROM @raw_book_key;

EXECUTE raw_book_key;

DEALLOCATE PREPARE raw_book_key;

ALTER TABLE raw_book
  ADD INDEX IF NOT EXISTS ix_raw_book_impid (impid),
  ADD INDEX IF NOT EXISTS ix_raw_book_entry (bookid, artist, song);

ALTER TABLE filings
  DROP INDEX IF EXISTS filing,
  ADD COLUMN IF NOT EXISTS impkey BIGINT AS (NULLIF(impid, 0)) PERSISTENT INVISIBLE,
  ADD INDEX IF NOT EXISTS ix_filings_impid (impid),
  ADD INDEX IF NOT EXISTS filing_entry (bookid, artist, song);

DELETE f1 FROM filings f1 JOIN filings f2 ON f1.impkey = f2.impkey AND f1.rowkey < f2.rowkey;

ALTER TABLE filings ADD UNIQUE INDEX IF NOT EXISTS filing_impid (impkey);

-- A featured-artist link's relation holds "missing" (seven letters) for a main-artist link put back.
ALTER TABLE feat MODIFY relation VARCHAR(8);
