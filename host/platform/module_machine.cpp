/*
 * Works out from a module file's headers whether it was built for another processor, word size or
 * system, and words the mismatch for a message. ForeignMachine tries ELF first, then PE, reads the
 * machine code with Word16 and names it from one table shared by both formats. An empty answer
 * means only that no mismatch was found: unreadable files and files of other formats give it too.
 */
#include "platform/module_machine.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "module_file.h"

namespace platform {
namespace {

// ELF header fields (the same offsets in 32- and 64-bit files).
constexpr std::uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr std::size_t kElfClass = 4;  // 1: 32-bit, 2: 64-bit
constexpr std::size_t kElfData = 5;   // 1: little-endian, 2: big-endian
constexpr std::size_t kElfMachine = 18;
// Ends just behind the two-byte machine word at 18, so that one read covers every ELF field used
// here.
constexpr std::size_t kElfHeaderStart = 20;

// PE: the DOS header's pointer to the "PE\0\0" signature, then the COFF
// header's machine word.
constexpr std::size_t kDosPeOffset = 0x3C;
constexpr std::uint8_t kPeSignature[4] = {'P', 'E', 0, 0};

// One processor under its code in each format; pe is 0 where the table gives no PE code.
struct Machine {
    std::uint16_t elf;  // e_machine
    std::uint16_t pe;   // IMAGE_FILE_MACHINE_*
    const char* name;
};

constexpr Machine kMachines[] = {
    {62, 0x8664, "x86-64"}, {3, 0x014C, "i386"},     {183, 0xAA64, "AArch64"},
    {40, 0x01C4, "ARM"},    {243, 0x5064, "RISC-V"}, {20, 0x01F0, "PowerPC"},
    {21, 0, "PowerPC 64"},  {22, 0, "S/390"},        {8, 0x0166, "MIPS"},
};

std::string ElfMachineName(std::uint16_t code) {
    for (const Machine& machine : kMachines) {
        if (machine.elf == code) {
            return machine.name;
        }
    }
    // A code outside the table still gives a usable text: 99 becomes "machine 99".
    return "machine " + std::to_string(code);
}

std::string PeMachineName(std::uint16_t code) {
    for (const Machine& machine : kMachines) {
        // Without the test for 0, a code of 0 would match the first row that has no PE code and be
        // named "PowerPC 64".
        if (machine.pe == code && code != 0) {
            return machine.name;
        }
    }
    return "machine 0x" + [code] {
        // Room for the four digits a 16-bit code can take and the terminator: 0x200 becomes
        // "0200".
        char text[8];
        std::snprintf(text, sizeof text, "%04X", code);
        return std::string(text);
    }();
}

// This program's own processor and word size.
#if defined(__x86_64__) || defined(_M_X64)
constexpr std::uint16_t kOwnElfMachine = 62;
constexpr std::uint16_t kOwnPeMachine = 0x8664;
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr std::uint16_t kOwnElfMachine = 183;
constexpr std::uint16_t kOwnPeMachine = 0xAA64;
#elif defined(__i386__) || defined(_M_IX86)
constexpr std::uint16_t kOwnElfMachine = 3;
constexpr std::uint16_t kOwnPeMachine = 0x014C;
#else
#error "the module check knows no machine code for this processor"
#endif
// Kept apart from the processor, as x86-64 code can also be built with 32-bit pointers. The values
// are those of the ELF class byte.
constexpr std::uint8_t kOwnElfClass = sizeof(void*) == 8 ? 2 : 1;

#if defined(_WIN32)
constexpr const char* kOwnSystem = "Windows";
#else
constexpr const char* kOwnSystem = "Linux";
#endif

// The caller makes sure that offset + 1 is inside bytes. The bytes 00 B7 read as big-endian give
// 183, and 3E 00 read as little-endian give 62.
std::uint16_t Word16(const std::vector<std::uint8_t>& bytes, std::size_t offset, bool bigEndian) {
    return bigEndian ? static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1])
                     : static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::string OwnMachine() {
    return ElfMachineName(kOwnElfMachine);
}

}  // namespace

std::string ForeignMachine(const std::filesystem::path& path) {
    const ModuleFile file(path);
    const auto start = file.Read(0, kElfHeaderStart);
    if (!start) {
        return {};
    }
    if (std::memcmp(start->data(), kElfMagic, sizeof kElfMagic) == 0) {
        const std::uint8_t wordSize = (*start)[kElfClass];
        const bool bigEndian = (*start)[kElfData] == 2;
        const std::uint16_t machine = Word16(*start, kElfMachine, bigEndian);
        const std::string what =
            ElfMachineName(machine) + " (ELF, " + (wordSize == 2 ? "64-bit" : "32-bit") + ")";
#if defined(_WIN32)
        return "it is a Linux module, built for " + what + "; this program loads " + kOwnSystem +
               " modules";
#else
        // Both must agree: a 32-bit file with machine 62 is refused by a 64-bit x86-64 program,
        // though the processor is the same.
        if (machine != kOwnElfMachine || wordSize != kOwnElfClass) {
            return "it is built for " + what + "; this program loads " + OwnMachine() + " modules";
        }
        return {};
#endif
    }
    // Fails for a file that ends before 0x40, which the next test treats like a missing "MZ".
    const auto peOffset = file.Read(kDosPeOffset, 4);
    if ((*start)[0] != 'M' || (*start)[1] != 'Z' || !peOffset) {
        return {};
    }
    std::uint32_t offset = 0;
    std::memcpy(&offset, peOffset->data(), sizeof offset);  // little-endian, as PE is
    // The signature and the machine word right behind it. The offset comes from the file and may
    // be anything: Read refuses one that points past the end.
    const auto header = file.Read(offset, sizeof kPeSignature + 2);
    if (!header || std::memcmp(header->data(), kPeSignature, sizeof kPeSignature) != 0) {
        return {};
    }
    const std::uint16_t machine = Word16(*header, sizeof kPeSignature, false);
#if defined(_WIN32)
    if (machine != kOwnPeMachine) {
        return "it is built for " + PeMachineName(machine) + " (PE); this program loads " +
               OwnMachine() + " modules";
    }
    return {};
#else
    (void)kOwnPeMachine;
    // Foreign even where the processor is the same, as the format belongs to another system.
    return "it is a Windows module (PE, " + PeMachineName(machine) + "); this program loads " +
           kOwnSystem + " modules";
#endif
}

}  // namespace platform
