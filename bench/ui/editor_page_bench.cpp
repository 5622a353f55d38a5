// The editor page with a 5 MiB YAML document, and with a 10 MiB script pasted. Five figures, offscreen:
//   - open: from making the page to its first painted frame; target under 500 ms;
//   - jump: from moving the caret to the middle of the document to the view styled (the text before it
//     is styled a slice a turn); target no wait of the event loop over 100 ms (longest_wait_ms);
//   - keystroke: one typed character in the middle of the document, the page at rest, the page's reaction
//     to it (the Save button) and the repaint; target no keystroke over 16 ms (see the max_keystroke_ms
//     counter);
//   - keystroke while finding: the same with the find panel open on a query that matches on every line
//     of the document, so the count and the marks follow each key; the same target;
//   - paste: Ctrl+V of a 10 MiB script into a short one, from the key to the page at rest with the
//     pasted text on screen; target no wait of the event loop over 100 ms (longest_wait_ms).

#include "common/store/store.h"
#include "pages/editor/code_editor.h"
#include "pages/editor/editor_page.h"
#include "ui/main/first_frame.h"
#include "ui/main/frame_timing.h"
#include "widgets/dialog_text_button.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr qsizetype kDocumentBytes = 5 * 1024 * 1024;

// A subscription-like document: proxies, groups and rules, repeated up to the size.
QString largeYaml()
{
    QString text;
    text.reserve(kDocumentBytes + 256);
    text += QStringLiteral("# generated\nmixed-port: 7890\nproxies:\n");
    for (int i = 0; text.size() < kDocumentBytes; ++i) {
        text += QStringLiteral("  - {name: \"node-%1\", type: ss, server: 10.%2.%3.1, port: %4, cipher: "
                               "aes-128-gcm, password: \"pw-%1\"}\n")
                    .arg(i)
                    .arg(i / 256 % 256)
                    .arg(i % 256)
                    .arg(1000 + i % 50000);
        if (i % 50 == 0)
            text += QStringLiteral("  # block %1\n").arg(i / 50);
    }
    return text;
}

EditorPageProps props(const QString &content)
{
    EditorPageProps p;
    p.title = QStringLiteral("large");
    p.content = content;
    p.languages = {Language::yaml};
    return p;
}

// Whether the text is styled through the last line in view. Until it is, each paint and each turn of
// the event loop styles a slice of the text before the view, and the view shows the rest in the plain
// colour.
bool styledThroughView(CodeEditor &editor)
{
    const long lastShown =
        editor.SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                             editor.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE) +
                                 editor.SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
    const long end = lastShown + 1 < editor.lines()
                         ? editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastShown + 1)
                         : editor.documentLength();
    return editor.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED) >= end;
}

// Somewhere in the middle of the document.
void moveToTheMiddle(CodeEditor &editor)
{
    editor.setCursorPosition(editor.lines() / 2, 4);
}

