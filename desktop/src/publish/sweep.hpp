#pragma once
// What the previous run left in the publish folder and its database, repaired once at start before
// any command or the engine can reach them: interrupted uploads are resumed by first asking the
// platform how far they got, cancelled and week-old failed jobs go, and staged files that no
// unfinished job names are deleted.
#include <cstdint>
#include <string>

#include "common/result/result.hpp"
#include "desktop/src/publish/database.hpp"

namespace vx::publish {

struct Swept {
    std::uint64_t resumed = 0;    // uploads moved to waiting for the network
    std::uint64_t discarded = 0;  // failed jobs last changed more than 7 days ago
    std::uint64_t orphans = 0;    // plain files no unfinished job names

    bool any() const { return resumed != 0 || discarded != 0 || orphans != 0; }
};

// "Swept { resumed: 1, discarded: 0, orphans: 2 }"
std::string swept_text(const Swept& swept);

Result<Swept> launch_sweep(PublishDb& db);

}  // namespace vx::publish
