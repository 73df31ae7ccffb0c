// Boot order: the bridge first, then the page-wide handlers of `install`, then the view.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../styles/capture.css";
import { track } from "../runtime/analytics";
import { mount } from "../runtime/mount";
import { Home } from "../views/home";

track("app_opened", { entry: "home" });
mount(<Home search={location.search} />);
