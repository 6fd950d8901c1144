// Random operation sequences on random game files, applied by the Patcher and by a small model
// kept here that follows the rules of the four operations one by one. Both must agree on every
// result, on the lines of every copy of the game file, on the recording map and on every
// failure message.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_staging.h"
#include "fuzz_check.h"
#include "patch/patcher.h"
#include "platform/fake_file_system.h"

namespace {

using Text = std::u16string;

// --- The model ---------------------------------------------------------------------------------

std::vector<Text> Tokens(const Text& line) {
  std::vector<Text> tokens;
  Text current;
  for (char16_t c : line + u";") {
    if (c != u';') {
      current += c;
    } else if (!current.empty()) {
      tokens.push_back(current);
      current.clear();
    }
  }
  return tokens;
}

// Optional "-", then digits, with 32-bit wrap-around; no digit reads as 0.
int32_t Number(const Text& text) {
  uint32_t value = 0;
  size_t i = !text.empty() && text[0] == u'-' ? 1 : 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + static_cast<uint32_t>(text[i] - u'0');
  }
  if (!text.empty() && text[0] == u'-') value = 0 - value;
  return static_cast<int32_t>(value);
}

Text Written(int32_t number) {
  const std::string digits = std::to_string(number);
  return Text(digits.begin(), digits.end());
}

