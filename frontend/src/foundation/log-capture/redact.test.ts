import { describe, expect, it } from "vitest";
import { redactLogText } from "./redact";

describe("redactLogText", () => {
  it.each([
    // control characters, blanks
    ["control characters become blanks", "a\tb\nc\u0000d", "a b c d"],
    ["blank runs collapse and ends are trimmed", "   a    b   ", "a b"],
    ["non-ASCII letters are removed, not replaced", "café über ok", "caf ber ok"],
    // addresses and paths
    [
      "a Windows path, a URL and an e-mail address in one text",
      "open C:\\Users\\bob\\notes.txt from https://x.example/a?b=c for bob.smith@mail.example.org now",
      "open <redacted-path> from <redacted-url> for <redacted-email> now",
    ],
    ["a UNC path", "share \\\\server\\dir\\f.wav gone", "share <redacted-path> gone"],
    ["a file URL", "FILE:///etc/passwd", "<redacted-url>"],
    ["home and temp paths", "read /home/bob/a.wav and /var/tmp/x.bin", "read <redacted-path> and <redacted-path>"],
    ["home paths are matched case-sensitively", "read /HOME/bob/a.wav", "read /HOME/bob/a.wav"],
    ["a recovery code", "code abcd-1234-EFGH-5678-ijkl saved", "code <redacted-recovery-code> saved"],
    ["four groups are not a recovery code", "id ABCD-1234-EFGH-5678 kept", "id ABCD-1234-EFGH-5678 kept"],
    // secrets
    ["a secret with a colon before another pair", "API_KEY: sk-live 123 status=ok", "api_key=<redacted> status=ok"],
    ["a secret to the end of the text", "login password = hunter two", "login password=<redacted>"],
    ["authorization with a bearer token", "Authorization: Bearer abc.def next=1", "authorization=<redacted> next=1"],
    ["a line separator does not end a secret early", "password=abc\u2028def", "password=<redacted>"],
    // identifying values
    ["the path of an API line", "[API] request method=GET path=/api/transcripts/{record_id}", "[API] request method=GET path=<redacted>"],
    ["identifying keys with ids", "Session_ID=s-1 recording_id=42 phase=idle", "session_id=<redacted> recording_id=<redacted> phase=idle"],
    ["a socket address", "[WS] connected url=ws://localhost:38420/ws", "[WS] connected url=<redacted>"],
    ["error_type is not a tail", "[API] error method=GET path=/api/config status=network error_type=TypeError", "[API] error method=GET path=<redacted> status=network error_type=TypeError"],
    // tails
    ["a message tail", "save failed Message = disk full at x", "save failed message =<redacted>"],
    ["a reason tail", "blocked reason=eula_acceptance_required", "blocked reason=<redacted>"],
    // beyond the listed rules: quoted secret members and bare bearer tokens
    ["a quoted API key in JSON", '{"api_key": "sk-live-1", "model": "m"}', '{"api_key": "<redacted>", "model": "m"}'],
    ["a quoted token and password", '{"token":"t0k","Password":"p w"}', '{"token": "<redacted>","password": "<redacted>"}'],
    ["a quoted secret cut off by the line limit", '{"client_secret":"abc', '{"client_secret": "<redacted>"'],
    ["a bare bearer token", "sent Bearer eyJhbGci.x-y_z to engine", "sent bearer=<redacted> to engine"],
  ])("%s", (_what, input, expected) => {
    expect(redactLogText(input)).toBe(expected);
  });

  it("cuts the result to 2,048 bytes", () => {
    expect(redactLogText("x".repeat(5000))).toHaveLength(2048);
    expect(redactLogText("é".repeat(10) + "y".repeat(2048))).toBe("y".repeat(2048));
  });
});
