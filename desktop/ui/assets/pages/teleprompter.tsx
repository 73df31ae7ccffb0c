// Boot order: the bridge first, then the page-wide handlers of `install`, then the view.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../styles/teleprompter.css";
import { mount } from "../runtime/mount";
import { Teleprompter } from "../views/teleprompter";

// The teleprompter takes no focus when it opens; "Edit script" asks for it.
mount(<Teleprompter />, { focus: false });
