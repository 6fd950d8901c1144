#include "check/diagnostics.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "content/number_text.h"

namespace tavro {

std::u16string Quoted(std::u16string_view text) {
  std::u16string quoted;
  quoted.reserve(text.size() + 2);
  quoted += u'\'';
  quoted += text;
  quoted += u'\'';
  return quoted;
}

std::u16string NumberText(size_t n) { return WriteNumber(static_cast<int32_t>(n)); }

void Diagnostics::Error(std::u16string file, uint32_t line, std::u16string text) {
  all_.push_back({Diagnostic::Severity::kError, std::move(file), line, std::move(text)});
}

void Diagnostics::Warning(std::u16string file, uint32_t line, std::u16string text) {
  all_.push_back({Diagnostic::Severity::kWarning, std::move(file), line, std::move(text)});
}

void Diagnostics::Append(const Diagnostics& other) {
  all_.insert(all_.end(), other.all_.begin(), other.all_.end());
}

bool Diagnostics::HasAt(const std::u16string& file, uint32_t line) const {
  return std::any_of(all_.begin(), all_.end(),
                     [&](const Diagnostic& d) { return d.file == file && d.line == line; });
}

uint32_t Diagnostics::Errors() const {
  std::set<std::tuple<std::u16string, uint32_t, std::u16string>> seen;
  for (const Diagnostic& d : all_) {
    if (d.severity == Diagnostic::Severity::kError) seen.insert({d.file, d.line, d.text});
  }
  return static_cast<uint32_t>(seen.size());
}

uint32_t Diagnostics::Warnings() const {
  std::set<std::tuple<std::u16string, uint32_t, std::u16string>> seen;
  for (const Diagnostic& d : all_) {
    if (d.severity == Diagnostic::Severity::kWarning) seen.insert({d.file, d.line, d.text});
  }
  return static_cast<uint32_t>(seen.size());
}

void Diagnostics::Print(Log& log) const {
  std::map<std::u16string, size_t> fileOrder;
  for (const Diagnostic& d : all_) fileOrder.try_emplace(d.file, fileOrder.size());
  std::vector<const Diagnostic*> sorted;
  for (const Diagnostic& d : all_) sorted.push_back(&d);
  std::stable_sort(sorted.begin(), sorted.end(), [&](const Diagnostic* a, const Diagnostic* b) {
    return std::pair(fileOrder[a->file], a->line) < std::pair(fileOrder[b->file], b->line);
  });
  // The same line of a patch file applied to several copies of its game file says the same
  // thing each time: once is enough.
  std::set<std::tuple<std::u16string, uint32_t, std::u16string>> printed;
  for (const Diagnostic* d : sorted) {
    if (!printed.insert({d->file, d->line, d->text}).second) continue;
    const bool error = d->severity == Diagnostic::Severity::kError;
    log.Text(d->file).Text(u":").Count(d->line);
    log.Line(error ? u": error: " : u": warning: ", d->text);
  }
  const uint32_t errors = Errors();
  const uint32_t warnings = Warnings();
  log.Count(errors).Text(errors == 1 ? u" error, " : u" errors, ");
  log.Count(warnings).Line(warnings == 1 ? u" warning" : u" warnings");
}

}  // namespace tavro
