// Status, listing, publishing and library tools.
#include "common/catalogue/parts.hpp"

namespace vx::catalogue::parts {
namespace {

// This input schema accepts {} and nothing else, because properties is empty and
// additionalProperties is false. The tools that take no arguments share it, so adding a property
// here would change the accepted arguments of every one of them; a tool that gains an argument
// needs a schema of its own in the table. These schemas are raw literals, which end at the first
// closing parenthesis followed directly by a double quote. A description that finishes with a
// parenthesis therefore needs another character, such as the full stop used below, before its
// closing quote. The compiler does not check the JSON itself.
constexpr std::string_view kNoArguments = R"({"type":"object","properties":{},"additionalProperties":false})";

// Input schema shared by open_item, copy_to_clipboard and trash_item, which act on exactly one
// item. The id is required and must hold 1 to 64 characters, so {} and {"id":""} both fail it, as
// does an id sent together with an unknown key. The tools that take an id next to other arguments
// spell the same bounds out again in their own schemas, so a change of the id's length has to be
// made there as well.
constexpr std::string_view kItemIdOnly = R"({"type":"object","properties":{"id":{"type":"string","minLength":1,"maxLength":64,"description":"The library item's id, as list_library answers it."}},"required":["id"],"additionalProperties":false})";

// Answer schema shared by open_item and copy_to_clipboard. Both fields are required and no others
// may be added, so an answer that carries more, such as a path, needs its own schema, as
// reveal_item has. The two kinds are also written out in list_library's filter and in its answer,
// and a new kind would have to be added in each of those places.
constexpr std::string_view kItemKind = R"({"type":"object","properties":{"id":{"type":"string"},"kind":{"type":"string","enum":["screenshot","recording"]}},"required":["id","kind"],"additionalProperties":false})";

// Each entry gives the tool's name, title, description, input schema, output schema and a flag, in
// that order. The flag is true on the entries that only report (status, the lists and
// publish_status) and false on those that open, publish, rename, copy or move something.
// Descriptions refer to other tools and fields by name, so a rename has to be followed through the
// texts. Outputs require only what every outcome can supply: a cancelled publish answers published
// false with no handle. In reveal_item, minProperties and maxProperties of 1 refuse both {} and an
// id sent together with a path.
constexpr ToolSpec kTools[] = {
    {"vestrolux_status", "Vestrolux status",
     "Tells whether Vestrolux can be used now: its version, whether AI Assistants is on, whether screen recording and the microphone are allowed on this Mac (with a sentence to pass on to the person for each missing permission), whether the app's controls follow the system accent colour, and whether Vestrolux's own windows are captured. It never tells account details. Call it first, and again whenever a call is refused for a missing permission.",
     kNoArguments,
     R"({"type":"object","properties":{"version":{"type":"string","description":"Vestrolux's version."},"enabled":{"type":"boolean","description":"Whether AI Assistants is on."},"screenRecording":{"type":"boolean","description":"Whether screen recording is allowed."},"microphone":{"type":"boolean","description":"Whether the microphone is allowed (start_voice_over needs it)."},"problems":{"type":"array","items":{"type":"string"},"description":"A sentence to pass on to the person for anything missing."},"follow_system_accent":{"type":"boolean","description":"Whether controls follow the system accent colour (set_accent sets it)."},"include_own_windows":{"type":"boolean","description":"Whether Vestrolux's own windows, and its own sound, are listed, captured and recorded."}},"required":["version","enabled","screenRecording","problems","follow_system_accent","include_own_windows"],"additionalProperties":false})",
     true},
    {"list_targets", "List displays and windows",
     "Lists the displays and the windows of any app that can be captured, with the ids that capture_screenshot and start_recording take. Positions are screen points: the main display's top-left corner is (0, 0) and other displays may lie at negative positions. A window that is not shown on a display may not capture. Vestrolux's own windows appear only when the person's setting to include them is on.",
     kNoArguments,
     R"({"type":"object","properties":{"displays":{"type":"array","items":{"type":"object","properties":{"id":{"type":"integer"},"name":{"type":"string"},"width":{"type":"integer","description":"Width in pixels."},"height":{"type":"integer","description":"Height in pixels."},"main":{"type":"boolean"},"x":{"type":"integer","description":"Left edge in screen points."},"y":{"type":"integer","description":"Top edge in screen points."},"pointWidth":{"type":"integer"},"pointHeight":{"type":"integer"}},"required":["id","name","width","height","main","x","y","pointWidth","pointHeight"],"additionalProperties":false}},"windows":{"type":"array","items":{"type":"object","properties":{"id":{"type":"integer"},"app":{"type":"string"},"title":{"type":"string"},"width":{"type":"integer","description":"Width in points."},"height":{"type":"integer","description":"Height in points."},"x":{"type":"integer","description":"Left edge in screen points, the space pointer_hint uses."},"y":{"type":"integer","description":"Top edge in screen points."},"onScreen":{"type":"boolean"}},"required":["id","app","title","width","height","x","y","onScreen"],"additionalProperties":false}}},"required":["displays","windows"],"additionalProperties":false})",
     true},
    {"list_backdrops", "List backdrops",
     "Lists the studio's backdrops (wallpapers, gradients and plain colours) with the ids a style takes. A wallpaper that is not on this Mac yet is downloaded the first time it is used; nothing about the person is sent. `downloaded` tells whether a backdrop shows at once.",
     kNoArguments,
     R"({"type":"object","properties":{"backdrops":{"type":"array","items":{"type":"object","properties":{"id":{"type":"string"},"kind":{"type":"string","enum":["wallpaper","gradient","color"]},"name":{"type":"string"},"tone":{"type":"string","enum":["light","dark"]},"downloaded":{"type":"boolean"}},"required":["id","kind","name","tone","downloaded"],"additionalProperties":false}}},"required":["backdrops"],"additionalProperties":false})",
     true},
    {"list_library", "List the library",
     "Lists the person's screenshots and recordings, newest first, with their ids and names. Filters by kind and by a part of the name in any letter case. A recording that is still being finished is left out. Stops at `limit` items and counts the rest in `more`.",
     R"({"type":"object","properties":{"kind":{"type":"string","enum":["screenshot","recording"],"description":"Only items of this kind."},"name":{"type":"string","minLength":1,"maxLength":200,"description":"A part of the name, in any letter case."},"limit":{"type":"integer","minimum":1,"maximum":200,"default":50,"description":"The most items to answer."}},"additionalProperties":false})",
     R"({"type":"object","properties":{"items":{"type":"array","items":{"type":"object","properties":{"id":{"type":"string"},"kind":{"type":"string","enum":["screenshot","recording"]},"name":{"type":"string"},"created":{"type":"string","description":"Local time with its offset; absent on a screenshot from before Vestrolux kept it."},"duration_ms":{"type":"integer","description":"A recording's length."}},"required":["id","kind","name"],"additionalProperties":false}},"more":{"type":"integer","description":"Matches past the limit."}},"required":["items","more"],"additionalProperties":false})",
     true},
    {"list_publish_accounts", "List publishing accounts",
     "Lists the YouTube channels and Facebook Pages connected in Settings, in the order of the studio's Export dialog: a handle (Vestrolux's own name for the account, which publish_recording takes), its name, whether it can be chosen now and why not, whether it only takes private uploads, and the detail fields its platform takes. When nothing is connected the list is empty and `note` says where the person connects an account.",
     kNoArguments,
     R"({"type":"object","properties":{"accounts":{"type":"array","items":{"type":"object","properties":{"handle":{"type":"string"},"target":{"type":"string","enum":["youtube","facebook"]},"name":{"type":"string"},"usable":{"type":"boolean"},"reason":{"type":"string","enum":["reconnect needed"]},"private_only":{"type":"boolean"},"photos":{"type":"boolean","description":"True for a Facebook Page, which takes publish_screenshot."},"fields":{"type":"array","items":{"type":"object","properties":{"key":{"type":"string"},"label":{"type":"string"},"kind":{"type":"string","enum":["text","longtext","tags","choice","name","thumbnail"]},"max":{"type":"integer"},"choices":{"type":"array","items":{"type":"string"}},"from":{"type":"string","enum":["categories","playlists"]}},"required":["key","label","kind"],"additionalProperties":false}},"categories":{"type":"array","items":{"type":"string"}},"playlists":{"type":"array","items":{"type":"string"},"maxItems":200},"playlists_allowed":{"type":"boolean"}},"required":["handle","target","name","usable","private_only","photos","fields"],"additionalProperties":false}},"note":{"type":"string","description":"Said when nothing is connected."}},"required":["accounts"],"additionalProperties":false})",
     true},
    {"publish_recording", "Publish a recording",
     "Fills in the studio's publish sheet for a saved recording on a connected account. The person reads it and presses Publish; only when the person let assistants publish without asking, up to a highest visibility, does the studio press it for a publish no more visible than that. Cancelling, closing the sheet or 15 minutes without an answer publishes nothing and answers `published` false. Answers once the upload is queued, with the publish's handle for publish_status.",
     R"({"type":"object","properties":{"id":{"type":"string","minLength":1,"maxLength":64,"description":"The recording's id."},"account":{"type":"string","minLength":1,"maxLength":64,"description":"An account handle from list_publish_accounts."},"details":{"type":"object","additionalProperties":{"type":"string"},"description":"Text values by the account's field keys (title, description, tags, visibility and the rest)."},"format":{"type":"string","enum":["mp4","webm"],"default":"mp4"},"height":{"type":"integer","enum":[0,480,720,1080,1440,2160],"default":0,"description":"Output height in pixels; 0 keeps the recording's size."},"thumbnail_at_ms":{"type":"number","minimum":0,"description":"A frame of the edited recording to use as the thumbnail, in milliseconds."},"thumbnail_image":{"type":"object","properties":{"file":{"type":"string","description":"A JPEG or PNG in the person's home folder, up to 2 MB, at least 640 pixels wide."}},"required":["file"],"additionalProperties":false,"description":"Not with thumbnail_at_ms."},"publish_at":{"type":"string","description":"A scheduled time, ISO 8601 with its offset."}},"required":["id","account"],"additionalProperties":false})",
     R"({"type":"object","properties":{"id":{"type":"string"},"account":{"type":"string"},"published":{"type":"boolean","description":"False: nothing was sent."},"handle":{"type":"string","description":"The publish's handle for publish_status."},"details":{"type":"object","properties":{"title":{"type":"string"},"description":{"type":"string"},"tags":{"type":"string"},"visibility":{"type":"string"},"audience":{"type":"string"},"category":{"type":"string"},"playlist":{"type":"string"},"when":{"type":"string"}},"additionalProperties":false,"description":"The details as the person sent them."},"publish_at":{"type":"string","description":"In UTC."}},"required":["id","account","published"],"additionalProperties":false})",
     false},
    {"publish_screenshot", "Publish a screenshot",
     "Posts a library screenshot as a photo to a connected Facebook Page, with a caption, now or at `publish_at`. The person presses Publish in the picture editor (or the editor does under the same rule as for recordings); 15 minutes without an answer posts nothing.",
     R"({"type":"object","properties":{"id":{"type":"string","minLength":1,"maxLength":64,"description":"The screenshot's id."},"account":{"type":"string","minLength":1,"maxLength":64,"description":"A handle of an account whose photos is true."},"caption":{"type":"string","maxLength":2000},"publish_at":{"type":"string","description":"ISO 8601 with its offset, 15 minutes to 29 days ahead; absent posts now."}},"required":["id","account"],"additionalProperties":false})",
     R"({"type":"object","properties":{"id":{"type":"string"},"account":{"type":"string"},"published":{"type":"boolean"},"handle":{"type":"string"},"caption":{"type":"string"},"publish_at":{"type":"string","description":"In UTC."}},"required":["id","account","published"],"additionalProperties":false})",
     false},
    {"publish_status", "Check a publish",
     "Tells a publish's state as the uploads list shows it (queued, uploading with the bytes sent, waiting for the network, processing with a percentage, done, failed or cancelled), the sentence shown to the person, the visibility asked and given, a scheduled time, and once done the link to manage it and the link to share.",
     R"({"type":"object","properties":{"handle":{"type":"string","minLength":1,"maxLength":128,"description":"The handle publish_recording or publish_screenshot answered."},"id":{"type":"string","minLength":1,"maxLength":64,"description":"The item's id; finds a publish the person cleared from the uploads list."}},"required":["handle"],"additionalProperties":false})",
     R"({"type":"object","properties":{"handle":{"type":"string"},"target":{"type":"string","enum":["youtube","facebook"]},"account":{"type":"string"},"state":{"type":"string","enum":["queued","uploading","waiting_network","processing","done","failed","cancelled"]},"line":{"type":"string","description":"The sentence shown to the person."},"bytes_sent":{"type":"integer"},"bytes_total":{"type":"integer"},"percent":{"type":"integer"},"visibility_asked":{"type":"string"},"visibility":{"type":"string"},"publish_at":{"type":"string","description":"In UTC."},"removed":{"type":"boolean"},"studio_link":{"type":"string"},"watch_link":{"type":"string"}},"required":["handle","target","account","state","line"],"additionalProperties":false})",
     true},
    {"open_item", "Open a library item",
     "Opens a library item as clicking it in Recents does: a recording in the studio, a screenshot in the picture editor in front of the frames already open.",
     kItemIdOnly, kItemKind, false},
    {"rename_item", "Rename a library item",
     "Renames a library item as the person's own rename does. Spaces at either end of the name are dropped. A rename is not an undo step.",
     R"({"type":"object","properties":{"id":{"type":"string","minLength":1,"maxLength":64},"name":{"type":"string","minLength":1,"maxLength":120,"description":"The new name."}},"required":["id","name"],"additionalProperties":false})",
     R"({"type":"object","properties":{"id":{"type":"string"},"name":{"type":"string","description":"The name it has now."}},"required":["id","name"],"additionalProperties":false})",
     false},
    {"reveal_item", "Show a library item in Finder",
     "Shows an item's file selected in Finder and answers its path. Alternatively names, by its `path`, a file exported since Vestrolux started. Give exactly one of `id` and `path`. A file deleted outside Vestrolux is reported missing.",
     R"({"type":"object","properties":{"id":{"type":"string","minLength":1,"maxLength":64,"description":"A library item's id."},"path":{"type":"string","minLength":1,"maxLength":1024,"description":"A file exported since Vestrolux started."}},"minProperties":1,"maxProperties":1,"additionalProperties":false})",
     R"({"type":"object","properties":{"id":{"type":"string"},"path":{"type":"string"}},"required":["path"],"additionalProperties":false})",
     false},
    {"save_item_copy", "Save a copy of a library item",
     "Saves a copy of the item's own captured file, without edits, into the person's export folder and, with `save_to`, also into a folder the person named. Existing files are never replaced.",
     R"({"type":"object","properties":{"id":{"type":"string","minLength":1,"maxLength":64},"save_to":{"type":"string","description":"A folder in the person's home folder that the person named."}},"required":["id"],"additionalProperties":false})",
     R"({"type":"object","properties":{"id":{"type":"string"},"path":{"type":"string","description":"The copy in the export folder."},"savedTo":{"type":"string","description":"The copy in save_to."}},"required":["id","path"],"additionalProperties":false})",
     false},
    {"copy_to_clipboard", "Copy a library item to the clipboard",
     "Puts an item on the clipboard as it was captured, replacing what was there: a screenshot as its picture and its PNG file, a recording as its file.",
     kItemIdOnly, kItemKind, false},
    {"trash_item", "Move a library item to the Trash",
     "Moves one item to the macOS Trash, only when the person agrees in a dialog that names the assistant and the item; cancelling or no answer moves nothing and answers `trashed` false. A pinned screenshot without a file is deleted for good; a copy synced to a cloud drive is never deleted.",
     kItemIdOnly,
     R"({"type":"object","properties":{"id":{"type":"string"},"trashed":{"type":"boolean","description":"False: the person kept it."}},"required":["id","trashed"],"additionalProperties":false})",
     false},
};

}  // namespace

// Hands out a view of the whole table in the order written above, without copying an entry. The
// table is a namespace-scope constant with static storage, so the span and the text it leads to
// stay valid for the life of the program. The array's size is deduced, so an entry added to the
// table appears here with no count to update.
std::span<const ToolSpec> library_tools() { return kTools; }

}  // namespace vx::catalogue::parts
