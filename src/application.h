#pragma once

#include <QWidget>

// The application frame. For now a plain window; the full frame with its managers replaces it.
class Application : public QWidget
{
    Q_OBJECT
public:
    explicit Application(QWidget *parent = nullptr);
};
