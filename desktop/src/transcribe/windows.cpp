#include "desktop/src/transcribe/windows.hpp"

#include <algorithm>
#include <cmath>

namespace vx::transcribe {

namespace {

// Squares added in sample order in single precision: the thresholds were set against this sum.
float energy(std::span<const float> samples) {
    float sum = 0;
    for (float x : samples) sum += x * x;
    return sum;
}

bool quiet(std::span<const float> frame) {
    return std::sqrt(energy(frame) / static_cast<float>(k_frame)) < k_quiet_rms;
}

}  // namespace

WindowChunker::WindowChunker() { pending_.reserve(k_max_window); }

AudioWindow WindowChunker::cut(std::size_t count) {
    count = std::clamp<std::size_t>(count, 1, pending_.size());
    AudioWindow window;
    window.start = start_;
    window.length = count;
    std::span<const float> taken(pending_.data(), count);
    float level = std::sqrt(energy(taken) / static_cast<float>(count));
    // A NaN level compares false: such a window is kept and reaches the model.
    if (!(level < k_silent_window_rms)) window.samples.assign(taken.begin(), taken.end());
    // The rest moves to a fresh list so the pending storage keeps its room for a whole window.
    std::vector<float> rest;
    rest.reserve(k_max_window);
    rest.assign(pending_.begin() + static_cast<std::ptrdiff_t>(count), pending_.end());
    pending_ = std::move(rest);
    start_ += count;
    scan_ = scan_ > count ? scan_ - count : 0;
    quiet_count_ = 0;
    return window;
}

void WindowChunker::cut_forced(std::vector<AudioWindow>& windows) {
    const std::uint64_t length = pending_.size();
    std::uint64_t cut_point = length;
    float least = 0;
    bool found = false;
    for (std::uint64_t at = length - k_search_span; at + k_frame <= length; at += k_frame / 2) {
        float e = energy(std::span<const float>(pending_).subspan(at, k_frame));
        // On equal energy the later frame wins: it leaves the longer window.
        if (!found || e <= least) {
            least = e;
            cut_point = at + k_frame / 2;
            found = true;
        }
    }
    windows.push_back(cut(static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min(cut_point, length)))));
}

void WindowChunker::feed(std::span<const float> samples, std::vector<AudioWindow>& windows) {
    while (!samples.empty()) {
        auto room = k_max_window - pending_.size();
        auto k = std::min<std::size_t>(samples.size(), room);
        pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(k));
        samples = samples.subspan(k);

        while (scan_ + k_frame <= pending_.size()) {
            bool is_quiet = quiet(std::span<const float>(pending_).subspan(scan_, k_frame));
            quiet_count_ = is_quiet ? quiet_count_ + 1 : 0;
            auto end = scan_ + k_frame;
            if (quiet_count_ >= k_quiet_frames && end >= k_min_cut) {
                auto c = end - (k_frame * quiet_count_) / 2;
                windows.push_back(cut(static_cast<std::size_t>(c)));
                scan_ = end - c;
                quiet_count_ = 0;
            } else {
                scan_ = end;
            }
        }
        if (pending_.size() == k_max_window) cut_forced(windows);
    }
}

void WindowChunker::flush(std::vector<AudioWindow>& windows) {
    if (!pending_.empty()) windows.push_back(cut(pending_.size()));
}

}  // namespace vx::transcribe
