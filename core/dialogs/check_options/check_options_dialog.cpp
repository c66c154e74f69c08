/*
 * Supplies the form for a paged options dialog: a page list with icons, a frame for the pages and
 * the buttons. Paging, OK, Cancel and help are handled by PagedDialog, to which the constructor
 * connects the form's widgets, while SetTitles composes the caption from two texts.
 */
#include "core/dialogs/check_options/check_options_dialog.h"

#include <QPushButton>

#include "platform/ui/icons.h"
#include "platform/ui/string_table.h"
#include "ui_check_options_dialog.h"

namespace {

constexpr int kFirstPageIcon = 174;
constexpr int kPageIcons = 6;

}  // namespace

CCheckOptionsDialog::CCheckOptionsDialog(QWidget* parent)
    : PagedDialog(kHelpContext, parent), ui_(new Ui::CheckOptionsDialog) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("checkOptionsDialog"));
  std::vector<QIcon> icons;
  // The icons have consecutive numbers, here 174 to 179, and image i in the list is icon 174 + i,
  // so their order has to match the image indexes the pages use.
  for (int i = 0; i < kPageIcons; ++i) icons.push_back(kv::Icon(kFirstPageIcon + i));
  ui_->pageList->SetImages(std::move(icons));
  SetPageHost(ui_->pageList, ui_->pageFrame);
  connect(ui_->pageList, &CPageListCtrl::rowChosen, this, &PagedDialog::ChoosePage);
  connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &PagedDialog::accept);
  connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &PagedDialog::reject);
  connect(ui_->buttonBox, &QDialogButtonBox::helpRequested, this, &PagedDialog::OpenHelp);
}

// The frame takes the pages out before the form's widgets go.
CCheckOptionsDialog::~CCheckOptionsDialog() = default;

CPageListCtrl* CCheckOptionsDialog::PageListCtrl() const { return ui_->pageList; }

QFrame* CCheckOptionsDialog::PageFrame() const { return ui_->pageFrame; }

void CCheckOptionsDialog::SetTitles(const QString& path, const QString& second) {
  path_ = path;
  second_ = second;
  const QByteArray a = path_.toUtf8();
  const QByteArray b = second_.toUtf8();
  // The format comes from the string table and must take exactly two %s, path first. asprintf
  // reads %s arguments as UTF-8, hence the conversions; a and b keep the bytes alive during the
  // call.
  setWindowTitle(
      QString::asprintf(kv::LoadString(kv::kIdsCheckOptionsTitle).toUtf8().constData(), a.constData(), b.constData()));
}
