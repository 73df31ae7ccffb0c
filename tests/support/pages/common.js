// Calls commands and shell operations the way the pages' runtime does, and reports checks to the log.
async function invoke(command, args) {
  const response = await fetch(`/ipc/${command}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(args || {}),
  });
  const type = response.headers.get("content-type") || "";
  const body = type.startsWith("application/json") ? await response.json() : await response.text();
  return { status: response.status, body };
}
async function shell(area, operation, body) {
  const response = await fetch(`/shell/${area}/${operation}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body || {}),
  });
  return { status: response.status, body: response.status === 200 ? await response.json() : await response.text() };
}
function log(message) {
  return shell("log", "write", { level: "info", message });
}
async function check(name, condition, detail) {
  await log(`CHECK ${name} ${condition ? "ok" : "FAIL " + JSON.stringify(detail)}`);
}
