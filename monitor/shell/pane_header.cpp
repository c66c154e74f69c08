#include "monitor/shell/pane_header.h"

#include <QHBoxLayout>
#include <QStyle>

#include "platform/ui/kv_caption.h"
#include "platform/ui/kv_flat_button.h"

namespace monitor {

CPaneHeader::CPaneHeader(const QString& caption, int closeCommand, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("paneHeader"));
  caption_ = new kv::CKvCaption(this);
  caption_->setObjectName(QStringLiteral("caption"));
  caption_->SetText(caption);
  close_ = new kv::CKvFlatButton(this);
  close_->setObjectName(QStringLiteral("closeButton"));
  if (closeCommand != 0) close_->setProperty("ctrlId", closeCommand);
  close_->setAccessibleName(QStringLiteral("Close"));
  close_->SetIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton), QSize(16, 15));
  connect(close_, &QToolButton::clicked, this, &CPaneHeader::closeClicked);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(caption_, 1);
  layout->addWidget(close_);
}

void CPaneHeader::SetText(const QString& text) { caption_->SetText(text); }

QString CPaneHeader::Text() const { return caption_->GetText(); }

}  // namespace monitor
