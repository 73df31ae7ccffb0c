// Boot order: the bridge first, then the page-wide handlers of `install`, then the view.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../styles/capture.css";
import { mount } from "../runtime/mount";
import { Panel } from "../views/panel";

// The panel never takes the focus from what is being recorded.
mount(<Panel />, { focus: false });
