// Boot order: the bridge first, then the page-wide handlers of `install`, then the view.
import "../runtime/os";
import "../boot/boot";
import "../styles/main.css";
import "../views/settings/settings.css";
import { mount } from "../runtime/mount";
import { PermissionsWindow } from "../views/system/permissions";

mount(<PermissionsWindow search={location.search} />);
