// The host of an add-in's own property page, inside the check-options
// dialog (an add-in check's Settings page) and on the Alerts page (an
// add-in alert's page).
//
// The page edits a copy of the add-in object, made through the object's
// settings stream: the live object takes the copy's stream only when the
// dialog's OK has been accepted (WriteBack), so Cancel leaves it exactly as
// it was. OK runs the page's Apply once; a refusal is shown and keeps the
// dialog open on this page. An add-in whose page cannot be shown says why
// in place of the page.
#pragma once

#include <QString>
#include <memory>

#include "core/dialogs/pages/ex_dialog.h"
#include "platform/com/property_page.h"

class AddinComponent;
namespace Ui {
class AddinPageHost;
}

class CAddinPageHost : public ExDialog {
  Q_OBJECT

 public:
  // live is the add-in of the item edited; it must outlive the page.
  CAddinPageHost(_data::BaseData* target, AddinComponent& live, QWidget* parent = nullptr);
  ~CAddinPageHost() override;

  bool Create(QWidget* parent) override;
  void OnOk() override;
  void WriteBack() override;
  int HelpContextId() const override;

  // Why the add-in's page is not shown; empty while it is.
  QString StartError() const { return startError_; }
  // The copy the page edits (null when the page did not start).
  IUnknown* Copy() const { return copy_.Get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Site;
  // Makes the copy and the page; throws std_error::Error.
  void Start();
  void Stop();
  PageRect FrameRect() const;

  std::unique_ptr<Ui::AddinPageHost> ui_;
  AddinComponent& live_;
  ComPtr<IUnknown> copy_;
  ComPtr<IPropertyPage> page_;
  std::unique_ptr<Site> site_;
  QString startError_;
  uint32_t helpContext_ = 0;
};

// The add-in check's Settings page.
class CCustomProtoDialog : public CAddinPageHost {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 132;
  using CAddinPageHost::CAddinPageHost;
};

// The page of an add-in alert.
class CCustomAlertDialog : public CAddinPageHost {
  Q_OBJECT

 public:
  using CAddinPageHost::CAddinPageHost;
};
