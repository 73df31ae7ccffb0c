// Boot order: the bridge first, then the page-wide handlers of `install`, then the view.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../styles/bubble.css";
import { mount } from "../runtime/mount";
import { Bubble } from "../views/bubble";

// The bubble never takes the focus from the window being recorded.
mount(<Bubble />, { focus: false });
