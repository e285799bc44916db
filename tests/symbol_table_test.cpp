// The module's dynamic symbol table defines xImportEntry and nothing else.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names of the global and weak symbols the file defines in its dynamic
// symbol table (what a loader can find in it).
std::vector<std::string> DefinedDynamicSymbols(const char* path) {
    std::vector<std::string> names;
    // libelf wants its version agreed before any other call; without this elf_begin fails.
    EXPECT_NE(elf_version(EV_CURRENT), EV_NONE);
    const int fd = open(path, O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    EXPECT_NE(elf, nullptr) << elf_errmsg(-1);
    Elf_Scn* section = nullptr;
    bool found = false;
    // Passing null starts the walk at the first section, and passing the last one back moves it
    // on, so section must keep its value between rounds.
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_DYNSYM) {
            continue;
        }
        found = true;
        Elf_Data* data = elf_getdata(section, nullptr);
        // The header gives the table's size in bytes, so the entry size turns it into a count.
        // Entry 0 is the reserved null symbol, which is undefined and so falls to the filter
        // below.
        const std::size_t count = header.sh_size / header.sh_entsize;
        for (std::size_t i = 0; i < count; ++i) {
            GElf_Sym symbol;
            if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) {
                continue;
            }
            const int binding = GELF_ST_BIND(symbol.st_info);
            // Undefined entries are what the module itself needs from other libraries, not what it
            // offers.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) {
                continue;
            }
            // For a symbol table sh_link is the index of the section with its strings. The name is
            // copied into a std::string here because libelf's pointer dies with elf_end.
            names.emplace_back(elf_strptr(elf, header.sh_link, symbol.st_name));
        }
    }
    EXPECT_TRUE(found) << "no dynamic symbol table in " << path;
    elf_end(elf);
    close(fd);
    return names;
}

TEST(SymbolTableTest, ModuleExportsOnlyTheEntryPoint) {
    // ElementsAre matches the whole list, so a second export fails the test just as a missing
    // entry point does.
    EXPECT_THAT(DefinedDynamicSymbols(TESTORA_MODULE_PATH), ::testing::ElementsAre("xImportEntry"));
}

}  // namespace
