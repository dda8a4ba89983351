/*
 * Decodes bytes by trying encodings in a fixed order and returning the first that decodes without
 * error. UTF-8 comes first, with a leading BOM skipped, then CP949 through the platform. UTF-16 is
 * tried only for even-length input, and Latin-1, which accepts any bytes, comes last.
 */
#include "core/operations/text_decoding.h"

#include "platform/code_page.h"

#include <QStringDecoder>

namespace velmor {
namespace {

bool strict_decode(QStringConverter::Encoding encoding, const QByteArray& bytes, QString* text)
{
    // Stateless makes the call decode the bytes on their own, and hasError then reports any
    // invalid sequence.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}

}  // namespace

QString decode_text(const QByteArray& bytes)
{
    QString text;
    QByteArray utf8 = bytes;
    // The BOM is dropped only for the UTF-8 attempt; the later attempts see the original bytes.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8.remove(0, 3);
    if (strict_decode(QStringConverter::Utf8, utf8, &text))
        return text;
    if (platform::decode_cp949(bytes, &text))
        return text;
    // An odd byte count cannot be UTF-16. Without a byte-order mark the text is taken as
    // little-endian.
    if (bytes.size() % 2 == 0) {
        QStringConverter::Encoding encoding = QStringConverter::Utf16LE;
        QByteArray body = bytes;
        if (body.startsWith("\xFF\xFE")) {
            body.remove(0, 2);
        } else if (body.startsWith("\xFE\xFF")) {
            body.remove(0, 2);
            encoding = QStringConverter::Utf16BE;
        }
        if (strict_decode(encoding, body, &text))
            return text;
    }
    // Latin-1 maps every byte to a character, so this step cannot fail.
    return QString::fromLatin1(bytes);
}

}  // namespace velmor
