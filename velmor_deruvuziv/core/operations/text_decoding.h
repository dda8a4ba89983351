#pragma once

#include <QByteArray>
#include <QString>

namespace velmor {

// The text of a file for the viewer: the first encoding that takes the bytes,
// in this order: UTF-8 (a byte-order mark dropped), Korean code page 949, UTF-16
// (byte order from its mark, little-endian without one), ISO-8859-1 (takes
// anything, so every file shows as some text).
QString decode_text(const QByteArray& bytes);

}  // namespace velmor
