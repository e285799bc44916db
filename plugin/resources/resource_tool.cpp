// Build-time tool: makes the module's resources from their description and
// writes them in the form the platform's build takes.
//
//   testora_resource_tool DESCRIPTION SOURCE_DIR VERSION container FILE
//   testora_resource_tool DESCRIPTION SOURCE_DIR VERSION script DIR
//
// DESCRIPTION lists the resources (see resources.list), SOURCE_DIR holds the
// files it names, VERSION is major.minor.patch. "container" writes the
// container that an ELF module carries in its resource section; "script"
// writes each resource to a file in DIR and a Windows resource script,
// DIR/testora.rc, that names them. Errors go to stderr and exit 1; a file is
// written beside its final name and renamed when complete.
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

// Writes beside path, then renames into place: a failed build leaves no
// partial output under the final name.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    const std::filesystem::path partial = path.string() + ".partial";
    try {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + partial.string());
        }
        out.close();
        std::filesystem::rename(partial, path);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw;
    }
}

// The resource script's word for a type: the standard types by their
// numbers (a bitmap resource holds no file header, which the BITMAP
// statement would expect; a version block is taken as it is), others by name.
std::string ScriptType(const std::string& type) {
    const auto id = platform::StandardResourceTypeId(type);
    return id ? std::to_string(*id) : type;
}

// "#16000" is the integer id 16000; a name is written as it is.
std::string ScriptName(const std::string& name) {
    return name.starts_with('#') ? name.substr(1) : name;
}

void WriteResourceScript(const std::filesystem::path& dir,
                         const std::vector<platform::ModuleResource>& resources) {
    std::filesystem::create_directories(dir);
    std::string script = "// Made by testora_resource_tool from resources.list.\r\n";
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const platform::ModuleResource& resource = resources[i];
        const std::string file = std::to_string(i) + "-" + resource.type + ".bin";
        WriteFile(dir / file, resource.bytes);
        script +=
            ScriptName(resource.name) + " " + ScriptType(resource.type) + " \"" + file + "\"\r\n";
    }
    WriteFile(dir / "testora.rc", Bytes(script.begin(), script.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 6 ? argv[4] : "";
    if (mode != "container" && mode != "script") {
        std::cerr << "usage: testora_resource_tool DESCRIPTION SOURCE_DIR VERSION "
                     "container FILE | script DIR\n";
        return 1;
    }
    try {
        const auto resources = ReadDescription(argv[1], argv[2], ParseVersion(argv[3]));
        if (mode == "container") {
            WriteFile(argv[5], platform::PackResources(resources));
        } else {
            WriteResourceScript(argv[5], resources);
        }
    } catch (const std::exception& e) {
        std::cerr << "testora_resource_tool: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
