#include "platform/core/QtMessages.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <cstring>

namespace platform {

namespace {

// The category of image input and output; the handlers' uncategorised warnings belong to it.
constexpr char kImageIo[] = "qt.gui.imageio";

bool IsImageChatter(const char* category, const QString& text) {
    if (category && std::strncmp(category, kImageIo, sizeof kImageIo - 1) == 0 &&
        (category[sizeof kImageIo - 1] == '\0' || category[sizeof kImageIo - 1] == '.'))
        return true;
    if (category && std::strcmp(category, "default") != 0) return false;
    static const QRegularExpression handler(QStringLiteral("^Q[A-Za-z]*Handler::"));
    return handler.match(text).hasMatch();
}

// A category pattern of the logging rules: "*" may stand at its start, its end or both.
bool Matches(const QString& pattern, const QString& name) {
    const bool head = pattern.startsWith('*'), tail = pattern.endsWith('*') && pattern.size() > 1;
    const QString core = pattern.mid(head ? 1 : 0, pattern.size() - (head ? 1 : 0) - (tail ? 1 : 0));
    if (head && tail) return name.contains(core);
    if (head) return name.endsWith(core);
    if (tail) return name.startsWith(core);
    return name == core;
}

// Whether the rules turn the category on for messages of `type`: the last rule that matches
// decides; none leaves it off.
bool Asked(const QString& rules, const QString& category, QtMsgType type) {
    const char* typeName = type == QtDebugMsg ? "debug"
                           : type == QtInfoMsg ? "info"
                           : type == QtWarningMsg ? "warning"
                                                 : "critical";
    bool on = false;
    for (const QString& line : rules.split(QRegularExpression(QStringLiteral("[;\n]")), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        QString pattern = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed().toLower();
        if (value != "true" && value != "false") continue;
        for (const char* t : {"debug", "info", "warning", "critical"}) {
            const QString suffix = QStringLiteral(".") + t;
            if (pattern.endsWith(suffix)) {
                if (std::strcmp(t, typeName) != 0) pattern.clear();
                else pattern.chop(suffix.size());
                break;
            }
        }
        if (!pattern.isEmpty() && Matches(pattern, category)) on = value == "true";
    }
    return on;
}

// Set once before any other thread starts; read by the filter on any thread.
std::atomic<QtMessageHandler> previous{nullptr};
// The logging rules as they stood at the start (never freed: a thread left in a decode may
// still report while the process ends).
const QString* startRules = nullptr;

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (IsDroppedQtMessage(type, context.category, text, startRules ? *startRules : QString())) return;
    if (const QtMessageHandler next = previous.load(std::memory_order_acquire)) next(type, context, text);
}

}  // namespace

bool IsDroppedQtMessage(QtMsgType type, const char* category, const QString& text, const QString& rules) {
    if (type == QtFatalMsg || !IsImageChatter(category, text)) return false;
    const bool uncategorised = !category || std::strcmp(category, "default") == 0;
    return !Asked(rules, QString::fromLatin1(uncategorised ? kImageIo : category), type);
}

void InstallQtMessageFilter() {
    if (startRules) return;
    startRules = new QString(QString::fromLocal8Bit(qgetenv("QT_LOGGING_RULES")));
    previous.store(qInstallMessageHandler(&Filter), std::memory_order_release);
}

}  // namespace platform
