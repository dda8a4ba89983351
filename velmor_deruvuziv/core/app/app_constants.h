#pragma once

#include <QString>

namespace velmor {

inline const QString APP_NAME = QStringLiteral("velmor Deruvuziv");
inline const QString APP_VERSION = QStringLiteral("1.3.63");
inline const QString APP_ORGANIZATION = QStringLiteral("velmor");
inline const QString UPDATE_PRODUCT = QStringLiteral("velmor_deruvuziv");
inline const QString MIME_PANE = QStringLiteral("application/x-velmor-commander-pane");

}  // namespace velmor
