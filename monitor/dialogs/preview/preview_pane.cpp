/*
 * Shows one data file's comment and item tree in a pane. ShowFile empties the pane and passes the
 * path to the loader; the loaded signal later brings the result to ShowResult, which puts up
 * either the error text or the tree and emits shown both ways. The tree is given a plain pointer
 * to the manager that manager_ keeps alive, so the two have to change together.
 */
#include "monitor/dialogs/preview/preview_pane.h"

#include "core/dialogs/hierarchy/attach_data.h"
#include "core/model/global_manager.h"
#include "monitor/dialogs/preview/ui_preview_pane.h"

namespace monitor {

CPreviewPane::CPreviewPane(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::PreviewPane>()), loader_(new PreviewLoader(this)) {
  ui_->setupUi(this);
  ui_->messageLabel->hide();
  connect(loader_, &PreviewLoader::loaded, this, &CPreviewPane::ShowResult);
}

CPreviewPane::~CPreviewPane() = default;

void CPreviewPane::Reset() {
  loader_->Cancel();
  loading_ = false;
  // The tree drops its pointer first, because manager_.reset() below may destroy the manager.
  ui_->previewTree->SetGlobalManager(nullptr);
  ui_->commentEdit->clear();
  ui_->messageLabel->clear();
  ui_->messageLabel->hide();
  manager_.reset();
}

void CPreviewPane::ShowFile(const QString& path) {
  Reset();
  if (path.isEmpty()) return;
  loading_ = true;
  loader_->Load(path);
}

QString CPreviewPane::Message() const { return ui_->messageLabel->isHidden() ? QString() : ui_->messageLabel->text(); }

void CPreviewPane::ShowResult(const PreviewResult& result) {
  loading_ = false;
  if (!result.manager) {
    ui_->messageLabel->setText(QStringLiteral("This file can not be previewed.\n%1").arg(result.error));
    ui_->messageLabel->show();
    emit shown();
    return;
  }
  manager_ = result.manager;
  ui_->previewTree->SetGlobalManager(manager_.get());
  // Every group, filter, check and alert; empty groups kept.
  CAttachData attach;
  attach.attachProc = [](ItemPtr&) { return 1; };
  attach.attachAlertProc = [](ItemPtr&, IAlertItem*) { return 1; };
  ItemPtr top = manager_->TopItem();
  if (top) ui_->previewTree->AttachTo({}, top, &attach);
  ui_->previewTree->ExpandAll();
  ui_->commentEdit->setPlainText(QString::fromStdString(result.comment));
  emit shown();
}

}  // namespace monitor
