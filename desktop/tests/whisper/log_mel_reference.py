"""The log-mel features of one 30 s window computed in float64 with numpy, the reference the
program's single-precision features are compared with.

usage: log_mel_reference.py SAMPLES.f32 OUT.f64 BANDS
"""
import sys

import numpy as np

RATE_SAMPLES = 480_000
N_FFT = 400
HOP = 160
FRAMES = 3000
TOP_MEL = 45.245640471924965
LOG_STEP = np.log(6.4) / 27


def mel_to_hz(mel):
    return np.where(mel >= 15, 1000 * np.exp((mel - 15) * LOG_STEP), mel * 200 / 3)


def bank(bands):
    freqs = np.arange(N_FFT // 2 + 1) * 8000 / 200
    edges = mel_to_hz(np.arange(bands + 2) * TOP_MEL / (bands + 1))
    lo, centre, hi = edges[:-2, None], edges[1:-1, None], edges[2:, None]
    rising = (freqs[None, :] - lo) / (centre - lo)
    falling = (hi - freqs[None, :]) / (hi - centre)
    weights = np.maximum(0, np.minimum(rising, falling))
    return weights * (2 / (hi - lo))


def features(samples, bands):
    padded = np.zeros(RATE_SAMPLES + N_FFT)
    taken = samples[:RATE_SAMPLES].astype(np.float64)
    padded[200 : 200 + len(taken)] = taken
    padded[:200] = padded[201:401][::-1]
    padded[RATE_SAMPLES + 200 :] = padded[RATE_SAMPLES - 1 : RATE_SAMPLES + 199][::-1]
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)
    index = np.arange(FRAMES)[:, None] * HOP + np.arange(N_FFT)[None, :]
    with np.errstate(invalid="ignore", over="ignore"):
        spectrum = np.fft.rfft(padded[index] * window, axis=1)
        power = np.abs(spectrum) ** 2
        energy = bank(bands) @ power.T
    energy = np.where(np.isnan(energy), 1e-10, energy)
    level = np.log10(np.maximum(energy, 1e-10))
    top = np.nanmax(level)
    return (np.maximum(level, top - 8.0) + 4.0) / 4.0


def main():
    samples = np.fromfile(sys.argv[1], dtype=np.float32)
    features(samples, int(sys.argv[3])).astype(np.float64).tofile(sys.argv[2])


if __name__ == "__main__":
    main()
