// The captions' flow in the editor: the transcripts beside the recording, read again whenever the
// footage or a transcript changes, and the captions laid out from them once, for the stage, the export
// and the Captions panel alike.
import { useEffect, useMemo, useState } from "preact/hooks";

import type { VideoDocument } from "../../model/document";
import type { Transcript } from "../../model/transcripts";
import { studioCaptionsIo } from "../relay/captions";
import { captionSources, footageSources, loadTranscripts, timelineCaptions } from "./captions";

export function useCaptionsFlow(open: boolean, recordingId: string, doc: VideoDocument) {
  const [transcripts, setTranscripts] = useState<ReadonlyMap<string, Transcript>>(new Map());
  const [transcriptsRead, setTranscriptsRead] = useState(0);
  // The footage as one text, so that a document change that keeps it reads nothing again.
  const footage = footageSources(doc).join("\n");
  useEffect(() => {
    if (!open) return;
    let live = true;
    void loadTranscripts(
      (name) => studioCaptionsIo.read(name),
      recordingId,
      footage === "" ? [] : footage.split("\n"),
    ).then(
      (read) => live && setTranscripts(read),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [open, recordingId, footage, transcriptsRead]);
  const heard = useMemo(() => captionSources(transcripts), [transcripts]);
  const laid = useMemo(() => timelineCaptions(doc, heard), [doc, heard]);
  const transcriptsChanged = useMemo(() => () => setTranscriptsRead((n) => n + 1), []);
  return { heard, laid, transcriptsChanged };
}
