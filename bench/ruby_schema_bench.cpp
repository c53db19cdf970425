// The schema-dump readers over generated dumps of about 100 MB, written once
// into a scratch repository and read from the file as the extractor reads
// them: structure.sql made of tables (about 330,000 tables of 12 columns,
// each with a foreign key), the same size made mostly of lines outside any
// table (100 tables, then function bodies and data), and a schema.rb of
// tables. The counters give the throughput and the peak memory a read adds:
// it follows the number of tables, not the size of the file. Run on one
// core:
//   taskset -c 0 build/bench/tarvo_ruby_schema_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/peak_memory.h"
#include "internal/base/heap.h"
#include "internal/extractors/rubyextractor/passes.h"

namespace tarvo::rubyextractor {
namespace {

constexpr size_t kBenchDumpBytes = 100u << 20;

std::string benchScratch(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-ruby-schema-bench-" +
                    std::to_string(getpid()) + "/" + name;
  std::filesystem::create_directories(dir + "/db");
  return dir;
}

void benchSQLTable(std::string& out, size_t i) {
  const std::string t = "t" + std::to_string(i);
  out += "CREATE TABLE public." + t + " (\n    id bigint NOT NULL,\n";
  for (int c = 0; c < 10; ++c) out += "    col_" + std::to_string(c) + " character varying(255) DEFAULT ''::text,\n";
  out += "    parent_id bigint\n);\n\n";
  out += "ALTER TABLE ONLY public." + t + "\n    ADD CONSTRAINT fk_rails_" + std::to_string(i) +
         " FOREIGN KEY (parent_id) REFERENCES public.t" + std::to_string(i / 2) + "(id);\n\n";
}

// A repository whose db/structure.sql is about 100 MB; with tables set it is
// all tables, otherwise 100 tables and then lines that belong to none.
std::string benchStructureRepo(bool tables) {
  const std::string root = benchScratch(tables ? "sql-tables" : "sql-other");
  std::ofstream out(root + "/db/structure.sql", std::ios::binary);
  std::string chunk;
  size_t written = 0;
  for (size_t i = 0; written < kBenchDumpBytes; ++i) {
    chunk.clear();
    if (tables || i < 100) {
      benchSQLTable(chunk, i);
    } else {
      chunk += "CREATE FUNCTION public.f" + std::to_string(i) + "() RETURNS trigger\n    LANGUAGE plpgsql\n"
               "    AS $$ BEGIN NEW.updated_at = now(); RETURN NEW; END; $$;\n\n";
      chunk += "INSERT INTO \"schema_migrations\" (version) VALUES ('20240101" + std::to_string(i) + "');\n";
      chunk += "CREATE INDEX index_f" + std::to_string(i) + " ON public.t1 USING btree (col_1);\n\n";
    }
    out << chunk;
    written += chunk.size();
  }
  return root;
}

std::string benchSchemaRBRepo() {
  const std::string root = benchScratch("rb-tables");
  std::ofstream out(root + "/db/schema.rb", std::ios::binary);
  out << "ActiveRecord::Schema[7.1].define(version: 2024_01_01_000000) do\n";
  std::string chunk;
  size_t written = 0;
  for (size_t i = 0; written < kBenchDumpBytes; ++i) {
    const std::string t = "t" + std::to_string(i);
    chunk = "  create_table \"" + t + "\", force: :cascade do |t|\n";
    for (int c = 0; c < 10; ++c) chunk += "    t.string \"col_" + std::to_string(c) + "\", limit: 255, null: false\n";
    chunk += "    t.references :parent, foreign_key: { to_table: :t" + std::to_string(i / 2) + " }\n";
    chunk += "    t.timestamps\n    t.index [\"col_1\"], name: \"index_" + t + "_on_col_1\"\n  end\n\n";
    chunk += "  add_foreign_key \"" + t + "\", \"t" + std::to_string(i / 3) + "\", column: \"col_2\"\n";
    out << chunk;
    written += chunk.size();
  }
  out << "end\n";
  return root;
}

void benchRead(benchmark::State& state, const std::string& root, const char* dump) {
  const uintmax_t bytes = std::filesystem::file_size(root + "/" + dump);
  size_t tables = 0;
  auto readOnce = [&] {
    FactVec facts;
    tables = applySchemaDump(root, facts).size();
    benchmark::DoNotOptimize(tables);
  };
  // The peak of one read, sampled apart from the timed reads, so that the
  // sampler does not share their time.
  const double peak = bench::PeakAddedMiB(readOnce);
  for (auto _ : state) readOnce();
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["tables"] = static_cast<double>(tables);
  state.counters["file_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["peak_MiB"] = peak;
}

void BM_StructureSQLTables(benchmark::State& state) {
  static const std::string root = benchStructureRepo(true);
  benchRead(state, root, "db/structure.sql");
}
BENCHMARK(BM_StructureSQLTables)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StructureSQLOtherLines(benchmark::State& state) {
  static const std::string root = benchStructureRepo(false);
  benchRead(state, root, "db/structure.sql");
}
BENCHMARK(BM_StructureSQLOtherLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SchemaRBTables(benchmark::State& state) {
  static const std::string root = benchSchemaRBRepo();
  benchRead(state, root, "db/schema.rb");
}
BENCHMARK(BM_SchemaRBTables)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tarvo::rubyextractor

int main(int argc, char** argv) {
  tarvo::base::UseLargeHeapPages();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The generated dumps are large: leave nothing behind.
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::remove_all(std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-ruby-schema-bench-" +
                              std::to_string(getpid()));
  return 0;
}
