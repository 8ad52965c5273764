// A file-system path as a plain value: a root and a list of components.
//
// No separator characters are stored anywhere; the separators belong to the
// text forms only. A path never touches the disk: questions about real files
// go through the file-system interface.
//
// Three text forms exist, each with a parser and a writer:
//   - unixy text: what the operating system receives and what logs show;
//   - abstract text: keeps every root kind and reads back to the same value,
//     so it is the form in which paths are stored;
//   - Windows text: drive letters, UNC shares and backslashes.
//
// Root kinds:
//   ""             relative path
//   "/"            POSIX absolute path
//   one character  drive letter (the colon is not stored)
//   "\\\\"         UNC path (two backslashes); the server name is the first
//                  component and the share name the second
//   anything else  whatever root an abstract text carried
//
// Every parser guarantees: no component is empty, none holds a separator of
// that parser, and none is "." (dropped while parsing). ".." is kept as an
// ordinary component. The range constructor guarantees nothing of this.

#ifndef BRENIK_FILESYSTEM_PATH_H_
#define BRENIK_FILESYSTEM_PATH_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace brenik {
namespace filesystem {

class path {
 public:
  // The empty path: no root, no components. Its unixy text is ".".
  path() = default;

  // Components are copies of [first, last); root is a copy of `root`.
  // Nothing is checked or dropped.
  path(std::vector<std::string>::const_iterator first,
       std::vector<std::string>::const_iterator last, const std::string& root);

  path(const path&) = default;
  path(path&&) = default;
  path& operator=(const path&) = default;
  path& operator=(path&&) = default;
  ~path() = default;

  // Parsers. They accept every byte text and never fail. The wide overloads
  // read each wide character as one UTF-16 code unit (its low 16 bits),
  // convert to UTF-8 and parse that; they throw utf8::invalid_utf16 on an
  // unpaired surrogate.
  // The wide overloads and fromWindowsPath are not called by either program,
  // which read unixy UTF-8 text; kept so that every text form has its reader.
  static path fromUnixyPath(const std::string& text);
  static path fromUnixyPath(const std::wstring& text);
  static path fromAbstractPath(const std::string& text);
  static path fromAbstractPath(const std::wstring& text);
  static path fromWindowsPath(const std::string& text);
  static path fromWindowsPath(const std::wstring& text);

  // Writers.
  // Unixy: any non-empty root writes as "/" (its own text is lost); the empty
  // path writes as ".".
  std::string toUnixyPath() const;
  // Abstract: "/" + root (+ "/" when there are components), then the
  // components. The empty path writes as the empty text. fromAbstractPath
  // reads every parser-made value back unchanged.
  std::string toAbstractPath() const;
  // Windows: "\\\\" + components for a UNC root, root + ":" (+ "\\") +
  // components for any other root, "." for the empty path.
  // Not called by either program, which run on a unixy system; kept so that
  // every text form has its writer.
  std::string toWindowsPath() const;

  // Joining b onto a: when b's root is empty, b's components are appended to
  // a's; otherwise the result is b alone.
  path operator/(const path& rhs) const;
  // Joins fromUnixyPath(s).
  path operator/(const std::string& s) const;
  // Joins fromAbstractPath(s) in place. Note that a text with a single
  // leading "/" names a root here, unlike operator/.
  path& operator/=(const std::string& s);

  // Three-way comparison: -1, 0 or 1. Roots first, then the components
  // pairwise from the first, all as unsigned byte strings; a shorter prefix
  // comes first. Every relative path comes before every rooted one.
  int compare(const path& other) const noexcept;

  // Same root and all components but the last; the empty path (root
  // dropped too) when there are no components.
  path parent_path() const;

  // Removes the first n components; for any n > 0 also empties the root, so
  // the result is relative. n = 0 changes nothing.
  void erase_first_n(std::size_t n);

  // Drops "." components and cancels each ".." against a preceding
  // component that is not "..". Leading ".." survive on a relative path and
  // are dropped on a rooted one. A path that cancels out completely becomes
  // the empty path.
  path lexically_normal() const;

  // The name is the last component, or the root when there are none. When
  // its last "." is neither absent nor its first character, stem() is the
  // text before that "." and extension() the text from it on ("." included);
  // otherwise stem() is the whole name and extension() is empty.
  std::string stem() const noexcept;
  std::string extension() const noexcept;

  std::vector<std::string> components;
  std::string root;
};

bool operator==(const path& a, const path& b);
bool operator!=(const path& a, const path& b);
bool operator<(const path& a, const path& b);
bool operator>(const path& a, const path& b);
bool operator<=(const path& a, const path& b);
bool operator>=(const path& a, const path& b);

// Writes the unixy text for people; wrapped in single quotes when it holds a
// space character. Quotes inside are not escaped.
std::ostream& operator<<(std::ostream& out, const path& p);

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_PATH_H_
