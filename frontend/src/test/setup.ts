import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";

// Animations end at once in jsdom, so exits do not keep elements mounted.
MotionGlobalConfig.skipAnimations = true;

// findBy and waitFor wait up to 5 s: on a loaded machine an awaited engine
// call and the render after it can take longer than the default second.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
});
