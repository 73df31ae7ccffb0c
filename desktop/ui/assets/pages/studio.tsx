// Boot order: the bridge first, then the page-wide handlers of `install`, then the view.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import { mount } from "../runtime/mount";
import { Studio, browserHost } from "../studio/shell/Studio";

document.title = "Vestrolux Studio";
mount(<Studio host={browserHost()} />);
