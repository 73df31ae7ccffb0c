#include "desktop/src/shortcuts/grab_service.hpp"

namespace vx::shortcuts {
namespace {

namespace hotkeys = platform::hotkeys;

class GrabService final : public ShortcutService {
public:
    GrabService() {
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
        return grabber_->grab(*combo, std::move(handler));
    }
    std::expected<void, std::string> unregister(std::string_view accelerator) override {
        std::string why;
        auto combo = hotkeys::parse_combo(accelerator, &why);
        if (!combo) return std::unexpected(why);
        if (!grabber_) return std::unexpected(no_grabber_);
        return grabber_->ungrab(*combo);
    }
    void release_all() override {
        if (grabber_) grabber_->ungrab_all();
    }

private:
    std::unique_ptr<hotkeys::KeyGrabber> grabber_;
    std::string no_grabber_;
};

}  // namespace

std::shared_ptr<ShortcutService> grab_service() { return std::make_shared<GrabService>(); }

}  // namespace vx::shortcuts
