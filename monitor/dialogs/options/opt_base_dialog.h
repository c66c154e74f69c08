// COptBaseDialog: the base of every page of the options dialog.
//
// A page is an ExDialog whose bag holds the options it edits; its controls
// bind them by "ctrlId". The bag is filled from and written to a
// configurator (LoadSettings, SaveSettings), so a page works with or without
// its window: while it has none (before Create) loading and saving touch the
// bag alone; once made, a load ends by filling the controls and a save starts
// by reading them back.
//
// A page may own sub-pages (the second level of the options tree). Loading
// and saving recurse into them first (unless the recurse flag is cleared);
// validation does not: the options dialog validates every page, sub-pages
// included, once and on its own, so that a refusing sub-page is the page
// shown.
#pragma once

#include <QString>
#include <vector>

#include "core/dialogs/pages/ex_dialog.h"
#include "system/aptr.h"

namespace cfg {
class Configurator;
}

class COptBaseDialog : public ExDialog {
  Q_OBJECT

 public:
  using SubPage = stdl::aptr<COptBaseDialog>;

  // Null configurator: the "Application" one.
  explicit COptBaseDialog(cfg::Configurator* configurator);
  ~COptBaseDialog() override;

  cfg::Configurator& Configurator() const { return *configurator_; }

  // Reads the page's options from configurator (null: the page's own); the
  // sub-pages first, when the recurse flag is set.
  void LoadSettings(cfg::Configurator* configurator = nullptr);
  // Writes them; the sub-pages first, when the recurse flag is set.
  void SaveSettings(cfg::Configurator* configurator = nullptr);

  // The page's tree text and the text shown under it.
  const QString& Name() const { return name_; }
  const QString& Description() const { return description_; }

  const std::vector<SubPage>& SubPages() const { return subPages_; }
  void AddSubPage(SubPage page) { subPages_.push_back(std::move(page)); }
  bool Recurse() const { return recurse_; }
  void SetRecurse(bool recurse) { recurse_ = recurse; }

  // Makes the window from the bag's values, then its enabled states.
  bool Create(QWidget* parent) override;
  // Whether the page's window was made (Create ran).
  bool HasWindow() const { return FirstInitDone(); }

  // OK of the options dialog saves the pages itself (SaveSettings).
  void WriteBack() override {}

 protected:
  void SetName(const QString& name) { name_ = name; }
  void SetDescription(const QString& description) { description_ = description; }

  // The page's own part of LoadSettings and SaveSettings, on the bag.
  virtual void Load(cfg::Configurator& /*configurator*/) {}
  virtual void Save(cfg::Configurator& /*configurator*/) {}
  // After a load filled the controls: enabled states and the like.
  virtual void OnLoaded() {}

 private:
  cfg::Configurator* configurator_;
  std::vector<SubPage> subPages_;
  bool recurse_ = true;
  QString name_ = QStringLiteral("NO NAME");
  QString description_ = QStringLiteral("No info");
};
