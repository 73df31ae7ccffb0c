/*
 * Passes the exchange module's notices on to the notification service with the tone set to done. A
 * notice with a file to reveal gets that path as its target, and one without keeps the target
 * None.
 */
#include "desktop/src/program/export_notices.hpp"

#include "desktop/src/exchange/notices.hpp"
#include "desktop/src/notify/center.hpp"

namespace vx::program {
namespace {

class NotifiedExports final : public exchange::NoticePoster {
public:
    explicit NotifiedExports(App& app) : app_(app) {}

    void post_notice(const exchange::Notice& notice) override {
        notify::Target target = notify::target::None{};
        if (notice.reveal) target = notify::target::File{notice.reveal->string()};
        notify::post_notice(app_, notify::Notice{.title = notice.title,
                                                 .body = notice.body,
                                                 .origin = notice.origin,
                                                 .target = std::move(target),
                                                 .tone = notify::Tone::done});
    }

private:
    App& app_;
};

}  // namespace

void register_export_notices(App& app) {
    // Managed as exchange::NoticePoster, the type a lookup has to name; the concrete class stays
    // private to this namespace.
    app.states().manage<exchange::NoticePoster>(std::make_shared<NotifiedExports>(app));
}

}  // namespace vx::program
