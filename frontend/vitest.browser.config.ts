import { defineConfig } from "vitest/config";

// Browser tests: pages served by the Vite development server on
// http://localhost:1420, driven in Debian's Chromium through playwright-core,
// against the stand-in engine on 127.0.0.1:38420. Both ports are fixed, so
// these files run one at a time (see scripts/with-fixed-ports).
export default defineConfig({
  test: {
    environment: "node",
    include: ["src/**/*.browser.test.{ts,tsx}", "../tests/browser/**/*.browser.test.{ts,tsx}"],
    globalSetup: ["./src/test/browser-global-setup.ts"],
    fileParallelism: false,
    passWithNoTests: true,
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // Pages in the background of a loaded machine paint late: polls wait up
    // to 5 s unless a test says otherwise.
    expect: { poll: { timeout: 5_000 } },
  },
});
