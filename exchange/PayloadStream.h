#pragma once
// Payloads of the exchange: packed with the reference database password, and inside
// fixed-width records in the ANSI code page, each field filled up with blanks to its width.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/PackedFile.h"

namespace dh {

// A stream that ended before a field was complete.
class TPayloadReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An unpacked payload read from its start.
class TPayloadStream {
public:
    TPayloadStream() = default;
    explicit TPayloadStream(std::string bytes) : bytes_(std::move(bytes)) {}

    const std::string &Bytes() const { return bytes_; }
    std::size_t Position() const { return position_; }
    void Seek(std::size_t position) { position_ = position < bytes_.size() ? position : bytes_.size(); }
    std::size_t Remaining() const { return bytes_.size() - position_; }
    bool AtEnd() const { return position_ >= bytes_.size(); }

    // Exactly `count` bytes from the position; raises TPayloadReadError (and moves nothing)
    // when fewer remain.
    std::string Read(std::size_t count);
    void Write(std::string_view bytes) { bytes_.append(bytes); }

private:
    std::string bytes_;
    std::size_t position_ = 0;
};

// Reads exactly `width` bytes, decodes them from windows-1251 and drops the trailing
// blanks. Raises TPayloadReadError when the stream ends early.
std::string ReadFixedField(TPayloadStream &stream, std::size_t width);

// Appends `text` (UTF-8) as a field of `width` bytes: encoded in windows-1251, cut to the
// width, filled up with blanks. Characters the code page lacks become '?'.
void WriteFixedField(TPayloadStream &stream, std::string_view text, std::size_t width);

// The payload codec: PackStream / UnpackStream keyed with `key` (the setting
// RefDbPassword). False on any failure, for unpacking also content above `limit`; `out`
// is then empty.
bool PackPayload(const std::string &payload, std::string &out, std::string_view key);
bool UnpackPayload(std::string packed, std::string &out, std::string_view key,
                   std::size_t limit = kMaxUnpackedSize);

} // namespace dh
