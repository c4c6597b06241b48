// The column-store song search: its statements as text and the three operations of TzpVospaBase that
// run them. Every statement runs on a pooled column-store connection of its own (book building, node 0);
// texts enter as column-store literals (gvsCH), numbers and stamps as gvs renders them.
#include "songbook/ch_search.h"

#include <chrono>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/small_types.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/string_list_routines.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

const UnicodeString kIdx = u"roke.search_idx";
const UnicodeString kDf = u"roke.search_df";

UnicodeString V(double v) {
  return gvs(Variant(v));
}

UnicodeString F(double v) {
  return FloatToStr(v);
}

// The stem of each token; the column store's stemmer takes the language first.
UnicodeString Stems(const UnicodeString& tokens) {
  return u"arrayMap(t -> stem('en', t), " + tokens + u")";
}

UnicodeString InsertHead() {
  return u"INSERT INTO " + kIdx +
         u" (dtf, shard, etype, eid, songid, artistid, display, norm, toks, stems, folds, pop, verified, "
         u"averified) SELECT ";
}

const UnicodeString kNoParallelInsert = u" SETTINGS parallel_distributed_insert_select=0";

UnicodeString DeleteOlder(const UnicodeString& table, TDateTime stamp) {
  return u"ALTER TABLE " + table + u" ON CLUSTER sar DELETE WHERE dtf < " + V(stamp - 0.0001) +
         u" OR dtf > " + V(100000.0);
}

UnicodeString Bool(bool b) {
  return b ? u"TRUE" : u"FALSE";
}

}  // namespace

UnicodeString SqlToks(const UnicodeString& expression) {
  return u"arrayFilter(x -> x != '', splitByChar(' ', replaceRegexpAll(lower(" + expression +
         u"), '[^a-z0-9 ]', ' ')))";
}

UnicodeString SqlFold(const UnicodeString& expression) {
  static const char16_t* const rules[][2] = {{u"ph", u"f"}, {u"ck", u"c"}, {u"[kq]", u"c"}, {u"z", u"s"},
                                             {u"y", u"i"},  {u"ll", u"l"}, {u"tt", u"t"},   {u"nn", u"n"},
                                             {u"ss", u"s"}, {u"mm", u"m"}, {u"dd", u"d"},   {u"rr", u"r"},
                                             {u"bb", u"b"}, {u"cc", u"c"}};
  UnicodeString s = u"lower(" + expression + u")";
  for (const auto& r : rules)
    s = u"replaceRegexpAll(" + s + u",'" + UnicodeString(r[0]) + u"','" + UnicodeString(r[1]) + u"')";
  return s;
}

std::vector<UnicodeString> CHSearchDDL() {
  return {
      u"CREATE TABLE IF NOT EXISTS roke.search_idx_n ON CLUSTER sar (dtf Float64, shard UInt64, etype UInt8, "
      u"eid Int64, songid Int64, artistid Int64, display String, norm String, toks Array(String), "
      u"stems Array(String), folds Array(String), "
      u"keys Array(String) DEFAULT arrayDistinct(arrayConcat(toks, stems, folds)), "
      u"pfx Array(String) DEFAULT arrayDistinct(arrayFlatten(arrayMap(t -> arrayMap(k -> substring(t, 1, k), "
      u"range(3, least(8, length(t)) + 1)), toks))), "
      u"pop UInt32, verified Int64, averified UInt8, "
      u"INDEX ix_keys keys TYPE tokenbf_v1(65536,4,0) GRANULARITY 1, "
      u"INDEX ix_pfx pfx TYPE tokenbf_v1(131072,4,0) GRANULARITY 1) "
      u"ENGINE = ReplicatedReplacingMergeTree('/clickhouse/sar/tables/{shard}/search_idx_n2', '{replica}', "
      u"dtf) "
      u"ORDER BY (etype, eid) SETTINGS index_granularity = 8192",
      u"CREATE TABLE IF NOT EXISTS roke.search_idx ON CLUSTER sar AS roke.search_idx_n "
      u"ENGINE = Distributed(sar, roke, search_idx_n, cityHash64(etype, eid))",
      u"CREATE TABLE IF NOT EXISTS roke.search_df_n ON CLUSTER sar (dtf Float64, tok String, df UInt32, "
      u"nrm Float32) "
      u"ENGINE = ReplicatedReplacingMergeTree('/clickhouse/sar/tables/{shard}/search_df_n2', '{replica}', "
      u"dtf) "
      u"ORDER BY tok",
      u"CREATE TABLE IF NOT EXISTS roke.search_df ON CLUSTER sar AS roke.search_df_n "
      u"ENGINE = Distributed(sar, roke, search_df_n, cityHash64(tok))",
  };
}

