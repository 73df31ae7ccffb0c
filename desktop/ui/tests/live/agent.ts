// A stand-in for the hidden assistant worker page, on the real runtime. It claims every job it is
// woken for and acts by the job's tool: `list_targets` is answered at once without asking the person
// (the native side must turn that answer into a consent failure); every other job is held and never
// answered, so a test can fill the queue, watch keep-alives and stop the program with jobs waiting.
import "../../assets/runtime/os";
import "../../assets/boot/boot";
import { ai, errorText, listen } from "../../assets/runtime/os";
import { report } from "./common";

interface Job {
  id: string;
  tool: string;
}

let claiming = false;
// A wake-up while a drain is under way: the queue may have been read empty before its job came, so
// the drain goes round once more instead of leaving the job for the next wake-up.
let wokenAgain = false;

async function claimAll(): Promise<void> {
  if (claiming) {
    wokenAgain = true;
    return;
  }
  claiming = true;
  try {
    do {
      wokenAgain = false;
      for (;;) {
        const job = (await ai.nextJob()) as Job | null;
        if (!job) break;
        report(`agent-claimed ${job.tool} ${job.id}`, true);
        if (job.tool === "list_targets") {
          await ai
            .reply(job.id, { result: { displays: [], windows: [] } })
            .catch((e: unknown) => report("agent-reply", false, errorText(e)));
        }
      }
    } while (wokenAgain);
  } catch (e) {
    report("agent-next", false, errorText(e));
  } finally {
    claiming = false;
  }
}

void listen("ai://job", () => void claimAll());
void claimAll();
report("agent-ready", true);
