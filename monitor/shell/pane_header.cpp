#include "monitor/shell/pane_header.h"

#include <QApplication>
#include <QEvent>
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
  // Not a stop of Tab: Tab goes from pane to pane, and an arrow key that
  // landed on the button would only move the focus on (View hides a pane).
  close_->setFocusPolicy(Qt::NoFocus);
  close_->SetIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton), QSize(16, 15));
  connect(close_, &QToolButton::clicked, this, &CPaneHeader::closeClicked);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(caption_, 1);
  layout->addWidget(close_);
  ApplyColours();
  // The focus moving within the window moves the mark; leaving the window
  // (a dialog, another program) leaves it where it was.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    const QWidget* pane = parentWidget();
    if (now == nullptr || pane == nullptr || now->window() != window()) return;
    SetActive(pane->isAncestorOf(now));
  });
}

void CPaneHeader::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  ApplyColours();
}

void CPaneHeader::ApplyColours() {
  const QPalette& colours = palette();
  caption_->SetColours(colours.color(active_ ? QPalette::Highlight : QPalette::Button),
                       colours.color(active_ ? QPalette::HighlightedText : QPalette::ButtonText),
                       colours.color(QPalette::Mid));
}

void CPaneHeader::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) ApplyColours();
}

void CPaneHeader::SetText(const QString& text) { caption_->SetText(text); }

QString CPaneHeader::Text() const { return caption_->GetText(); }

}  // namespace monitor
