// The name matcher's training data: labelled name pairs in table train, their network inputs in
// "forpython.csv", the training run that turns them into weight documents and the install of those
// documents; and the maintenance of raw book files around automatic filing.
//
// The feature file holds exactly the inputs the network is fed when it serves (TTrainingData::Inputs, which
// ToNeuralNet writes into the input layer), so that training and serving see the same values.
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>

#include "data/backend/name_pair_features.h"
#include "data/backend/neural_network.h"
#include "data/backend/song_names.h"
#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/process.h"
#include "foundation/process/run_exe.h"
#include "foundation/streams/text_files.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/shared_string_list.h"
#include "foundation/strings/string_clean.h"
#include "songbook/matching/matching_sql.h"
#include "songbook/spiders/crawler.h"
#include "songbook/quandrel.h"

namespace zp {

using matching::I;
using matching::Int;
using matching::S;
using matching::Text;

namespace {

// Both generators below draw their trainid values from this one id sequence.
constexpr Int64 TrainIDKind = 5;
constexpr Int64 TrainBatch = 10000;

// One heading for each of the 38 values of TTrainingData::Inputs, in the same order, then the
// label. A change to the inputs has to be made here too, and in the index tests of
// SavePythonTrainingData.
const char* const CsvHeader =
    "lev,levr,levtok,levrtok,lenratio,invlenratio,s0,ss0,s1,ss1,s2,ss2,s3,ss3,s4,ss4,s5,ss5,s6,ss6,s7,ss7,"
    "ns0,nss0,ns1,nss1,ns2,nss2,ns3,nss3,ns4,nss4,ns5,nss5,ns6,nss6,ns7,nss7,Affirm";

// BuildTrainingData relies on the order by artistid: it finds an artist's songs by walking
// neighbouring rows. A song filed under several texts gives one row for each text.
const UnicodeString FilingListQuery =
    u"select distinct s.artistid,s.songid as songid,s.name as songname,a.name as artistname, f.song as "
    u"fsong,f.artist as fartist from song s join artist a on s.artistid=a.artistid  join filings f on "
    u"s.songid=f.songid where bookid<> 10 and a.verified=1 and s.verified=1 order by s.artistid, s.songid";

// The filing list's cells, read once so that the workers share no cursor.
struct TFiling {
  Int64 ArtistID = 0;
  Int64 SongID = 0;
  // SongName and ArtistName are the catalogue's wording, FSong and FArtist the wording under which
  // the song was filed.
  UnicodeString SongName, ArtistName, FSong, FArtist;
};

// The older generator's list has no artist id (0 then).
std::vector<TFiling> ReadFilings(TSERowSet* rs) {
  std::vector<TFiling> out(static_cast<size_t>(rs->GetRowCount()));
  // Looked up once for the whole list, since the two queries differ only in this column.
  const bool artists = rs->IndexOfField(u"artistid") >= 0;
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    TFiling& f = out[static_cast<size_t>(y)];
    if (artists) f.ArtistID = Int(rs->GetValuesByFieldName(u"artistid", y));
    f.SongID = Int(rs->GetValuesByFieldName(u"songid", y));
    f.SongName = Text(rs->GetValuesByFieldName(u"songname", y));
    f.ArtistName = Text(rs->GetValuesByFieldName(u"artistname", y));
    f.FSong = Text(rs->GetValuesByFieldName(u"fsong", y));
    f.FArtist = Text(rs->GetValuesByFieldName(u"fartist", y));
  }
  return out;
}

// An empty list gives an empty string, which is no valid SQL after "values"; the flush lambdas
// therefore test for an empty batch first.
UnicodeString Joined(const std::vector<UnicodeString>& lines) {
  UnicodeString r;
  for (size_t i = 0; i < lines.size(); ++i) r += (i ? u"," : u"") + lines[i];
  return r;
}

// A single as the shortest decimal text that reads back as the same single.
void AppendGeneral(std::string& out, Single v) {
  // to_chars ignores the locale, so the decimal sign is a point and can't be mistaken for the
  // comma between columns.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A frequency in fixed notation with 8 decimals, or more where 8 would not read back as the same single:
// the shortest fixed text that does, padded with zeros to 8 decimals.
void AppendFixed(std::string& out, Single v) {
  // Fixed notation needs far more room than the shortest form: a single near 1e-38 has dozens of
  // zeros after the point.
  char buf[96];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  out += text;
  // 0.25 has two decimals and becomes 0.25000000; 1 comes out of to_chars without a point, so it
  // gets one and then eight zeros.
  const size_t dot = text.find('.');
  size_t decimals = dot == std::string_view::npos ? 0 : text.size() - dot - 1;
  if (dot == std::string_view::npos) out += '.';
  for (; decimals < 8; ++decimals) out += '0';
}

void AppendInteger(std::string& out, Single v) {
  char buf[32];
  // The cast cuts off any fraction, so this suits only values that are whole already: 3.0 is
  // written as 3.
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
  out.append(buf, r.ptr);
}

// Runs the training command to its end in folder, each line it prints logged; raises when it cannot
// start or ends with a status other than 0.
void RunTrainingCommand(TzpVospaBase& z, const std::vector<UnicodeString>& args,
                        const UnicodeString& folder) {
  // Tested before args[0] is used as the program name.
  if (args.empty()) throw ECritical(u"the setting training_command is empty");
  TProcess process;
  process.Executable = StringToUTF8(args[0]);
  for (size_t i = 1; i < args.size(); ++i) process.Arguments.push_back(StringToUTF8(args[i]));
  process.WorkingDir = StringToUTF8(folder);
  process.UsePipes = true;
  process.Start();
  // Kept across reads, because a read can end in the middle of a multi-byte UTF-8 character.
  TUTF8ChunkDecoder decoder;
  UnicodeString pending;
  // Logs complete lines and keeps the rest for the next call. Reads of "ep" and "och 1\r\nep" log
  // "epoch 1" and leave "ep" in pending.
  auto take = [&](const UnicodeString& text) {
    pending += text;
    for (size_t nl; (nl = pending.find(u'\n')) != UnicodeString::npos;) {
      UnicodeString line = pending.substr(0, nl);
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      z.Log(line);
      pending.erase(0, nl + 1);
    }
  };
  char buffer[8192];
  for (;;) {
    const Int64 n = process.ReadOutput(buffer, sizeof buffer);
    if (n > 0) {
      take(decoder.Decode(buffer, static_cast<size_t>(n)));
      continue;
    }
    // The process may have written more between the empty read and its end, so the pipe is read
    // once more until nothing comes; otherwise the last lines, often the error text, would be
    // lost.
    if (!process.IsRunning()) {
      Int64 m;
      while ((m = process.ReadOutput(buffer, sizeof buffer)) > 0)
        take(decoder.Decode(buffer, static_cast<size_t>(m)));
      break;
    }
    // Waits while the command is running but silent, so that the loop doesn't spin.
    process.WaitForActivity(100);
  }
  // Finish comes before the test of pending, as it can still add text to a last line that had no
  // line end.
  take(decoder.Finish());
  if (!pending.empty()) z.Log(pending);
  const int status = process.WaitForExit();
  // The status is split as a POSIX wait status: an exit code sits in the second byte, so 512 is
  // reported as 2, while a status with a non-zero low byte, such as 9 for a kill signal, is
  // reported as it is.
  if (status != 0)
    throw ECritical(u"the training command " + args[0] + u" ended with status " +
                    IntToStr(static_cast<Int64>(status & 0xFF ? status : status >> 8)));
}

}  // namespace

// ---- the random picks ----

Int64 TzpVospaBase::NextTrainingRandom(Int64 below) {
  // A list with a single filing asks for a number below 0 + 1 - 1 = 0; the answer 0 is still a
  // valid index there.
  if (below <= 0) return 0;
  // When set, this function replaces the generator and is called without the lock.
  // BuildTrainingData calls it from several workers at once, so it must allow that.
  if (TrainingRandom) return TrainingRandom(below);
  static std::mt19937_64 generator{std::random_device{}()};
  // Each draw changes the generator's state, and the workers of BuildTrainingData draw in
  // parallel.
  std::lock_guard<std::mutex> g(FTrainingRandomLock);
  // The distribution includes both its ends, hence below - 1.
  return std::uniform_int_distribution<Int64>(0, below - 1)(generator);
}

// ---- building the pairs ----

void TzpQuandrel::BuildTrainingData() {
  // Replaces the content of train: first pairs of different songs, made by parallel workers, then
  // one affirming pair for each filing, made on this thread. Both kinds go through the same line
  // and write lambdas.
  TDBHolder h = NeedRWH(nrBookBuilding, 20);
  Tkvnxdb* c = h->o();
  // The workers write on the transaction's connection one at a time.
  std::mutex connection;
  // Every write of this method has to go through here, as the batch callback below may run on a
  // worker.
  auto write = [&](const UnicodeString& q) {
    std::lock_guard<std::mutex> g(connection);
    c->WriteQuery(q);
  };
  c->Transact([&] {
    write(u"delete from train");
    std::vector<TFiling> filings;
    IPtr<IHolder<TSERowSet>> list = c->ReadQueryH(FilingListQuery);
    filings = ReadFilings(list->o());
    const Int64 n = static_cast<Int64>(filings.size());
    // The first row of each artist (the list is ordered by artist).
    std::unordered_map<Int64, Int64> firstOfArtist;
    // Running backwards lets the lowest index be stored last and so remain: for artists 7, 7, 9
    // the map ends as 7 to 0 and 9 to 2.
    for (Int64 y = n - 1; y >= 0; --y) firstOfArtist[filings[static_cast<size_t>(y)].ArtistID] = y;

    auto line = [&](const UnicodeString& candidate, const UnicodeString& library, bool affirm,
                    const UnicodeString& songid) {
      // The values are positional and must follow train's column order: the key columns from
      // chKeys, trainid, candidate, library, Affirm, Auto and the song. Auto is 1 for the rows
      // made here and 0 in GenerateTrainingData. songid arrives as finished SQL text, either a
      // number or null.
      const Int64 id = GetNextIDCached(TrainIDKind);
      return u"(" + chKeys(id) + u"," + I(id) + u"," + S(candidate) + u"," + S(library) +
             (affirm ? u",1,1," : u",0,1,") + songid + u")";
    };

    Log(u"build negative data");
    // The first callback turns one filing into lines and adds them to a batch; the second drains a
    // batch into a single insert.
    list->o()->IterateMTAC(
        TrainBatch, TrainBatch,
        [&](Int64 y, TSharedStringList* batch) {
          const TFiling& r = filings[static_cast<size_t>(y)];
          const UnicodeString library = r.ArtistName + u" - " + r.SongName;
          // Pass 1 always runs; passes 2 to 10 each run for the 2000 of 10000 draws above 7999.
          // That makes 1 + 9 * 0.2 = 2.8 random candidates for a filing on average.
          for (int pass = 1; pass <= 10; ++pass) {
            if (pass > 1 && NextTrainingRandom(10000) <= 7999) continue;
            const TFiling& p = filings[static_cast<size_t>(NextTrainingRandom(n - 1))];
            // Candidates join artist and song with a blank, library names with " - ". The
            // affirming pairs below do the same, so that the punctuation doesn't give the label
            // away.
            const UnicodeString candidate = p.FArtist + u" " + p.FSong;
            // Drawing a filing of the same song gives no pair here, since the label would be
            // wrong; on pass 1 the candidate is still used against the artist's other songs.
            if (p.SongID != r.SongID) batch->Add(line(candidate, library, false, u"null"));
            if (pass != 1) continue;
            // Pairs the candidate with the filed names of this artist's other songs. An artist
            // with 50 rows adds up to 50 lines for each of them, about 2500 in all, which is why
            // only pass 1 does this. The test t < n must stand before the index is used.
            for (Int64 t = firstOfArtist.at(r.ArtistID);
                 t < n && filings[static_cast<size_t>(t)].ArtistID == r.ArtistID &&
                 !IsApplicationShuttingDown();
                 ++t) {
              const TFiling& other = filings[static_cast<size_t>(t)];
              // A pair of two filings of one song would be labelled as different songs: left out.
              if (other.SongID == r.SongID || other.SongID == p.SongID) continue;
              batch->Add(line(candidate, other.FArtist + u" - " + other.FSong, false, u"null"));
            }
          }
        },
        [&](TSharedStringList* batch) {
          const IPtr<IHolder<TStringList>> lines = batch->Drain();
          Log(u"write " + Commaize(lines->o()->GetCount()) + u" negative training records");
          std::vector<UnicodeString> v;
          for (NativeInt i = 0; i < lines->o()->GetCount(); ++i) v.push_back(lines->o()->GetStrings(i));
          // The statement is put together before write takes the lock, so other workers wait only
          // for the database.
          write(u"insert into train values " + Joined(v));
        },
        TForXOptions{fxRaiseExceptions});

    Log(u"build affirming data");
    std::vector<UnicodeString> batch;
    auto flush = [&] {
      if (batch.empty()) return;
      Log(u"write " + Commaize(static_cast<Int64>(batch.size())) + u" affirming training records");
      write(u"insert into train values " + Joined(batch));
      batch.clear();
    };
    // 25,000 filings are written as two inserts of 10,000 here and one of 5,000 by the flush after
    // the loop.
    for (const TFiling& r : filings) {
      batch.push_back(
          line(r.FArtist + u" " + r.FSong, r.ArtistName + u" - " + r.SongName, true, I(r.SongID)));
      if (static_cast<Int64>(batch.size()) >= TrainBatch) flush();
    }
    flush();
  });
}

void TzpQuandrel::GenerateTrainingData() {
  // A simpler set than BuildTrainingData makes: one affirming pair and up to ten random negative
  // ones for each filing, without pairs chosen by artist, so its query needs neither artist id nor
  // order. It also empties train first.
  TDBHolder h = NeedRWH(nrBookBuilding, 20);
  Tkvnxdb* c = h->o();
  IPtr<IHolder<TSERowSet>> list = c->ReadQueryH(
      u"select distinct s.songid as songid,s.name as songname,a.name as artistname, f.song as fsong,f.artist "
      u"as fartist from song s join artist a on s.artistid=a.artistid  join filings f on s.songid=f.songid "
      u"where a.verified=1 and s.verified=1");
  const std::vector<TFiling> filings = ReadFilings(list->o());
  const Int64 n = static_cast<Int64>(filings.size());
  // train's own layout: a new trainid, the filed text as the candidate, the catalogue text as the library
  // name, the label, Auto 0, the song of an affirming row.
  auto line = [&](const UnicodeString& catalogue, const UnicodeString& filed, bool affirm, Int64 songid) {
    const Int64 id = GetNextIDCached(TrainIDKind);
    return u"(" + chKeys(id) + u"," + I(id) + u"," + S(filed) + u"," + S(catalogue) +
           (affirm ? u",1,0," + I(songid) : u",0,0,null") + u")";
  };
  c->Transact([&] {
    c->WriteQuery(u"delete from train");
    std::vector<UnicodeString> batch;
    auto flush = [&] {
      // With "insert ignore" a row that meets an existing key is dropped instead of ending the
      // run.
      if (!batch.empty()) c->WriteQuery(u"insert ignore into train values " + Joined(batch));
      batch.clear();
    };
    for (const TFiling& r : filings) {
      batch.push_back(line(r.ArtistName + u" " + r.SongName, r.FArtist + u" " + r.FSong, true, r.SongID));
      if (batch.size() >= 250) flush();
    }
    flush();
    for (const TFiling& r : filings) {
      // A draw that hits the same song is not repeated, so a filing can end up with fewer than ten
      // negative pairs.
      for (int k = 0; k < 10; ++k) {
        const TFiling& p = filings[static_cast<size_t>(NextTrainingRandom(n - 1))];
        if (p.SongID != r.SongID)
          batch.push_back(line(r.ArtistName + u" " + r.SongName, p.FArtist + u" " + p.FSong, false, 0));
      }
      // Tested once for each filing, after up to ten new lines, so a batch holds at most 259 rows.
      if (batch.size() >= 250) flush();
    }
    flush();
  });
}

void TzpQuandrel::GenerateUnstructuredTrainingFiles(const IPtr<IHolder<TSERowSet>>& rows) {
  IPtr<IHolder<TSERowSet>> list = rows;
  if (!list) list = NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(FilingListQuery);
  for (Int64 y = 0; y < list->o()->GetRowCount(); ++y) (void)list->o()->GetValuesByFieldName(u"songid", y);
}

// ---- the feature file ----

UnicodeString TzpVospaBase::TrainingDataFile() {
  // The name is fixed: each export replaces the one before, and TrainAI hands this path to the
  // command even when it exported nothing itself.
  return SongBookWorkFolder() + u"forpython.csv";
}

UnicodeString TzpVospaBase::SavePythonTrainingData(bool sample) {
  // The sample takes the pairs whose trainid is a multiple of 100, so the same table gives the
  // same sample each time.
  const UnicodeString filter = sample ? u" where ((trainid % 100)=0) " : u"";
  IPtr<IHolder<TSERowSet>> train;
  // The two loads don't depend on each other and run side by side; the code after Concur needs
  // both.
  Concur({[&] {
            Log(u"Get Streak Data");
            NeedAnalStreaks();
            Log(u"Got Streak Data");
          },
          [&] {
            Log(u"Get Training Data");
            train = NeedRWH(nrBookBuilding, 20)
                        ->o()
                        ->ReadQueryH(u"select * from train " + filter + u" order  by trainid;");
            Log(u"Got Training Data");
          }});
  Log(u"Exporting");
  const TAnalStreakData streaks = AnalStreaks;
  std::mutex linesLock;
  std::string out = std::string(CsvHeader) + "\n";
  // One pair's lines: every candidate variant against every library variant.
  auto pairLines = [&streaks](const UnicodeString& candidate, const UnicodeString& library, Int64 affirm) {
    const UnicodeString c = AIStringScrub(candidate);
    const UnicodeString l = AIStringScrub(library);
    // Each name counts as scrubbed and, where that differs, also without its parenthesised parts.
    // If only the library name has such a part, the pair gives 1 * 2 = 2 lines; if both have one,
    // 4, all with the same label.
    std::vector<UnicodeString> cv{c}, lv{l};
    if (const UnicodeString p = IgnoreParens(c); p != c) cv.push_back(p);
    if (const UnicodeString p = IgnoreParens(l); p != l) lv.push_back(p);
    std::string lines;
    for (const UnicodeString& a : cv) {
      // Made once for each candidate variant and reused for all library variants. The flag marks
      // the candidate side, so the two names can't be swapped.
      const TPairName first = TPairName::Make(a, true);
      for (const UnicodeString& b : lv) {
        TTrainingData d;
        d.Calc(first, TPairName::Make(b, false));
        const std::array<Single, 38> v = d.Inputs(streaks);
        // The column position decides the notation: 0 (lev) and 6 (s0) are integers, 1 (levr)
        // takes the shortest form and 7 (ss0) fixed notation. From 6 on, run lengths have even
        // positions and their frequencies odd ones.
        for (size_t i = 0; i < v.size(); ++i) {
          // lev, levtok and the run lengths are whole numbers; the rest singles, the run frequencies in
          // fixed notation.
          const bool whole = i == 0 || i == 2 || (i >= 6 && i % 2 == 0);
          if (whole)
            AppendInteger(lines, v[i]);
          else if (i >= 6)
            AppendFixed(lines, v[i]);
          else
            AppendGeneral(lines, v[i]);
          lines += ',';
        }
        lines += std::to_string(affirm);
        lines += '\n';
      }
    }
    return lines;
  };
  // The rows are worked through in blocks as they arrive, so that the read and the features overlap.
  TSERowSet* rs = train->o();
  const Int64 block = sample ? 102400 : 8192;
  const Int64 minBatch = sample ? 102400 : 128;
  // A label above 1 stops the export; no file is written.
  std::atomic<Int64> badAffirm{0};
  for (Int64 done = 0;;) {
    // Returns with fewer rows than asked for once the read has ended. If 20,000 rows arrive just
    // as asked, have is 8192, 16384, 20000 and again 20000, which ends the loop.
    const Int64 have = rs->WaitForRowCount(done + block);
    if (have <= done) break;
    ForX(
        done, have - 1, minBatch,
        [&](Int64 y) {
          const Int64 affirm = Int(rs->GetValuesByFieldName(u"Affirm", y));
          if (affirm > 1) {
            // The exchange succeeds only while badAffirm is 0, so the first bad label found is the
            // one reported. The worker just leaves its row; the exception is raised after the
            // block.
            Int64 none = 0;
            badAffirm.compare_exchange_strong(none, affirm);
            return;
          }
          const std::string lines = pairLines(Text(rs->GetValuesByFieldName(u"Candidate", y)),
                                              Text(rs->GetValuesByFieldName(u"Library", y)), affirm);
          // Only the append is locked, not the costly features. The lines of one pair stay
          // together, but the order of the pairs depends on the workers' timing.
          std::lock_guard<std::mutex> g(linesLock);
          out += lines;
        },
        TForXOptions{fxRaiseExceptions, fxEndInclusive});
    if (badAffirm.load() > 1) throw ECritical(IntToStr(badAffirm.load()));
    done = have;
  }
  const UnicodeString file = TrainingDataFile();
  // The text is written only when complete, so an export that fails earlier leaves the previous
  // file in place.
  WriteFileAtomicUnsynced(file, out);
  return file;
}

// ---- the training run ----

UnicodeString TzpQuandrel::TrainingFolder() {
  return SongBookWorkFolder() + u"training/";
}

std::vector<UnicodeString> TzpQuandrel::TrainingCommand() {
  // A blank setting counts as none and selects the script under DLLPath().
  const UnicodeString setting = Trim(APGet(u"training_command", u""));
  if (!setting.empty()) return SplitCommandLine(setting);
  return {u"/usr/bin/python3", Slash(DLLPath()) + u"training/train_matcher.py"};
}

void TzpQuandrel::TrainAI(bool build, bool exportData) {
  // With both flags false the run trains on the feature file that already exists.
  if (build) {
    Log(u"BuildingTraining Data");
    BuildTrainingData();
  }
  if (exportData) {
    Log(u"Saving Training Data");
    SavePythonTrainingData(true);
  }
  Log(u"Training");
  namespace fs = std::filesystem;
  const UnicodeString folder = TrainingFolder();
  const fs::path work(StringToUTF8(folder));
  fs::create_directories(work);
  // Weight files of an earlier run must never pass for this run's.
  const char* const names[] = {"weights.json", "weights.txt"};
  // remove is no error for a missing file. The check after the run looks only for the files'
  // existence, so old ones have to go before the command starts.
  for (const char* name : names) fs::remove(work / name);
  std::vector<UnicodeString> args = TrainingCommand();
  // The feature file's path is the command's last argument. The command runs in folder and has to
  // leave both weight files there.
  args.push_back(TrainingDataFile());
  RunTrainingCommand(*this, args, folder);

  Log(u"Copy new weights");
  const UnicodeString target = WeightsFolder.empty() ? DLLPath() : WeightsFolder;
  std::vector<std::pair<UnicodeString, UnicodeString>> documents;
  // Both documents are read and checked before either is installed, so a missing or unreadable one
  // leaves the installed weights untouched. The text that was checked is the text installed; the
  // files aren't read again.
  for (const char* name : names) {
    const UnicodeString source = UTF8ToString((work / name).string());
    if (!FileExistsEx(source))
      throw ECritical(u"the training run left no " + UTF8ToString(name) + u" in " + folder);
    const UnicodeString text = LoadFileAsString(source);
    // A document the network cannot be configured from is not installed.
    TNeuralNetwork check;
    try {
      check.ConfigureFromKerasOutput(text);
    } catch (const std::exception& e) {
      throw ECritical(u"the training run's " + UTF8ToString(name) + u" is not a weight document: " +
                      UTF8ToString(e.what()));
    }
    documents.emplace_back(Slash(target) + UTF8ToString(name), text);
  }
  // Both documents are written beside their places first, then both renamed into place.
  std::vector<fs::path> staged;
  try {
    for (const auto& [file, text] : documents) {
      const fs::path tmp(StringToUTF8(file) + ".new");
      SaveTextAtomically(UTF8ToString(tmp.string()), text);
      staged.push_back(tmp);
    }
    // Each ".new" file lies in the same folder as its target, so the rename stays within one file
    // system and replaces the existing document.
    for (size_t i = 0; i < documents.size(); ++i)
      fs::rename(staged[i], fs::path(StringToUTF8(documents[i].first)));
  } catch (const std::exception& e) {
    // The error_code form keeps a failed removal from throwing and hiding the error that is
    // reported below. Files already renamed are simply no longer there.
    std::error_code ignored;
    for (const fs::path& p : staged) fs::remove(p, ignored);
    throw ECritical(u"installing the new weights in " + target + u" failed: " + UTF8ToString(e.what()));
  }
  Log(u"process files");
}

// ---- raw book files around automatic filing ----

void TzpQuandrel::ManualAIMatch(Int64 bookid, Int64 paramfileid, Int64 songid) {
  // Files a raw book file under a song chosen by hand. An unknown book and paramfileid pair, or a
  // row without a file name, changes nothing.
  TDBHolder h = NeedRWH(nrBookBuilding, 20);
  Tkvnxdb* c = h->o();
  IPtr<IHolder<TSERowSet>> rows =
      c->ReadQueryH(u"select bookid,filename,paramfileid from raw_book_file where bookid=" + I(bookid) +
                    u" and paramfileid=" + I(paramfileid));
  if (rows->o()->GetRowCount() == 0) return;
  const UnicodeString filename = Text(rows->o()->GetValuesByFieldName(u"filename", 0));
  if (filename.empty()) return;
  // One import id ties the new raw_book_file row to the filing added at the end.
  const Int64 impid = GetNextIDCached(2);
  c->Transact([&] {
    // Earlier matches of this file name are deleted first; otherwise "insert ignore" could keep an
    // old row and drop the new one.
    c->WriteQuery(u"delete from raw_file_match2 where filename=" + S(filename));
    // The key columns are derived from the name's first UTF-16 unit, 65 for a name that starts
    // with "A"; the test for an empty name above makes that index valid.
    const UnicodeString match = u"insert ignore into raw_file_match2 values (" +
                                chKeys(static_cast<Int64>(filename[0])) + u"," + S(filename) + u"," +
                                I(songid) + u",1.1,0)";
    Log(match);
    c->WriteQuery(match);
    // Deleted and inserted again, so that the row carries the new impid and a fresh time.
    c->WriteQuery(u"delete from raw_book_file where bookid=" + I(bookid) + u" and filename=" + S(filename));
    const UnicodeString file = u"insert ignore into raw_book_file values (" + chKeys(bookid) + u"," +
                               I(bookid) + u"," + S(filename) + u"," + I(impid) + u"," + I(paramfileid) +
                               u",now())";
    Log(file);
    c->WriteQuery(file);
  });
  AddFiling(bookid, songid, impid, u"", filename);
  AddBookSong(bookid, songid);
}

void TzpQuandrel::WipeAIImports(bool all, bool zeroOnly) {
  // Sets impid to -1, the value GetFailedAIFilings selects by. This covers 0 and above, zeroOnly
  // just 0; if both are set, the second update finds nothing left. Rows already at -1 keep their
  // dtf.
  if (all)
    MyMutate(u"update raw_book_file rbf set  dtf=" + matching::Dtf(*this) +
             u",impid = -1 where rbf.impid >=0");
  if (zeroOnly)
    MyMutate(u"update raw_book_file rbf set  dtf=" + matching::Dtf(*this) +
             u",impid = -1 where rbf.impid =0");
}

IPtr<IHolder<TSERowSet>> TzpQuandrel::GetFailedAIFilings() {
  // At most 300 rows for a call, and without an order the server decides which.
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->ReadQueryH(u"select * from raw_book_file where impid=-1 limit 300");
}

}  // namespace zp
