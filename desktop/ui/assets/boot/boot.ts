// What every page but the assistant worker sets up before it draws: the runtime's own set-up, then the
// local request handlers that live above the runtime (the cloud drives, loaded on first use).
import "../runtime/install";
import { addLocalHandler, cloudDriveHandler } from "../runtime/bus";

addLocalHandler(cloudDriveHandler(() => import("../cloud/operations")));
