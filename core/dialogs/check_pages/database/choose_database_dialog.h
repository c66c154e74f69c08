// "Choose Database": the ODBC data sources of this computer, or the
// databases of a SQL Server; OK returns the selected row's name.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QStandardItemModel;

namespace Ui {
class ChooseDatabaseDialog;
}

class CChooseDatabaseDialog : public QDialog {
  Q_OBJECT

 public:
  enum Engine : int { kOdbc = 0, kSqlServer = 1 };

  // For a SQL Server: server is the check's host; login and password are
  // sent unless windowsSecurity.
  CChooseDatabaseDialog(int engine, const QString& server, bool windowsSecurity, const QString& login,
                        const QString& password, QWidget* parent = nullptr);
  ~CChooseDatabaseDialog() override;

  // Fills the list; false when listing failed (its message has been shown).
  bool Fill();
  // Fills the list and runs the dialog; Rejected without showing it when
  // listing failed.
  int Run();

  // The selected row's name; empty when nothing is selected.
  QString Chosen() const;
  QStandardItemModel* Model() const { return model_; }

  // How long a SQL Server may take to answer, in seconds.
  static constexpr int kServerTimeout = 10;

 private:
  bool FillSources();
  bool FillServerDatabases();
  void UpdateOk();

  std::unique_ptr<Ui::ChooseDatabaseDialog> ui_;
  QStandardItemModel* model_;
  int engine_;
  QString server_;
  bool windowsSecurity_;
  QString login_;
  QString password_;
};

namespace tesselui {

// What a failed SQL Server listing shows.
QString DatabaseListError(const QString& source, const QString& description, const QString& message);

}  // namespace tesselui
