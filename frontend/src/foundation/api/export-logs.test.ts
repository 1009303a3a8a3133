import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearMocks, mockCalls, mockIPC, mockWindows } from "@appshell/mocks";
import { exportLogs } from "./export-logs";

const ARCHIVE = new Uint8Array([0x50, 0x4b, 0x05, 0x06, 0, 0]);
let fetchMock: ReturnType<typeof vi.fn>;
let clicked: Array<{ download: string; href: string }>;

beforeEach(() => {
  fetchMock = vi.fn(async () => new Response(ARCHIVE, { status: 200, headers: { "Content-Type": "application/zip" } }));
  vi.stubGlobal("fetch", fetchMock);
  clicked = [];
  URL.createObjectURL = vi.fn(() => "blob:archive");
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    clicked.push({ download: this.download, href: this.href });
  });
});
afterEach(() => {
  clearMocks();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const writes = () => mockCalls().filter((c) => c.cmd === "plugin:fs|write_file");

describe("exportLogs", () => {
  it("posts the window's lines and writes the archive where the user chose", async () => {
    mockWindows("main");
    mockIPC((cmd) => (cmd === "plugin:dialog|save" ? "/home/u/talvenquirrel-logs.zip" : null));
    await expect(exportLogs()).resolves.toBe("saved");

    const [url, init] = fetchMock.mock.calls[0]! as [string, RequestInit];
    expect(url).toBe("http://localhost:38420/api/logs/export");
    expect(JSON.parse(String(init.body))).toEqual({ frontend_logs: [] });
    const save = mockCalls().find((c) => c.cmd === "plugin:dialog|save")!;
    expect(save.args).toEqual({
      options: { defaultPath: "talvenquirrel-logs.zip", filters: [{ name: "Zip Archive", extensions: ["zip"] }] },
    });
    expect(writes()).toEqual([{ cmd: "plugin:fs|write_file", args: { path: "/home/u/talvenquirrel-logs.zip", data: "UEsFBgAA" } }]);
    expect(clicked).toEqual([]);
  });

  it("gives 'cancelled' and writes nothing when the dialog is dismissed", async () => {
    mockWindows("main");
    mockIPC(() => null);
    await expect(exportLogs()).resolves.toBe("cancelled");
    expect(writes()).toEqual([]);
    expect(clicked).toEqual([]);
  });

  it.each([
    ["outside the desktop shell", () => {}],
    [
      "when the write fails",
      () => {
        mockWindows("main");
        mockIPC((cmd) => {
          if (cmd === "plugin:fs|write_file") throw "path not granted";
          return "/x.zip";
        });
      },
    ],
  ])("downloads the archive %s and gives 'saved'", async (_what, setup) => {
    setup();
    await expect(exportLogs()).resolves.toBe("saved");
    expect(clicked).toEqual([{ download: "talvenquirrel-logs.zip", href: "blob:archive" }]);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:archive");
    expect(document.querySelector("a[download]")).toBeNull();
  });

  it("fails with the status and the body when the engine refuses", async () => {
    fetchMock.mockResolvedValueOnce(new Response('{"error_code":"export_failed"}', { status: 500 }));
    await expect(exportLogs()).rejects.toThrow('500: {"error_code":"export_failed"}');
    expect(clicked).toEqual([]);
  });
});
