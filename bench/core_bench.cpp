// The conversion core alone, memory to memory: scanner, conversion and the
// working table over an input file held in memory, with the identifier table
// that the built recaser carries. No file or console I/O is timed.
//
//   core_bench INPUT_FILE [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "recaser/convert.h"
#include "recaser/working_table.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(1);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The record as it lies in the built executable, found by its signature.
std::vector<std::uint8_t> BuiltinRecord() {
  const std::string exe = ReadFile(RECASER_EXE);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(exe.data());
  for (std::size_t i = 0; i + shared::kRecordSize <= exe.size(); ++i) {
    if (shared::IsSignatureAt({bytes + i, 7})) return {bytes + i, bytes + i + shared::kRecordSize};
  }
  std::fprintf(stderr, "no identifier table in %s\n", RECASER_EXE);
  std::exit(1);
}

std::string g_source;
std::vector<std::uint8_t> g_record;
std::size_t g_distinct_words = 0;

// Entries of a working table beyond the first `loaded` bytes.
std::size_t EntriesAfter(const recaser::WorkingTable& table, std::size_t loaded) {
  const auto key = table.KeyCopy();
  std::size_t zeros = 0;
  for (std::size_t i = loaded; i < key.size(); ++i) zeros += key[i] == 0;
  return zeros / 3;  // Mark, opening zero, closing zero
}

// Distinct words without regard to case, wherever they stand (code,
// comments, strings): how much work the index is given.
std::size_t DistinctWords(const std::string& text) {
  std::unordered_set<std::string> words;
  std::string word;
  auto is_word = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '@';
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!is_word(c) || (c >= '0' && c <= '9')) {
      ++i;
      continue;
    }
    word.clear();
    for (; i < text.size() && is_word(static_cast<unsigned char>(text[i])); ++i)
      word.push_back(static_cast<char>(shared::ToLowerAscii(static_cast<std::uint8_t>(text[i]))));
    words.insert(word);
  }
  return words.size();
}

void BM_ConvertInMemory(benchmark::State& state) {
  std::string result;
  result.reserve(g_source.size());
  std::string printed;
  std::size_t learned = 0;
  for (auto _ : state) {
    // A fresh table per pass, as for the first file of a run: every pass
    // learns the same user identifiers.
    recaser::WorkingTable table;
    if (!table.Load(g_record).ok()) state.SkipWithError("the table did not load");
    shared::ConversionSettings settings = shared::ReadSettings(g_record);
    shared::Console console(&printed);
    shared::Reporter reporter(console);
    shared::TextInput input;
    input.OpenMemory({reinterpret_cast<const std::uint8_t*>(g_source.data()), g_source.size()});
    result.clear();
    shared::StringSink sink(&result);
    recaser::ConvertText(input, sink, "memory", table, settings, reporter);
    benchmark::DoNotOptimize(result.data());
    state.PauseTiming();
    learned = EntriesAfter(table, shared::GetField(g_record, shared::Field::UsedSize));
    state.ResumeTiming();
  }
  if (result.size() != g_source.size()) state.SkipWithError("output length differs from input");
  state.counters["learned"] = static_cast<double>(learned);
  state.counters["distinct_words"] = static_cast<double>(g_distinct_words);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(g_source.size()));
}
// Processor time of every thread: a long text is converted on two.
BENCHMARK(BM_ConvertInMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s INPUT_FILE [benchmark flags]\n", argv[0]);
    return 2;
  }
  g_source = ReadFile(argv[1]);
  g_record = BuiltinRecord();
  g_distinct_words = DistinctWords(g_source);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