void BM_OpenLargeYaml(benchmark::State &state)
{
    const QString content = largeYaml();
    store::Store store;
    uibench::measureFirstFrame(state, [&] {
        auto page = std::make_unique<EditorPage>(store, props(content));
        page->resize(600, 720);
        page->show();
        QApplication::processEvents();
        return page;
    });
}
BENCHMARK(BM_OpenLargeYaml)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JumpIntoLargeYaml(benchmark::State &state)
{
    const QString content = largeYaml();
    store::Store store;
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<EditorPage>(store, props(content));
        page->resize(600, 720);
        page->show();
        CodeEditor *editor = page->editor();
        const bool opened = uibench::waitUntil([&] { return styledThroughView(*editor); });
        state.ResumeTiming();

        uibench::LoopStall stall;
        QElapsedTimer timer;
        timer.start();
        moveToTheMiddle(*editor);
        const bool styled = uibench::waitUntil([&] { return styledThroughView(*editor); });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stall.stop();
        worst = std::max(worst, stall.longestMs());
        if (!opened || !styled) {
            state.SkipWithError("the view was never styled");
            return;
        }
        state.PauseTiming();
        page.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_wait_ms"] = worst;
}
BENCHMARK(BM_JumpIntoLargeYaml)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Types in the middle of the document; with a query, the find panel is open on it.
void measureKeystrokes(benchmark::State &state, const QString &query)
{
    store::Store store;
    EditorPage page(store, props(largeYaml()));
    page.resize(600, 720);
    page.show();
    QApplication::processEvents();
    if (!query.isEmpty()) {
        page.handleSearch();
        page.find()->setQuery(query);
        QApplication::processEvents();
    }
    CodeEditor *editor = page.editor();
    moveToTheMiddle(*editor);
    editor->setFocus();
    // At rest: the styling of the text before the view, a slice a turn after the jump, is over (the jump
    // is measured on its own).
    if (!uibench::waitUntil([&] { return styledThroughView(*editor); })) {
        state.SkipWithError("the view was never styled");
        return;
    }
    QWidget *target = editor->viewport();
    int typed = 0;
    uibench::measureFrames(state, "max_keystroke_ms", [&] {
        // Type, and every other time take it back, so the document stays the same size.
        const bool erase = typed++ % 2 == 1;
        QKeyEvent press(QEvent::KeyPress, erase ? Qt::Key_Backspace : Qt::Key_A, Qt::NoModifier,
                        erase ? QString() : QStringLiteral("a"));
        QApplication::sendEvent(editor, &press);
        target->repaint();
    });
}

void BM_Keystroke(benchmark::State &state)
{
    measureKeystrokes(state, QString());
}
BENCHMARK(BM_Keystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);

void BM_KeystrokeWhileFinding(benchmark::State &state)
{
    measureKeystrokes(state, QStringLiteral("cipher"));
}
BENCHMARK(BM_KeystrokeWhileFinding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);

// A script like the ones the editor edits: functions over the proxies of a configuration, repeated up to
// the size.
QString largeScript(qsizetype bytes)
{
    QString text;
    text.reserve(bytes + 256);
    for (int i = 0; text.size() < bytes; ++i) {
        text +=
            QStringLiteral("// rule %1\nfunction pick%1(config) {\n"
                           "  const proxies = config.proxies.filter((p) => p.name.includes(\"node-%1\"));\n"
                           "  if (proxies.length === 0) { return config; }\n"
                           "  config['proxy-groups'].push({ name: 'group %1', type: 'select', proxies: "
                           "proxies.map((p) => p.name) });\n"
                           "  return config; /* %2 */\n}\n")
                .arg(i)
                .arg(i * 7919 % 100000);
    }
    return text;
}

void BM_Paste10MiBScript(benchmark::State &state)
{
    constexpr qsizetype pasteBytes = 10 * 1024 * 1024;
    const QString pasted = largeScript(pasteBytes);
    QApplication::clipboard()->setText(pasted);
    store::Store store;
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EditorPageProps p;
        p.title = QStringLiteral("script");
        p.content = QStringLiteral("const main = (config) => {\n  return config;\n};\n");
        p.languages = {Language::javaScript};
        auto page = std::make_unique<EditorPage>(store, p);
        page->resize(600, 720);
        page->show();
        CodeEditor *editor = page->editor();
        editor->setCursorPosition(1, 0);
        editor->setFocus();
        QApplication::processEvents();
        const int before = editor->documentLength();
        state.ResumeTiming();

        uibench::LoopStall stall;
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::postEvent(editor, new QKeyEvent(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier));
        const bool pastedIn =
            uibench::waitUntil([&] { return editor->documentLength() > before + pasteBytes / 2; });
        // The iteration's time is the paste's; the waits count on through what it leaves for later turns
        // (painting the pasted text, the page's own follow-up).
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        stall.stop();
        worst = std::max(worst, stall.longestMs());
        if (!pastedIn || !page->saveButton()->isEnabled()) {
            state.SkipWithError("the paste did not reach the page");
            return;
        }
        page.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_wait_ms"] = worst;
}
BENCHMARK(BM_Paste10MiBScript)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
