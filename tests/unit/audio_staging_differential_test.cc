// The audio staging answers its searches from one listing kept in step with its own copies and
// moves. Checked here against what a real re-enumeration finds, and the whole staging against
// the straightforward one (a full search for every entry, every final move tried), on random
// trees, maps and injected failures in the in-memory file system.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_staging.h"
#include "base/string_util.h"
#include "content/audio_file_map.h"
#include "platform/fake_file_system.h"
#include "platform/path.h"
#include "search/file_search.h"
#include "search/listing_cache.h"
#include "search/tree_model.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test_support::P;

const std::u16string kSep(kSeparator);

using test_support::Random;

bool Found(FileSystem& fs, const std::u16string& directory, std::u16string_view pattern) {
  std::vector<std::u16string> results;
  SearchFiles(fs, directory, std::u16string(pattern), true, &results);
  return !results.empty();
}

// Names in one directory, among them case variants, a name that is a directory, parking names
// and "~" names.
const std::u16string kNames[] = {
    u"1-1.wav",     u"1-2.wav",          u"1-3.wav",          u"1-1.WAV",      u"2-1.wav",
    u"x.7@Add.wav", u"1-2.wav.ToRename", u"1-3.wav.ToDelete", u"LONGNA~1.WAV", u"\u00e9-1.wav",
    u"sub",
};

// Every pattern shape SearchFiles knows: exact names, a leading "*", "*.*", a lone "*",
// separators, an empty pattern and case variants.
std::vector<std::u16string> Patterns() {
  std::vector<std::u16string> patterns(std::begin(kNames), std::end(kNames));
  for (std::u16string_view pattern :
       {u"*.wav", u"*Add.wav", u"*.ToRename", u"*", u"*.*", u"", u"1-1.Wav", u"*1.wav", u"zz"}) {
    patterns.emplace_back(pattern);
  }
  patterns.push_back(u"sub" + kSep + u"1-1.wav");
  patterns.push_back(u"*" + kSep + u"1-2.wav");
  patterns.push_back(u"A" + kSep + u"1-2.wav");  // reaches into the root
  return patterns;
}

void AddRandomTree(Random& random, FakeFileSystem& fs, const std::u16string& root) {
  fs.AddDirectory(root);
  for (const std::u16string& name : kNames) {
    if (name == u"sub") continue;
    if (random.Chance(45)) fs.AddFile(root + kSep + name, "bytes of " + test_support::U8(name));
    if (random.Chance(15)) fs.AddFile(root + kSep + u"sub" + kSep + name, "deep");
  }
  // A directory with a recording's name is found by the searches as well.
  if (random.Chance(20) && !fs.Exists(root + kSep + u"1-3.wav")) {
    fs.AddDirectory(root + kSep + u"1-3.wav");
  }
  if (random.Chance(20)) fs.AddDirectoryLink(root + kSep + u"link");
}

