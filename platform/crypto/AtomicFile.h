#pragma once
// Whole-file reads and writes that never leave a half-written file: the bytes go to an
// unnamed (else recorded) temporary in the same folder, put in place only on success
// (shell::PendingFile).
#include <string>
#include <sys/types.h>

namespace dh::crypto {

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error = nullptr);
bool WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t mode = 0644,
                     std::string* error = nullptr);

} // namespace dh::crypto
