// The platform's path separator, and the one owner of what the tool does with paths as text:
// joining a folder and a name, the part of a path below a folder, a path's folder and last name,
// and turning a name from a patch file into the platform's separators. Pure functions: nothing
// here asks the file system.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

#ifdef _WIN32
inline constexpr char16_t kPathSeparator = u'\\';
inline constexpr std::u16string_view kSeparator = u"\\";
#else
inline constexpr char16_t kPathSeparator = u'/';
inline constexpr std::u16string_view kSeparator = u"/";
#endif

// name in folder: the folder, one separator, the name (which may hold separators of its own).
// The folder is taken as spelled: one that ends in a separator (the root, or a folder typed
// with a trailing one) gives a doubled separator, which the platforms read as one within a
// path. So every path built on a folder starts with that folder and one separator, which
// RelativePath and IsInFolder look for.
inline std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path;
  path.reserve(folder.size() + kSeparator.size() + name.size());
  path.append(folder).append(kSeparator).append(name);
  return path;
}

// Whether path lies below folder as JoinPath builds such paths: the folder, a separator and at
// least one more character. The folder itself is not below itself.
inline bool IsInFolder(std::u16string_view folder, std::u16string_view path) {
  return path.size() > folder.size() + kSeparator.size() && path.starts_with(folder) &&
         path.substr(folder.size()).starts_with(kSeparator);
}

// The part of path below folder (JoinPath's name back); empty for a path not below it, the
// folder itself included.
inline std::u16string RelativePath(std::u16string_view folder, std::u16string_view path) {
  if (!IsInFolder(folder, path)) return {};
  return std::u16string(path.substr(folder.size() + kSeparator.size()));
}

// The folder of path: what comes before its last separator, empty when it has none. The root
// keeps its separator ("/a" is in "/"); a trailing separator leaves the path without it ("a/"
// is in "a"). A view into path.
inline std::u16string_view ParentFolder(std::u16string_view path) {
  const size_t separator = path.rfind(kPathSeparator);
  if (separator == std::u16string_view::npos) return {};
  return path.substr(0, separator == 0 ? 1 : separator);
}
// A view of a string about to go would dangle.
std::u16string_view ParentFolder(std::u16string&& path) = delete;

// The last name of path: what follows its last separator, the whole path when it has none,
// empty when it ends in one. A view into path.
inline std::u16string_view FileName(std::u16string_view path) {
  const size_t separator = path.rfind(kPathSeparator);
  return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}
std::u16string_view FileName(std::u16string&& path) = delete;

// A name written in a patch file, with the separators the platform's own calls take: Windows
// takes "/" for a separator as well as the backslash, so a name written either way reaches its
// file there. Elsewhere the backslash is an ordinary character of a name and stays one.
inline std::u16string WithNativeSeparators(std::u16string_view name) {
  std::u16string path(name);
#ifdef _WIN32
  for (char16_t& c : path) {
    if (c == u'/') c = kPathSeparator;
  }
#endif
  return path;
}

// Whether the platform takes one name of a path (no separator in it) for a plain entry of its
// folder. Windows does not for a stream (":"), a device (CON, NUL, COM1, LPT1... with any
// extension), a name ending in "." or " " (which it drops, so "..." or ".. " may climb), nor for
// characters it does not allow in names. Elsewhere every name is an entry.
inline bool IsPlainEntryName(std::u16string_view name) {
#ifdef _WIN32
  if (name.empty() || name.back() == u'.' || name.back() == u' ') return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == u':' || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' ||
        c == u'*') {
      return false;
    }
  }
  const std::u16string_view stem = name.substr(0, name.find(u'.'));
  std::u16string upper;
  for (char16_t c : stem.substr(0, stem.find_last_not_of(u' ') + 1)) {
    upper += (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
  }
  if (upper == u"CON" || upper == u"PRN" || upper == u"AUX" || upper == u"NUL" ||
      upper == u"CONIN$" || upper == u"CONOUT$") {
    return false;
  }
  if (upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) &&
      ((upper[3] >= u'0' && upper[3] <= u'9') || upper[3] == u'\u00B9' || upper[3] == u'\u00B2' ||
       upper[3] == u'\u00B3')) {
    return false;
  }
  return true;
#else
  return !name.empty();
#endif
}

}  // namespace tavro
