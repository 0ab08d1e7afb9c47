// Byte-level helpers of the content kit: little-endian fields, file output and
// the generic damage used by error tests.
#include "kit.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace kit {

namespace {
// Throws unless all size bytes starting at offset lie inside b. The second test subtracts from
// b.size() instead of adding to offset, so a huge value cannot wrap round and pass; the offset
// test must come first to keep that subtraction from going below zero. In 10 bytes, a 4-byte field
// fits at offset 6 but not at 7.
void check_field(const Bytes& b, std::size_t offset, std::size_t size) {
    if (offset > b.size() || size > b.size() - offset)
        throw std::invalid_argument("kit: field at " + std::to_string(offset) + " lies outside " +
                                    std::to_string(b.size()) + " bytes");
}
} // namespace

void put_u8(Bytes& b, std::uint8_t v) { b.push_back(v); }
// Low byte first: 0x1234 is appended as 0x34, 0x12.
void put_u16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_i32(Bytes& b, std::int32_t v) { put_u32(b, static_cast<std::uint32_t>(v)); }
// The bit pattern is copied with memcpy, since reading the float through an integer pointer would
// break the aliasing rules; 1.0f is stored as 00 00 80 3F.
void put_f32(Bytes& b, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    put_u32(b, u);
}
void put_bytes(Bytes& b, std::span<const std::uint8_t> data) { b.insert(b.end(), data.begin(), data.end()); }
void put_text(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }
// A name that fills the field exactly is accepted and gets no terminating zero. A shorter one is
// padded: "abc" in a field of 8 is followed by five zeros.
void put_fixed_name(Bytes& b, std::string_view name, std::size_t field) {
    if (name.size() > field)
        throw std::invalid_argument("kit: name \"" + std::string(name) + "\" longer than " + std::to_string(field));
    put_text(b, name);
    b.insert(b.end(), field - name.size(), 0);
}

void set_u8(Bytes& b, std::size_t offset, std::uint8_t v) {
    check_field(b, offset, 1);
    b[offset] = v;
}
void set_u16(Bytes& b, std::size_t offset, std::uint16_t v) {
    check_field(b, offset, 2);
    b[offset] = static_cast<std::uint8_t>(v);
    b[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}
void set_u32(Bytes& b, std::size_t offset, std::uint32_t v) {
    check_field(b, offset, 4);
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void set_i32(Bytes& b, std::size_t offset, std::int32_t v) { set_u32(b, offset, static_cast<std::uint32_t>(v)); }
std::uint16_t get_u16(const Bytes& b, std::size_t offset) {
    check_field(b, offset, 2);
    return static_cast<std::uint16_t>(b[offset] | (b[offset + 1] << 8));
}
std::uint32_t get_u32(const Bytes& b, std::size_t offset) {
    check_field(b, offset, 4);
    std::uint32_t v = 0;
    // Each byte is widened to unsigned 32 bits before the shift, so the top byte is not shifted
    // into the sign bit of an int.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[offset + i]) << (8 * i);
    return v;
}
std::int32_t get_i32(const Bytes& b, std::size_t offset) { return static_cast<std::int32_t>(get_u32(b, offset)); }

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    // A bare file name has no parent path, so there is no directory to create for it.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("kit: cannot create " + path.string());
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("kit: cannot write " + path.string());
}
void write_text_file(const std::filesystem::path& path, std::string_view text) {
    write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("kit: cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A length beyond the end yields a full copy, so the result is never longer than the input.
Bytes truncated(const Bytes& good, std::size_t length) {
    return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(std::min(length, good.size())));
}
Bytes cut_end(const Bytes& good, std::size_t count) {
    // Cutting as many bytes as there are, or more, gives an empty result; without this test the
    // unsigned subtraction would wrap and truncated would return the whole input.
    return truncated(good, count >= good.size() ? 0 : good.size() - count);
}
// Works on a copy, as the wider variants below do, so one good file can serve many damaged ones;
// an offset outside it throws through set_u8.
Bytes with_u8(const Bytes& good, std::size_t offset, std::uint8_t v) {
    Bytes b = good;
    set_u8(b, offset, v);
    return b;
}
Bytes with_u16(const Bytes& good, std::size_t offset, std::uint16_t v) {
    Bytes b = good;
    set_u16(b, offset, v);
    return b;
}
Bytes with_u32(const Bytes& good, std::size_t offset, std::uint32_t v) {
    Bytes b = good;
    set_u32(b, offset, v);
    return b;
}
Bytes with_i32(const Bytes& good, std::size_t offset, std::int32_t v) {
    Bytes b = good;
    set_i32(b, offset, v);
    return b;
}
// Overwrites in place, so the length stays the same, and data that would run past the end throws
// instead of extending the file.
Bytes with_bytes(const Bytes& good, std::size_t offset, std::span<const std::uint8_t> data) {
    Bytes b = good;
    check_field(b, offset, data.size());
    std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
    return b;
}
Bytes with_magic(const Bytes& good, std::string_view magic4) {
    if (magic4.size() != 4) throw std::invalid_argument("kit: a magic has 4 characters");
    return with_bytes(good, 0, std::span(reinterpret_cast<const std::uint8_t*>(magic4.data()), 4));
}

} // namespace kit
