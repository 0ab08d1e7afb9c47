// The sample game's sounds and CD tracks, synthesized: tones that glide, filtered noise, growls
// for the monsters, all 11025 Hz 16-bit mono waves; the tracks are 22050 Hz arrangements of a
// few chords, one for each level, that fade at their ends so a loop joins quietly.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sample_art.h"

namespace {

// Builds a list of named wave files by computing every sample from formulas, with no recorded
// input. The generators return buffers of doubles at kRate, Mix and Then layer or join those
// buffers, and WaveFile turns the finished result into 16-bit samples and hands them to kit::wave.
// Levels may pass 1 while layers are being added, since clipping happens only in that last
// conversion. Music takes a separate path: Track has its own rate and buffer and borrows only Osc
// from the sound side. Nothing is kept between calls and the noise seeds are fixed, so each run
// computes the same sounds.
constexpr int kRate = 11025;
using Samples = std::vector<std::int16_t>;
using Wave = std::vector<double>;  // -1..1

// The clamp must come before the cast, because summed layers can leave -1..1 and converting a
// double that does not fit 16 bits is undefined. Scaling by 32767 keeps both signs symmetric, and
// the cast drops the fraction: 0.5 becomes 16383.
Samples ToSamples(const Wave& w) {
    Samples s(w.size());
    for (size_t i = 0; i < w.size(); i++) s[i] = static_cast<std::int16_t>(std::clamp(w[i], -1.0, 1.0) * 32767);
    return s;
}

// A looped sound restarts from sample 0, so its wave has to end about where it begins or the joint
// clicks. For other sounds loop_start keeps the default of WaveOptions.
kit::Bytes WaveFile(const Wave& w, bool looped = false) {
    kit::WaveOptions o;
    o.rate = kRate;
    if (looped) o.loop_start = 0;
    return kit::wave(ToSamples(w), o);
}

// Adds b onto a from sample `at`, without lowering either level. The result grows with zeros when
// b runs past the end: 100 samples mixed with 50 at 80 give 130, overlapping in 80..99. Since a is
// taken by value, the caller's wave stays as it was.
Wave Mix(Wave a, const Wave& b, size_t at = 0) {
    if (a.size() < at + b.size()) a.resize(at + b.size(), 0);
    for (size_t i = 0; i < b.size(); i++) a[at + i] += b[i];
    return a;
}

// Passing a as a copy matters: if it were moved into Mix, a.size() could be read after the move,
// as the order in which arguments are evaluated is not fixed.
Wave Then(Wave a, const Wave& b) { return Mix(a, b, a.size()); }

// Rounds down, so 0.07 s is 771 samples, not 771.75. Offsets given to Mix go through here too,
// which lines them up with the end of a wave of the same duration.
size_t Count(double seconds) { return static_cast<size_t>(seconds * kRate); }

// Envelope: a short linear attack, then an exponential fall to `tail` of the level at the end.
double Env(size_t i, size_t n, double attack, double tail) {
    // n must not be zero; the generators ensure this by calling only from inside their loops over
    // n samples.
    const double t = double(i) / kRate, len = double(n) / kRate;
    // The attack scales the fall instead of delaying it, so the level is already sinking while it
    // fades in. An attack of 0 is handled apart, to avoid 0/0 at the first sample.
    const double a = attack > 0 ? std::min(1.0, t / attack) : 1.0;
    // With a tail of 0.05 the level halfway through is about 0.22, the square root of 0.05 times
    // 0.975. The last factor takes off a further 5 percent by the end. The tail must be above 0
    // for a smooth fall.
    return a * std::pow(tail, t / len) * (1.0 - double(i) / double(n) * 0.05);
}

enum class Shape { sine, square, saw, triangle };
double Osc(Shape s, double phase) {
    // Only the fraction of the phase counts, so callers may let it grow without wrapping it.
    const double p = phase - std::floor(phase);
    switch (s) {
    case Shape::sine: return std::sin(2 * M_PI * p);
    case Shape::square: return p < 0.5 ? 1 : -1;
    case Shape::saw: return 2 * p - 1;
    // Rises from -1 at p = 0 to 1 at p = 0.5 and falls back: p = 0.25 and p = 0.75 both give 0.
    case Shape::triangle: return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
    }
    return 0;
}

// A tone gliding from one frequency to another (exponentially), with an envelope.
Wave Tone(Shape s, double from, double to, double seconds, double amp, double attack = 0.005, double tail = 0.05) {
    const size_t n = Count(seconds);
    Wave w(n);
    double phase = 0;
    for (size_t i = 0; i < n; i++) {
        // Equal times give equal pitch ratios: a glide from 1400 to 300 passes about 648 halfway,
        // not 850. Both frequencies must be above 0 for the ratio and its power to work.
        const double f = from * std::pow(to / from, double(i) / double(n));
        // The phase is summed step by step because the frequency changes; multiplying the current
        // frequency by the elapsed time would bend the pitch further than asked.
        phase += f / kRate;
        w[i] = Osc(s, phase) * amp * Env(i, n, attack, tail);
    }
    return w;
}

// Noise through a one-pole low-pass (`cutoff` 0..1, higher is brighter), with an envelope.
Wave Noise(double seconds, double amp, double cutoff, std::uint32_t seed, double attack = 0.002, double tail = 0.02) {
    const size_t n = Count(seconds);
    Wave w(n);
    // This generator would stay at 0 forever if it started there, so the lowest bit is forced on.
    // An even seed therefore gives the same noise as the odd one after it: 2 and 3 both start from
    // 3.
    std::uint32_t x = seed | 1;
    double low = 0;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Reading the 32 bits as signed and dividing by 2 to the 31st spreads the values over -1
        // up to just below 1.
        const double white = double(static_cast<std::int32_t>(x)) / 2147483648.0;
        // Each sample moves the output by the share `cutoff` of its distance to the new noise
        // value. At 1 the noise passes unchanged; small values let only slow changes through.
        low += cutoff * (white - low);
        // Filtering weakens the noise, more so at a low cutoff, and the division makes up for most
        // of that, so amp means a similar loudness at any brightness. A cutoff of 0.25 doubles the
        // level; 0 would divide by zero.
        w[i] = low * amp * Env(i, n, attack, tail) / std::sqrt(cutoff);
    }
    return w;
}