std::vector<UnicodeString> CHSearchResetSQL() {
  return {
      u"DROP DICTIONARY IF EXISTS roke.search_df_dict ON CLUSTER sar",
      u"DROP TABLE IF EXISTS roke.search_idx ON CLUSTER sar SYNC",
      u"DROP TABLE IF EXISTS roke.search_df ON CLUSTER sar SYNC",
      u"DROP TABLE IF EXISTS roke.search_idx_n ON CLUSTER sar SYNC",
      u"DROP TABLE IF EXISTS roke.search_df_n ON CLUSTER sar SYNC",
  };
}

std::vector<UnicodeString> CHSearchRefreshSQL(TDateTime stamp) {
  const UnicodeString S = V(stamp);
  const UnicodeString T = SqlToks(u"concat(ar.name, ' ', s.name)");
  const UnicodeString A = SqlToks(u"a.name");
  const UnicodeString Fo = SqlFold(u"t");
  return {
      u"ALTER TABLE roke.search_idx_n ON CLUSTER sar ADD COLUMN IF NOT EXISTS averified UInt8",
      InsertHead() + S + u", 1, 1, s.songid, s.songid, " + u"s.artistid, s.name, arrayStringConcat(" + T +
          u",' '), " + T + u", " + Stems(T) + u", arrayMap(t -> " + Fo + u", " + T + u"), " +
          u"toUInt32(ifNull(p.c,0)), s.verified, toUInt8(ar.verified != 0) " +
          u"FROM roke.song AS s GLOBAL LEFT JOIN " +
          u"(SELECT songid, count() AS c FROM roke.booksong GROUP BY songid) AS p ON s.songid = p.songid " +
          u"GLOBAL LEFT JOIN (SELECT artistid, name, verified FROM roke.artist) AS ar " +
          u"ON s.artistid = ar.artistid" + kNoParallelInsert,
      InsertHead() + S + u", 1, 2, a.artistid, 0, " + u"a.artistid, a.name, arrayStringConcat(" + A +
          u",' '), " + A + u", " + Stems(A) + u", arrayMap(t -> " + Fo + u", " + A + u"), " +
          u"toUInt32(ifNull(p.c,0)), a.verified, toUInt8(a.verified != 0) " +
          u"FROM roke.artist AS a GLOBAL LEFT JOIN " +
          u"(SELECT s.artistid AS artistid, count() AS c FROM roke.booksong bs GLOBAL INNER JOIN " +
          u"roke.song s ON bs.songid=s.songid GROUP BY s.artistid) AS p ON a.artistid = p.artistid" +
          kNoParallelInsert,
      u"SYSTEM FLUSH DISTRIBUTED " + kIdx,
      DeleteOlder(u"roke.search_idx_n", stamp),
      u"INSERT INTO " + kDf + u" (dtf, tok, df, nrm) SELECT " + S + u", tok, toUInt32(c) AS df, " +
          u"toFloat32(log((n+1.)/(c+1.))/log(n+1.)) AS nrm FROM (" +
          u"SELECT arrayJoin(arrayConcat(toks,stems,folds)) AS tok, count() AS c, " +
          u"(SELECT count() FROM " + kIdx + u" FINAL) AS n FROM " + kIdx + u" FINAL " + u"GROUP BY tok)" +
          kNoParallelInsert,
      u"SYSTEM FLUSH DISTRIBUTED " + kDf,
      DeleteOlder(u"roke.search_df_n", stamp),
      u"OPTIMIZE TABLE roke.search_idx_n ON CLUSTER sar FINAL",
      u"OPTIMIZE TABLE roke.search_df_n ON CLUSTER sar FINAL",
  };
}

