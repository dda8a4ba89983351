#pragma once

#include "core/app/prompter.h"

#include <QDialog>

namespace velmor {

struct UiColors;

// "같은 이름이 있습니다": what to do when a renamed item's new name is taken.
// Closing it any other way than by a button leaves Cancel.
class RenameConflictDialog final : public QDialog {
    Q_OBJECT

public:
    RenameConflictDialog(const QString& file_name, const UiColors& colors, QWidget* parent);

    RenameConflictChoice result_action = RenameConflictChoice::Cancel;
};

// "삭제 확인" where a recycle bin exists: recycle, keep ("아니오", the default),
// or delete permanently.
class DeleteConfirmDialog final : public QDialog {
    Q_OBJECT

public:
    DeleteConfirmDialog(int count, QWidget* parent);

    DeleteChoice choice = DeleteChoice::Cancel;
};

}  // namespace velmor
