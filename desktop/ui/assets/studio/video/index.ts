// The video editor's pure cores: no DOM, no timers of their own (the saver takes them in). The edit
// document itself (types, defaults, normalisers, stored form, pointer side file, transcripts, subtitles
// and stage layout) lives in assets/model/, where the assistant's page reads it too.
//
//   actions.ts   the `Action` union, and which actions are gestures or make no undo step
//   reducer.ts   `reduce(doc, action, notes?)`: one reducer with the trim rule; same object when unchanged
//   clips.ts     placing, trimming, splitting, ripple removal and speed changes of clips; speed choices
//   sounds.ts    resizing a sound's edge and sliding a voice-over against the picture
//   history.ts   the undo history: `dispatch`, `undo`, `redo`, `endGesture`, `cancelGesture`, restore
//   opening.ts   `openProject` (stored record → history)
//   save.ts      `saveProject` / `ProjectSaver` (400 ms, body kept under the edits limit),
//                `recordingSaveDeps` (edits store and change counter); leftover sound files: leftoverSounds.ts
//   timeline.ts  cut points and playhead keys, snapping, ruler, edge growth, timeline height
//   playback.ts  the two-slot planner: frame at a time, preload, slot clock, continuation, in/out points
//   commands.ts  what S, Delete, Ctrl+D, [ ], I and O dispatch (with the split messages and titles)
//   ids.ts       `makeId(prefix)`
//   letterbox.ts black bars found on a frame, combined over samples, scaled back; measuring a recording
//   clipThumbs.ts the timeline's clip pictures: sample times, the order they are made in, tiles of a clip
//   (shells beside them: frames.ts reads pictures out of video elements; projectChange.ts tells the
//   studio a project really changed)
export * from "./actions";
export * from "./clips";
export * from "./commands";
export * from "./history";
export * from "./ids";
export * from "./playback";
export * from "./reducer";
export * from "./save";
export * from "./leftoverSounds";
export * from "./sounds";
export * from "./opening";
export * from "./timeline";
//   zoom.ts      zooms from clicks (grouping, merging, onto the timeline), the view at t, its source rectangle
//   captions.ts  words heard in the clips, grouping into captions, end times, direction, placement
export * from "./zoom";
export * from "./captions";
//   compose.ts   one output frame at a time t: `composeFrame(ctx, doc, t, sources, scale)`, shared by preview and export
export * from "./compose";
//   effects.ts   the transition catalogue, each transition's effect at p, mosaic tiles, drawing with an effect
//   pointerDraw.ts the pointer's seven looks and the click ripples drawn
//   mix.ts       clip and sound gains, event sounds and their synthesis, speech levelling, black bars
//   levelMeasure.ts the recording's speech level measured as its sound is decoded (block powers only)
//   eventAudio.ts event sounds scheduled ahead and played through one page audio context
//   voiceOver.ts voice-over takes: count-in, recorder, lead-in, keep and discard
export * from "./effects";
export * from "./pointerDraw";
export * from "./mix";
export * from "./voiceOver";
export * from "./eventAudio";
export * from "./levelMeasure";
//   generated.ts zooms, live marks and event sounds made once from a recording's pointer side file
export * from "./generated";
