/*
 * Lists databases in a table and lets the user pick one by name. Run fills the table first and
 * opens the dialog just when that worked; Fill takes the rows from the local ODBC sources or from
 * a server, depending on engine_. Both ways collect the whole result before adding rows, and
 * report a failure in a message box of their own. Column 0 holds the name in either layout, which
 * is what Chosen relies on.
 */
#include "core/dialogs/check_pages/database/choose_database_dialog.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <vector>

#include "core/dialogs/wait_wnd/wait_wnd.h"
#include "core/engine/odbc.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wait_cursor.h"
#include "ui_choose_database_dialog.h"

using tesselui::CWaitState;
using tesselui::DatabaseListError;

namespace tesselui {

QString DatabaseListError(const QString& source, const QString& description, const QString& message) {
  QString text = QStringLiteral("Can't get database list.\r\n");
  text += QStringLiteral("Source : %1\r\n").arg(source);
  // The line is left out when there is no description, as when the failure carried just one text.
  if (!description.isEmpty()) text += QStringLiteral("Descripton : %1\r\n").arg(description);
  text += QStringLiteral("Error Message :%1\r\nProbably MSSQL server or client is not installed.").arg(message);
  return text;
}

}  // namespace tesselui

// Nothing is read here: the table stays empty, with OK disabled, until Fill runs.
CChooseDatabaseDialog::CChooseDatabaseDialog(int engine, const QString& server, bool windowsSecurity,
                                             const QString& login, const QString& password, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::ChooseDatabaseDialog>()),
      model_(new QStandardItemModel(this)),
      engine_(engine),
      server_(server),
      windowsSecurity_(windowsSecurity),
      login_(login),
      password_(password) {
  ui_->setupUi(this);
  ui_->databaseList->setModel(model_);
  connect(ui_->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui_->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // This connection has to follow setModel, which gives the view a new selection model.
  connect(ui_->databaseList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CChooseDatabaseDialog::UpdateOk);
  connect(ui_->databaseList, &QAbstractItemView::doubleClicked, this, [this] {
    // A double click closes the dialog only with a row selected, the same condition that enables
    // OK.
    if (!Chosen().isEmpty()) accept();
  });
  if (engine_ == kSqlServer) {
    model_->setHorizontalHeaderLabels({"Name", "Owner", "Create Date", "Privary File Path"});
    resize(640, 320);
  } else {
    model_->setHorizontalHeaderLabels({"Name", "Description"});
    resize(420, 300);
  }
  UpdateOk();
}

CChooseDatabaseDialog::~CChooseDatabaseDialog() = default;

void CChooseDatabaseDialog::UpdateOk() { ui_->buttons->button(QDialogButtonBox::Ok)->setEnabled(!Chosen().isEmpty()); }

QString CChooseDatabaseDialog::Chosen() const {
  const QModelIndex current = ui_->databaseList->selectionModel()->currentIndex();
  // The current index can outlast the selection, for instance after a row is deselected, so both
  // are tested.
  if (!current.isValid() || !ui_->databaseList->selectionModel()->isRowSelected(current.row(), {})) return {};
  return model_->item(current.row(), 0)->text();
}

bool CChooseDatabaseDialog::Fill() {
  // Removing the rows, rather than clearing the model, keeps the column headers and lets Fill be
  // called again without doubling entries.
  model_->removeRows(0, model_->rowCount());
  const bool filled = engine_ == kSqlServer ? FillServerDatabases() : FillSources();
  QHeaderView* header = ui_->databaseList->header();
  if (engine_ == kSqlServer) {
    // Minimum widths: a name column whose contents need 80 pixels is widened to 100, while one
    // that needs 180 stays at 180.
    const int widths[] = {100, 50, 140, 250};
    for (int column = 0; column < 4; ++column) {
      ui_->databaseList->resizeColumnToContents(column);
      if (header->sectionSize(column) < widths[column]) header->resizeSection(column, widths[column]);
    }
  } else {
    // The name gets about a third of the view but at least 100 pixels: a width of 400 gives 133 -
    // 1 = 132, and 240 gives 79, raised to 100. The description takes the rest.
    header->resizeSection(0, std::max(100, ui_->databaseList->viewport()->width() / 3 - 1));
    header->setStretchLastSection(true);
  }
  UpdateOk();
  return filled;
}

int CChooseDatabaseDialog::Run() {
  // Fill has already told the user why it failed, so the caller needs no message for this result.
  if (!Fill()) return Rejected;
  return exec();
}

bool CChooseDatabaseDialog::FillSources() {
  std::vector<odbc::DataSource> sources;
  try {
    // The wait cursor lives in the try block, so it is destroyed before a message box opens.
    kv::WaitCursor wait;
    sources = odbc::DataSources();
  } catch (const std_error::Error& error) {
    const QString text = QString::fromStdString(error.Message());
    kv::MessageBox(parentWidget(), text.isEmpty() ? QStringLiteral("Unknown error") : text,
                   kv::kMbOk | kv::kMbIconStop);
    return false;
  }
  for (const odbc::DataSource& source : sources) {
    model_->appendRow({new QStandardItem(QString::fromStdString(source.name)),
                       new QStandardItem(QString::fromStdString(source.description))});
  }
  return true;
}

bool CChooseDatabaseDialog::FillServerDatabases() {
  std::vector<odbc::ServerDatabase> databases;
  QString failure;
  {
    // The call below works on these local copies and does not touch the dialog's members.
    const std::string server = server_.toStdString();
    // With Windows security the login and password are passed empty, even if the caller supplied
    // them.
    const std::string login = windowsSecurity_ ? std::string() : login_.toStdString();
    const std::string password = windowsSecurity_ ? std::string() : password_.toStdString();
    const bool windows = windowsSecurity_;
    try {
      CWaitState wait(QStringLiteral("Reading the databases of %1...").arg(server_), {}, nullptr, parentWidget());
      wait.Run([&] { databases = odbc::SqlServerDatabases(server, login, password, windows, kServerTimeout); });
    } catch (const odbc::OdbcError& error) {
      // Only the first diagnostic record is shown; without records the state stays empty.
      const QString state = error.Records().empty() ? QString()
                                                    : QStringLiteral("SQLSTATE %1 (native error %2)")
                                                          .arg(QString::fromStdString(error.Records().front().state))
                                                          .arg(error.Records().front().native);
      failure = DatabaseListError(QString::fromLatin1(odbc::kSqlServerDriver), QString::fromStdString(error.Message()),
                                  state);
    } catch (const std_error::Error& error) {
      // No client: the driver manager has no SQL Server driver.
      failure = DatabaseListError(QString::fromLatin1(odbc::kSqlServerDriver), QString(),
                                  QString::fromStdString(error.Message()));
    } catch (...) {
      failure = QStringLiteral("Can't get database list\r\nUnknown error type");
    }
  }
  // The text doubles as the failure flag, which works because each handler sets a text that is not
  // empty. It is shown here, after the wait object has been destroyed.
  if (!failure.isEmpty()) {
    kv::MessageBox(parentWidget(), failure, kv::kMbOk | kv::kMbIconStop);
    return false;
  }
  for (const odbc::ServerDatabase& database : databases) {
    // The order must match the header labels set in the constructor; the model takes ownership of
    // the items.
    model_->appendRow({new QStandardItem(QString::fromStdString(database.name)),
                       new QStandardItem(QString::fromStdString(database.owner)),
                       new QStandardItem(QString::fromStdString(database.created)),
                       new QStandardItem(QString::fromStdString(database.primaryFile))});
  }
  return true;
}
