// The browser tests of a development build: the same stand-in engine and
// development server as the other browser tests, with the settings
// window's two development switches turned on (see
// src/views/settings/experimental-features.ts).
import type { TestProject } from "vitest/node";
import { setup as setupBrowserTests } from "./browser-global-setup";

export async function setup(project: TestProject): Promise<() => Promise<void>> {
  process.env.TQ_EXPERIMENTAL_FEATURES = "1";
  process.env.TQ_DEV_TOOLS = "1";
  return setupBrowserTests(project);
}
