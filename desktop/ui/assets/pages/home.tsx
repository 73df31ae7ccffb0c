// Boot order: the bridge first, then the page-wide handlers of `install`, then the view.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../styles/capture.css";
import { track } from "../runtime/analytics";
import { facesReady } from "../runtime/fonts";
import { mount } from "../runtime/mount";
import { Home } from "../views/home";

track("app_opened", { entry: "home" });
// Home is the window people wait on at start: it is laid out once, in its own faces (see `fonts`).
void facesReady().then(() => mount(<Home search={location.search} />));
