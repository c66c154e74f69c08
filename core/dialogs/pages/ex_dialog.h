// ExDialog: the base of every property page (check, alert and wizard pages).
// A page edits a private copy of its target's property bag; nothing reaches
// the target before the whole dialog is confirmed: Validate may refuse,
// WriteBack then copies the page's bag into the target.
#pragma once

#include <QWidget>
#include <cstdint>

#include "core/model/base_data.h"

class DialogArray;

class ExDialog : public QWidget {
  Q_OBJECT

 public:
  // Copies target's properties (target must outlive the page). With prune,
  // properties that no control bound at the first exchange are dropped from
  // the copy, so WriteBack touches only what the page shows.
  explicit ExDialog(_data::BaseData* target, bool prune = false, QWidget* parent = nullptr);

  _data::BaseData& Bag() { return bag_; }
  const _data::BaseData& Bag() const { return bag_; }
  _data::BaseData* Target() const { return target_; }

  // Makes the page a hidden child of parent and runs the first exchange.
  // False when the page cannot be made.
  virtual bool Create(QWidget* parent);
  // Validates the page: runs the exchange with validation; a page adds its
  // own checks, shows its own message and throws std_error::InternalError
  // "Failed" to refuse. Writes nothing to the target.
  virtual void OnOk();
  // Copies the page's bag into the target (UpdateFrom).
  virtual void WriteBack();
  // The array that holds the page (set when the array makes it); null for a
  // page on its own.
  DialogArray* Array() const { return array_; }

  // -1: the help of the dialog's own context.
  virtual int HelpContextId() const { return -1; }

  // The child control whose "ctrlId" is id; null when there is none.
  QWidget* Control(int id) const;
  void EnableControl(int id, bool enable);
  void ShowControl(int id, bool show);

 protected:
  // Moves data between the controls and the bag: save false fills the
  // controls, save true reads them back and validates; false refuses. A
  // control that the exchange binds marks its property used
  // (Bag().MarkUsed). The base binds every control carrying a "ctrlId" to
  // the property of that id (see dialog_data.h).
  virtual bool ExchangeData(bool save);
  virtual void OnBeforeFirstDataInit() {}
  // Drops the unbound properties when the page prunes.
  virtual void OnAfterFirstDataInit();

 private:
  friend class DialogArray;

  _data::BaseData* target_;
  DialogArray* array_ = nullptr;
  _data::BaseData bag_;
  bool prune_;
  bool created_ = false;
};
