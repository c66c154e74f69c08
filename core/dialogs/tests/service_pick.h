// Picks a row of the service list that a Browse button opens, with OK, or
// cancels the list (-1): the check's and the alert's service pages share it.
#pragma once

#include <QPushButton>
#include <QTest>

#include "core/dialogs/services_list/list_service_dialog.h"
#include "core/dialogs/services_list/service_list_ctrl.h"
#include "core/dialogs/tests/check_page_test_support.h"

namespace check_page_test {

inline void PickService(int row) {
  WhenShown<CListServiceDialog>([row](CListServiceDialog& dialog) {
    if (row < 0) return dialog.reject();
    CServiceListCtrl* list = dialog.List();
    const QModelIndex cell = list->model()->index(row, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
    QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
  });
}

}  // namespace check_page_test
