// Build-time tool: makes the module's resources from their description and
// packs them into the container that the module's resource section holds.
//
//   testora_resource_tool DESCRIPTION SOURCE_DIR VERSION OUTPUT
//
// DESCRIPTION lists the resources (see resources.list), SOURCE_DIR holds the
// files it names, VERSION is major.minor.patch. Errors go to stderr and exit 1,
// leaving no output.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/module_resources.h"
#include "resources/bars_bitmap.h"
#include "resources/property_list.h"
#include "resources/version_block.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

testora::FileVersion ParseVersion(const std::string& text) {
    testora::FileVersion version{};
    std::istringstream in(text);
    for (std::size_t i = 0; i < 3; ++i) {
        unsigned part = 0;
        if (!(in >> part) || part > 0xFFFF || (i < 2 && in.get() != '.')) {
            throw std::runtime_error("bad version '" + text + "': want major.minor.patch");
        }
        version[i] = static_cast<std::uint16_t>(part);
    }
    return version;
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes{std::istreambuf_iterator<char>(in), {}};
}

Bytes Content(const std::string& content, const std::filesystem::path& sourceDir,
              const testora::FileVersion& version) {
    const std::map<std::string, std::function<Bytes()>> blobs = {
        {"@property-list", testora::MakePropertyList},
        {"@importer-marker", testora::MakeImporterMarker},
        {"@type-marker", testora::MakeTypeMarker},
        {"@bars-bitmap", testora::MakeBarsBitmap},
        {"@version", [&version] { return testora::MakeVersionBlock(version); }},
    };
    if (content.starts_with('@')) {
        const auto blob = blobs.find(content);
        if (blob == blobs.end()) {
            throw std::runtime_error("no blob " + content);
        }
        return blob->second();
    }
    return ReadFile(sourceDir / content);
}

std::vector<platform::ModuleResource> ReadDescription(const std::filesystem::path& description,
                                                      const std::filesystem::path& sourceDir,
                                                      const testora::FileVersion& version) {
    std::ifstream in(description);
    if (!in) {
        throw std::runtime_error("cannot read " + description.string());
    }
    std::vector<platform::ModuleResource> resources;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        std::istringstream fields(line);
        std::string type, name, content, extra;
        if (!(fields >> type >> name >> content) || (fields >> extra)) {
            throw std::runtime_error(description.string() + ":" + std::to_string(number) +
                                     ": want TYPE NAME CONTENT");
        }
        resources.push_back({type, name, Content(content, sourceDir, version)});
    }
    return resources;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: testora_resource_tool DESCRIPTION SOURCE_DIR VERSION OUTPUT\n";
        return 1;
    }
    const std::filesystem::path output = argv[4];
    const std::filesystem::path partial = output.string() + ".partial";
    try {
        const Bytes container =
            platform::PackResources(ReadDescription(argv[1], argv[2], ParseVersion(argv[3])));
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(container.data()),
                      static_cast<std::streamsize>(container.size()));
            if (!out.flush()) {
                throw std::runtime_error("cannot write " + partial.string());
            }
        }
        std::filesystem::rename(partial, output);
    } catch (const std::exception& e) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        std::cerr << "testora_resource_tool: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
