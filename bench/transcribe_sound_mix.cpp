// The sound side of a transcription job on one file, without the model: every sound track decoded,
// placed, mixed and cut into windows. Prints the windows and the seconds of sound; bench/
// transcribe_sound.sh times it against the ffmpeg program doing the same mixing.
#include <cstdio>

#include "desktop/src/transcribe/job.hpp"
#include "desktop/src/transcribe/windows.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: transcribe_sound_mix <recording>\n");
        return 2;
    }
    using namespace vx::transcribe;
    auto fd = open_recording(argv[1]);
    if (!fd) return std::fprintf(stderr, "%s\n", fd.error().message.c_str()), 1;
    auto sound = Sound::open(*fd, vx::platform::media::open_sound_file);
    if (!sound) return std::fprintf(stderr, "%s\n", sound.error().message.c_str()), 1;
    WindowChunker chunker;
    std::vector<AudioWindow> windows;
    std::size_t count = 0;
    std::uint64_t samples = 0;
    for (;;) {
        auto chunk = sound->next();
        if (!chunk) return std::fprintf(stderr, "%s\n", chunk.error().message.c_str()), 1;
        if (!*chunk) break;
        samples += (*chunk)->size();
        chunker.feed(**chunk, windows);
        // Windows leave at once, as the job hands them to the model.
        count += windows.size();
        windows.clear();
    }
    chunker.flush(windows);
    count += windows.size();
    std::printf("%zu windows, %.1f s of sound\n", count, static_cast<double>(samples) / 16000.0);
    return 0;
}
