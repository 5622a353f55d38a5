// The smallest Qt Widgets program with a window and one line of text in it: what the toolkit alone costs
// at start, the text's font included. The line is in the language the environment asks for (Chinese or
// English), so a start in Chinese is held against a window that also has to find a face for Han letters.
// Prints the same markers as the program under MORVANE_FIRST_FRAME_STAMP and MORVANE_HIDE_AFTER_MS, so one
// script measures both.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QMetaObject>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class EmptyWindow : public QWidget
{
  public:
    double mainEntered = 0;

  protected:
    bool event(QEvent *event) override
    {
        if (!m_painted && event->type() == QEvent::Paint) {
            m_painted = true;
            // Queued as the program's marker is: the window's own paint comes before its label's, and the
            // frame is whole, label drawn and on the screen, only once the turn that paints it is over.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    std::printf("first-frame %.6f main-entered %.6f\n", monotonicSeconds(), mainEntered);
                    std::fflush(stdout);
                },
                Qt::QueuedConnection);
        }
        return QWidget::event(event);
    }

  private:
    bool m_painted = false;
};

QString labelText()
{
    if (QLocale::system().language() == QLocale::Chinese)
        return QStringLiteral("只有一行字的窗口");
    return QStringLiteral("A window with one line of text");
}

} // namespace

int main(int argc, char *argv[])
{
    const double mainEntered = monotonicSeconds();
    QApplication app(argc, argv);
    EmptyWindow window;
    window.mainEntered = mainEntered;
    window.setWindowTitle(QStringLiteral("empty"));
    auto *column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(labelText(), &window), 0, Qt::AlignCenter);
    window.resize(750, 600);
    window.show();
    bool ok = false;
    const int hideAfter = qEnvironmentVariableIntValue("MORVANE_HIDE_AFTER_MS", &ok);
    if (ok && hideAfter >= 0) {
        QTimer::singleShot(hideAfter, &window, [&window] {
            window.hide();
            std::printf("hidden %.6f\n", monotonicSeconds());
            std::fflush(stdout);
        });
    }
    return app.exec();
}
