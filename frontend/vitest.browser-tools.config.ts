import { defineConfig } from "vitest/config";

// Browser tests of a development build (*.tools-browser.test.ts): the pages
// from a development server started with the settings window's development
// switches on, in Chromium against the stand-in engine. The same fixed
// ports as the other browser tests, so never at the same time as they.
export default defineConfig({
  test: {
    environment: "node",
    include: ["src/**/*.tools-browser.test.{ts,tsx}"],
    globalSetup: ["./src/test/browser-tools-global-setup.ts"],
    fileParallelism: false,
    passWithNoTests: true,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    expect: { poll: { timeout: 5_000 } },
  },
});
