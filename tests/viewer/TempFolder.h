/*
 * Creates a unique directory, makes it the process-wide program folder, and on destruction resets
 * that setting and deletes the tree. Create it before the code under test touches files. The
 * helpers take names relative to the directory.
 */
#pragma once
// A fresh folder that stands in for the program's folder during one test.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Process.h"

class TempProgramFolder {
 public:
  TempProgramFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "viewer-test-XXXXXX").string();
    // mkdtemp fills in the X's in place. If it fails, the path stays empty and the destructor
    // deletes nothing.
    if (::mkdtemp(pattern.data())) path_ = pattern;
    platform::SetProgramFolder(path_);
  }
  ~TempProgramFolder() {
    platform::SetProgramFolder("");
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempProgramFolder(const TempProgramFolder&) = delete;
  TempProgramFolder& operator=(const TempProgramFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // A missing file reads as empty; use Names to tell the two apart.
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};
