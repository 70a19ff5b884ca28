#pragma once
// The language window: picks the language of the windows opened afterwards.
#include <QWidget>
#include <functional>

class QComboBox;

namespace porvali {

class LanguageWindow : public QWidget {
  Q_OBJECT
 public:
  // `store` writes the chosen code to the settings; false when it could not.
  explicit LanguageWindow(std::function<bool(const QString &code)> store, QWidget *parent = nullptr);
  QComboBox *list() const { return list_; }
  void accept();

  static const QStringList &codes();  // FIN, SWE, ENG, SPA

 signals:
  void languageChosen(const QString &code);

 private:
  std::function<bool(const QString &)> store_;
  QComboBox *list_;
};

}  // namespace porvali
