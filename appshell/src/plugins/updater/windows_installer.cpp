// Starts a verified package on Windows: a fresh folder only the current user
// may open, a file created anew, the system's shell to start it, then the
// exit.
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "appshell/plugins/updater.hpp"
#include "platform/random.hpp"
#include "platform/win32_handle.hpp"
#include "platform/win32_text.hpp"

namespace appshell::updater {
namespace {

using platform::win32::to_utf16;
using platform::win32::to_utf8;

constexpr wchar_t kPackageName[] = L"update-installer.exe";

// The default argument is evaluated in the caller, so it picks up the last error of the call that
// just failed. Cleanup calls can replace that value, so install builds its error before it
// discards anything.
Error os_error(const std::string& what, DWORD code = GetLastError()) {
  return Error(what + ": " + platform::win32::system_message(code), static_cast<int>(code));
}

// A security descriptor whose protected DACL gives the current user, and
// only them, full control of the folder and what is created in it.
Result<std::unique_ptr<void, decltype(&LocalFree)>> owner_only_descriptor() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return os_error("cannot read the user");
  platform::win32::OwnedHandle owned(token);
  DWORD size = 0;
  // Expected to fail: without a buffer it only reports the size needed, and the second call fills
  // that many bytes. `User.Sid` points into `user`, so the vector must live until the SID has been
  // converted.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (!GetTokenInformation(token, TokenUser, user.data(), size, &size)) return os_error("cannot read the user");
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
    return os_error("cannot read the user");
  }
  // P keeps out entries inherited from the parent folder, OICI passes this entry on to files and
  // subfolders, and FA is full file access. For the SID S-1-5-18 the text is
  // D:P(A;OICI;FA;;;S-1-5-18).
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return os_error("cannot describe the folder's access");
  }
  return std::unique_ptr<void, decltype(&LocalFree)>(descriptor, &LocalFree);
}

std::wstring temporary_folder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  std::wstring folder(buffer, n);
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

// A folder that did not exist before, under `base`.
Result<std::wstring> private_folder(const std::wstring& base) {
  auto descriptor = owner_only_descriptor();
  if (!descriptor) return descriptor.error();
  // Holds only a pointer to the descriptor, which must therefore outlive the loop.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor->get(), FALSE};
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::uint8_t bytes[8];
    if (!platform::secure_random(bytes)) return Error("no random name for the update folder");
    std::wstring name = L"appshell-update-";
    for (auto b : bytes) {
      // High half first: the byte 0xA7 gives "a7", so eight bytes make 16 digits.
      name.push_back(L"0123456789abcdef"[b >> 4]);
      name.push_back(L"0123456789abcdef"[b & 15]);
    }
    const std::wstring folder = base + L"\\" + name;
    if (CreateDirectoryW(folder.c_str(), &attributes)) return folder;
    // Only a name that is already taken is worth another try; other errors would come back each
    // time.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return os_error("cannot create a folder in " + to_utf8(base));
  }
  return Error("cannot create a folder in " + to_utf8(base));
}

void default_exit(int code) {
  // ExitProcess does not return, so buffered output is written out first.
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace

// Failures up to the start remove the file and the folder again. Once the installer has started,
// both stay, since it runs from there.
Status WindowsInstaller::install(const Release& /*release*/, std::span<const std::uint8_t> verified) {
  const std::wstring base = options_.base_dir.empty() ? temporary_folder() : to_utf16(options_.base_dir);
  auto folder = private_folder(base);
  if (!folder) return folder.error();
  const std::wstring path = *folder + L"\\" + kPackageName;
  auto discard = [&] {
    DeleteFileW(path.c_str());
    RemoveDirectoryW(folder->c_str());
  };

  {
    // Share mode 0 keeps others from opening the file while it is written, and CREATE_NEW fails if
    // the name exists. With no descriptor of its own, the file inherits the folder's access entry.
    platform::win32::OwnedHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      auto err = os_error("cannot create the update package");
      discard();
      return err;
    }
    std::size_t done = 0;
    while (done < verified.size()) {
      DWORD n = 0;
      // WriteFile takes a 32-bit count, so the data goes out in pieces of at most 1 MiB: 2.5 MiB
      // takes writes of 1, 1 and 0.5 MiB.
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(verified.size() - done, 1u << 20));
      if (!WriteFile(file.get(), verified.data() + done, chunk, &n, nullptr) || n == 0) {
        auto err = os_error("cannot write the update package");
        // The handle must go first: an open, unshared file cannot be deleted, and its folder could
        // not be removed either.
        file.reset();
        discard();
        return err;
      }
      done += n;
    }
    if (!FlushFileBuffers(file.get())) {
      auto err = os_error("cannot flush the update package");
      file.reset();
      discard();
      return err;
    }
  }  // closed before it is started: a file open for writing cannot be run

  const std::wstring parameters = L"--passive --wait-pid " + std::to_wstring(GetCurrentProcessId());
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC makes the call finish its work before returning, which matters because this process
  // may exit right after. NO_UI leaves error reporting to the returned Status.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = path.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = folder->c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    auto err = os_error("cannot start the update installer");
    discard();
    return err;
  }
  std::uint32_t pid = 0;
  // The shell can succeed without handing back a process; the pid then stays 0.
  if (info.hProcess != nullptr) {
    pid = GetProcessId(info.hProcess);
    CloseHandle(info.hProcess);
  }
  // Stored before the exit hook runs, because the default hook does not return. With a hook that
  // does return, the caller gets success and can read this record.
  last_ = Started{to_utf8(path), pid};
  (options_.exit ? options_.exit : ExitHook(default_exit))(0);
  return Status::success();
}

}  // namespace appshell::updater
