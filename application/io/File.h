// One path of the local disk as an object: existence and kind tests, folder
// creation and removal, a read/write stream, copy, move, the absolute form,
// and starting the path as a program.
//
// Every file-system call goes through the file system the object was given
// (the local disk unless a caller passes another); its error codes stay
// inside the object, and every operation reports through its result
// only. Only move (across devices) and launchApplication write log lines.
// An object is used by one thread at a time.
//
// The programs call only remove and launchApplication; the other operations
// are kept for start sequences that handle their files through this object.

#ifndef BRENIK_APPLICATION_IO_FILE_H_
#define BRENIK_APPLICATION_IO_FILE_H_

#include <fstream>
#include <ios>
#include <list>
#include <string>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

class File {
 public:
  // `fs` must outlive the object and every copy made of it.
  explicit File(const brenik::filesystem::path& path,
                const brenik::filesystem::base_filesystem& fs = localDisk());
  // The same path and file system with a stream of its own, closed.
  File(const File& other);
  // The parent's path joined with `child`, on the parent's file system; a
  // rooted `child` replaces it.
  File(const File& parent, const brenik::filesystem::path& child);
  File& operator=(const File&) = delete;
  // Closes the stream if it is open.
  ~File();

  // The path exists, links followed: false for a dangling link.
  bool exist() const;
  // The path itself (a link is not followed) is a regular file.
  bool isFile() const;
  // The path itself (a link is not followed) is a folder.
  bool isDirectory() const;

  // True at once for an existing folder; otherwise creates the one folder,
  // whose parent must exist. A link to a folder is no folder: creating one
  // in its place fails.
  bool mkDir() const;
  // The same, creating missing parents first.
  bool mkDirs() const;
  // Removes a file, a link or a folder with its whole content; an absent
  // path counts as removed.
  bool remove() const;

  // Opens the object's stream on the path with `mode`. False for a folder
  // (the stream is left alone) and when the stream cannot be opened, whose
  // failbit is then set; on success the stream's state is cleared.
  bool openFile(std::ios_base::openmode mode);
  // Flush and write do nothing when the path is a folder.
  void flush();
  void write(const char* data, unsigned long size);
  // Closes the stream as std::fstream::close does.
  void close();

  // Replaces `destination` with a byte copy of the regular file at the path
  // (links followed); an empty file copies to an empty file. False, with
  // `destination` untouched, when the source is not a regular file or
  // cannot be opened; false as well when the copy cannot be written
  // completely. Execute bits and times are not copied.
  bool copy(const brenik::filesystem::path& destination);
  // Renames the path to `destination`, replacing a file there. A move to
  // another file system is not done: false and an Error line. The object
  // keeps its old path.
  bool move(const brenik::filesystem::path& destination);
  // The path with every link resolved, or the path unchanged when it cannot
  // be resolved (for one, when it does not exist).
  brenik::filesystem::path getAbsolutePath() const;

  // Starts the path as a program, directly and never through a shell, with
  // `arguments` after its own name, in `workingDirectory` (the caller's
  // current folder when empty), with this process's environment and
  // standard streams; with `wait`, blocks until it has ended. True once it
  // was started (its exit status is not looked at); false, with two Error
  // lines, when it cannot be started.
  bool launchApplication(std::list<std::string> arguments,
                         const std::string& workingDirectory, bool wait);

 private:
  // The POSIX file system, for the objects that are given none.
  static const brenik::filesystem::base_filesystem& localDisk();

  const brenik::filesystem::base_filesystem& fs_;
  brenik::filesystem::path path_;
  std::fstream stream_;
};

#endif  // BRENIK_APPLICATION_IO_FILE_H_