TEST(DifferentialTreeModel, AnswersAsAFreshSearchWhileFollowingMovesAndDeletes) {
  const std::vector<std::u16string> patterns = Patterns();
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Random random(seed);
    FakeFileSystem fs;
    const std::u16string root = P(u"A");
    if (random.Chance(90)) AddRandomTree(random, fs, root);
    // A root given with a separator at its end gives paths with a doubled one.
    const std::u16string asGiven = random.Chance(20) ? root + kSep : root;
    TreeModel index(fs, asGiven);

    for (size_t step = 0; step < 30; ++step) {
      const std::u16string& from = random.Pick(kNames);
      std::u16string to = random.Chance(50) ? from + u".ToRename" : random.Pick(kNames);
      if (random.Chance(10)) to = u"sub" + kSep + to;
      const std::string what = "step " + std::to_string(step) + " " + test_support::U8(from) +
                               " -> " + test_support::U8(to);
      switch (random.Below(4)) {
        case 0:
        case 1:
          if (fs.MoveNoReplace(asGiven + kSep + from, asGiven + kSep + to)) {
            index.Moved(from, to);
          }
          break;
        case 2:
          if (fs.DeleteFile(asGiven + kSep + from)) index.Deleted(from);
          break;
        default: {
          // A change the index is told nothing about but that it may have to see.
          const std::u16string sub = root + kSep + u"sub";
          if (fs.Exists(sub) && !fs.IsDirectory(sub)) break;
          fs.AddFile(sub + kSep + from, "new");
          index.Invalidate();
          break;
        }
      }
      for (const std::u16string& pattern : patterns) {
        ASSERT_EQ(index.Finds(pattern), Found(fs, asGiven, pattern))
            << what << ", pattern " << test_support::U8(pattern);
      }
      // "Does not exist" must be certain: nothing of that name, in any letter case.
      std::vector<DirEntry> top;
      fs.ListDirectory(asGiven, &top);
      for (const std::u16string& name : kNames) {
        if (index.MayExistAtTop(name)) continue;
        for (const DirEntry& entry : top) {
          ASSERT_FALSE(test_support::U8(entry.name).size() == test_support::U8(name).size() &&
                       std::equal(entry.name.begin(), entry.name.end(), name.begin(),
                                  [](char16_t a, char16_t b) { return (a | 0x20) == (b | 0x20); }))
              << what << ": " << test_support::U8(name) << " is there as "
              << test_support::U8(entry.name);
        }
      }
    }
  }
}

// A fake file system that takes names as Windows does for the tool's questions of a name in
// another case (its own calls stay exact).
class CaseIgnoringFileSystem : public FakeFileSystem {
 public:
  bool NamesIgnoreCase() const override { return true; }
};

