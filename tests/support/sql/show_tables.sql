-- The live rotation tables, the published rotation, the catalogue's song and artist, and the library
-- tables, for the suites that run the rotation on a private MariaDB until the song-book schema upgrade
-- creates them. Table names are lower case. liveperformer and liveperformersong keep their columns in
-- the order in which rows are inserted.
CREATE TABLE liveperformer (
  perfid BIGINT NOT NULL PRIMARY KEY,
  venueid BIGINT NOT NULL DEFAULT 0,
  bookid BIGINT NULL,
  userid BIGINT NULL,
  anonid BIGINT NULL DEFAULT 0,
  displayname VARCHAR(255) NULL,
  unspenttips INT NULL DEFAULT 0,
  banneduntil DATETIME NULL,
  timepenalties DATETIME NULL,
  inactive TINYINT NULL DEFAULT 0,
  notes VARCHAR(4000) NULL,
  waitstarttime DATETIME NULL,
  KEY ix_liveperformer_venue (venueid, bookid, inactive)
);
CREATE TABLE liveperformersong (
  slipid BIGINT NOT NULL PRIMARY KEY,
  perfid BIGINT NULL,
  slipartist VARCHAR(255) NULL,
  slipsong VARCHAR(255) NULL,
  songid BIGINT NULL,
  paramfileid BIGINT NULL DEFAULT 0,
  sortkey BIGINT NULL DEFAULT 0,
  timeperformed DATETIME NULL,
  performed TINYINT NULL DEFAULT 0,
  customdisplayname VARCHAR(255) NULL,
  pitchsemitones DOUBLE NOT NULL DEFAULT 0,
  KEY ix_liveperformersong_perf (perfid, sortkey)
);
CREATE TABLE liveperformerlink (
  groupperfid BIGINT NOT NULL,
  memberperfid BIGINT NOT NULL,
  venueid BIGINT NOT NULL DEFAULT 0,
  ord INT NOT NULL DEFAULT 0,
  created DATETIME NULL,
  PRIMARY KEY (groupperfid, memberperfid)
);
CREATE TABLE liveperformerorder (
  perfid BIGINT NOT NULL PRIMARY KEY,
  venueid BIGINT NOT NULL DEFAULT 0,
  sortkey INT NOT NULL DEFAULT 0,
  KEY ix_liveperformerorder_venue (venueid, sortkey)
);
-- Without groupwaitmin, as before the schema step that adds it (the store detects the column).
CREATE TABLE liverotationpolicy (
  venueid BIGINT NOT NULL PRIMARY KEY,
  grouppolicy INT NOT NULL DEFAULT 0,
  manualorder TINYINT NOT NULL DEFAULT 0,
  grouppenaltymin DOUBLE NOT NULL DEFAULT 10
);
-- The published rotation: one row per published performer, in this column order.
CREATE TABLE rotation (
  venueid BIGINT NOT NULL,
  position INT NOT NULL,
  displayname VARCHAR(255) NULL,
  songid BIGINT NULL,
  song VARCHAR(255) NULL,
  artist VARCHAR(255) NULL,
  PRIMARY KEY (venueid, position)
);
CREATE TABLE artist (
  artistid BIGINT NOT NULL PRIMARY KEY,
  name VARCHAR(255) NULL
);
CREATE TABLE song (
  songid BIGINT NOT NULL PRIMARY KEY,
  artistid BIGINT NULL,
  name VARCHAR(255) NULL
);
CREATE TABLE library (
  libraryid BIGINT NOT NULL PRIMARY KEY,
  name VARCHAR(255) NULL,
  islive TINYINT NOT NULL DEFAULT 0,
  ownerid BIGINT NULL,
  created DATETIME NULL,
  KEY ix_library_owner (ownerid)
);
CREATE TABLE librarybook (
  librarybookid BIGINT NOT NULL PRIMARY KEY,
  libraryid BIGINT NOT NULL,
  bookid BIGINT NOT NULL,
  UNIQUE KEY ux_librarybook (libraryid, bookid),
  KEY ix_librarybook_book (bookid)
);
CREATE TABLE libraryrights (
  libraryrightsid BIGINT NOT NULL PRIMARY KEY,
  libraryid BIGINT NOT NULL,
  userid BIGINT NOT NULL,
  UNIQUE KEY ux_libraryrights (libraryid, userid),
  KEY ix_libraryrights_user (userid)
);
CREATE TABLE bookrights (
  bookrightsid BIGINT NOT NULL PRIMARY KEY,
  bookid BIGINT NOT NULL,
  userid BIGINT NOT NULL,
  UNIQUE KEY ux_bookrights (bookid, userid),
  KEY ix_bookrights_user (userid)
);
CREATE TABLE venuelibrary (
  venuelibraryid BIGINT NOT NULL PRIMARY KEY,
  venueid BIGINT NOT NULL,
  libraryid BIGINT NOT NULL,
  lastshow DATETIME NULL,
  djuserid BIGINT NULL,
  UNIQUE KEY ux_venuelibrary (venueid, libraryid),
  KEY ix_venuelibrary_show (venueid, lastshow)
);
CREATE TABLE venueshowlibrary (
  venueid BIGINT NOT NULL PRIMARY KEY,
  libraryid BIGINT NOT NULL DEFAULT 0,
  djuserid BIGINT NOT NULL DEFAULT 0,
  bookid BIGINT NOT NULL DEFAULT 0,
  books VARCHAR(4000) NOT NULL DEFAULT '',
  started DATETIME NULL,
  KEY ix_venueshowlibrary_library (libraryid)
);
CREATE TABLE venueshowbook (
  venueid BIGINT NOT NULL,
  bookid BIGINT NOT NULL,
  ownerid BIGINT NOT NULL DEFAULT 0,
  djuserid BIGINT NOT NULL DEFAULT 0,
  openuntil DATETIME NULL,
  PRIMARY KEY (venueid, bookid)
);
-- The book and venue tables the library model reads.
CREATE TABLE book (
  bookid BIGINT NOT NULL PRIMARY KEY,
  name VARCHAR(255) NULL,
  hidden TINYINT NOT NULL DEFAULT 0,
  chdate DATE NULL,
  dtf DOUBLE NULL,
  shard BIGINT NULL,
  reputation INT NULL,
  weight INT NULL,
  importtype INT NULL,
  importcode VARCHAR(64) NULL
);
CREATE TABLE venuebook (
  venueid BIGINT NOT NULL,
  bookid BIGINT NOT NULL,
  KEY ix_venuebook (venueid, bookid)
);
CREATE TABLE venue (
  venueid BIGINT NOT NULL PRIMARY KEY,
  name VARCHAR(255) NULL
);
CREATE TABLE user (
  userid BIGINT NOT NULL PRIMARY KEY,
  nickname VARCHAR(255) NULL,
  email VARCHAR(255) NULL
);
-- The venues' current book and DJ (live database), read by the DJ-library migration.
CREATE TABLE venuestatus (
  venueid BIGINT NOT NULL PRIMARY KEY,
  bookid BIGINT NOT NULL DEFAULT 0,
  djuserid BIGINT NOT NULL DEFAULT 0
);
-- The request slips of the online request service, as the stand-in back end lays them out.
CREATE TABLE slip (
  slipid BIGINT NOT NULL PRIMARY KEY,
  venueid BIGINT NULL,
  userid BIGINT NULL,
  songid BIGINT NULL,
  dt DATETIME NULL,
  filename VARCHAR(255) NULL,
  displayname VARCHAR(255) NULL,
  received INT NOT NULL DEFAULT 0,
  accepted INT NOT NULL DEFAULT 0,
  reason VARCHAR(255) NULL,
  KEY ix_slip_venue (venueid, received)
);
