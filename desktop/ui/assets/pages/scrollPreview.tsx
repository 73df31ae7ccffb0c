// Boot order: the bridge first, then the page-wide handlers of `install`, then the view.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../scroll/scroll.css";
import { mount } from "../runtime/mount";
import { ScrollPreview } from "../scroll/ScrollPreview";

// The preview never takes the focus: the person is scrolling the page under it.
mount(<ScrollPreview />, { focus: false });
