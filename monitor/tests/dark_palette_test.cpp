// The pictures of the main window's tool bar, the check dialog's page list
// and its flat buttons, the outlook bar and the groups tree stand out from
// the window on a light palette and on a dark one (as a dark colour scheme
// gives it), also when the palette changes while the program runs.
#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QPalette>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/dialogs/check_options/check_options_dialog.h"
#include "core/dialogs/check_options/check_properties_editor.h"
#include "core/dialogs/check_options/page_list_ctrl.h"
#include "monitor/shell/command_table.h"
#include "monitor/shell/group_tree_model.h"
#include "monitor/shell/main_frame.h"
#include "monitor/tests/monitor_test_support.h"
#include "platform/ui/icons.h"
#include "tests/support/dark_palette.h"

namespace dark_palette_test {

// Relative luminance as the web's contrast rules define it.
double Luminance(const QColor& colour) {
  auto channel = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double Ratio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How a picture stands out from a background: the contrast of its drawn
// pixels (those more than half opaque, laid over the background), taken
// where its best quarter begins, so that a few light pixels at the edge of
// a dark picture do not carry it.
double Contrast(const QIcon& icon, const QSize& size, const QColor& background) {
  const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
  std::vector<double> ratios;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      const double alpha = pixel.alphaF();
      if (alpha < 0.5) continue;
      const QColor over = QColor::fromRgbF(pixel.redF() * alpha + background.redF() * (1 - alpha),
                                           pixel.greenF() * alpha + background.greenF() * (1 - alpha),
                                           pixel.blueF() * alpha + background.blueF() * (1 - alpha));
      ratios.push_back(Ratio(over, background));
    }
  }
  if (ratios.empty()) return 1.0;
  std::sort(ratios.rbegin(), ratios.rend());
  return ratios[ratios.size() / 4];
}

class Pictures : public monitor_test::MonitorTest {
 protected:
  ~Pictures() override { QApplication::setPalette(original_); }

  struct Picture {
    QString what;
    QIcon icon;
    QSize size;
  };

  // Every picture of the windows named at the top, with the size it is drawn at.
  std::vector<Picture> Shown() {
    std::vector<Picture> shown;
    monitor::CMainFrame frame(manager);
    auto* bar = frame.findChild<QToolBar*>("toolBar");
    EXPECT_NE(bar, nullptr);
    for (QAction* action : bar->actions()) {
      if (!action->icon().isNull()) shown.push_back({"tool bar: " + action->text(), action->icon(), bar->iconSize()});
    }
    for (int image = 0; image < 3; ++image) {
      shown.push_back({"groups tree " + QString::number(image), monitor::GroupTreeModel::ImageIcon(image), {16, 16}});
    }
    for (const monitor::CheckType& type : monitor::CheckTypes()) {
      shown.push_back({"outlook bar: " + QString::fromLatin1(type.name), kv::Icon(type.picture), {32, 32}});
    }

    IProtoItem* check = manager.GetProto(manager.NewItem(kRootGroupId, otHttp));
    _data::BaseData staging;
    staging.AssignFrom(*check);
    CheckPropertiesRequest request;
    request.item = check;
    request.hostFlag = true;
    CCheckOptionsDialog dialog;
    tesselui::AddCheckPages(dialog, *check, staging, request);
    EXPECT_TRUE(dialog.Init());
    CPageListCtrl* list = dialog.PageListCtrl();
    for (int row = 0; row < list->count(); ++row) {
      shown.push_back({"page list: " + list->item(row)->text(), list->item(row)->icon(), list->iconSize()});
    }
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
      if (qobject_cast<QToolButton*>(button) != nullptr && !button->icon().isNull()) {
        shown.push_back({"check dialog button: " + button->objectName(), button->icon(), button->iconSize()});
      }
    }
    return shown;
  }

  QPalette original_ = QApplication::palette();
};

TEST_F(Pictures, StandOutFromTheWindowOnALightAndADarkPalette) {
  struct Case {
    const char* name;
    QPalette palette;
  };
  const Case cases[] = {
      {"light", QApplication::style()->standardPalette()},
      {"dark", support_test::DarkPalette()},
      {"light again", QApplication::style()->standardPalette()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QApplication::setPalette(c.palette);
    const QColor window = QApplication::palette().color(QPalette::Window);
    const std::vector<Picture> shown = Shown();
    EXPECT_GT(shown.size(), 20u);
    for (const Picture& picture : shown) {
      EXPECT_FALSE(picture.icon.isNull()) << picture.what.toStdString();
      EXPECT_GE(Contrast(picture.icon, picture.size, window), 3.0) << picture.what.toStdString();
    }
  }
}

}  // namespace dark_palette_test
