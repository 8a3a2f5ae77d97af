#include "core/PackedFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/GlobalUtils.h"
#include "platform/text/Text.h"

namespace dh {
namespace {

constexpr std::size_t kPiece = 1024;

} // namespace

std::string ScrambleKeyBytes(std::string_view key) {
    std::string bytes = text::Utf8ToCp1251(key);
    auto zero = bytes.find('\0');
    if (zero != std::string::npos)
        bytes.resize(zero);
    return bytes;
}

void ScrambleBufBytes(unsigned char *buffer, std::uint32_t length, std::string_view keyBytes) {
    const std::size_t L = keyBytes.size();
    if (L == 0 || buffer == nullptr)
        return;

    // Work area: the key, then the key again with byte k (1-based) lowered by k; a zero
    // there would weaken the keystream, so it becomes 0x7F.
    std::vector<unsigned char> w(2 * L);
    for (std::size_t i = 0; i < L; ++i)
        w[i] = static_cast<unsigned char>(keyBytes[i]);
    for (std::size_t k = 1; k <= L; ++k) {
        auto b = static_cast<unsigned char>(static_cast<unsigned char>(keyBytes[k - 1]) - k);
        w[L + k - 1] = b == 0 ? 0x7F : b;
    }

    const std::size_t cycle = 2 * L - 1;
    for (std::uint64_t n = 0;; ++n) {
        // The rotation carries over from block to block, which is what makes each block's
        // keystream differ.
        std::size_t p = static_cast<std::size_t>(n % cycle);
        unsigned char moved = w[p];
        std::memmove(w.data() + p, w.data() + p + 1, 2 * L - 1 - p);
        w[2 * L - 1] = moved;

        uLong c = crc32(0L, Z_NULL, 0);
        c = crc32(c, w.data(), static_cast<uInt>(w.size()));

        const std::uint64_t r = length - 4 * n;
        if (r == 0)
            return;
        if (r >= 4) {
            unsigned char *at = buffer + 4 * n;
            at[0] ^= static_cast<unsigned char>(c);
            at[1] ^= static_cast<unsigned char>(c >> 8);
            at[2] ^= static_cast<unsigned char>(c >> 16);
            at[3] ^= static_cast<unsigned char>(c >> 24);
            continue;
        }
        // The last partial block is taken from the end of the buffer backwards.
        for (std::uint64_t i = 0; i < r; ++i)
            buffer[length - 1 - i] ^= static_cast<unsigned char>(c >> (8 * i));
        return;
    }
}

void ScrambleBuf(unsigned char *buffer, std::uint32_t length, std::string_view key) {
    ScrambleBufBytes(buffer, length, ScrambleKeyBytes(key));
}

bool PackStream(const std::string &src, std::string &dst, std::string_view key) {
    dst.clear();
    const std::string keyBytes = ScrambleKeyBytes(key);
    if (keyBytes.empty())
        return false;
    try {
        z_stream zs{};
        if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK)
            return false;
        std::string out;
        unsigned char buf[16384];
        std::size_t pos = 0;
        int rc = Z_OK;
        // Fed in 1 KiB pieces like the other writers of this format; the output does not
        // depend on the piece size.
        do {
            const std::size_t n = std::min(kPiece, src.size() - pos);
            zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(src.data() + pos));
            zs.avail_in = static_cast<uInt>(n);
            pos += n;
            const int flush = pos >= src.size() ? Z_FINISH : Z_NO_FLUSH;
            do {
                zs.next_out = buf;
                zs.avail_out = sizeof buf;
                rc = deflate(&zs, flush);
                if (rc == Z_STREAM_ERROR) {
                    deflateEnd(&zs);
                    return false;
                }
                out.append(reinterpret_cast<char *>(buf), sizeof buf - zs.avail_out);
            } while (zs.avail_out == 0);
        } while (pos < src.size());
        deflateEnd(&zs);
        if (rc != Z_STREAM_END)
            return false;
        if (out.size() > std::numeric_limits<std::uint32_t>::max())
            return false;
        ScrambleBufBytes(reinterpret_cast<unsigned char *>(out.data()),
                         static_cast<std::uint32_t>(out.size()), keyBytes);
        dst = std::move(out);
        return true;
    } catch (const std::exception &) {
        dst.clear();
        return false;
    }
}

bool UnpackStream(std::string &src, std::string &dst, std::string_view key, std::size_t limit) {
    dst.clear();
    const std::string keyBytes = ScrambleKeyBytes(key);
    if (keyBytes.empty())
        return false;
    if (src.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    ScrambleBufBytes(reinterpret_cast<unsigned char *>(src.data()), static_cast<std::uint32_t>(src.size()),
                     keyBytes);
    try {
        z_stream zs{};
        if (inflateInit(&zs) != Z_OK)
            return false;
        std::string out;
        unsigned char buf[16384];
        std::size_t pos = 0;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            // Once the input is used up inflate reports a buffer error unless it still has
            // output to give, so a truncated stream ends the loop below.
            if (zs.avail_in == 0 && pos < src.size()) {
                const std::size_t n = std::min<std::size_t>(src.size() - pos, 1u << 20);
                zs.next_in = reinterpret_cast<Bytef *>(src.data() + pos);
                zs.avail_in = static_cast<uInt>(n);
                pos += n;
            }
            zs.next_out = buf;
            zs.avail_out = sizeof buf;
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END)
                break; // data, memory or buffer error
            const std::size_t got = sizeof buf - zs.avail_out;
            if (out.size() + got > limit) {
                rc = Z_MEM_ERROR;
                break;
            }
            out.append(reinterpret_cast<char *>(buf), got);
        }
        inflateEnd(&zs);
        // Anything after the end of the zlib stream is ignored, as the other readers of the
        // format do.
        if (rc != Z_STREAM_END)
            return false;
        dst = std::move(out);
        return true;
    } catch (const std::exception &) {
        dst.clear();
        return false;
    }
}

bool PackFileCopy(const std::string &source, const std::string &target, std::string_view key) {
    std::string content;
    if (!ReadWholeFile(source, content))
        return false;
    std::string packed;
    if (!PackStream(content, packed, key))
        return false;
    return WriteFileAtomic(target, packed);
}

bool UnpackFile(const std::string &source, std::string &content, std::string_view key) {
    content.clear();
    std::string packed;
    if (!ReadWholeFile(source, packed))
        return false;
    return UnpackStream(packed, content, key);
}

} // namespace dh
