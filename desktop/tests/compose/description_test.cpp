/*
 * Each test feeds JSON text to `read_description` and looks at the frame or the refusal that comes
 * back. The accepted frames are checked through the variant that holds each layer, whose
 * `placement` and `effect` carry the parsed fields. The last test is a table of descriptions that
 * must be refused, compared with the full message.
 */
#include <gtest/gtest.h>

#include <string>

#include "desktop/src/compose/description.hpp"

namespace vx::compose {
namespace {

// The layers cover what is given and what is left out: a field that is absent must come back as
// its default, not as a neighbour's value.
TEST(FrameDescriptions, LayersAreReadInOrderWithTheirPlacement) {
    auto frame = read_description(R"({"time":1.5,"duration":0.0333,"key":true,"layers":[
        {"kind":"video","source":"screen","time":3.25,"from":[480,270,960,540],"to":[0,0,1920,1080]},
        {"kind":"video","source":"camera","time":3.2,"to":[1600,760,280,280],"mask":"circle","opacity":0.5,
         "mirror":true},
        {"kind":"picture","id":"caption-1","to":[360,940,1200,90]}]})");
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_TRUE(frame->key);
    // This has to stop the test, because the indexes below would otherwise run past the list.
    ASSERT_EQ(frame->layers.size(), 3u);
    // `std::get` throws if the layer was read as another kind, which fails the test, so the kind
    // needs no check of its own.
    const auto& zoom = std::get<VideoLayer>(frame->layers[0]);
    EXPECT_EQ(zoom.source, "screen");
    EXPECT_DOUBLE_EQ(zoom.time_s, 3.25);
    // For a video, `whole_frame` says whether `from` was left out: the screen layer names a part
    // of its source, the camera layer does not.
    EXPECT_FALSE(zoom.whole_frame);
    EXPECT_EQ(zoom.placement.from, (platform::encode::ComposeRect{480, 270, 960, 540}));
    const auto& bubble = std::get<VideoLayer>(frame->layers[1]);
    EXPECT_TRUE(bubble.whole_frame);
    EXPECT_EQ(bubble.placement.mask, platform::encode::MaskShape::circle);
    EXPECT_DOUBLE_EQ(bubble.placement.opacity, 0.5);
    EXPECT_TRUE(bubble.placement.mirror);
    EXPECT_FALSE(zoom.placement.mirror);
    EXPECT_EQ(std::get<PictureLayer>(frame->layers[2]).id, "caption-1");
}

// The first group's box is 600 by 600 with a radius of 300, half its side, so the rounded outline
// is a full circle.
TEST(FrameDescriptions, AGroupHoldsItsLayersAndItsMaskHasItsOwnOutline) {
    auto frame = read_description(R"({"time":0,"duration":0.0333,"layers":[
        {"kind":"group","opacity":0.25,"mask":"rounded","radius":300,"clip":[660,240,600,600],"outside":true,
         "layers":[{"kind":"picture","id":"backdrop","to":[0,0,1920,1080]},
                   {"kind":"video","source":"screen","time":1,"to":[96,96,1728,888],"mask":"rounded","radius":24,
                    "clip":[96,40,1728,944]}]},
        {"kind":"group","to":[240,135,1440,810],"layers":[]}]})");
    ASSERT_TRUE(frame) << frame.error();
    ASSERT_EQ(frame->layers.size(), 2u);
    const auto& circle = std::get<GroupLayer>(frame->layers[0]);
    // For a group it is `to` that decides: this one has none, while the second group below gives
    // one and is not whole.
    EXPECT_TRUE(circle.whole_frame);
    EXPECT_DOUBLE_EQ(circle.placement.opacity, 0.25);
    EXPECT_TRUE(circle.placement.has_mask_box);
    EXPECT_TRUE(circle.placement.mask_outside);
    EXPECT_EQ(circle.placement.mask_box, (platform::encode::ComposeRect{660, 240, 600, 600}));
    ASSERT_EQ(circle.layers.size(), 2u);
    EXPECT_EQ(std::get<PictureLayer>(circle.layers[0]).id, "backdrop");
    const auto& card = std::get<VideoLayer>(circle.layers[1]);
    // The mask's box is not the layer's `to`. Both end at 984 (40 + 944 and 96 + 888), but the box
    // starts 56 pixels higher, so its top corners, with a radius of 24, curve above the picture
    // and only the bottom ones can show.
    EXPECT_EQ(card.placement.mask_box, (platform::encode::ComposeRect{96, 40, 1728, 944}));
    EXPECT_FALSE(card.placement.mask_outside);
    const auto& shrunk = std::get<GroupLayer>(frame->layers[1]);
    EXPECT_FALSE(shrunk.whole_frame);
    EXPECT_EQ(shrunk.placement.to, (platform::encode::ComposeRect{240, 135, 1440, 810}));
}

