#pragma once
// Received programs for tests of the self-update: a program of this system (the bytes of
// the system's /bin/true, which does nothing and ends), the same marked with a version
// as the system's own programs are, and variants of it that this system refuses or
// cannot run, made by changing a field of its ELF header.
#include <cstdint>
#include <string>

#include "platform/shell/Shell.h"
#include "tests/support/TempDir.h"

namespace dh::test {

inline std::string NativeProgramBytes() { return ReadFileBytes("/bin/true"); }

// The program carrying `version` as every program of this system does.
inline std::string ProgramOfVersion(const std::string& version) {
    return NativeProgramBytes() + std::string(shell::kVersionMarkPrefix) + version + std::string(1, '\0');
}

// The 16-bit header field at `offset` set to `value` in the program's own byte order
// (both are little-endian on the machines the tests run on; the field is written as the
// header says).
inline std::string WithElfHalf(std::string elf, std::size_t offset, std::uint16_t value) {
    if (elf.size() < offset + 2) return elf;
    const bool big = elf.size() > 5 && elf[5] == 2; // EI_DATA == ELFDATA2MSB
    elf[offset + (big ? 1 : 0)] = static_cast<char>(value & 0xff);
    elf[offset + (big ? 0 : 1)] = static_cast<char>(value >> 8);
    return elf;
}

// An ELF program of this system's kind that the kernel will not load: its program
// header entries claim a size no loader knows, so starting it fails with "Exec format
// error".
inline std::string UnrunnableProgramBytes() {
    const std::string elf = NativeProgramBytes();
    const std::size_t phentsize = elf.size() > 4 && elf[4] == 1 ? 42 : 54; // e_phentsize, ELF32 / ELF64
    return WithElfHalf(elf, phentsize, 7);
}

// The same program marked for another processor (e_machine): 183 (AArch64), or 62
// (x86-64) when this system is itself an AArch64 one.
inline std::string ForeignProgramBytes() {
    std::string elf = NativeProgramBytes();
    const bool big = elf.size() > 5 && elf[5] == 2;
    const std::uint16_t machine = elf.size() > 19 ? static_cast<std::uint16_t>(
                                                        big ? (std::uint8_t(elf[18]) << 8 | std::uint8_t(elf[19]))
                                                            : (std::uint8_t(elf[19]) << 8 | std::uint8_t(elf[18])))
                                                  : 0;
    return WithElfHalf(elf, 18, machine == 183 ? 62 : 183);
}

} // namespace dh::test