// A voice: a buzzing saw gliding between pitches, shaken by a fast tremolo and rounded by a
// low-pass, for the monsters' growls and the player's grunts.
Wave Growl(double from, double to, double seconds, double amp, double rasp, std::uint32_t seed) {
    const size_t n = Count(seconds);
    Wave w(n);
    double phase = 0, low = 0;
    std::uint32_t x = seed | 1;
    for (size_t i = 0; i < n; i++) {
        const double t = double(i) / double(n);
        // Unlike Tone, the pitch moves in a straight line: 230 to 170 passes 200 halfway.
        const double f = from + (to - from) * t;
        // A vibrato of 6 Hz bends the pitch by up to 3 percent either way, so 110 Hz wavers
        // between about 107 and 113.
        phase += f * (1 + 0.03 * std::sin(2 * M_PI * 6 * i / kRate)) / kRate;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double white = double(static_cast<std::int32_t>(x)) / 2147483648.0;
        // rasp shares the voice between saw and noise: 0.25 is three quarters buzz and one quarter
        // hiss. It should stay within 0..1.
        const double v = Osc(Shape::saw, phase) * (1 - rasp) + white * rasp;
        // The filter comes after the blend, so it softens the edges of the saw as well as the
        // noise.
        low += 0.25 * (v - low);
        // The loudness swings between 0.4 and 1.0, 28 times a second, quick enough to be heard as
        // roughness.
        const double trem = 0.7 + 0.3 * std::sin(2 * M_PI * 28 * i / kRate);
        // The gain of 2.2 offsets the level lost to the low-pass and the tremolo, so amp is a
        // guide to loudness and not a strict peak.
        w[i] = low * amp * trem * Env(i, n, 0.02, 0.15) * 2.2;
    }
    return w;
}

Wave Silence(double seconds) { return Wave(Count(seconds), 0); }

// ---------------------------------------------------------------- music

struct Voice {
    Shape shape;
    // Level before the envelope. Lead, bass and pad are summed, with the pad reaching at most 1.3
    // times its own level: the first track peaks below 0.32 + 0.22 + 0.13 = 0.67, clear of the
    // clamp.
    double amp;
};

