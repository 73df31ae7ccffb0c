/*
 * Turns the page's JSON text for one exported frame into typed layers, or into a text saying what
 * could not be read. `read_description` checks the frame's own fields and gives each entry of
 * `layers` to `plain_layer`, which picks a reader by `kind`; a group's reader calls it again for
 * the layers inside, one level deep. Small helpers read a number, a text or a box and check it,
 * and errors travel up as `std::unexpected`, so the first one found ends the reading. Nothing is
 * kept between calls.
 */
#include "desktop/src/compose/description.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vx::compose {
namespace {

using nlohmann::json;
using platform::encode::ComposeRect;
using platform::encode::MaskShape;
using Refusal = std::unexpected<std::string>;

// Returns the bare `std::unexpected`, which converts to each reader's own `std::expected`, so one
// helper serves them all whatever value they give.
Refusal refuse(std::string_view why) { return Refusal(fmt::format("{}{}", kCannotDraw, why)); }

// Fields outside the ones named are refused: a field the page adds later (a shadow, a filter) must
// not be silently left out of the picture.
std::expected<void, std::string> only_fields(const json& object, std::string_view what,
                                             std::initializer_list<std::string_view> known) {
    // Each key is compared with the list, so a misspelt optional field is an error too: `opactiy`
    // is refused rather than drawn at the default opacity.
    for (const auto& [key, value] : object.items()) {
        bool found = false;
        for (auto name : known) found = found || name == key;
        if (!found) return refuse(fmt::format("a {} has the unknown field `{}`", what, key));
    }
    return {};
}

// `fallback` stands in only for an absent field; one that is there but null or a text is refused.
// Both ends of the range are allowed: with 0 to 1, an `opacity` of 1 passes and 1.01 is refused.
std::expected<double, std::string> number(const json& object, std::string_view key, std::string_view what,
                                          double fallback, bool required, double low, double high) {
    auto found = object.find(key);
    if (found == object.end()) {
        if (required) return refuse(fmt::format("a {} has no `{}`", what, key));
        return fallback;
    }
    // The type is tested first because `get<double>` throws on a text or null.
    if (!found->is_number() || !std::isfinite(found->get<double>()))
        return refuse(fmt::format("a {}'s `{}` is not a number", what, key));
    const double value = found->get<double>();
    if (value < low || value > high) return refuse(fmt::format("a {}'s `{}` is out of range", what, key));
    return value;
}

// An absent field, a value that is not a text and an empty text get the same refusal, so a caller
// that goes on holds at least one character.
std::expected<std::string, std::string> text(const json& object, std::string_view key, std::string_view what) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return refuse(fmt::format("a {} has no `{}`", what, key));
    return found->get<std::string>();
}

// A position may be negative, a width or height may not: [-100, 0, 1920, 1080] is read, [0, 0, -1,
// 1080] is refused. A size of zero passes.
std::expected<ComposeRect, std::string> rect(const json& value, std::string_view key, std::string_view what) {
    constexpr double kLimit = 1e6;
    if (!value.is_array() || value.size() != 4)
        return refuse(fmt::format("a {}'s `{}` is not [x, y, width, height]", what, key));
    std::array<double, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!value[i].is_number() || !std::isfinite(value[i].get<double>()) ||
            std::abs(value[i].get<double>()) > kLimit)
            return refuse(fmt::format("a {}'s `{}` is not [x, y, width, height]", what, key));
        v[i] = value[i].get<double>();
    }
    if (v[2] < 0 || v[3] < 0) return refuse(fmt::format("a {}'s `{}` has a negative size", what, key));
    return ComposeRect{v[0], v[1], v[2], v[3]};
}

// The mask fields a video layer and a group share: its shape, corner radius, own outline and side.
std::expected<void, std::string> read_mask(const json& layer, std::string_view what,
                                           platform::encode::LayerPlacement& placement) {
    if (auto mask = layer.find("mask"); mask != layer.end()) {
        // A value that is not a text becomes the empty name, which matches no shape, so a `mask`
        // of 3 ends in the same refusal as an unknown word and is quoted there as 3.
        const std::string name = mask->is_string() ? mask->get<std::string>() : std::string();
        if (name == "rounded") placement.mask = MaskShape::rounded;
        else if (name == "circle") placement.mask = MaskShape::circle;
        else if (name != "none") return refuse(fmt::format("a {} has the unknown mask `{}`", what, mask->dump()));
    }
    auto radius = number(layer, "radius", what, 0, false, 0, 1e6);
    if (!radius) return std::unexpected(radius.error());
    placement.radius = *radius;
    if (auto clip = layer.find("clip"); clip != layer.end()) {
        auto box = rect(*clip, "clip", what);
        if (!box) return std::unexpected(box.error());
        // The flag tells a given outline from none, which the box alone could not: [0, 0, 0, 0] is
        // a box that `rect` accepts.
        placement.has_mask_box = true;
        placement.mask_box = *box;
    }
    if (auto outside = layer.find("outside"); outside != layer.end()) {
        if (!outside->is_boolean()) return refuse(fmt::format("a {}'s `outside` is not true or false", what));
        placement.mask_outside = outside->get<bool>();
    }
    // An outline or a side without a shape would be dropped without a word.
    if (placement.mask == MaskShape::none && (placement.has_mask_box || placement.mask_outside))
        return refuse(fmt::format("a {} has a mask's `clip` or `outside` without its `mask`", what));
    return {};
}