// Each of the three effects is tried alone, and the first group also shows that a turn may be
// negative and go with a `to` and an opacity.
TEST(FrameDescriptions, AGroupTurnsBlursOrShowsInTiles) {
    auto frame = read_description(R"({"time":0,"duration":0.0333,"layers":[
        {"kind":"group","to":[480,270,960,540],"turn":-135,"opacity":0.25,"layers":[]},
        {"kind":"group","blur":[171,96,1],"layers":[]},
        {"kind":"group","tiles":[[0,0,40,40],[80.5,0,39,39]],"layers":[]},
        {"kind":"group","tiles":[],"layers":[]}]})");
    ASSERT_TRUE(frame) << frame.error();
    ASSERT_EQ(frame->layers.size(), 4u);
    const auto& spin = std::get<GroupLayer>(frame->layers[0]).effect;
    EXPECT_DOUBLE_EQ(spin.turn_deg, -135);
    EXPECT_FALSE(spin.blurred);
    EXPECT_FALSE(spin.tiled);
    const auto& blur = std::get<GroupLayer>(frame->layers[1]).effect;
    EXPECT_TRUE(blur.blurred);
    // The list's order is width, height, radius; three different numbers would show a swap.
    EXPECT_EQ(blur.blur_width, 171);
    EXPECT_EQ(blur.blur_height, 96);
    EXPECT_EQ(blur.blur_radius, 1);
    const auto& mosaic = std::get<GroupLayer>(frame->layers[2]).effect;
    ASSERT_TRUE(mosaic.tiled);
    ASSERT_EQ(mosaic.tiles.size(), 2u);
    // A tile may lie on half pixels, whereas a blur's numbers must be whole, as the refusals below
    // check.
    EXPECT_EQ(mosaic.tiles[1], (platform::encode::ComposeRect{80.5, 0, 39, 39}));
    // No tiles yet: the group shows nowhere, not everywhere.
    const auto& none = std::get<GroupLayer>(frame->layers[3]).effect;
    EXPECT_TRUE(none.tiled);
    // An empty list must still count as an effect, or the group would be drawn like the plain one
    // checked next.
    EXPECT_TRUE(none.any());
    // A group that names no effect has none. The frame is a temporary, but it lives until the end
    // of this whole statement, so reaching into its layers is valid.
    EXPECT_FALSE(std::get<GroupLayer>(read_description(R"({"time":0,"duration":0.03,"layers":[
        {"kind":"group","layers":[]}]})")
                                          ->layers[0])
                     .effect.any());
}