// One track: `chords` of three notes, each held `beats` eighth notes at `eighth` seconds: an
// arpeggio on the lead voice, the root an octave down on the bass, a soft pad of the chord.
// The chords are played twice, the second time with the arpeggio of `answer`.
kit::Bytes Track(std::vector<std::array<double, 3>> chords, int beats, double eighth, Voice lead, Voice bass,
                 double pad, const std::vector<int>& call, const std::vector<int>& answer) {
    // Read before the list is doubled, since it later tells the first pass, which plays `call`,
    // from the second, which plays `answer`.
    const size_t first_half = chords.size();
    chords.insert(chords.end(), chords.begin(), chords.end());
    constexpr int kTrackRate = 22050;
    // Rounded down to whole samples: 0.25 s at 22050 Hz is 5512. The total length and all offsets
    // derive from this value, which keeps every write inside the buffer.
    const size_t step = static_cast<size_t>(eighth * kTrackRate);
    const size_t total = step * beats * chords.size();
    std::vector<double> out(total, 0);
    size_t at = 0;
    for (size_t c = 0; c < chords.size(); c++) {
        const auto& chord = chords[c];
        const std::vector<int>& pattern = c < first_half ? call : answer;
        for (int b = 0; b < beats; b++, at += step) {
            // A pattern shorter than the beats starts over; an empty one would make the remainder
            // a division by zero.
            const int note = pattern[b % pattern.size()];
            // Notes 0 to 2 pick a chord tone and 3 to 5 the same tones an octave higher: on A
            // minor, 4 gives 261.63 * 2 = 523.26 Hz.
            const double f = chord[note % 3] * (note >= 3 ? 2 : 1);
            for (size_t i = 0; i < step; i++) {
                const double t = double(i) / kTrackRate;
                // The straight-line factor brings the note down to nothing at the end of its step,
                // where the exponential alone would still leave a little.
                const double env = std::exp(-5.0 * double(i) / step) * (1.0 - double(i) / step);
                out[at + i] += lead.amp * env * Osc(lead.shape, f * t);
                // The bass sounds on every second eighth and lasts one step, half the frequency of
                // the chord's first note, so chords must list their root first.
                if (b % 2 == 0) {
                    const double benv = std::exp(-2.5 * double(i) / step);
                    out[at + i] += bass.amp * benv * Osc(bass.shape, chord[0] / 2 * t);
                }
            }
        }
    }
    // The pad swells over each chord.
    const size_t chord_len = step * beats;
    for (size_t c = 0; c < chords.size(); c++)
        for (size_t i = 0; i < chord_len; i++) {
            // Half a sine wave, zero at both ends of the chord, so the pad changes notes in
            // silence.
            const double t = double(i) / kTrackRate, swell = std::sin(M_PI * double(i) / chord_len);
            double v = 0;
            // The upper partial is slightly sharp of the octave, so it drifts against its
            // fundamental: at 220 Hz by 0.66 of a turn a second, which keeps the pad from sounding
            // static.
            for (double f : chords[c]) v += std::sin(2 * M_PI * f * t) + 0.3 * std::sin(2 * M_PI * f * 2.003 * t);
            out[c * chord_len + i] += pad * swell * v / 3;
        }
    // Fade in and out over a quarter second so the loop joins without a click.
    const size_t fade = kTrackRate / 4;
    // The first and last samples become exactly 0. The second test keeps a very short track within
    // its buffer; below two fade lengths, both fades act on the samples in the middle.
    for (size_t i = 0; i < fade && i < total; i++) {
        const double k = double(i) / fade;
        out[i] *= k;
        out[total - 1 - i] *= k;
    }
    Samples s(total);
    for (size_t i = 0; i < total; i++) s[i] = static_cast<std::int16_t>(std::clamp(out[i], -1.0, 1.0) * 32767);
    kit::WaveOptions o;
    o.rate = kTrackRate;
    return kit::wave(s, o);
}

}  // namespace

