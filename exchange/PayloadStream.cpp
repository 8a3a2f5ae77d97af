/*
 * Turns fixed-width windows-1251 fields into UTF-8 text and back, and wraps whole payloads in the
 * packed-file codec. Reads share one position, so fields must be read in the order and widths in
 * which they were written.
 */
#include "exchange/PayloadStream.h"

#include "core/PackedFile.h"
#include "platform/text/Text.h"

namespace dh {

std::string TPayloadStream::Read(std::size_t count) {
    // Comparing with what remains avoids position_ + count, which could overflow for a huge count.
    if (count > Remaining())
        throw TPayloadReadError("Ошибка чтения данных: запись ответа сервера неполная");
    std::string out = bytes_.substr(position_, count);
    position_ += count;
    return out;
}

std::string ReadFixedField(TPayloadStream &stream, std::size_t width) {
    return text::TrimRight(text::Cp1251ToUtf8(stream.Read(width)));
}

void WriteFixedField(TPayloadStream &stream, std::string_view text, std::size_t width) {
    std::string field = text::Utf8ToCp1251(text);
    // The width counts encoded bytes, so the conversion comes first.
    field.resize(width, ' ');
    stream.Write(field);
}

bool PackPayload(const std::string &payload, std::string &out, std::string_view key) {
    if (!PackStream(payload, out, key)) {
        out.clear();
        return false;
    }
    return true;
}

bool UnpackPayload(std::string packed, std::string &out, std::string_view key, std::size_t limit) {
    if (!UnpackStream(packed, out, key, limit)) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace dh