UnicodeString CHSearchCountSQL() {
  return u"SELECT count() AS c FROM " + kIdx;
}

UnicodeString BuildCHSearchSQL(const UnicodeString& query, bool onlyArtists, Int64 limit,
                               const std::vector<Int64>& bookIDs) {
  if (limit < 1) limit = 1;
  const UnicodeString Q = gvsCH(Variant(LowerCase(Trim(query))));
  const UnicodeString Fo = SqlFold(u"t");
  // The grade of entity token j against query token i: the first rule that applies.
  const UnicodeString grade =
      u"multiIf(toks[j] = '', 0.0, toks[j] = qt[i], 1.00, stems[j] = qs[i], 0.97, "
      u"length(qt[i]) >= 3 AND startsWith(toks[j], qt[i]), 0.93, folds[j] = qf[i], 0.90, "
      u"length(qt[i]) >= 4 AND damerauLevenshteinDistance(toks[j], qt[i]) <= 1, 0.85, "
      u"length(qt[i]) >= 4 AND jaroWinklerSimilarity(toks[j], qt[i]) BETWEEN 0.90 AND 1.0, 0.78, "
      u"length(qt[i]) >= 5 AND damerauLevenshteinDistance(toks[j], qt[i]) <= 2 AND "
      u"jaroWinklerSimilarity(toks[j], qt[i]) BETWEEN 0.74 AND 1.0, 0.62, 0.0)";
  UnicodeString s = u"WITH " + Q + u" AS Q, " + SqlToks(u"Q") + u" AS qt, " +
                    u"arrayMap(t -> stem('en', t), qt) AS qs, " + u"arrayMap(t -> " + Fo + u", qt) AS qf, " +
                    u"(SELECT (groupArray(tok), groupArray(nrm)) FROM " + kDf + u" FINAL " +
                    u"WHERE tok IN qt) AS dfp, dfp.1 AS dft, dfp.2 AS dfn, ";
  s += u"arrayMap(t -> if(has(dft, t), dfn[indexOf(dft, t)], toFloat32(least(0.85, 0.25 + 0.06*length(t)))), "
       u"qt) "
       u"AS qw, ";
  s += u"arrayMap(i -> arrayMax(arrayConcat([0.0], arrayMap(j -> " + grade +
       u", arrayEnumerate(toks)))), arrayEnumerate(qt)) AS sims, ";
  s += u"arraySum(arrayMap((s,w) -> s*w, sims, qw)) / arraySum(qw) AS tokscore, ";
  s += u"multiIf(norm = Q, 1.00, startsWith(norm, Q), 0.98, position(norm, Q) > 0, 0.96, 0.0) AS phrase, ";
  s += u"greatest(phrase, tokscore) AS score, ";
  s += u"score + " + F(0.15) + u" * log1p(pop)/log1p(" + F(5000) + u")" + u" + if(averified > 0, " + F(0.05) +
       u", 0.0) AS final ";
  s += u"SELECT etype, eid, songid, artistid, pop, score, final, display " + UnicodeString(u"FROM ") + kIdx +
       u" FINAL " + u"PREWHERE hasAny(keys, arrayConcat(qt, qs, qf)) OR hasAny(pfx, qt) " +
       u"WHERE length(qt) > 0";
  if (onlyArtists) s += u" AND etype = 2";
  if (!bookIDs.empty()) {
    UnicodeString ids;
    for (Int64 id : bookIDs) ids += (ids.empty() ? u"" : u",") + IntToStr(id);
    s += u" AND (etype = 2 OR songid GLOBAL IN (SELECT songid FROM roke.booksong WHERE bookid IN (" + ids +
         u")))";
  }
  s += u" AND greatest(phrase, tokscore) >= " + F(0.6) + u" " + u"ORDER BY final DESC, eid " + u"LIMIT " +
       IntToStr(limit);
  return s;
}

// ---- the operations ----

Int64 TzpVospaBase::CHSearchIndexCount() {
  try {
    return NeedCHH(nrBookBuilding, 0)->o()->FunctionQuery(CHSearchCountSQL(), Int64(0));
  } catch (const std::exception& e) {
    Log(u"CHSearchIndexCount: FAILED: " + ExceptionMessage(e));
    return -1;
  }
}

