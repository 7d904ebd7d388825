#pragma once
// A labelled set of pictures for the duplicate finder's similar pictures, made at test time:
// distinct photo-like pictures (soft blobs of colour over gradients, with texture), text
// pages of different words in one layout, screenshots of one layout with different content,
// screenshots of one screen with another small low-contrast label, frames of a disc moving 8
// pixels a frame, and blank pages; two lossless copies of one of the screenshots (BMP, turned
// PNG); and copies of each photo
// resized to 50 % and 25 %, recompressed at quality 40, converted to PNG, made grey, turned
// by 90, 180 and 270 degrees and mirrored. Every file carries the original it shows: a group
// that holds two originals is false, a copy not grouped with its original is missed.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace labelledset {

struct TPicture {
    std::string Name;    // a file name: "PHOTO07_HALF.JPG"
    int Original = 0;    // the original it shows; every original has its own
    bool IsCopy = false;
    QImage Image;
    const char* Format = "JPEG";
    int Quality = 90;
};

inline QImage Photo(unsigned seed, int w = 640, int h = 480) {
    std::mt19937 gen(seed);
    auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, r(0, w), h);
    sky.setColorAt(0, QColor::fromHsv(r(0, 359), r(40, 200), r(120, 255)));
    sky.setColorAt(1, QColor::fromHsv(r(0, 359), r(40, 200), r(30, 200)));
    p.fillRect(img.rect(), sky);
    for (int i = 0; i < 14; ++i) {
        const QPointF c(r(0, w), r(0, h));
        const double radius = r(w / 12, w / 3);
        QRadialGradient blob(c, radius);
        blob.setColorAt(0, QColor::fromHsv(r(0, 359), r(60, 255), r(60, 255), 230));
        blob.setColorAt(1, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(blob);
        p.drawEllipse(c, radius, radius * r(50, 150) / 100.0);
    }
    for (int i = 0; i < 40; ++i) {  // branches, edges, texture
        p.setPen(QPen(QColor::fromHsv(r(0, 359), r(0, 255), r(0, 255)), r(1, 4)));
        p.drawLine(r(0, w), r(0, h), r(0, w), r(0, h));
    }
    p.end();
    return img;
}

inline std::string Word(std::mt19937& gen) {
    static const char* const words[] = {"report", "budget", "meeting", "annual", "figures", "garden", "letter",
                                        "project", "summary", "notes",  "invoice", "travel",  "school", "recipe",
                                        "minutes", "review", "plan",    "order",  "river",   "market"};
    return words[gen() % (sizeof words / sizeof *words)];
}

// A page of one layout (a title, three paragraphs of lines, a footer) in other words.
inline QImage TextPage(unsigned seed) {
    std::mt19937 gen(seed);
    QImage img(620, 877, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::black);
    QFont title("Liberation Sans", 22, QFont::Bold);
    QFont body("Liberation Serif", 11);
    p.setFont(title);
    p.drawText(60, 90, QString::fromStdString(Word(gen) + " " + Word(gen) + " " + Word(gen)));
    p.setFont(body);
    int y = 150;
    for (int para = 0; para < 3; ++para) {
        for (int line = 0; line < 9; ++line) {
            std::string text;
            while (text.size() < 70) text += Word(gen) + " ";
            p.drawText(60, y, QString::fromStdString(text));
            y += 20;
        }
        y += 24;
    }
    p.drawText(60, 840, QString::fromStdString("page " + std::to_string(seed % 97) + " " + Word(gen)));
    p.end();
    return img;
}

// A screenshot of one window layout (title bar, toolbar, sidebar, a list) with other content.
inline QImage Screenshot(unsigned seed) {
    std::mt19937 gen(seed);
    QImage img(800, 600, QImage::Format_RGB32);
    img.fill(QColor(236, 236, 236));
    QPainter p(&img);
    p.fillRect(0, 0, 800, 32, QColor(60, 70, 90));
    p.fillRect(0, 32, 800, 40, QColor(210, 210, 215));
    p.fillRect(0, 72, 180, 528, QColor(225, 228, 235));
    p.setPen(Qt::white);
    p.setFont(QFont("Liberation Sans", 11, QFont::Bold));
    p.drawText(12, 22, QString::fromStdString(Word(gen) + " - " + Word(gen)));
    p.setFont(QFont("Liberation Sans", 10));
    p.setPen(Qt::black);
    for (int i = 0; i < 12; ++i) p.drawText(16, 100 + 24 * i, QString::fromStdString(Word(gen)));
    for (int i = 0; i < 20; ++i) {
        if (i % 2) p.fillRect(180, 80 + 24 * i, 620, 24, QColor(246, 246, 250));
        p.drawText(196, 97 + 24 * i, QString::fromStdString(Word(gen) + " " + Word(gen) + " " + Word(gen)));
        p.drawText(560, 97 + 24 * i, QString::number(gen() % 100000));
    }
    p.end();
    return img;
}

// A screenshot of one screen whose small label alone is other: a 1280 x 800 gradient from navy
// to white, "Screen N" in black 40 pixels high on the dark part (low contrast: about one
// pixel in three thousand differs between two of them).
inline QImage LabelledScreen(int label) {
    QImage img(1280, 800, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 800);
    g.setColorAt(0, QColor(0, 0, 128));
    g.setColorAt(1, Qt::white);
    p.fillRect(img.rect(), g);
    QFont font("Liberation Sans");
    font.setPixelSize(40);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(50, 100, QString("Screen %1").arg(label));
    p.end();
    return img;
}