// Sounds needing several steps are built first as named waves, the rest in place in the list. Only
// the lava, water and wind entries are marked as looped.
std::vector<kit::PackEntry> SampleSounds() {
    auto snd = [](const std::string& name, const Wave& w, bool looped = false) {
        return kit::PackEntry{"sound/" + name, WaveFile(w, looped)};
    };
    const Wave explosion = Mix(Noise(1.1, 0.9, 0.12, 15, 0.002, 0.01), Tone(Shape::sine, 90, 30, 1.0, 0.6, 0.002, 0.02));
    Wave medkit = Tone(Shape::triangle, 523, 523, 0.07, 0.4, 0.002, 0.5);
    medkit = Then(medkit, Tone(Shape::triangle, 659, 659, 0.07, 0.4, 0.002, 0.5));
    medkit = Then(medkit, Tone(Shape::triangle, 784, 784, 0.16, 0.4, 0.002, 0.1));
    Wave gem = Then(Tone(Shape::sine, 880, 880, 0.08, 0.4, 0.002, 0.5), Tone(Shape::sine, 1320, 1320, 0.22, 0.4, 0.002, 0.05));
    // The octave above the first note enters together with the second, because the offset is the
    // length of the first.
    gem = Mix(gem, Tone(Shape::sine, 1760, 1760, 0.2, 0.15, 0.002, 0.05), Count(0.08));
    Wave secret = Tone(Shape::triangle, 392, 392, 0.15, 0.35, 0.005, 0.6);
    secret = Then(secret, Tone(Shape::triangle, 523, 523, 0.15, 0.35, 0.005, 0.6));
    secret = Then(secret, Tone(Shape::triangle, 784, 784, 0.45, 0.35, 0.005, 0.05));
    Wave pkup = Mix(Noise(0.12, 0.5, 0.5, 30), Tone(Shape::square, 300, 600, 0.15, 0.2));
    // The second burst starts at 0.14 s, just before the tone ends at 0.15 s, and stretches the
    // sound to about 0.22 s.
    pkup = Mix(pkup, Noise(0.08, 0.5, 0.6, 31), Count(0.14));
    // The lava's hiss: soft noise with slow bubbling, looped (its ends fade to join).
    Wave lava = Noise(2.0, 0.25, 0.3, 40, 0.3, 0.9);
    // The last bubble starts at 1.6 s and ends at 1.85 s, inside the two seconds of noise. A later
    // one would make Mix lengthen the loop.
    for (int i = 0; i < 6; i++)
        lava = Mix(lava, Tone(Shape::sine, 70 + i * 13, 40, 0.25, 0.25, 0.02, 0.05), Count(0.2 + i * 0.28));
    // Counts back from the end, so the very last sample is multiplied by 0. The slow attack of the
    // noise makes the start silent too, and the loop meets at zero.
    for (size_t i = 0; i < Count(0.2); i++) lava[lava.size() - 1 - i] *= double(i) / Count(0.2);
    const Wave door_move = Mix(Noise(0.9, 0.35, 0.08, 7, 0.05, 0.4), Tone(Shape::saw, 62, 58, 0.9, 0.15, 0.05, 0.4));
    const Wave door_stop = Mix(Noise(0.25, 0.8, 0.2, 8), Tone(Shape::sine, 110, 50, 0.25, 0.6));
    const Wave plat_move = Mix(Tone(Shape::square, 48, 52, 1.0, 0.12, 0.05, 0.5), Noise(1.0, 0.25, 0.05, 9, 0.05, 0.5));
    const Wave plat_stop = Mix(Noise(0.3, 0.7, 0.25, 10), Tone(Shape::sine, 160, 70, 0.3, 0.5));

    return {
        // Weapons.
        snd("weapons/blaster.wav", Mix(Tone(Shape::square, 1400, 300, 0.22, 0.35, 0.001, 0.02), Noise(0.12, 0.5, 0.7, 1))),
        snd("weapons/launch.wav", Mix(Noise(0.6, 0.7, 0.15, 2, 0.01, 0.05), Tone(Shape::saw, 220, 90, 0.45, 0.25))),
        snd("weapons/r_exp3.wav", explosion),
        snd("weapons/pkup.wav", pkup),
        snd("weapons/noammo.wav", Then(Tone(Shape::square, 180, 170, 0.05, 0.3, 0.001, 0.3), Noise(0.04, 0.3, 0.8, 3))),
        snd("weapons/tink1.wav", Tone(Shape::sine, 3000, 2500, 0.05, 0.3)),
        snd("weapons/ric1.wav", Mix(Tone(Shape::sine, 2200, 900, 0.18, 0.3), Noise(0.05, 0.3, 0.9, 4))),
        snd("weapons/ric2.wav", Mix(Tone(Shape::sine, 1800, 700, 0.18, 0.3), Noise(0.05, 0.3, 0.9, 5))),
        snd("weapons/ric3.wav", Mix(Tone(Shape::sine, 2600, 1100, 0.18, 0.3), Noise(0.05, 0.3, 0.9, 6))),
        snd("weapons/lhit.wav", Mix(Noise(0.4, 0.5, 0.6, 16), Tone(Shape::saw, 300, 250, 0.4, 0.2))),
        snd("weapons/lstart.wav", Mix(Tone(Shape::saw, 400, 1200, 0.3, 0.3), Noise(0.3, 0.2, 0.8, 17))),
        // Pick-ups.
        snd("items/armour.wav", Mix(Noise(0.3, 0.5, 0.35, 20), Tone(Shape::square, 220, 330, 0.3, 0.2, 0.01, 0.1))),
        snd("items/ammo.wav", Then(Noise(0.06, 0.6, 0.5, 21), Noise(0.08, 0.6, 0.4, 22))),
        snd("items/medkit.wav", medkit),
        snd("items/gem.wav", gem),
        snd("misc/secret.wav", secret),
        snd("misc/talk.wav", Then(Tone(Shape::sine, 660, 660, 0.05, 0.3, 0.002, 0.3), Tone(Shape::sine, 990, 990, 0.08, 0.3))),
        snd("misc/h2ohit1.wav", Mix(Noise(0.35, 0.6, 0.25, 23), Tone(Shape::sine, 300, 120, 0.3, 0.2))),
        snd("misc/teleport.wav", Mix(Tone(Shape::sine, 200, 1600, 0.7, 0.35, 0.05, 0.1), Noise(0.7, 0.15, 0.6, 24, 0.1, 0.1))),
        // The player.
        snd("player/pain1.wav", Growl(230, 170, 0.28, 0.5, 0.25, 25)),
        snd("player/pain2.wav", Growl(260, 190, 0.3, 0.5, 0.3, 26)),
        snd("player/death.wav", Growl(240, 90, 1.0, 0.55, 0.3, 27)),
        snd("player/land.wav", Mix(Noise(0.12, 0.7, 0.15, 28), Tone(Shape::sine, 120, 60, 0.12, 0.4))),
        snd("player/land2.wav", Mix(Mix(Noise(0.15, 0.8, 0.15, 29), Tone(Shape::sine, 100, 50, 0.15, 0.5)),
                                    Growl(220, 160, 0.25, 0.45, 0.3, 30), Count(0.05))),
        snd("player/burn.wav", Mix(Noise(0.6, 0.5, 0.7, 31, 0.01, 0.1), Growl(260, 200, 0.4, 0.4, 0.3, 32))),
        snd("player/slime.wav", Mix(Noise(0.5, 0.5, 0.15, 33), Tone(Shape::sine, 180, 90, 0.5, 0.3))),
        snd("player/gib.wav", Mix(Noise(0.5, 0.9, 0.3, 34), Tone(Shape::sine, 140, 40, 0.5, 0.5))),
        snd("player/jump.wav", Tone(Shape::triangle, 260, 420, 0.14, 0.3)),
        // The brute: deep growls; the caster: higher, hissing voices.
        snd("brute/sight.wav", Growl(110, 150, 0.7, 0.6, 0.2, 40)),
        snd("brute/pain.wav", Growl(140, 100, 0.3, 0.6, 0.25, 41)),
        snd("brute/death.wav", Growl(130, 45, 1.2, 0.65, 0.3, 42)),
        snd("brute/swing.wav", Noise(0.25, 0.6, 0.4, 43, 0.08, 0.05)),
        snd("brute/idle.wav", Growl(85, 80, 0.9, 0.35, 0.15, 44)),
        snd("caster/sight.wav", Mix(Growl(330, 480, 0.6, 0.45, 0.45, 45), Noise(0.6, 0.2, 0.9, 46))),
        snd("caster/pain.wav", Growl(420, 300, 0.3, 0.5, 0.5, 47)),
        snd("caster/death.wav", Mix(Growl(400, 120, 1.1, 0.5, 0.5, 48), Noise(1.1, 0.15, 0.9, 49))),
        snd("caster/attack.wav", Mix(Tone(Shape::saw, 300, 900, 0.4, 0.25, 0.05), Noise(0.4, 0.3, 0.8, 50, 0.05))),
        snd("caster/idle.wav", Growl(280, 260, 0.8, 0.3, 0.55, 51)),
        snd("wizard/hit.wav", Mix(Tone(Shape::sine, 900, 300, 0.3, 0.35), Noise(0.2, 0.3, 0.7, 13))),
        snd("hknight/hit.wav", Mix(Tone(Shape::sine, 600, 200, 0.3, 0.35), Noise(0.2, 0.3, 0.7, 14))),
        // Doors, buttons and lifts.
        snd("doors/move.wav", door_move),
        snd("doors/stop.wav", door_stop),
        snd("buttons/press.wav", Mix(Tone(Shape::square, 700, 500, 0.08, 0.3), Noise(0.03, 0.4, 0.8, 52))),
        snd("plats/move.wav", plat_move),
        snd("plats/stop.wav", plat_stop),
        // Loops the engine and the program start by themselves.
        snd("ambience/lava.wav", lava, true),
        snd("ambience/water1.wav", Noise(1.0, 0.12, 0.2, 11, 0.3, 0.9), true),
        snd("ambience/wind2.wav", Noise(1.0, 0.1, 0.05, 12, 0.3, 0.9), true),
        snd("ambience/thunder1.wav", Mix(Noise(1.5, 0.9, 0.08, 18, 0.01, 0.05), Tone(Shape::sine, 60, 30, 1.5, 0.5))),
        // The status bar's heartbeat at low health.
        snd("beat1.wav", Then(Tone(Shape::sine, 70, 50, 0.1, 0.7), Then(Silence(0.06), Tone(Shape::sine, 60, 45, 0.12, 0.5)))),
        // Impacts and footfalls of the temporary-entity events.
        snd("demon/dland2.wav", Mix(Tone(Shape::sine, 150, 60, 0.2, 0.5), Noise(0.1, 0.4, 0.2, 53))),
        snd("boss1/out1.wav", Mix(Noise(0.8, 0.6, 0.15, 19), Tone(Shape::sine, 100, 40, 0.8, 0.4))),
        snd("autofoot.wav", Noise(0.08, 0.5, 0.2, 20)),
        snd("autofot2.wav", Noise(0.08, 0.5, 0.25, 21)),
        snd("spark1.wav", Mix(Tone(Shape::sine, 4000, 2500, 0.06, 0.25), Noise(0.06, 0.2, 0.9, 22))),
        snd("spark2.wav", Mix(Tone(Shape::sine, 3500, 2000, 0.07, 0.25), Noise(0.07, 0.2, 0.9, 23))),
        snd("spark3.wav", Mix(Tone(Shape::sine, 3000, 1800, 0.08, 0.25), Noise(0.08, 0.2, 0.9, 24))),
        snd("spark4.wav", Mix(Tone(Shape::sine, 4500, 3000, 0.05, 0.25), Noise(0.05, 0.2, 0.9, 25))),
        // The menus.
        snd("misc/menu1.wav", Tone(Shape::sine, 880, 990, 0.05, 0.25)),
        snd("misc/menu2.wav", Tone(Shape::sine, 660, 1320, 0.09, 0.3)),
        snd("misc/menu3.wav", Tone(Shape::sine, 1200, 1000, 0.05, 0.25)),
    };
}

