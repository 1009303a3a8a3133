import { afterEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { clearMocks, mockCalls, mockIPC, mockWindows } from "@appshell/mocks";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";

afterEach(() => clearMocks());

const tabNames = () => screen.getAllByRole("button").map((b) => b.textContent);

describe("Sidebar", () => {
  it("lists the eight shipped tabs in order, without the development tab even when it is active", () => {
    render(<Sidebar activeTab="ui-test" onTabChange={() => {}} status={null} experimentalVisible />);
    expect(tabNames()).toEqual(["Home", "Audio", "Controls", "Dictionary", "Transcripts", "Enhancement", "Experimental", "About"]);
    expect(screen.queryByTestId("active-tab-surface")).toBeNull();
  });

  it("marks the active tab and reports every click, the active tab's too", async () => {
    const onTabChange = vi.fn();
    render(<Sidebar activeTab="audio" onTabChange={onTabChange} status={null} />);
    const audio = screen.getByRole("button", { name: "Audio" });
    expect(audio).toHaveAttribute("aria-current", "page");
    expect(audio).toContainElement(screen.getByTestId("active-tab-surface"));
    expect(screen.queryByRole("button", { name: "Experimental" })).toBeNull();
    await userEvent.click(audio);
    await userEvent.click(screen.getByRole("button", { name: "About" }));
    expect(onTabChange.mock.calls).toEqual([["audio"], ["about"]]);
  });

  it("is usable by keyboard: Tab reaches the list, arrows move (wrapping), Enter and Space choose", async () => {
    const onTabChange = vi.fn();
    render(<Sidebar activeTab="home" onTabChange={onTabChange} status={null} experimentalVisible />);
    await userEvent.tab();
    expect(screen.getByRole("button", { name: "Home" })).toHaveFocus();
    await userEvent.keyboard("{ArrowUp}");
    expect(screen.getByRole("button", { name: "About" })).toHaveFocus();
    await userEvent.keyboard("{ArrowDown}{ArrowDown}{ArrowDown}{Enter}");
    await userEvent.keyboard("{End}{ArrowUp} ");
    expect(onTabChange.mock.calls).toEqual([["controls"], ["experimental"]]);
  });

  it("shows one status message at a time, in its tone, in a polite live region", async () => {
    const { rerender } = render(<Sidebar activeTab="home" onTabChange={() => {}} status={{ message: "Saved", isError: false }} />);
    const region = screen.getByRole("status");
    expect(region).toHaveAttribute("aria-live", "polite");
    expect(screen.getByText("Saved")).toHaveAttribute("data-tone", "success");
    rerender(<Sidebar activeTab="home" onTabChange={() => {}} status={{ message: "Could not save", isError: true }} />);
    await waitFor(() => expect(region.textContent).toBe("Could not save"));
    expect(screen.getByText("Could not save")).toHaveAttribute("data-tone", "error");
  });
});

describe("TitleBar", () => {
  it("is the drag region and minimises or closes this window, ignoring a refusal", async () => {
    mockWindows("main");
    mockIPC((cmd) => {
      if (cmd === "plugin:window|close") throw "refused";
      return undefined;
    });
    const { container } = render(<TitleBar />);
    expect(container.firstElementChild).toHaveAttribute("data-appshell-drag-region");
    await userEvent.click(screen.getByRole("button", { name: "Minimize" }));
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() =>
      expect(mockCalls().map((c) => c.cmd)).toEqual(expect.arrayContaining(["plugin:window|minimize", "plugin:window|close"])),
    );
    expect(mockCalls().find((c) => c.cmd === "plugin:window|minimize")!.args).toEqual({ label: "main" });
  });
});
