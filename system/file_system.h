// Directory operations: a stack of remembered working directories, creation
// of whole local and share paths, and path queries.
//
// Paths may use "/" or "\" as separators. Linux has no drives: a leading
// drive ("C:\data") names the one tree, so "C:\data" is "/data"; drive()
// answers 3 (C) and every drive letter names the same tree.
//
// The working directory is process-wide: chdir, pushd, popd and the
// destructor change it for every thread, so only one thread may use them at a
// time. EnsurePath, EnsureRemotePath and dir_exists never change it.
#pragma once

#include <string>
#include <vector>

namespace bastrel {

class FileSystem {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  // Returns to the directory remembered first, ignoring a failure.
  ~FileSystem();

  // The current drive number (1 = A): always 3, the one tree.
  static int drive();
  // Accepts drive numbers 1..26 and changes nothing; others throw
  // SystemError (the drive cannot be found).
  static void chdrive(int drive);
  static void chdir(const char* path);
  static void mkdir(const char* path);
  static void rmdir(const char* path);
  static std::string pwd();
  // The current directory of a drive: drive 0 (the current one) or 1..26
  // give pwd(); others throw.
  static std::string dpwd(int drive);
  // The full path without "." and ".." parts; the path need not exist.
  static std::string AbsolutePath(const char* path);
  // True when the directory exists and can be entered.
  static bool dir_exists(const char* path);

  // Creates every missing directory of the path (the whole path names a
  // directory). Throws SystemError when a level cannot be created.
  static void EnsurePath(const char* path);
  // Creates the missing directories of a path on an administrative share
  // ("\\host\c$\folder\sub\"); the part after the last separator is not
  // created. A path without "$" is left alone. The share of this machine
  // is its root directory; a share of another machine cannot be reached
  // and throws std_error::Error "Drive %c: does not exist". A path that is
  // not a network path ("/mnt/pc/c$/folder/") is taken as it stands, its
  // share being the folder up to the "$". A level that already exists is
  // passed over; any other creation failure throws SystemError.
  static void EnsureRemotePath(const char* path);

  // The path as this system names it: "\" becomes "/" and a leading drive is
  // dropped (see above). A null path gives an empty text.
  static std::string LocalPath(const char* path);

  // Remembers the current directory, then changes to the path; returns the
  // remembered directory. On failure nothing is remembered and SystemError
  // is thrown.
  std::string pushd(const char* path);
  // Returns to the most recently remembered directory and forgets it; with
  // nothing remembered, nothing happens. A failure throws and keeps it.
  void popd();

 private:
  std::vector<std::string> stack_;
};

}  // namespace bastrel
