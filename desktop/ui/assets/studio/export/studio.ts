// The studio's export controller over the program: the project's files looked up in the captures
// folder, renders through the page's media (and the program's compose session), saves, notices,
// usage events and the taskbar's progress.
import { autoUploadExport } from "../../cloud/uploads";
import { track } from "../../runtime/analytics";
import { writeLog, LogLevel } from "../../runtime/log";
import { mediaUrl } from "../../runtime/mediaDirectory";
import { notify, windows } from "../../runtime/os";
import { words } from "../../runtime/words";
import { beginSave, mediaExists, saveBytes } from "../../save/save";
import { composeSize } from "../video/compose";
import { withCompose } from "./composed";
import { ExportController, type ExportProject } from "./controller";
import { loadExportPrefs, type ExportPrefs } from "./dialog";
import { pageExportMedia } from "./media";
import { renderExport, type ExportCompositor, type ExportRequest } from "./render";
import { projectFiles, requestFromDocument, runExport } from "./run";

export const exportLog = (line: string) => writeLog(LogLevel.Info, line);

/** Until the studio hands in its compositor: the screen frame, fitted on black. */
export const screenOnly: ExportCompositor = {
  size: (_request, content) => content,
  draw: (context, frame) => {
    context.fillStyle = "#000";
    context.fillRect(0, 0, frame.width, frame.height);
    if (frame.screen !== null) context.drawImage(frame.screen, 0, 0, frame.width, frame.height);
  },
};

/** The render request for the project with the given choices, its files looked up first. */
export async function projectRequest(project: ExportProject, chosen: ExportPrefs): Promise<ExportRequest> {
  const { doc, recordingId, videoName } = project;
  const files = await projectFiles(doc, recordingId, videoName, { exists: mediaExists, url: mediaUrl, log: exportLog });
  return requestFromDocument(doc, files, chosen, composeSize(doc).height);
}

export function studioExportController(project: () => ExportProject, pause?: () => void): ExportController {
  return new ExportController({
    project,
    prefs: loadExportPrefs,
    request: projectRequest,
    pause,
    saved: (outcome, format) => void autoUploadExport(outcome, format, exportLog),
    run: (run, at) =>
      runExport(run, {
        render: async (request, writer) =>
          renderExport(
            request,
            withCompose(await pageExportMedia(writer, exportLog)),
            at.compositor ?? screenOnly,
            words.thisComputer,
          ),
        save: (fileName, bytes, announce) => saveBytes(fileName, bytes, { announce }),
        beginSave: (fileName, announce) => beginSave(fileName, { announce }),
        notify: (args) => notify.post(args),
        track,
        log: exportLog,
        setProgress: (percent) => void windows.setProgress(percent),
      }),
  });
}
