// A whole snapshot run against the parse of the same files: for each corpus
// laid out by scripts/bench-corpus, the parse of its language's benchmark
// (`tarvo_LANG_bench --measure parse`, the files that language's extractor
// parses, with its grammars, on all cores), a cold `tarvo --generate` and a
// warm one (nothing changed) take turns round by round, so that the ratios
// of one round are measured under the same load; and a cluster of two
// corpora (or more) whose whole process is set against the sum of its
// stages.
//
//   tarvo_snapshot_bench --tarvo BIN [--before BIN] [--repeat N] [--log DIR]
//                        [--cluster DIR,DIR[,DIR...]] [CORPUS...]
//
// A corpus is a directory bench/corpus-NAME: ts-packages and ts-app are
// parsed by tarvo_ts_bench, cpp-app by tarvo_cpp_bench, every other NAME by
// tarvo_NAME_bench, looked for beside this program. Each figure is the
// median of the rounds; each ratio is the median of the rounds' own ratios.
// Per run it reads the run's log from standard error as it comes: the
// engine's stage timings, and when the snapshot was generated, so that what
// the run spends after it (the artifacts, the receipts, the history
// revision, the summary, the exit) is its tail; what it spends after the
// last extractor's facts (linking, explaining, writing, the history) is
// "after extraction". --log DIR keeps each run's
// log there, every line with the second it was read at. --before BIN sets
// an earlier build against BIN: in every round it runs first on each corpus
// after the same parse, and the report adds the medians of the rounds' own
// ratios of the two.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/child_run.h"

