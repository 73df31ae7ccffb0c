#include "desktop/src/exchange/notices.hpp"

#include "common/log/log.hpp"
#include "desktop/src/media/text.hpp"

namespace vx::exchange {

void LoggedNotices::post_notice(const Notice& notice) {
    log::get("vestrolux_lib::notify")
        ->info("notice: {}: {} (from {}, shows {})", notice.title, notice.body, notice.origin.value_or("-"),
               notice.reveal ? media::path_text(*notice.reveal) : std::string("nothing"));
}

void post_notice(App& app, const Notice& notice) {
    if (auto poster = app.states().find<NoticePoster>()) poster->post_notice(notice);
}

void register_notice_stand_in(App& app) {
    app.states().manage_if_absent(std::shared_ptr<NoticePoster>(std::make_shared<LoggedNotices>()));
}

}  // namespace vx::exchange
