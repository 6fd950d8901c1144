#include "check/recording_check.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "check/diagnostic_text.h"
#include "check/edit_distance.h"
#include "content/recording_names.h"
#include "platform/path.h"
#include "search/file_search.h"

namespace tavro {

void RecordingCheck::Want(const std::u16string& name, const std::u16string& patchFile,
                          uint32_t line, const std::u16string& replaced) {
  const auto [first, added] = wanted_.try_emplace(name, Wanted{patchFile, line, replaced});
  // A line applied to several copies of its game file wants its name once for each.
  if (!added && (first->second.patchFile != patchFile || first->second.line != line)) {
    sharing_.emplace(name, patchFile, line);
  }
}

void RecordingCheck::Check(FileSystem& fs, const std::u16string& patchDirectory,
                           const std::optional<StagingFailure>& stagingFailure,
                           Diagnostics* out) const {
  std::vector<DirEntry> top;
  fs.ListDirectory(patchDirectory, &top);
  std::set<std::u16string> atTop;
  for (const DirEntry& entry : top) {
    if (!entry.isDirectory && !entry.isDirectoryLink) atTop.insert(entry.name);
  }
  std::vector<std::u16string> recordings;
  SearchFiles(fs, patchDirectory, std::u16string(kAnyRecordingPattern), true, &recordings);

  std::vector<const std::u16string*> missing;
  bool copyFailureReported = false;
  for (const auto& entry : wanted_) {
    // Named apart: a lambda below takes the name, which some compilers refuse for a binding.
    const std::u16string& name = entry.first;
    const Wanted& wanted = entry.second;
    // The run takes a new recording from beside the patch file whose line took it, else from
    // the top of the patch folder.
    const std::u16string_view folder = ParentFolder(wanted.patchFile);
    const std::u16string beside = folder.empty() ? name : JoinPath(folder, name);
    if (atTop.count(name) != 0 ||
        std::find(recordings.begin(), recordings.end(), beside) != recordings.end()) {
      continue;
    }
    const auto deeper =
        std::find_if(recordings.begin(), recordings.end(),
                     [&](const std::u16string& path) { return FileName(path) == name; });
    if (deeper != recordings.end()) {
      out->Add(Rule::kRecordingInSubfolder, wanted.patchFile, wanted.line,
               u"the new recording " + Quoted(name) + u" is only in a subfolder (" +
                   Quoted(*deeper) +
                   u"): the run fails copying it; it must lie beside the patch file or at "
                   u"the top of the patch folder");
      if (stagingFailure && FileName(stagingFailure->from) == name) copyFailureReported = true;
      continue;
    }
    missing.push_back(&name);
    std::u16string text = u"the new recording " + Quoted(name) +
                          u" is not in the patch folder: the line will have no recording";
    if (!wanted.replaced.empty()) {
      text += u", and its old recording " + Quoted(wanted.replaced) + u" is deleted";
    }
    out->Add(Rule::kRecordingMissing, wanted.patchFile, wanted.line, text);
  }
  // The run gives every such line the one recording; two fixes, each with its own ID and so its
  // own recordings, were likely meant.
  for (const auto& [name, patchFile, line] : sharing_) {
    const Wanted& first = wanted_.at(name);
    out->Add(Rule::kRecordingShared, patchFile, line,
             u"the line at " + first.patchFile + u":" + NumberText(first.line) +
                 u" takes the new recording " + Quoted(name) +
                 u" too: both lines get the same recording (two fixes meant? a fix's ID names "
                 u"its new recordings)");
  }
  if (stagingFailure && !copyFailureReported) {
    // A parked new recording, or a further copy of one, that cannot take its name is the fault
    // of the line that wants it.
    const std::u16string_view failed = FileName(stagingFailure->from);
    const std::u16string_view copied = CopiedRecording(failed);
    const std::u16string name(copied != failed ? copied : UnparkedName(failed));
    const auto wanter = wanted_.find(name);
    if (wanter != wanted_.end()) {
      out->Add(Rule::kRecordingNameTaken, wanter->second.patchFile, wanter->second.line,
               RecordingCannotTakeNameText(name, *stagingFailure));
    } else {
      out->Add(Rule::kStagingFails, stagingFailure->from, 0, StagingFailureText(*stagingFailure));
    }
  }

  for (const std::u16string& path : recordings) {
    const std::u16string_view name = FileName(path);
    if (wanted_.count(std::u16string(name)) != 0 || notApplied_.count(std::u16string(name)) != 0) {
      continue;
    }
    std::u16string text = u"no line uses this recording";
    const std::u16string* closest = nullptr;
    size_t best = 4;  // a few typing slips at most
    if (missing.size() <= 1000) {
      for (const std::u16string* candidate : missing) {
        const size_t distance = EditDistance(name, *candidate);
        if (distance < best) {
          best = distance;
          closest = candidate;
        }
      }
    }
    if (closest != nullptr) {
      const Wanted& wanted = wanted_.at(*closest);
      text += u" (the line at " + wanted.patchFile + u":" + NumberText(wanted.line) + u" needs " +
              Quoted(*closest) + u")";
    }
    out->Add(Rule::kRecordingUnused, path, 0, text);
  }
}

}  // namespace tavro