int32_t Plus(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The line with its second token's text exchanged, every other character where it was.
Text Renumbered(const Text& line, const Text& number) {
  size_t start = line.find_first_not_of(u';');
  start = line.find_first_not_of(u';', line.find(u';', start));
  const size_t end = std::min(line.find(u';', start), line.size());
  return line.substr(0, start) + number + line.substr(end);
}

Text Recording(const Text& script, const Text& sequence) {
  return script + u"-" + sequence + u".wav";
}
Text Added(const Text& s, const Text& q, const Text& fix) {
  return s + u"-" + q + u"." + fix + u"@Add.wav";
}
Text Removed(const Text& s, const Text& q, const Text& fix) {
  return s + u"-" + q + u"." + fix + u"@Remove.wav";
}

struct Model {
  std::vector<Text> lines;  // the copy in hand
  int32_t keyCount = 0;
  bool record = false;
  std::map<Text, Text> recordings;
  Text messages;

  static constexpr int kNone = -1;

  bool FewerTokensThanKey(size_t count) const { return count < static_cast<uint32_t>(keyCount); }
  std::vector<size_t> ScriptLines(const Text& script) const {
    std::vector<size_t> found;
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto t = Tokens(lines[i]);
      if (!t.empty() && t[0] == script) found.push_back(i);
    }
    return found;
  }
  int ByFirstToken(const Text& key) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto t = Tokens(lines[i]);
      if (t.size() >= 2 && t[0] == key) return static_cast<int>(i);
    }
    return kNone;
  }
  int BySequence(const Text& script, const Text& sequence) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto t = Tokens(lines[i]);
      if (t.size() >= 2 && t[0] == script && t[1] == sequence) return static_cast<int>(i);
    }
    return kNone;
  }
  int Fail(const Text& line, const Text& reason) {
    messages += u"!! could not fix line '" + line + u"'.\n" + reason + u"\n";
    messages += u"!! skipped patch line '" + line + u"'.\n";
    return -1;
  }
  void Merge(const std::map<Text, Text>& renames) {
    for (const auto& [name, source] : renames) recordings[name] = source;
  }

  int Append(const Text& line, const Text& fix) {
    lines.push_back(line);
    const auto t = Tokens(line);
    if (FewerTokensThanKey(t.size())) return 0;
    if (keyCount == 2 && record) recordings[Recording(t[0], t[1])] = Added(t[0], t[1], fix);
    return 0;
  }

  int Insert(const Text& line, const Text& fix) {
    const auto t = Tokens(line);
    if (FewerTokensThanKey(t.size())) return 0;
    if (keyCount == 1) {
      if (ScriptLines(t[0]).empty()) return Append(line, fix);
      return Fail(line,
                  u"!! can't find a position to insert as the primary key is already in use.");
    }
    if (keyCount != 2) return Fail(line, u"!! unexspected count of primary key tokens.");
    const Text &s = t[0], &q = t[1];
    const auto scriptLines = ScriptLines(s);
    if (scriptLines.empty()) return Fail(line, u"!! could not find specified script number.");
    const int32_t n = Number(q);
    const int inUse = BySequence(s, q);
    if (inUse == kNone) {
      const int before = BySequence(s, Written(Plus(n, -1)));
      if (before == kNone) return Fail(line, u"!! could not find specified sequence number.");
      lines.insert(lines.begin() + before + 1, line);
      if (record) recordings[Recording(s, q)] = Added(s, q, fix);
      return 0;
    }
    std::map<Text, Text> renames;
    // A name a renumbered line leaves keeps no entry unless a line moves into it.
    std::vector<Text> vacated;
    for (size_t i : scriptLines) {
      const auto u = Tokens(lines[i]);
      if (u.size() < 2 || Number(u[1]) < n) continue;
      const Text next = Written(Plus(Number(u[1]), 1));
      if (record) {
        const Text old = Recording(u[0], u[1]);
        renames[Recording(u[0], next)] = recordings.count(old) ? recordings[old] : old;
        if (recordings.count(old)) vacated.push_back(old);
      }
      lines[i] = Renumbered(lines[i], next);
    }
    lines.insert(lines.begin() + inUse, line);
    if (record) {
      renames[Recording(s, q)] = Added(s, q, fix);
      for (const Text& old : vacated) recordings.erase(old);
      Merge(renames);
    }
    return 0;
  }

  int Replace(const Text& line, const Text& fix) {
    const auto t = Tokens(line);
    if (FewerTokensThanKey(t.size())) return 0;
    int index;
    if (keyCount == 1) {
      index = ByFirstToken(t[0]);
    } else if (keyCount == 2) {
      index = BySequence(t[0], t[1]);
    } else {
      return Fail(line, u"!! unexspected count of primary key tokens.");
    }
    if (index == kNone) return 0;
    lines[index] = line;
    if (keyCount == 2 && record) {
      const Text name = Recording(t[0], t[1]);
      const Text supplier = recordings.count(name) ? recordings[name] : name;
      recordings[Removed(t[0], t[1], fix)] = supplier;
      recordings[name] = Added(t[0], t[1], fix);
    }
    return 0;
  }

  // The file that supplies name goes to target; name's own entry goes at once unless its
  // supplier is itself a key.
  void Carry(std::map<Text, Text>& renames, const Text& name, const Text& target) {
    const auto supplied = recordings.find(name);
    if (supplied == recordings.end()) {
      renames[target] = name;
      return;
    }
    const Text supplier = supplied->second;
    renames[target] = supplier;
    if (!recordings.count(supplier)) recordings.erase(name);
  }

  int Remove(const Text& line, const Text& fix) {
    const auto t = Tokens(line);
    if (FewerTokensThanKey(t.size())) return 0;
    if (keyCount == 1) {
      const int index = ByFirstToken(t[0]);
      if (index == kNone) {
        return Fail(line, u"!! can't find a position to remove as the primary key is not in use.");
      }
      lines.erase(lines.begin() + index);
      return 0;
    }
    if (keyCount != 2) return Fail(line, u"!! unexspected count of primary key tokens.");
    const Text &s = t[0], &q = t[1];
    const auto scriptLines = ScriptLines(s);
    if (scriptLines.empty()) return 0;
    const int removed = BySequence(s, q);
    if (removed == kNone) return 0;
    const int32_t n = Number(q);
    std::map<Text, Text> renames;
    // Names whose entries stayed (their supplier is a key), with the number they name: one that
    // no line holds once the gap is closed gives no recording any more.
    std::vector<std::pair<Text, int32_t>> kept;
    for (size_t i : scriptLines) {
      const auto u = Tokens(lines[i]);
      if (u.size() < 2 || Number(u[1]) <= n) continue;
      const Text next = Written(Plus(Number(u[1]), -1));
      if (record) {
        Carry(renames, Recording(u[0], u[1]), Recording(u[0], next));
        if (recordings.count(Recording(u[0], u[1]))) {
          kept.emplace_back(Recording(u[0], u[1]), Number(u[1]));
        }
      }
      lines[i] = Renumbered(lines[i], next);
    }
    lines.erase(lines.begin() + removed);
    if (record) {
      Carry(renames, Recording(s, q), Removed(s, q, fix));
      if (recordings.count(Recording(s, q))) kept.emplace_back(Recording(s, q), n);
      for (const auto& [name, number] : kept) {
        if (BySequence(s, Written(number)) == kNone) recordings.erase(name);
      }
      Merge(renames);
    }
    return 0;
  }

  int Apply(int kind, const Text& line, const Text& fix) {
    switch (kind) {
      case 1:
        return Append(line, fix);
      case 2:
        return Insert(line, fix);
      case 3:
        return Replace(line, fix);
      default:
        return Remove(line, fix);
    }
  }
};

// --- The input ---------------------------------------------------------------------------------

// Fields that reach every rule: numbers next to each other, written differently, at the ends of
// the 32-bit range and beyond it, no number at all, and text.
const char16_t* const kFields[] = {u"1",           u"2",  u"3", u"4",          u"0",
                                   u"-1",          u"01", u"a", u"2147483647", u"-2147483648",
                                   u"99999999999", u"",   u"t", u"u v"};

Text MakeLine(FuzzedDataProvider& in) {
  Text line = in.ConsumeBool() ? u";" : u"";
  const int fields = in.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < fields; ++i) {
    if (i > 0) line += u";";
    line += kFields[in.ConsumeIntegralInRange<size_t>(0, std::size(kFields) - 1)];
  }
  return line;
}

struct Operation {
  int kind;
  Text fix;
  Text line;
};

std::string Utf8(const Text& text) {
  std::string out;
  for (char16_t c : text) out += static_cast<char>(c);  // the input is ASCII
  return out;
}

