// The caption bar over a pane: its title in a bold font on the highlight
// colour, with a thin border.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace kv {

class CKvCaption : public QWidget {
  Q_OBJECT
 public:
  explicit CKvCaption(QWidget* parent = nullptr);

  void SetText(const QString& text);
  QString GetText() const { return text_; }
  void SetFont(const QFont& font);
  QFont GetFont() const { return font(); }
  void SetColours(const QColor& back, const QColor& text, const QColor& border);
  QColor GetFontColor() const { return textColour_; }
  QColor GetBorderColor() const { return borderColour_; }
  QColor GetBackColor() const { return backColour_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor backColour_;
  QColor textColour_;
  QColor borderColour_;
};

}  // namespace kv
