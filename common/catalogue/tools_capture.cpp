// Screenshot capture and the recording tools.
#include "common/catalogue/parts.hpp"

namespace vx::catalogue::parts {
namespace {

// A macro and not a constant, because the compiler joins only adjacent literals: the schemas of
// capture_screenshot and start_recording open before it and carry on after it. It must remain a
// single complete JSON object, with the commas left to the text around it. Only `kind` and `id`
// are required, as the other four fields belong to an area alone. `exclusiveMinimum` 0 refuses a
// width of 0 but takes 0.5. A raw literal ends at the first closing parenthesis followed by a
// quote, so no description here may end in a parenthesis.
#define VX_TARGET_SCHEMA R"({"type":"object","properties":{"kind":{"type":"string","enum":["display","window","area"]},"id":{"type":"integer","description":"A display id for display and area, a window id for window, from list_targets."},"x":{"type":"number","description":"Area only: left edge in points relative to the display."},"y":{"type":"number","description":"Area only: top edge in points relative to the display."},"width":{"type":"number","exclusiveMinimum":0,"description":"Area only, in points."},"height":{"type":"number","exclusiveMinimum":0,"description":"Area only, in points."}},"required":["kind","id"],"additionalProperties":false,"description":"What to capture."})"

// The input of the four tools that act on a recording already started: pause, resume, stop and
// discard. An edit here changes all four, so a field for just one of them needs a schema of its
// own. It can be a constant because it fills the whole member and is never pasted into a longer
// text.
constexpr std::string_view kRecordingId = R"({"type":"object","properties":{"id":{"type":"string","description":"The id start_recording answered."}},"required":["id"],"additionalProperties":false})";

// Pause and resume share this answer, so the enum holds the state after either call.
// start_recording has its own list, with `not_drawing` in place of `paused`.
constexpr std::string_view kRecordingState = R"({"type":"object","properties":{"state":{"type":"string","enum":["paused","recording"]}},"required":["state"],"additionalProperties":false})";

// The entries stand in catalogue order, and parts.hpp names the first and last of them, so a tool
// added at either end changes that note as well. The `id` that start_recording answers is what the
// later recording tools take; pointer_hint takes none. In stop_recording's answer `path` is
// described but not required, so a reader has to cope without it, as with `savedTo` in a capture's
// files. The catalogue test holds output schemas to a short list of keywords: `exclusiveMinimum`
// is fine in an input but would fail there.
constexpr ToolSpec kTools[] = {
    {"capture_screenshot", "Capture a screenshot",
     "Takes a screenshot of a display, a window or an area, as the person's own capture does, and saves it in the library. With `style` a second, presentable picture is made as well (backdrop, padding, corners, shadow, frame). Vestrolux neither navigates nor clicks: bring what should be captured on screen first. Answers the saved files and, when the person allows previews, a small preview picture.",
     R"({"type":"object","properties":{"target":)" VX_TARGET_SCHEMA R"(,"style":{"type":"object","properties":{"backdrop":{"type":"string","description":"A backdrop id from list_backdrops."},"padding":{"type":"integer","minimum":0,"maximum":400},"radius":{"type":"integer","minimum":0,"maximum":64},"shadow":{"type":"string","enum":["none","soft","medium","hard"]},"frame":{"type":"string","enum":["none","mac-dark","mac-light","mac-outline","windows-dark","windows-light","phone","tablet"],"description":"Absent: the studio's default, mac-dark titled with the capture's name."}},"additionalProperties":false},"save_to":{"type":"string","description":"A folder in the person's home folder that the person named, for a copy."},"preview":{"type":"boolean","default":true,"description":"Whether to answer a small preview picture when the person allows previews."}},"required":["target"],"additionalProperties":false})",
     R"({"type":"object","properties":{"id":{"type":"string","description":"The capture's id."},"files":{"type":"array","items":{"type":"object","properties":{"path":{"type":"string"},"width":{"type":"integer"},"height":{"type":"integer"},"styled":{"type":"boolean"},"savedTo":{"type":"string"}},"required":["path","width","height","styled"],"additionalProperties":false}}},"required":["id","files"],"additionalProperties":false})",
     false},
    {"start_recording", "Start a recording",
     "Records a display, a window or an area after a 3-2-1 countdown and answers with the recording's id once frames are captured. Microphone, system sound and camera stay off unless asked for; the answer says whether the camera is on. A `not_drawing` state means the window has given no picture yet: discard the recording and record the app's main window or the display instead.",
     R"({"type":"object","properties":{"target":)" VX_TARGET_SCHEMA R"(,"microphone":{"type":"boolean","default":false,"description":"Record the person's microphone."},"system_audio":{"type":"boolean","default":false,"description":"The Mac's sound. Recording a window, macOS gives only that window's app's sound; record a display or an area for every app's."},"camera":{"type":"boolean","default":false,"description":"Record the camera in a bubble."}},"required":["target"],"additionalProperties":false})",
     R"({"type":"object","properties":{"id":{"type":"string"},"state":{"type":"string","enum":["recording","not_drawing"]},"camera":{"type":"boolean"}},"required":["id","state","camera"],"additionalProperties":false})",
     false},
    {"pointer_hint", "Show the pointer in a recording",
     "While a recording that this assistant started runs, tells where its automation points, in screen points, so that the video gets a drawn cursor, click ripples and zooms. Send a move before each step and a click where it clicks. Outside such a recording the hint is not kept.",
     R"({"type":"object","properties":{"x":{"type":"number","description":"Screen points."},"y":{"type":"number","description":"Screen points."},"kind":{"type":"string","enum":["move","click"]}},"required":["x","y","kind"],"additionalProperties":false})",
     R"({"type":"object","properties":{"kept":{"type":"boolean"}},"required":["kept"],"additionalProperties":false})",
     false},
    {"pause_recording", "Pause the recording",
     "Pauses a recording that this assistant started. The paused stretch is not in the video; resume_recording carries on.",
     kRecordingId, kRecordingState, false},
    {"resume_recording", "Resume the recording",
     "Carries on a paused recording that this assistant started, with no gap in the video where the pause was.",
     kRecordingId, kRecordingState, false},
    {"stop_recording", "Stop and keep the recording",
     "Stops a recording that this assistant started and keeps it in the library, shown to the person. Answers once it is saved, with its file, length and size.",
     kRecordingId,
     R"({"type":"object","properties":{"id":{"type":"string"},"path":{"type":"string"},"durationMs":{"type":"integer"},"width":{"type":"integer"},"height":{"type":"integer"}},"required":["id","durationMs","width","height"],"additionalProperties":false})",
     false},
    {"discard_recording", "Discard a recording",
     "Throws away a recording that this assistant started, stopping it first if it still runs; its files go to the Trash.",
     kRecordingId,
     R"({"type":"object","properties":{"discarded":{"type":"boolean"}},"required":["discarded"],"additionalProperties":false})",
     false},
};

#undef VX_TARGET_SCHEMA

}  // namespace

// The span covers all seven entries and takes its length from the array, so a new entry needs no
// change here; `kToolCount` is a separate number and does not follow. The array has static storage
// and its views point at literals, so the caller may keep the span and the texts for as long as
// the program runs. `kTools` is local to this source, which leaves other sources free to use the
// same name.
std::span<const ToolSpec> capture_tools() { return kTools; }

}  // namespace vx::catalogue::parts
