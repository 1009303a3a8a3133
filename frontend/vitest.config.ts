import { defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "./vite.config";

// Unit and component tests in jsdom. Browser tests (*.browser.test.ts) have
// their own configuration.
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: "jsdom",
      include: ["src/**/*.test.{ts,tsx}", "../appshell/js/src/**/*.test.{ts,tsx}"],
      exclude: ["**/*.browser.test.{ts,tsx}", "**/*.tools-browser.test.{ts,tsx}", "**/node_modules/**"],
      setupFiles: ["./src/test/setup.ts"],
      passWithNoTests: true,
      testTimeout: 10_000,
    },
  }),
);
