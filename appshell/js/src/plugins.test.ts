// The page wrappers call the command names and argument shapes the native
// side answers (appshell/IPC.md), and hand back exactly what it returns.
import { afterEach, describe, expect, it } from "vitest";
import { clearMocks, mockCalls, mockIPC, mockWindows } from "./mocks";
import * as app from "./app";
import * as autostart from "./autostart";
import * as dialog from "./dialog";
import * as fs from "./fs";
import * as processApi from "./process";
import * as shell from "./shell";
import * as opener from "./opener";

afterEach(() => clearMocks());

describe("plugin wrappers", () => {
  it.each([
    [() => app.getName(), "plugin:app|name", {}],
    [() => app.getVersion(), "plugin:app|version", {}],
    [() => autostart.isEnabled(), "plugin:autostart|is_enabled", {}],
    [() => autostart.enable(), "plugin:autostart|enable", {}],
    [() => autostart.disable(), "plugin:autostart|disable", {}],
    [
      () => dialog.open({ multiple: true, filters: [{ name: "Audio", extensions: ["wav", "mp3"] }] }),
      "plugin:dialog|open",
      { options: { multiple: true, filters: [{ name: "Audio", extensions: ["wav", "mp3"] }] } },
    ],
    [() => dialog.open({ directory: true, title: "Choose" }), "plugin:dialog|open", { options: { directory: true, title: "Choose" } }],
    [() => dialog.save({ defaultPath: "talvenquirrel-logs.zip" }), "plugin:dialog|save", { options: { defaultPath: "talvenquirrel-logs.zip" } }],
    [() => processApi.exit(0), "plugin:process|exit", { code: 0 }],
    [() => processApi.relaunch(), "plugin:process|restart", {}],
    [() => shell.open("https://example.com/download?utm_source=x"), "plugin:shell|open", { url: "https://example.com/download?utm_source=x" }],
    [() => opener.revealItemInDir("/home/u/plugins"), "plugin:opener|reveal_item_in_dir", { paths: ["/home/u/plugins"] }],
  ])("%#: calls %s", async (call, cmd, args) => {
    mockWindows("main");
    mockIPC(() => "answer");
    await call();
    expect(mockCalls()).toEqual([{ cmd, args }]);
  });

  it("hands back what the shell answered", async () => {
    mockWindows("main");
    mockIPC((cmd) => (cmd === "plugin:dialog|open" ? ["/a.wav", "/b.wav"] : cmd === "plugin:dialog|save" ? null : true));
    await expect(dialog.open({ multiple: true })).resolves.toEqual(["/a.wav", "/b.wav"]);
    await expect(dialog.save()).resolves.toBeNull();
    await expect(autostart.isEnabled()).resolves.toBe(true);
  });

  it("sends file bytes as Base64, all byte values and beyond one chunk intact", async () => {
    mockWindows("main");
    let sent: Record<string, unknown> = {};
    mockIPC((_cmd, args) => {
      sent = args;
      return null;
    });
    const bytes = new Uint8Array(70_000).map((_, i) => (i * 31 + 7) % 256);
    await fs.writeFile("/tmp/out.bin", bytes.buffer);
    expect(sent.path).toBe("/tmp/out.bin");
    const decoded = Uint8Array.from(atob(String(sent.data)), (c) => c.charCodeAt(0));
    expect(decoded).toEqual(bytes);

    await fs.writeTextFile("/tmp/code.txt", "Wiederherstellungscode: ÄÖÜ ✓");
    expect(new TextDecoder().decode(Uint8Array.from(atob(String(sent.data)), (c) => c.charCodeAt(0)))).toBe(
      "Wiederherstellungscode: ÄÖÜ ✓",
    );
  });

  it("passes a refusal through as the shell worded it", async () => {
    mockWindows("main");
    mockIPC(() => {
      throw "fs.write_file: the path was not chosen in a save dialog";
    });
    await expect(fs.writeFile("/etc/passwd", new Uint8Array([1]))).rejects.toBe(
      "fs.write_file: the path was not chosen in a save dialog",
    );
  });
});
