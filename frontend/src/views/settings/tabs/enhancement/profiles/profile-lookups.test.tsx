// The profiles' look-ups of mapped apps: an answer for a set of names that
// has changed since is dropped, names no longer mapped go at once, and a
// failure keeps what is known.
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { EngineConfig } from "../../../../../foundation/api";
import type { AppInfo } from "./profiles-model";
import { deferred } from "../../../../../test/deferred";

const api = vi.hoisted(() => ({ resolveApps: vi.fn() }));
vi.mock("../../../../../foundation/api", async (original) => ({ ...(await original<object>()), ...api }));

const { useResolvedApps } = await import("./use-profile-lookups");

const app = (process_name: string): AppInfo => ({ process_name, display_name: process_name.replace(".exe", ""), icon: null, path: null, installed: true });
const mapping = (...names: string[]): EngineConfig => ({ power_mode_map: Object.fromEntries(names.map((n) => [n, "code"])) });

describe("resolving the mapped apps", () => {
  it("drops an answer for an older set of names, and keeps only names still mapped", async () => {
    const older = deferred<AppInfo[]>();
    const newer = deferred<AppInfo[]>();
    api.resolveApps.mockReturnValueOnce(older.promise).mockReturnValueOnce(newer.promise);
    const { result, rerender } = renderHook(({ config }) => useResolvedApps(config), { initialProps: { config: mapping("Code.exe") } });
    rerender({ config: mapping("Code.exe", "slack.exe") });
    expect(api.resolveApps.mock.calls).toEqual([[["code.exe"]], [["code.exe", "slack.exe"]]]);

    await act(async () => newer.resolve([app("code.exe"), app("slack.exe")]));
    await act(async () => older.resolve([app("code.exe")]));
    expect([...result.current.keys()]).toEqual(["code.exe", "slack.exe"]);

    // Slack's rule removed: its entry goes before any answer, and a failed look-up keeps the rest
    api.resolveApps.mockRejectedValueOnce(new Error("500"));
    rerender({ config: mapping("Code.exe") });
    expect([...result.current.keys()]).toEqual(["code.exe"]);
    await act(async () => undefined);
    expect([...result.current.keys()]).toEqual(["code.exe"]);
  });
});
