/*
 * Decodes multibyte text into wide text, either from code page 949 or from the system's OEM code
 * page when that page is multibyte. Each conversion first measures the result, then sizes the
 * string and converts into it. MB_ERR_INVALID_CHARS makes any invalid byte sequence fail the
 * decode instead of being replaced.
 */
#include "win32_services.h"

#include <windows.h>

namespace velmor::win32 {

bool decode_cp949(const char* bytes, int size, std::wstring* text)
{
    if (size == 0) {
        text->clear();
        return true;
    }
    const int length = MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    if (length <= 0)
        return false;
    text->resize(static_cast<size_t>(length));
    return MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, bytes, size, &(*text)[0], length) == length;
}

bool decode_oem_multibyte(const char* bytes, int size, std::wstring* text)
{
    const UINT code_page = GetOEMCP();
    CPINFO info;
    // A single-byte OEM page is refused before any bytes are looked at.
    if (!GetCPInfo(code_page, &info) || info.MaxCharSize < 2)
        return false;
    if (size == 0) {
        text->clear();
        return true;
    }
    const int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    if (length <= 0)
        return false;
    text->resize(static_cast<size_t>(length));
    return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, size, &(*text)[0], length) == length;
}

}  // namespace velmor::win32
