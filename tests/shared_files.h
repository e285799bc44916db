// Files a test makes once for every test process of a ctest run, such as the
// exported originals a table of damaged copies is made from: each made by
// the first process that asks for it, then read by the others.
//
// ctest names their folder in TESTORA_SHARED_FILES and empties it before the
// first test that uses it and after the last (a fixture of setup and cleanup
// tests, testora_add_test's SHARED_FILES), so that no file outlives the build
// that made it. A test program run by hand, without the variable, makes its
// files in a scratch folder of its own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>

#include "scratch_directory.h"

class SharedFiles {
  public:
    // Where the file name is, made first by make(path) unless some process
    // has made it: make writes a path of its own (ending in name, so that its
    // extension is the same), which is put in place whole, once, as name.
    // Empty when make failed (returned false): nothing is put in place.
    static std::string Get(const std::string& name,
                           const std::function<bool(const std::string& path)>& make) {
        const std::filesystem::path folder = Folder();
        const std::filesystem::path path = folder / name;
        if (std::filesystem::exists(path)) {
            return path.string();
        }
        std::random_device random;
        const std::filesystem::path making =
            folder / ("making-" + std::to_string(random()) + "-" + name);
        if (!make(making.string())) {
            std::error_code ignored;
            std::filesystem::remove(making, ignored);
            return {};
        }
        // A link fails where the name is already there: the first file made
        // stays, and a process that has read it never sees another.
        std::error_code linked;
        std::filesystem::create_hard_link(making, path, linked);
        std::error_code ignored;
        std::filesystem::remove(making, ignored);
        return linked && !std::filesystem::exists(path) ? std::string() : path.string();
    }

  private:
    static std::filesystem::path Folder() {
        static const std::filesystem::path folder = [] {
            if (const char* shared = std::getenv("TESTORA_SHARED_FILES")) {
                std::filesystem::create_directories(shared);
                return std::filesystem::path(shared);
            }
            static const ScratchDirectory own;
            return own.Path();
        }();
        return folder;
    }
};
