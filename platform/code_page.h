#pragma once

#include <QByteArray>
#include <QString>

namespace velmor::platform {

// Decodes Korean code page 949 (Unified Hangul Code) text; false when the bytes
// are not valid in that code page.
bool decode_cp949(const QByteArray& bytes, QString* text);

}  // namespace velmor::platform
