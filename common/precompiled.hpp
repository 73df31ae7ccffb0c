// The headers nearly every unit of the tree reaches (the standard library's most used parts and
// nlohmann/json, which common/result brings to every module), compiled once into the precompiled
// header every target of ours reuses (see vx_precompiled_headers in cmake/VxModules.cmake): parsing them
// was about a third of a typical unit's compile time. Only headers every layer may include belong here:
// a GTK, X11, FFmpeg or PulseAudio header would let code that must not see it compile without naming
// it, and the layering check, which reads include lines, would not notice. Nor any header whose meaning
// depends on a macro a target defines (fmt and spdlog read theirs), or the header would be rejected.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
