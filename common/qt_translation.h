#pragma once

class QCoreApplication;

namespace velmor {

// Loads Qt's own Korean texts (qtbase_ko: "예/아니요", "확인/취소", the file
// dialogs) so the buttons Qt draws speak the same language as the program.
// Looked up beside the program first (a Windows install ships them there), then
// in Qt's translations folder. Without the file Qt simply stays in English.
void install_qt_korean(QCoreApplication& app);

}  // namespace velmor
