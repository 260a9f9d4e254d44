#pragma once
// What the panel column shows when the control panel cannot be loaded: the theme's background
// with the load error in the theme's text colour, instead of an empty white area. A long path
// without blanks wraps anywhere rather than running out of the column.

#include <QString>
#include <QWidget>

class QPaintEvent;

namespace kelvora::windows {

class PanelErrorView : public QWidget {
    Q_OBJECT

  public:
    explicit PanelErrorView(QString text, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString _text;
};

}  // namespace kelvora::windows
