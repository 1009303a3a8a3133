import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";

// Animations end at once in jsdom, so exits do not keep elements mounted.
MotionGlobalConfig.skipAnimations = true;

afterEach(() => {
  cleanup();
});