// The `source` is only checked to be a text; whether a video of that id was opened is known to the
// session, which fails the frame when it comes to draw it.
std::expected<Layer, std::string> video_layer(const json& layer) {
    constexpr std::string_view what = "video layer";
    if (auto ok = only_fields(
            layer, what,
            {"kind", "source", "time", "from", "to", "opacity", "mask", "radius", "clip", "outside", "mirror"});
        !ok)
        return std::unexpected(ok.error());
    VideoLayer out;
    auto source = text(layer, "source", what);
    if (!source) return std::unexpected(source.error());
    out.source = std::move(*source);
    auto time = number(layer, "time", what, 0, true, 0, 1e7);
    if (!time) return std::unexpected(time.error());
    out.time_s = *time;
    // `contains` comes first because `operator[]` on a const json needs the key to exist. Both
    // arms become the same `std::expected`, so an absent `to` and a malformed one leave by the
    // return below.
    auto to = layer.contains("to") ? rect(layer["to"], "to", what) : refuse("a video layer has no `to`");
    if (!to) return std::unexpected(to.error());
    out.placement.to = *to;
    // The video's size is not known here, so without `from` only the flag is set, and the session
    // fills `placement.from` from the opened video.
    out.whole_frame = !layer.contains("from");
    if (!out.whole_frame) {
        auto from = rect(layer["from"], "from", what);
        if (!from) return std::unexpected(from.error());
        out.placement.from = *from;
    }
    auto opacity = number(layer, "opacity", what, 1, false, 0, 1);
    if (!opacity) return std::unexpected(opacity.error());
    out.placement.opacity = *opacity;
    if (auto mask = read_mask(layer, what, out.placement); !mask) return std::unexpected(mask.error());
    if (auto mirror = layer.find("mirror"); mirror != layer.end()) {
        if (!mirror->is_boolean()) return refuse("a video layer's `mirror` is not true or false");
        out.placement.mirror = mirror->get<bool>();
    }
    return out;
}

// A field that only the other kinds may have, such as `mask` or `from`, is refused here as
// unknown.
std::expected<Layer, std::string> picture_layer(const json& layer) {
    constexpr std::string_view what = "picture layer";
    if (auto ok = only_fields(layer, what, {"kind", "id", "to", "opacity"}); !ok) return std::unexpected(ok.error());
    PictureLayer out;
    auto id = text(layer, "id", what);
    if (!id) return std::unexpected(id.error());
    out.id = std::move(*id);
    auto to = layer.contains("to") ? rect(layer["to"], "to", what) : refuse("a picture layer has no `to`");
    if (!to) return std::unexpected(to.error());
    out.to = *to;
    auto opacity = number(layer, "opacity", what, 1, false, 0, 1);
    if (!opacity) return std::unexpected(opacity.error());
    out.opacity = *opacity;
    return out;
}

// Declared ahead because it and `group_layer` call each other.
std::expected<Layer, std::string> plain_layer(const json& layer, bool in_group);

// A group's turn, blur and tiles; the combinations the session cannot draw as the stage does (a mask
// of its own besides, tiles with anything else) are refused.
std::expected<void, std::string> read_effect(const json& layer, GroupLayer& out) {
    // The checks at the end read `placement.mask` and `whole_frame`, so `group_layer` has to fill
    // both before it calls this.
    constexpr std::string_view what = "group";
    auto& effect = out.effect;
    auto turn = number(layer, "turn", what, 0, false, -1e4, 1e4);
    if (!turn) return std::unexpected(turn.error());
    // 0 means no turn. Other angles count as one, a full 360 included, and so rule out a mask and
    // tiles.
    effect.turn_deg = *turn;
    if (auto blur = layer.find("blur"); blur != layer.end()) {
        constexpr int kLargest = 16'384;
        // Whole means written as an integer: [480, 270, 8] is read, [480.0, 270, 8] is refused.
        const bool whole = blur->is_array() && blur->size() == 3 &&
                           std::all_of(blur->begin(), blur->end(), [](const json& v) { return v.is_number_integer(); });
        if (!whole) return refuse("a group's `blur` is not [width, height, radius] in whole pixels");
        // Read as 64-bit values and narrowed only after the range check: 4294967297 cast to a
        // 32-bit `int` at once would become 1 and pass.
        const auto width = (*blur)[0].get<long long>(), height = (*blur)[1].get<long long>();
        const auto radius = (*blur)[2].get<long long>();
        if (width < 1 || height < 1 || width > kLargest || height > kLargest || radius < 0 || radius > kLargest)
            return refuse("a group's `blur` is out of range");
        effect.blurred = true;
        effect.blur_width = static_cast<int>(width);
        effect.blur_height = static_cast<int>(height);
        effect.blur_radius = static_cast<int>(radius);
    }
    if (auto tiles = layer.find("tiles"); tiles != layer.end()) {
        constexpr std::size_t kMostTiles = 4'096;
        if (!tiles->is_array() || tiles->size() > kMostTiles) return refuse("a group's `tiles` is not a list of boxes");
        // Set for an empty list too, so a group with an empty `tiles` is a tiled one without
        // boxes, not a group without the field.
        effect.tiled = true;
        for (const auto& tile : *tiles) {
            auto box = rect(tile, "tiles", what);
            if (!box) return std::unexpected(box.error());
            effect.tiles.push_back(*box);
        }
    }
    // Judged once all the effects are read, since the rules are about pairs: a blur with a turn is
    // allowed, a blur with a mask or with tiles is not.
    const bool turned_or_blurred = effect.turn_deg != 0 || effect.blurred;
    if ((turned_or_blurred || effect.tiled) && out.placement.mask != MaskShape::none)
        return refuse("a group that turns, blurs or is tiled has a mask");
    if (effect.tiled && (turned_or_blurred || !out.whole_frame))
        return refuse("a tiled group turns, blurs or has a `to`");
    return {};
}

