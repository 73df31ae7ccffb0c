"""Reads raw float32 stereo 48 kHz sound for the live sound tests.

  tones.py amplitude <file> <hz> <from_s>    a tone's amplitude in the left channel: the median of
                                             ten 100 ms windows from <from_s>
  tones.py lowest <file> <hz> <from_s> <to_s>  a tone's amplitude in the quietest 100 ms window
  tones.py steady <file> <from_s> <to_s>     the quietest 10 ms block over its loudness, as a ratio
"""
import array
import math
import sys

RATE = 48000


def left(path):
    data = array.array("f", open(path, "rb").read())
    return data[0::2]


def goertzel(block, hz):
    k = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for x in block:
        s1, s2 = x + k * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    return 2 * math.sqrt(max(power, 0)) / len(block)


def amplitude(samples, hz, start):
    # 100 ms windows hold whole periods of the tens-of-hertz tones used; the median leaves out a
    # window that straddles a seam between two packets.
    window = RATE // 10
    if len(samples) < start + 10 * window:
        raise SystemExit("too short: %d samples from %d" % (len(samples), start))
    values = sorted(goertzel(samples[start + i * window:start + (i + 1) * window], hz) for i in range(10))
    return values[5]


def lowest(samples, hz, start, end):
    window = RATE // 10
    if len(samples) < end:
        raise SystemExit("too short: %d samples up to %d" % (len(samples), end))
    return min(goertzel(samples[at:at + window], hz) for at in range(start, end - window + 1, window))


def steady(samples, start, end):
    blocks = []
    for at in range(start, end - 480, 480):
        block = samples[at:at + 480]
        blocks.append(math.sqrt(sum(x * x for x in block) / len(block)))
    blocks.sort()
    return blocks[0] / blocks[len(blocks) // 2]


def main():
    command, path = sys.argv[1], sys.argv[2]
    samples = left(path)
    if command == "amplitude":
        print("%.5f" % amplitude(samples, float(sys.argv[3]), int(float(sys.argv[4]) * RATE)))
    elif command == "lowest":
        print("%.5f" % lowest(samples, float(sys.argv[3]), int(float(sys.argv[4]) * RATE), int(float(sys.argv[5]) * RATE)))
    elif command == "steady":
        end = int(float(sys.argv[4]) * RATE) if float(sys.argv[4]) > 0 else len(samples) + int(float(sys.argv[4]) * RATE)
        print("%.3f" % steady(samples, int(float(sys.argv[3]) * RATE), end))


main()