// The staging's model of the audio folder takes plain names as the file system does: where it
// ignores case, a name finds an entry of any case, at any depth, and at the top, while the model
// follows moves and deletes and lists again what it was told nothing of.
TEST(DifferentialTreeModel, TakesPlainNamesAsAFileSystemThatIgnoresCase) {
  std::vector<std::u16string> names;
  for (const std::u16string& name : kNames) {
    std::u16string upper = name;
    std::u16string lower = name;
    for (char16_t& c : upper) c = UpperAscii(c);
    for (char16_t& c : lower) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c | 0x20) : c;
    names.insert(names.end(), {name, upper, lower});
  }
  const auto lastName = [](const std::u16string& path) {
    return path.substr(path.rfind(kPathSeparator) + 1);
  };
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Random random(seed);
    CaseIgnoringFileSystem fs;
    const std::u16string root = P(u"A");
    AddRandomTree(random, fs, root);
    TreeModel model(fs, root, RecordFolder::kSearched, NameRule::kAsFileSystem);
    ASSERT_TRUE(model.IgnoresCase());
    for (size_t step = 0; step < 30; ++step) {
      const std::u16string& from = random.Pick(kNames);
      const std::u16string& to = random.Chance(50) ? from + u".ToRename" : random.Pick(kNames);
      switch (random.Below(3)) {
        case 0:
          if (fs.MoveNoReplace(root + kSep + from, root + kSep + to)) model.Moved(from, to);
          break;
        case 1:
          if (fs.DeleteFile(root + kSep + from)) model.Deleted(from);
          break;
        default: {
          const std::u16string sub = root + kSep + u"sub";
          if (fs.Exists(sub) && !fs.IsDirectory(sub)) break;
          fs.AddFile(sub + kSep + names[random.Below(names.size())], "new");
          model.Invalidate();
          break;
        }
      }
      std::vector<std::u16string> everything;
      SearchFiles(fs, root, u"*.*", true, &everything);
      std::vector<DirEntry> top;
      fs.ListDirectory(root, &top);
      for (const std::u16string& name : names) {
        const std::string what = "step " + std::to_string(step) + ", " + test_support::U8(name);
        const bool anywhere = std::any_of(
            everything.begin(), everything.end(),
            [&](const std::u16string& path) { return SameEntryName(fs, lastName(path), name); });
        ASSERT_EQ(model.Finds(name), anywhere) << what;
        // The entry the file system would take: its own name first, else one in another case.
        std::vector<const DirEntry*> taken;
        for (const DirEntry& entry : top) {
          if (entry.name == name) taken.assign(1, &entry);
        }
        if (taken.empty()) {
          for (const DirEntry& entry : top) {
            if (SameEntryName(fs, entry.name, name)) taken.push_back(&entry);
          }
        }
        const std::u16string_view listed = model.NameAtTop(name);
        if (taken.empty()) {
          ASSERT_TRUE(listed.empty()) << what;
          ASSERT_FALSE(model.IsFileAtTop(name)) << what;
          continue;
        }
        const auto listedEntry = std::find_if(taken.begin(), taken.end(),
                                              [&](const DirEntry* e) { return e->name == listed; });
        ASSERT_NE(listedEntry, taken.end()) << what << " taken for " << test_support::U8(listed);
        ASSERT_EQ(model.IsFileAtTop(name), !(*listedEntry)->isDirectory) << what;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The staging as the rules state it, for comparison.

// The staging done step by step on fs, checking every rule as it goes: false at the first step
// that fails or that finds a name taken, with its two paths in failed.
bool AttemptStaging(const std::u16string& patchDirectory, const std::u16string& audio,
                    const std::vector<std::pair<std::u16string, std::u16string>>& map,
                    FakeFileSystem& fs, std::pair<std::u16string, std::u16string>* failed) {
  const auto inAudio = [&](const std::u16string& name) { return audio + kSep + name; };
  const auto isRemoval = [](const std::u16string& key) { return key.ends_with(u"Remove.wav"); };
  const auto fail = [&](std::u16string from, std::u16string to) {
    *failed = {std::move(from), std::move(to)};
    return false;
  };
  // The new recordings the patch folder holds; each line's copy of one after the first arrives
  // under a copy name of its own (by key), which the last pass gives it.
  std::set<std::u16string> broughtIn;
  std::map<std::u16string, size_t> nextCopy;
  std::map<std::u16string, std::u16string> copyOf;
  for (const auto& [key, value] : map) {
    if (!value.ends_with(u"Add.wav") || !Found(fs, patchDirectory, value)) continue;
    broughtIn.insert(value);
    if (isRemoval(key)) continue;
    const std::u16string from = patchDirectory + kSep + value;
    if (!fs.FileBytes(from)) return fail(from, inAudio(value));
    size_t& next = nextCopy[value];
    std::u16string to = value;
    if (next == 0) {
      next = 2;
      if (patchDirectory == audio) continue;  // already where it belongs
      if (fs.Exists(inAudio(value))) return fail(from, inAudio(value));
    } else {
      do {
        to = value + u"." + Utf8ToUtf16(std::to_string(next++)) + u".ToRename";
      } while (fs.Exists(inAudio(to)));
      copyOf[key] = to;
    }
    if (!fs.CopyReplacing(from, inAudio(to))) return fail(from, inAudio(to));
  }
  std::set<std::u16string> parked;
  for (const bool removals : {true, false}) {
    for (const auto& [key, value] : map) {
      if (isRemoval(key) != removals || !Found(fs, audio, value)) continue;
      // What the patch brings in was never the game's to remove.
      if (removals && broughtIn.count(value) != 0) continue;
      const std::u16string to = value + (removals ? u".ToDelete" : u".ToRename");
      if (!fs.FileBytes(inAudio(value)) || fs.Exists(inAudio(to)) ||
          !fs.MoveNoReplace(inAudio(value), inAudio(to))) {
        return fail(inAudio(value), inAudio(to));
      }
      parked.insert(to);
    }
  }
  // Only recordings this staging parked or copied take final names, and only names nobody holds.
  for (const auto& [key, value] : map) {
    if (copyOf.count(key) != 0) {
      if (fs.Exists(inAudio(key))) return fail(inAudio(copyOf[key]), inAudio(key));
      fs.MoveNoReplace(inAudio(copyOf[key]), inAudio(key));
      continue;
    }
    const std::u16string from = value + (isRemoval(key) ? u".ToDelete" : u".ToRename");
    if (parked.count(from) == 0 || !fs.FileBytes(inAudio(from))) continue;
    if (isRemoval(key)) {
      fs.DeleteFile(inAudio(from));
    } else if (fs.Exists(inAudio(key))) {
      return fail(inAudio(from), inAudio(key));
    } else {
      fs.MoveNoReplace(inAudio(from), inAudio(key));
    }
  }
  return true;
}

// The staging as the rules state it: tried in full on a copy of the file system first, so that
// a step that would fail, or a name held by a file nothing moves away, fails it before it
// changes anything.
bool ReferenceStaging(const std::u16string& patchDirectory, const std::u16string& gameDirectory,
                      const AudioFileMap& audioFileMap, FakeFileSystem& fs,
                      std::pair<std::u16string, std::u16string>* failed) {
  const std::u16string audio = gameDirectory + kSep + u"audio";
  // Names that climb out of the audio directory or reach into a subdirectory are never acted
  // on.
  std::vector<std::pair<std::u16string, std::u16string>> map;
  for (auto& entry : audioFileMap.Entries()) {
    if (IsConfinedRecordingName(entry.first) && IsConfinedRecordingName(entry.second)) {
      map.push_back(std::move(entry));
    }
  }
  FakeFileSystem trial = fs;
  if (!AttemptStaging(patchDirectory, audio, map, trial, failed)) return false;
  return AttemptStaging(patchDirectory, audio, map, fs, failed);
}

// Every entry below the roots, with the bytes of each file.
std::vector<std::string> TreeOf(FakeFileSystem& fs, const std::vector<std::u16string>& roots) {
  std::vector<std::string> tree;
  for (const std::u16string& root : roots) {
    std::vector<std::u16string> paths;
    SearchFiles(fs, root, u"*.*", true, &paths);
    for (const std::u16string& path : paths) {
      const std::optional<std::string> bytes = fs.FileBytes(path);
      tree.push_back(test_support::U8(path) + (bytes ? " = " + *bytes : " (directory)"));
    }
  }
  return tree;
}

TEST(DifferentialAudioStaging, LeavesTheSameFilesAndFailureAsTheStraightforwardStaging) {
  // Patch directories apart from the game, holding it, inside its audio directory, and the
  // audio directory itself.
  const std::u16string kPatchDirectories[] = {P(u"P"), P(u"G"), P(u"G/audio/new"), P(u"G/audio")};
  const std::u16string kKeys[] = {
      u"1-1.wav",          u"1-2.wav",          u"1-3.wav",          u"1-4.wav",
      u"1-5.wav",          u"2-1.wav",          u"2-2.wav",          u"1-1.WAV",
      u"1-2.7@Remove.wav", u"1-3.7@Remove.wav", u"2-1.7@Remove.wav", u"1-5.7@Remove.wav",
      P(u"sub/1-1.wav"),   u"1-4.wav.ToRename",
  };
  const std::u16string kValues[] = {
      u"1-1.wav",       u"1-2.wav",       u"1-3.wav",     u"1-4.wav",    u"2-1.wav",
      u"1-2.7@Add.wav", u"1-5.7@Add.wav", u"x.7@Add.wav", u"1-1.WAV",    P(u"sub/1-2.wav"),
      u"*1.wav",        u"*Add.wav",      u"sub",         u"../1-1.wav", u"1-3.wav.ToDelete",
  };
  const std::u16string kAdded[] = {u"1-2.7@Add.wav", u"1-5.7@Add.wav", u"x.7@Add.wav"};

  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Random random(seed);
    const std::u16string game = P(u"G");
    const std::u16string audio = P(u"G/audio");
    const std::u16string patch = random.Pick(kPatchDirectories);

    FakeFileSystem fs;
    // Sometimes an empty audio directory: a game without recordings.
    if (random.Chance(90)) {
      AddRandomTree(random, fs, audio);
    } else if (random.Chance(50)) {
      fs.AddDirectory(audio);
    }
    fs.AddDirectory(patch);
    for (const std::u16string& name : kAdded) {
      if (random.Chance(60)) fs.AddFile(patch + kSep + name, "new " + test_support::U8(name));
      if (random.Chance(15)) fs.AddFile(patch + kSep + u"sub" + kSep + name, "deep");
    }
    if (random.Chance(30)) {
      fs.AddFile(P(u"G/data/x.txt"), "patched");
      fs.AddFile(P(u"G/data/x.txt.old"), "original");
    }
    AudioFileMap map;
    for (size_t i = 1 + random.Below(12); i > 0; --i) {
      map.Set(random.Pick(kKeys), random.Pick(kValues));
    }
    // A step that fails only when it is done (a failure the file system makes, a missing audio
    // folder) comes after every failure the plan foresees, so which one is reported may differ.
    bool failsWhenDone = !fs.IsDirectory(audio);
    if (random.Chance(25)) {
      failsWhenDone = true;
      const std::u16string& value = random.Pick(kValues);
      if (random.Chance(50)) {
        fs.FailOn(FakeFileSystem::Op::kMove, audio + kSep + value);
      } else {
        fs.FailOn(FakeFileSystem::Op::kCopy, patch + kSep + value);
      }
    }

    FakeFileSystem expectedFs = fs;
    StagingFailure failure{};
    std::pair<std::u16string, std::u16string> expectedFailure;
    const bool staged = StageAudioFiles(patch, game, map, fs, &failure);
    const bool expected = ReferenceStaging(patch, game, map, expectedFs, &expectedFailure);
    ASSERT_EQ(staged, expected) << test_support::U8(patch) << " " << ::testing::PrintToString(map);
    ASSERT_EQ(TreeOf(fs, {game, P(u"P")}), TreeOf(expectedFs, {game, P(u"P")}));
    if (!staged && !failsWhenDone) {
      ASSERT_EQ(test_support::U8(failure.from), test_support::U8(expectedFailure.first))
          << ::testing::PrintToString(map);
      ASSERT_EQ(test_support::U8(failure.to), test_support::U8(expectedFailure.second));
    }
  }
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// The listing cache the patch run searches the game directory with: every search returns the
// same paths in the same order as a fresh SearchFiles, while files are created between
// searches (backups next to found files, case variants of existing names, files in folders not
// listed yet).
TEST(DifferentialListingCache, SearchesReturnWhatAFreshSearchReturns) {
  const std::u16string kFiles[] = {u"x.txt", u"X.TXT", u"y.txt", u"x.txt.old", u"a", u"B", u"b"};
  const std::u16string kFolders[] = {u"", u"data", u"data/sub", u"Data", u"other"};
  const std::u16string kPatterns[] = {u"x.txt", u"*.txt", u"*.old",        u"*",
                                      u"*.*",   u"b",     P(u"sub/x.txt"), u"*.TXT"};
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Random random(seed);
    FakeFileSystem fs;
    const std::u16string root = P(u"G");
    fs.AddDirectory(root);
    const auto folderPath = [&](const std::u16string& base, const std::u16string& folder) {
      return folder.empty() ? base : base + kSep + P(folder);
    };
    for (const std::u16string& folder : kFolders) {
      for (const std::u16string& file : kFiles) {
        if (random.Chance(30)) fs.AddFile(folderPath(root, folder) + kSep + file, "");
      }
    }
    if (random.Chance(30)) fs.AddDirectoryLink(root + kSep + u"link");
    const std::u16string asGiven = random.Chance(20) ? root + kSep : root;
    ListingCache cache(fs);
    for (size_t step = 0; step < 30; ++step) {
      const std::u16string& pattern = random.Pick(kPatterns);
      std::vector<std::u16string> expected;
      std::vector<std::u16string> found;
      SearchFiles(fs, asGiven, pattern, true, &expected);
      cache.Search(asGiven, pattern, &found);
      ASSERT_EQ(found, expected) << "step " << step << " pattern " << test_support::U8(pattern);
      // A file created where a search found one (as a backup is) or anywhere else.
      std::u16string directory;
      if (!expected.empty() && random.Chance(70)) {
        const std::u16string& path = expected[random.Below(expected.size())];
        directory = path.substr(0, path.rfind(kPathSeparator));
      } else {
        // Spelled as the search spells it, from the directory as given.
        directory = folderPath(asGiven, random.Pick(kFolders));
      }
      const std::u16string name = random.Pick(kFiles) + (random.Chance(50) ? u".old" : u"");
      const std::u16string path = directory + kSep + name;
      if (fs.IsDirectory(path) || !fs.IsDirectory(directory)) continue;
      fs.AddFile(path, "new");
      cache.FileCreated(directory, name);
    }
  }
}

// The index by name that answers the searches for a plain name: the same name at many depths
// and as a folder on the way down to another entry of that name (a search gives a folder after
// what is below it), folders that cannot be listed, links to folders, patterns with separators,
// a root given with a trailing separator, and files created before and after a folder is first
// searched, some differing in case only from a name there (which lists the folder anew).
TEST(DifferentialListingCache, PlainNamesAreFoundInTheOrderOfTheWalk) {
  const std::u16string kNames[] = {u"x", u"X", u"sub", u"x.old", u"a b", u"\u00e9"};
  const std::u16string kFolders[] = {u"",      u"sub", u"sub/x",     u"sub/sub",
                                     u"x/sub", u"X",   u"sub/sub/x", u"sub/a b"};
  std::vector<std::u16string> patterns(std::begin(kNames), std::end(kNames));
  for (std::u16string_view pattern : {u"sub/x", u"sub/sub", u"x/sub", u"G/sub/x", u"/x", u"x/", u"",
                                      u"*x", u"*.*", u"link", u"sub/link"}) {
    patterns.push_back(P(pattern));
  }
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Random random(seed);
    FakeFileSystem fs;
    const std::u16string root = P(u"G");
    fs.AddDirectory(root);
    const auto folderPath = [&](const std::u16string& base, const std::u16string& folder) {
      return folder.empty() ? base : base + kSep + P(folder);
    };
    for (const std::u16string& folder : kFolders) {
      if (random.Chance(60)) fs.AddDirectory(folderPath(root, folder));
    }
    for (const std::u16string& folder : kFolders) {
      const std::u16string directory = folderPath(root, folder);
      if (!fs.IsDirectory(directory)) continue;
      for (const std::u16string& name : kNames) {
        if (random.Chance(40) && !fs.Exists(directory + kSep + name)) {
          fs.AddFile(directory + kSep + name, "");
        }
      }
      if (random.Chance(20) && !fs.Exists(directory + kSep + u"link")) {
        fs.AddDirectoryLink(directory + kSep + u"link");
      }
      if (!folder.empty() && random.Chance(15)) fs.FailOn(FakeFileSystem::Op::kList, directory);
    }
    const std::u16string asGiven = random.Chance(30) ? root + kSep : root;
    ListingCache cache(fs);
    for (size_t step = 0; step < 40; ++step) {
      const std::u16string& pattern = patterns[random.Below(patterns.size())];
      std::vector<std::u16string> expected;
      std::vector<std::u16string> found;
      SearchFiles(fs, asGiven, pattern, true, &expected);
      cache.Search(asGiven, pattern, &found);
      ASSERT_EQ(found, expected) << "step " << step << " pattern " << test_support::U8(pattern);
      std::u16string directory;
      if (!expected.empty() && random.Chance(60)) {
        const std::u16string& path = expected[random.Below(expected.size())];
        directory = path.substr(0, path.rfind(kPathSeparator));
      } else {
        directory = folderPath(asGiven, random.Pick(kFolders));
      }
      const std::u16string name = random.Pick(kNames) + (random.Chance(30) ? u".old" : u"");
      const std::u16string path = directory + kSep + name;
      if (fs.Exists(path) || !fs.IsDirectory(directory)) continue;
      fs.AddFile(path, "new");
      cache.FileCreated(directory, name);
    }
  }
}

}  // namespace
}  // namespace tavro
