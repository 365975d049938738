#pragma once
// A list box's selection as the dialogs read it.

#include <QListWidget>

// The selected entry, -1 when none is (the current entry alone is no
// selection).
inline int ListBoxSelection(const QListWidget* list) {
  const int row = list->currentRow();
  return row >= 0 && list->item(row)->isSelected() ? row : -1;
}
