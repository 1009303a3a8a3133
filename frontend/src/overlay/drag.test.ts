import { describe, expect, it } from "vitest";
import { MoveChain, snapToCentre } from "./drag";

describe("snapToCentre", () => {
  const monitor = { x: 1920, y: 0, width: 1920, height: 1080 };
  it.each([
    [2880 - 42 + 30, 84, 2880 - 42],
    [2880 - 42 - 30, 84, 2880 - 42],
    [2880 - 42 + 31, 84, 2880 - 42 + 31],
    [2880 - 80 + 10, 160, 2880 - 80],
    [2880 - 80 + 31, 160, 2880 - 80 + 31],
  ])("x %s, width %s -> %s", (x, w, out) => expect(snapToCentre(x, w, monitor)).toBe(out));
});

describe("MoveChain", () => {
  it("runs moves one at a time and reports the last one", async () => {
    const chain = new MoveChain();
    const log: string[] = [];
    let running = 0;
    const move = (name: string, ok: boolean) => async () => {
      running++;
      expect(running).toBe(1);
      log.push(`start ${name}`);
      await new Promise((r) => setTimeout(r, 5));
      log.push(`end ${name}`);
      running--;
      if (!ok) throw new Error("refused");
    };
    void chain.push(move("a", true));
    void chain.push(move("b", false));
    expect(await chain.settled()).toBe(false);
    void chain.push(move("c", true));
    expect(await chain.settled()).toBe(true);
    expect(log).toEqual(["start a", "end a", "start b", "end b", "start c", "end c"]);
  });
});
