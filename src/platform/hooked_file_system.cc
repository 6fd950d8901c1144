/*
 * Runs each call that changes the disk, each directory listing and each whole-file read through
 * Hooked, which numbers the call and runs the test's hook before and after it. Every atomic file
 * the inner file system creates is wrapped too, so its writes, commit, seal, publish and discard
 * are numbered on the same counter as the file system's own calls. Calls that only look (sizes,
 * free space, the read-only flag, case rules) and the folder lock pass straight through without a
 * number. KillThisProcess lets a hook end the run abruptly at the chosen operation.
 */
#include "platform/hooked_file_system.h"

#ifdef _WIN32
#include "platform/windows_api.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <utility>

namespace tavro {
namespace {

// The writes and the commit of an atomic file are operations of their own, so a kill can land
// between a temporary file's last write and its rename.
class HookedAtomicFile : public AtomicFile {
 public:
  // fs_ is a reference to the HookedFileSystem, so one counter numbers both file operations and
  // file-system operations; the wrapper must not outlive that HookedFileSystem.
  HookedAtomicFile(HookedFileSystem& fs, std::u16string path, std::unique_ptr<AtomicFile> inner)
      : fs_(fs), path_(std::move(path)), inner_(std::move(inner)) {}

  FileStatus Write(std::string_view bytes) override {
    // The lambda captures bytes by reference; Hooked calls it before returning, so the view is
    // still valid when the wrapped file writes it.
    return fs_.Hooked(u"write", path_, u"", [&] { return inner_->Write(bytes); });
  }
  FileStatus Commit() override {
    return fs_.Hooked(u"commit", path_, u"", [&] { return inner_->Commit(); });
  }
  FileStatus Seal() override {
    return fs_.Hooked(u"seal", path_, u"", [&] { return inner_->Seal(); });
  }
  // Not numbered: it only reports a name and changes nothing.
  const std::u16string& TemporaryPath() const override { return inner_->TemporaryPath(); }
  // The temporary path is copied: the call may clear it in the file it wraps.
  FileStatus Publish() override {
    const std::u16string temporary = inner_->TemporaryPath();
    // Reported like a move: the temporary file as path and the final target as target.
    return fs_.Hooked(u"publish", temporary, path_, [&] { return inner_->Publish(); });
  }
  FileStatus Discard() override {
    const std::u16string temporary = inner_->TemporaryPath();
    // Reported under the temporary path, which is the one the discard removes.
    return fs_.Hooked(u"discard", temporary, u"", [&] { return inner_->Discard(); });
  }

 private:
  HookedFileSystem& fs_;
  std::u16string path_;
  std::unique_ptr<AtomicFile> inner_;
};

}  // namespace

HookedFileSystem::HookedFileSystem(FileSystem& inner, OperationHook hook)
    : inner_(inner), hook_(std::move(hook)) {}

FileStatus HookedFileSystem::ListDirectory(const std::u16string& path,
                                           std::vector<DirEntry>* entries) {
  return Hooked(u"list", path, u"", [&] { return inner_.ListDirectory(path, entries); });
}

FileStatus HookedFileSystem::CopyReplacing(const std::u16string& from, const std::u16string& to) {
  return Hooked(u"copy", from, to, [&] { return inner_.CopyReplacing(from, to); });
}

FileStatus HookedFileSystem::MoveNoReplace(const std::u16string& from, const std::u16string& to) {
  return Hooked(u"move", from, to, [&] { return inner_.MoveNoReplace(from, to); });
}

FileStatus HookedFileSystem::MoveReplacing(const std::u16string& from, const std::u16string& to) {
  return Hooked(u"replace", from, to, [&] { return inner_.MoveReplacing(from, to); });
}

FileStatus HookedFileSystem::LinkReplacing(const std::u16string& from, const std::u16string& to) {
  return Hooked(u"link", from, to, [&] { return inner_.LinkReplacing(from, to); });
}

FileStatus HookedFileSystem::LinkReplacingUnflushed(const std::u16string& from,
                                                    const std::u16string& to) {
  // Reported under the same kind as LinkReplacing, so a hook sees both kinds of link as "link".
  return Hooked(u"link", from, to, [&] { return inner_.LinkReplacingUnflushed(from, to); });
}

FileStatus HookedFileSystem::DeleteFile(const std::u16string& path) {
  return Hooked(u"delete", path, u"", [&] { return inner_.DeleteFile(path); });
}

FileStatus HookedFileSystem::SetReadOnly(const std::u16string& path, bool readOnly) {
  return Hooked(u"attrib", path, u"", [&] { return inner_.SetReadOnly(path, readOnly); });
}

FileStatus HookedFileSystem::CreateDirectory(const std::u16string& path, bool hidden) {
  return Hooked(u"mkdir", path, u"", [&] { return inner_.CreateDirectory(path, hidden); });
}

FileStatus HookedFileSystem::RemoveDirectory(const std::u16string& path) {
  return Hooked(u"rmdir", path, u"", [&] { return inner_.RemoveDirectory(path); });
}

ReadResult HookedFileSystem::ReadWholeFile(const std::u16string& path, std::string* bytes) {
  return Hooked(u"read", path, u"", [&] { return inner_.ReadWholeFile(path, bytes); });
}

std::unique_ptr<AtomicFile> HookedFileSystem::CreateAtomicFile(const std::u16string& path,
                                                               FileStatus* failure) {
  // The create is numbered and reported even when it fails: a null result is reported as not
  // succeeded, and failure is filled by the inner call.
  std::unique_ptr<AtomicFile> file =
      Hooked(u"create", path, u"", [&] { return inner_.CreateAtomicFile(path, failure); });
  // A failed create is returned as null and gets no wrapper.
  if (!file) return nullptr;
  // The wrapper copies path and takes ownership of the inner file, so destroying the wrapper
  // destroys the inner file too.
  return std::make_unique<HookedAtomicFile>(*this, path, std::move(file));
}

FileStatus HookedFileSystem::MakeDurable(const std::vector<std::u16string>& paths) {
  // An empty list is still one numbered "flush" operation, reported with an empty path.
  const std::u16string_view first = paths.empty() ? std::u16string_view() : paths.front();
  return Hooked(u"flush", first, u"", [&] { return inner_.MakeDurable(paths); });
}

void KillThisProcess() {
#ifdef _WIN32
  // The same exit code is used here, on the other platform and in the fallback below, so a test
  // sees one status however the process ends.
  TerminateProcess(GetCurrentProcess(), 137);
#else
  // SIGKILL cannot be caught or ignored, so no handler, exit function or destructor runs.
  kill(getpid(), SIGKILL);
#endif
  // Not reached; the signal ends the process before kill() returns.
  std::_Exit(137);
}

}  // namespace tavro
