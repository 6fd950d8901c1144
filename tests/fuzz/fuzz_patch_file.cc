// Any bytes as a patch file (and as the game file it patches): the header lookup and the walk
// agree with a plain reading of the format, and a whole run on the in-memory file system never
// reads past its data, never touches anything outside the game and patch folders, and after a
// failure leaves the game folder exactly as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/number_text.h"
#include "fuzz_check.h"
#include "patch/patch_file.h"
#include "patch/white_space.h"
#include "platform/fake_console.h"
#include "platform/fake_file_system.h"
#include "run/tool.h"
#include "text/utf8_text_file_reader.h"

namespace {

using tavro::PatchFile;
using tavro::PatchStep;

// A step as the guide describes it, with texts of its own.
struct ExpectedStep {
  PatchStep::Kind kind;
  std::u16string fixId;
  std::u16string text;
  tavro::PatchOperation operation;
};

// The format as its guide for authors states it, one rule per line.
tavro::PatchHeader ExpectedHeader(const PatchFile& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != u"[FileToPatch]") continue;
    if (i + 2 >= lines.size()) return {};
    return {lines[i + 1], tavro::ReadNumber(lines[i + 2])};
  }
  return {};
}

std::optional<std::vector<ExpectedStep>> ExpectedSteps(const PatchFile& lines) {
  std::vector<ExpectedStep> steps;
  using tavro::PatchOperation;
  PatchOperation kind = PatchOperation::kNone;
  std::u16string fixId;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::u16string line(tavro::Trim(lines[i]));
    if (line.empty()) continue;
    if (line == u"[FileToPatch]") {
      i += 2;
    } else if (line == u"[Fix]") {
      if (i + 1 == lines.size()) return std::nullopt;
      // Parts of the title: the runs between "@"s.
      std::vector<std::u16string> parts{u""};
      for (char16_t c : lines[++i]) {
        if (c != u'@') {
          parts.back() += c;
        } else if (!parts.back().empty()) {
          parts.emplace_back();
        }
      }
      if (parts.back().empty()) parts.pop_back();
      if (parts.size() < 2) return std::nullopt;
      fixId = parts[0];
      steps.push_back({PatchStep::Kind::kFixStart, fixId, parts[1], kind});
    } else if (line == u"[Append]" || line == u"[Insert]" || line == u"[Replace]" ||
               line == u"[Remove]") {
      kind = line == u"[Append]"    ? PatchOperation::kAppend
             : line == u"[Insert]"  ? PatchOperation::kInsert
             : line == u"[Replace]" ? PatchOperation::kReplace
                                    : PatchOperation::kRemove;
    } else if (kind != PatchOperation::kNone) {
      steps.push_back({PatchStep::Kind::kOperationLine, fixId, line, kind});
    }
  }
  return steps;
}

bool SameSteps(const tavro::PatchSteps& a, const std::vector<ExpectedStep>& b) {
  if (a.Size() != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    const PatchStep step = a.At(i);
    if (step.kind != b[i].kind || step.fixId != b[i].fixId || step.text != b[i].text ||
        step.operation != b[i].operation) {
      return false;
    }
  }
  return true;
}

bool Below(const std::u16string& path, std::u16string_view folder) {
  return path.size() > folder.size() + 1 && path.starts_with(folder) &&
         (path[folder.size()] == u'/' || path[folder.size()] == u'\\');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string game = provider.ConsumeRandomLengthString(2048);
  const std::string patch = provider.ConsumeRemainingBytesAsString();

  tavro::FakeFileSystem fs;
  fs.AddFile(u"G/data/dialogue.txt", game);
  for (const char16_t* name : {u"G/audio/1-1.wav", u"G/audio/1-2.wav", u"G/audio/2-1.wav"}) {
    fs.AddFile(name, "recording");
  }
  fs.AddFile(u"G/readme.txt", "Tavro");
  fs.AddFile(u"P/fix.patch", patch);
  fs.AddFile(u"P/1-2.7@Add.wav", "new 1-2");
  fs.AddFile(u"P/2-1.7@Add.wav", "new 2-1");

  // The header and the walk.
  tavro::UTF8TextFileReader reader(fs);
  FUZZ_CHECK(reader.Open(u"P/fix.patch"));
  PatchFile lines;
  FUZZ_CHECK(reader.ReadAllLines(&lines));
  const tavro::PatchHeader header = tavro::FindHeader(lines);
  const tavro::PatchHeader expectedHeader = ExpectedHeader(lines);
  FUZZ_CHECK(header.gameFileName == expectedHeader.gameFileName);
  if (!header.gameFileName.empty())
    FUZZ_CHECK(header.keyTokenCount == expectedHeader.keyTokenCount);
  tavro::PatchSteps steps;
  tavro::PatchFileError error{};
  const bool wellFormed = tavro::WalkPatchFile(lines, &steps, &error);
  const auto expectedSteps = ExpectedSteps(lines);
  FUZZ_CHECK(wellFormed == expectedSteps.has_value());
  if (wellFormed) FUZZ_CHECK(SameSteps(steps, *expectedSteps));
  if (!wellFormed) FUZZ_CHECK(error.lineNumber >= 1 && error.lineNumber <= lines.size());

  // A whole run.
  const std::vector<std::u16string> before = fs.AllFiles();
  tavro::FakeFileSystem original = fs;
  tavro::FakeConsole console;
  const int32_t result =
      tavro::RunTool({u"tool", u"-patchDir", u"P", u"-gameDir", u"G"}, fs, console);
  FUZZ_CHECK(result == 0 || result == -1);
  for (const std::u16string& path : fs.AllFiles()) {
    FUZZ_CHECK(Below(path, u"G") || Below(path, u"P"));
    if (Below(path, u"P")) FUZZ_CHECK(fs.FileBytes(path) == original.FileBytes(path));
  }
  if (result == -1) {
    FUZZ_CHECK(fs.AllFiles() == before);
    for (const std::u16string& path : before) {
      FUZZ_CHECK(fs.FileBytes(path) == original.FileBytes(path));
    }
  } else {
    for (const std::u16string& path : fs.AllFiles()) FUZZ_CHECK(!path.ends_with(u".old"));
  }
  return 0;
}
