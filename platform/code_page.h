#pragma once

#include <QByteArray>
#include <QString>

namespace velmor::platform {

// Decodes Korean code page 949 (Unified Hangul Code) text; false when the bytes
// are not valid in that code page.
bool decode_cp949(const QByteArray& bytes, QString* text);

// Decodes a name an archiver stored in the system's own legacy code page: the
// OEM code page on Windows when it is a multi-byte one (949 on Korean Windows),
// CP949 elsewhere, since Korean archives are what this program's users get.
// False when there is no such code page or the bytes are not valid in it.
bool decode_legacy_multibyte(const QByteArray& bytes, QString* text);

}  // namespace velmor::platform
