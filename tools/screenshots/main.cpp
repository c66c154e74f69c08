// corvane-screenshots [--only NAME] [--dark] OUTPUT_FOLDER
// Draws every registered picture (see shots.h) into OUTPUT_FOLDER; with
// --dark on the palette a dark colour scheme gives (to look at, not kept in
// docs/screenshots).
// corvane-screenshots --keys [--only NAME]
// Shows every registered window instead and prints each Alt+letter used
// twice in one (tests/support/keyboard_probe.h); fails when one is. A test
// runs it, so that every window the program draws is walked.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <map>
#include <string>

#include "core/dialogs/pages/ex_dialog.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "platform/ui/plain_text.h"
#include "tests/support/dark_palette.h"
#include "tests/support/keyboard_probe.h"
#include "tools/screenshots/shots.h"

namespace shots {

namespace {
std::map<std::string, Maker>& Registry() {
  static std::map<std::string, Maker> registry;
  return registry;
}

// A page in a window of its own, with what it edits.
class PageHolder : public QWidget {
 public:
  PageHolder(std::unique_ptr<ExDialog> page, std::shared_ptr<void> owned)
      : owned_(std::move(owned)), page_(std::move(page)) {
    page_->Create(this);
    page_->show();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_.get());
    resize(kPageSize.expandedTo(sizeHint()));
  }
  ~PageHolder() override {
    layout()->removeWidget(page_.get());
    page_.reset();  // before what it edits
  }

 private:
  std::shared_ptr<void> owned_;
  std::unique_ptr<ExDialog> page_;
};

}  // namespace

bool Register(const char* name, Maker make) {
  Registry().emplace(name, std::move(make));
  return true;
}

std::unique_ptr<QWidget> PageWindow(std::unique_ptr<ExDialog> page, std::shared_ptr<void> owned) {
  return std::make_unique<PageHolder>(std::move(page), std::move(owned));
}

uint32_t AddGroup(GlobalManager& manager, uint32_t parent, const char* name) {
  const uint32_t id = manager.NewItem(parent, otGroup);
  manager.GetGroup(id)->put_name(name);
  return id;
}

IProtoItem* AddCheck(GlobalManager& manager, uint32_t group, ObjectType type, const char* address,
                     const char* description) {
  IProtoItem* check = manager.GetProto(manager.NewItem(group, type));
  check->put_Address4120(address);
  check->put_Description4121(description);
  return check;
}

}  // namespace shots

int main(int argc, char** argv) {
  QApplication::setStyle("Fusion");
  QApplication app(argc, argv);
  kv::GuardOutsideText(app);
  QString only;
  QString folder;
  bool keys = false;
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--only" && i + 1 < args.size()) {
      only = args[++i];
    } else if (args[i] == "--dark") {
      QApplication::setPalette(support_test::DarkPalette());
    } else if (args[i] == "--keys") {
      keys = true;
    } else {
      folder = args[i];
    }
  }
  if (folder.isEmpty() && !keys) {
    std::fprintf(stderr, "usage: corvane-screenshots [--only NAME] [--dark] OUTPUT_FOLDER | --keys [--only NAME]\n");
    return 2;
  }
  if (!keys) QDir().mkpath(folder);
  int failures = 0;
  for (const auto& [name, make] : shots::Registry()) {
    if (!only.isEmpty() && only != QString::fromStdString(name)) continue;
    std::unique_ptr<QWidget> widget = make();
    if (!widget) {
      std::fprintf(stderr, "%s: nothing drawn\n", name.c_str());
      ++failures;
      continue;
    }
    if (widget->size() == QSize(640, 480) && !widget->testAttribute(Qt::WA_Resized)) widget->adjustSize();
    widget->show();
    if (keys) {
      QApplication::processEvents();
      for (const std::string& clash : support_test::MnemonicClashes(widget.get())) {
        std::printf("%s: %s\n", name.c_str(), clash.c_str());
        ++failures;
      }
      continue;
    }
    QTest::qWait(150);  // let layouts, fonts and queued updates settle
    const QString file = QDir(folder).filePath(QString::fromStdString(name) + ".png");
    QPixmap picture;
    const double ratio = widget->property(shots::kDevicePixelRatio).toDouble();
    if (ratio > 0) {
      // Painted as on a screen of that density: fonts and icons at full
      // resolution, whatever the screen of the X server.
      picture = QPixmap(widget->size() * ratio);
      picture.setDevicePixelRatio(ratio);
      picture.fill(Qt::transparent);
      widget->render(&picture);
    } else {
      picture = widget->grab();
    }
    if (!picture.save(file)) {
      std::fprintf(stderr, "%s: cannot write %s\n", name.c_str(), qPrintable(file));
      ++failures;
    } else {
      std::printf("%s\n", qPrintable(file));
    }
  }
  return failures == 0 ? 0 : 1;
}
