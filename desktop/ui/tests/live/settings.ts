// The live settings page: listens to the store and tells the home page what reached it.
import "../../assets/runtime/os";
import "../../assets/boot/boot";
import { kv } from "../../assets/runtime/kv";
import { mount } from "../../assets/runtime/mount";
import { emitTo } from "../../assets/runtime/os";

mount("live settings");
kv.onChanged.addListener((changes, area) => {
  if (area !== "local" || !("live_big" in changes)) return;
  const value = changes.live_big?.newValue;
  void emitTo("home", "live://settings-got", typeof value === "string" ? value.length : -1);
});
void emitTo("home", "live://settings-ready");
