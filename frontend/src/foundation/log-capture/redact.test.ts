import { describe, expect, it } from "vitest";
import { seededRandom } from "../validation/test-support/random-frames";
import { redactLogText } from "./redact";
import { redactByPatterns } from "./test-support/redact-patterns";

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

  // Every key name of the secret-value rule, with and without its "_".
  it.each([
    "password", "passphrase", "recovery_code", "recoverycode", "api_key", "apikey", "access_token", "accesstoken",
    "refresh_token", "refreshtoken", "auth", "authorization", "bearer", "secret",
  ])("the secret key %s", (key) => {
    expect(redactLogText(`sent ${key}=s3cr3t-1 next=1`)).toBe(`sent ${key}=<redacted> next=1`);
    expect(redactLogText(`sent ${key.toUpperCase()} : s3cr3t-1`)).toBe(`sent ${key}=<redacted>`);
  });

  // Every key word of the quoted-member rule, alone and inside a longer name.
  it.each([
    "password", "passphrase", "passwd", "secret", "token", "api_key", "apikey", "private_key", "privatekey",
    "recovery_code", "recoverycode", "authorization", "credential", "credentials", "bearer",
  ])("the quoted key word %s", (word) => {
    expect(redactLogText(`{"${word}": "s3cr3t", "model": "m"}`)).toBe(`{"${word}": "<redacted>", "model": "m"}`);
    expect(redactLogText(`{"X-${word.toUpperCase()}_2":7}`)).toBe(`{"x-${word}_2": "<redacted>"}`);
  });

  it.each([
    ["a quoted member named auth", '{"auth": "s3cr3t"}', '{"auth": "<redacted>"}'],
    ["auth inside a longer quoted name is not a key", '{"author": "Ann", "oauth_provider": "x"}', '{"author": "Ann", "oauth_provider": "x"}'],
    ["a key name followed by more letters is not a key", "passwords=3 tokens=4", "passwords=3 tokens=4"],
  ])("%s", (_what, input, expected) => {
    expect(redactLogText(input)).toBe(expected);
  });

  it("cuts the result to 2,048 bytes", () => {
    expect(redactLogText("x".repeat(5000))).toHaveLength(2048);
    expect(redactLogText("é".repeat(10) + "y".repeat(2048))).toBe("y".repeat(2048));
  });
});

// Pieces that meet the rules' edges: key names, separators, quotes, the
// characters of e-mail addresses and paths, and white space that \s matches
// but the final clean-up removes.
const PIECES = [
  "password", "PassWord", "passwd", "api_key", "apikey", "access_token", "token", "auth", "Authorization", "bearer",
  "Bearer ", "secret", "client_secret", "recovery_code", "path", "session_id", "SessionId", "file", "url", "message",
  "error", "reason", "x", "ab", "_", "1", "-", ".", "@", "a@b.c", "@x.y", "=", ":", " = ", '"', '\\"', "\\", ",", "}",
  "]", "{", " ", "  ", "\t", "\n", "\u00a0", "\u2028", "\ufeff", "\u3000", "é", "/", "/home/", "C:\\", "http://",
  "abcd-", "ABCD", "!", "#", "'", "`", "~", "+", '"auth"', '"Token":', '"secret"', '": "', '":', "x@y.example",
];

function randomText(random: () => number): string {
  const count = 1 + Math.floor(random() * 14);
  let text = "";
  for (let i = 0; i < count; i++) text += PIECES[Math.floor(random() * PIECES.length)];
  return text;
}

describe("redactLogText gives what the rules' patterns give", () => {
  it.each([1, 2, 3, 4])("on 5,000 generated texts (seed %i)", (seed) => {
    const random = seededRandom(seed);
    for (let i = 0; i < 5000; i++) {
      const text = randomText(random);
      expect(redactLogText(text), JSON.stringify(text)).toBe(redactByPatterns(text));
    }
  });
});

describe("redactLogText takes time in proportion to the text's length", () => {
  // Shapes where a backtracking pattern would rescan the rest of the text
  // from each position it tries.
  const shapes: Array<[string, (n: number) => string]> = [
    ["a quoted member name made of secret words", (n) => '"' + "token".repeat(n / 5)],
    ["many quoted secret members", (n) => '"token":'.repeat(n / 8)],
    ["a secret value followed by a long run of blanks", (n) => "password=a" + " ".repeat(n) + "b"],
    ["a secret value followed by non-breaking spaces", (n) => "api_key: a" + "\u00a0".repeat(n) + "b"],
    ["a secret value whose blanks end in a name", (n) => "secret=a b" + " ".repeat(n)],
    ["an identifying value followed by a long run of blanks", (n) => "path=a" + " ".repeat(n) + "b"],
    ["e-mail characters with no at sign", (n) => "-a".repeat(n / 2)],
    ["e-mail characters ending in an at sign", (n) => "-a".repeat(n / 2) + "@"],
    ["many bare bearer words", (n) => "bearer ".repeat(n / 7)],
  ];

  // Processor time of this process in milliseconds: unlike the clock, it
  // does not count the time other programs on a busy machine take from us.
  const timeOf = (text: string, repeat: number): number => {
    const start = process.cpuUsage();
    for (let i = 0; i < repeat; i++) redactLogText(text);
    const used = process.cpuUsage(start);
    return (used.user + used.system) / 1000;
  };

  it.each(shapes)(
    "%s: eight times the text takes at most twenty times as long",
    (_what, shape) => {
      const small = shape(5_000);
      const large = shape(40_000);
      redactLogText(small);
      redactLogText(large);
      // Enough rounds that the short text takes a measurable time.
      let repeat = 1;
      while (repeat < 4096 && timeOf(small, repeat) < 25) repeat *= 2;
      // The best times of a few alternating rounds: other work on the
      // machine only ever adds time, so the fastest round is the truest.
      let bestSmall = Infinity;
      let bestLarge = Infinity;
      for (let round = 0; round < 10 && !(bestLarge < 20 * bestSmall); round++) {
        bestSmall = Math.min(bestSmall, timeOf(small, repeat));
        bestLarge = Math.min(bestLarge, timeOf(large, repeat));
      }
      // In proportion: about 8; rescanning the rest of the text: about 64.
      expect(bestLarge / bestSmall).toBeLessThan(20);
    },
    60_000,
  );
});
