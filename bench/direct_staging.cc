// The audio benchmark's yardstick: the copies, moves and deletes the staging makes for a given
// rename map, done with direct system calls after one listing of each directory. Copies are
// made the way the tool makes them (temporary file, flushed to disk, renamed into place, the
// directory flushed), so both pay the same for durability.
//
//   tavro_bench_direct_staging PATCH_DIR AUDIO_DIR MAP_TSV
//
// MAP_TSV holds one "key<TAB>value" line per map entry, in key order.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::unordered_set<std::string> List(const std::string& directory) {
  std::unordered_set<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) names.insert(entry->d_name);
  closedir(dir);
  return names;
}

bool DurableCopy(const std::string& from, const std::string& to, const std::string& directory) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  fstat(in, &st);
  struct stat target;
  if (stat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return false;
  const std::string temporary = to + ".tavro-tmp";
  const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return false;
  fchmod(out, st.st_mode & 0777);
  std::string buffer(size_t{1} << 16, '\0');
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n <= 0) break;
    if (write(out, buffer.data(), static_cast<size_t>(n)) != n) return false;
  }
  close(in);
  bool ok = fsync(out) == 0;
  ok = close(out) == 0 && ok;
  ok = ok && rename(temporary.c_str(), to.c_str()) == 0;
  const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return ok;
}

bool MoveNoReplace(const std::string& from, const std::string& to) {
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tavro_bench_direct_staging PATCH_DIR AUDIO_DIR MAP_TSV\n";
    return 2;
  }
  const std::string patch = argv[1];
  const std::string audio = argv[2];
  std::vector<std::pair<std::string, std::string>> map;
  std::ifstream tsv(argv[3]);
  for (std::string line; std::getline(tsv, line);) {
    const size_t tab = line.find('\t');
    map.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }

  const std::unordered_set<std::string> patchFiles = List(patch);
  std::unordered_set<std::string> audioFiles = List(audio);
  const auto inAudio = [&](const std::string& name) { return audio + "/" + name; };
  const auto isRemoval = [](const std::string& key) { return EndsWith(key, "Remove.wav"); };

  for (const auto& [key, value] : map) {
    if (!EndsWith(value, "Add.wav") || patchFiles.count(value) == 0) continue;
    if (!DurableCopy(patch + "/" + value, inAudio(value), audio)) return 1;
    audioFiles.insert(value);
  }
  for (const auto& [key, value] : map) {
    if (!isRemoval(key) || audioFiles.count(value) == 0) continue;
    if (!MoveNoReplace(inAudio(value), inAudio(value + ".ToDelete"))) return 1;
    audioFiles.erase(value);
    audioFiles.insert(value + ".ToDelete");
  }
  for (const auto& [key, value] : map) {
    if (isRemoval(key) || audioFiles.count(value) == 0) continue;
    if (!MoveNoReplace(inAudio(value), inAudio(value + ".ToRename"))) return 1;
    audioFiles.erase(value);
    audioFiles.insert(value + ".ToRename");
  }
  for (const auto& [key, value] : map) {
    if (isRemoval(key)) {
      const std::string parked = value + ".ToDelete";
      if (audioFiles.erase(parked) != 0) unlink(inAudio(parked).c_str());
    } else {
      const std::string parked = value + ".ToRename";
      if (audioFiles.count(parked) != 0 && MoveNoReplace(inAudio(parked), inAudio(key))) {
        audioFiles.erase(parked);
        audioFiles.insert(key);
      }
    }
  }
  return 0;
}