std::expected<Layer, std::string> group_layer(const json& layer) {
    constexpr std::string_view what = "group";
    if (auto ok = only_fields(
            layer, what,
            {"kind", "layers", "to", "opacity", "mask", "radius", "clip", "outside", "turn", "blur", "tiles"});
        !ok)
        return std::unexpected(ok.error());
    GroupLayer out;
    auto layers = layer.find("layers");
    if (layers == layer.end() || !layers->is_array()) return refuse("a group has no `layers` list");
    for (const auto& inner : *layers) {
        // `true` makes `plain_layer` refuse a group here. That bounds the recursion however deeply
        // the JSON nests, and it means a successful read holds a video or a picture, so the
        // `std::get` below cannot throw.
        auto read = plain_layer(inner, true);
        if (!read) return std::unexpected(read.error());
        if (auto* video = std::get_if<VideoLayer>(&*read)) out.layers.emplace_back(std::move(*video));
        else out.layers.emplace_back(std::move(std::get<PictureLayer>(*read)));
    }
    // The canvas size is not known here either; the session sets `to` when this flag is on.
    out.whole_frame = !layer.contains("to");
    if (!out.whole_frame) {
        auto to = rect(layer["to"], "to", what);
        if (!to) return std::unexpected(to.error());
        out.placement.to = *to;
    }
    auto opacity = number(layer, "opacity", what, 1, false, 0, 1);
    if (!opacity) return std::unexpected(opacity.error());
    out.placement.opacity = *opacity;
    if (auto mask = read_mask(layer, what, out.placement); !mask) return std::unexpected(mask.error());
    if (auto effect = read_effect(layer, out); !effect) return std::unexpected(effect.error());
    return out;
}

// A `kind` that is absent or not a text gives the empty name and falls through to the last
// refusal, which quotes the value as it was sent, or nothing when there was none.
std::expected<Layer, std::string> plain_layer(const json& layer, bool in_group) {
    if (!layer.is_object()) return refuse("a layer is not a JSON object");
    const auto kind = layer.find("kind");
    const std::string name = kind != layer.end() && kind->is_string() ? kind->get<std::string>() : std::string();
    if (name == "video") return video_layer(layer);
    if (name == "picture") return picture_layer(layer);
    if (name == "group" && in_group) return refuse("a group holds another group");
    if (name == "group") return group_layer(layer);
    return refuse(fmt::format("a layer has the unknown kind `{}`", kind != layer.end() ? kind->dump() : ""));
}

}  // namespace

std::expected<FrameDescription, std::string> read_description(std::string_view text) {
    // With exceptions switched off, malformed text gives a discarded value instead of a throw, and
    // the next line turns it into a refusal.
    const json frame = json::parse(text, nullptr, false);
    if (frame.is_discarded() || !frame.is_object()) return refuse("its description is not a JSON object");
    if (auto ok = only_fields(frame, "frame", {"time", "duration", "key", "layers"}); !ok)
        return std::unexpected(ok.error());
    FrameDescription out;
    auto time = number(frame, "time", "frame", 0, true, 0, 1e7);
    if (!time) return std::unexpected(time.error());
    out.time_s = *time;
    auto duration = number(frame, "duration", "frame", 0, true, 0, 1e4);
    if (!duration) return std::unexpected(duration.error());
    out.duration_s = *duration;
    if (auto key = frame.find("key"); key != frame.end()) {
        if (!key->is_boolean()) return refuse("a frame's `key` is not true or false");
        out.key = key->get<bool>();
    }
    auto layers = frame.find("layers");
    // An empty list is accepted: such a frame shows the cleared canvas.
    if (layers == frame.end() || !layers->is_array()) return refuse("a frame has no `layers` list");
    for (const auto& layer : *layers) {
        auto read = plain_layer(layer, false);
        // One unreadable layer fails the whole frame; a partly read description is not returned.
        if (!read) return std::unexpected(read.error());
        out.layers.push_back(std::move(*read));
    }
    return out;
}

}  // namespace vx::compose
