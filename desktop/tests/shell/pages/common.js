// What every fixture page shares: calling commands and shell operations, and receiving events.
const listeners = {};
window.__vxReceive = (text) => {
  const envelope = JSON.parse(text);
  (listeners[envelope.event] || []).forEach((listener) => listener(envelope));
};
function on(event, listener) {
  (listeners[event] = listeners[event] || []).push(listener);
}
function once(event) {
  return new Promise((resolve) => on(event, resolve));
}
async function invoke(command, args) {
  const response = await fetch(`/ipc/${command}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(args || {}),
  });
  const type = response.headers.get("content-type") || "";
  const body = type.startsWith("application/json") ? await response.json() : await response.text();
  return { status: response.status, type, body };
}
async function shell(area, operation, body) {
  const response = await fetch(`/shell/${area}/${operation}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body || {}),
  });
  return response.status === 200 ? response.json() : Promise.reject(new Error(await response.text()));
}
function log(message) {
  return shell("log", "write", { level: "info", message });
}
async function check(name, condition, detail) {
  await log(`CHECK ${name} ${condition ? "ok" : "FAIL " + JSON.stringify(detail)}`);
}
