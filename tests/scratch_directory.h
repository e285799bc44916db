// A fresh directory for a test's files, removed afterwards.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <vector>

class ScratchDirectory {
  public:
    ScratchDirectory() {
        // A name no other directory has: create_directory makes it new or
        // says it was there.
        std::random_device random;
        do {
            mPath =
                std::filesystem::temp_directory_path() / ("testora-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(mPath));
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    const std::filesystem::path& Path() const { return mPath; }
    std::string operator/(const std::string& name) const { return (mPath / name).string(); }
    // Names of the files in it, hidden ones included.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mPath)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

  private:
    std::filesystem::path mPath;
};
