// The guide served as the resource "vestrolux://guide". It is written for both platforms: where they
// differ it gives the Mac's word first and the Windows word after it in brackets.
#include "assistant-server/src/wording.hpp"

namespace vx::mcp {

// The text is a raw string literal, so quotes, backticks, parentheses and backslashes stand in it
// as they are, and only a closing parenthesis followed by the delimiter word and a quote ends it.
// Everything between the delimiters is served, so a comment or note placed in there would reach
// the assistant. The tool names, limits and error codes are plain prose that the compiler ties to
// nothing: when a limit or a tool changes, the matching sentence has to be changed by hand. The
// text begins right after the opening parenthesis, without a blank line before the heading, and
// ends with a line feed.
std::string_view guide() {
    static constexpr std::string_view kGuide = R"guide(# Vestrolux for assistants

Vestrolux is the person's screen capture app. It takes screenshots and recordings and makes them presentable in its studio and its screenshot editor. Through these tools it does exactly what its own buttons do, in windows the person can see, and nothing on its own. It never clicks, types, opens web pages or changes other apps: bringing the right thing on screen is the person's part, or the part of whatever other tools you have.

## What tells you what

- `vestrolux_status` says whether Vestrolux can be used now: its version, whether AI Assistants is on, whether screen recording and the microphone are allowed, and a sentence to pass on to the person for anything missing. Call it first, and again whenever a call is refused for a permission.
- `list_targets` gives the displays and windows that can be captured, with their ids and their positions in screen points. Ids change when windows close; list again rather than reuse an old id.
- `list_library` gives every capture, newest first, by name and id. A recording that is still being finished is not listed yet.

## Spaces and units

- Screen points: the main display's top-left corner is (0, 0); other displays may lie at negative positions. `list_targets`, `pointer_hint` and area captures use this space.
- Recording time: milliseconds from the start of the recording (`start_ms`, `end_ms`, `at_ms`).
- Places on a picture: fractions 0 to 1 from its top-left corner. In the screenshot editor -0.5 to 1.5 reaches onto the backdrop around the screenshot.
- Style lengths: fractions of the picture's shorter side. A border of 0.006 is thin, 0.012 bold, and 0.03 the most.
- Ids: take them only from what the tools answered. Never make one up or guess one from a name.

## Recording

1. Show what is to be recorded in a visible window. A headless browser shows Vestrolux nothing. Never type a password or other secret while recording; the person signs in themselves.
2. `start_recording` with a display, a window or an area. It answers after the 3-2-1 countdown, once frames arrive. Microphone, system audio and camera stay off unless you ask for them. A `not_drawing` state means the window gives no picture: `discard_recording`, then record the app's main window or the whole display.
3. For each step of the work, send `pointer_hint` with `move` where the automation points and `click` where it clicks, in screen points. For an element of a web page the point is the window's `x` plus the element's left edge plus half its width (and the same for `y`, adding the browser's toolbar height), so the drawn cursor, click ripples and zooms land on it.
4. `stop_recording` keeps the recording and shows it to the person; `discard_recording` throws it away into the Trash (Recycle Bin). `pause_recording` and `resume_recording` leave the paused stretch out of the video.

## Making it presentable

`describe_recording` tells everything a recording holds before you edit it: style, zooms, shades, cursor, clicks with their times and places, sounds, marks and texts, with the ids the edit tools take. Its lists stop at 500 entries and give the number left out.

`edit_recording` sets the style and backdrop (an id from `list_backdrops`, a colour, a gradient or a picture the person named), padding, corners, shadow and frame; zooms (`auto` zooms on every click, `off` has none, or give your own: each at least 500 ms, none overlapping, scale 1.1 to 4, 2.2 being the app's own); shades over the edges; the drawn cursor; click ripples; the trim; and one sound file the person named. Vestrolux makes no automatic choices for you: only what you name changes.

## Editing in the studio

- The canvas (shape, fit, focus, border) and the watermark, the person's own brand mark.
- Crops and crop shapes for the screen and the camera.
- `annotate_recording` adds marks (arrow, box, ellipse, blur, highlight, spotlight, step, pen, magnify), texts and pictures over a time span of at least 100 ms.
- `edit_timeline` covers speed, clips, splits, fades, transitions, colour clips, lanes, zoom and shade segments, and added sounds.
- `start_voice_over` and `stop_voice_over` record the person's voice over the video, only when the person asked for it.
- `edit_camera` changes the camera bubble and layout of a recording made with a camera.
- `transcribe_recording` transcribes speech on the computer, styles and corrects captions, or imports SRT or WebVTT subtitles.
- `undo_edit` and `redo_edit` press ⌘Z (Ctrl+Z) and ⌘⇧Z (Ctrl+Shift+Z) once.

Each editing call is one undo step. A call that changes nothing is refused.

## Exporting

- `export_recording` exports the edited recording as `mp4`, `webm` or `gif`, with a height of 0 (the recording's own) or 480 to 2160, where the person's exports go and, with `save_to`, also into a folder the person named. With `still_at_ms` it saves one edited frame as PNG instead.
- `export_subtitles` saves `srt`, `vtt` or `txt`, or puts the plain text on the clipboard. Times follow cuts, trim and speed.

## Publishing

1. `list_publish_accounts` lists the YouTube channels and Facebook Pages the person connected, with a handle for each and the detail fields each platform takes.
2. `publish_recording` fills in the publish sheet; the person reads it and presses Publish. Cancelling, closing the sheet or 15 minutes without an answer publishes nothing and answers `published` false.
3. `publish_status` follows the publish: queued, uploading, processing, done, failed or cancelled, with the links once it is done.

A screenshot goes to a Facebook Page as a photo with `publish_screenshot`, with a caption of up to 2,000 characters.

## Screenshots

`capture_screenshot` captures a display, a window or an area and saves it in the library; with `style` it also makes a presentable copy, and with `save_to` a copy goes into a folder the person named. In the screenshot editor places are fractions of the screenshot, -0.5 to 1.5 reaching onto the backdrop; crops are in the picture's pixels, or a named crop shape. Ids of marks, texts and shapes come from the answers and from `describe_screenshot`.

- `annotate_screenshot`: marks, texts and pictures; one undo step per call.
- `decorate_screenshot`: shapes on the backdrop; one undo step per call.
- `edit_screenshot`: backdrop, layout, mockup, watermark, crop, placement and subject outline; only placement, the watermark's switch, place and size, and the subject outline are undo steps, and the answer lists them.
- `screenshot_frames`: which captures the editor has open, and which one it shows.
- `export_screenshot`: a file, a PNG on the clipboard, or a ZIP of every frame.
- `describe_screenshot`: everything the screenshot holds, and with `preview` a small picture when the person allows previews.

## The library

`open_item` opens an item as clicking it does; `rename_item` renames it; `reveal_item` shows its file in Finder (File Explorer); `save_item_copy` saves a copy of the file as captured; `copy_to_clipboard` puts it on the clipboard; `trash_item` moves it to the Trash (Recycle Bin), and the app asks the person first.

## Teleprompter

`set_teleprompter` sets the script (up to 100000 characters), the speed (60–240 lines a minute) and the text size (24–72 points), and opens or closes the teleprompter. It never starts a recording.

## Settings

`set_accent` makes the app's controls follow the system accent colour. The person's "Include Vestrolux's windows" setting decides whether Vestrolux's own windows (and its own sound) are listed, captured and recorded; `vestrolux_status` tells how it is set. Only the person changes it.

## Answers and errors

Every saved file is in the answer by its path. A refused call says why, followed by its code:

- `off`: AI Assistants is turned off; the person turns it on in Vestrolux's Settings.
- `consent`: the person did not allow this assistant.
- `busy`: another capture runs; try again when it has finished.
- `permission`: a permission of the system is missing; `vestrolux_status` has the sentence for the person.
- `not_found`: the display or window is gone; call `list_targets` again.
- `invalid`: the arguments were refused.
- `failed`: anything else.

Nothing leaves the computer without the person: transcription runs on the computer, publishing waits for the person's Publish, and previews are sent only when the person allows them.
)guide";
    // The view points into static storage, so it stays valid for the whole run, and callers may
    // keep it without copying the text. Its length is worked out at compile time by counting up to
    // the first zero byte, so a zero byte inside the text would cut the guide short there.
    return kGuide;
}

}  // namespace vx::mcp
