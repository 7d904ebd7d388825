#pragma once
// How the tests and the fuzz targets read a merged menu file: the entries it includes, or
// nullopt when the bytes are no well-formed menu (not XML, or a root that is not Menu).
// Header-only, so that the fuzz targets (built without the tests) take it too.
#include <QByteArray>
#include <QXmlStreamReader>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

inline std::optional<std::vector<std::string>> MenuIncludesOf(const std::string& bytes) {
    QXmlStreamReader xml(QByteArray::fromStdString(bytes));
    std::vector<std::string> entries;
    bool first = true, menu = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (first) menu = xml.name() == QLatin1String("Menu");
        first = false;
        if (xml.name() == QLatin1String("Filename")) entries.push_back(xml.readElementText().toStdString());
    }
    if (xml.hasError() || !menu) return std::nullopt;
    return entries;
}

}  // namespace testsupport
