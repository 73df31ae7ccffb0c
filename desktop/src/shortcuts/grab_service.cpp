#include "desktop/src/shortcuts/grab_service.hpp"

#include <asio/post.hpp>
#include <asio/strand.hpp>

namespace vx::shortcuts {
namespace {

namespace hotkeys = platform::hotkeys;

class GrabService final : public ShortcutService {
public:
    explicit GrabService(asio::thread_pool& pool) : keys_(asio::make_strand(pool)) {
        auto opened = hotkeys::KeyGrabber::open();
        if (opened) grabber_ = std::move(*opened);
        else no_grabber_ = opened.error();
    }

    std::expected<void, std::string> parse(std::string_view accelerator) const override {
        std::string why;
        if (!hotkeys::parse_combo(accelerator, &why)) return std::unexpected(why);
        return {};
    }
    bool is_registered(std::string_view accelerator) const override {
        auto combo = hotkeys::parse_combo(accelerator);
        return combo && grabber_ && grabber_->is_grabbed(*combo);
    }
    std::expected<void, std::string> register_shortcut(std::string_view accelerator, KeyHandler handler) override {
        std::string why;
        auto combo = hotkeys::parse_combo(accelerator, &why);
        if (!combo) return std::unexpected(why);
        if (!grabber_) return std::unexpected(no_grabber_);
        return grabber_->grab(*combo, on_pool(std::move(handler)));
    }
    std::expected<void, std::string> unregister(std::string_view accelerator) override {
        std::string why;
        auto combo = hotkeys::parse_combo(accelerator, &why);
        if (!combo) return std::unexpected(why);
        if (!grabber_) return std::unexpected(no_grabber_);
        return grabber_->ungrab(*combo);
    }
    void release_all() override {
        if (!grabber_) return;
        grabber_->ungrab_all();
        grabber_->stop_delivery();
    }

private:
    // The grabber's thread only reads keys; what a key does may wait for windows, files or locks, so it
    // runs on the pool. The strand keeps a press before its release and never runs two at once.
    hotkeys::KeyHandler on_pool(KeyHandler handler) const {
        if (!handler) return nullptr;
        return [keys = keys_, shared = std::make_shared<const KeyHandler>(std::move(handler))](bool pressed) {
            asio::post(keys, [shared, pressed] { (*shared)(pressed); });
        };
    }

    asio::strand<asio::thread_pool::executor_type> keys_;
    std::unique_ptr<hotkeys::KeyGrabber> grabber_;
    std::string no_grabber_;
};

}  // namespace

std::shared_ptr<ShortcutService> grab_service(asio::thread_pool& pool) { return std::make_shared<GrabService>(pool); }

}  // namespace vx::shortcuts
