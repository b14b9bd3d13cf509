// Files the orva tool writes and reads on the user's behalf.
//
// An output never appears half-written: the toolkit writes a temporary file in the target's own
// folder (so that the final rename stays on one file system and is atomic), and only a
// successful operation renames it over the target. A failed one removes the temporary, so an
// existing target keeps every byte. "-" as the output means standard output: the temporary then
// lives in $TMPDIR and is copied out on success. "-" as the input means standard input, spooled
// to a temporary file first because every loader seeks.
//
// Temporaries are remembered so that a run stopped by SIGINT, SIGTERM or SIGHUP removes them on
// its way out, together with the toolkit's own temporary files.
#pragma once

#include <string>

// Installs the signal handlers that remove the remembered temporaries (and the toolkit's).
void InstallOutputCleanup();

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // removes the temporary unless committed

  // Makes the temporary for `target` ("-" for standard output). False with a message when the
  // folder cannot take it, or when `noClobber` is set and the target exists.
  bool Begin(const std::string& target, bool noClobber, std::string* error);
  // The name the toolkit writes.
  const std::string& Path() const { return temp_; }
  // Puts the finished temporary in place (rename; with `noClobber` a link that fails when the
  // target appeared meanwhile), or copies it to standard output. False with a message.
  bool Commit(std::string* error);
  // Removes the temporary (a failed operation).
  void Abandon();

 private:
  std::string target_;
  std::string temp_;
  bool noClobber_ = false;
  bool active_ = false;
};

// Standard input spooled to a temporary file, removed when this goes out of scope.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
  // For "-": copies standard input to a temporary; for any other name uses it as it is.
  bool Begin(const std::string& name, std::string* error);
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool spooled_ = false;
};

// True when `path` names an existing file system entry.
bool PathExists(const std::string& path);
// True when `path` names an existing directory.
bool IsDirectory(const std::string& path);
