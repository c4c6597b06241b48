-- The station's tables on the live database: venues and their books, song books and their rights, the
-- libraries, a venue's open show and its books, saved and guild shows, access codes, users and their
-- sessions, the catalogue's song and artist, request slips, the live rotation and the raw book files.
-- For the suites that run the station and the rotation on a private MariaDB until the song-book schema
-- upgrade creates them. Table names are lower case; each statement ends a line with ";".
CREATE TABLE venue (
  chdate DATETIME NULL,
  dtf DOUBLE NULL,
  shard BIGINT NULL,
  venueid BIGINT NOT NULL PRIMARY KEY,
  name VARCHAR(255) NULL,
  lat DOUBLE NULL,
  lon DOUBLE NULL,
  KEY ix_venue_name (name)
);
CREATE TABLE venuebook (
  venueid BIGINT NOT NULL,
  bookid BIGINT NOT NULL,
  KEY ix_venuebook (venueid, bookid)
);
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
CREATE TABLE bookrights (
  bookrightsid BIGINT NOT NULL PRIMARY KEY,
  bookid BIGINT NOT NULL,
  userid BIGINT NOT NULL,
  UNIQUE KEY ux_bookrights (bookid, userid),
  KEY ix_bookrights_user (userid)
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
CREATE TABLE venuelibrary (
  venuelibraryid BIGINT NOT NULL PRIMARY KEY,
  venueid BIGINT NOT NULL,
  libraryid BIGINT NOT NULL,
  lastshow DATETIME NULL,
  djuserid BIGINT NULL,
  UNIQUE KEY ux_venuelibrary (venueid, libraryid),
  KEY ix_venuelibrary_show (venueid, lastshow)
);
CREATE TABLE venueshowbook (
  venueid BIGINT NOT NULL,
  bookid BIGINT NOT NULL,
  ownerid BIGINT NOT NULL DEFAULT 0,
  djuserid BIGINT NOT NULL DEFAULT 0,
  openuntil DATETIME NULL,
  PRIMARY KEY (venueid, bookid)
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
-- A venue's open request submission: open while now is before submissionsOpenUntil.
CREATE TABLE venuestatus (
  venueid BIGINT NOT NULL,
  submissionsOpenUntil DATETIME NULL,
  bookid BIGINT NOT NULL DEFAULT 0,
  djuserid BIGINT NOT NULL DEFAULT 0,
  KEY ix_venuestatus_venue (venueid, submissionsOpenUntil)
);
-- A DJ's saved shows; config is the station's show description.
CREATE TABLE myshows (
  showid BIGINT NOT NULL PRIMARY KEY,
  userid BIGINT NOT NULL,
  venueid BIGINT NULL,
  bookid BIGINT NULL,
  config VARCHAR(4000) NULL,
  KEY ix_myshows_user (userid)
);
CREATE TABLE guild (
  guildid BIGINT NOT NULL PRIMARY KEY,
  name VARCHAR(255) NULL,
  status VARCHAR(20) NOT NULL DEFAULT 'active'
);
-- A guild's show, day_of_week 0 (Sunday) to 6.
CREATE TABLE guild_show (
  guildshowid BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  guildid BIGINT NOT NULL,
  venueid BIGINT NOT NULL,
  bookid BIGINT NULL,
  assigned_userid BIGINT NULL,
  show_name VARCHAR(255) NULL,
  day_of_week INT NULL,
  start_time TIME NULL,
  end_time TIME NULL,
  recurring TINYINT NOT NULL DEFAULT 1,
  next_occurrence DATE NULL,
  status VARCHAR(20) NOT NULL DEFAULT 'active',
  KEY ix_guild_show_user (assigned_userid)
);
-- A station's access code: the book and venue it stands for.
CREATE TABLE secret (
  secret VARCHAR(255) NOT NULL PRIMARY KEY,
  bookid BIGINT NULL,
  Venueid BIGINT NULL
);
CREATE TABLE user (
  userid BIGINT NOT NULL PRIMARY KEY,
  email VARCHAR(255) NULL,
  password VARCHAR(255) NULL,
  role INT NULL DEFAULT 0,
  nickname VARCHAR(255) NULL,
  created INT NULL,
  UNIQUE KEY ux_user_email (email)
);
CREATE TABLE session (
  sessionid BIGINT NOT NULL PRIMARY KEY,
  userid BIGINT NULL,
  lastseen DATETIME NULL,
  expired TINYINT(1) NULL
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
-- A request slip of a venue; displayname is the name the singer gave.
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
-- One row per karaoke file of a book; impid -1 waits for song matching, 0 found no song.
CREATE TABLE raw_book_file (
  chdate DATETIME NULL,
  dtf DOUBLE NULL,
  shard BIGINT NULL,
  bookid BIGINT NOT NULL,
  filename VARCHAR(255) NOT NULL,
  impid BIGINT NOT NULL DEFAULT -1,
  paramfileid BIGINT NOT NULL DEFAULT 0,
  DateAdded DATETIME NULL,
  PRIMARY KEY (bookid, paramfileid, filename)
);
CREATE TABLE raw_book (
  bookid BIGINT NOT NULL,
  rawbookid BIGINT NOT NULL,
  KEY ix_raw_book (bookid)
);
CREATE TABLE booksong (
  chdate DATETIME NULL,
  dtf DOUBLE NULL,
  shard BIGINT NULL,
  bookid BIGINT NOT NULL,
  songid BIGINT NOT NULL,
  discovered DATETIME NULL,
  human INT NULL DEFAULT 0,
  PRIMARY KEY (bookid, songid)
);
CREATE TABLE filings (
  chdate DATETIME NULL,
  dtf DOUBLE NULL,
  shard BIGINT NULL,
  bookid BIGINT NOT NULL,
  songid BIGINT NOT NULL,
  filename VARCHAR(255) NOT NULL DEFAULT '',
  impid BIGINT NULL,
  UNIQUE KEY ux_filings (bookid, songid, filename)
);
