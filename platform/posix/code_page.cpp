/*
 * Decodes CP949 bytes into a QString through iconv, converting to UTF-16LE in a single call;
 * decode_legacy_multibyte only forwards to it.
 */
#include "platform/code_page.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace velmor::platform {

bool decode_cp949(const QByteArray& bytes, QString* text)
{
    iconv_t cd = ::iconv_open("UTF-16LE", "CP949");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // Each CP949 character, whether one byte or two, becomes one two-byte UTF-16 unit, so twice
    // the input size plus slack is enough room.
    std::vector<char> out(static_cast<size_t>(bytes.size()) * 2 + 16);
    char* in_ptr = const_cast<char*>(bytes.constData());
    size_t in_left = static_cast<size_t>(bytes.size());
    char* out_ptr = out.data();
    size_t out_left = out.size();
    const size_t result = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    ::iconv_close(cd);
    // An iconv error or any input byte left unconverted fails the whole decode, and *text is left
    // untouched.
    if (result == static_cast<size_t>(-1) || in_left != 0)
        return false;
    *text = QString::fromUtf16(reinterpret_cast<const char16_t*>(out.data()),
                               static_cast<qsizetype>((out.size() - out_left) / 2));
    return true;
}

bool decode_legacy_multibyte(const QByteArray& bytes, QString* text)
{
    return decode_cp949(bytes, text);
}

}  // namespace velmor::platform
