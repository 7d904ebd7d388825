#pragma once
// Reads a printed PDF back with pdftotext -bbox: the words of every sheet with their boxes
// (points from the sheet's top-left corner), grouped into lines by their top edge.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

struct TPdfWord {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string text;
};

struct TPdfLine {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string text;  // words joined by one space
    std::vector<TPdfWord> words;
};

struct TPdfPage {
    double width = 0, height = 0;
    std::vector<TPdfLine> lines;
};

inline std::string XmlText(QString s) {
    s.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'");
    s.replace("&amp;", "&");
    return s.toStdString();
}

// Empty when the file cannot be read.
inline std::vector<TPdfPage> ReadPdf(const std::string& path) {
    const TProgramRun run = RunProgram({"pdftotext", "-bbox", path, "-"});
    if (run.Status != 0) return {};
    QString html = QString::fromStdString(run.Out);
    std::vector<TPdfPage> pages;
    static const QRegularExpression pageRe(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
    static const QRegularExpression wordRe(
        R"re(<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">(.*?)</word>)re");
    for (const QString& chunk : html.split("</page>")) {
        auto pm = pageRe.match(chunk);
        if (!pm.hasMatch()) continue;
        TPdfPage page;
        page.width = pm.captured(1).toDouble();
        page.height = pm.captured(2).toDouble();
        auto it = wordRe.globalMatch(chunk);
        while (it.hasNext()) {
            auto m = it.next();
            TPdfWord w{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                      m.captured(4).toDouble(), XmlText(m.captured(5))};
            if (!page.lines.empty() && std::abs(page.lines.back().y0 - w.y0) < 1.0) {
                TPdfLine& l = page.lines.back();
                l.text += " " + w.text;
                l.x1 = w.x1;
                l.words.push_back(w);
            } else {
                page.lines.push_back({w.x0, w.y0, w.x1, w.y1, w.text, {w}});
            }
        }
        pages.push_back(page);
    }
    return pages;
}

// A text with its runs of spaces made single, as the words of a line come back.
inline std::string Words(const std::string& s) {
    return QString::fromStdString(s).simplified().toStdString();
}

}  // namespace testsupport
