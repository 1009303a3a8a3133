import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ReviewContent, type ReviewContentProps } from "./ReviewContent";
import { isValidEmail } from "./review-rules";

let dismissals: string[];

function setup(overrides: Partial<ReviewContentProps> = {}) {
  const props: ReviewContentProps = {
    onDismiss: (reason) => void dismissals.push(reason),
    onSubmitReview: vi.fn(async () => ({})),
    onSubmitFeedback: vi.fn(async () => ({})),
    customerEmail: "ada@example.org",
    initialStep: "rating",
    openUrl: vi.fn(async () => {}),
    ...overrides,
  };
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  render(<ReviewContent {...props} />);
  return { props, user };
}

const star = (n: number) => screen.getByRole("button", { name: `${n} out of 5 stars` });

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  dismissals = [];
});

afterEach(() => {
  vi.useRealTimers();
});

describe("review content", () => {
  it("sends a rating of 4 with the trimmed address, thanks, and dismisses itself after 2 s", async () => {
    const { props, user } = setup({ customerEmail: "  ada@example.org " });
    expect(screen.getByRole("group", { name: "Talvenquirrel rating" })).toBeInTheDocument();
    await user.hover(star(3));
    expect(screen.getAllByRole("button").filter((b) => b.hasAttribute("data-lit"))).toHaveLength(3);
    await user.click(star(4));
    expect(props.onSubmitReview).toHaveBeenCalledWith({ rating: 4, customer_email: "ada@example.org" });
    expect(await screen.findByRole("status")).toHaveTextContent("Thanks for the feedbackYour rating helps improve Talvenquirrel.");
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(dismissals).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(dismissals).toEqual(["later"]);
  });

  it("invites a public review after five stars and reports a page that cannot be opened by its service", async () => {
    const openUrl = vi.fn(async (url: string) => {
      if (url.includes("g2")) throw new Error("refused");
    });
    const { user } = setup({ openUrl });
    await user.click(star(5));
    expect(await screen.findByText("Could you help a small independent app grow?")).toBeInTheDocument();
    const g2 = screen.getByRole("button", { name: "Open G2 to review Talvenquirrel for work use, opens in your browser" });
    const alt = screen.getByRole("button", { name: "Open AlternativeTo to review Talvenquirrel for personal use, opens in your browser" });
    expect(g2).toHaveTextContent("I use it for work - review on G2");

    await user.click(g2);
    expect(await screen.findByRole("alert")).toHaveTextContent("Couldn't open G2. Try again.");
    expect(g2).toBeEnabled();
    expect(dismissals).toEqual([]);

    await user.click(alt);
    expect(openUrl).toHaveBeenLastCalledWith(expect.stringContaining("alternativeto"));
    expect(dismissals).toEqual(["later"]);
  });

  it("shows a failed rating and lets the user rate again", async () => {
    const onSubmitReview = vi.fn().mockRejectedValueOnce(new Error("500: {}")).mockResolvedValue({});
    const { user } = setup({ onSubmitReview });
    await user.click(star(2));
    expect(await screen.findByRole("alert")).toHaveTextContent("Couldn't save your rating. Try again.");
    expect(star(2)).toBeEnabled();
    await user.click(star(2));
    expect(await screen.findByRole("status")).toBeInTheDocument();
  });

  it("without a contact address keeps the stars disabled while both ways out work", async () => {
    const { user } = setup({ customerEmail: "  " });
    for (const n of [1, 2, 3, 4, 5]) expect(star(n)).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Don't ask again" }));
    expect(dismissals).toEqual(["never"]);
  });

  it("dismisses once however often it is asked (Escape twice, then the close button)", async () => {
    const { user } = setup();
    await user.keyboard("{Escape}{Escape}");
    await user.click(screen.getByRole("button", { name: "Dismiss" }));
    await user.click(screen.getByRole("button", { name: "Maybe later" }));
    expect(dismissals).toEqual(["later"]);
  });

  it("takes a typed address for feedback without a known one, and sends trimmed text once it is valid", async () => {
    const onSubmitFeedback = vi.fn().mockRejectedValueOnce(new Error("500: {}")).mockResolvedValue({});
    const { user } = setup({ customerEmail: "", initialStep: "feedback", onSubmitFeedback });
    const send = screen.getByRole("button", { name: "Send feedback" });
    const email = screen.getByRole("textbox", { name: "Email for this submission" });
    expect(email).not.toHaveAttribute("readonly");

    await user.type(screen.getByPlaceholderText("What would make Talvenquirrel better for you?"), "   ");
    await user.type(email, "ada@example.org");
    expect(send).toBeDisabled();
    await user.type(screen.getByPlaceholderText("What would make Talvenquirrel better for you?"), "More voices ");
    expect(send).toBeEnabled();

    await user.click(send);
    expect(await screen.findByRole("alert")).toHaveTextContent("Couldn't submit. Please try again.");
    expect(send).toBeEnabled();
    await user.click(send);
    expect(onSubmitFeedback).toHaveBeenLastCalledWith({ feedback: "More voices", customer_email: "ada@example.org" });
    expect(await screen.findByRole("status")).toHaveTextContent("Thank you!Your feedback means a lot.");
  });

  it("shows a known address read-only in the feedback step", () => {
    setup({ initialStep: "feedback" });
    const email = screen.getByRole("textbox", { name: "Email for this submission" });
    expect(email).toHaveValue("ada@example.org");
    expect(email).toHaveAttribute("readonly");
    expect(screen.getByText("Email")).toBeInTheDocument();
  });

  it.each([
    ["a@b.c", true],
    ["first.last@mail.example.org", true],
    ["a@b", false],
    ["a b@c.d", false],
    ["a@@b.c", false],
    ["@b.c", false],
    ["a@b.", false],
    ["", false],
  ])("counts %j as a valid address: %s", (address, valid) => {
    expect(isValidEmail(address)).toBe(valid);
  });
});
