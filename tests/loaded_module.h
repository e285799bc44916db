// The built module, loaded as a host loads it, for protocol tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/dynamic_library.h"
#include "sdk/selectors.h"

// A module that does not load, or has no entry point, fails the test that
// loads it: the load is reported where it fails, and every call then throws,
// which ends the test (GoogleTest reports the exception) instead of calling
// through a null entry point.
class LoadedModule {
  public:
    LoadedModule() {
        mLibrary = platform::DynamicLibrary::Open(TESTORA_MODULE_PATH, mError);
        if (mLibrary) {
            mEntry = reinterpret_cast<sdk::ImportEntry>(mLibrary.FindSymbol(sdk::kImportEntryName));
            if (mEntry == nullptr) {
                mError = std::string(TESTORA_MODULE_PATH) + " has no " + sdk::kImportEntryName;
            }
        }
        EXPECT_NE(mEntry, nullptr) << mError;
    }

    std::int32_t operator()(std::int32_t selector, void* first, void* second) const {
        if (mEntry == nullptr) {
            throw std::runtime_error("the module did not load: " + mError);
        }
        return mEntry(selector, nullptr, first, second);
    }

  private:
    platform::DynamicLibrary mLibrary;
    sdk::ImportEntry mEntry = nullptr;
    std::string mError;
};
