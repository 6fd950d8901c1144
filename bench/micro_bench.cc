// Micro-benchmarks of the hot paths: decoding, splitting, the key lookups (against a linear
// scan), the operations, writing, the recording map and the staging's searches; a set's keys
// carried through five sets applied before it, against applying the set alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_staging.h"
#include "base/utf8.h"
#include "content/audio_file_map.h"
#include "content/game_file_content.h"
#include "content/line_operations.h"
#include "content/split_line.h"
#include "content/stored_text.h"
#include "patch/carried_keys.h"
#include "patch/patch_file.h"
#include "platform/fake_file_system.h"
#include "platform/path.h"
#include "search/file_search.h"
#include "search/listing_cache.h"
#include "search/tree_model.h"
#include "support/reference_content.h"
#include "text/utf8_text_file_reader.h"
#include "text/utf8_text_file_writer.h"

namespace tavro {
namespace {

// splitmix64: the same numbers on every platform.
class Numbers {
 public:
  explicit Numbers(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

 private:
  uint64_t state_;
};

// Game lines as the benchmark generator writes them: script;sequence;speaker;text, about one
// word in ten beyond ASCII.
std::string GameText(size_t scripts, size_t linesPerScript) {
  static const char* const kWords[] = {"the",  "harbour", "ferry", "returns", "at",
                                       "dusk", "if",      "sea",   "is",      "kind",
                                       "old",  "map",     "über",  "café",    "Straße"};
  Numbers numbers(7);
  std::string text;
  for (size_t s = 1; s <= scripts; ++s) {
    for (size_t q = 1; q <= linesPerScript; ++q) {
      text += std::to_string(s) + ";" + std::to_string(q) + ";Mira;";
      for (size_t w = 6 + numbers.Below(5); w > 0; --w) {
        text += kWords[numbers.Below(std::size(kWords))];
        text += ' ';
      }
      text += "\r\n";
    }
  }
  return text;
}

std::vector<std::u16string> WideLines(const std::string& text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    lines.push_back(Utf8ToUtf16(std::string_view(text).substr(start, end - start)));
    start = end + 2;
  }
  return lines;
}

const std::string& SharedText() {
  static const std::string text = GameText(1000, 100);  // 100000 lines, about 6 MB
  return text;
}

void BM_DecodeToWide(benchmark::State& state) {
  const std::string& text = SharedText();
  std::u16string out;
  for (auto _ : state) {
    out.clear();
    AppendUtf8ToUtf16(text, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeToWide);

// What the content does instead of decoding: check that the bytes are well-formed.
void BM_CheckWellFormed(benchmark::State& state) {
  const std::string& text = SharedText();
  for (auto _ : state) benchmark::DoNotOptimize(IsWellFormedUtf8(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckWellFormed);

void BM_SplitKeyTokensOfBytes(benchmark::State& state) {
  const std::string line = "1234;56;Mira;the harbour ferry returns at dusk if the sea is kind";
  for (auto _ : state) {
    benchmark::DoNotOptimize(SplitKeyTokens(std::string_view(line)));
  }
}
BENCHMARK(BM_SplitKeyTokensOfBytes);

// The allocating split every lookup made before.
void BM_SplitLineWide(benchmark::State& state) {
  const std::u16string line = u"1234;56;Mira;the harbour ferry returns at dusk if the sea is kind";
  for (auto _ : state) benchmark::DoNotOptimize(SplitLine(line));
}
BENCHMARK(BM_SplitLineWide);

void BM_ReadContent(benchmark::State& state) {
  FakeFileSystem fs;
  const std::u16string path = u"game.txt";
  fs.AddFile(path, SharedText());
  UTF8TextFileReader reader(fs);
  for (auto _ : state) {
    state.PauseTiming();
    reader.Open(path);
    GameFileContent content;
    state.ResumeTiming();
    content.Read(reader);
    benchmark::DoNotOptimize(content.Size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SharedText().size()));
}
BENCHMARK(BM_ReadContent)->Unit(benchmark::kMillisecond);

// Lookups of random keys in scripts of state.range(0) lines, 100000 lines in all.
template <typename Content>
void Lookups(benchmark::State& state) {
  const size_t perScript = static_cast<size_t>(state.range(0));
  const size_t scripts = 100000 / perScript;
  const Content content(WideLines(GameText(scripts, perScript)));
  Numbers numbers(3);
  for (auto _ : state) {
    const std::u16string script = Utf8ToUtf16(std::to_string(1 + numbers.Below(scripts)));
    const std::u16string sequence = Utf8ToUtf16(std::to_string(1 + numbers.Below(perScript)));
    benchmark::DoNotOptimize(content.FindLineBySequence(script, sequence));
  }
}
void BM_FindLineBySequence(benchmark::State& state) { Lookups<GameFileContent>(state); }
void BM_FindLineBySequenceLinearScan(benchmark::State& state) {
  Lookups<test_support::ReferenceContent>(state);
}
BENCHMARK(BM_FindLineBySequence)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK(BM_FindLineBySequenceLinearScan)->Arg(500)->Unit(benchmark::kMillisecond);

struct Patching {
  explicit Patching(size_t scripts, size_t perScript)
      : content(WideLines(GameText(scripts, perScript))) {}
  GameFileContent content;
  AudioFileMap map;
  OperationContext context{content, 2, true, map};
  LineFailure failure{};
};

void BM_ReplaceOperation(benchmark::State& state) {
  Patching patching(1000, 100);
  Numbers numbers(5);
  for (auto _ : state) {
    const std::string key =
        std::to_string(1 + numbers.Below(1000)) + ";" + std::to_string(1 + numbers.Below(100));
    const std::u16string line = Utf8ToUtf16(key + ";Mira;the corrected line");
    benchmark::DoNotOptimize(Replace(patching.context, line, u"7", &patching.failure));
  }
}
BENCHMARK(BM_ReplaceOperation);

// An Insert that renumbers every line of a script of 500 lines.
void BM_InsertRenumberingAScript(benchmark::State& state) {
  Patching patching(200, 500);
  Numbers numbers(6);
  for (auto _ : state) {
    const std::u16string line =
        Utf8ToUtf16(std::to_string(1 + numbers.Below(200)) + ";1;Mira;a new first line");
    benchmark::DoNotOptimize(Insert(patching.context, line, u"7", &patching.failure));
  }
}
BENCHMARK(BM_InsertRenumberingAScript);

void BM_WriteContent(benchmark::State& state) {
  FakeFileSystem fs;
  fs.AddFile(u"game.txt", SharedText());
  UTF8TextFileReader reader(fs);
  reader.Open(u"game.txt");
  GameFileContent content;
  content.Read(reader);
  // Some lines changed, so the output is not one block of the file's bytes.
  for (size_t s = 1; s <= 1000; s += 3) {
    content.Replace(content.FindLineBySequence(Utf8ToUtf16(std::to_string(s)), u"7"),
                    Utf8ToUtf16(std::to_string(s) + ";7;Lena;changed"));
  }
  UTF8TextFileWriter writer(fs);
  for (auto _ : state) {
    writer.Open(u"out.txt");
    content.WriteTo(writer);
    writer.Commit();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SharedText().size()));
}
BENCHMARK(BM_WriteContent)->Unit(benchmark::kMillisecond);

// Writing wide lines one by one, as the content's lines were written before.
void BM_WriteWideLines(benchmark::State& state) {
  FakeFileSystem fs;
  const std::vector<std::u16string> lines = WideLines(SharedText());
  UTF8TextFileWriter writer(fs);
  for (auto _ : state) {
    writer.Open(u"out.txt");
    for (const std::u16string& line : lines) writer.WriteLine(line);
    writer.Commit();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SharedText().size()));
}
BENCHMARK(BM_WriteWideLines)->Unit(benchmark::kMillisecond);

std::u16string RecordingName(size_t i) {
  return Utf8ToUtf16(std::to_string(1 + i / 500) + "-" + std::to_string(1 + i % 500) + ".wav");
}

void BM_AudioFileMapSet(benchmark::State& state) {
  AudioFileMap map;
  size_t i = 0;
  for (auto _ : state) {
    map.Set(RecordingName(i % 1000000), RecordingName((i * 7) % 1000000));
    ++i;
  }
}
BENCHMARK(BM_AudioFileMapSet);

void BM_AudioFileMapKeyOrder(benchmark::State& state) {
  AudioFileMap map;
  for (size_t i = 0; i < static_cast<size_t>(state.range(0)); ++i) {
    map.Set(RecordingName(i * 7919 % 1000000), u"1-1.7@Add.wav");
  }
  for (auto _ : state) benchmark::DoNotOptimize(map.KeyOrder());
}
BENCHMARK(BM_AudioFileMapKeyOrder)->Arg(200000)->Unit(benchmark::kMillisecond);

// One search for a recording name below an audio directory of state.range(0) files.
FakeFileSystem AudioDirectory(size_t files) {
  FakeFileSystem fs;
  for (size_t i = 0; i < files; ++i)
    fs.AddFile(u"audio" + std::u16string(kSeparator) + RecordingName(i), "");
  return fs;
}

void BM_IndexedSearch(benchmark::State& state) {
  const size_t files = static_cast<size_t>(state.range(0));
  FakeFileSystem fs = AudioDirectory(files);
  TreeModel index(fs, u"audio");
  Numbers numbers(8);
  for (auto _ : state) benchmark::DoNotOptimize(index.Finds(RecordingName(numbers.Below(files))));
}
BENCHMARK(BM_IndexedSearch)->Arg(10000);

void BM_FullSearch(benchmark::State& state) {
  const size_t files = static_cast<size_t>(state.range(0));
  FakeFileSystem fs = AudioDirectory(files);
  Numbers numbers(8);
  std::vector<std::u16string> results;
  for (auto _ : state) {
    results.clear();
    SearchFiles(fs, u"audio", RecordingName(numbers.Below(files)), true, &results);
    benchmark::DoNotOptimize(results.data());
  }
}
BENCHMARK(BM_FullSearch)->Arg(10000)->Unit(benchmark::kMillisecond);

// The staging's plan on an audio folder of state.range(0) recordings, a sixth of which take new
// names: both folders listed into their models, then every step played on them.
void BM_PlanStaging(benchmark::State& state) {
  const size_t files = static_cast<size_t>(state.range(0));
  const std::u16string separator(kSeparator);
  FakeFileSystem fs;
  for (size_t i = 0; i < files; ++i) {
    fs.AddFile(u"G" + separator + u"audio" + separator + RecordingName(i), "");
  }
  fs.AddDirectory(u"P");
  AudioFileMap map;
  for (size_t i = 0; i < files; i += 6) map.Set(RecordingName(files + i), RecordingName(i));
  StagingPlan plan;
  StagingFailure failure;
  for (auto _ : state) {
    if (!PlanStaging(u"P", u"G", map, fs, &plan, &failure)) state.SkipWithError("no plan");
    benchmark::DoNotOptimize(plan.finals.data());
  }
  state.counters["moves"] = static_cast<double>(plan.parks.size() + plan.finals.size());
}
BENCHMARK(BM_PlanStaging)->Arg(50000)->Unit(benchmark::kMillisecond);

// The patch run's searches of a game folder of state.range(0) files in 100 folders: the first
// lists the folder and models it, every later one looks a game file up by its name.
std::u16string GameFileName(size_t i) { return u"f" + Utf8ToUtf16(std::to_string(i)) + u".txt"; }

FakeFileSystem GameFolder(size_t files) {
  const std::u16string separator(kSeparator);
  FakeFileSystem fs;
  for (size_t i = 0; i < files; ++i) {
    fs.AddFile(u"G" + separator + u"d" + Utf8ToUtf16(std::to_string(i % 100)) + separator +
                   GameFileName(i),
               "");
  }
  return fs;
}

void BM_GameFolderFirstSearch(benchmark::State& state) {
  FakeFileSystem fs = GameFolder(static_cast<size_t>(state.range(0)));
  std::vector<std::u16string> found;
  for (auto _ : state) {
    ListingCache cache(fs);
    found.clear();
    cache.Search(u"G", GameFileName(1), &found);
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_GameFolderFirstSearch)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_GameFolderSearch(benchmark::State& state) {
  const size_t files = static_cast<size_t>(state.range(0));
  FakeFileSystem fs = GameFolder(files);
  ListingCache cache(fs);
  Numbers numbers(9);
  std::vector<std::u16string> found;
  for (auto _ : state) {
    found.clear();
    cache.Search(u"G", GameFileName(numbers.Below(files)), &found);
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_GameFolderSearch)->Arg(20000);

// Stacked sets on the 100,000 lines of SharedText (1000 scripts of 100 lines): each set inserts,
// removes or replaces one line in each of its scripts, 60 % of them Replace lines. Every set
// changes all 1000 scripts (the worst case: every line of the sixth set carried through the five
// before it), or each set its own sixth of them (the sets change different scripts).
PatchSteps StackedSet(uint64_t seed, size_t firstScript, size_t scripts) {
  Numbers numbers(seed);
  PatchFile file = {u"[FileToPatch]", u"dialogue.txt", u"2"};
  static const char16_t* const kSections[] = {u"[Insert]", u"[Remove]", u"[Replace]"};
  for (size_t script = firstScript; script < firstScript + scripts; ++script) {
    const size_t pick = numbers.Below(10);
    const std::u16string key =
        Utf8ToUtf16(std::to_string(script) + ";" + std::to_string(1 + numbers.Below(90)));
    file.push_back(u"[Fix]");
    file.push_back(Utf8ToUtf16(std::to_string(script)) + u"@a fix");
    file.push_back(kSections[pick < 2 ? 0 : pick < 4 ? 1 : 2]);
    file.push_back(key + u";Mira;the line of a stacked set");
  }
  PatchSteps steps;
  PatchFileError error{};
  WalkPatchFile(file, &steps, &error);
  return steps;
}

struct Stack {
  explicit Stack(bool ownScripts) : shipped(WideLines(SharedText())) {
    for (uint64_t set = 0; set < 6; ++set) {
      sets.push_back(ownScripts ? StackedSet(set + 1, 1 + set * 166, 166)
                                : StackedSet(set + 1, 1, 1000));
    }
    for (const PatchSteps& set : sets) onFile.push_back({{{2, &set}}, {}});
  }
  GameFileContent shipped;
  std::vector<PatchSteps> sets;
  std::vector<SetOnFile> onFile;
};

// The keys of the sixth set carried through the five before it (every set of the stack is
// carried: the earlier five tell where the lines moved). Arg: each set in its own scripts.
void BM_CarryKeysOverFiveSets(benchmark::State& state) {
  const Stack stack(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(CarryKeys(stack.shipped, stack.onFile));
}
BENCHMARK(BM_CarryKeysOverFiveSets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same set's lines applied alone to the game file in memory, which the run does anyway.
void BM_ApplySetAlone(benchmark::State& state) {
  const Stack stack(false);
  const std::vector<std::u16string> lines = WideLines(SharedText());
  for (auto _ : state) {
    state.PauseTiming();
    GameFileContent content(lines);
    AudioFileMap map;
    state.ResumeTiming();
    OperationContext context{content, 2, true, map};
    const PatchSteps& steps = stack.sets.back();
    for (size_t i = 0; i < steps.Size(); ++i) {
      const PatchStep step = steps.At(i);
      LineFailure failure{};
      if (step.kind == PatchStep::Kind::kOperationLine) {
        ApplyLineOperation(step.operation, context, step.text, step.fixId, &failure);
      }
    }
    benchmark::DoNotOptimize(map.Size());
  }
}
BENCHMARK(BM_ApplySetAlone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavro

BENCHMARK_MAIN();
