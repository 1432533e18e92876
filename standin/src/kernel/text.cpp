// Text conversion and formatting. A WCHAR holds a whole code point here, and the system's code page is Latin-1.
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <filesystem>
#include <string>

#include "kernel/kernel.h"

using namespace standin::kernel;

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// The first code point that needs 1, 2, 3 and 4 bytes of UTF-8.
constexpr std::array<char32_t, 4> kFirstOfLength = {0, 0x80, 0x800, 0x10000};

// Excludes surrogates, which are not characters on their own.
bool IsCharacter(char32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

// Removes one character from the front of `text`, or one byte when it is malformed.
std::optional<char32_t> TakeUtf8(std::string_view& text) {
  // `text` must not be empty.
  const auto lead = static_cast<uint8_t>(text.front());
  text.remove_prefix(1);
  // The leading one bits give the length: 0xE2 is 11100010, so 3 bytes.
  const size_t length = std::countl_one(lead);
  if (length == 0) return lead;
  // A length of 1 is a continuation byte with no lead. The last test catches a sequence cut off by
  // the end of the text.
  if (length == 1 || length > kFirstOfLength.size() || length - 1 > text.size()) return std::nullopt;
  // Keeps the lead's payload bits. For E2 82 AC the code grows from 0x2 to 0x82 to 0x20AC.
  char32_t code = lead & (0x7F >> length);
  for (char byte : text.substr(0, length - 1)) {
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    code = code << 6 | (byte & 0x3F);
  }
  // Refuses forms longer than needed, such as C0 80 for 0, as well as surrogates and codes above
  // 0x10FFFF.
  if (code < kFirstOfLength[length - 1] || !IsCharacter(code)) return std::nullopt;
  // The continuation bytes go only on success. After a failure just the lead is gone, and decoding
  // resumes at the byte behind it.
  text.remove_prefix(length - 1);
  return code;
}

std::string ToUtf8(std::wstring_view wide) {
  std::string text;
  for (char32_t code : wide) {
    if (!IsCharacter(code)) code = kReplacement;
    // The number of thresholds not above the code is its length: 0x20AC passes 0, 0x80 and 0x800,
    // so 3.
    const auto length = std::ranges::upper_bound(kFirstOfLength, code) - kFirstOfLength.begin();
    // The cast keeps the low byte. For 0x20AC, 0xFF00 >> 3 is 0x1FE0, joined with 0x2 it is
    // 0x1FE2, and 0xE2 remains; the loop then adds 82 and AC.
    text += static_cast<char>(length == 1 ? code : 0xFF00 >> length | code >> 6 * (length - 1));
    for (auto left = length - 1; left > 0; --left) text += static_cast<char>(0x80 | (code >> 6 * (left - 1) & 0x3F));
  }
  return text;
}

// Returns 0 so that callers can report the error and their failure value in one statement.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// A length of -1 stands for terminated text, terminator included.
template <typename Char>
std::basic_string_view<Char> Input(const Char* text, int length) {
  // A null text becomes an empty one, which Output then refuses as an invalid parameter.
  if (!text) return {};
  return {text, length < 0 ? std::char_traits<Char>::length(text) + 1 : length};
}

// A capacity of 0 asks for the size.
template <typename Char>
int Output(const std::basic_string<Char>& result, Char* destination, int capacity) {
  if (result.empty() || capacity < 0) return Fail(ERROR_INVALID_PARAMETER);
  const auto size = static_cast<int>(result.size());
  // With capacity 0 nothing is copied. If the buffer is too small, the part that fits is still
  // written before the call fails.
  std::copy_n(result.begin(), std::min(size, capacity), destination);
  return capacity == 0 || size <= capacity ? size : Fail(ERROR_INSUFFICIENT_BUFFER);
}

std::wstring FormatField(wchar_t letter, size_t width, const SYSTEMTIME& time) {
  constexpr std::wstring_view kMonths = L"JanFebMarAprMayJunJulAugSepOctNovDec";
  // Needs a month from 1 to 12: month 3 starts at offset 6, "Mar".
  if (letter == L'M' && width == 3) return std::wstring(kMonths.substr(3 * (time.wMonth - 1), 3));
  // Must stay in the order of the letters in "yMdHms", whose position is the index.
  const std::array values = {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
  const size_t field = std::wstring_view(L"yMdHms").find(letter);
  // Other characters stand for themselves, as many as there were, but quotation marks are dropped.
  if (field == std::wstring_view::npos) return std::wstring(letter == L'\'' ? 0 : width, letter);
  const std::wstring digits = std::to_wstring(values[field]);
  // Pads with zeros on the left: 7 in a field of width 2 becomes "07".
  return std::wstring(width - std::min(width, digits.size()), L'0') + digits;
}

int FormatPicture(const SYSTEMTIME& time, std::wstring_view picture, LPWSTR text, int capacity) {
  std::wstring result;
  while (!picture.empty()) {
    // Takes one run of equal characters at a time, so "yyyy-MM-dd" splits into widths 4, 1, 2, 1
    // and 2. For the last run the search finds nothing, and the minimum turns that into the
    // remaining length.
    const size_t width = std::min(picture.find_first_not_of(picture.front()), picture.size());
    result += FormatField(picture.front(), width, time);
    picture.remove_prefix(width);
  }
  // The terminator is part of the result, so it counts towards the returned size and even an empty
  // picture gives 1.
  return Output(result + L'\0', text, capacity);
}

std::string HostPath(const wchar_t* path) {
  std::string host_path = ToUtf8(path);
  std::ranges::replace(host_path, '\\', '/');
  return host_path;
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int length, LPWSTR wide, int capacity) {
  if (FailsWithLastError("MultiByteToWideChar")) return 0;
  if (length < -1) return Fail(ERROR_INVALID_PARAMETER);  // Only -1 means "up to the terminator".
  // UTF-8 takes no flag but the one that refuses invalid input.
  if (code_page == CP_UTF8 && (flags & ~MB_ERR_INVALID_CHARS) != 0) return Fail(ERROR_INVALID_FLAGS);
  std::string_view rest = Input(text, length);
  std::wstring result;
  if (code_page != CP_UTF8) {
    // Without the cast a signed char such as 0xE9 would be extended to a negative value instead of
    // 233.
    for (char byte : rest) result += static_cast<uint8_t>(byte);
    return Output(result, wide, capacity);
  }
  while (!rest.empty()) {
    const auto code = TakeUtf8(rest);
    // Without the flag, each malformed byte becomes one replacement character and the conversion
    // goes on.
    if (!code && (flags & MB_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    result += static_cast<wchar_t>(code.value_or(kReplacement));
  }
  return Output(result, wide, capacity);
}

int WideCharToMultiByte(UINT code_page, DWORD, LPCWSTR wide, int length, LPSTR text, int capacity, LPCSTR default_char,
                        BOOL* used_default_char) {
  if (FailsWithLastError("WideCharToMultiByte")) return 0;
  if (code_page != CP_UTF8) Misuse("WideCharToMultiByte supports only UTF-8");
  if (default_char || used_default_char || length < -1) return Fail(ERROR_INVALID_PARAMETER);
  return Output(ToUtf8(Input(wide, length)), text, capacity);
}

int GetDateFormatW(DWORD, DWORD, const SYSTEMTIME* date, LPCWSTR picture, LPWSTR text, int capacity) {
  return FormatPicture(*date, picture, text, capacity);
}

int GetTimeFormatW(DWORD, DWORD, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR text, int capacity) {
  return FormatPicture(*time, picture, text, capacity);
}

DWORD FormatMessageW(DWORD, LPCVOID, DWORD message_id, DWORD, LPWSTR text, DWORD capacity, void*) {
  if (FailsWithLastError("FormatMessageW")) return 0;
  const int length = swprintf(text, capacity, L"System error 0x%08X.\r\n", message_id);
  // swprintf returns a negative number when the text does not fit. On success the length leaves
  // out the terminator, unlike that of the functions above.
  return length < 0 ? Fail(ERROR_INSUFFICIENT_BUFFER) : length;
}

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
  if (const auto code = InjectedFault("_wfopen")) {
    errno = *code;
    return nullptr;
  }
  std::string host_mode = ToUtf8(mode);
  // The C standard knows no `t` in a mode, so it is taken out before the host's fopen sees it.
  std::erase(host_mode, 't');
  return fopen(HostPath(path).c_str(), host_mode.c_str());
}

BOOL DeleteFileW(LPCWSTR path) {
  if (FailsWithLastError("DeleteFileW")) return FALSE;
  // Windows has no device files; the host's, which tests use as a full or a bottomless disk, must survive.
  std::error_code error;
  const std::string host_path = HostPath(path);
  return std::filesystem::is_regular_file(host_path, error) && std::filesystem::remove(host_path, error);
}

BOOL MoveFileExW(LPCWSTR path, LPCWSTR new_path, DWORD) {
  // The flags are ignored; on a POSIX host, rename replaces an existing file.
  return !FailsWithLastError("MoveFileExW") && rename(HostPath(path).c_str(), HostPath(new_path).c_str()) == 0;
}

BOOL CreateDirectoryW(LPCWSTR path, void*) {
  std::error_code error;
  // create_directory also returns false when the directory already exists, so that case counts as
  // a failure.
  return !FailsWithLastError("CreateDirectoryW") && std::filesystem::create_directory(HostPath(path), error);
}
