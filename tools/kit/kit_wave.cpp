// Wave files: RIFF WAVE with PCM samples, optional cue point and marked loop
// region, and two simple synthesized sounds to fill them.
#include "kit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace kit {

namespace {
void put_chunk(Bytes& b, std::string_view name, const Bytes& body) {
    put_text(b, name);
    put_u32(b, static_cast<std::uint32_t>(body.size()));
    put_bytes(b, body);
    if (body.size() % 2) b.push_back(0); // chunk bodies are padded to an even length
}
// Amplitudes above 1 clip instead of wrapping around.
std::int16_t to_sample(double v) {
    return static_cast<std::int16_t>(std::clamp<long>(std::lround(v), -32768, 32767));
}
} // namespace

Bytes wave(const std::vector<std::int16_t>& samples, const WaveOptions& opts) {
    if (opts.bits != 8 && opts.bits != 16) throw std::invalid_argument("kit: wave samples are 8 or 16 bits");
    if (opts.channels < 1 || opts.rate <= 0) throw std::invalid_argument("kit: wave needs a rate and channels");
    const int width = opts.bits / 8;

    Bytes fmt;
    put_u16(fmt, static_cast<std::uint16_t>(opts.format_tag));
    put_u16(fmt, static_cast<std::uint16_t>(opts.channels));
    put_u32(fmt, static_cast<std::uint32_t>(opts.rate));
    put_u32(fmt, static_cast<std::uint32_t>(opts.rate * opts.channels * width)); // bytes per second
    put_u16(fmt, static_cast<std::uint16_t>(opts.channels * width));              // block align
    put_u16(fmt, static_cast<std::uint16_t>(opts.bits));

    Bytes data;
    for (std::int16_t s : samples) {
        if (width == 1)
            put_u8(data, static_cast<std::uint8_t>((s >> 8) + 128)); // 8-bit PCM is unsigned
        else
            put_u16(data, static_cast<std::uint16_t>(s));
    }

    Bytes body;
    put_text(body, "WAVE");
    put_chunk(body, "fmt ", fmt);
    if (opts.loop_start >= 0) {
        Bytes cue;
        put_u32(cue, 1);                                          // one cue point
        put_u32(cue, 1);                                          // its id
        put_u32(cue, static_cast<std::uint32_t>(opts.loop_start)); // play-order position
        put_text(cue, "data");
        put_u32(cue, 0);                                          // chunk start
        put_u32(cue, 0);                                          // block start
        put_u32(cue, static_cast<std::uint32_t>(opts.loop_start)); // sample offset
        put_chunk(body, "cue ", cue);
        if (opts.loop_length >= 0) {
            Bytes ltxt;
            put_u32(ltxt, 1);                                           // cue point id
            put_u32(ltxt, static_cast<std::uint32_t>(opts.loop_length)); // sample length
            put_text(ltxt, "mark");                                     // purpose
            put_u16(ltxt, 0), put_u16(ltxt, 0), put_u16(ltxt, 0), put_u16(ltxt, 0);
            Bytes list;
            put_text(list, "adtl");
            put_chunk(list, "ltxt", ltxt);
            put_chunk(body, "LIST", list);
        }
    }
    put_chunk(body, "data", data);

    Bytes b;
    put_chunk(b, "RIFF", body);
    return b;
}

std::vector<std::int16_t> sine_tone(double frequency, double seconds, int rate, double amplitude) {
    const auto n = static_cast<std::size_t>(std::max(0.0, seconds * rate));
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = to_sample(32767.0 * amplitude *
                           std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return out;
}

std::vector<std::int16_t> noise_burst(double seconds, int rate, double amplitude, std::uint32_t seed) {
    const auto n = static_cast<std::size_t>(std::max(0.0, seconds * rate));
    std::vector<std::int16_t> out(n);
    std::uint32_t x = seed ? seed : 1;
    for (std::size_t i = 0; i < n; ++i) {
        // xorshift32: repeatable on every platform, unlike std distributions.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double white = static_cast<double>(static_cast<std::int32_t>(x)) / 2147483648.0;
        const double envelope = 1.0 - static_cast<double>(i) / static_cast<double>(n);
        out[i] = to_sample(32767.0 * amplitude * envelope * white);
    }
    return out;
}

} // namespace kit
