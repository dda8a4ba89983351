#pragma once

#include <QString>

namespace velmor {

inline const QString APP_NAME = QStringLiteral("velmor Deruvuziv");
// The version comes from the project() line of the top-level CMakeLists.txt.
inline const QString APP_VERSION = QStringLiteral(VELMOR_VERSION);
inline const QString APP_ORGANIZATION = QStringLiteral("velmor");
inline const QString UPDATE_PRODUCT = QStringLiteral("velmor_deruvuziv");
// Set when the program is built (UPDATE_SERVER_BASE); empty means no update server.
inline const QString UPDATE_SERVER_BASE = QStringLiteral(VELMOR_UPDATE_SERVER_BASE);
inline const QString MIME_PANE = QStringLiteral("application/x-velmor-commander-pane");

}  // namespace velmor
