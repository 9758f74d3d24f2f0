// Message boxes and file dialogs, each routed through the answerer that tests script and record.
#include "platform/os/os.h"
#include "platform/ui/ui_console.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_test_driver.h"

#include <QApplication>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <deque>

namespace ui {

using namespace detail;

namespace {

struct Answerer {
    std::deque<int> answers;
    std::deque<std::string> fileAnswers;
    std::vector<test::ShownBox> shown;
    bool scripted = false;
    bool console = false; // terminal tools: boxes go to standard error
};

Answerer &A() {
    static Answerer answerer;
    return answerer;
}

QWidget *DialogParent() {
    QWidget *active = qApp ? QApplication::activeWindow() : nullptr;
    if (WindowOfWidget(active) >= 0) return active;
    for (auto &[number, r] : S().windows)
        if (r.window && r.window->isVisible()) return r.window;
    return nullptr;
}

int DefaultAnswer(Buttons buttons) {
    switch (buttons) {
    case Buttons::YesNo:
        return AnswerNo;
    case Buttons::YesNoCancel:
    case Buttons::OkCancel:
        return AnswerCancel;
    case Buttons::Ok:
        break;
    }
    return AnswerOk;
}

int ShowRealBox(const std::string &title, const std::string &text, Buttons buttons, Icon icon) {
    if (!qApp) {
        // No toolkit (the terminal front end): the box becomes a line on standard error.
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        return DefaultAnswer(buttons);
    }
    QMessageBox box(DialogParent());
    box.setWindowTitle(Q(title));
    box.setText(Q(text));
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Info:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::None:
        break;
    }
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return AnswerYes;
    case QMessageBox::No:
        return AnswerNo;
    case QMessageBox::Ok:
        return AnswerOk;
    default:
        return DefaultAnswer(buttons);
    }
}

// "Archives (*.zip)|*.7zip;*.zip|Tous les fichiers (*.*)|*.*" -> Qt's
// "Archives (*.7zip *.zip);;Tous les fichiers (*.*)". The dialog shows the patterns that it reads
// from the name's last brackets, so a name that already lists them gets the real ones instead of a
// second list.
QString QtFilter(const std::string &pattern, int position, QString *selected) {
    QStringList parts = Q(pattern).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        if (name.endsWith(')')) {
            const qsizetype open = name.lastIndexOf('(');
            if (open >= 0) name = name.left(open).trimmed();
        }
        QString globs = parts[i + 1];
        globs.replace(';', ' ');
        globs = globs.simplified();
        filters << (name.isEmpty() || name == globs ? globs : name + " (" + globs + ")");
    }
    if (selected && position >= 0 && position < filters.size()) *selected = filters[position];
    return filters.join(";;");
}

// Where a dialog opens: a bare file name or nothing starts in the documents folder (the process's
// current folder means nothing to the user); a path keeps its own folder.
QString StartPath(const std::string &defaultFile) {
    if (!defaultFile.empty() && defaultFile.front() == '/') return Q(defaultFile);
    std::string folder = os::SpecialFolderPath(os::kFolderPersonal);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return Q(folder + defaultFile);
}

// Windows belong to the main thread; a box asked for by a worker would abort the toolkit.
bool OffMainThread() {
    return qApp && QThread::currentThread() != qApp->thread();
}

test::ShownBox &Record(test::BoxKind kind, const std::string &title) {
    test::ShownBox box;
    box.kind = kind;
    box.title = title;
    A().shown.push_back(box);
    return A().shown.back();
}

std::string FileAnswer(test::BoxKind kind, const std::string &title, const std::string &defaultFile,
                       const std::string &pattern, int position) {
    if (OffMainThread()) return {};
    std::string answer;
    bool scripted = false;
    if (!A().fileAnswers.empty()) {
        answer = A().fileAnswers.front();
        A().fileAnswers.pop_front();
        scripted = true;
    } else if (!A().scripted && !A().console && qApp) {
        QString selected;
        const QString filter = QtFilter(pattern, position, &selected);
        // The desktop's own dialog speaks the session's language; the toolkit's speaks French
        // (its translations are loaded), so it stands in outside a French session.
        const QFileDialog::Options options = QLocale::system().language() == QLocale::French
                                                 ? QFileDialog::Options()
                                                 : QFileDialog::DontUseNativeDialog;
        if (kind == test::BoxKind::OpenFile)
            answer = U(QFileDialog::getOpenFileName(DialogParent(), Q(title), StartPath(defaultFile), filter,
                                                    &selected, options));
        else if (kind == test::BoxKind::SaveFile)
            answer = U(QFileDialog::getSaveFileName(DialogParent(), Q(title), StartPath(defaultFile), filter,
                                                    &selected, options));
        else {
            answer = U(QFileDialog::getExistingDirectory(DialogParent(), Q(title), StartPath(defaultFile),
                                                         options | QFileDialog::ShowDirsOnly));
            if (!answer.empty() && answer.back() != '/') answer += '/';
        }
    }
    test::ShownBox &box = Record(kind, title);
    box.pattern = pattern;
    box.defaultFile = defaultFile;
    box.fileAnswer = answer;
    box.scripted = scripted;
    return answer;
}

// "title: text" on standard error, the text's CR LF and lone CR turned into line ends, written in
// one call so that lines from several threads never mix.
void PrintConsoleBox(const std::string &title, const std::string &text) {
    std::string line = title + ": ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            line += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

void SetConsoleMode(bool on) {
    A().console = on;
}

int MessageRequester(const std::string &title, const std::string &text, Buttons buttons, Icon icon) {
    if (A().console) PrintConsoleBox(title, text);
    if (OffMainThread()) return DefaultAnswer(buttons);
    int answer;
    bool scripted = false;
    if (!A().answers.empty()) {
        answer = A().answers.front();
        A().answers.pop_front();
        scripted = true;
    } else if (A().scripted || A().console) {
        answer = DefaultAnswer(buttons);
    } else {
        answer = ShowRealBox(title, text, buttons, icon);
    }
    test::ShownBox &box = Record(test::BoxKind::Message, title);
    box.text = text;
    box.buttons = buttons;
    box.icon = icon;
    box.answer = answer;
    box.scripted = scripted;
    return answer;
}

std::string OpenFileRequester(const std::string &title, const std::string &defaultFile,
                              const std::string &pattern, int patternPosition) {
    return FileAnswer(test::BoxKind::OpenFile, title, defaultFile, pattern, patternPosition);
}

std::string SaveFileRequester(const std::string &title, const std::string &defaultFile,
                              const std::string &pattern, int patternPosition) {
    return FileAnswer(test::BoxKind::SaveFile, title, defaultFile, pattern, patternPosition);
}

std::string PathRequester(const std::string &title, const std::string &initialPath) {
    return FileAnswer(test::BoxKind::Path, title, initialPath, "", 0);
}

namespace detail {

void ResetAnswerer() {
    A() = Answerer{};
    A().scripted = true;
}

} // namespace detail

namespace test {

void QueueAnswer(int answer) {
    A().answers.push_back(answer);
}

void QueueFileAnswer(const std::string &path) {
    A().fileAnswers.push_back(path);
}

void SetScriptedMode(bool on) {
    A().scripted = on;
}

const std::vector<ShownBox> &ShownBoxes() {
    return A().shown;
}

void ClearShownBoxes() {
    A().shown.clear();
    A().answers.clear();
    A().fileAnswers.clear();
}

int PendingAnswers() {
    return static_cast<int>(A().answers.size() + A().fileAnswers.size());
}

} // namespace test

} // namespace ui
