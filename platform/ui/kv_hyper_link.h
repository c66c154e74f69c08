// A static hyperlink: underlined text in link colours that opens its
// address in the user's browser when clicked or activated with the keys.
#pragma once

#include <QColor>
#include <QLabel>
#include <QUrl>

namespace kv {

class CKvHyperLink : public QLabel {
  Q_OBJECT
 public:
  explicit CKvHyperLink(QWidget* parent = nullptr);

  // The address; the shown text is the address while no text was set.
  void SetURL(const QString& url);
  QString GetURL() const { return url_.toString(); }
  void SetColours(const QColor& link, const QColor& visited, const QColor& hover);
  bool IsVisited() const { return visited_; }
  // Opens the address in the default browser; false when it could not be.
  bool Open();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void UpdateColour();

  QUrl url_;
  QColor link_;
  QColor visited_colour_;
  QColor hover_;
  bool visited_ = false;
  bool hovered_ = false;
};

}  // namespace kv