// Apart from the malformed ones at the top, a case takes a description that would be accepted and
// spoils one thing, so the message can only come from that.
TEST(FrameDescriptions, WhatCannotBeDrawnIsRefusedWithItsReason) {
    // The fields stand without braces so that a case can wrap them and add its own faulty field
    // after them.
    const std::string video = R"("kind":"video","source":"screen","time":0,"to":[0,0,16,16])";
    // `reason` is the text after the common beginning, `kCannotDraw`.
    struct Case {
        std::string json;
        std::string reason;
    };
    // An unknown kind or mask is reported as its JSON text, hence the quotes inside the backticks,
    // while an unknown field is named bare. A blur fails in two stages: 6 and 171.5 have the wrong
    // form, while a width of 0 has the right form and fails on its range. Rules between fields are
    // covered too, such as `clip` without `mask`, or tiles together with a turn.
    const Case cases[] = {
        {"[1,2]", "its description is not a JSON object"},
        {R"({"time":0,"duration":0.03})", "a frame has no `layers` list"},
        {R"({"duration":0.03,"layers":[]})", "a frame has no `time`"},
        {R"({"time":-1,"duration":0.03,"layers":[]})", "a frame's `time` is out of range"},
        {R"({"time":0,"duration":0.03,"layers":[],"filter":"blur"})", "a frame has the unknown field `filter`"},
        {R"({"time":0,"duration":0.03,"layers":[{"kind":"text","to":[0,0,1,1]}]})",
         "a layer has the unknown kind `\"text\"`"},
        {R"({"time":0,"duration":0.03,"layers":[{)" + video + R"(,"shadow":{"blur":20}}]})",
         "a video layer has the unknown field `shadow`"},
        {R"({"time":0,"duration":0.03,"layers":[{)" + video + R"(,"mask":"star"}]})",
         "a video layer has the unknown mask `\"star\"`"},
        {R"({"time":0,"duration":0.03,"layers":[{)" + video + R"(,"mirror":"yes"}]})",
         "a video layer's `mirror` is not true or false"},
        {R"({"time":0,"duration":0.03,"layers":[{)" + video + R"(,"opacity":2}]})",
         "a video layer's `opacity` is out of range"},
        {R"({"time":0,"duration":0.03,"layers":[{"kind":"video","source":"screen","time":0,"to":[0,0,1]}]})",
         "a video layer's `to` is not [x, y, width, height]"},
        {R"({"time":0,"duration":0.03,"layers":[{"kind":"picture","to":[0,0,1,1]}]})", "a picture layer has no `id`"},
        {R"({"time":0,"duration":0.03,"layers":[{)" + video + R"(,"clip":[0,0,8,8]}]})",
         "a video layer has a mask's `clip` or `outside` without its `mask`"},
        {R"({"time":0,"duration":0.03,"layers":[{)" + video + R"(,"mask":"rounded","outside":1}]})",
         "a video layer's `outside` is not true or false"},
        {R"({"time":0,"duration":0.03,"layers":[{"kind":"group","layers":[{"kind":"group","layers":[]}]}]})",
         "a group holds another group"},
        {R"({"time":0,"duration":0.03,"layers":[{"kind":"group","layers":[],"blur":6}]})",
         "a group's `blur` is not [width, height, radius] in whole pixels"},
        {R"({"time":0,"duration":0.03,"layers":[{"kind":"group","layers":[],"blur":[171.5,96,1]}]})",
         "a group's `blur` is not [width, height, radius] in whole pixels"},
        {R"({"time":0,"duration":0.03,"layers":[{"kind":"group","layers":[],"blur":[0,96,1]}]})",
         "a group's `blur` is out of range"},
        {R"({"time":0,"duration":0.03,"layers":[{"kind":"group","layers":[],"turn":"90"}]})",
         "a group's `turn` is not a number"},
        {R"({"time":0,"duration":0.03,"layers":[{"kind":"group","layers":[],"tiles":[[0,0,8]]}]})",
         "a group's `tiles` is not [x, y, width, height]"},
        {R"({"time":0,"duration":0.03,"layers":[{"kind":"group","layers":[],"turn":90,"mask":"circle"}]})",
         "a group that turns, blurs or is tiled has a mask"},
        {R"({"time":0,"duration":0.03,"layers":[{"kind":"group","layers":[],"tiles":[],"to":[0,0,8,8]}]})",
         "a tiled group turns, blurs or has a `to`"},
        {R"({"time":0,"duration":0.03,"layers":[{"kind":"group","layers":[],"tiles":[],"turn":10}]})",
         "a tiled group turns, blurs or has a `to`"},
        {R"({"time":0,"duration":0.03,"layers":[{"kind":"group"}]})", "a group has no `layers` list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto frame = read_description(c.json);
        // Asking a successful result for its error is undefined, so the test must stop here if the
        // description was accepted.
        ASSERT_FALSE(frame);
        // The whole message is compared, so rewording a reason means changing this table as well.
        EXPECT_EQ(frame.error(), std::string(kCannotDraw) + c.reason);
    }
}

}  // namespace
}  // namespace vx::compose
