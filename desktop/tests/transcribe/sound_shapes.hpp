#pragma once
// Sounds made to order for the window and time-line tables: tones of a given loudness, silence, and
// pieces put one after the other.
#include <cmath>
#include <cstdint>
#include <vector>

namespace vx::transcribe::test {

using Samples = std::vector<float>;

// A 440 Hz tone whose root mean square is about amplitude / sqrt(2).
inline Samples tone(std::size_t count, float amplitude, std::size_t phase = 0) {
    Samples out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] =
            amplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i + phase) / 16000.0));
    return out;
}
inline Samples silence(std::size_t count) { return Samples(count, 0.0F); }
}  // namespace vx::transcribe::test

namespace vx::transcribe {

// Sounds one after the other.
inline test::Samples operator+(test::Samples a, const test::Samples& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace vx::transcribe