// Frame k of a disc moving 8 pixels a frame over a fixed scene.
inline QImage Frame(int k) {
    QImage img(640, 480, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 480);
    g.setColorAt(0, QColor(120, 170, 230));
    g.setColorAt(1, QColor(40, 120, 60));
    p.fillRect(img.rect(), g);
    p.setBrush(QColor(200, 40, 40));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(200 + 8 * k, 240), 50, 50);
    p.end();
    return img;
}

inline QImage Blank(int level) {
    QImage img(620, 877, QImage::Format_RGB32);
    img.fill(QColor(level, level, level));
    return img;
}

// The set: `photos` photos with their nine copies each, and the pictures that must stay apart.
inline std::vector<TPicture> Make(int photos = 20, bool jpegScreens = false) {
    std::vector<TPicture> out;
    int original = 0;
    for (int i = 0; i < photos; ++i) {
        const QImage photo = Photo(1000 + unsigned(i));
        const int id = original++;
        char base[32];
        std::snprintf(base, sizeof base, "PHOTO%02d", i);
        const std::string b = base;
        out.push_back({b + ".JPG", id, false, photo, "JPEG", 92});
        out.push_back({b + "_HALF.JPG", id, true, photo.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "JPEG", 85});
        out.push_back({b + "_QUARTER.JPG", id, true, photo.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "JPEG", 85});
        out.push_back({b + "_Q40.JPG", id, true, photo, "JPEG", 40});
        out.push_back({b + "_PNG.PNG", id, true, photo, "PNG", -1});
        out.push_back({b + "_GREY.JPG", id, true, photo.convertToFormat(QImage::Format_Grayscale8), "JPEG", 85});
        for (int turn : {90, 180, 270})
            out.push_back({b + "_TURN" + std::to_string(turn) + ".JPG", id, true,
                           photo.transformed(QTransform().rotate(turn)), "JPEG", 85});
        out.push_back({b + "_MIRROR.JPG", id, true, photo.mirrored(true, false), "JPEG", 85});
    }
    for (int i = 0; i < 8; ++i) out.push_back({"PAGE" + std::to_string(i) + ".PNG", original++, false, TextPage(200 + unsigned(i)), "PNG", -1});
    for (int i = 0; i < 10; ++i)
        out.push_back({"SCREEN" + std::to_string(i) + ".PNG", original++, false, Screenshot(300 + unsigned(i)), "PNG", -1});
    // Labels that share most of their strokes ("Screen 12", "Screen 13") as well as others.
    // and two copies of one, in formats that keep every pixel: as a BMP, and turned as a PNG.
    for (int label : {1, 7, 11, 12, 13, 17, 21, 3, 8, 24, 5, 6}) {
        const std::string name = "LABEL" + std::to_string(label);
        const int id = original++;
        out.push_back({name + ".PNG", id, false, LabelledScreen(label), "PNG", -1});
        if (label == 12) {
            out.push_back({name + "_BMP.BMP", id, true, LabelledScreen(label), "BMP", -1});
            out.push_back({name + "_TURN90.PNG", id, true, LabelledScreen(label).transformed(QTransform().rotate(90)), "PNG", -1});
            if (jpegScreens) out.push_back({name + "_Q90.JPG", id, true, LabelledScreen(label), "JPEG", 90});
        }
    }
    // Asked for: other screens of the same as JPEGs of one encoder (their blocks away from the
    // label are the same), and a JPEG copy of one of the PNG screenshots. Between a PNG and a
    // JPEG of two such screens the detail decides nothing, and the two are joined.
    if (jpegScreens)
        for (int label : {30, 31, 36, 38})
            out.push_back({"SHOT" + std::to_string(label) + ".JPG", original++, false, LabelledScreen(label), "JPEG", 90});
    for (int i = 0; i < 8; ++i) out.push_back({"FRAME" + std::to_string(i) + ".JPG", original++, false, Frame(i), "JPEG", 90});
    for (int level : {255, 250, 245, 0}) out.push_back({"BLANK" + std::to_string(level) + ".PNG", original++, false, Blank(level), "PNG", -1});
    return out;
}

// Precision and recall of groups given as lists of file names.
struct TScore {
    int FalseGroups = 0;  // groups that hold two originals or more
    int Groups = 0;
    int Copies = 0, CopiesFound = 0;  // copies, and those grouped with their original
    double Precision() const { return Groups ? 1.0 - double(FalseGroups) / Groups : 1.0; }
    double Recall() const { return Copies ? double(CopiesFound) / Copies : 1.0; }
};

inline TScore Measure(const std::vector<TPicture>& set, const std::vector<std::vector<std::string>>& groups) {
    std::map<std::string, const TPicture*> byName;
    for (const TPicture& p : set) byName[p.Name] = &p;
    TScore s;
    std::map<int, std::string> originalName;
    for (const TPicture& p : set) {
        if (p.IsCopy) ++s.Copies;
        else originalName[p.Original] = p.Name;
    }
    for (const auto& g : groups) {
        ++s.Groups;
        std::map<int, int> originals;
        for (const std::string& name : g)
            if (auto it = byName.find(name); it != byName.end()) ++originals[it->second->Original];
        if (originals.size() > 1) ++s.FalseGroups;
        for (const std::string& name : g) {
            auto it = byName.find(name);
            if (it == byName.end() || !it->second->IsCopy) continue;
            const std::string& orig = originalName[it->second->Original];
            if (std::find(g.begin(), g.end(), orig) != g.end()) ++s.CopiesFound;
        }
    }
    return s;
}

}  // namespace labelledset
