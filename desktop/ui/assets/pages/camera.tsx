// Boot order: the bridge first, then the page-wide handlers of `install`, then the view.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../styles/capture.css";
import "../styles/bubble.css";
import { mount } from "../runtime/mount";
import { CameraWindow } from "../views/cameraWindow";

mount(<CameraWindow />);
