// Boot order: the bridge first, then the page-wide handlers of `install`, then the view.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../scroll/scroll.css";
import { mount } from "../runtime/mount";
import { ScrollBar } from "../scroll/ScrollBar";

mount(<ScrollBar search={location.search} />);
