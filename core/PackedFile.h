#pragma once
// The packed form of backups, the packed reference file, update files and exchange
// payloads: one zlib stream (level 9) of the whole content, then scrambled in place with a
// keyed keystream. There is no header of our own, so a file is only readable with its key.
//
// Memory streams are std::string used as byte buffers (the same type the file helpers and
// the exchange code pass around). Keys are program texts (UTF-8); the scrambler works on
// their windows-1251 bytes up to the first zero byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dh {

// Largest content UnpackStream produces before it gives up: a corrupt or hostile stream
// must not make us allocate without bound.
inline constexpr std::size_t kMaxUnpackedSize = std::size_t{2} << 30; // 2 GiB

// The key's scrambler bytes: windows-1251, cut at the first zero byte.
std::string ScrambleKeyBytes(std::string_view key);

// Scrambles `length` bytes of `buffer` in place; applying it twice with the same key
// restores them. `keyBytes` are raw bytes (see ScrambleKeyBytes); with no key bytes the
// buffer is left as it is.
void ScrambleBufBytes(unsigned char *buffer, std::uint32_t length, std::string_view keyBytes);
// The same with a program text as key.
void ScrambleBuf(unsigned char *buffer, std::uint32_t length, std::string_view key);

// Compresses all of `src` into `dst` (emptied first) and scrambles `dst` with `key`.
// False on any failure, an empty key included (it would leave the content readable).
bool PackStream(const std::string &src, std::string &dst, std::string_view key);

// Unscrambles `src` in place (it stays unscrambled whatever follows), then decompresses
// it into `dst` (emptied first). False for a wrong key, a truncated or corrupt stream, an
// empty key, or content larger than `limit`; `dst` is then empty.
bool UnpackStream(std::string &src, std::string &dst, std::string_view key,
                  std::size_t limit = kMaxUnpackedSize);

// Reads `source` whole, packs it with `key` (the RefDbPassword setting) and writes the
// result to `target` through a temporary file beside it, so a failure never leaves a half
// written target. False when the source is missing or any step fails.
bool PackFileCopy(const std::string &source, const std::string &target, std::string_view key);

// Reads `source` whole and unpacks it with `key` into `content`. False on any failure.
bool UnpackFile(const std::string &source, std::string &content, std::string_view key);

} // namespace dh
