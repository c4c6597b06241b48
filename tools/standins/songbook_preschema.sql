-- The song-book tables that no schema version creates, made by the stand-in's fresh-install path
-- (zelto-standin --fresh-install) right after a new master database is initialised. MySQL tables of
-- the book-building master only.

-- Correction rules, in the column order the rule insert fills them.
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
  rando DOUBLE,
  INDEX idxArtist (artistid, cid)
) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