// Four chords played twice at eight eighths each make 64 steps, so a track's length follows from
// its eighth: 0.25 s gives about 16 s, 0.32 s about 20.5 s and 0.2 s about 12.8 s.
std::vector<kit::PackEntry> SampleTracks() {
    // Entries must lie in 0..5, the range Track turns into chord tones. Eight entries match the
    // eight beats, so every chord gets one whole pattern.
    const std::vector<int> climb = {0, 1, 2, 1, 3, 4, 5, 4}, fall = {5, 4, 3, 2, 1, 0, 1, 2},
                           skip = {0, 2, 1, 3, 2, 4, 3, 5};
    // "start": a calm minor walk, A minor - F - C - G.
    const kit::Bytes start = Track({{220.0, 261.63, 329.63}, {174.61, 220.0, 261.63}, {261.63, 329.63, 392.0},
                                    {196.0, 246.94, 293.66}},
                                   8, 0.25, {Shape::triangle, 0.32}, {Shape::sine, 0.22}, 0.1, climb, skip);
    // "hall": slower and darker, D minor - B flat - G minor - A, square lead over a saw bass.
    const kit::Bytes hall = Track({{146.83, 174.61, 220.0}, {116.54, 146.83, 174.61}, {196.0, 233.08, 293.66},
                                   {220.0, 277.18, 329.63}},
                                  8, 0.32, {Shape::square, 0.14}, {Shape::saw, 0.18}, 0.12, fall, climb);
    // "field": bright and open, G - C - E minor - D.
    const kit::Bytes field = Track({{196.0, 246.94, 293.66}, {261.63, 329.63, 392.0}, {164.81, 196.0, 246.94},
                                    {146.83, 185.0, 220.0}},
                                   8, 0.2, {Shape::sine, 0.35}, {Shape::triangle, 0.25}, 0.08, skip, fall);
    return {{"cdtracks/track02.wav", start}, {"cdtracks/track03.wav", hall}, {"cdtracks/track04.wav", field}};
}
