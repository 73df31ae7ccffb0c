#pragma once
// What exports need of the notification service: show a notice about a saved file whose button reveals
// it. The service registers its own `NoticePoster`; until it does, notices are written to the log.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/src/core/app.hpp"

namespace vx::exchange {

struct Notice {
    std::string title;
    std::string body;
    std::optional<std::string> origin;  // the label of the window whose command caused it
    std::optional<std::filesystem::path> reveal;  // the button shows this file in the file manager
    bool silent = false;
    bool persistent = false;
};

// Shows notices. Implementations must not block the caller on the person: exports post from worker
// threads and look at no result.
class NoticePoster {
public:
    virtual ~NoticePoster() = default;
    virtual void post_notice(const Notice& notice) = 0;
};

// Writes each notice to the log under `vestrolux_lib::notify`.
class LoggedNotices final : public NoticePoster {
public:
    void post_notice(const Notice& notice) override;
};

// Posts through the registered poster; a missing one drops the notice, as a notice that cannot be shown.
void post_notice(App& app, const Notice& notice);

// Registers the logging stand-in unless a real poster was registered first.
void register_notice_stand_in(App& app);

}  // namespace vx::exchange
