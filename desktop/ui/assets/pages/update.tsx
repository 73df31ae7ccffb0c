// Boot order: the bridge first, then the page-wide handlers of `install`, then the view. The dialog
// shows itself once it has taken its content's size.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../views/settings/settings.css";
import { mount } from "../runtime/mount";
import { UpdateWindow } from "../views/system/update";

mount(<UpdateWindow search={location.search} />, { showsItself: true });
