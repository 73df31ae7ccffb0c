/*
 * Checks what a page may ask of the program: operation_granted decides by operation name and
 * window label together, label_matches compares a label with a pattern, and opener_allows decides
 * which addresses may be opened. The rules are lists of what is allowed, so a near miss in
 * spelling, case or spacing gets a no. Most tests are tables of an input and its expected answer,
 * with refused rows placed close to accepted ones to pin down where the boundary lies.
 */
#include <set>

#include <gtest/gtest.h>

#include "desktop/src/config/config.hpp"

namespace {

using namespace vx::config;

TEST(Capability, CoversTheWindowsOfTheWindowBuilderByPattern) {
    struct Case {
        const char* label;
        bool covered;
    };
    // The 18 labels without a number and the three numbered families, region-, picker- and ink-,
    // add up to the 21 windows counted in the next test. A family needs its dash, so "region-1" is
    // covered and "region" is not, and a fixed label takes no suffix, so "studio-2" is refused.
    const Case cases[] = {
        {"studio", true},
        {"home", true},
        {"settings", true},
        {"recorder", true},
        {"permissions", true},
        {"panel", true},
        {"worker", true},
        {"agent", true},
        {"bubble", true},
        {"outline", true},
        {"tray", true},
        {"scroll", true},
        {"countdown", true},
        {"camera", true},
        {"update", true},
        {"about", true},
        {"teleprompter", true},
        {"scroll-preview", true},
        {"region-1", true},
        {"region-4242", true},
        {"picker-2", true},
        {"ink-17", true},
        // only the per-display forms are listed
        {"region", false},
        {"picker", false},
        {"ink", false},
        {"", false},
        {"Studio", false},
        {"studio-2", false},
        {"xregion-1", false},
        {"home ", false},
        {"scroll-preview-1", false},
        {"scrollPreview", false},
        {"main", false},
    };
    for (const auto& c : cases) {
        // Two operations from different groups are asked for each label, so coverage can't depend
        // on one of them.
        EXPECT_EQ(operation_granted("window:show", c.label), c.covered) << c.label;
        EXPECT_EQ(operation_granted("event:emit_to", c.label), c.covered) << c.label;
    }
}

// Granted operations are asked with "region-1", a label reached through a pattern, and refused
// ones with "studio", which is covered as well. A refusal here can therefore only come from the
// operation name.
TEST(Capability, GrantsTheListedOperationsAndNothingElse) {
    EXPECT_EQ(capability_windows().size(), 21u);
    EXPECT_EQ(granted_operations().size(), 114u);
    // A set drops repeats, so an equal size shows that no operation is listed twice.
    EXPECT_EQ(std::set<std::string_view>(granted_operations().begin(), granted_operations().end()).size(), 114u);

    // The operations the pages use.
    for (const char* operation : {"app:version",
                                  "app:name",
                                  "app:identifier",
                                  "event:emit",
                                  "event:emit_to",
                                  "event:listen",
                                  "log:write",
                                  "window:show",
                                  "window:hide",
                                  "window:set_focus",
                                  "window:close",
                                  "window:is_visible",
                                  "window:inner_size",
                                  "window:outer_position",
                                  "window:scale_factor",
                                  "window:set_size",
                                  "window:set_position",
                                  "window:start_dragging",
                                  "window:dragged_uris",
                                  "opener:open_url",
                                  "opener:reveal_item_in_dir",
                                  "clipboard:write_text",
                                  "dialog:message",
                                  "dialog:open",
                                  "dialog:save",
                                  "autostart:is_enabled",
                                  "menu:popup",
                                  "tray:set_tooltip"})
        EXPECT_TRUE(operation_granted(operation, "region-1")) << operation;

    // Reached only through the program's own commands, or not at all.
    for (const char* operation : {"window:create", "webview:create", "window:set_min_size", "window:set_always_on_top",
                                  "window:set_decorations", "window:set_title", "updater:check", "notification:notify",
                                  "global_shortcut:register", "clipboard:read_text", "shell:execute", "",
                                  "window:", ":show", "WINDOW:SHOW", "window:show "})
        EXPECT_FALSE(operation_granted(operation, "studio")) << operation;
}

TEST(LabelPattern, StarMatchesAnyRun) {
    // The star may also stand for nothing at all.
    EXPECT_TRUE(label_matches("a-*", "a-"));
    EXPECT_TRUE(label_matches("a-*-z", "a-mid-z"));
    EXPECT_TRUE(label_matches("*", "anything"));
    // Text after the star must still end the label: "-y" doesn't fit "-z".
    EXPECT_FALSE(label_matches("a-*-z", "a-mid-y"));
    // Without a star the whole label has to be equal; a shared beginning isn't enough.
    EXPECT_FALSE(label_matches("a", "ab"));
}

TEST(Opener, OpensOnlyAddressesInsideItsScope) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com", true},
        {"https://example.com/a/b?c=d#e", true},
        {"HTTPS://Example.COM/", true},
        {"https://192.168.1.20:8443/x", true},
        {"mailto:someone@example.com", true},
        {"mailto:someone@example.com?subject=Hi", true},
        {"http://127.0.0.1", true},
        {"http://127.0.0.1:53682/callback?code=1", true},
        {"http://localhost:8080/", true},
        {"http://LOCALHOST/done", true},
        // plain HTTP elsewhere, and addresses that only look local
        {"http://example.com/", false},
        {"http://192.168.1.20/", false},
        {"http://10.0.0.1:8000/", false},
        {"http://localhost.example.com/", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://127.0.0.1@example.com/", false},
        {"http://localhost:80@example.com/", false},
        {"http://127.0.0.1\\@example.com/", false},
        {"http://[::1]:8080/", false},
        {"http://127.0.0.1:port/", false},
        {"http:127.0.0.1", false},
        {"http:///127.0.0.1", false},
        // other schemes and malformed text
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"vestrolux://localhost/index.html", false},
        {"https://", false},
        {"https:example.com", false},
        {"https://exa mple.com", false},
        {"https://example.com/\n", false},
        {"mailto:", false},
        {"", false},
        {"example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(opener_allows(c.url), c.allowed) << c.url;
}

}  // namespace
