// The built module, loaded as a host loads it, for protocol tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/dynamic_library.h"
#include "sdk/selectors.h"

class LoadedModule {
  public:
    LoadedModule() {
        std::string error;
        mLibrary = platform::DynamicLibrary::Open(TESTORA_MODULE_PATH, error);
        EXPECT_TRUE(mLibrary) << error;
        if (mLibrary) {
            mEntry = reinterpret_cast<sdk::ImportEntry>(mLibrary.FindSymbol(sdk::kImportEntryName));
        }
        EXPECT_NE(mEntry, nullptr);
    }

    std::int32_t operator()(std::int32_t selector, void* first, void* second) const {
        return mEntry(selector, nullptr, first, second);
    }

  private:
    platform::DynamicLibrary mLibrary;
    sdk::ImportEntry mEntry = nullptr;
};
