#pragma once

#include <QWidget>

class QFrame;
class QLabel;

// The page shown in the main window while no work tab is open: the product's
// name and version and three cards that start the first steps.
class WelcomeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit WelcomeWidget(QWidget* parent = nullptr);

signals:
    void newConnectionRequested();
    void importConnectionRequested();
    void exportConnectionRequested();

private:
    QFrame* addCard(const QString& iconPath, const QString& title, const QString& description,
                    void (WelcomeWidget::*requested)());
    void reloadTheme();

    QLabel* m_iconLabel = nullptr;
    QList<QFrame*> m_cards;
};