bool TzpVospaBase::CHSearchRefresh(bool full) {
  const auto started = std::chrono::steady_clock::now();
  bool ok = true;
  const TDateTime stamp = LocalNow();
  const Int64 before = CHSearchIndexCount();
  const auto run = [this](const UnicodeString& statement) {
    NeedCHH(nrBookBuilding, 0)->o()->WriteQuery(statement);
  };
  if (full) {
    const auto reset = CHSearchResetSQL();
    for (size_t i = 0; i < reset.size(); ++i) try {
        run(reset[i]);
      } catch (const std::exception& e) {
        Log(u"CHSearchRefresh: truncate " + IntToStr(static_cast<Int64>(i)) + u" (ignored): " +
            ExceptionMessage(e));
      }
  }
  if (full || before < 1) {
    Log(u"CHSearchRefresh: ensuring schema (count=" + IntToStr(before) + u", full=" + Bool(full) + u")");
    const auto ddl = CHSearchDDL();
    for (size_t i = 0; i < ddl.size(); ++i) try {
        run(ddl[i]);
      } catch (const std::exception& e) {
        ok = false;
        Log(u"CHSearchRefresh: DDL " + IntToStr(static_cast<Int64>(i)) + u" FAILED: " + ExceptionMessage(e));
      }
  }
  const auto refresh = CHSearchRefreshSQL(stamp);
  for (size_t i = 0; i < refresh.size(); ++i) try {
      run(refresh[i]);
    } catch (const std::exception& e) {
      ok = false;
      Log(u"CHSearchRefresh: statement " + IntToStr(static_cast<Int64>(i)) + u" FAILED: " +
          ExceptionMessage(e));
    }
  const Int64 after = CHSearchIndexCount();
  const Int64 ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count();
  Log(u"CHSearchRefresh: full=" + Bool(full) + u", ok=" + Bool(ok) + u", before=" + IntToStr(before) +
      u", after=" + IntToStr(after) + u", " + IntToStr(ms) + u" ms");
  return ok;
}

void TzpVospaBase::CHTokenSearch(TKSearchResults& results, const UnicodeString& text, bool onlyArtists,
                                 const std::vector<Int64>& bookIDs) {
  results = TKSearchResults();
  const UnicodeString trimmed = Trim(text);
  if (trimmed.empty()) {
    results.Finish();
    return;
  }
  IPtr<IHolder<TSERowSet>> rows =
      NeedCHH(nrBookBuilding, 0)
          ->o()
          ->ReadQueryH(BuildCHSearchSQL(trimmed, onlyArtists, CHSearchLimit, bookIDs));
  TSERowSet* rs = rows ? rows->o() : nullptr;
  if (!rs) {
    Log(u"CHTokenSearch: nil rowset for \"" + trimmed + u"\" -- returning empty");
    results.Finish();
    return;
  }
  // One list of the query's words, shared by every result.
  TStringList* list = nullptr;
  IPtr<IHolder<TStringList>> words = NewStringListH(list);
  list->SetCaseSensitive(false);
  const UnicodeString lower = LowerCase(trimmed);
  for (size_t at = 0; at <= lower.size();) {
    size_t end = lower.find(u' ', at);
    if (end == UnicodeString::npos) end = lower.size();
    if (end > at) list->Add(lower.substr(at, end - at));
    at = end + 1;
  }
  const Int64 n = rs->GetRowCount();
  const auto cell = [rs](UnicodeStringView name, Int64 y) {
    return Null20(rs->GetValuesByFieldName(name, y));
  };
  results.Results.clear();
  results.Results.reserve(static_cast<size_t>(n));
  for (Int64 y = 0; y < n; ++y) {
    TKSearchResult r;
    r.Kind = cell(u"etype", y).AsInt64() == 2 ? u'a' : u's';
    r.SongID = cell(u"songid", y).AsInt64();
    r.ArtistID = cell(u"artistid", y).AsInt64();
    r.Score = cell(u"final", y).AsDouble();
    r.Hits = cell(u"pop", y).AsInt64();
    r.Tokens = words;
    results.Results.push_back(std::move(r));
  }
  results.Count = static_cast<NativeInt>(n);
  results.Finish();
  results.Reindex();
}

}  // namespace zp
