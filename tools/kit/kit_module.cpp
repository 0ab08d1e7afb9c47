// Tracker modules: the four-channel "M.K." layout with looped tone cycles and noise hits as
// samples, and the sample game's theme tune written with them.
#include "kit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace kit {

namespace {
// Periods of C-1 to B-3 at finetune 0.
constexpr int kPeriods[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

// High byte first, unlike a plain little-endian field: 300 becomes 0x01, 0x2C. Larger values throw
// instead of losing their top bits.
void put_be16(Bytes& b, std::size_t v) {
    if (v > 0xFFFF) throw std::invalid_argument("kit: module field above 65535");
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

std::int8_t to_s8(double v) { return static_cast<std::int8_t>(std::clamp<long>(std::lround(v), -128, 127)); }
} // namespace

// Note 0 gives 856 and note 35 gives 113; a higher note has a smaller period.
int mod_period(int note) {
    if (note < 0 || note > 35) throw std::invalid_argument("kit: module notes are 0 (C-1) to 35 (B-3)");
    return kPeriods[note];
}

// Checks and writes in one pass, in file order: title, 31 sample headers, order table, tag,
// patterns, sample data. Any value out of range throws, so no partial module is returned.
Bytes mod_file(const Module& m) {
    if (m.samples.size() > 31) throw std::invalid_argument("kit: a module holds at most 31 samples");
    if (m.order.empty() || m.order.size() > 128) throw std::invalid_argument("kit: a module needs 1-128 orders");
    if (m.patterns.empty() || m.patterns.size() > 64) throw std::invalid_argument("kit: a module needs 1-64 patterns");
    Bytes b;
    put_fixed_name(b, m.title, 20);
    // The format has a fixed table of 31 sample headers, so unused places are filled with empty
    // ones of the same 30 bytes.
    for (std::size_t i = 0; i < 31; ++i) {
        if (i >= m.samples.size()) {
            put_fixed_name(b, "", 22);
            put_be16(b, 0), put_u8(b, 0), put_u8(b, 0), put_be16(b, 0), put_be16(b, 1);
            continue;
        }
        const ModSample& s = m.samples[i];
        // Lengths and loops are stored in units of two bytes, so an odd value could not be written
        // exactly.
        if (s.data.size() % 2 || s.loop_start % 2 || s.loop_length % 2)
            throw std::invalid_argument("kit: module sample lengths and loops are even");
        if (s.volume < 0 || s.volume > 64 || s.finetune < -8 || s.finetune > 7)
            throw std::invalid_argument("kit: module sample volume 0-64, finetune -8 to 7");
        if (s.loop_length && s.loop_start + s.loop_length > s.data.size())
            throw std::invalid_argument("kit: module sample loop runs past its end");
        put_fixed_name(b, s.name, 22);
        put_be16(b, s.data.size() / 2);
        // Negative finetune is kept as a four-bit two's complement number: -1 becomes 15 and -8
        // becomes 8.
        put_u8(b, static_cast<std::uint8_t>(s.finetune & 0x0F));
        put_u8(b, static_cast<std::uint8_t>(s.volume));
        put_be16(b, s.loop_length ? s.loop_start / 2 : 0);
        put_be16(b, s.loop_length ? s.loop_length / 2 : 1);  // one word means "no loop"
    }
    put_u8(b, static_cast<std::uint8_t>(m.order.size()));
    put_u8(b, 127);
    // The table has 128 places whatever the song length. Unused ones hold 0, which passes the
    // check because at least one pattern exists.
    for (std::size_t i = 0; i < 128; ++i) {
        const int p = i < m.order.size() ? m.order[i] : 0;
        if (p < 0 || static_cast<std::size_t>(p) >= m.patterns.size())
            throw std::invalid_argument("kit: module order names a missing pattern");
        put_u8(b, static_cast<std::uint8_t>(p));
    }
    put_text(b, "M.K.");
    for (const ModPattern& pat : m.patterns) {
        for (const auto& row : pat) {
            for (const ModNote& n : row) {
                // A negative note writes period 0, which means that no new note starts in this
                // cell.
                const int period = n.note < 0 ? 0 : mod_period(n.note);
                if (n.sample < 0 || n.sample > 31 || n.effect < 0 || n.effect > 15 || n.param < 0 || n.param > 255)
                    throw std::invalid_argument("kit: module note out of range");
                // The sample number is split over two bytes, its high half sharing a byte with the
                // top of the 12-bit period. Note 0 (856, 0x358) with sample 17, effect 0xC and
                // param 0x20 gives 0x13, 0x58, 0x1C, 0x20.
                put_u8(b, static_cast<std::uint8_t>((n.sample & 0xF0) | (period >> 8)));
                put_u8(b, static_cast<std::uint8_t>(period & 0xFF));
                put_u8(b, static_cast<std::uint8_t>(((n.sample & 0x0F) << 4) | n.effect));
                put_u8(b, static_cast<std::uint8_t>(n.param));
            }
        }
    }
    // Sample data follows the patterns with no markers between samples, so it must be in the order
    // of the headers, whose lengths are the one way to find each start.
    for (const ModSample& s : m.samples)
        for (std::int8_t v : s.data) b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

std::vector<std::int8_t> mod_wave_cycle(ModWave shape, std::size_t length, double amplitude) {
    if (length < 2 || length % 2) throw std::invalid_argument("kit: a wave cycle has an even length of 2 or more");
    std::vector<std::int8_t> out(length);
    for (std::size_t i = 0; i < length; ++i) {
        // The position stops one step short of 1, so a looped cycle does not play its first point
        // twice.
        const double x = static_cast<double>(i) / static_cast<double>(length);  // 0..1
        double v = 0;
        switch (shape) {
            case ModWave::sine: v = std::sin(2 * std::numbers::pi * x); break;
            case ModWave::square: v = x < 0.5 ? 1 : -1; break;
            case ModWave::saw: v = 2 * x - 1; break;
            // Rises from -1 at the start to 1 halfway, then falls back.
            case ModWave::triangle: v = x < 0.5 ? 4 * x - 1 : 3 - 4 * x; break;
        }
        // Amplitude 1 reaches 127. At 0.5 a square wave gives 64 and -64, as 63.5 rounds away from
        // zero. Larger amplitudes are clipped by to_s8.
        out[i] = to_s8(127.0 * amplitude * v);
    }
    return out;
}

std::vector<std::int8_t> mod_noise_hit(std::size_t length, double amplitude, std::uint32_t seed) {
    // An odd length grows by one, because mod_file refuses odd sample sizes.
    length += length % 2;
    std::vector<std::int8_t> out(length);
    // The shift and xor steps below would stay at 0 for ever from a seed of 0. The same seed gives
    // the same noise each time.
    std::uint32_t x = seed ? seed : 1;
    for (std::size_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double white = static_cast<double>(static_cast<std::int32_t>(x)) / 2147483648.0;
        // A cubic fade: halfway through the hit, the level is down to 0.125.
        const double envelope = std::pow(1.0 - static_cast<double>(i) / static_cast<double>(length), 3);
        out[i] = to_s8(127.0 * amplitude * envelope * white);
    }
    return out;
}

Module theme_module() {
    Module m;
    m.title = "dravenho theme";
    auto looped = [](std::string name, std::vector<std::int8_t> data, int volume) {
        ModSample s{std::move(name), std::move(data), volume};
        // The whole sample is the loop. The size is read from s because data has already been
        // moved from.
        s.loop_length = s.data.size();
        return s;
    };
    m.samples.push_back(looped("lead", mod_wave_cycle(ModWave::square, 32, 0.5), 36));
    m.samples.push_back(looped("bass", mod_wave_cycle(ModWave::triangle, 64, 0.9), 60));
    m.samples.push_back(looped("pad", mod_wave_cycle(ModWave::sine, 32, 0.8), 30));
    // Pattern cells count samples from 1 in the order added here: 1 lead, 2 bass, 3 pad, 4 hat.
    // The hat gets no loop, so it sounds once per note.
    m.samples.push_back({"hat", mod_noise_hit(1200, 0.6, 7), 28});

    // A minor, F, C, G: each chord 16 rows. Notes count from C-1 (0).
    const int roots[4] = {9, 5, 0, 7};          // bass, octave 1
    const int pads[4] = {21, 17, 24, 19};        // pad roots, octave 2-3
    // Effect 0 with a parameter is an arpeggio, one hex digit per added note in semitones. 0x37 on
    // pad 21 (A) cycles 21, 24 and 28, which is A, C, E.
    const int pad_arp[4] = {0x37, 0x47, 0x47, 0x47};  // minor or major triad
    // Eight notes per chord, one on every second row. The value 35 is the highest note mod_period
    // accepts, so the tune cannot be moved up without a change.
    const int melody_a[4][8] = {{28, 31, 33, 31, 28, 26, 24, 26},
                                {29, 28, 26, 24, 26, 28, 29, 33},
                                {31, 28, 24, 28, 31, 33, 31, 28},
                                {26, 29, 31, 35, 31, 29, 26, 23}};
    const int melody_b[4][8] = {{33, -1, 31, -1, 28, -1, 31, 33},
                                {33, -1, 29, -1, 24, -1, 26, 28},
                                {31, -1, 28, -1, 24, 26, 28, 31},
                                {35, -1, 31, -1, 26, 29, 31, 35}};
    // Fills channels 1 to 3 with bass, pad and hat, and leaves channel 0 free for the melody.
    auto groove = [&](ModPattern& p) {
        for (int c = 0; c < 4; ++c) {
            const int at = c * 16;
            for (int r = 0; r < 16; r += 4) p[at + r][1] = {roots[c], 2, 0, 0};
            p[at][2] = {pads[c], 3, 0, pad_arp[c]};
            for (int r = 1; r < 16; ++r) p[at + r][2] = {-1, 0, 0, pad_arp[c]};  // keep the arpeggio running
            // Hats fall on rows 2, 6, 10 and 14, between the bass notes on 0, 4, 8 and 12. Effect
            // 0xC sets the volume, here to 32 in place of the sample's own 28.
            for (int r = 2; r < 16; r += 4) p[at + r][3] = {24, 4, 0xC, 0x20};
        }
    };
    ModPattern intro{};
    groove(intro);
    ModPattern verse{};
    groove(verse);
    ModPattern chorus{};
    groove(chorus);
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 8; ++k) {
            verse[c * 16 + 2 * k][0] = {melody_a[c][k], 1, 0, 0};
            // An entry of -1 leaves the cell untouched, so no new lead note is set there. The last
            // row used is 3 * 16 + 14 = 62.
            if (melody_b[c][k] >= 0) chorus[c * 16 + 2 * k][0] = {melody_b[c][k], 1, 0, 0};
        }
    }
    // The patterns are copied here, so they must be complete. The order below refers to them by
    // place: intro, verse, chorus, verse.
    m.patterns = {intro, verse, chorus};
    m.order = {0, 1, 2, 1};
    return m;
}

} // namespace kit