template <typename Map>
std::vector<std::pair<Text, Text>> AllEntries(const Map& map) {
  std::vector<std::pair<Text, Text>> entries;
  if constexpr (requires { map.Entries(); }) {
    for (const auto& [key, value] : map.Entries()) entries.emplace_back(key, value);
  } else {
    for (const auto& [key, value] : map) entries.emplace_back(key, value);
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const char16_t* const keyCounts[] = {u"2", u"2", u"2", u"1", u"1", u"0", u"3", u"-1"};
  const Text keyCountLine = keyCounts[in.ConsumeIntegralInRange<size_t>(0, 7)];
  const int copies = in.ConsumeBool() ? 2 : 1;
  std::vector<Text> initial(in.ConsumeIntegralInRange(0, 10));
  for (Text& line : initial) line = MakeLine(in);
  std::vector<std::vector<Operation>> patchFiles(in.ConsumeIntegralInRange(1, 2));
  for (auto& operations : patchFiles) {
    operations.resize(in.ConsumeIntegralInRange(1, 10));
    for (Operation& op : operations) {
      op.kind = in.ConsumeIntegralInRange(1, 4);
      op.fix = in.PickValueInArray({u"7", u"8", u"x"});
      op.line = MakeLine(in);
      if (op.line.empty()) op.line = u"1";  // an empty line is no operation
    }
  }

  tavro::FakeFileSystem fs;
  std::string initialBytes;
  for (const Text& line : initial) initialBytes += Utf8(line) + "\r\n";
  const std::vector<Text> paths = {u"G/a/dialogue.txt", u"G/b/dialogue.txt"};
  for (int c = 0; c < copies; ++c) fs.AddFile(paths[c], initialBytes);
  // A game with recordings: without any, the run has no use for the recording map and keeps
  // none, and the map is what this compares.
  fs.AddFile(u"G/audio/0-0.wav", "a recording");
  for (size_t p = 0; p < patchFiles.size(); ++p) {
    Text patch = u"[FileToPatch]\ndialogue.txt\n" + keyCountLine + u"\n";
    Text fix, kind;
    for (const Operation& op : patchFiles[p]) {
      const Text section = op.kind == 1   ? u"[Append]"
                           : op.kind == 2 ? u"[Insert]"
                           : op.kind == 3 ? u"[Replace]"
                                          : u"[Remove]";
      if (op.fix != fix) patch += u"[Fix]\n" + op.fix + u"@a fix\n";
      if (section != kind) patch += section + u"\n";
      patch += op.line + u"\n";
      fix = op.fix, kind = section;
    }
    fs.AddFile(u"P/" + Written(static_cast<int32_t>(p)) + u".patch", Utf8(patch));
  }

  // The model, copy by copy and patch file by patch file, as the Patcher goes.
  Model model;
  model.keyCount = Number(keyCountLine);
  std::vector<std::vector<Text>> expectedLines(copies, initial);
  std::vector<int32_t> expectedResults;
  for (const auto& operations : patchFiles) {
    int32_t result = 0;
    for (int c = 0; c < copies && result == 0; ++c) {
      model.lines = expectedLines[c];
      model.record = c == 0;
      for (const Operation& op : operations) {
        if (model.Apply(op.kind, op.line, op.fix) < 0) {
          result = -1;
          break;
        }
      }
      if (result == 0) expectedLines[c] = model.lines;
    }
    expectedResults.push_back(result);
    if (result != 0) break;
  }

  // The tool.
  tavro::StagingCheck stagingCheck(fs, u"P", u"G");
  tavro::Patcher patcher(u"G", fs, [&] { return stagingCheck.RecordingsMayBeStaged(); });
  tavro::ApplyProgress unseen;
  std::vector<int32_t> results;
  std::string failureLines;
  for (size_t p = 0; p < patchFiles.size(); ++p) {
    tavro::PreparedPatch prepared;
    patcher.Prepare(u"P/" + Written(static_cast<int32_t>(p)) + u".patch", &prepared);
    const bool applied = patcher.ProcessPatchFile(std::move(prepared), unseen);
    // The lines the player's console tells the failure in.
    if (!applied) {
      for (const std::u16string& line : tavro::PatchFailureLines(patcher.LastFailure())) {
        failureLines += Utf8(line) + "\n";
      }
    }
    results.push_back(applied ? 0 : -1);
    if (results.back() != 0) break;
  }
  // The files the patch files that succeeded wrote take their names.
  FUZZ_CHECK(patcher.PublishAll());

  FUZZ_CHECK(results == expectedResults);
  for (int c = 0; c < copies; ++c) {
    std::string bytes;
    for (const Text& line : expectedLines[c]) bytes += Utf8(line) + "\r\n";
    // A copy never written keeps its bytes as they were, which are these too.
    FUZZ_CHECK(fs.FileBytes(paths[c]) == bytes);
  }
  const auto entries = AllEntries(patcher.GetAudioFileMap());
  FUZZ_CHECK(entries ==
             std::vector<std::pair<Text, Text>>(model.recordings.begin(), model.recordings.end()));
  FUZZ_CHECK(failureLines == Utf8(model.messages));
  return 0;
}
