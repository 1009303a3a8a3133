// minisign public keys and signatures, verified with libsodium.
#include <cstring>

#include <sodium.h>

#include "appshell/plugins/updater.hpp"

namespace appshell::updater {
namespace {

// Reads minisign public keys and signatures and checks messages against them. The from_base64
// functions unwrap the text of a whole file, and from_file_text splits it into lines and cuts the
// decoded bytes into fixed fields. Verification compares the key ids, then checks the signature
// over the message and last the global signature over the trusted comment. The overload taking
// strings chains these steps and stops at the first error.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The static runs sodium_init once, even with several threads arriving together. It returns 1 if
// the library was already initialised, hence the test for >= 0.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view s) {
  // Four characters give three bytes, and the 3 extra cover a remainder: 56 characters get 45
  // bytes of room for at most 42 decoded ones.
  std::vector<std::uint8_t> out(s.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character without reporting an
  // error, so comparing it with the end of s is what refuses trailing text. With no ignore set,
  // line breaks are foreign too.
  if (sodium_base642bin(out.data(), out.size(), s.data(), s.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != s.data() + s.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// The lines of a key or signature file: "\r\n" or "\n" endings, trailing
// empty lines dropped.
std::vector<std::string_view> file_lines(std::string_view text) {
  // The views point into text and must not outlive it.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The <= lets "a\n" yield "a" and a last empty line, which the trimming below removes; empty
  // lines in the middle stay and count.
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    auto line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

Result<std::string> decode_file(std::string_view b64, const char* what) {
  auto bytes = base64_decode(b64);
  if (!bytes) return Error(std::string(what) + " is not valid Base64");
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

Result<MinisignPublicKey> MinisignPublicKey::from_file_text(std::string_view text) {
  auto lines = file_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return Error("malformed minisign public key");
  auto raw = base64_decode(lines[1]);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the
  // offsets 2 and 10 below.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return Error("malformed minisign public key line");
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

// Base64 occurs twice here: the outer layer wraps the two-line file, and the second line of that
// file is Base64 again.
Result<MinisignPublicKey> MinisignPublicKey::from_base64(std::string_view b64) {
  auto text = decode_file(b64, "public key");
  if (!text) return std::move(text).error();
  return from_file_text(*text);
}

Result<MinisignSignature> MinisignSignature::from_file_text(std::string_view text) {
  auto lines = file_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return Error("malformed minisign signature");
  }
  auto sig = base64_decode(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. "Ed" signs the
  // message itself, "ED" its hash, and prehashed records which.
  if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D')) {
    return Error("malformed or unsupported minisign signature line");
  }
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return Error("malformed minisign global signature");
  MinisignSignature out;
  out.prehashed = (*sig)[1] == 'D';
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  // Stored without prefix and line ending, since the global signature does not cover them.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

Result<MinisignSignature> MinisignSignature::from_base64(std::string_view b64) {
  auto text = decode_file(b64, "signature");
  if (!text) return std::move(text).error();
  return from_file_text(*text);
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                       std::span<const std::uint8_t> message) {
  if (!sodium_ready()) return Error("libsodium could not be initialised");
  // The id only gives a clearer error for the wrong key; the proof lies in the signature checks
  // below.
  if (sig.key_id != key.key_id) return Error("signature made with another key");
  // An empty span may hold a null pointer, so the library gets a valid address together with
  // length 0.
  static const std::uint8_t kEmpty = 0;
  const std::uint8_t* data = message.empty() ? &kEmpty : message.data();
  int rc;
  if (sig.prehashed) {
    // The hash is unkeyed and of the longest size, 64 bytes of BLAKE2b; signer and verifier must
    // agree on both.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    if (crypto_generichash(digest.data(), digest.size(), data, message.size(), nullptr, 0) != 0) {
      return Error("hashing failed");
    }
    rc = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), data, message.size(), key.key.data());
  }
  if (rc != 0) return Error("signature does not match");
  // The global signature covers the 64 signature bytes followed by the comment. This ties the
  // comment to this one signature, so a comment taken from another release fails.
  std::vector<std::uint8_t> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return Error("trusted comment signature does not match");
  }
  return Status::success();
}

Status verify_minisign(std::string_view pubkey_b64, std::string_view signature_b64,
                       std::span<const std::uint8_t> message) {
  auto key = MinisignPublicKey::from_base64(pubkey_b64);
  if (!key) return key.error();
  auto sig = MinisignSignature::from_base64(signature_b64);
  if (!sig) return sig.error();
  return verify_minisign(*key, *sig, message);
}

}  // namespace appshell::updater