namespace {

using tarvo::bench::ChildRun;
using tarvo::bench::RunChild;
namespace fs = std::filesystem;

// Seconds of a duration as the run's log writes it ("0s", "850ms",
// "1.25s", "1m2.5s", "12.5µs").
double SpanSeconds(std::string_view t) {
  double total = 0;
  while (!t.empty()) {
    size_t n = 0;
    while (n < t.size() && ((t[n] >= '0' && t[n] <= '9') || t[n] == '.')) ++n;
    const double v = std::atof(std::string(t.substr(0, n)).c_str());
    t.remove_prefix(n);
    size_t u = 0;
    while (u < t.size() && !((t[u] >= '0' && t[u] <= '9') || t[u] == '.')) ++u;
    const std::string_view unit = t.substr(0, u);
    t.remove_prefix(u);
    if (unit == "h") total += v * 3600;
    else if (unit == "m") total += v * 60;
    else if (unit == "s") total += v;
    else if (unit == "ms") total += v / 1e3;
    else if (unit == "µs" || unit == "us") total += v / 1e6;
    else if (unit == "ns") total += v / 1e9;
  }
  return total;
}

// What one generate run's log says.
struct RunLog {
  double generated_at = -1;  // seconds into the run: "snapshot generated"
  double summary_at = -1;    // the summary's first line
  double extracted_at = -1;  // the last "extracted N facts" line
  double stages = 0;         // the sum of every "timings:" line's stages
  std::map<std::string, double> stage;  // each stage, summed over the lines
};

RunLog ReadLog(const ChildRun& run) {
  RunLog log;
  for (const tarvo::bench::TimedLine& line : run.err) {
    const std::string_view text = line.text;
    if (text.find("[engine] snapshot generated in ") != std::string_view::npos) log.generated_at = line.at;
    if (text == "Snapshot complete:" && log.summary_at < 0) log.summary_at = line.at;
    if (text.find("[engine] extracted ") != std::string_view::npos) log.extracted_at = line.at;
    const size_t t = text.find("[engine] timings: ");
    if (t == std::string_view::npos) continue;
    std::string_view rest = text.substr(t + 18);
    while (!rest.empty()) {
      const size_t sp = rest.find(' ');
      const std::string_view item = rest.substr(0, sp);
      rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
      const size_t eq = item.find('=');
      if (eq == std::string_view::npos) continue;
      const double s = SpanSeconds(item.substr(eq + 1));
      log.stage[std::string(item.substr(0, eq))] += s;
      log.stages += s;
    }
  }
  return log;
}

void KeepLog(const std::string& dir, const std::string& name, const ChildRun& run) {
  if (dir.empty()) return;
  std::ofstream out(fs::path(dir) / (name + ".log"));
  char at[32];
  for (const tarvo::bench::TimedLine& line : run.err) {
    std::snprintf(at, sizeof at, "%8.3f ", line.at);
    out << at << line.text << '\n';
  }
  std::snprintf(at, sizeof at, "%8.3f ", run.wall);
  out << at << "(exit)\n";
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const char* Met(bool met) { return met ? "met" : "NOT met"; }

bool ExitedZero(const ChildRun& run) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }

// The rounds of one corpus.
struct CorpusFigures {
  std::string name, root, parser;
  std::vector<double> parse, cold, warm, cold_ratio, warm_ratio, tail_share, warm_tail_share;
  std::vector<double> cold_after, warm_after;  // seconds after extraction
  std::vector<double> cold_peak, warm_peak, parse_peak;
  std::map<std::string, std::vector<double>> cold_stage, warm_stage;
  int failures = 0;
};

std::string CorpusName(const std::string& root) {
  std::string name = fs::path(root).filename().string();
  if (name.rfind("corpus-", 0) == 0) name = name.substr(7);
  return name;
}

std::string ParserOf(const std::string& name) {
  if (name == "ts-packages" || name == "ts-app") return "ts";
  if (name == "cpp-app") return "cpp";
  return name;
}

void AddRun(const ChildRun& run, double parse, std::vector<double>& wall, std::vector<double>& ratio,
            std::vector<double>& tail, std::vector<double>& peak, std::vector<double>& after,
            std::map<std::string, std::vector<double>>& stages) {
  const RunLog log = ReadLog(run);
  wall.push_back(run.wall);
  after.push_back(log.extracted_at >= 0 ? run.wall - log.extracted_at : 0);
  ratio.push_back(parse > 0 ? run.wall / parse : 0);
  if (log.generated_at >= 0) tail.push_back((run.wall - log.generated_at) / run.wall);
  peak.push_back(static_cast<double>(run.max_rss_kib) / 1024);
  for (const auto& [name, s] : log.stage) stages[name].push_back(s);
  if (log.summary_at >= 0) stages["(to summary)"].push_back(log.summary_at);
  if (log.generated_at >= 0) stages["(to generated)"].push_back(log.generated_at);
}

void PrintStages(const char* label, const std::map<std::string, std::vector<double>>& stages) {
  std::printf("  %s stages (median s):", label);
  for (const char* name : {"walk", "hash", "extract", "link", "graph", "explain", "render"}) {
    if (auto it = stages.find(name); it != stages.end()) std::printf(" %s %.3f", name, Median(it->second));
  }
  if (auto it = stages.find("(to generated)"); it != stages.end()) {
    std::printf("; generated at %.3f", Median(it->second));
  }
  if (auto it = stages.find("(to summary)"); it != stages.end()) std::printf(", summary at %.3f", Median(it->second));
  std::printf("\n");
}

void Report(const CorpusFigures& f, const std::string& label) {
  // The C and C++ corpora are held to four parses, every other to three.
  const double cold_goal = f.parser == "cpp" ? 4.0 : 3.0;
  std::printf("%s%s (parse by tarvo_%s_bench, %zu rounds%s)\n", f.name.c_str(), label.c_str(), f.parser.c_str(),
              f.parse.size(), f.failures ? ", SOME RUNS FAILED" : "");
  std::printf("  parse %.3f s, peak %.0f MiB\n", Median(f.parse), Median(f.parse_peak));
  std::printf(
      "  cold  %.3f s, peak %.0f MiB: %.2fx parse (within %.0fx: %s); tail %.1f%% (within 10%%: %s); %.3f s after "
      "extraction\n",
      Median(f.cold), Median(f.cold_peak), Median(f.cold_ratio), cold_goal, Met(Median(f.cold_ratio) <= cold_goal),
      100 * Median(f.tail_share), Met(Median(f.tail_share) <= 0.10), Median(f.cold_after));
  std::printf("  warm  %.3f s, peak %.0f MiB: %.2fx parse (within 1.5x: %s); tail %.1f%%; %.3f s after extraction\n",
              Median(f.warm), Median(f.warm_peak), Median(f.warm_ratio), Met(Median(f.warm_ratio) <= 1.5),
              100 * Median(f.warm_tail_share), Median(f.warm_after));
  PrintStages("cold", f.cold_stage);
  PrintStages("warm", f.warm_stage);
}

// The medians of the rounds' own ratios of two programs' figures.
double PairedRatio(const std::vector<double>& now, const std::vector<double>& before) {
  std::vector<double> r;
  for (size_t i = 0; i < now.size() && i < before.size(); ++i) {
    if (before[i] > 0) r.push_back(now[i] / before[i]);
  }
  return Median(r);
}

// One cluster's rounds.
struct ClusterFigures {
  std::vector<double> wall, stages, ratio, tail, peak, after;
  std::map<std::string, std::vector<double>> stage;
  int failures = 0;
};

// A program measured: the one given by --tarvo, or the one it is set
// against (--before), which takes its turn first in every round.
struct Program {
  std::string label, bin;
  std::vector<CorpusFigures> corpora;
  ClusterFigures cluster;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> corpora;
  std::string tarvo, before, log_dir, cluster;
  int repeat = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--tarvo" || a == "--before" || a == "--repeat" || a == "--log" || a == "--cluster") &&
        i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--tarvo") tarvo = fs::absolute(v).string();
      if (a == "--before") before = fs::absolute(v).string();
      if (a == "--repeat") repeat = std::max(1, std::atoi(v.c_str()));
      if (a == "--log") log_dir = fs::absolute(v).string();
      if (a == "--cluster") cluster = v;
    } else {
      corpora.push_back(fs::absolute(a).lexically_normal().string());
    }
  }
  if (tarvo.empty() || (corpora.empty() && cluster.empty())) {
    std::fprintf(stderr,
                 "usage: tarvo_snapshot_bench --tarvo BIN [--before BIN] [--repeat N] [--log DIR] "
                 "[--cluster DIR,DIR[,DIR...]] [CORPUS...]\n");
    return 2;
  }
  if (!log_dir.empty()) fs::create_directories(log_dir);
  const fs::path bench_dir = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string home = fs::temp_directory_path() / ("tarvo-snapshot-bench-" + std::to_string(::getpid()));
  const std::vector<std::string> env = {"HOME=" + home, "TARVO_NO_UPDATE_CHECK=1"};
  std::printf("%d rounds, %ld cores, load average at start: ", repeat, ::sysconf(_SC_NPROCESSORS_ONLN));
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) == 3) std::printf("%.1f %.1f %.1f", load[0], load[1], load[2]);
  std::printf("\n");

  std::vector<Program> programs;
  if (!before.empty()) programs.push_back({"before", before, {}, {}});
  programs.push_back({before.empty() ? "" : "now", tarvo, {}, {}});
  for (Program& p : programs) {
    for (const std::string& root : corpora) {
      CorpusFigures f;
      f.root = root;
      f.name = CorpusName(root);
      f.parser = ParserOf(f.name);
      p.corpora.push_back(std::move(f));
    }
  }
  // The cluster: the corpora given in one configuration file, linked
  // together.
  std::vector<std::string> members;
  std::string cluster_file;
  if (!cluster.empty()) {
    for (size_t at = 0; at <= cluster.size();) {
      const size_t comma = std::min(cluster.find(',', at), cluster.size());
      members.push_back(fs::absolute(cluster.substr(at, comma - at)).lexically_normal().string());
      at = comma + 1;
    }
    cluster_file = home + "-cluster/cluster.yaml";
    fs::create_directories(fs::path(cluster_file).parent_path());
    std::ofstream file(cluster_file);
    file << "repos:\n";
    for (const std::string& m : members) file << "  - " << m << "\n";
  }
  auto fresh_home = [&] {
    fs::remove_all(home);
    fs::create_directories(home);
  };

  for (int round = 0; round < repeat; ++round) {
    for (size_t c = 0; c < corpora.size(); ++c) {
      const CorpusFigures& first = programs[0].corpora[c];
      const std::string parser = (bench_dir / ("tarvo_" + first.parser + "_bench")).string();
      const ChildRun parse = RunChild({parser, "--measure", "parse", first.root});
      const double parse_s = std::atof(parse.out.c_str());
      for (Program& p : programs) {
        CorpusFigures& f = p.corpora[c];
        f.parse.push_back(parse_s);
        f.parse_peak.push_back(static_cast<double>(parse.max_rss_kib) / 1024);
        // Cold: no output directory (extractor cache, previous snapshot) and
        // a scratch HOME; warm: both kept from the cold run just before.
        fs::remove_all(f.root + "/.tarvo");
        fresh_home();
        const std::vector<std::string> generate = {p.bin, "--generate", f.root};
        const ChildRun cold = RunChild(generate, env, "", true);
        const ChildRun warm = RunChild(generate, env, "", true);
        f.failures += !ExitedZero(cold) + !ExitedZero(warm) + !ExitedZero(parse);
        const std::string tag = f.name + "-" + std::to_string(round + 1) + (p.label.empty() ? "" : "-" + p.label);
        KeepLog(log_dir, tag + "-cold", cold);
        KeepLog(log_dir, tag + "-warm", warm);
        AddRun(cold, parse_s, f.cold, f.cold_ratio, f.tail_share, f.cold_peak, f.cold_after, f.cold_stage);
        AddRun(warm, parse_s, f.warm, f.warm_ratio, f.warm_tail_share, f.warm_peak, f.warm_after, f.warm_stage);
        std::printf("round %d %s%s: parse %.3f s, cold %.3f s (%.2fx), warm %.3f s (%.2fx)\n", round + 1,
                    f.name.c_str(), p.label.empty() ? "" : (" " + p.label).c_str(), parse_s, cold.wall,
                    f.cold_ratio.back(), warm.wall, f.warm_ratio.back());
        std::fflush(stdout);
      }
    }
    if (members.empty()) continue;
    for (Program& p : programs) {
      for (const std::string& m : members) fs::remove_all(m + "/.tarvo");
      fresh_home();
      const ChildRun run = RunChild({p.bin, "--generate", cluster_file}, env, "", true);
      KeepLog(log_dir, "cluster-" + std::to_string(round + 1) + (p.label.empty() ? "" : "-" + p.label), run);
      const RunLog log = ReadLog(run);
      ClusterFigures& k = p.cluster;
      k.failures += !ExitedZero(run);
      k.wall.push_back(run.wall);
      k.stages.push_back(log.stages);
      k.ratio.push_back(log.stages > 0 ? run.wall / log.stages : 0);
      k.peak.push_back(static_cast<double>(run.max_rss_kib) / 1024);
      k.after.push_back(log.extracted_at >= 0 ? run.wall - log.extracted_at : 0);
      if (log.generated_at >= 0) k.tail.push_back((run.wall - log.generated_at) / run.wall);
      for (const auto& [name, s] : log.stage) k.stage[name].push_back(s);
      if (log.generated_at >= 0) k.stage["(to generated)"].push_back(log.generated_at);
      if (log.summary_at >= 0) k.stage["(to summary)"].push_back(log.summary_at);
      std::printf("round %d cluster%s: %.3f s, stages %.3f s (%.2fx)%s\n", round + 1,
                  p.label.empty() ? "" : (" " + p.label).c_str(), run.wall, log.stages, k.ratio.back(),
                  ExitedZero(run) ? "" : ", FAILED");
      std::fflush(stdout);
    }
  }
  fs::remove_all(home);
  if (!cluster_file.empty()) fs::remove_all(fs::path(cluster_file).parent_path());

  std::printf("\n");
  for (size_t c = 0; c < corpora.size(); ++c) {
    for (const Program& p : programs) Report(p.corpora[c], p.label.empty() ? "" : ", " + p.label);
    if (programs.size() == 2) {
      const CorpusFigures& b = programs[0].corpora[c];
      const CorpusFigures& n = programs[1].corpora[c];
      std::printf(
          "  now/before, median of the rounds: cold %.2f, warm %.2f, cold peak %.2f, warm peak %.2f, after "
          "extraction cold %.2f, warm %.2f\n",
          PairedRatio(n.cold, b.cold), PairedRatio(n.warm, b.warm), PairedRatio(n.cold_peak, b.cold_peak),
          PairedRatio(n.warm_peak, b.warm_peak), PairedRatio(n.cold_after, b.cold_after),
          PairedRatio(n.warm_after, b.warm_after));
    }
  }
  if (members.empty()) return 0;
  for (const Program& p : programs) {
    const ClusterFigures& k = p.cluster;
    std::string names;
    for (const std::string& m : members) names += (names.empty() ? "" : ", ") + CorpusName(m);
    std::printf("cluster of %s%s (%zu rounds%s)\n", names.c_str(), p.label.empty() ? "" : (", " + p.label).c_str(),
                k.wall.size(), k.failures ? ", SOME RUNS FAILED" : "");
    std::printf(
        "  whole %.3f s, peak %.0f MiB, stages %.3f s: %.2fx the stages (within 1.2x: %s); tail %.1f%%; %.3f s after "
        "extraction\n",
        Median(k.wall), Median(k.peak), Median(k.stages), Median(k.ratio), Met(Median(k.ratio) <= 1.2),
        100 * Median(k.tail), Median(k.after));
    PrintStages("cluster", k.stage);
  }
  if (programs.size() == 2) {
    std::printf("  now/before, median of the rounds: whole %.2f, peak %.2f, after extraction %.2f\n",
                PairedRatio(programs[1].cluster.wall, programs[0].cluster.wall),
                PairedRatio(programs[1].cluster.peak, programs[0].cluster.peak),
                PairedRatio(programs[1].cluster.after, programs[0].cluster.after));
  }
  return 0;
}
