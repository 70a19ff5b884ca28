/*
 * Shows a modal list of server names and turns the pick into an optional string. The list's
 * signals pass the selected row, or -1 for none, to core_, which decides whether the select button
 * is enabled and whether accept() may close the dialog. The static choose() runs it all, and
 * dialogServerChooser() wraps that call as a ServerChooser callback.
 */
#include "serverselectdialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace porvali::db {

ServerSelectionDialog::ServerSelectionDialog(const QStringList &names, QWidget *parent)
    : QDialog(parent), core_(names), list_(new QListWidget(this)) {
  setWindowTitle(QStringLiteral("Tietokantapalvelimen valinta"));
  setModal(true);
  list_->addItems(names);
  auto *buttons = new QDialogButtonBox(this);
  select_ = buttons->addButton(QStringLiteral("Seleziona"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Peruuta"), QDialogButtonBox::RejectRole);
  select_->setEnabled(false);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  // A row can be current without being selected; such a row counts as no choice.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    core_.select(list_->currentItem() && list_->currentItem()->isSelected() ? row : -1);
    select_->setEnabled(core_.canAccept());
  });
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    core_.select(list_->selectedItems().isEmpty() ? -1 : list_->currentRow());
    select_->setEnabled(core_.canAccept());
  });
  // click() does nothing on a disabled button, so a double click obeys canAccept() too.
  connect(list_, &QListWidget::itemDoubleClicked, select_, &QPushButton::click);
  connect(buttons, &QDialogButtonBox::accepted, this, &ServerSelectionDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Tied to the dialog's own signal, so Escape cancels core_ as the button does.
  connect(this, &QDialog::rejected, this, [this] { core_.cancel(); });
}

void ServerSelectionDialog::accept() {
  if (core_.accept()) QDialog::accept();
}

std::optional<QString> ServerSelectionDialog::choose(const QStringList &names, QWidget *parent) {
  ServerSelectionDialog dlg(names, parent);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.core().chosen();
}

ServerChooser dialogServerChooser() {
  return [](const QStringList &names) { return ServerSelectionDialog::choose(names); };
}

}  // namespace porvali::db
